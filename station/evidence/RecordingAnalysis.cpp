#include "station/evidence/RecordingAnalysis.h"

#include "engine/Dimensor.h"

#include <QRegularExpression>

PassageResult analyseRecording(const QString &sidePath, int category, bool lightCurtain)
{
    Dimensor engine;
    engine.setLiveWaits(false);
    engine.setSnapshotsEnabled(false);
    engine.setMessageStream(stderr);
    engine.setCategory(category);
    engine.setLightCurtainEnabled(lightCurtain);
    PassageResult result;
    result.outcome = PassageOutcome::FileReadFailed;
    // The offline run emits in this thread, before offlineTest returns.
    QObject::connect(&engine, &Dimensor::PassageFinished, &engine,
                     [&result](const PassageResult &r) { result = r; }, Qt::DirectConnection);
    engine.offlineTest(sidePath);
    return result;
}

int recordCategory(const QString &sidePath)
{
    static const QRegularExpression folder(QStringLiteral("Datas/+(\\d+)/+R[^/]*$"));
    const QRegularExpressionMatch m = folder.match(QString(sidePath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
