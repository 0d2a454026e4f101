/*
 * Drives the lane's LED board from a thread of its own. Each show call builds a Sequence that
 * holds both renderings, network library calls and serial packets with pauses, and enqueue queues
 * it to the Worker, which plays one rendering per sequence, strictly one sequence after another.
 * The Worker picks the rendering from the board type and from the outcome of the greeting. The
 * board's kind and worst lateness are atomics that the worker writes and the GUI reads. Status
 * texts, done callbacks and sequencePlayed are posted back to their owners' threads.
 */
#include "integration/StationLedBoard.h"
#include "platform/HandOver.h"

#include "config/StationSettings.h"
#include "devices/CommPort.h"
#include "devices/SerialDeviceName.h"
#include "integration/PeripheralsLog.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <deque>

namespace {

// A packet is some 80 bytes, a few ms on the line at 57600 baud; a port that takes nothing
// for this long is stuck, and the rest of the sequence must not wait for it.
constexpr int kWriteTimeoutMs = 50;
// Screen number passed to every library call on the network board.
constexpr int kScreen = 1;

} // namespace

// portPath is not read here and stays empty, so a board built from these settings opens its port
// by COM number.
LedSettings LedSettings::read()
{
    LedSettings s;
    s.type = StationSettings::intValue(keys::LEDType);
    s.port = StationSettings::intValue(keys::LEDPort);
    s.baud = StationSettings::intValue(keys::LEDBaudrate);
    return s;
}

// The text is trimmed and parsed as an integer, so input that is not a number is stored as "0"
// (QString::toInt gives 0 on failure); for the type that means no board. The value takes effect at
// the next LedSettings::read.
void setLEDType(const QString &text)
{
    StationSettings::setValue(keys::LEDType, QString::number(text.trimmed().toInt()));
}

void setLEDPort(const QString &text)
{
    StationSettings::setValue(keys::LEDPort, QString::number(text.trimmed().toInt()));
}

void setLEDBaudrate(const QString &text)
{
    StationSettings::setValue(keys::LEDBaudrate, QString::number(text.trimmed().toInt()));
}

namespace led {

// The clears go to clearArea(0) and clearArea(32) before the two lines. The waits are Pause steps,
// 500 ms scheduled in all (100 + 100 + 300), which the Worker's timer plays instead of sleeping.
QList<Step> serialTwoLines(const QString &line1, const QString &line2, const TextArea &area2)
{
    auto text = [](const QString &t, const TextArea &a) {
        Step s;
        s.kind = Step::Kind::SerialText;
        s.text = t;
        s.area = a;
        return s;
    };
    auto pause = [](int ms) {
        Step s;
        s.kind = Step::Kind::Pause;
        s.ms = ms;
        return s;
    };
    return {text(clearText(), clearArea(0)), pause(100), text(clearText(), clearArea(32)), pause(100),
            text(line1, kLine1),             pause(300), text(line2, area2)};
}

// A single NetworkShow step with greeting false; greet marks the returned step itself.
QList<Step> networkText(const QString &text, int fontSize, int effect)
{
    Step s;
    s.kind = Step::Kind::NetworkShow;
    s.text = text;
    s.fontSize = fontSize;
    s.effect = effect;
    return {s};
}

// Plays the sequences one after another on its own thread. Pauses are kept against due
// times measured from the start of the sequence, so a slow write shortens the next pause
// instead of pushing every later packet back.
class Worker : public QObject
{
public:
    // m_timer is a child of the worker, so moveToThread takes it to the worker's thread as well.
    // Single-shot precise timing is what play's due-time schedule relies on.
    Worker(StationLedBoard *board, const LedSettings &settings, std::shared_ptr<LedController> controller)
        : m_board(board), m_settings(settings), m_controller(std::move(controller)), m_timer(this)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { play(); });
    }

    // Worker thread, first thing: the serial board's port is opened here so the GUI never
    // waits on the device. A port that cannot be opened is logged once and stays silent.
    void openPort()
    {
        m_port = std::make_unique<CommPort>(false);
        // portPath, when set, takes precedence over the COM number and is opened with an explicit
        // "baud,8,n,1" line setting.
        const bool ok = m_settings.portPath.isEmpty()
            ? m_port->openPort(m_settings.port, m_settings.baud)
            : m_port->openPath(m_settings.portPath, QStringLiteral("%1,8,n,1").arg(m_settings.baud));
        // On failure m_port stays non-null but closed, so startNext still chooses the serial
        // steps, and writePacket drops them after one warning.
        if (!ok)
            qCWarning(lcLed) << "LED board port" << m_port->devicePath()
                             << "cannot be opened; its texts are lost until the next start";
    }

    // Starts playing only when idle, with no steps left and no pause pending. Otherwise the
    // sequence waits in m_queue until startNext reaches it after the current one, which is what
    // keeps packets of two calls from interleaving.
    void enqueue(Sequence s)
    {
        m_queue.push_back(std::move(s));
        if (m_steps.isEmpty() && !m_timer.isActive())
            startNext();
    }

