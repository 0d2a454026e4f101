#pragma once
// Windows drive paths such as "C:\VMTemp\x.jpg" name folders on the station PC. On
// other systems they map to folders under the station's data root: the root is the
// LANE_DATA_ROOT environment variable, or the parent of the working directory (the
// same place "../database" and "../html" live), and the drive letter becomes a folder.
// Settings keep the Windows form; only the file access goes through this map.
#include <QString>

namespace platform {

class DrivePathMap
{
public:
    // Local path for a setting value; relative and POSIX paths pass unchanged.
    static QString toLocal(const QString &path);
    static QString dataRoot();
    // Overrides the root for this process (tools and tests); empty restores the default.
    static void setDataRoot(const QString &root);
};

} // namespace platform
