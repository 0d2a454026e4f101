#pragma once
// Storing a measurement ("保存"): validation, the clash of record numbers, the
// dimensions judged again, the pictures filed under the time stamp, one MEASURE row and
// the result line of the front record file.
//
// Nothing is lost when a save fails: the old row of the same number is deleted and the
// new one inserted in one transaction; the pictures are copied first, and the result
// pictures' sources in "C:\VMTemp" are deleted only after the commit, while a failed
// attempt removes the copies it made. A failed save says why (a "保存" warning, or the
// status line in network control mode), sets StationStatusCode 10 and leaves the form
// unsaved, so the operator can save again once the cause is gone.
//
// The store does not report to outside parties: the caller hands a stored record to the
// RecordReporter after this returns Stored (the upload and result database run only
// after the commit). What the record owes them is committed with the row (ReportsDue.h),
// so a crash before the hand-over loses no report; the replaced row's pictures that no
// row names any more are removed after the commit.
#include "station/form/OperatorMessages.h"
#include "station/form/VehicleForm.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>

struct SaveOptions
{
    // Boxes and the clash question; null: nothing is shown (the status line still is).
    OperatorMessages *messages = nullptr;
    // No boxes, and a clash replaces the old row without asking.
    bool networkControlMode = false;
    QString worker;                     // MEASURE.worker: the logged-in operator
    bool measureWeight = false;         // "V1.0/MeasureWeight": columns 31-32, else NULL
    bool measureAxisDistance = false;   // "V1.0/CheckAxisDisatnce": columns 33-40, else NULL
    std::function<QDateTime()> clock;   // local time of the save; now when empty
    int busyTimeoutMs = 1000;           // longest wait for a lock held by another connection
    QString connectionName;             // the default connection when empty
    // The camera pictures "C:\VMTemp\1.jpg" and "2.jpg" are left from an earlier vehicle
    // (they could not be removed and no new one replaced them): never filed with this record.
    std::array<bool, 2> staleCameraPictures{};

    // NetworkControlMode, CurrentUser's name and the two switches as they are now.
    static SaveOptions fromStation(OperatorMessages *messages);
};

enum class SaveResult {
    Stored,     // committed (StationStatusCode 9)
    Incomplete, // validation failed, nothing stored (7)
    Declined,   // the operator kept the existing row (8)
    Failed,     // nothing stored, the old row and the pictures as they were (10)
};

struct SaveOutcome
{
    SaveResult result = SaveResult::Failed;
    int statusCode = 10;          // what StationStatusCode was set to
    QString cause;                // why it failed (operator's words plus detail)
    bool dimensionsPass = false;  // length, width and height judged again
    bool replaced = false;        // a row with the same number was replaced
    QString recordTime;           // "yyyy-MMdd hh:mm"
    QDateTime storedAt;           // the time the record was stored under (the reporter's too)
    std::array<QString, 4> images; // CapImg1..CapImg4 as stored ("D:\DataImages\…" or empty)
    QString dept, linecode;       // the SETTING row used
    QString resultLineError;      // stored, but the front record's result line was not written

    bool stored() const { return result == SaveResult::Stored; }
};

// The save of the form. On Stored the form shows a saved record (SavedRecordShown,
// SavedRecordTime, SavedRecordImages) and the status line "测量记录保存成功".
SaveOutcome savedata(VehicleForm &form, const SaveOptions &options);

namespace store {

// The texts the save shows.
QString incompleteText();   // "检测信息不全，无法保存，请检查！"
QString clashText();        // "流水号已经存在，是否移除该记录？"
QString storedText();       // "测量记录保存成功"
QString failedText(const QString &cause); // "测量记录保存失败：<cause>"

// The first SETTING row (station name, lane code); false when it cannot be read.
bool readStationSetting(QString *dept, QString *linecode, const QString &connectionName = QString());

// "D:\DataImages\" + stamp + suffix, the stamp "yyyyMMdd_hhmmss$" of the save's time.
QString filedPicturePath(const QDateTime &time, const QString &suffix);

} // namespace store
