/*
 * Reads one inspection's declared data from table CarOutside and writes its measured result back,
 * each operation over a fresh ODBC connection. Config supplies the settings and builds the
 * connection string. fetch opens a Connection, selects the row by serial and keeps the
 * fetchedColumns values, and applyFetched copies a Found row into a VehicleForm. makeUpdate turns
 * a form into an Update whose values are positional binds for updateStatement, and write runs that
 * statement. Every operation uses the one connection name kConnection, so operations are meant to
 * run one at a time.
 */
#include "integration/resultdb/ResultDatabase.h"
#include "integration/IntegrationLog.h"

#include "config/StationSettings.h"
#include "station/judgement/Judgement.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace resultdb {

namespace {

const QString kConnection = QStringLiteral("SQLSERVER2000");

// Opens the operation's connection; the caller closes it with Connection's destructor.
class Connection
{
public:
    // Registers the QODBC connection under kConnection and opens it at once. Both time-outs come
    // from Config in seconds, so the defaults 10 and 30 give
    // SQL_ATTR_LOGIN_TIMEOUT=10;SQL_ATTR_CONNECTION_TIMEOUT=30. On failure isOpen is false and
    // error holds the driver's text with the password masked.
    explicit Connection(const Config &c)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), kConnection);
        db.setDatabaseName(c.connectionString());
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2")
                                 .arg(c.connectTimeout)
                                 .arg(c.callTimeout));
        m_open = db.open();
        if (!m_open)
            m_error = c.withoutPassword(db.lastError().text());
    }
    // The handle lives in its own block so it is gone before removeDatabase, which Qt expects to
    // find no QSqlDatabase still referring to the connection. A QSqlQuery on it must likewise be
    // destroyed first, which fetch and write get by declaring theirs after the Connection.
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(kConnection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(kConnection);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(kConnection, false); }

private:
    bool m_open = false;
    QString m_error;
};

} // namespace

// Reads every value afresh from the station settings. Both time-outs are clamped to at least one
// second, so a setting of 0 or -5 becomes 1; the keys are the peer ones, shared with the
// supervision client.
Config Config::fromStation()
{
    Config c;
    c.address = StationSettings::stringValue(keys::ResultDbIP);
    c.name = StationSettings::stringValue(keys::ResultDbName);
    c.driver = StationSettings::stringValue(keys::ResultDbDriver);
    c.user = StationSettings::stringValue(keys::ResultDbUser);
    c.password = StationSettings::stringValue(keys::ResultDbPassword);
    c.options = StationSettings::stringValue(keys::ResultDbOptions);
    c.connectTimeout = qMax(1, StationSettings::intValue(keys::PeerConnectTimeout));
    c.callTimeout = qMax(1, StationSettings::intValue(keys::PeerCallTimeout));
    return c;
}

