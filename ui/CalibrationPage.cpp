/*
 * Builds the scanner calibration page: one spin box per parameter from the kParams table, grouped
 * into three scanner boxes, plus mode radio buttons, a start toggle and an optional OpenGL view.
 * The constructor fixes the front beam limit, builds the widgets, then loads values from the
 * station ini with signals blocked, so loading writes nothing back. Each later committed spin box
 * value goes through commit. commit checks the value against the other two values of its scanner's
 * start/end/rotate range; on refusal it restores the old value and warns. Otherwise it records the
 * value in m_values, writes it to the settings, and pushes it to the view and the engine. setLane
 * attaches the engine, whose range-changed signal sets the info label.
 */
#include "ui/CalibrationPage.h"

#include "config/StationSettings.h"
#include "engine/Dimensor.h"
#include "station/database/CaliParameters.h"
#include "ui/MessagePresenter.h"
#include "ui/UiLog.h"
#include "views/GLRenderer.h"
#include "views/GLWidgetCalibration.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One row of kParams: the spin box's object name, the settings key read and written for it, the
// box's range and its form label; the front start and end maxima may be raised at build time.
struct ParamSpec
{
    const char *objectName;
    const config::Key *key; // with the page's default
    int min;
    int max;
    const char *label;
};

// In the order of CalibrationPage::Param.
const ParamSpec kParams[CalibrationPage::ParamCount] = {
    {"sb_LeftScannerHeight", &keys::HeightLeft, 1000, 8000, "高度"},
    {"sb_LeftScannerOffsetX", &keys::OffsetLeftPage, -8000, 0, "横向偏移"},
    {"sb_LeftScannerStart", &keys::LeftStart, 0, 528, "扫描起始点数"},
    {"sb_LeftScannerEnd", &keys::LeftEnd, 0, 528, "扫描结束点数"},
    {"sb_LeftScannerRotate", &keys::LeftRotate, -20, 20, "旋转点数"},
    {"sb_LeftX", &keys::LeftX, 0, 31000, "检测区域长"},
    {"sb_LeftY", &keys::LeftY, 0, 8000, "检测区域高"},
    {"sb_RightScannerHeight", &keys::HeightRight, 1000, 8000, "高度"},
    {"sb_RightScannerOffsetX", &keys::OffsetRightPage, 0, 8000, "横向偏移"},
    {"sb_RightScannerStart", &keys::RightStart, 0, 528, "扫描起始点数"},
    {"sb_RightScannerEnd", &keys::RightEnd, 0, 528, "扫描结束点数"},
    {"sb_RightScannerRotate", &keys::RightRotate, -20, 20, "旋转点数"},
    {"sb_RightX", &keys::RightX, 0, 31000, "检测区域长"},
    {"sb_RightY", &keys::RightY, 0, 8000, "检测区域高"},
    {"sb_FronttScannerHeight", &keys::HeightFrontPage, 1000, 8000, "高度"},
    {"sb_FrontScannerStart", &keys::FrontStartPage, 0, 528, "扫描起始点数"},
    {"sb_FrontScannerEnd", &keys::FrontEndPage, 0, 528, "扫描结束点数"},
    {"sb_FrontScannerRotate", &keys::FrontRotate, -20, 20, "旋转点数"},
    {"sb_FrontX", &keys::FrontXPage, 0, 31000, "检测区域长"},
    {"sb_FrontY", &keys::FrontYPage, 0, 8000, "检测区域高"},
    {"sb_Front2Start", &keys::Front2StartPage, 0, 30000, "距检测面距离"},
    {"sb_FrontFilterNum", &keys::FrontFilterNum, 1, 20, "最小有效点数"},
};

// The three parameters of one scanner's beam range.
struct RangeParams
{
    // Param indices of one scanner's start, end and rotate values, so a change to one is checked
    // against the current values of the other two.
    CalibrationPage::Param start, end, rotate;
};

// Fills out with the triple that p belongs to and returns true; for heights, offsets, area sizes,
// Front2Start and the filter count it returns false, leaves out untouched, and no range check
// applies.
bool rangeOf(CalibrationPage::Param p, RangeParams *out)
{
    using P = CalibrationPage;
    switch (p) {
    case P::LeftStart:
    case P::LeftEnd:
    case P::LeftRotate:
        *out = {P::LeftStart, P::LeftEnd, P::LeftRotate};
        return true;
    case P::RightStart:
    case P::RightEnd:
    case P::RightRotate:
        *out = {P::RightStart, P::RightEnd, P::RightRotate};
        return true;
    case P::FrontStart:
    case P::FrontEnd:
    case P::FrontRotate:
        *out = {P::FrontStart, P::FrontEnd, P::FrontRotate};
        return true;
    default:
        return false;
    }
}

