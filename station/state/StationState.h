#pragma once
// Process-wide state set at start-up and login and read by the workflow, the command
// channel and the pages. GUI thread only, except StationStatusCode, which the command
// channel's status datagram reads.
#include <QString>
#include <atomic>

struct CurrentUserInfo
{
    int id = 0;
    QString name;
    QString permission;
};

// Permission texts stored in USERS.permission.
inline const QString AdministratorPermission = QStringLiteral("管理员");
inline const QString OrdinaryUserPermission = QStringLiteral("用户");

// The logged-in operator.
extern CurrentUserInfo CurrentUser;
// The operator logged in without ticking local control mode: the workflow keeps its
// message boxes to itself and the command channel is active.
extern bool NetworkControlMode;
// Mirrors of "V1.0/ConnectNetmode" and "V1.0/CommandNetmode".
extern bool ReportToSupervision;
extern bool CommandFileMode;
// Last status or error of the main window, sent in every status datagram.
extern std::atomic<int> StationStatusCode;

namespace station {

bool currentUserIsAdministrator();
// Reads the two mirrored switches from the settings store.
void loadModeMirrors();

} // namespace station
