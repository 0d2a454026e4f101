// libFuzzer target: the order file "TestCmd.flag" as the command system writes it, read
// through the order reader the workflow uses (the settings format underneath), and the
// format's read function on the bytes directly.
#include "fuzz/FuzzSupport.h"
#include "integration/command/OrderFile.h"
#include "station/command/CommandIniFormat.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::application();
    static QTemporaryDir dir;
    static int n = 0;
    const QByteArray bytes = fuzz::bytes(data, size);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    const bool read = CommandIniFormat::read(buffer, map);
    if (bytes.size() > CommandIniFormat::kMaxFileBytes && (read || !map.isEmpty()))
        std::abort();

    // A new name each time: the settings cache must not hand back an earlier input.
    const QString path = dir.filePath(QStringLiteral("TestCmd%1.flag").arg(n++));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::abort();
    }
    VehicleForm form;
    QString lineCode;
    const QStringList types{QStringLiteral("H21 中型普通货车"), QStringLiteral("Q11 重型平板半挂车")};
    orderfile::readOrder(path, form, types, &lineCode);
    if (form.cb_VehicleType.index < 0 || form.cb_VehicleType.index >= types.size())
        std::abort();
    QFile::remove(path);
    return 0;
}