constexpr int kRsl430 = 3;         // LidarType/Front of an RSL430 front scanner
constexpr int kRsl430LastBeam = 899;

} // namespace

// m_frontBeamLimit is settled before build, because build uses it for the front start/end maxima
// and load flags stored values against those maxima.
CalibrationPage::CalibrationPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CalibrationPage"));
    // An RSL430 front scans 900 beams; its default end of 885 lies beyond a ROD4's 528.
    if (StationSettings::profileInt(keys::LidarTypeFront) == kRsl430)
        m_frontBeamLimit = kRsl430LastBeam;
    // build must run before load: load reads each box's range and fills the boxes through m_boxes.
    build();
    load();
}

CalibrationPage::~CalibrationPage() = default;

void CalibrationPage::build()
{
    auto *outer = new QHBoxLayout(this);
    auto *controls = new QVBoxLayout;
    const char *groups[3] = {"左侧雷达", "右侧雷达", "前置雷达"};
    // Param index of each group's first row; the ParamCount sentinel closes the last group, so
    // group g covers firsts[g] up to firsts[g+1]-1, e.g. the right scanner rows are 7 to 13.
    const int firsts[4] = {HeightLeft, HeightRight, HeightFront, ParamCount};
    for (int g = 0; g < 3; ++g) {
        auto *box = new QGroupBox(QString::fromUtf8(groups[g]), this);
        auto *form = new QFormLayout(box);
        for (int p = firsts[g]; p < firsts[g + 1]; ++p) {
            const ParamSpec &spec = kParams[p];
            auto *sb = new QSpinBox(box);
            sb->setObjectName(QLatin1String(spec.objectName));
            int max = spec.max;
            // Only the front start and end follow a raised limit; with m_frontBeamLimit at 899 the
            // front end box allows 0 to 899, while the table says 528.
            if ((p == FrontStart || p == FrontEnd) && m_frontBeamLimit != 528)
                max = m_frontBeamLimit;
            sb->setRange(spec.min, max);
            // A value counts once it is complete: typing 300 must not push 3 and 30.
            sb->setKeyboardTracking(false);
            form->addRow(QString::fromUtf8(spec.label), sb);
            // m_boxes is indexed by Param, which load, commit, rangeRefusal and the handler table
            // below all rely on.
            m_boxes[size_t(p)] = sb;
        }
        controls->addWidget(box);
    }

    m_side = new QRadioButton(QStringLiteral("侧扫雷达标定"), this);
    m_side->setObjectName(QStringLiteral("rb_SideScanner"));
    m_front = new QRadioButton(QStringLiteral("前置雷达标定"), this);
    m_front->setObjectName(QStringLiteral("rb_FrontScanner"));
    // Checked before the toggled connections are made, so this calls no slot; load sets the view
    // to side mode to match.
    m_side->setChecked(true);
    m_start = new QToolButton(this);
    m_start->setObjectName(QStringLiteral("tb_StartCalibration"));
    m_start->setCheckable(true);
    m_start->setText(QStringLiteral("启动雷达"));
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("lb_CalibrationInfo"));
    m_info->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    m_info->setWordWrap(true);
    auto *modes = new QHBoxLayout;
    modes->addWidget(m_side);
    modes->addWidget(m_front);
    controls->addLayout(modes);
    controls->addWidget(m_start);
    controls->addWidget(m_info);
    controls->addStretch(1);
    outer->addLayout(controls);

    // Without OpenGL m_view stays null, and every view call on this page is guarded on it.
    if (glview::openGLAvailable()) {
        m_view = new GLWidgetCalibration(this);
        m_view->setObjectName(QStringLiteral("widget_CalibrationView"));
        outer->addWidget(m_view, 1);
    } else {
        // Qt cannot compose an OpenGL view into the window here; the page works without it.
        auto *note = new QLabel(QStringLiteral("标定视图不可用：无法创建OpenGL环境"), this);
        note->setAlignment(Qt::AlignCenter);
        outer->addWidget(note, 1);
    }

    using Slot = void (CalibrationPage::*)(int);
    // Must list the slots in Param order, because entry p is connected to box p; a shifted entry
    // would commit one box's value under another parameter.
    const Slot handlers[ParamCount] = {
        &CalibrationPage::setHeightLeft,  &CalibrationPage::setOffsetLeft,  &CalibrationPage::setLeftStart,
        &CalibrationPage::setLeftEnd,     &CalibrationPage::setLeftRotate,  &CalibrationPage::setLeftX,
        &CalibrationPage::setLeftY,       &CalibrationPage::setHeightRight, &CalibrationPage::setOffsetRight,
        &CalibrationPage::setRightStart,  &CalibrationPage::setRightEnd,    &CalibrationPage::setRightRotate,
        &CalibrationPage::setRightX,      &CalibrationPage::setRightY,      &CalibrationPage::setHeightFront,
        &CalibrationPage::setFrontStart,  &CalibrationPage::setFrontEnd,    &CalibrationPage::setFrontRotate,
        &CalibrationPage::setFrontX,      &CalibrationPage::setFrontY,      &CalibrationPage::setFront2Start,
        &CalibrationPage::setFrontFilterNum};
    for (int p = 0; p < ParamCount; ++p)
        connect(m_boxes[size_t(p)], qOverload<int>(&QSpinBox::valueChanged), this, handlers[p]);
    // A mode switch calls both setSideSetting and setFrontSetting; each reads m_side's checked
    // state, not its bool argument.
    connect(m_side, &QRadioButton::toggled, this, &CalibrationPage::setSideSetting);
    connect(m_front, &QRadioButton::toggled, this, &CalibrationPage::setFrontSetting);
    connect(m_start, &QToolButton::clicked, this, &CalibrationPage::StartCalibration);
}

