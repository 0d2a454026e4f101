/*
 * Builds the record search page and drives its search model. When Query runs, the typed criteria
 * go to MeasureSearchModel::search, the table shows the model's rows read-only with one row
 * selectable, and the count label shows the number of hits or a failure. After the first search,
 * m_searched makes shownCriteria report the model's criteria rather than the typed ones, so later
 * edits to the fields do not change what the shown table is said to match. The select, back and
 * export buttons only emit signals; the page itself acts on none of them.
 */
#include "ui/ReportQueryPage.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

ReportQueryPage::ReportQueryPage(QWidget *parent, const QString &connection) : QWidget(parent)
{
    setObjectName(QStringLiteral("ReportQueryPage"));
    setAttribute(Qt::WA_StyledBackground);
    // The background is painted from this style sheet only because WA_StyledBackground is set, and
    // the rule is keyed to the class name.
    setStyleSheet(QStringLiteral("ReportQueryPage { background-color: #eaf0f6; }"
                                 "QPushButton { min-width: 88px; min-height: 28px; }"));

    // Sets an object name and returns the same widget as a QWidget pointer, which is why each call
    // below needs a static_cast back; the names let findChild locate the widgets.
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    m_plate = static_cast<QLineEdit *>(named(new QLineEdit(this), "platenumberquery"));
    m_vin = static_cast<QLineEdit *>(named(new QLineEdit(this), "vinquery"));
    // Both date bounds start on today's date, and QueryReset restores these same defaults.
    m_start = static_cast<QDateEdit *>(named(new QDateEdit(QDate::currentDate(), this), "datestart"));
    m_end = static_cast<QDateEdit *>(named(new QDateEdit(QDate::currentDate(), this), "dateend"));
    for (QDateEdit *d : {m_start, m_end}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_query = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("查询"), this), "pb_Query"));
    m_reset = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("重置条件"), this), "pb_Reset"));
    m_select = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("确定"), this), "pb_Select"));
    m_back = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("返回"), this), "pb_back"));
    m_exportCsv = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("导出CSV"), this), "pb_ExportCsv"));
    m_exportCloud = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("导出点云"), this), "pb_ExportCloud"));
    m_count = static_cast<QLabel *>(named(new QLabel(this), "lb_QueryCount"));
    m_query->setDefault(true);

    m_model = new reports::MeasureSearchModel(this, connection);
    m_table = static_cast<QTableView *>(named(new QTableView(this), "tableView"));
    m_table->setModel(m_model);
    // Rows are read-only and only one can be selected at a time, so currentRecordId and the select
    // button always refer to a single record.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAlternatingRowColors(true);
    // Rows of one height: the view never measures rows it does not show, so a large
    // search reads only the blocks that scroll into view.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font's line height plus 8 px of padding; for example, 16 px text gives 24
    // px rows.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    const auto &columns = reports::measureColumns();
    // Entry c of measureColumns() is treated as table column c. A width of 0 or less keeps the
    // view's default width, and hidden entries stay in the model but are not shown.
    for (int c = 0; c < int(columns.size()); ++c) {
        if (columns[size_t(c)].width > 0)
            m_table->setColumnWidth(c, columns[size_t(c)].width);
        m_table->setColumnHidden(c, columns[size_t(c)].hidden);
    }

    // Two rows of label and field pairs: plate and VIN on top, the date range below. Only the
    // field columns 1 and 3 stretch, so the labels keep their natural size.
    auto *criteria = new QGridLayout;
    criteria->addWidget(new QLabel(QStringLiteral("车牌号"), this), 0, 0);
    criteria->addWidget(m_plate, 0, 1);
    criteria->addWidget(new QLabel(QStringLiteral("车辆VIN"), this), 0, 2);
    criteria->addWidget(m_vin, 0, 3);
    criteria->addWidget(new QLabel(QStringLiteral("测量日期"), this), 1, 0);
    criteria->addWidget(m_start, 1, 1);
    criteria->addWidget(new QLabel(QStringLiteral("至"), this), 1, 2);
    criteria->addWidget(m_end, 1, 3);
    criteria->setColumnStretch(1, 1);
    criteria->setColumnStretch(3, 1);

    auto *buttons = new QHBoxLayout;
    // The criteria grid takes all the spare width, and the buttons sit at their minimum size to
    // its right.
    buttons->addLayout(criteria, 1);
    buttons->addSpacing(24);
    for (QPushButton *b : {m_query, m_reset, m_select, m_exportCsv, m_exportCloud, m_back})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_count);

    // Query and QueryReset act here. Select, back and the two exports are forwarded as signals,
    // and a double-click on any cell counts the same as the select button.
    connect(m_query, &QPushButton::clicked, this, &ReportQueryPage::Query);
    connect(m_reset, &QPushButton::clicked, this, &ReportQueryPage::QueryReset);
    connect(m_select, &QPushButton::clicked, this, &ReportQueryPage::selectRequested);
    connect(m_table, &QTableView::doubleClicked, this, &ReportQueryPage::selectRequested);
    connect(m_back, &QPushButton::clicked, this, &ReportQueryPage::returnRequested);
    connect(m_exportCsv, &QPushButton::clicked, this, &ReportQueryPage::exportCsvRequested);
    connect(m_exportCloud, &QPushButton::clicked, this, &ReportQueryPage::exportCloudRequested);
}

reports::SearchCriteria ReportQueryPage::criteria() const
{
    // The order must match SearchCriteria's members: plate, VIN, start date, end date. The text is
    // passed as typed, without trimming.
    return {m_plate->text(), m_vin->text(), m_start->date(), m_end->date()};
}

reports::SearchCriteria ReportQueryPage::shownCriteria() const
{
    // Before the first Query the model's criteria are not used; the typed fields are returned
    // instead.
    return m_searched ? m_model->criteria() : criteria();
}

void ReportQueryPage::Query()
{
    // This is set before searching, so it stays true even when search() fails.
    m_searched = true;
    // On success the label shows the model's row count; for example, 12 rows gives "共 12 条记录".
    if (m_model->search(criteria()))
        m_count->setText(QStringLiteral("共 %1 条记录").arg(m_model->rowCount()));
    else
        m_count->setText(QStringLiteral("查询失败"));
}

void ReportQueryPage::QueryReset()
{
    // The identification criterion is kept on purpose: it narrows the next search too.
    m_plate->clear();
    // The search is not rerun, so the table keeps the last results until the next Query.
    m_start->setDate(QDate::currentDate());
    m_end->setDate(QDate::currentDate());
}

QString ReportQueryPage::currentRecordId() const
{
    // Uses the current index rather than the selection, so a row focused from the keyboard counts
    // too. The record id is taken from the model by row, whatever column is current.
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? m_model->recordId(current.row()) : QString();
}
