// libFuzzer target: a version file "update.xml" as the updater keeps it, read by the
// update checker the way start-up reads both version files.
#include "fuzz/FuzzSupport.h"
#include "integration/UpdateChecker.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

class Declining : public OperatorMessages
{
public:
    void information(const QString &, const QString &) override {}
    void warning(const QString &, const QString &) override {}
    bool question(const QString &, const QString &) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::application();
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.xml"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    Declining messages;
    UpdateChecker checker(messages);
    const QString version = checker.readVersion(path);
    // Latin-1 by construction: every character fits a byte.
    for (const QChar c : version)
        if (c.unicode() > 0xff)
            std::abort();
    return 0;
}