// Reads every parameter's value from the ini into its box and m_values, then sets the view's
// initial geometry from those values.
void CalibrationPage::load()
{
    QSettings ini(StationSettings::iniPath(), QSettings::IniFormat);
    for (int p = 0; p < ParamCount; ++p) {
        const ParamSpec &spec = kParams[p];
        QSpinBox *sb = m_boxes[size_t(p)];
        // Starts from the key's default; a stored value replaces it only when it parses as an
        // integer. A key absent from the file is shown with its default and is not flagged.
        int v = StationSettings::defaultInt(*spec.key);
        const QString path = QString::fromLatin1(spec.key->path);
        bool flagged = false;
        QString stored;
        if (ini.contains(path)) {
            stored = ini.value(path).toString();
            bool ok = false;
            const int n = stored.trimmed().toInt(&ok);
            if (!ok) {
                flagged = true; // the default stands in until the installer sets a value
            } else {
                v = n;
                // An out-of-range number is still handed to setValue, which clamps it: a stored
                // height of 9000 shows as 8000 and is flagged.
                flagged = n < sb->minimum() || n > sb->maximum();
            }
        }
        // Shown only; a stored value is never rewritten unless the installer changes it.
        const QSignalBlocker block(sb);
        sb->setValue(v);
        // Read back from the box, so m_values holds the clamped value, the one that range checks
        // compare against.
        m_values[size_t(p)] = sb->value();
        m_flagged[size_t(p)] = flagged;
        if (flagged) {
            sb->setStyleSheet(QStringLiteral("QSpinBox { border: 2px solid rgb(255, 0, 0); }"));
            sb->setToolTip(QStringLiteral("配置文件中的值“%1”无效或超出范围（%2 至 %3），显示的值尚未保存")
                               .arg(stored)
                               .arg(sb->minimum())
                               .arg(sb->maximum()));
            qCWarning(lcCalibration) << "calibration value" << path << "=" << stored << "is no number or out of range";
        }
    }
    // The remaining steps only set the view's initial geometry and mode.
    if (!m_view)
        return;
    m_view->setLeftOffset(float(m_values[OffsetLeft]));
    m_view->setLeftHeight(float(m_values[HeightLeft]));
    m_view->setRightOffset(float(m_values[OffsetRight]));
    m_view->setRightHeight(float(m_values[HeightRight]));
    m_view->setFrontHeight(float(m_values[HeightFront]));
    m_view->setFrontDistance(float(m_values[Front2Start]));
    m_view->setSideMode(true);
}

// The old engine's signals to this page are cut first, so a replaced lane no longer updates the
// info label; with a null engine, commits reach only the file and the view.
void CalibrationPage::setLane(Dimensor *engine)
{
    if (m_engine)
        disconnect(m_engine, nullptr, this, nullptr);
    m_engine = engine;
    if (m_view)
        m_view->setEngine(engine);
    // Queued, so the label is set from this page's event loop whatever thread emits the signal.
    if (engine)
        connect(engine, &Dimensor::ScannerRangeChanged, this, &CalibrationPage::rangeChanged, Qt::QueuedConnection);
}

