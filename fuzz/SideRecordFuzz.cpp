/*
 * Reads fuzz bytes as one side record into a lazily created engine and stops if the reader rejects
 * them; otherwise it runs frame preparation, the mirror steps and both dimension computations.
 */
#include "fuzz/SideRecordFuzz.h"

#include "engine/PassageAnalysis.h"

#include <QBuffer>
#include <QByteArray>

int fuzzSideRecord(const uint8_t *data, size_t size)
{
    static PassageAnalysis *engine = [] {
        AnalysisConfig config;
        config.snapshots = false;
        return new PassageAnalysis(config);
    }();
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    engine->leftFrames().clear();
    engine->rightFrames().clear();
    if (!engine->readSideRecord(&buffer, QStringLiteral("fuzz")))
        return 0;
    engine->prepareFrames();
    // The lowest bit of the first left position picks the mirror-window path or the mirror-frame
    // path, so inputs reach both.
    if (!engine->leftFrames().empty() && (engine->leftFrames().front().position & 1)) {
        engine->markMirrorWindow();
    } else {
        engine->removeMirrorFrames();
        engine->markMirrorFrames(true);
        engine->markMirrorFrames(false);
    }
    engine->computeDimensions();
    engine->computeTractorDimensions();
    return 0;
}