private:
    void startNext()
    {
        // A sequence whose chosen rendering is empty is finished at once, with its done still
        // posted, and the loop goes on to the next queued one.
        while (m_steps.isEmpty() && !m_queue.empty()) {
            m_sequence = std::move(m_queue.front());
            m_queue.pop_front();
            // The network board once it took the greeting, else the serial port object
            // when there is one; otherwise the texts go nowhere.
            if (m_networkPresent || (m_settings.type == 1 && !m_greeted))
                m_steps = m_sequence.network;
            else if (m_port)
                m_steps = m_sequence.serial;
            // Due times are offsets from this sequence's own start, so both clock and due time
            // restart here.
            m_started.start();
            m_due = 0;
            if (m_steps.isEmpty())
                finishSequence();
        }
        if (!m_steps.isEmpty())
            play();
    }

    // Runs each step whose due time has passed. The first step not yet due arms the single-shot
    // timer for the rest and returns, and the timeout comes back here. Only Pause steps move
    // m_due, so writes run back to back. Example: a clear taking 30 ms, then pause 100: now 30 <
    // due 100, so the timer is armed for 70 ms; if it fires at 102, the next step is 2 ms late.
    void play()
    {
        while (!m_steps.isEmpty()) {
            const qint64 now = m_started.elapsed();
            if (now < m_due) {
                m_timer.start(int(m_due - now));
                return;
            }
            const int late = int(now - m_due);
            // A load then a store, not a compare-exchange; this thread is the only writer in the
            // code here.
            if (late > m_board->m_worstLateness.load())
                m_board->m_worstLateness.store(late);
            const Step step = m_steps.takeFirst();
            run(step);
        }
        finishSequence();
        startNext();
    }

    void run(const Step &step)
    {
        switch (step.kind) {
        case Step::Kind::Pause:
            // Only moves the due time; the waiting itself happens in play.
            m_due += step.ms;
            break;
        case Step::Kind::SerialText:
            writePacket(serialPacket(step.text, step.area));
            break;
        case Step::Kind::NetworkShow: {
            QString status;
            // With no controller the step counts as failed without any call, and status stays
            // empty, so nothing is posted.
            const bool ok = m_controller
                && StationLedBoard::showOnNetworkBoard(*m_controller, kScreen, step.text, step.fontSize,
                                                       step.effect, &status);
            if (!status.isEmpty())
                handover::post(m_board, [b = QPointer<StationLedBoard>(m_board), status] {
                    if (b)
                        emit b->statusText(status);
                });
            // Only the greeting step changes the board state. Its outcome steers startNext for
            // every later sequence and sets what kind() reports.
            if (step.greeting) {
                m_greeted = true;
                m_networkPresent = ok;
                m_board->m_kind.store(int(ok ? LedBoard::Kind::Network : LedBoard::Kind::None));
                if (!ok)
                    qCWarning(lcLed) << "the network LED board did not take the greeting; it stays dark";
            }
            break;
        }
        case Step::Kind::NetworkClose:
            // The result of the close call is not checked.
            if (m_controller)
                m_controller->closeScreen(kScreen);
            break;
        }
    }

    void writePacket(const SerialPacket &p)
    {
        // Warns once about a missing or closed port, then drops every later packet silently.
        if (!m_port || !m_port->isOpen()) {
            if (!m_closedLogged)
                qCWarning(lcLed) << "LED board port closed; packets are dropped";
            m_closedLogged = true;
            return;
        }
        const int h = m_port->writeAll(p.header.constData(), int(p.header.size()), kWriteTimeoutMs, true);
        // The body goes out only after the whole header did; with a short header the body counts
        // as 0 bytes in the warning. Each write is bounded by kWriteTimeoutMs.
        const int b = h == p.header.size()
            ? m_port->writeAll(p.body.constData(), int(p.body.size()), kWriteTimeoutMs, false)
            : 0;
        if (h != p.header.size() || b != p.body.size())
            qCWarning(lcLed) << "LED board packet cut short:" << h << "+" << b << "of"
                             << p.header.size() + p.body.size() << "bytes";
    }

    void finishSequence()
    {
        // done is posted only while the context is alive; otherwise it is dropped. The reset
        // clears the moved-from callback, and sequencePlayed is posted for every sequence, even
        // one that ran no step.
        if (m_sequence.done && m_sequence.context)
            handover::post(m_sequence.context, std::move(m_sequence.done));
        m_sequence = Sequence();
        handover::post(m_board, [b = QPointer<StationLedBoard>(m_board)] {
            if (b)
                emit b->sequencePlayed();
        });
    }

    StationLedBoard *m_board;
    LedSettings m_settings;
    std::shared_ptr<LedController> m_controller;
    std::unique_ptr<CommPort> m_port;
    // m_greeted and m_networkPresent are written only by the greeting step; m_closedLogged keeps
    // the closed-port warning to one.
    bool m_networkPresent = false, m_greeted = false, m_closedLogged = false;
    std::deque<Sequence> m_queue;
    Sequence m_sequence;
    // Remaining steps of the chosen rendering; empty means no sequence is playing.
    QList<Step> m_steps;
    QElapsedTimer m_started;
    // Due time of the next step in ms from m_started; only Pause steps raise it.
    qint64 m_due = 0;
    QTimer m_timer;
};

} // namespace led

