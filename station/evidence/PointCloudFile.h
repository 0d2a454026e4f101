#pragma once
// One passage's vehicle points as a PLY file that common point-cloud viewers open: binary
// little-endian, per point x, y, z as float millimetres in lane coordinates and red, green,
// blue as the station's 3D view colours them (red beyond a declared value's tolerance).
//
// Lane coordinates of the file: x across the lane, 0 on its centre line and positive
// towards the left scanner; y along the lane, 0 at the vehicle's front and growing towards
// its rear (the front frame's position less the frame's position); z height above the road.
#include "engine/PassageResult.h"
#include "engine/ScanFrame.h"
#include "station/judgement/OverLimit.h"

#include <QString>
#include <QStringList>

struct PointCloudWrite
{
    bool ok = false;
    QString error;       // why the file could not be written
    qint64 points = 0;
    qint64 overLimit = 0; // points written red
    qint64 bytes = 0;     // file size
};

// Writes every point of both frame lists (left first) to `path`, marked by `rule`;
// `comments` go into the header as further comment lines. The file appears whole or not
// at all.
PointCloudWrite writePointCloud(const QString &path, const FrameList &left, const FrameList &right,
                                const OverLimitRule &rule, const QStringList &comments = {});

// A measured passage's frames, with its record, category, measured values and the rule's
// declared values as header comments.
PointCloudWrite writePassageCloud(const QString &path, const PassageResult &passage, const OverLimitRule &rule);
