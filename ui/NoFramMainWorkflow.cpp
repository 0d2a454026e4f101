// The window bound to the measuring workflow: the buttons run its commands, and what it
// says (the form, the controls, the lamps, the gauge, the verdicts, the passage for the 3D
// view) is shown here. The workflow decides; nothing here changes its state.
#include "ui/NoFramMain.h"

#include "station/state/StationState.h"
#include "ui/ReportPages.h"
#include "ui/SystemSettingPage.h"
#include "ui/UiLog.h"
#include "views/QCircularBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>

namespace {

// Qt resource prefix. Every icon name in this file is joined to it as a plain string, so a missing
// file shows up only as an empty icon.
const QString kResources = QStringLiteral(":/GaugeDesk/Resources/");

} // namespace

// Each workflow signal gets its receiver here, and every receiver only updates widgets. Calling
// this a second time would connect everything again and run every update twice.
void NoFramMain::bindWorkflow()
{
    MeasuringWorkflow *flow = m_flow.get();
    connect(flow, &MeasuringWorkflow::formChanged, this, &NoFramMain::pushForm);
    connect(flow, &MeasuringWorkflow::statusShown, this, [this](const QString &text, bool now) {
        lb_InfoLabel->setText(text);
        // Shown at once, before the devices are connected or stopped.
        if (now)
            lb_InfoLabel->repaint();
    });
    connect(flow, &MeasuringWorkflow::controlsChanged, this, &NoFramMain::showControls);
    connect(flow, &MeasuringWorkflow::lampChanged, this, &NoFramMain::showLamp);
    connect(flow, &MeasuringWorkflow::progressChanged, this, [this](int percent) { m_gauge->setValue(percent); });
    connect(flow, &MeasuringWorkflow::verdictsChanged, this, &NoFramMain::showVerdicts);
    connect(flow, &MeasuringWorkflow::snapshotsHidden, this, [this] {
        cancelSnapshots();
        m_frontImage->hide();
        m_rearImage->hide();
    });
    connect(flow, &MeasuringWorkflow::view3DCleared, this, [this] {
        emit view3DCleared();
        widget3DFrontView();
    });
    connect(flow, &MeasuringWorkflow::passageShown, this, &NoFramMain::showPassage);
    connect(flow, &MeasuringWorkflow::vehicleTypeFocused, this, [this] { cb_VehicleType->setFocus(); });
    connect(flow, &MeasuringWorkflow::browseBack, this, [this] { m_reportPages->goback(); });
    connect(flow, &MeasuringWorkflow::browseNext, this, [this] { m_reportPages->gonext(); });
    connect(flow, &MeasuringWorkflow::closeRequested, this, [this] { close(); });
    // The window keeps its own copy of computing(). It reads it from the workflow on each phase
    // change rather than taking it from the signal's phase argument.
    connect(flow, &MeasuringWorkflow::phaseChanged, this,
            [this](MeasuringWorkflow::Phase) { m_computing = m_flow->computing(); });
    // The flag is set before close() so that closeEvent accepts this close instead of handing it
    // back to ExitSystem. A quit hook in m_options takes the place of QApplication::quit.
    connect(flow, &MeasuringWorkflow::exitDone, this, [this] {
        m_exitConfirmed = true;
        close();
        if (m_options.quit)
            m_options.quit();
        else
            QApplication::quit();
    });
}

// Every button is set from one Controls snapshot on each change. The window therefore mirrors the
// workflow's state even when a click was refused.
void NoFramMain::showControls()
{
    const MeasuringWorkflow::Controls &c = m_flow->controls();
    tb_SystemInit->setEnabled(c.systemInitEnabled);
    // The button's own toggle follows the outcome, not the click.
    tb_SystemInit->setChecked(c.scannersOn);
    tb_SystemInit->setText(c.scannersOn ? QStringLiteral("系统关闭") : QStringLiteral("系统启动"));
    tb_SystemInit->setIcon(QIcon(kResources + (c.scannersOn ? QStringLiteral("button_turn_off.png")
                                                              : QStringLiteral("button_turn_on.png"))));
    tb_BuildBackground->setEnabled(c.buildBackground);
    tb_BuildBackground->setIcon(QIcon(kResources + (c.backgroundReady ? QStringLiteral("Profile_Green.png")
                                                                      : QStringLiteral("Profile_black.png"))));
    tb_next->setEnabled(c.next);
    tb_Start->setEnabled(c.start);
    tb_save->setEnabled(c.save);
    tb_print->setEnabled(c.print);
}

// The icon name is kept in the dynamic property "ball", so showing the same lamp again does not
// build a new QIcon. On first use the property is empty, so the icon is always set.
void NoFramMain::setIndicator(QToolButton *indicator, const QString &icon)
{
    if (indicator->property("ball").toString() == icon)
        return;
    indicator->setIcon(QIcon(kResources + icon));
    indicator->setProperty("ball", icon);
}

