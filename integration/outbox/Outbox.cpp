/*
 * Keeps queued outgoing records as one JSON file per entry in a folder, named so that sorting by
 * name gives creation order. add assigns the id and writes the file through
 * platform::writeFileDurably, and update rewrites the same file. entries reads back every file
 * that parses, sorted by name, and skips files over 1 MiB or with bad content. removeLeftovers
 * deletes stale temporary files left by the durable writer. Supervision entries carry a document,
 * while the other kinds carry a list of value pairs.
 */
#include "integration/outbox/Outbox.h"
#include "integration/IntegrationLog.h"
#include "platform/DurableFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {

// These strings are the on-disk form. fromJson requires an exact match, so changing one makes
// existing files of that kind or state unreadable.
const QList<QPair<OutboxEntry::Kind, QString>> kKinds{
    {OutboxEntry::Kind::DimensionResult, QStringLiteral("18C81")},
    {OutboxEntry::Kind::InspectionEnd, QStringLiteral("18C58")},
    {OutboxEntry::Kind::ResultDatabase, QStringLiteral("resultdb")},
};
const QList<QPair<OutboxEntry::State, QString>> kStates{
    {OutboxEntry::State::Pending, QStringLiteral("pending")},
    {OutboxEntry::State::Waiting, QStringLiteral("waiting")},
    {OutboxEntry::State::Refused, QStringLiteral("refused")},
};

// Entries larger than this are no entries of ours.
constexpr qint64 kMaxEntryBytes = 1024 * 1024;

} // namespace

QString OutboxEntry::kindName(Kind k)
{
    for (const auto &p : kKinds)
        if (p.first == k)
            return p.second;
    // An enum value not in the table gives an empty name, which fromJson would later reject.
    return QString();
}

QString OutboxEntry::stateName(State s)
{
    for (const auto &p : kStates)
        if (p.first == s)
            return p.second;
    return QString();
}

QJsonObject OutboxEntry::toJson() const
{
    QJsonObject o{
        {QStringLiteral("kind"), kindName(kind)},
        {QStringLiteral("state"), stateName(state)},
        {QStringLiteral("serial"), serial},
        {QStringLiteral("created"), created.toString(Qt::ISODateWithMs)},
        {QStringLiteral("attempts"), attempts},
        {QStringLiteral("lastError"), lastError},
    };
    // Values are stored as an array of two-element arrays, e.g. [["a","1"],["b","2"]], which keeps
    // their order and any repeated keys.
    if (isSupervision()) {
        o.insert(QStringLiteral("document"), document);
        o.insert(QStringLiteral("dwjgdm"), dwjgdm);
        o.insert(QStringLiteral("zdbs"), zdbs);
    } else {
        QJsonArray a;
        for (const auto &kv : values)
            a.append(QJsonArray{kv.first, kv.second});
        o.insert(QStringLiteral("values"), a);
    }
    return o;
}

bool OutboxEntry::fromJson(const QJsonObject &o, OutboxEntry *e)
{
    // Both kind and state must match a known name exactly; an unknown or missing name rejects the
    // whole entry.
    bool kindOk = false, stateOk = false;
    for (const auto &p : kKinds) {
        if (p.second == o.value(QStringLiteral("kind")).toString()) {
            e->kind = p.first;
            kindOk = true;
        }
    }
    for (const auto &p : kStates) {
        if (p.second == o.value(QStringLiteral("state")).toString()) {
            e->state = p.first;
            stateOk = true;
        }
    }
    if (!kindOk || !stateOk)
        return false;
    e->serial = o.value(QStringLiteral("serial")).toString();
    // A missing or malformed time gives an invalid QDateTime rather than a rejection.
    e->created = QDateTime::fromString(o.value(QStringLiteral("created")).toString(), Qt::ISODateWithMs);
    e->attempts = o.value(QStringLiteral("attempts")).toInt();
    e->lastError = o.value(QStringLiteral("lastError")).toString();
    e->document = o.value(QStringLiteral("document")).toString();
    e->dwjgdm = o.value(QStringLiteral("dwjgdm")).toString();
    e->zdbs = o.value(QStringLiteral("zdbs")).toString();
    e->values.clear();
    for (const QJsonValue &v : o.value(QStringLiteral("values")).toArray()) {
        const QJsonArray kv = v.toArray();
        // An item that is not a two-element array, including a non-array, rejects the whole entry
        // rather than dropping one pair.
        if (kv.size() != 2)
            return false;
        e->values.append({kv[0].toString(), kv[1].toString()});
    }
    // An entry without its payload is rejected: supervision kinds need a non-empty document, the
    // others at least one value pair.
    if (e->isSupervision() ? e->document.isEmpty() : e->values.isEmpty())
        return false;
    return true;
}

// Made absolute at construction, so a later change of working directory does not move the outbox.
Outbox::Outbox(const QString &folder) : m_folder(QDir(folder).absolutePath())
{
}

QString Outbox::defaultFolder()
{
    // Resolved against the working directory at the time of the call.
    return QDir::current().absoluteFilePath(QStringLiteral("../database/outbox"));
}

