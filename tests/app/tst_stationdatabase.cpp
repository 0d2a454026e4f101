/*
 * Builds a GUI-less test executable whose class declares no test slots.
 */
#include <QtTest>
class TestStationDatabase : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestStationDatabase)
#include "tst_stationdatabase.moc"
