#include "app/startup/StationStartup.h"

#include "station/StationLog.h"
#include "config/StationSettings.h"
#include "station/database/StationDatabase.h"
#include "app/startup/MainWindowFactory.h"
#include "station/state/RecordCounter.h"
#include "station/state/StationState.h"
#include "station/store/FiledPictures.h"
#include "ui/MessagePresenter.h"

#include <QMetaType>
#include <QStyleFactory>
#include <string>

int StationStartup::run(QApplication &app, Hooks hooks)
{
    // Text codecs: the sources are UTF-8 and the toolkit decodes literals as UTF-8, so the
    // Chinese texts need no codec set-up; the order file picks its own code page.

    // The look the station was designed with is no longer shipped; Fusion is the nearest.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("plastique")))
        app.setStyle(style);
    else
        app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // The engine's completion signal carries the image name across threads.
    qRegisterMetaType<std::string>("std::string");

    if (!StationDatabase::open([](const QString &title, const QString &text) {
            MessagePresenter::instance().critical(nullptr, title, text);
        })) {
        qCCritical(lcStartup) << "database could not be opened; ending";
        return 1;
    }

    // Pictures a crash left without their record (a save in progress elsewhere files
    // within the last minute, and those wait for the next start).
    store::sweepUnnamedPictures(QDateTime::currentDateTime().addSecs(-60));

    RecordCounter::setUpForDay();
    StationSettings::setValue(keys::CurrentPath, QCoreApplication::applicationDirPath());
    station::loadModeMirrors();

    if (hooks.updateTakesOver && hooks.updateTakesOver()) {
        // The update step has already waited its 1000 ms with the updater's connection open.
        qCInfo(lcStartup) << "an update takes over";
        return 0;
    }

    if (!hooks.mainWindow)
        hooks.mainWindow = openMainWindow;
    SystemForLaser login(hooks.mainWindow);
    const int result = hooks.runLogin ? hooks.runLogin(login) : login.exec();
    if (result != QDialog::Accepted)
        return 0;
    return hooks.runEventLoop ? hooks.runEventLoop() : app.exec();
}
