// Page navigation of the main window: the overlay pages and the change-user panel with
// their animations, Escape, Control+Alt+T, and the 3D view's size and presets.
#include "ui/NoFramMain.h"

#include "station/state/StationState.h"
#include "ui/ChangeUserLogin.h"
#include "ui/ReportPages.h"
#include "ui/SystemSettingPage.h"
#include "ui/UiLog.h"
#include "ui/UserManagementPage.h"
#include "views/GLWidget.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>

// Maps each page to the widget that slides for it; None yields null, which togglePage takes as
// nothing to do.
QWidget *NoFramMain::pageWidget(Page page) const
{
    switch (page) {
    case Page::Users:
        return m_users;
    case Page::SystemSetting:
        return m_settings;
    case Page::Calibration:
        return m_calibrationPage;
    case Page::ReportQuery:
        return m_reportPage;
    case Page::PrintPreview:
        return m_previewPage;
    case Page::None:
        break;
    }
    return nullptr;
}

// Users, settings and calibration are tracked by this window's own flags, while the two report
// pages answer from m_reportPages, which keeps its own state.
bool NoFramMain::isPageShown(Page page) const
{
    switch (page) {
    case Page::Users:
        return m_usersShown;
    case Page::SystemSetting:
        return m_settingsShown;
    case Page::Calibration:
        return m_calibrationShown;
    case Page::ReportQuery:
        return m_reportPages->queryShown();
    case Page::PrintPreview:
        return m_reportPages->previewShown();
    case Page::None:
        break;
    }
    return false;
}

void NoFramMain::animatePage(QWidget *page, const QRect &to)
{
    // A page still sliding ends where it was going before the next one moves.
    if (m_pageAnimation->state() == QAbstractAnimation::Running) {
        // Snapping the old target to its end value means that reversing a page mid-slide starts
        // from its finished place. For example, hiding a page that is halfway in first sets it
        // fully shown, then slides it back out.
        m_pageAnimation->stop();
        if (auto *w = qobject_cast<QWidget *>(m_pageAnimation->targetObject())) {
            w->setGeometry(m_pageAnimation->endValue().toRect());
            logPagePlaced(w, w->geometry());
        }
    }
    page->show();
    page->raise();
    // One animation object serves every page, so it is retargeted on each call.
    m_pageAnimation->setTargetObject(page);
    m_pageAnimation->setStartValue(page->geometry());
    m_pageAnimation->setEndValue(to);
    m_pageAnimation->start();
}

void NoFramMain::logPagePlaced(const QWidget *page, const QRect &at)
{
    // Only a rectangle exactly equal to pageShownGeometry logs as "shown"; any other place,
    // including a partial one, logs as "hidden".
    qCInfo(lcWindow).noquote() << "page" << page->objectName() << (at == pageShownGeometry() ? "shown" : "hidden");
}

void NoFramMain::togglePage(Page page)
{
    QWidget *w = pageWidget(page);
    if (!w)
        return;
    // Stays null for the report pages and None, and each of those returns before the dereference
    // below.
    bool *shown = nullptr;
    switch (page) {
    case Page::Users: shown = &m_usersShown; break;
    case Page::SystemSetting: shown = &m_settingsShown; break;
    case Page::Calibration: shown = &m_calibrationShown; break;
    // The report side slides its own pages (through animatePage) and clears their flags.
    case Page::ReportQuery:
        m_reportPages->widgetReportQueryInOut();
        return;
    case Page::PrintPreview:
        if (m_reportPages->previewShown())
            m_reportPages->PreviewClose();
        else
            m_reportPages->widgetPrintPreviewInOut();
        return;
    case Page::None: return;
    }
    *shown = !*shown;
    animatePage(w, *shown ? pageShownGeometry() : pageHiddenGeometry());
}

void NoFramMain::widgetUsersInOut()
{
    // A non-administrator gets the change-user panel instead, and the page is remembered so that a
    // successful administrator login opens it.
    if (station::currentUserIsAdministrator())
        togglePage(Page::Users);
    else
        openChangeUser(Page::Users);
}

void NoFramMain::widgetSystemSettingInOut()
{
    if (station::currentUserIsAdministrator())
        togglePage(Page::SystemSetting);
    else
        openChangeUser(Page::SystemSetting);
}

void NoFramMain::widgetCalibrationInOut()
{
    if (station::currentUserIsAdministrator())
        togglePage(Page::Calibration);
    else
        openChangeUser(Page::Calibration);
}

void NoFramMain::widgetReportQueryInOut()
{
    togglePage(Page::ReportQuery);
}

void NoFramMain::widgetPrintPreviewInOut()
{
    m_reportPages->widgetPrintPreviewInOut();
}

void NoFramMain::openChangeUser(Page forPage)
{
    m_changeUserFor = forPage;
    m_changeUserShown = true;
    m_changeUserName->clear();
    m_changeUserPassword->clear();
    m_wrongName->hide();
    m_wrongPassword->hide();
    // The panel always grows from zero height to 1280 by 720 at y 20, even if it was partly open,
    // because the start value is fixed rather than taken from its geometry.
    m_changeUserAnimation->stop();
    m_changeUserPage->show();
    m_changeUserPage->raise();
    m_changeUserAnimation->setTargetObject(m_changeUserPage);
    m_changeUserAnimation->setStartValue(QRect(0, 20, 1280, 0));
    m_changeUserAnimation->setEndValue(QRect(0, 20, 1280, 720));
    m_changeUserAnimation->start();
    m_changeUserName->setFocus();
}

