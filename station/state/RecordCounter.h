#pragma once
// The daily record counter: "V1.0/SerialNumber" is the next number to use on the day
// kept in "V1.0/CurrentDate".
#include <QDate>
#include <QString>

class RecordCounter
{
public:
    // Start-up set-up: a new day starts again at 1 and writes both keys; the same day
    // keeps the stored counter; a stored day later than today (clock set back) leaves
    // the keys alone and logs it. Returns the counter in force.
    static int setUpForDay(const QDate &today = QDate::currentDate());

    // NewMeasurement's record number: lane code + "yyyyMMdd" + the counter as four digits;
    // the counter then moves on and is stored. The day is checked again for every number,
    // so a station running past midnight starts the new day at 1 and a restart later that
    // day cannot issue a number twice.
    static QString nextRecordNumber(const QString &lineCode, const QDate &today = QDate::currentDate());
};
