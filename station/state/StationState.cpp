/*
 * Defines the process-wide globals with their start values, and two helpers that read them.
 */
#include "station/state/StationState.h"

#include "config/StationSettings.h"

CurrentUserInfo CurrentUser;
bool NetworkControlMode = false;
bool ReportToSupervision = true;
bool CommandFileMode = true;
std::atomic<int> StationStatusCode{0};

namespace station {

bool currentUserIsAdministrator()
{
    // An exact text match is needed. Before any login the permission is empty, so the result is
    // false.
    return CurrentUser.permission == AdministratorPermission;
}

void loadModeMirrors()
{
    // Overwrites the start values (both true) with whatever the settings store holds.
    ReportToSupervision = StationSettings::boolValue(keys::ConnectNetmode);
    CommandFileMode = StationSettings::boolValue(keys::CommandNetmode);
}

} // namespace station
