#pragma once
// The daily record counter: "V1.0/SerialNumber" is the next number to use on the day
// kept in "V1.0/CurrentDate".
#include <QDate>

class RecordCounter
{
public:
    // Start-up set-up: a new day starts again at 1 and writes both keys; the same day
    // keeps the stored counter; a stored day later than today (clock set back) leaves
    // the keys alone and logs it. Returns the counter in force.
    static int setUpForDay(const QDate &today = QDate::currentDate());
};