StationLedBoard::StationLedBoard(const LedSettings &settings, std::shared_ptr<LedController> controller,
                                 QObject *parent)
    : LedBoard(parent), m_settings(settings)
{
    // Type 2 reports Serial from the start; type 1 reports None until its greeting succeeds.
    if (settings.type == 2)
        m_kind = int(Kind::Serial);
    // The controller reaches the worker only for type 1, so boards of other types never call the
    // library.
    m_worker = new led::Worker(this, settings, settings.type == 1 ? std::move(controller) : nullptr);
    m_worker->moveToThread(&m_thread);
    // The worker has no parent; it is deleted on its own thread once the thread finishes, which
    // the destructor brings about.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("led board"));
    m_thread.start();
    // The serial port object exists from construction on, as it does with the main window.
    if (settings.type == 2)
        handover::post(m_worker, [w = m_worker] { w->openPort(); });
}

StationLedBoard::~StationLedBoard()
{
    m_thread.quit();
    m_thread.wait();
}

LedBoard::Kind StationLedBoard::kind() const
{
    return Kind(m_kind.load());
}

// For a board of neither type, sequences without done are dropped here. A sequence with done still
// reaches the worker, which picks no rendering and only posts done.
void StationLedBoard::enqueue(led::Sequence sequence)
{
    if (m_settings.type != 1 && m_settings.type != 2 && !sequence.done)
        return;
    // Queued to the worker's thread, so Worker::enqueue always runs there.
    QMetaObject::invokeMethod(m_worker, [w = m_worker, s = std::move(sequence)]() mutable { w->enqueue(std::move(s)); },
                              Qt::QueuedConnection);
}

