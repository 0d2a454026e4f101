/*
 * Builds and reads the 152-byte connection record: a little-endian size word at offset 0, the
 * address, user and password as zero-terminated texts in fixed fields, and the port as a
 * little-endian 32-bit word at offset 68. connectionRecord fills an all-zero record, so every byte
 * after a text stays zero, and it hands the record out only when all three texts fit.
 */
#include "integration/CameraClient.h"

#include <QtEndian>
#include <cstring>

namespace camera {

namespace {

constexpr int kAddress = 4, kAddressSize = 64;
constexpr int kPort = 68;
constexpr int kUser = 72, kUserSize = 32;
constexpr int kPassword = 104, kPasswordSize = 32;

bool put(QByteArray &record, int offset, int size, const QByteArray &text)
{
    // The `>=` keeps one byte for the terminating zero, so a 64-byte field holds at most 63
    // characters; an embedded zero would cut the text short when it is read back.
    if (text.size() >= size || text.contains('\0'))
        return false;
    std::memcpy(record.data() + offset, text.constData(), size_t(text.size()));
    return true;
}

bool take(const QByteArray &record, int offset, int size, QByteArray *text)
{
    const QByteArray field = record.mid(offset, size);
    const int end = field.indexOf('\0');
    // A field with no zero byte has no end.
    if (end < 0)
        return false;
    *text = field.left(end);
    return true;
}

} // namespace

bool connectionRecord(const QByteArray &address, const QByteArray &user, const QByteArray &password,
                      QByteArray *record)
{
    QByteArray r(kRecordSize, '\0');
    qToLittleEndian<quint32>(kRecordSize, r.data());
    qToLittleEndian<quint32>(kStreamPort, r.data() + kPort);
    if (!put(r, kAddress, kAddressSize, address) || !put(r, kUser, kUserSize, user)
        || !put(r, kPassword, kPasswordSize, password))
        return false;
    *record = r;
    return true;
}

bool parseConnectionRecord(const QByteArray &record, CameraConnection *out)
{
    if (record.size() != kRecordSize || qFromLittleEndian<quint32>(record.constData()) != kRecordSize)
        return false;
    CameraConnection c;
    // Only the low 16 bits of the stored port are kept.
    c.port = quint16(qFromLittleEndian<quint32>(record.constData() + kPort));
    if (!take(record, kAddress, kAddressSize, &c.address) || !take(record, kUser, kUserSize, &c.user)
        || !take(record, kPassword, kPasswordSize, &c.password))
        return false;
    *out = c;
    return true;
}

} // namespace camera
