/*
 * Asks the station's supervision service directly, with the identity and transport built from the
 * station settings. "time" queries the server clock and reports whether the answer parses.
 * "vehicle" queries a vehicle record by plate and plate type, or by serial, and prints the
 * non-empty form fields the answer filled. Output is one indented JSON object on standard output;
 * exit is 0 on success, 4 when the query failed or gave nothing, and 1 on bad usage.
 */
#include "tools/vmeasure/IntegrationCommands.h"

#include "config/StationSettings.h"
#include "integration/supervision/SupervisionClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using namespace supervision;

namespace {

// Returns the argument after the first occurrence of name, or an empty string when the flag is
// absent or is last; e.g. {"--plate","A1"} with "--plate" gives "A1".
QString option(const QStringList &args, const char *name)
{
    const int i = int(args.indexOf(QLatin1String(name)));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

void print(const QJsonObject &o)
{
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

int usage()
{
    std::fputs("usage: vmeasure supervision time\n"
               "       vmeasure supervision vehicle (--plate P --plate-type T | --serial S) [--vin V]\n"
               "  asks the supervision service of the station's settings; the clock is never set\n",
               stderr);
    return 1;
}

} // namespace

int runSupervision(const QStringList &args)
{
    StationIdentity station;
    station.jyjgbh = StationSettings::stringValue(keys::Jyjgbh);
    station.gwjysbbh = StationSettings::stringValue(keys::Gwjysbbh);
    station.localIP = StationSettings::stringValue(keys::LocalIP);
    GsoapTransport transport(ClientSettings::fromStation());
    const QString what = args.value(0);
    // Extra arguments after "time" fall through to usage. Only an empty reply counts as failure;
    // "valid" is reported separately, so a non-empty but unparsable time still exits 0.
    if (what == QLatin1String("time") && args.size() == 1) {
        const QString time = queryServerTime(transport, Request::make(Interface::ServerTime, station,
                                                                      serverTimeDocument(QString())));
        print(QJsonObject{{QStringLiteral("ok"), !time.isEmpty()},
                          {QStringLiteral("time"), time},
                          {QStringLiteral("valid"), parseServerTime(time).isValid()}});
        return time.isEmpty() ? 4 : 0;
    }
    if (what == QLatin1String("vehicle")) {
        VehicleForm form;
        form.le_plateNo.text = option(args, "--plate");
        form.cb_PlateNoType.text = option(args, "--plate-type");
        form.le_Serialnumber.text = option(args, "--serial");
        form.le_VIN.text = option(args, "--vin");
        // Plate or serial must be given; plate type and VIN may stay empty and are passed on
        // empty.
        if (form.le_plateNo.text.isEmpty() && form.le_Serialnumber.text.isEmpty())
            return usage();
        const QString doc = vehicleQueryDocument(station.jyjgbh, form.le_Serialnumber.text, form.le_plateNo.text,
                                                 form.cb_PlateNoType.text, form.le_VIN.text, station.localIP);
        const bool ok = queryVehicleRecord(transport, Request::make(Interface::VehicleQuery, station, doc), form);
        QJsonObject fields;
        for (const auto &f : form.textFields())
            if (!f.second->text.isEmpty())
                fields.insert(f.first, f.second->text);
        // Inserted even when empty, unlike the text fields above, so this key is always present in
        // the output.
        fields.insert(QStringLiteral("cb_VehicleType"), form.cb_VehicleType.text);
        print(QJsonObject{{QStringLiteral("ok"), ok}, {QStringLiteral("fields"), fields}});
        return ok ? 0 : 4;
    }
    return usage();
}
