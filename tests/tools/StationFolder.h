#pragma once
// A station folder for the storing tests: a temporary root with the station's working
// directory, its database and picture folders under the data root, its settings, and
// vmeasure run in it (optionally under a file-size limit, standing for a full disk).
#include "TestPaths.h"
#include "VmeasureRun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

inline QByteArray picture(int n, int size)
{
    QByteArray b("\xff\xd8\xff\xe0", 4);
    b += QByteArray(size, char('0' + n));
    return b;
}

inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class StationFolder
{
protected:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString root() const { return m_dir->path(); }
    QString station() const { return root() + "/station"; }
    QString database() const { return root() + "/database/database.db"; }

    // vmeasure in the station folder, optionally under a file-size limit (see runVmeasure).
    Result run(const QStringList &args, rlim_t fileLimit = 0)
    {
        return runVmeasure(args, root(), station(), 60000, fileLimit);
    }

    QString writeForm(const QString &name, const QJsonObject &fields)
    {
        QJsonObject o{{"le_Serialnumber", "01202606010001"}, {"le_plateNo", "粤B12345"},
                      {"cb_VehicleType", "H21 中型普通货车"}, {"le_VIN", "LGAX2C354E1000002"},
                      {"le_VehicleOwner", "某运输公司"}, {"cb_CheckType", 0}, {"le_surveyor", "admin"},
                      {"le_length", "9000"}, {"le_width", "2490"}, {"le_height", "3250"},
                      {"le_length_m", "9030"}, {"le_width_m", "2480"}, {"le_height_m", "3262"},
                      {"imageName", "{img}"}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            o[it.key()] = it.value();
        const QString path = root() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(o).toJson());
        return path;
    }

    void putPictures(int size)
    {
        QDir().mkpath(root() + "/C/VMTemp");
        const QStringList names{"1.jpg", "2.jpg", "{img}_1.jpg", "{img}_2.jpg"};
        for (int i = 0; i < names.size(); ++i) {
            QFile f(root() + "/C/VMTemp/" + names[i]);
            f.open(QIODevice::WriteOnly);
            f.write(picture(i, size));
        }
    }

    QStringList sources() const { return QDir(root() + "/C/VMTemp").entryList(QDir::Files, QDir::Name); }
    QStringList filed() const { return QDir(root() + "/D/DataImages").entryList(QDir::Files, QDir::Name); }

    // Length of the stored row (-1: no row), read by a connection of this process.
    double storedLength(const QString &id)
    {
        double value = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(database());
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare("select length from MEASURE where id = ?");
                q.addBindValue(id);
                if (q.exec() && q.next())
                    value = q.value(0).toDouble();
            }
        }
        QSqlDatabase::removeDatabase("check");
        return value;
    }

    // The station's settings where its programs read them: the native store under
    // XDG_CONFIG_HOME, and the INI file in the working directory.
    void setStation(const QString &key, const QVariant &value)
    {
        QSettings s(root() + "/config/Dimensor/VehicleMeasure.conf", QSettings::IniFormat);
        s.setValue(key, value);
    }
    void setIni(const QString &key, const QVariant &value)
    {
        QSettings s(station() + "/DIR4azezAduzed.ini", QSettings::IniFormat);
        s.setValue(key, value);
    }
    QStringList outbox() const
    {
        return QDir(root() + "/database/outbox").entryList({"*.json"}, QDir::Files, QDir::Name);
    }
};
