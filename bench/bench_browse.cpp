// Record browsing on a station database of 100 000 stored measurements: the search until
// its first rows are shown, against a bare count of the same filter in the same run (all
// rows, and one plate); the scroll bar dragged to the end; the memory of scrolling every
// row; goback; the CSV of every row; the report of a record as PDF. The figures are
// printed after the run.
#include "bench/FastestReporter.h"
#include "platform/DrivePathMap.h"
#include "reports/MeasureRecord.h"
#include "reports/MeasureSearch.h"
#include "reports/RecordBrowser.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportDocument.h"
#include "station/database/StationDatabase.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;
// Each row gets its own id from idOf, a plate, and a time 300 s after the previous row, all
// generated in makeStation.
constexpr int records = 100000;
constexpr int visibleRows = 30; // rows a query page shows at once
QTemporaryDir *workDir = nullptr;
QString middleId;
const QString onePlate = QStringLiteral("粤A54321");

double elapsedMs(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The number grows with i behind the prefix "01": i = 5 yields the constant plus 5. All ids have
// the same length for i below 100 000, so their text order matches insertion order.
QString idOf(int i) { return QStringLiteral("01%1").arg(20260101000000LL + i); }

void makeStation()
{
    workDir = new QTemporaryDir;
    const QString root = workDir->path();
    // QSettings::setPath only applies to settings objects created afterwards, so it comes before
    // anything opens the station.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
    QDir(root).mkpath("station");
    QDir(root).mkpath("html");
    QDir(root).mkpath("D/DataImages");
    QDir::setCurrent(root + "/station");
    platform::DrivePathMap::setDataRoot(root);
    // LANE_SOURCE_DIR comes from the build; the template is copied into the temporary tree beside
    // the station.
    QFile::copy(QStringLiteral(LANE_SOURCE_DIR "/resources/html/printMeasureQB.htm"), root + "/html/printMeasureQB.htm");
    StationDatabase::open();

    // Four camera-sized pictures for the report.
    for (const char *suffix : {"_1.jpg", "_2.jpg", "_111.jpg", "_222.jpg"}) {
        // Four pictures of 1280 × 960 with a single colour fill, one for each suffix, so the PDF
        // report has real JPEG files to embed.
        QImage picture(1280, 960, QImage::Format_RGB32);
        picture.fill(QColor(60, 110, 160));
        picture.save(root + "/D/DataImages/20260101_100000$" + suffix, "JPG", 90);
    }

    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    QSqlQuery q;
    QStringList marks;
    // One "?" per column, so the prepared insert always has as many placeholders as MEASURE has
    // columns in reports::MeasureColumnCount.
    for (int i = 0; i < reports::MeasureColumnCount; ++i)
        marks << QStringLiteral("?");
    q.prepare(QStringLiteral("insert into MEASURE values(%1)").arg(marks.join(", ")));
    const QString picture = QStringLiteral("D:\\DataImages\\20260101_100000$");
    // A QVariant of type Int with no value, which binds as SQL NULL for the four columns near the
    // end of the row.
    const QVariant null(QMetaType(QMetaType::Int));
    for (int i = 0; i < records; ++i) {
        // Times are 300 s apart: 100 000 rows span about 347 days, inside the date range of
        // allRows and plateRows.
        const QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(6, 0)).addSecs(qint64(i) * 300);
        // Other plates cycle through 10000..99999 (i = 95000 gives 15000) behind a different
        // prefix character, so onePlate occurs only in the middle row.
        const QString plate = i == records / 2 ? onePlate : QStringLiteral("粤B%1").arg(i % 90000 + 10000);
        const QVariantList v{idOf(i), plate, QStringLiteral("H21 中型普通货车"), 9000 + i % 50, 2500, 3300,
                             QStringLiteral("LGAX2C354E%1").arg(i, 7, 10, QLatin1Char('0')),
                             t.toString(QStringLiteral("yyyy-MMdd hh:mm")), QStringLiteral("admin"),
                             QStringLiteral("运输公司"), QStringLiteral("01"),
                             QStringLiteral("Datas//1//R20260101_100000$0.rec;Datas//1//R20260101_100000$1.rec;"),
                             QStringLiteral("否"), 9000, 2500, 3300, picture + "_1.jpg", picture + "_2.jpg", 600, 600,
                             598, 603, 6200, 2300, 6190, 2295, picture + "_111.jpg", picture + "_222.jpg", i % 2 == 0,
                             QStringLiteral("01"), 14000, 14200, 4500, 4496, 1300, 1302, null, null, null, null, 1};
        for (const QVariant &x : v)
            q.addBindValue(x);
        // The bound values are consumed by exec, so the next row's addBindValue calls start a
        // fresh list.
        q.exec();
    }
    db.commit();
    // The record that GoBack and ReportPdf start from; it is the row that carries onePlate.
    middleId = idOf(records / 2);
}

