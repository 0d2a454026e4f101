/*
 * Writes each settings-tab change through to StationSettings as it arrives. The two network-mode
 * checkboxes also set their global flag at once. The folder chooser keeps the stored folder when
 * nothing is chosen. The remaining text setters only store their value.
 */
#include "integration/IntegrationSettings.h"

#include "config/StationSettings.h"
#include "station/state/StationState.h"

namespace {
// Booleans are stored as the strings "1" and "0", never as native bools.
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

// The flag is set before storing, so code reading CommandFileMode sees the change without a
// restart.
void IntegrationSettings::CommandNetChecked(bool on)
{
    CommandFileMode = on;
    StationSettings::setValue(keys::CommandNetmode, flag(on));
}

void IntegrationSettings::ConnectNetChecked(bool on)
{
    ReportToSupervision = on;
    StationSettings::setValue(keys::ConnectNetmode, flag(on));
}

// Only stored here; no in-memory flag is touched.
void IntegrationSettings::setAutoCheck(bool on)
{
    StationSettings::setValue(keys::AutoCheck, flag(on));
}

QString IntegrationSettings::GetCommandFilePath(
    const std::function<QString(const QString &, const QString &)> &chooseFolder)
{
    const QString current = commandFilePath();
    // A null chooser acts like a cancelled dialog: nothing is shown and the stored folder is
    // returned unchanged.
    const QString chosen = chooseFolder ? chooseFolder(dialogTitle(), current) : QString();
    if (chosen.isEmpty())
        return current;
    // A non-empty choice is stored before it is returned, so commandFilePath() already gives it.
    SetCommandFilePath(chosen);
    return chosen;
}

void IntegrationSettings::SetCommandFilePath(const QString &path)
{
    StationSettings::setValue(keys::CommandNetFilePath, path);
}

QString IntegrationSettings::commandFilePath()
{
    return StationSettings::stringValue(keys::CommandNetFilePath);
}

void IntegrationSettings::setEndpoint(const QString &text)
{
    StationSettings::setValue(keys::Endpoint, text);
}

void IntegrationSettings::setJkxlh(const QString &text)
{
    StationSettings::setValue(keys::Jkxlh, text);
}

void IntegrationSettings::setSoap_action(const QString &text)
{
    StationSettings::setValue(keys::Soap_action, text);
}

void IntegrationSettings::setSoap_action_w(const QString &text)
{
    StationSettings::setValue(keys::Soap_action_w, text);
}

void IntegrationSettings::setJkid(const QString &text)
{
    StationSettings::setValue(keys::WebJkid, text);
}

void IntegrationSettings::setWebKey(const QString &text)
{
    StationSettings::setValue(keys::WebKey, text);
}
