#pragma once
// The network LED board as its controller library offers it: five calls on a screen
// number and the library's 24-field text record. The station relies only on the results
// the calls document; how the library reaches the board is its own business.
#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>

struct LedTextRecord
{
    QByteArray text; // local 8-bit code page; the library reads it up to the zero byte
    int x = 0, y = 0, width = 128, height = 48;
    int frameMode = 0, frameColour = 0, backgroundColour = 0;
    QByteArray fontName;
    int fontSize = 12;
    int bold = 0, italic = 0, underline = 0;
    int textColour = 0xFFFF;
    int horizontalAlignment = 1, verticalAlignment = 0, rowSpacing = 0;
    int effect = 1, effectSpeed = 4;
    int clearFlag = 0, holdTime = 10, clearSpeed = 4, clearEffect = 0, frameTime = 10;
};

class LedController
{
public:
    virtual ~LedController() = default;
    virtual bool closeScreen(int screen) = 0;
    // Non-zero (true) on success.
    virtual bool delAllProgram(int screen) = 0;
    // The new program's number.
    virtual int addProgram(int screen, int borderless, int playTime) = 0;
    // -1 on failure.
    virtual int addText(int screen, const LedTextRecord &record, int program) = 0;
    // Non-zero on success.
    virtual int sendToScreen(int screen) = 0;
};

// Stands for the library where there is none (Linux, tests, the simulated lane): keeps
// what it was sent and can be told to fail each way.
class SimulatedLedController : public LedController
{
public:
    struct Call
    {
        QString name;   // "CloseScreen", "DelAllProgram", "AddProgram", "AddText", "SendToScreen"
        int screen = 0;
        int program = 0;
        LedTextRecord record; // AddText only
    };
    enum class Fault { None, Unreachable, AddTextFails, SendFails };

    void setFault(Fault f);
    QList<Call> calls() const;
    // The text the board shows now (decoded), empty when dark or closed.
    QString shownText() const;
    void clearCalls();

    bool closeScreen(int screen) override;
    bool delAllProgram(int screen) override;
    int addProgram(int screen, int borderless, int playTime) override;
    int addText(int screen, const LedTextRecord &record, int program) override;
    int sendToScreen(int screen) override;

private:
    mutable std::mutex m_mutex; // the board's worker calls, the test reads
    Fault m_fault = Fault::None;
    QList<Call> m_calls;
    QList<LedTextRecord> m_pending;
    QString m_shown;
    int m_programs = 0;
};