// The two criteria differ only in their first field: empty for every row, onePlate for the single
// middle row.
const reports::SearchCriteria allRows{{}, {}, QDate(2026, 1, 1), QDate(2027, 12, 31)};
const reports::SearchCriteria plateRows{onePlate, {}, QDate(2026, 1, 1), QDate(2027, 12, 31)};

// Counts with the same filter text and bound values the search uses, so the two differ only by the
// search's own work. Returns -1 if the query yields no row.
long long bareCount(const reports::SearchCriteria &c)
{
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select count(*) from MEASURE where ") + reports::searchFilter());
    for (const QVariant &v : reports::searchValues(c))
        q.addBindValue(v);
    q.exec();
    return q.next() ? q.value(0).toLongLong() : -1;
}

// What the page shows of rows [first, first + n): every visible column.
qsizetype showRows(const reports::MeasureSearchModel &model, int first, int n)
{
    // The sum of string lengths keeps every fetched cell in use, so the compiler cannot drop the
    // data calls.
    qsizetype chars = 0;
    const auto &columns = reports::measureColumns();
    // The bound is clamped to rowCount, so a page near the end is short rather than out of range.
    for (int r = first; r < std::min(first + n, model.rowCount()); ++r)
        for (int c = 0; c < reports::MeasureColumnCount; ++c)
            if (!columns[size_t(c)].hidden)
                chars += model.data(model.index(r, c)).toString().size();
    return chars;
}

struct Alternation
{
    // Summed milliseconds over all iterations; the per-run means are taken only when printing.
    double countMs = 0, searchMs = 0;
    long iterations = 0;
    // Yields 0 instead of dividing by zero when no count was timed.
    double ratio() const { return countMs > 0 ? searchMs / countMs : 0; }
};
std::map<std::string, Alternation> alternations;

// The bare count and the search to its first rows shown, in turn, so that both meet the
// same machine.
void SearchVsCount(benchmark::State &state, const reports::SearchCriteria *c, const char *name)
{
    Alternation a;
    const auto count = [&] {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(bareCount(*c));
        a.countMs += elapsedMs(t0);
    };
    const auto search = [&] {
        const auto t0 = Clock::now();
        reports::MeasureSearchModel model;
        model.search(*c);
        benchmark::DoNotOptimize(showRows(model, 0, visibleRows));
        a.searchMs += elapsedMs(t0);
    };
    for (auto _ : state) {
        // The order flips each iteration, so neither side always runs first.
        if (a.iterations % 2 == 0) {
            count();
            search();
        } else {
            search();
            count();
        }
        ++a.iterations;
    }
    state.counters["ratio"] = a.ratio();
    // Stored by display name for the summary in main; a later run under the same name replaces the
    // earlier one.
    alternations[name] = a;
}
// MinTime(2) keeps alternating for at least 2 s.
BENCHMARK_CAPTURE(SearchVsCount, allRows, &allRows, "all rows")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(SearchVsCount, onePlate, &plateRows, "one plate")->Unit(benchmark::kMillisecond)->MinTime(2);