void CalibrationPage::rangeChanged()
{
    m_info->setText(rangeChangedText());
}

// Builds the triple with v in place of p's current value and the other two from m_values, then
// tests order and beam bounds.
QString CalibrationPage::rangeRefusal(Param p, int v) const
{
    RangeParams r;
    if (!rangeOf(p, &r))
        return QString();
    const int start = p == r.start ? v : m_values[size_t(r.start)];
    const int end = p == r.end ? v : m_values[size_t(r.end)];
    const int rotate = p == r.rotate ? v : m_values[size_t(r.rotate)];
    // All front parameters follow HeightFront in Param, so only the front triple uses the possibly
    // raised front limit.
    const int last = p >= HeightFront ? m_frontBeamLimit : 528;
    if (start >= end)
        return QStringLiteral("扫描起始点数必须小于扫描结束点数");
    // The rotation shifts every beam index: with start 10, end 500 and rotate 20, the last beam
    // read is 519, inside 528; rotate 30 gives 529 and is refused, as is start 5 with rotate -10.
    if (start + rotate < 0 || end - 1 + rotate > last)
        return QStringLiteral("扫描点超出雷达范围");
    return QString();
}

bool CalibrationPage::commit(Param p, int v)
{
    QSpinBox *sb = m_boxes[size_t(p)];
    const QString refusal = rangeRefusal(p, v);
    if (!refusal.isEmpty()) {
        {
            const QSignalBlocker block(sb);
            sb->setValue(m_values[size_t(p)]);
        }
        MessagePresenter::instance().warning(this, QStringLiteral("警告"), refusal);
        return false;
    }
    m_values[size_t(p)] = v;
    // A successful commit clears the red border and tooltip that load set, since the file now
    // holds a valid value.
    if (m_flagged[size_t(p)]) {
        m_flagged[size_t(p)] = false;
        sb->setStyleSheet(QString());
        sb->setToolTip(QString());
    }
    // Written whether or not a view or engine is attached; push may then do nothing.
    StationSettings::setValue(*kParams[p].key, QString::number(v));
    push(p, v);
    return true;
}

void CalibrationPage::push(Param p, int v)
{
    // The view first: it has no lock and the installer wants to see the change.
    if (m_view)
        pushToView(p, v);
    // Only the detection-area sizes and Front2Start have direct engine setters; every other
    // parameter falls through.
    if (m_engine) {
        switch (p) {
        case LeftX: m_engine->setLeftX(v); break;
        case LeftY: m_engine->setLeftY(v); break;
        case RightX: m_engine->setRightX(v); break;
        case RightY: m_engine->setRightY(v); break;
        // Atomic in the engine: its pipeline worker may be reading it.
        case Front2Start: m_engine->setFront2Start(v); break;
        default: break;
        }
    }
    if (!m_engine)
        return;
    // The scanners are reached through the engine, on the thread that owns them.
    using C = CalibrationItem;
    switch (p) {
    case HeightLeft: m_engine->applyCalibration(C::HeightLeft, v); break;
    case HeightRight: m_engine->applyCalibration(C::HeightRight, v); break;
    case OffsetLeft: m_engine->applyCalibration(C::OffsetLeft, v); break;
    case OffsetRight: m_engine->applyCalibration(C::OffsetRight, v); break;
    case LeftStart: m_engine->applyCalibration(C::LeftStart, v); break;
    case LeftEnd: m_engine->applyCalibration(C::LeftEnd, v); break;
    case LeftRotate: m_engine->applyCalibration(C::LeftRotate, v); break;
    case RightStart: m_engine->applyCalibration(C::RightStart, v); break;
    case RightEnd: m_engine->applyCalibration(C::RightEnd, v); break;
    case RightRotate: m_engine->applyCalibration(C::RightRotate, v); break;
    case HeightFront: m_engine->applyCalibration(C::HeightFront, v); break;
    case FrontStart: m_engine->applyCalibration(C::FrontStart, v); break;
    case FrontEnd: m_engine->applyCalibration(C::FrontEnd, v); break;
    case FrontRotate: m_engine->applyCalibration(C::FrontRotate, v); break;
    // FrontX and FrontY go as one item carrying both current values; commit has already stored the
    // new one in m_values.
    case FrontX:
    case FrontY: m_engine->applyCalibration(C::FrontGeometry, m_values[FrontX], m_values[FrontY]); break;
    case Front2Start: m_engine->applyCalibration(C::FrontRest, v); break;
    case FrontFilterNum: m_engine->applyCalibration(C::FrontFilterNum, v); break;
    default: break;
    }
}

