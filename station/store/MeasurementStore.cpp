/*
 * Stores a measurement form as one MEASURE row. Save::run checks the form, asks about a clash with
 * an existing record number, files up to four pictures into the picture folder, and writes the row
 * together with its due reports in one transaction. Only after the commit does it remove the
 * picture sources and the replaced row's unused pictures, and append the result line to the front
 * record file. Each step sets both the outcome's status code and the shared StationStatusCode: 7
 * incomplete, 8 clash, 9 stored, 10 failed. Messages go to a message box only when not in network
 * control mode and a messages object exists; otherwise the form's info label carries them.
 */
#include "station/store/MeasurementStore.h"

#include "config/StationSettings.h"
#include "engine/RecordSet.h"
#include "platform/DrivePathMap.h"
#include "station/StationLog.h"
#include "station/judgement/Judgement.h"
#include "station/records/FrontRecordFile.h"
#include "station/state/StationState.h"
#include "station/store/ReportsDue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace {

// There are 41 positional placeholders. rowValues must return exactly 41 values in the table's
// column order, so adding a column means changing both.
const char *const kInsert =
    "insert into MEASURE values(?, ?, ?, ?, ?,  ?, ?, ?, ?, ?,   ?, ?, ?, ?, ?,   ?, ?, ?, ?, ? ,  "
    "?, ?, ?, ?, ?,  ?, ?, ?, ?, ?,  ?, ?, ?, ?, ?,  ?, ?, ?, ?, ?,  ? )";

const QString kPictureFolder = QStringLiteral("D:\\DataImages");

QSqlDatabase storeConnection(const QString &name)
{
    // An empty name selects Qt's default connection.
    return QSqlDatabase::database(name.isEmpty() ? QString::fromLatin1(QSqlDatabase::defaultConnection)
                                                 : name);
}

QString sqlError(const QSqlQuery &q)
{
    return q.lastError().text().trimmed();
}

// The ten listed fields and the vehicle type must be non-blank after trimming, so a field holding
// only spaces counts as empty. The other fields, such as fenders, cargo box, weight and axle
// distances, are not checked.
bool complete(const VehicleForm &f)
{
    for (const FormField *field : {&f.le_length, &f.le_width, &f.le_height, &f.le_length_m,
                                   &f.le_width_m, &f.le_height_m, &f.le_plateNo, &f.le_VehicleOwner,
                                   &f.le_VIN, &f.le_Serialnumber})
        if (field->text.trimmed().isEmpty())
            return false;
    return !f.cb_VehicleType.text.trimmed().isEmpty();
}

