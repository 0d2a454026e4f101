#pragma once
// SICK LMS511 front scanner on TCP (CoLa-A ASCII telegrams): configures the device, cuts
// and decodes its continuous scan data telegrams, finds the vehicle in front of it against
// a geometric background and reports the distance to the vehicle's front. Optionally
// records the raw channel values to "<name>_data.utc". Works on the main thread's event
// loop; the received bytes arrive as LmsFrameEvent.
#include "devices/lms/AbstractLmsSensor.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <array>
#include <vector>

namespace lms {

class LmsSocket;

// One decoded "LMDscandata" telegram.
struct LmsScan
{
    enum Channel { DIST1, DIST2, DIST3, DIST4, DIST5, RSSI1, RSSI2, ChannelCount };
    quint32 frequency = 0;
    quint32 startAngle = 0; // of the last channel decoded
    quint32 angularStep = 0;
    std::array<bool, ChannelCount> present{};
    std::array<std::vector<quint16>, ChannelCount> values;
};

// Hexadecimal number of a token: its digits 0-9 and A-F in order, anything else ignored.
quint32 parseHexToken(const QByteArray &token);
// Decodes the tokens of a data telegram (token 0 is the command type); false when the
// telegram ends before its channel count.
bool decodeScanData(const QList<QByteArray> &tokens, LmsScan *scan);

class LmsSensor : public AbstractLmsSensor
{
    Q_OBJECT
public:
    static constexpr int BeamCount = 570;

    LmsSensor(const QString &name, const QString &host, int port, bool recording,
              QObject *parent = nullptr);
    ~LmsSensor() override;

    bool buildBackground(int x, int y);
    bool IsObjectIn(int minimum);
    // After startActivity: waits (in the calling thread, which owns the link) until the
    // device is connected and has sent its first bytes; false after timeoutMs.
    bool waitAnswering(int timeoutMs);

    int position() const { return m_position; }
    bool isRecording() const { return m_record.isOpen(); }
    QString recordFileName() const { return m_recordName; }
    const LmsScan &lastScan() const { return m_scan; }
    LmsSocket *link() const { return m_link; }
    const std::vector<qint32> &backgroundValues() const { return m_background; }

signals:
    void Scanning(int distance);

public slots:
    void stopActivity() override;
    void startActivity() override;
    void configure() {}

protected:
    void customEvent(QEvent *event) override;

private:
    void sendFramed(const QString &text, const QString &logText = QString());
    void handleMessage(const QByteArray &message);
    void appendToRecord();

    QString m_host;
    int m_port;
    bool m_recording;
    LmsSocket *m_link;
    QString m_recordName;
    QFile m_record;
    QByteArray m_pending;
    LmsScan m_scan;
    std::vector<qint32> m_background;
    int m_rangeStart = 0;
    int m_rangeEnd = 510;
    int m_count = 510;
    int m_rotate = 0;
    int m_position = 0;
};

} // namespace lms
