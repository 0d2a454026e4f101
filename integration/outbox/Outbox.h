#pragma once
// What the station owes its outside parties after a save: the dimension result ("18C81")
// and the end notice ("18C58") for the supervision service, and the result database's
// update. Each goes into the outbox folder (beside the local database) before it is sent,
// one file per entry written atomically, and is removed once the party accepted it. A
// failure on the way is resent later in order; a refusal stays until resent by hand.
// Entries hold the exact document or the bound values, never a password or the
// interface serial number.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>

struct OutboxEntry
{
    enum class Kind { DimensionResult, InspectionEnd, ResultDatabase };
    enum class State {
        Pending,  // not sent yet, or failed on the way: resent on the timer and at start-up
        Waiting,  // an end notice whose dimension result is not accepted yet
        Refused,  // the party refused it: resent only by hand
    };

    QString id; // the file name without ".json"; sorts in the order the entries were made
    Kind kind = Kind::DimensionResult;
    State state = State::Pending;
    QString serial;
    QDateTime created;
    int attempts = 0;
    QString lastError;
    // supervision notices
    QString document, dwjgdm, zdbs;
    // result database: column → value as bound
    QList<QPair<QString, QString>> values;

    bool isSupervision() const { return kind != Kind::ResultDatabase; }
    QJsonObject toJson() const;
    static bool fromJson(const QJsonObject &o, OutboxEntry *e);
    static QString kindName(Kind k);  // "18C81", "18C58", "resultdb"
    static QString stateName(State s); // "pending", "waiting", "refused"
};

class Outbox
{
public:
    explicit Outbox(const QString &folder);
    // "../database/outbox" from the station's working directory.
    static QString defaultFolder();
    QString folder() const { return m_folder; }

    // Writes a new entry and gives it its id; false (with the reason logged and in
    // `error`) when the folder or the file cannot be written. An entry is on the disk
    // whole once this returns true, and not at all when it returns false.
    bool add(OutboxEntry &entry, QString *error = nullptr);
    // Rewrites an entry (state, attempts, last error), as whole as add.
    bool update(const OutboxEntry &entry, QString *error = nullptr);
    bool remove(const QString &id);
    // Removes the entries of a record of the given kinds (the record was saved again).
    int removeRecord(const QString &serial, const QList<OutboxEntry::Kind> &kinds);
    // Every readable entry, oldest first; unreadable files are logged and skipped.
    QList<OutboxEntry> entries() const;
    QList<OutboxEntry> entries(const QList<OutboxEntry::Kind> &kinds) const;
    // Whether an entry of each of `kinds` for the record `serial` is waiting.
    bool holdsAll(const QString &serial, const QList<OutboxEntry::Kind> &kinds) const;
    // Temporary files of writes that a crash cut short; removed, their number returned.
    int removeLeftovers();

private:
    QString path(const QString &id) const;

    QString m_folder;
    std::atomic<quint32> m_counter{0};
};
