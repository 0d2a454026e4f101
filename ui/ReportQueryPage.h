#pragma once
// The record query page ("数据查询"): criteria, the result table and the buttons that
// pick a record, export the search or the selected record's point cloud. Query and QueryReset act on the page itself; the
// others are requests that ReportPages carries out on the main form.
#include "reports/MeasureSearch.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class ReportQueryPage : public QWidget
{
    Q_OBJECT
public:
    explicit ReportQueryPage(QWidget *parent = nullptr,
                             const QString &connection = QLatin1String(QSqlDatabase::defaultConnection));

    reports::SearchCriteria criteria() const;
    reports::MeasureSearchModel *model() const { return m_model; }
    QTableView *tableView() const { return m_table; }
    // Record number of the current row; empty without one.
    QString currentRecordId() const;
    // The criteria of the table shown (the last search), or the typed ones before any.
    reports::SearchCriteria shownCriteria() const;

    QLineEdit *plateEdit() const { return m_plate; }
    QLineEdit *vinEdit() const { return m_vin; }
    QDateEdit *startEdit() const { return m_start; }
    QDateEdit *endEdit() const { return m_end; }
    QLabel *countLabel() const { return m_count; }

public slots:
    void Query();
    void QueryReset();

signals:
    void selectRequested();
    void returnRequested();
    void exportCsvRequested();
    void exportCloudRequested();

private:
    QLineEdit *m_plate = nullptr;
    QLineEdit *m_vin = nullptr;
    QDateEdit *m_start = nullptr;
    QDateEdit *m_end = nullptr;
    QPushButton *m_query = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_select = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_exportCsv = nullptr;
    QPushButton *m_exportCloud = nullptr;
    QLabel *m_count = nullptr;
    QTableView *m_table = nullptr;
    reports::MeasureSearchModel *m_model = nullptr;
    bool m_searched = false;
};