// A value is plain when trimming would not change it and it holds none of the special characters.
// For example, "Results" stays as it is, "db;x" becomes "{db;x}", and " a}b" becomes "{ a}}b}"
// because of its leading blank.
QString odbcValue(const QString &value)
{
    static const QString special = QStringLiteral("[]{}(),;?*=!@");
    bool plain = value == value.trimmed();
    for (const QChar c : value)
        if (special.contains(c))
            plain = false;
    if (plain)
        return value;
    QString v = value;
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

QString Config::connectionString() const
{
    // The driver name is always braced, with only its '}' doubled, rather than going through
    // odbcValue; UID and PWD below are left out altogether when empty.
    QString s = QStringLiteral("Driver={%1};server=%2;database=%3;")
                    .arg(QString(driver).replace(QLatin1Char('}'), QLatin1String("}}")), odbcValue(address),
                         odbcValue(name));
    if (!user.isEmpty())
        s += QStringLiteral("UID=") + odbcValue(user) + QLatin1Char(';');
    if (!password.isEmpty())
        s += QStringLiteral("PWD=") + odbcValue(password) + QLatin1Char(';');
    // Options are appended after trimming, with a ';' added when missing: " Encrypt=no " becomes
    // "Encrypt=no;".
    if (!options.trimmed().isEmpty()) {
        s += options.trimmed();
        if (!s.endsWith(QLatin1Char(';')))
            s += QLatin1Char(';');
    }
    return s;
}

// Builds the string from a copy whose password is "***". Since '*' is a special character, the log
// shows PWD={***}; an empty password still leaves PWD out.
QString Config::connectionStringForLog() const
{
    Config c = *this;
    if (!c.password.isEmpty())
        c.password = QStringLiteral("***");
    return c.connectionString();
}

QString Config::withoutPassword(const QString &text) const
{
    // With no password there is nothing to hide; otherwise every occurrence of the raw password
    // text becomes "***".
    if (password.isEmpty())
        return text;
    QString t = text;
    t.replace(password, QStringLiteral("***"));
    return t;
}

// The spellings must match CarOutside's column names exactly: fetch looks each one up by name in
// the row, and applyFetched reads the values back under these same keys.
const QStringList &fetchedColumns()
{
    static const QStringList columns{
        QStringLiteral("CPHM"),       QStringLiteral("HMZL"),       QStringLiteral("IsNewCar"),
        QStringLiteral("CLLX"),       QStringLiteral("FDJH"),       QStringLiteral("CZDW"),
        QStringLiteral("JCCS"),       QStringLiteral("CCLength"),   QStringLiteral("CCWidth"),
        QStringLiteral("CCHeight"),   QStringLiteral("CCWeight"),   QStringLiteral("HXCCLength"),
        QStringLiteral("HXCCWdith"),  QStringLiteral("HXCCHeight"), QStringLiteral("ONETWO"),
        QStringLiteral("TWOTHREE"),   QStringLiteral("TJREEFOUR"),  QStringLiteral("FOURFIVE"),
    };
    return columns;
}

Fetched fetch(const Config &config, const QString &serial)
{
    Fetched out;
    // Declared before the query so it is destroyed after it, closing and removing the connection
    // on every return path.
    Connection connection(config);
    if (!connection.isOpen()) {
        out.status = Fetched::Status::ConnectFailed;
        out.error = connection.error();
        qCWarning(lcResultDb).noquote() << "cannot connect:" << out.error << "with" << config.connectionStringForLog();
        return out;
    }
    QSqlQuery q(connection.db());
    q.setForwardOnly(true);
    // The serial is bound: whatever it holds stays a value.
    if (!q.prepare(QStringLiteral("SELECT * FROM CarOutside where jclsh=?;"))) {
        out.status = Fetched::Status::QueryFailed;
        out.error = q.lastError().text();
        qCWarning(lcResultDb).noquote() << "reading" << serial << "failed:" << out.error;
        return out;
    }
    q.addBindValue(serial);
    if (!q.exec()) {
        out.status = Fetched::Status::QueryFailed;
        out.error = q.lastError().text();
        qCWarning(lcResultDb).noquote() << "reading" << serial << "failed:" << out.error;
        return out;
    }
    // A row that does not come can mean either an empty result or a driver error. An error whose
    // text is longer than four characters counts as QueryFailed and anything else as NotFound; the
    // text is kept either way.
    if (!q.next()) {
        out.status = q.lastError().isValid() && q.lastError().text().size() > 4 ? Fetched::Status::QueryFailed
                                                                              : Fetched::Status::NotFound;
        out.error = q.lastError().text();
        qCInfo(lcResultDb).noquote() << "no row for" << serial << out.error;
        return out;
    }
    const QSqlRecord record = q.record();
    // Every listed column gets a key, so a Found result always holds all eighteen. A column
    // missing from the row is stored as an empty string and logged, and isNewCar keeps the
    // untrimmed value.
    for (const QString &column : fetchedColumns()) {
        const int i = record.indexOf(column);
        const QString v = i >= 0 ? q.value(i).toString() : QString();
        out.values.insert(column, v.trimmed());
        if (column == QLatin1String("IsNewCar"))
            out.isNewCar = v;
        if (i < 0)
            qCWarning(lcResultDb).noquote() << "CarOutside has no column" << column;
    }
    out.status = Fetched::Status::Found;
    return out;
}

void applyFetched(const Fetched &row, VehicleForm &form)
{
    if (row.status != Fetched::Status::Found)
        return;
    auto v = [&row](const char *column) { return row.values.value(QLatin1String(column)); };
    form.le_plateNo.text = v("CPHM");
    form.cb_PlateNoType.text = v("HMZL");
    // The index is set only when the text is in PlateTypeCodes; otherwise the text is written and
    // the previous index stays.
    const int plateType = int(PlateTypeCodes().indexOf(v("HMZL")));
    if (plateType >= 0)
        form.cb_PlateNoType.index = plateType;
    // Compared trimmed: a fixed-width column pads "否" with blanks and it still means in use.
    const CheckType check = row.isNewCar.trimmed() == QStringLiteral("否") ? CheckType::InUse : CheckType::NewVehicle;
    // Any stored text other than a trimmed "否", empty included, gives NewVehicle. The entry's text
    // is looked up by the same index.
    form.cb_CheckType.index = int(check);
    form.cb_CheckType.text = CheckTypeEntries().value(int(check));
    form.cb_VehicleType.text = v("CLLX");
    form.le_VIN.text = v("FDJH");
    form.le_VehicleOwner.text = v("CZDW");
    form.le_CheckNo.text = v("JCCS");
    form.le_length.text = v("CCLength");
    form.le_width.text = v("CCWidth");
    form.le_height.text = v("CCHeight");
    form.le_TotalWeight.text = v("CCWeight");
    form.le_CargoboxLength.text = v("HXCCLength");
    form.le_CargoboxWidth.text = v("HXCCWdith");
    form.le_CargoboxHeight.text = v("HXCCHeight");
    form.le_AxisDis1.text = v("ONETWO");
    form.le_AxisDis2.text = v("TWOTHREE");
    form.le_AxisDis3.text = v("TJREEFOUR");
    form.le_AxisDis4.text = v("FOURFIVE");
}

// Linear search over the ordered pairs: the first pair with that column wins, and an absent column
// gives an empty string.
QString Update::value(const QString &column) const
{
    for (const auto &kv : values)
        if (kv.first == column)
            return kv.second;
    return QString();
}

QString relativeDeviation(const QString &measured, const QString &declared)
{
    // toFloat yields 0 for text that is not a number. Measured "10100" against declared "10000"
    // gives 100 / 10000 × 100, so "1.00"; an empty measured value against "4000" gives "-100.00".
    const float m = measured.toFloat(), d = declared.toFloat();
    const float p = (m - d) / d * 100.0f;
    return QString::number(double(p), 'f', 2);
}

Update makeUpdate(const VehicleForm &form, const QDateTime &storedAt)
{
    // Judged afresh from the form, as the store judges at saving.
    const Tolerance t = Tolerance::forCheckType(form.cb_CheckType.index);
    auto verdict = [&t](const FormField &declared, const FormField &measured) {
        return judgement::verdictText(judgement::dimensionPasses(declared, measured, t));
    };
    Update u;
    u.serial = form.le_Serialnumber.text;
    // This order is the order of the '?' in updateStatement, and write binds position by position
    // without using the column names. Fifteen values precede the serial, and Readflag is set in
    // the statement itself.
    u.values = {
        {QStringLiteral("Length"), form.le_length_m.text},
        {QStringLiteral("Width"), form.le_width_m.text},
        {QStringLiteral("Height"), form.le_height_m.text},
        {QStringLiteral("LengthBFB"), relativeDeviation(form.le_length_m.text, form.le_length.text)},
        {QStringLiteral("WidthBFB"), relativeDeviation(form.le_width_m.text, form.le_width.text)},
        {QStringLiteral("HeightBFB"), relativeDeviation(form.le_height_m.text, form.le_height.text)},
        {QStringLiteral("LengthPD"), verdict(form.le_length, form.le_length_m)},
        {QStringLiteral("WidthPD"), verdict(form.le_width, form.le_width_m)},
        {QStringLiteral("HeightPD"), verdict(form.le_height, form.le_height_m)},
        {QStringLiteral("ONETWOR"), form.le_AxisDis1_m.text},
        {QStringLiteral("TWOTHREER"), form.le_AxisDis2_m.text},
        {QStringLiteral("TJREEFOURR"), form.le_AxisDis3_m.text},
        {QStringLiteral("FOURFIVER"), form.le_AxisDis4_m.text},
        {QStringLiteral("Weight"), form.le_TotalWeight_m.text},
        {QStringLiteral("WriteTime"), storedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
    };
    return u;
}

QString updateStatement()
{
    return QStringLiteral("update CarOutside set Length =?,Width = ?,Height = ?,LengthBFB = ?,WidthBFB = ?,"
                          "HeightBFB = ?,LengthPD = ?,WidthPD = ?,HeightPD = ?,ONETWOR = ?,TWOTHREER = ?,"
                          "TJREEFOURR = ?,FOURFIVER = ?,Weight = ?,Readflag = 1,WriteTime = ? where JCLSH=?;");
}

WriteResult write(const Config &config, const Update &update)
{
    WriteResult out;
    Connection connection(config);
    if (!connection.isOpen()) {
        out.status = WriteResult::Status::ConnectFailed;
        out.error = connection.error();
        qCWarning(lcResultDb).noquote() << "cannot connect:" << out.error << "with" << config.connectionStringForLog();
        return out;
    }
    QSqlDatabase db = connection.db();
    QSqlQuery q(db);
    bool ok = q.prepare(updateStatement());
    if (ok) {
        for (const auto &kv : update.values)
            q.addBindValue(kv.second);
        q.addBindValue(update.serial);
        ok = q.exec();
    }
    if (!ok) {
        out.status = WriteResult::Status::StatementFailed;
        out.error = q.lastError().text();
        qCWarning(lcResultDb).noquote() << "writing" << update.serial << "failed:" << out.error;
        return out;
    }
    // A serial with no row still leaves the status Written with rowsAffected 0, so a caller must
    // look at the count to tell.
    out.rowsAffected = q.numRowsAffected();
    // The driver runs in auto-commit mode, where this ends nothing; it matters only for a
    // data source set to manual commit. Its failure says nothing about the statement.
    if (!db.commit())
        qCDebug(lcResultDb).noquote() << "commit:" << db.lastError().text();
    qCInfo(lcResultDb).noquote() << "row" << update.serial << "written," << out.rowsAffected << "row(s)";
    return out;
}

} // namespace resultdb