// One picture to file: where it comes from, where it goes, and whether its source goes
// once the row is committed.
bool sameContent(const QString &a, const QString &b)
{
    // The sizes are compared first. A size difference or a failure to open either file counts as
    // different content. Otherwise both files are read in 64 KiB chunks until the first mismatch.
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

// One picture slot. Index 0 and 1 are the camera pictures; 2 and 3 are the result pictures named
// after imageName.
struct Picture
{
    QString source;      // local path
    QString stored;      // the column's value ("D:\DataImages\…"), empty when none
    QString copy;        // local path of the copy this attempt made, empty when none
    bool removeSource = false;
};

// A Save lives for one savedata call. m_out collects the outcome as the steps go. m_o is held by
// reference and is only valid during that call.
class Save
{
public:
    Save(VehicleForm &form, const SaveOptions &o) : m_form(form), m_o(o) {}
    SaveOutcome run();

private:
    bool fail(const QString &cause);
    void tell(const QString &title, const QString &text);
    bool filePictures(const QDateTime &now);
    void removeCopies();
    bool writeRow(bool deleteOld);
    QVariantList rowValues() const;

    VehicleForm &m_form;
    const SaveOptions &m_o;
    SaveOutcome m_out;
    std::array<Picture, 4> m_pictures;
    std::array<QString, 4> m_rowImages; // CapImg1..4 of the row this save replaces
};

void Save::tell(const QString &title, const QString &text)
{
    // In network control mode, or when there is no messages object, the text goes to the info
    // label instead of a box.
    if (m_o.networkControlMode || !m_o.messages)
        m_form.lb_InfoLabel.text = text;
    else
        m_o.messages->warning(title, text);
}

// Always returns false, so callers can write "return fail(...)". Clearing SavedRecordShown means
// the next attempt does not simply keep the earlier pictures; it files them again or keeps only
// those the existing row still holds.
bool Save::fail(const QString &cause)
{
    m_out.result = SaveResult::Failed;
    m_out.statusCode = 10;
    m_out.cause = cause;
    StationStatusCode = 10;
    m_form.SavedRecordShown = false;
    qCWarning(lcStore).noquote() << "record" << m_form.le_Serialnumber.text << "not stored:" << cause;
    const QString text = store::failedText(cause);
    m_form.lb_InfoLabel.text = text;
    if (!m_o.networkControlMode && m_o.messages)
        m_o.messages->warning(QStringLiteral("保存"), text);
    return false;
}

bool Save::filePictures(const QDateTime &now)
{
    using platform::DrivePathMap;
    const QString image = m_form.imageName;
    // Index i of sources pairs with index i of suffixes. For example, the third source
    // "<imageName>_1.jpg" is filed with the suffix "_111.jpg".
    const QString sources[4] = {QStringLiteral("C:\\VMTemp\\1.jpg"), QStringLiteral("C:\\VMTemp\\2.jpg"),
                                QStringLiteral("C:\\VMTemp\\%1_1.jpg").arg(image),
                                QStringLiteral("C:\\VMTemp\\%1_2.jpg").arg(image)};
    const QString suffixes[4] = {QStringLiteral("_1.jpg"), QStringLiteral("_2.jpg"),
                                 QStringLiteral("_111.jpg"), QStringLiteral("_222.jpg")};
    bool folderReady = false;
    for (int i = 0; i < 4; ++i) {
        Picture &p = m_pictures[size_t(i)];
        // Saved before: its pictures are filed already (the result pictures' sources are
        // gone), so the row keeps them.
        const QString earlier = m_form.SavedRecordImages[size_t(i)];
        const bool earlierFiled = !earlier.isEmpty() && QFileInfo(DrivePathMap::toLocal(earlier)).isFile();
        if (m_form.SavedRecordShown && earlierFiled) {
            p.stored = earlier;
            continue;
        }
        p.source = DrivePathMap::toLocal(sources[i]);
        // A camera picture marked stale is treated as missing, even when its file exists.
        const bool stale = i < 2 && m_o.staleCameraPictures[size_t(i)];
        if (stale || !QFileInfo(p.source).isFile()) {
            // Saved, then a save that failed (the form no longer counts as saved): the row
            // being replaced still holds the filed picture whose source is gone.
            if (earlierFiled && earlier == m_rowImages[size_t(i)])
                p.stored = earlier;
            continue; // otherwise no picture: an empty column
        }
        // The folder is created only when at least one picture is to be copied, and only once per
        // save.
        if (!folderReady) {
            const QString folder = DrivePathMap::toLocal(kPictureFolder);
            if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
                return fail(QStringLiteral("无法创建图片目录 %1").arg(kPictureFolder));
            folderReady = true;
        }
        // The name has one-second resolution: "D:\DataImages\yyyyMMdd_hhmmss$" plus the suffix.
        // Two saves within one second therefore reach the same name here.
        const QString stored = store::filedPicturePath(now, suffixes[i]);
        const QString target = DrivePathMap::toLocal(stored);
        // A save in the same second filed this name already, and a row may hold it: it is
        // never overwritten. The same picture is simply taken; another one waits a second.
        if (QFileInfo::exists(target)) {
            if (!sameContent(p.source, target))
                return fail(QStringLiteral("图片文件已存在 %1").arg(stored));
            p.stored = stored;
            // Even when nothing is copied, the result picture's source is still removed after the
            // commit.
            p.removeSource = i >= 2;
            continue;
        }
        if (!QFile::copy(p.source, target)) {
            QFile::remove(target);
            return fail(QStringLiteral("无法保存图片 %1").arg(stored));
        }
        // Only a file copied in this attempt is recorded in copy. removeCopies therefore never
        // deletes a file that existed before, such as a same-second file another row holds.
        p.copy = target;
        p.stored = stored;
        p.removeSource = i >= 2;
    }
    return true;
}

void Save::removeCopies()
{
    for (Picture &p : m_pictures)
        if (!p.copy.isEmpty())
            QFile::remove(p.copy);
}

// The values follow the kInsert column order. When measuring weight or axle distance is switched
// off, those columns are NULL. The thirteenth column is always the fixed text "否". The new-vehicle
// column is a bool.
QVariantList Save::rowValues() const
{
    const VehicleForm &f = m_form;
    auto text = [](const FormField &field) { return QVariant(field.text); };
    auto optional = [](bool on, const FormField &field) {
        return on ? QVariant(field.text) : QVariant();
    };
    const bool w = m_o.measureWeight;
    const bool a = m_o.measureAxisDistance;
    return {
        text(f.le_Serialnumber), text(f.le_plateNo), QVariant(f.cb_VehicleType.text),
        text(f.le_length_m), text(f.le_width_m), text(f.le_height_m), text(f.le_VIN),
        QVariant(m_out.recordTime), QVariant(m_o.worker), text(f.le_VehicleOwner),
        QVariant(m_out.linecode), QVariant(records::recordSetText(f.recordBase)),
        QVariant(QStringLiteral("否")), text(f.le_length), text(f.le_width), text(f.le_height),
        QVariant(m_pictures[0].stored), QVariant(m_pictures[1].stored), text(f.le_LeftFender),
        text(f.le_RightFender), text(f.le_LeftFender_m), text(f.le_RightFender_m),
        text(f.le_CargoboxLength), text(f.le_CargoboxWidth), text(f.le_CargoboxLength_m),
        text(f.le_CargoboxWidth_m), QVariant(m_pictures[2].stored), QVariant(m_pictures[3].stored),
        QVariant(f.cb_CheckType.index == int(CheckType::NewVehicle)), QVariant(f.cb_PlateNoType.text),
        optional(w, f.le_TotalWeight), optional(w, f.le_TotalWeight_m),
        optional(a, f.le_AxisDis1), optional(a, f.le_AxisDis1_m), optional(a, f.le_AxisDis2),
        optional(a, f.le_AxisDis2_m), optional(a, f.le_AxisDis3), optional(a, f.le_AxisDis3_m),
        optional(a, f.le_AxisDis4), optional(a, f.le_AxisDis4_m), text(f.le_CheckNo),
    };
}

// Deleting the old row, inserting, writing the due reports and committing all happen in one
// transaction. The rollback lambda rolls back and passes the cause on to fail. deleteOld is true
// when the record number clashed.
bool Save::writeRow(bool deleteOld)
{
    QSqlDatabase db = storeConnection(m_o.connectionName);
    if (!db.transaction())
        return fail(QStringLiteral("数据库忙或不可写（%1）").arg(db.lastError().text().trimmed()));
    auto rollback = [&db](const QString &cause) {
        db.rollback();
        return cause;
    };
    if (deleteOld) {
        QSqlQuery del(db);
        del.prepare(QStringLiteral("delete from MEASURE where id = ?"));
        del.addBindValue(m_form.le_Serialnumber.text);
        if (!del.exec())
            return fail(rollback(QStringLiteral("无法移除原记录（%1）").arg(sqlError(del))));
    }
    QSqlQuery ins(db);
    if (!ins.prepare(QString::fromLatin1(kInsert)))
        return fail(rollback(QStringLiteral("数据库错误（%1）").arg(sqlError(ins))));
    for (const QVariant &v : rowValues())
        ins.addBindValue(v);
    if (!ins.exec())
        return fail(rollback(QStringLiteral("无法写入记录（%1）").arg(sqlError(ins))));
    // The reports the record owes are committed with it: a crash after the commit cannot
    // lose them.
    QString dueError;
    // The due reports use the same connection inside the open transaction, so they commit or roll
    // back together with the row.
    if (!store::addDueReports(db, m_form, m_out.storedAt, m_out.dimensionsPass, &dueError))
        return fail(rollback(QStringLiteral("无法写入上报记录（%1）").arg(dueError)));
    if (!db.commit()) {
        const QString error = db.lastError().text().trimmed();
        return fail(rollback(QStringLiteral("无法提交记录（%1）").arg(error)));
    }
    return true;
}

SaveOutcome Save::run()
{
    // An incomplete form stops here, before the database or any file is touched.
    if (!complete(m_form)) {
        m_out.result = SaveResult::Incomplete;
        m_out.statusCode = 7;
        StationStatusCode = 7;
        tell(QStringLiteral("保存"), store::incompleteText());
        return m_out;
    }

    QSqlDatabase db = storeConnection(m_o.connectionName);
    if (!db.isOpen()) {
        fail(QStringLiteral("数据库未打开"));
        return m_out;
    }
    {
        // Another connection's write lock is waited for, but not for ever.
        QSqlQuery pragma(db);
        // A negative timeout option is raised to 0.
        pragma.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(std::max(0, m_o.busyTimeoutMs)));
    }

    // A failed SETTING read is not fatal. dept and linecode stay empty, as they also do when the
    // table has no rows.
    if (!store::readStationSetting(&m_out.dept, &m_out.linecode, m_o.connectionName))
        qCWarning(lcStore) << "SETTING not read; the record gets an empty lane code";

    QSqlQuery look(db);
    look.prepare(QStringLiteral("select * from MEASURE where id = ?"));
    look.addBindValue(m_form.le_Serialnumber.text);
    if (!look.exec()) {
        fail(QStringLiteral("无法查询记录（%1）").arg(sqlError(look)));
        return m_out;
    }
    // The clashing row's picture columns are read before finish() releases the query. filePictures
    // and the later cleanup both use them.
    const bool clash = look.next();
    if (clash) {
        for (int i = 0; i < 4; ++i)
            m_rowImages[size_t(i)] = look.value(QStringLiteral("CapImg%1").arg(i + 1)).toString();
    }
    look.finish();
    if (clash) {
        m_out.statusCode = 8;
        StationStatusCode = 8;
        // In network control mode the clash is replaced without asking. If the operator declines,
        // the result is Declined and the status stays 8.
        if (!m_o.networkControlMode && m_o.messages
            && !m_o.messages->question(QStringLiteral("请确认"), store::clashText())) {
            m_out.result = SaveResult::Declined;
            return m_out;
        }
        m_out.replaced = true;
    }

    // The dimension judgement is made before writing, because addDueReports needs it inside the
    // transaction.
    m_out.dimensionsPass = judgement::dimensionsPass(m_form);

    // A clock in the options replaces the system time, so the record time and picture names can be
    // fixed.
    const QDateTime now = m_o.clock ? m_o.clock() : QDateTime::currentDateTime();
    m_out.recordTime = now.toString(QStringLiteral("yyyy-MMdd hh:mm"));
    m_out.storedAt = now;
    // If filePictures fails, writeRow is never called. A failure in either step removes only the
    // copies this attempt made.
    if (!filePictures(now) || !writeRow(clash)) {
        removeCopies();
        return m_out;
    }

    // Committed: the row owns the copies now, and the result pictures leave the cache.
    for (const Picture &p : m_pictures)
        if (p.removeSource)
            QFile::remove(p.source);
    // The replaced row's pictures that no row keeps (two saves in one second may share a
    // file) belong to nothing now. A crash right here leaves them to the start-up sweep.
    for (const QString &old : m_rowImages) {
        // Old pictures the new row reuses are skipped. The count includes the row just committed,
        // so only a picture no row names at all is deleted. A failed count leaves the file in
        // place.
        if (old.isEmpty() || std::any_of(m_pictures.begin(), m_pictures.end(),
                                         [&old](const Picture &p) { return p.stored == old; }))
            continue;
        QSqlQuery used(db);
        used.prepare(QStringLiteral("select count(*) from MEASURE where CapImg1 = ? or CapImg2 = ? or CapImg3 = ? "
                                    "or CapImg4 = ?"));
        for (int i = 0; i < 4; ++i)
            used.addBindValue(old);
        if (!used.exec() || !used.next() || used.value(0).toInt() != 0)
            continue;
        const QString local = platform::DrivePathMap::toLocal(old);
        if (QFileInfo(local).isFile() && !QFile::remove(local))
            qCWarning(lcStore).noquote() << "picture" << old << "of the replaced record not removed";
    }
    // The filed paths go into the form as well, so a later save of the same form keeps these
    // pictures through the first branch of filePictures.
    for (size_t i = 0; i < m_pictures.size(); ++i)
        m_out.images[i] = m_pictures[i].stored;
    m_out.result = SaveResult::Stored;
    m_out.statusCode = 9;
    StationStatusCode = 9;
    m_form.SavedRecordShown = true;
    m_form.SavedRecordTime = now.toString(QStringLiteral("yyyy年MM月dd日hh:mm"));
    m_form.SavedRecordImages = m_out.images;
    m_form.lb_InfoLabel.text = store::storedText();

    // The result line is written only when the form has a record base. A failure here leaves the
    // result Stored and only records the error and changes the label.
    if (!m_form.recordBase.isEmpty()) {
        frontrecord::ResultLine line;
        line.recordNumber = m_form.le_Serialnumber.text;
        line.length = m_form.le_length_m.text;
        line.width = m_form.le_width_m.text;
        line.height = m_form.le_height_m.text;
        line.lengthDeclared = m_form.le_length.text;
        line.widthDeclared = m_form.le_width.text;
        line.heightDeclared = m_form.le_height.text;
        line.worker = m_o.worker;
        line.station = m_out.dept;
        line.lineCode = m_out.linecode;
        line.time = m_out.recordTime;
        line.newVehicle = m_form.cb_CheckType.index == int(CheckType::NewVehicle);
        const QString path = frontrecord::filePath(m_form.recordBase);
        QString error;
        if (!frontrecord::appendResultLine(path, line, &error)) {
            m_out.resultLineError = error;
            qCWarning(lcStore).noquote() << "result line not appended to" << path << ":" << error;
            m_form.lb_InfoLabel.text = QStringLiteral("测量记录保存成功，但无法写入记录文件 %1").arg(path);
        }
    }
    return m_out;
}

} // namespace

