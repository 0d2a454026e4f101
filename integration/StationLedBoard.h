#pragma once
// The LED board of the lane, network or serial by "LED/LEDType" (read once). Every text
// of a workflow step becomes one sequence of steps (packets, library calls and pauses)
// that a worker thread plays on its own timer: the GUI never sleeps for the pauses and
// never waits on the port, and one call's packets never interleave with the next call's.
#include "integration/LedController.h"
#include "integration/LedPacket.h"
#include "integration/StationServices.h"

#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>

struct LedSettings
{
    int type = 1;       // 1 network, 2 serial, anything else none
    int port = 1;       // COM number of the serial board
    int baud = 57600;
    QString portPath;   // a device path instead of the COM number (tests, tools)

    // "LED/LEDType", "LED/LEDPort", "LED/LEDBaudrate".
    static LedSettings read();
};

// Settings-page setters: stored for the next start.
void setLEDType(const QString &text);
void setLEDPort(const QString &text);
void setLEDBaudrate(const QString &text);

namespace led {

// One thing the board does: write a packet, call the library, pause, or report back.
struct Step
{
    enum class Kind { SerialText, Pause, NetworkShow, NetworkClose };
    Kind kind = Kind::Pause;
    QString text;
    TextArea area;
    int ms = 0;                    // Pause
    int fontSize = 12, effect = 1; // NetworkShow
    bool greeting = false;         // NetworkShow: its outcome decides NetworkLedPresent
};

// Both renderings of one workflow step; the worker plays the one its board has, then
// runs `done` (queued to the context's thread) whatever the board.
struct Sequence
{
    QList<Step> network;
    QList<Step> serial;
    QPointer<QObject> context;
    std::function<void()> done;
};

// The serial board's standard sequence: clear line 1, 100 ms, clear line 2, 100 ms,
// line 1, 300 ms, line 2.
QList<Step> serialTwoLines(const QString &line1, const QString &line2, const TextArea &area2 = kLine2);
QList<Step> networkText(const QString &text, int fontSize, int effect);

class Worker;

} // namespace led

class StationLedBoard : public LedBoard
{
    Q_OBJECT
public:
    // `controller` drives a network board (type 1); it may be null for other types.
    StationLedBoard(const LedSettings &settings, std::shared_ptr<LedController> controller,
                    QObject *parent = nullptr);
    ~StationLedBoard() override;

    Kind kind() const override;
    void greet() override;
    void showAwaitingOrder(const QString &plate) override;
    void showControlSpeed(const QString &plate) override;
    void showOverSpeed() override;
    void showResult(const QString &verdictLine, const QString &summary) override;
    void farewell(bool networkControlMode, QObject *context, std::function<void()> done) override;

    // The library call sequence; true when the text reached the board. Worker thread.
    static bool showOnNetworkBoard(LedController &controller, int screen, const QString &text, int fontSize,
                                   int effect, QString *statusText);

    // Figures: the latest step's lateness behind its due time and the worst so far (ms).
    int worstLatenessMs() const { return m_worstLateness.load(); }

signals:
    // A sequence has been played to its end (tests and figures).
    void sequencePlayed();

private:
    void enqueue(led::Sequence sequence);

    LedSettings m_settings;
    QThread m_thread;
    led::Worker *m_worker = nullptr;
    std::atomic<int> m_kind{int(Kind::None)};
    std::atomic<int> m_worstLateness{0};
    friend class led::Worker;
};