// Only heights, offsets and the front distance change the view's geometry, but every call
// repaints.
void CalibrationPage::pushToView(Param p, int v)
{
    switch (p) {
    case HeightLeft: m_view->setLeftHeight(float(v)); break;
    case HeightRight: m_view->setRightHeight(float(v)); break;
    case OffsetLeft: m_view->setLeftOffset(float(v)); break;
    case OffsetRight: m_view->setRightOffset(float(v)); break;
    case HeightFront: m_view->setFrontHeight(float(v)); break;
    case Front2Start: m_view->setFrontDistance(float(v)); break;
    default: break;
    }
    m_view->update();
}

// Each slot forwards its box's value to commit under its own Param.
void CalibrationPage::setHeightLeft(int v) { commit(HeightLeft, v); }
void CalibrationPage::setHeightRight(int v) { commit(HeightRight, v); }
void CalibrationPage::setOffsetLeft(int v) { commit(OffsetLeft, v); }
void CalibrationPage::setOffsetRight(int v) { commit(OffsetRight, v); }
void CalibrationPage::setLeftStart(int v) { commit(LeftStart, v); }
void CalibrationPage::setLeftEnd(int v) { commit(LeftEnd, v); }
void CalibrationPage::setLeftRotate(int v) { commit(LeftRotate, v); }
void CalibrationPage::setRightStart(int v) { commit(RightStart, v); }
void CalibrationPage::setRightEnd(int v) { commit(RightEnd, v); }
void CalibrationPage::setRightRotate(int v) { commit(RightRotate, v); }
void CalibrationPage::setHeightFront(int v) { commit(HeightFront, v); }
void CalibrationPage::setFrontStart(int v) { commit(FrontStart, v); }
void CalibrationPage::setFrontEnd(int v) { commit(FrontEnd, v); }
void CalibrationPage::setFrontRotate(int v) { commit(FrontRotate, v); }
void CalibrationPage::setFrontX(int v) { commit(FrontX, v); }
void CalibrationPage::setFrontY(int v) { commit(FrontY, v); }
void CalibrationPage::setFront2Start(int v) { commit(Front2Start, v); }
void CalibrationPage::setFrontFilterNum(int v) { commit(FrontFilterNum, v); }
void CalibrationPage::setLeftX(int v) { commit(LeftX, v); }
void CalibrationPage::setLeftY(int v) { commit(LeftY, v); }
void CalibrationPage::setRightX(int v) { commit(RightX, v); }
void CalibrationPage::setRightY(int v) { commit(RightY, v); }

// Side mode zooms to 6, front mode to 80; setFrontSetting runs on the same switch and sets its own
// zoom, so whichever slot runs last decides it.
void CalibrationPage::setSideSetting(bool)
{
    if (!m_view)
        return;
    const bool side = m_side->isChecked();
    m_view->setSideMode(side);
    m_view->setZoom(side ? 6.0f : 80.0f);
}

void CalibrationPage::setFrontSetting(bool)
{
    if (!m_view)
        return;
    const bool side = m_side->isChecked();
    m_view->setSideMode(side);
    if (side) {
        m_view->setZoom(6.0f);
        return;
    }
    // One zoom step per metre of Front2Start plus one: a value of 3000 gives zoom 4 and a pan of
    // 1500, and 0 gives zoom 1 and no pan.
    const double steps = double(m_boxes[Front2Start]->value()) / 1000.0 + 1.0;
    m_view->setZoom(float(steps));
    m_view->setPanX(steps * 500.0 - 500.0);
}

// The button is checkable, so its state after the click decides whether the view runs live; the
// label then names the opposite action.
void CalibrationPage::StartCalibration()
{
    const bool on = m_start->isChecked();
    if (m_view)
        m_view->setLive(on);
    m_start->setText(on ? QStringLiteral("暂停雷达") : QStringLiteral("启动雷达"));
}

// Forwards to CaliParameters so the parameter store is reachable through this page's slots.
QString CalibrationPage::getParameterDB(const QString &paraname, const QString &def)
{
    return CaliParameters::getParameterDB(paraname, def);
}

void CalibrationPage::setParameterDB(const QString &paraname, const QString &value)
{
    CaliParameters::setParameterDB(paraname, value);
}
