/*
 * Runs fuzz bytes through the side-record reader and then every board, floor and trailer analysis,
 * or writes them to a file and reads that as a light-curtain record. Both targets share one lazily
 * created engine, so each input first clears the frame lists left by the previous one.
 */
#include "fuzz/AnalysesFuzz.h"

#include "engine/PassageAnalysis.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

PassageAnalysis &engine()
{
    // The engine is created once, on first use, without snapshots, and is never deleted.
    static PassageAnalysis *d = [] {
        AnalysisConfig config;
        config.snapshots = false;
        config.messages = stderr;
        return new PassageAnalysis(config);
    }();
    return *d;
}

void readSide(PassageAnalysis &d, const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    d.readSideRecord(&buffer, QStringLiteral("fuzz"));
}

} // namespace

int fuzzAnalyses(const uint8_t *data, size_t size)
{
    PassageAnalysis &d = engine();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Without a form feed, both sides read the whole input.
    const qsizetype split = bytes.indexOf('\f');
    d.leftFrames().clear();
    d.rightFrames().clear();
    readSide(d, split < 0 ? bytes : bytes.left(split));
    readSide(d, split < 0 ? bytes : bytes.mid(split + 1));
    // Frames repeat until every analysis has enough of them (the dump flatbed wants 200),
    // so the fuzzed frame contents reach the steps behind the frame-count checks.
    for (FrameList *frames : {&d.leftFrames(), &d.rightFrames()}) {
        const size_t n = frames->size();
        // Reserving first keeps the push_back of a reference into the same vector from
        // reallocating. With three frames, frames 0, 1, 2, 0, … are copied until there are 220.
        frames->reserve(220);
        for (size_t i = 0; n > 0 && frames->size() < 220; ++i)
            frames->push_back((*frames)[i % n]);
    }
    d.prepareFrames();
    // The window and the deck run come from the input too.
    const int window = size > 0 ? 1 + data[size - 1] % 22 : 20;
    const int run = size > 1 ? 100 * (data[size - 2] % 12) : 800;
    d.computeDimensions();
    d.analyseSideBoards(window);
    d.analyseFloor();
    d.analyseBoxTrailer(window);
    d.analyseFlatbed(window, run);
    d.analyseDumpFlatbed();
    return 0;
}

int fuzzLightCurtain(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pin.rec"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    engine().readLightCurtainRecord(QFile::encodeName(path).toStdString());
    return 0;
}