void StationLedBoard::greet()
{
    led::Sequence s;
    s.network = led::networkText(QStringLiteral("车辆外廓尺寸自动测量系统\n欢迎使用！"), 12, 0);
    // Only the network rendering is marked as the greeting; the serial side does not affect the
    // kind.
    s.network.first().greeting = true;
    s.serial = led::serialTwoLines(QStringLiteral("车辆尺寸测量系统"), QStringLiteral("   欢迎您！  "));
    enqueue(std::move(s));
}

void StationLedBoard::showAwaitingOrder(const QString &plate)
{
    led::Sequence s;
    s.network = led::networkText(QStringLiteral("\n请在停车线前停车\n等待测量指令"), 12, 1);
    s.serial = led::serialTwoLines(QStringLiteral("号牌") + plate, QStringLiteral("测量即将开始,请等待测量指令"));
    enqueue(std::move(s));
}

void StationLedBoard::showControlSpeed(const QString &plate)
{
    led::Sequence s;
    s.network = led::networkText(QStringLiteral("\n请控制车速!"), 16, 1);
    s.serial = led::serialTwoLines(QStringLiteral("号牌") + plate, QStringLiteral("请注意控制车速!"));
    enqueue(std::move(s));
}

void StationLedBoard::showOverSpeed()
{
    led::Sequence s;
    s.network = led::networkText(QStringLiteral("超过限定车速"), 12, 1);
    s.serial = led::serialTwoLines(QStringLiteral("  测量不成功:  "), QStringLiteral("超过限定车速"),
                                   led::kLine2Warning);
    enqueue(std::move(s));
}

void StationLedBoard::showResult(const QString &verdictLine, const QString &summary)
{
    led::Sequence s;
    // The network board shows only the summary; the verdict line appears only on the serial board.
    s.network = led::networkText(summary, 12, 1);
    s.serial = led::serialTwoLines(verdictLine, summary);
    enqueue(std::move(s));
}

void StationLedBoard::farewell(bool networkControlMode, QObject *context, std::function<void()> done)
{
    led::Sequence s;
    led::Step close;
    close.kind = led::Step::Kind::NetworkClose;
    // On the network side the farewell closes the screen instead of showing a text.
    s.network = {close};
    s.serial = led::serialTwoLines(networkControlMode ? QStringLiteral("车辆轮廓测量仪")
                                                      : QStringLiteral("车辆尺寸测量系统"),
                                   QStringLiteral("   欢迎您！  "));
    s.context = context;
    s.done = std::move(done);
    // With no board, done is posted straight to the context without passing through the worker.
    if (m_settings.type != 1 && m_settings.type != 2) {
        handover::post(context, std::move(s.done));
        return;
    }
    enqueue(std::move(s));
}

bool StationLedBoard::showOnNetworkBoard(LedController &c, int screen, const QString &text, int fontSize,
                                         int effect, QString *statusText)
{
    // Clears the screen's programs, adds one program with one text record, then sends. A failed
    // delAllProgram returns false with no status text, while failures of addText or sendToScreen
    // set one. Any nonzero sendToScreen result counts as success. statusText is written without a
    // null check, so callers pass a valid pointer.
    c.closeScreen(screen); // its result tells nothing the next calls would not
    if (!c.delAllProgram(screen))
        return false;
    const int program = c.addProgram(screen, 0, 10);
    LedTextRecord r;
    // The text is converted by led::localBytes and NUL-terminated.
    r.text = led::localBytes(text) + '\0';
    r.fontSize = fontSize;
    r.effect = effect;
    if (c.addText(screen, r, program) == -1) {
        *statusText = QStringLiteral("Led文本数据提交失败！");
        return false;
    }
    if (c.sendToScreen(screen) != 0)
        return true;
    *statusText = QStringLiteral("Led数据发送失败！");
    return false;
}