void NoFramMain::showLamp(MeasuringWorkflow::Scanner scanner, MeasuringWorkflow::Lamp lamp)
{
    using L = MeasuringWorkflow::Lamp;
    // Any scanner that is neither Left nor Front lights the right-hand button. Any lamp other than
    // Off, Ready or Measuring shows purple.
    QToolButton *b = scanner == MeasuringWorkflow::Scanner::Left    ? tb_LeftScaner
        : scanner == MeasuringWorkflow::Scanner::Front ? tb_FrontScaner
                                                       : tb_RightScaner;
    setIndicator(b, lamp == L::Off        ? QStringLiteral("aqua_ball_red.png")
                        : lamp == L::Ready     ? QStringLiteral("aqua_ball_green.png")
                        : lamp == L::Measuring ? QStringLiteral("aqua_ball_blue.png")
                                               : QStringLiteral("aqua_ball_purple.png"));
}

// Verdict codes are 1 for pass, 2 for fail, and anything else for not judged. Labels are found by
// object name, so a renamed or missing label is skipped without notice. Only code 2 is painted
// red.
void NoFramMain::showVerdicts()
{
    const ResultVerdicts &v = m_flow->verdicts();
    // After a judgement an item that was not judged shows "/"; before it, nothing.
    auto show = [this, &v](const char *item, int verdict) {
        auto *l = findChild<QLabel *>(QLatin1String(item));
        if (!l)
            return;
        l->setText(verdict == 1   ? QStringLiteral("合格")
                       : verdict == 2 ? QStringLiteral("不合格")
                       : v.judged     ? QStringLiteral("/")
                                      : QString());
        l->setStyleSheet(verdict == 2 ? QStringLiteral("color: rgb(255, 90, 90);") : QStringLiteral("color: rgb(90, 230, 90);"));
    };
    // Before a judgement, all nine labels and the overall verdict are blanked, and the pass flags
    // are not read at all.
    if (!v.judged) {
        for (const char *item : {"verdict_length", "verdict_width", "verdict_height", "verdict_LeftFender",
                                 "verdict_RightFender", "verdict_CargoboxLength", "verdict_CargoboxWidth",
                                 "verdict_CargoboxHeight", "verdict_TotalWeight"})
            show(item, 0);
        m_verdictLabel->clear();
        return;
    }
    // Once judged, length, width and height are always pass or fail. The other items carry their
    // own code: for example, cargoLength 0 after a judgement shows "/" in green.
    show("verdict_length", v.lengthPass ? 1 : 2);
    show("verdict_width", v.widthPass ? 1 : 2);
    show("verdict_height", v.heightPass ? 1 : 2);
    // Both fender labels show the one side-board verdict.
    show("verdict_LeftFender", v.sideBoards);
    show("verdict_RightFender", v.sideBoards);
    show("verdict_CargoboxLength", v.cargoLength);
    show("verdict_CargoboxWidth", v.cargoWidth);
    show("verdict_CargoboxHeight", v.cargoHeight);
    show("verdict_TotalWeight", v.curbMass);
    m_verdictLabel->setText(judgement::resultText(v.dimensionsPass));
    m_verdictLabel->setStyleSheet(v.dimensionsPass ? QStringLiteral("color: rgb(90, 230, 90);")
                                                   : QStringLiteral("color: rgb(255, 90, 90);"));
}

// The passage is first copied for the 3D view. The clear signal then goes out before the ready
// signal, and the view switches to the top view.
void NoFramMain::showPassage(const PassageResult &result)
{
    m_shown3D = result;
    emit view3DCleared();
    emit view3DVehicleReady();
    widget3DTopView();
}

void NoFramMain::VehicleTypeChange(const QString &text)
{
    // Called while the box changes: its index is already the new one, and the push that
    // follows must not set it back.
    m_form.cb_VehicleType.index = cb_VehicleType->currentIndex();
    m_flow->VehicleTypeChange(text);
}

// The automatic-weighing option in the settings page can be used only while weight measuring is
// on.
void NoFramMain::setMeasureWeight(bool on)
{
    m_flow->setMeasureWeight(on);
    m_settings->measureWeightAuto()->setEnabled(on);
}

void NoFramMain::ExitSystem()
{
    m_flow->ExitSystem();
}

// A close that did not come from exitDone is refused and turned into the workflow's exit. When the
// workflow answers with exitDone, the flag is set and close() runs again, this time accepted. Each
// refused close calls ExitSystem again.
void NoFramMain::closeEvent(QCloseEvent *event)
{
    if (m_exitConfirmed) {
        event->accept();
        return;
    }
    event->ignore();
    ExitSystem();
}
