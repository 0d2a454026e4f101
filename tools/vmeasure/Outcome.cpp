#include "tools/vmeasure/Outcome.h"

#include "engine/Dimensor.h"

#include <QJsonArray>

#include <cstdio>

void printText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void collectOutcome(Dimensor &engine, QObject *context, Outcome *o, bool echo)
{
    QObject::connect(&engine, &Dimensor::Processing, context, [o, echo](const QString &text) {
        o->processing << text;
        if (echo)
            printText(text + QLatin1Char('\n'));
    });
    QObject::connect(&engine, &Dimensor::FileReadFailed, context, [o] {
        o->result = QStringLiteral("file-read-failed");
        o->finished = true;
    });
    QObject::connect(&engine, &Dimensor::VehicleSpeedIsOverSpeed, context, [o] {
        o->result = QStringLiteral("over-speed");
        o->finished = true;
    });
    QObject::connect(&engine, &Dimensor::PassageAborted, context, [o](const QString &text) {
        o->result = QStringLiteral("aborted");
        o->abortText = text;
        o->finished = true;
    });
    QObject::connect(&engine, &Dimensor::ScanComplete, context,
                     [o](int length, int width, int height, int leftfender, int rightfender, int cargoboxwidth,
                         int cargoboxlength, const std::string &imagename) {
                         o->result = QStringLiteral("complete");
                         o->complete = true;
                         o->finished = true;
                         const int v[7] = {length, width, height, leftfender, rightfender, cargoboxwidth,
                                           cargoboxlength};
                         std::copy(v, v + 7, o->values);
                         o->imageName = QString::fromStdString(imagename);
                     });
}

QJsonObject outcomeJson(const Outcome &o, const Dimensor &engine)
{
    static const char *const names[7] = {"length", "width", "height", "leftfender",
                                         "rightfender", "cargoboxwidth", "cargoboxlength"};
    const Dimensor::Dimensions dims = engine.dimensions();
    QJsonObject root;
    root[QStringLiteral("result")] = o.result;
    if (o.complete) {
        QJsonObject sc;
        for (int i = 0; i < 7; ++i)
            sc[QLatin1String(names[i])] = o.values[i];
        sc[QStringLiteral("imagename")] = o.imageName;
        root[QStringLiteral("scanComplete")] = sc;
    } else {
        root[QStringLiteral("scanComplete")] = QJsonValue::Null;
    }
    root[QStringLiteral("dimensions")] = QJsonObject{{QStringLiteral("width"), double(dims.width)},
                                                     {QStringLiteral("height"), double(dims.height)},
                                                     {QStringLiteral("length"), double(dims.length)}};
    root[QStringLiteral("frontReferencedLength")] = engine.frontReferencedLength();
    root[QStringLiteral("kingpinPosition")] = engine.kingpinPosition();
    root[QStringLiteral("lightCurtainLength")] = engine.lightCurtainLength();
    root[QStringLiteral("maxSpeed")] = QJsonObject{{QStringLiteral("left"), double(engine.leftMaxSpeed())},
                                                   {QStringLiteral("right"), double(engine.rightMaxSpeed())}};
    root[QStringLiteral("frames")] = QJsonObject{{QStringLiteral("left"), int(engine.leftFrames().size())},
                                                 {QStringLiteral("right"), int(engine.rightFrames().size())}};
    root[QStringLiteral("processing")] = QJsonArray::fromStringList(o.processing);
    if (!o.abortText.isEmpty())
        root[QStringLiteral("abortText")] = o.abortText;
    return root;
}

void printOutcome(const Outcome &o, const Dimensor &engine)
{
    if (o.complete) {
        static const char *const labels[7] = {"长度", "宽度", "高度", "左栏板高度", "右栏板高度",
                                              "货箱内宽", "货箱内长"};
        printText(QStringLiteral("测量完成\n"));
        for (int i = 0; i < 7; ++i)
            printText(QStringLiteral("%1: %2 mm\n").arg(QString::fromUtf8(labels[i])).arg(o.values[i]));
        printText(QStringLiteral("图像: %1\n").arg(o.imageName));
        printText(QStringLiteral("车速: 左 %1 mm/s, 右 %2 mm/s\n")
                      .arg(double(engine.leftMaxSpeed()), 0, 'f', 0)
                      .arg(double(engine.rightMaxSpeed()), 0, 'f', 0));
        printText(QStringLiteral("帧数: 左 %1, 右 %2\n")
                      .arg(engine.leftFrames().size())
                      .arg(engine.rightFrames().size()));
        if (engine.lightCurtainEnabled())
            printText(QStringLiteral("销轴位置: %1 mm, 光幕长度: %2 mm\n")
                          .arg(engine.kingpinPosition())
                          .arg(engine.lightCurtainLength()));
    } else if (o.result == QLatin1String("aborted")) {
        printText(o.abortText + QLatin1Char('\n'));
    } else if (o.result == QLatin1String("over-speed")) {
        printText(QStringLiteral("测量未完成（超过限定车速），请重新测量\n"));
    } else {
        printText(QStringLiteral("测量未完成（FE），请重新测量\n"));
    }
}