QString Outbox::path(const QString &id) const
{
    return m_folder + QLatin1Char('/') + id + QStringLiteral(".json");
}

bool Outbox::add(OutboxEntry &entry, QString *error)
{
    if (!QDir().mkpath(m_folder)) {
        qCWarning(lcOutbox).noquote() << "cannot create the outbox folder" << m_folder;
        if (error)
            *error = QStringLiteral("cannot create the outbox folder %1").arg(m_folder);
        return false;
    }
    // A created time set by the caller is kept, and the id is built from it.
    if (!entry.created.isValid())
        entry.created = QDateTime::currentDateTime();
    // Time first, then a counter of this process: file names sort in the order entries
    // were made, across restarts and a tool run beside the station.
    const quint32 n = m_counter.fetch_add(1) % 1000000;
    // Example: created at 1234567890123 ms, counter 42, pid 812, kind DimensionResult gives
    // "1234567890123-000042-812-18C81". The zero-padded 13-digit time keeps name order equal to
    // time order, and the counter wraps after 999999.
    entry.id = QStringLiteral("%1-%2-%3-%4")
                   .arg(entry.created.toMSecsSinceEpoch(), 13, 10, QLatin1Char('0'))
                   .arg(n, 6, 10, QLatin1Char('0'))
                   .arg(QCoreApplication::applicationPid(), 0, 10)
                   .arg(OutboxEntry::kindName(entry.kind));
    // add writes the id into the caller's entry, so the caller can later update or remove the same
    // file.
    return update(entry, error);
}

bool Outbox::update(const OutboxEntry &entry, QString *error)
{
    QString why;
    // Each write replaces the whole file with the entry's full JSON.
    if (!platform::writeFileDurably(path(entry.id), QJsonDocument(entry.toJson()).toJson(), &why)) {
        qCWarning(lcOutbox).noquote() << "cannot write the outbox entry" << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

bool Outbox::remove(const QString &id)
{
    // Returns false when the file is already gone, so removeRecord counts only the files it
    // actually removed.
    return QFile::remove(path(id));
}

int Outbox::removeRecord(const QString &serial, const QList<OutboxEntry::Kind> &kinds)
{
    int n = 0;
    // Only entries of the listed kinds are scanned; entries of other kinds with the same serial
    // stay.
    for (const OutboxEntry &e : entries(kinds))
        if (e.serial == serial && remove(e.id))
            ++n;
    if (n > 0)
        qCInfo(lcOutbox).noquote() << n << "earlier entries of" << serial << "replaced";
    return n;
}

QList<OutboxEntry> Outbox::entries() const
{
    QList<OutboxEntry> out;
    const QDir dir(m_folder);
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        OutboxEntry e;
        QJsonParseError error{};
        QJsonDocument doc;
        // An oversized or unopenable file leaves doc null, so it is reported and skipped like an
        // unparsable one.
        if (f.size() <= kMaxEntryBytes && f.open(QIODevice::ReadOnly))
            doc = QJsonDocument::fromJson(f.readAll(), &error);
        if (!doc.isObject() || !OutboxEntry::fromJson(doc.object(), &e)) {
            qCWarning(lcOutbox).noquote() << "unreadable outbox entry" << f.fileName() << "skipped";
            continue;
        }
        // The id comes from the file name minus ".json", not from the JSON content.
        e.id = name.chopped(5);
        out.append(e);
    }
    return out;
}

bool Outbox::holdsAll(const QString &serial, const QList<OutboxEntry::Kind> &kinds) const
{
    // removeAll also removes repeats, so a kind listed twice needs only one matching entry.
    QList<OutboxEntry::Kind> missing = kinds;
    for (const OutboxEntry &e : entries(kinds))
        if (e.serial == serial)
            missing.removeAll(e.kind);
    return missing.isEmpty();
}

int Outbox::removeLeftovers()
{
    // The durable writer's temporary names: "." + the entry's file name + a random suffix.
    // One younger than a minute may be another program's write in progress.
    const QDir dir(m_folder);
    // Only files last modified more than 60 seconds ago are removed; a temporary file written 30 s
    // ago stays.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    int n = 0;
    // QDir::Hidden is needed because the leading dot makes these files hidden on Unix-like
    // systems.
    for (const QFileInfo &f : dir.entryInfoList({QStringLiteral(".*.json.*")}, QDir::Files | QDir::Hidden))
        if (f.lastModified() < before && QFile::remove(f.absoluteFilePath()))
            ++n;
    if (n > 0)
        qCInfo(lcOutbox) << n << "half-written outbox files of an interrupted run removed";
    return n;
}

QList<OutboxEntry> Outbox::entries(const QList<OutboxEntry::Kind> &kinds) const
{
    QList<OutboxEntry> out = entries();
    // Reads every entry, then drops those whose kind is not listed; an empty kinds list gives an
    // empty result.
    out.erase(std::remove_if(out.begin(), out.end(), [&kinds](const OutboxEntry &e) { return !kinds.contains(e.kind); }),
              out.end());
    return out;
}