// The scroll bar dragged from the top to the end right after a search.
void JumpToEnd(benchmark::State &state)
{
    for (auto _ : state) {
        reports::MeasureSearchModel model;
        model.search(allRows);
        // The first page is shown before the clock starts, so only the jump is timed, not the
        // search.
        showRows(model, 0, visibleRows);
        const auto t0 = Clock::now();
        // The last full page: 100 000 − 30 = 99 970.
        benchmark::DoNotOptimize(showRows(model, model.rowCount() - visibleRows, visibleRows));
        // SetIterationTime takes seconds, hence the division of milliseconds by 1000.
        state.SetIterationTime(elapsedMs(t0) / 1000.0);
    }
}
BENCHMARK(JumpToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

// The scroll bar dragged to the middle, then a row above it (from the nearest block).
void JumpToMiddle(benchmark::State &state)
{
    for (auto _ : state) {
        reports::MeasureSearchModel model;
        model.search(allRows);
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(showRows(model, records / 2, visibleRows));
        // 50 000 − 300 = 49 700, a page 300 rows above the middle one.
        benchmark::DoNotOptimize(showRows(model, records / 2 - 300, visibleRows));
        state.SetIterationTime(elapsedMs(t0) / 1000.0);
    }
}
BENCHMARK(JumpToMiddle)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

void GoBack(benchmark::State &state)
{
    VehicleForm form;
    for (auto _ : state) {
        // Set again before each step, so every call starts from the middle record's number
        // whatever the previous call left in the field.
        form.le_Serialnumber.text = middleId;
        benchmark::DoNotOptimize(reports::showStoredRecord(form, reports::BrowseStep::Back, middleId).status);
    }
}
BENCHMARK(GoBack)->Unit(benchmark::kMillisecond)->Repetitions(5);

void CsvAllRows(benchmark::State &state)
{
    for (auto _ : state) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        reports::writeSearchCsv(allRows, out);
        // Size of the last iteration's CSV in millions of bytes.
        state.counters["MB"] = double(out.size()) / 1e6;
    }
}
BENCHMARK(CsvAllRows)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A stored record brought back, its report built and written as PDF with four pictures.
void ReportPdf(benchmark::State &state)
{
    VehicleForm form;
    // The record is loaded once outside the loop; only report building and PDF writing are timed.
    reports::showStoredRecord(form, reports::BrowseStep::Select, middleId);
    reports::ReportContext ctx;
    // Chained assignment switches all four options on.
    ctx.options.axleDistance = ctx.options.sideBoards = ctx.options.cargoBox = ctx.options.weight = true;
    // Every iteration overwrites the same file.
    const QString file = workDir->filePath(QStringLiteral("report.pdf"));
    for (auto _ : state) {
        const reports::ReportPage page = reports::buildReportHtml(form, ctx);
        reports::ReportDocument document;
        document.setReportHtml(page.html);
        benchmark::DoNotOptimize(document.writePdf(file));
    }
}
BENCHMARK(ReportPdf)->Unit(benchmark::kMillisecond)->Repetitions(5);

long rssKb()
{
    // Linux only: without /proc, or without a VmRSS line, the result is -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Without a display, the offscreen platform lets QGuiApplication and the PDF writer run.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("reports.*.info=false"));
    std::fprintf(stderr, "generating %d records...\n", records);
    makeStation();

    // Memory first, before the benchmarks have grown the heap: one search, then every row
    // scrolled through the page once; the highest resident size on the way counts.
    const long before = rssKb();
    // The baseline doubles as the starting maximum, so growth is never reported as negative.
    long highest = before;
    int cached = 0;
    {
        reports::MeasureSearchModel model;
        model.search(allRows);
        // Steps a page at a time: 100 000 / 30 gives 3334 pages.
        for (int r = 0; r < model.rowCount(); r += visibleRows) {
            showRows(model, r, visibleRows);
            // r is a multiple of 30, so this holds at every hundredth page: 34 samples, plus the
            // final one.
            if (r % 3000 == 0)
                highest = std::max(highest, rssKb());
        }
        highest = std::max(highest, rssKb());
        // Read before the model is destroyed at the end of the block.
        cached = model.cachedBlocks();
    }

    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Inserted after argv[0], so the program name stays first.
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    // Initialize may remove the flags it recognises, so count is passed by pointer and then holds
    // what remains.
    benchmark::Initialize(&count, args.data());
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::fflush(stdout);
    std::FILE *summary = reporter.summaryStream();
    // The growth is in kB, divided by 1024 to give MB.
    std::fprintf(summary, "\n[memory] scrolling all %d rows: resident size grew at most %.1f MB (limit 50), %d blocks "
                "cached at the end\n",
                records, double(highest - before) / 1024.0, cached);
    for (const auto &[name, a] : alternations)
        std::fprintf(summary, "[alternating] search to first rows shown, %s: %.2f ms / bare count %.2f ms = %.2f "
                    "(limits 2.00 and 200 ms), %ld runs\n",
                    name.c_str(), a.searchMs / double(a.iterations), a.countMs / double(a.iterations), a.ratio(),
                    a.iterations);
    // Looks up the fastest time the reporter kept for each benchmark name.
    const auto get = [&](const char *n) { return reporter.fastest(n); };
    std::fprintf(summary, "[fastest] scroll-bar jump to the end %.2f ms (limit 100); to the middle and back %.2f ms\n",
                get("JumpToEnd"), get("JumpToMiddle"));
    std::fprintf(summary, "[fastest] goback %.3f ms (limit 5)\n", get("GoBack"));
    std::fprintf(summary, "[fastest] CSV of all rows %.0f ms (limit 3000)\n", get("CsvAllRows"));
    std::fprintf(summary, "[fastest] report plus PDF %.1f ms (limit 300)\n", get("ReportPdf"));
    benchmark::Shutdown();
    // The database is closed and the current directory moved out before workDir's destructor
    // removes the tree.
    StationDatabase::close();
    QDir::setCurrent(QDir::tempPath());
    delete workDir;
    return 0;
}
