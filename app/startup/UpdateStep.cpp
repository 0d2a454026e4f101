#include "app/startup/UpdateStep.h"

#include "integration/UpdateChecker.h"
#include "ui/PresenterMessages.h"

#include <QEventLoop>
#include <QTimer>

bool UpdateStep::run()
{
    PresenterMessages messages(nullptr); // before the login there is no window to sit on
    UpdateChecker checker(messages);
    checker.checkForUpdate();
    if (!checker.updateHandedOver())
        return false;
    QEventLoop wait;
    QTimer::singleShot(1000, &wait, &QEventLoop::quit);
    wait.exec();
    return true;
}