void NoFramMain::closeChangeUser()
{
    // The requested page is forgotten even when the panel is already closed, so a later login
    // opens nothing.
    m_changeUserFor = Page::None;
    if (!m_changeUserShown)
        return;
    m_changeUserShown = false;
    m_changeUserAnimation->stop();
    m_changeUserAnimation->setTargetObject(m_changeUserPage);
    m_changeUserAnimation->setStartValue(m_changeUserPage->geometry());
    m_changeUserAnimation->setEndValue(QRect(0, 20, 1280, 0));
    m_changeUserAnimation->start();
}

void NoFramMain::widgetChangeUserInOut()
{
    if (m_changeUserShown)
        closeChangeUser();
    else
        openChangeUser(Page::None);
}

void NoFramMain::ChangeUserLogin()
{
    if (!changeUserLogin(m_changeUserName, m_changeUserPassword, m_wrongName, m_wrongPassword)) {
        qCInfo(lcLogin).noquote() << "change of user to" << m_changeUserName->text() << "refused";
        return;
    }
    qCInfo(lcLogin).noquote() << "user changed to" << CurrentUser.name;
    m_form.le_surveyor.text = CurrentUser.name;
    pushForm();
    // Copied first because closeChangeUser resets m_changeUserFor to None.
    const Page requested = m_changeUserFor;
    closeChangeUser();
    // The isPageShown check matters because togglePage on a page that is already shown would hide
    // it.
    if (requested != Page::None && station::currentUserIsAdministrator() && !isPageShown(requested))
        togglePage(requested);
}

void NoFramMain::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape hides every shown page, shrinks an enlarged 3D view, closes the panel and drops
        // any pending page request.
        for (Page p : {Page::Users, Page::SystemSetting, Page::Calibration, Page::ReportQuery, Page::PrintPreview})
            if (isPageShown(p))
                togglePage(p);
        if (m_view3DEnlarged)
            widget3DResize();
        if (m_changeUserShown)
            closeChangeUser();
        m_changeUserFor = Page::None;
        return;
    }
    // The modifiers must be exactly Control and Alt; adding Shift, for example, makes the
    // comparison fail.
    if (event->key() == Qt::Key_T && event->modifiers() == (Qt::ControlModifier | Qt::AltModifier)) {
        // Makes the button visible when hidden and hides it when visible.
        tb_TestOffline->setVisible(tb_TestOffline->isHidden());
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- 3D view -------------------------------------------------------------------------------

void NoFramMain::widget3DResize()
{
    // The home place is taken only on the first call, so the view always returns to where it stood
    // before its first enlargement.
    if (!m_view3DHomeKnown) {
        m_view3DHome = m_view3D->geometry();
        m_view3DHomeKnown = true;
    }
    m_view3DEnlarged = !m_view3DEnlarged;
    m_view3D->setGeometry(m_view3DEnlarged ? pageShownGeometry() : m_view3DHome);
    if (m_view3DEnlarged) {
        // The view's own buttons stay reachable over the enlarged view.
        m_view3D->raise();
        // Buttons are found by object name; a name with no matching child is skipped.
        for (const char *name : {"pb_widget_3DFrontView", "pb_widget_3DMaxLeftView", "pb_widget_3DMaxTopView",
                                 "pb_widget_3DMax", "cb_3d2d"})
            if (QWidget *w = findChild<QWidget *>(QLatin1String(name)))
                w->raise();
    }
}

void NoFramMain::preset3D(int view)
{
    // Without an OpenGL view, presets do nothing and emit no signal.
    if (!m_glView)
        return;
    // Y and Z of the point cloud's bounding size are the vehicle's height and length.
    m_glView->applyPreset(GLWidget::Preset(view), m_shown3D.overallHeight, m_shown3D.overallLength,
                          m_form.SavedRecordShown);
    // The camera is read back after the preset so that listeners receive the eye, center and up
    // vectors the view actually uses.
    const glview::Vec3f e = m_glView->eye(), c = m_glView->center(), u = m_glView->up();
    emit view3DPreset({e.x, e.y, e.z}, {c.x, c.y, c.z}, {u.x, u.y, u.z});
}

void NoFramMain::widget3DFrontView()
{
    preset3D(int(GLWidget::Preset::Front));
}

void NoFramMain::widget3DLeftView()
{
    preset3D(int(GLWidget::Preset::Side));
}

void NoFramMain::widget3DTopView()
{
    preset3D(int(GLWidget::Preset::Top));
}

void NoFramMain::Change3D2D(bool on)
{
    // Switching on needs no action here.
    if (on)
        return;
    // Switching the outline off drops the measured data from the engine and the view.
    if (!m_computing) {
        m_engine.reset();
        m_shown3D = PassageResult();
    }
    emit view3DCleared();
}