// connectionName, busyTimeoutMs, clock and staleCameraPictures keep their default values here.
SaveOptions SaveOptions::fromStation(OperatorMessages *messages)
{
    SaveOptions o;
    o.messages = messages;
    o.networkControlMode = NetworkControlMode;
    o.worker = CurrentUser.name;
    o.measureWeight = StationSettings::boolValue(keys::MeasureWeight);
    o.measureAxisDistance = StationSettings::boolValue(keys::CheckAxisDisatnce);
    return o;
}

SaveOutcome savedata(VehicleForm &form, const SaveOptions &options)
{
    return Save(form, options).run();
}

namespace store {

QString incompleteText()
{
    return QStringLiteral("检测信息不全，无法保存，请检查！");
}

QString clashText()
{
    return QStringLiteral("流水号已经存在，是否移除该记录？");
}

QString storedText()
{
    return QStringLiteral("测量记录保存成功");
}

QString failedText(const QString &cause)
{
    return QStringLiteral("测量记录保存失败：%1").arg(cause);
}

// Only the first SETTING row is read. With no rows the function still returns true and leaves both
// outputs unchanged.
bool readStationSetting(QString *dept, QString *linecode, const QString &connectionName)
{
    QSqlQuery q(storeConnection(connectionName));
    if (!q.exec(QStringLiteral("select dept, linecode from SETTING"))) {
        qCWarning(lcStore) << "SETTING:" << sqlError(q);
        return false;
    }
    if (q.next()) {
        *dept = q.value(0).toString();
        *linecode = q.value(1).toString();
    }
    return true;
}

QString filedPicturePath(const QDateTime &time, const QString &suffix)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return kPictureFolder + QLatin1Char('\\')
        + QString::asprintf("%04d%02d%02d_%02d%02d%02d$", d.year(), d.month(), d.day(), t.hour(),
                            t.minute(), t.second())
        + suffix;
}

} // namespace store
