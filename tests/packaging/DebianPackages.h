#pragma once
// The Debian packages of this machine as dpkg knows them: which package owns a file, and
// which packages a fresh machine gets along with a given list (their dependencies, in the
// alternative apt would take) or has from the start (Essential, Priority required).
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace debian {

class InstalledPackages
{
public:
    // Reads dpkg's database; the error, or empty.
    QString load()
    {
        QProcess p;
        p.start(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f=${Package}\\t${Essential}\\t${Priority}\\t${db:Status-Status}"
                                                      "\\t${Provides}\\t${Pre-Depends}\\t${Depends}\\n")});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("dpkg-query failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QStringList f = line.split('\t');
            if (f.size() < 7 || f.at(3) != QLatin1String("installed"))
                continue;
            Package &pkg = m_packages[f.at(0)];
            pkg.base = f.at(1) == QLatin1String("yes") || f.at(2) == QLatin1String("required");
            pkg.depends = groups(f.at(5)) + groups(f.at(6));
            for (const QStringList &g : groups(f.at(4)))
                m_providers[g.value(0)] << f.at(0);
        }
        return m_packages.isEmpty() ? QStringLiteral("dpkg knows no installed package") : QString();
    }

    bool isInstalled(const QString &name) const { return m_packages.contains(name); }
    // Essential or required: on every Debian system from the start.
    bool isBase(const QString &name) const { return m_packages.value(name).base; }

    // `roots` and everything they pull in. For "a | b" apt takes the first it can have,
    // so the first installed alternative is followed; a virtual package by its providers.
    QSet<QString> closure(const QStringList &roots) const
    {
        QSet<QString> seen;
        QStringList queue = roots;
        while (!queue.isEmpty()) {
            const QString name = queue.takeFirst();
            if (seen.contains(name))
                continue;
            seen.insert(name);
            for (const QStringList &alternatives : m_packages.value(name).depends) {
                for (const QString &alt : alternatives) {
                    const QStringList real = m_packages.contains(alt) ? QStringList{alt} : m_providers.value(alt);
                    if (!real.isEmpty()) {
                        queue += real;
                        break;
                    }
                }
            }
        }
        return seen;
    }

private:
    struct Package
    {
        bool base = false;
        QList<QStringList> depends; // each entry: the alternatives of one dependency
    };
    QHash<QString, Package> m_packages;
    QHash<QString, QStringList> m_providers;

    // "libc6 (>= 2.34), a | b:any" -> [[libc6], [a, b]]
    static QList<QStringList> groups(const QString &field)
    {
        static const QRegularExpression qualifiers(QStringLiteral("\\s*\\([^)]*\\)|:\\S+|\\s*\\[[^]]*\\]|\\s*<[^>]*>"));
        QList<QStringList> out;
        for (const QString &group : field.split(',', Qt::SkipEmptyParts)) {
            QStringList alternatives;
            for (QString alt : group.split('|', Qt::SkipEmptyParts)) {
                alt.remove(qualifiers);
                alt = alt.trimmed();
                if (!alt.isEmpty())
                    alternatives << alt;
            }
            if (!alternatives.isEmpty())
                out << alternatives;
        }
        return out;
    }
};

// The package owning each of `files` (by `dpkg -S`); files no package owns are absent.
// Debian's merged /usr makes /bin/x and /usr/bin/x one file, listed under either name.
inline QHash<QString, QString> owners(const QStringList &files)
{
    QStringList asked;
    for (const QString &f : files) {
        asked << f;
        asked << (f.startsWith(QLatin1String("/usr/")) ? f.mid(4) : QStringLiteral("/usr") + f);
    }
    QProcess p;
    p.start(QStringLiteral("dpkg"), QStringList{QStringLiteral("-S")} + asked);
    p.waitForFinished(60000); // exit code 1 when some file has no owner: the rest is still listed
    QHash<QString, QString> byPath;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("diversion by")))
            continue;
        const int sep = line.indexOf(QLatin1String(": /"));
        if (sep < 0)
            continue;
        byPath.insert(line.mid(sep + 2), line.left(sep).section(',', 0, 0).section(':', 0, 0).trimmed());
    }
    QHash<QString, QString> out;
    for (const QString &f : files) {
        const QString other = f.startsWith(QLatin1String("/usr/")) ? f.mid(4) : QStringLiteral("/usr") + f;
        const QString owner = byPath.value(f, byPath.value(other));
        if (!owner.isEmpty())
            out.insert(f, owner);
    }
    return out;
}

} // namespace debian
