#pragma once
// The runtime folder: everything the station needs beside its working directory to run
// against the simulator, and the device addresses the simulator reads back from it.
//
//   DIR/station/                 working directory: DIR4azezAduzed.ini, Datas/<category>/, Background/
//   DIR/database/ DIR/html/      "../database/database.db" and the report template folder
//   DIR/C/VMTemp/ DIR/D/DataImages/   picture folders ("C:\VMTemp", "D:\DataImages" under the data root)
//   DIR/GetWeight/Weight.txt     weight file (curb mass of the last simulated vehicle)
//   DIR/cmd/                     command folder (order and result files)
//   DIR/dev/COM<n>               links to the simulator's pseudo-terminals
//   DIR/config/Dimensor/VehicleMeasure.conf   the V1.0 settings (XDG_CONFIG_HOME=DIR/config)
//   DIR/config/AutoUpdater/VehicleMeasure.conf, DIR/updater/tmp/update.xml   the updater beside the
//                                station: its folder, and the version it was last offered
#include "tools/lanemodel/Sensors.h"

#include <QHostAddress>
#include <QString>

namespace lanesim {

enum class FrontKind { Rod4, Lms511, Rsl430, None };
bool parseFrontKind(const QString &text, FrontKind *kind);
QString frontKindName(FrontKind kind);

struct RuntimePaths
{
    explicit RuntimePaths(const QString &dir);
    QString dir, station, ini, settings, updaterSettings, dev, cmd, weightFile;
    QString serialLink(int comPort) const;
};

// Writes the folder for the lane geometry and the front device; false with a reason when
// a file or folder cannot be made.
bool prepareRuntime(const RuntimePaths &paths, FrontKind front, const lanemodel::LaneGeometry &lane,
                    const lanemodel::SensorLayout &layout, QString *error);

// What the station's configuration in the folder names.
struct DeviceConfig
{
    QHostAddress left{QStringLiteral("127.0.0.3")}, right{QStringLiteral("127.0.0.4")},
        front{QStringLiteral("127.0.0.5")}, local{QStringLiteral("127.0.0.1")};
    quint16 port = 9008, frontPort = 2111;
    FrontKind frontKind = FrontKind::Rod4;
    bool cartesian = false;
    int curtainPort = 7, odsPort = 2, axlePort = 3, weightPort = 5;
};
DeviceConfig readDeviceConfig(const RuntimePaths &paths);

} // namespace lanesim
