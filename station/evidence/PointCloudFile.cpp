/*
 * Writes the vehicle points of one passage as a binary little-endian PLY file through QSaveFile.
 * writePointCloud first counts the points of the left and then the right frames, because the
 * header must state the vertex count. It then converts each point to lane coordinates, asks
 * OverLimitMarker whether the point is over a declared value, and streams it through a fixed
 * buffer. writePassageCloud supplies frames, comment lines and rule from a PassageResult.
 */
#include "station/evidence/PointCloudFile.h"

#include <QSaveFile>
#include <QtEndian>

#include <cstring>

namespace {

// Each vertex takes 15 bytes: three 4-byte floats, then three colour bytes, in the order of the
// header's properties.
constexpr int kBytesPerPoint = 3 * 4 + 3;
// The buffer holds 65536 points, so a full buffer is 983040 bytes.
constexpr qsizetype kChunk = 1 << 16;

void putFloat(char *&out, float v)
{
    quint32 bits;
    // memcpy takes the float's bit pattern, which is then stored little-endian as the header's
    // format line declares.
    std::memcpy(&bits, &v, sizeof bits);
    qToLittleEndian(bits, out);
    out += 4;
}

QByteArray header(qint64 points, const QStringList &comments)
{
    QByteArray h("ply\nformat binary_little_endian 1.0\n");
    const char *const fixed[] = {
        "vehicle points of one passage, lane coordinates in millimetres",
        "x across the lane, 0 on its centre line, positive towards the left scanner",
        "y along the lane, 0 at the vehicle's front, growing towards its rear",
        "z height above the road",
        "colours as the station's 3D view: blue body, red beyond a declared value's tolerance",
    };
    for (const char *c : fixed)
        h += QByteArray("comment ") + c + '\n';
    for (QString c : comments) {
        // A line break would end the comment and break the header.
        c.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        h += "comment " + c.toUtf8() + '\n';
    }
    // This count must equal the number of vertices that follow; otherwise a reader misplaces the
    // data or runs past it.
    h += "element vertex " + QByteArray::number(points) + '\n';
    h += "property float x\nproperty float y\nproperty float z\n";
    h += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    h += "end_header\n";
    return h;
}

} // namespace

PointCloudWrite writePointCloud(const QString &path, const FrameList &left, const FrameList &right,
                                const OverLimitRule &rule, const QStringList &comments)
{
    PointCloudWrite w;
    for (const FrameList *list : {&left, &right})
        for (const ScanFrame &f : *list)
            w.points += qint64(f.points.size());

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        w.error = file.errorString();
        return w;
    }
    const QByteArray head = header(w.points, comments);
    bool ok = file.write(head) == head.size();

    const OverLimitMarker marker(left, right, rule);
    QByteArray chunk(kChunk * kBytesPerPoint, Qt::Uninitialized);
    char *out = chunk.data();
    const char *const full = chunk.constData() + chunk.size();
    for (const FrameList *list : {&left, &right}) {
        for (const ScanFrame &f : *list) {
            // y is measured from marker.front(): with front 5000 and a frame position of 4200,
            // every point of that frame gets y 800.
            const float y = marker.front() - float(f.position);
            for (const ProfilePoint &p : f.points) {
                const float x = float(p.x), z = float(p.height);
                const bool over = marker.over(f, x, z);
                const PointColour c = over ? kOverLimitColour : kBodyColour;
                // Adding the bool adds 0 or 1, so this counts the marked points.
                w.overLimit += over;
                putFloat(out, x);
                putFloat(out, y);
                putFloat(out, z);
                *out++ = char(c.r);
                *out++ = char(c.g);
                *out++ = char(c.b);
                // Each full buffer is flushed and reused. Once a write has failed, ok stays false
                // and later writes are skipped.
                if (out == full) {
                    ok = ok && file.write(chunk) == chunk.size();
                    out = chunk.data();
                }
            }
        }
    }
    const qsizetype rest = out - chunk.constData();
    ok = ok && file.write(chunk.constData(), rest) == rest;
    if (!ok) {
        w.error = file.errorString();
        // cancelWriting drops the temporary file, so any existing file at path stays unchanged.
        file.cancelWriting();
        return w;
    }
    // Records the size of the written temporary file, taken before commit renames it.
    w.bytes = file.size();
    if (!file.commit()) {
        w.error = file.errorString();
        return w;
    }
    w.ok = true;
    return w;
}

PointCloudWrite writePassageCloud(const QString &path, const PassageResult &passage, const OverLimitRule &rule)
{
    const QString check = rule.check == CheckType::NewVehicle ? QStringLiteral("new") : QStringLiteral("inuse");
    const QStringList comments{
        QStringLiteral("record %1 category %2").arg(QString::fromLocal8Bit(passage.recordBase.c_str())).arg(passage.category),
        QStringLiteral("measured length %1 width %2 height %3 mm").arg(passage.length).arg(passage.width).arg(passage.height),
        rule.any() ? QStringLiteral("declared length %1 width %2 height %3 mm, check %4")
                         .arg(rule.length).arg(rule.width).arg(rule.height).arg(check)
                   : QStringLiteral("no declared values: nothing marked")};
    // This empty list is used for a side whose frame pointer is null, so that side adds no points.
    // With both sides null, the file holds only the header.
    static const FrameList none;
    return writePointCloud(path, passage.leftFrames ? *passage.leftFrames : none,
                           passage.rightFrames ? *passage.rightFrames : none, rule, comments);
}
