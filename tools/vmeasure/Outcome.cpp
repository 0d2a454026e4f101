/*
 * Gathers one passage's result from a Dimensor and presents it as JSON or as text. collectOutcome
 * connects the engine's signals: Processing texts are added to Outcome::processing and may be
 * echoed, and PassageFinished goes through takeResult. outcomeJson and printOutcome then read only
 * the Outcome. printText is the single path to standard output for this text.
 */
#include "tools/vmeasure/Outcome.h"

#include "engine/Dimensor.h"

#include <QJsonArray>

#include <cstdio>

// Flushed on every call, so each line shows at once, even when stdout is a pipe.
void printText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// These words are the "result" field of the JSON. A value outside the listed cases gets
// "file-read-failed", the same as Outcome's default.
QString outcomeWord(PassageOutcome outcome)
{
    switch (outcome) {
    case PassageOutcome::Complete: return QStringLiteral("complete");
    case PassageOutcome::FileReadFailed: return QStringLiteral("file-read-failed");
    case PassageOutcome::OverSpeed: return QStringLiteral("over-speed");
    case PassageOutcome::RecordIncomplete: return QStringLiteral("record-incomplete");
    case PassageOutcome::ScanGap: return QStringLiteral("scan-gap");
    case PassageOutcome::Aborted: return QStringLiteral("aborted");
    }
    return QStringLiteral("file-read-failed");
}

// `finished` is set for every outcome. The seven values and the image name are written only for a
// complete passage, so after a failure they keep whatever `o` held before.
void takeResult(const PassageResult &r, Outcome *o)
{
    o->passage = r;
    o->result = outcomeWord(r.outcome);
    o->complete = r.complete();
    o->finished = true;
    if (r.outcome == PassageOutcome::Aborted)
        o->abortText = r.failureText;
    if (r.complete()) {
        // This order is shared with the names in outcomeJson and the labels in printOutcome;
        // changing one means changing all three.
        const int v[7] = {r.length, r.width, r.height, r.leftBoard, r.rightBoard, r.cargoBoxWidth,
                          r.cargoBoxLength};
        std::copy(v, v + 7, o->values);
        o->imageName = QString::fromStdString(r.imageName);
    }
}

void collectOutcome(Dimensor &engine, QObject *context, Outcome *o, bool echo)
{
    // With `context` as the receiver, the lambdas run in its thread and stop when it is destroyed;
    // `o` must stay alive until then.
    QObject::connect(&engine, &Dimensor::Processing, context, [o, echo](const QString &text) {
        o->processing << text;
        if (echo)
            printText(text + QLatin1Char('\n'));
    });
    // Each PassageFinished overwrites `o`, so when several arrive the last one wins.
    QObject::connect(&engine, &Dimensor::PassageFinished, context,
                     [o](const PassageResult &r) { takeResult(r, o); });
}

namespace {

// A missing frame list counts as 0 frames.
int frameCount(const std::shared_ptr<const FrameList> &frames)
{
    return frames ? int(frames->size()) : 0;
}

} // namespace

QJsonObject outcomeJson(const Outcome &o)
{
    static const char *const names[7] = {"length", "width", "height", "leftfender",
                                         "rightfender", "cargoboxwidth", "cargoboxlength"};
    const PassageResult &r = o.passage;
    QJsonObject root;
    root[QStringLiteral("result")] = o.result;
    // For an incomplete passage scanComplete is null, not missing.
    if (o.complete) {
        QJsonObject sc;
        for (int i = 0; i < 7; ++i)
            sc[QLatin1String(names[i])] = o.values[i];
        sc[QStringLiteral("imagename")] = o.imageName;
        root[QStringLiteral("scanComplete")] = sc;
    } else {
        root[QStringLiteral("scanComplete")] = QJsonValue::Null;
    }
    // The overall sizes, speeds and frame counts are written whatever the outcome.
    root[QStringLiteral("dimensions")] = QJsonObject{{QStringLiteral("width"), double(r.overallWidth)},
                                                     {QStringLiteral("height"), double(r.overallHeight)},
                                                     {QStringLiteral("length"), double(r.overallLength)}};
    root[QStringLiteral("frontReferencedLength")] = r.frontReferencedLength;
    root[QStringLiteral("kingpinPosition")] = r.kingpinPosition;
    root[QStringLiteral("lightCurtainLength")] = r.lightCurtainLength;
    root[QStringLiteral("maxSpeed")] = QJsonObject{{QStringLiteral("left"), double(r.leftMaxSpeed)},
                                                   {QStringLiteral("right"), double(r.rightMaxSpeed)}};
    root[QStringLiteral("frames")] = QJsonObject{{QStringLiteral("left"), frameCount(r.leftFrames)},
                                                 {QStringLiteral("right"), frameCount(r.rightFrames)}};
    root[QStringLiteral("processing")] = QJsonArray::fromStringList(o.processing);
    // An aborted passage can carry both abortText and failureText, since failureText depends only
    // on the passage being incomplete.
    if (!o.abortText.isEmpty())
        root[QStringLiteral("abortText")] = o.abortText;
    if (!o.complete && !r.failureText.isEmpty())
        root[QStringLiteral("failureText")] = r.failureText;
    return root;
}

void printOutcome(const Outcome &o)
{
    const PassageResult &r = o.passage;
    // Three cases: a complete passage lists its seven values, image, speeds, frame counts and,
    // only with a light curtain, the kingpin and curtain length; otherwise the failure text, or a
    // fixed ask-to-measure-again line when there is none.
    if (o.complete) {
        static const char *const labels[7] = {"长度", "宽度", "高度", "左栏板高度", "右栏板高度",
                                              "货箱内宽", "货箱内长"};
        printText(QStringLiteral("测量完成\n"));
        for (int i = 0; i < 7; ++i)
            printText(QStringLiteral("%1: %2 mm\n").arg(QString::fromUtf8(labels[i])).arg(o.values[i]));
        printText(QStringLiteral("图像: %1\n").arg(o.imageName));
        // The speeds are rounded to whole mm/s; for example, 1234.6 prints as 1235.
        printText(QStringLiteral("车速: 左 %1 mm/s, 右 %2 mm/s\n")
                      .arg(double(r.leftMaxSpeed), 0, 'f', 0)
                      .arg(double(r.rightMaxSpeed), 0, 'f', 0));
        printText(QStringLiteral("帧数: 左 %1, 右 %2\n").arg(frameCount(r.leftFrames)).arg(frameCount(r.rightFrames)));
        if (r.lightCurtain)
            printText(QStringLiteral("销轴位置: %1 mm, 光幕长度: %2 mm\n")
                          .arg(r.kingpinPosition)
                          .arg(r.lightCurtainLength));
    } else if (!r.failureText.isEmpty()) {
        printText(r.failureText + QLatin1Char('\n'));
    } else {
        printText(QStringLiteral("测量未完成（FE），请重新测量\n"));
    }
}
