// The end-of-vehicle analysis run: the stages in their order, and the result it hands over.
#include "engine/PassageAnalysis.h"

#include "config/StationSettings.h"
#include "engine/EngineLog.h"
#include "engine/LaneCodes.h"

#include <algorithm>
#include <cmath>

namespace {

bool isTrailer(int c)
{
    return c == lane::BoxSemiTrailer || c == lane::DumpFlatbedTrailer || c == lane::FlatbedSemiTrailer
        || c == lane::ContainerSemiTrailer;
}

} // namespace

// Reads the speed limit, Front2Start, MeasureStr and MeasureStart from the station settings at
// this one point. The snapshots flag and the messages stream keep their defaults.
AnalysisConfig AnalysisConfig::fromSettings(int category, bool lightCurtain)
{
    AnalysisConfig c;
    c.category = category;
    c.lightCurtain = lightCurtain;
    c.speedLimit = float(StationSettings::numberValue(keys::LimitVelocity));
    c.front2Start = StationSettings::profileInt(keys::Front2Start);
    c.measureStr = StationSettings::profileInt(keys::MeasureStr);
    c.measureStart = StationSettings::profileInt(keys::MeasureStart);
    return c;
}

// Only the side flag is set here: true for the left scanner and false for the right. Every other
// scanner field is left as the scanner configuration type initialises it.
PassageAnalysis::PassageAnalysis(const AnalysisConfig &config) : m_config(config)
{
    m_leftScanner.side = true;
    m_rightScanner.side = false;
}

// Both hooks are optional. m_hooks is set only while run() runs, so a stage called from
// readForDisplay or directly by a test reports nothing.
void PassageAnalysis::progress(const QString &text) const
{
    if (m_hooks && m_hooks->progress)
        m_hooks->progress(text);
}

void PassageAnalysis::pause(int ms) const
{
    if (m_hooks && m_hooks->pause)
        m_hooks->pause(ms);
}

// Zeroes the board, floor and cargo-box figures that values() hands over.
void PassageAnalysis::resetBoardResults()
{
    m_leftBoardHeight = 0;
    m_rightBoardHeight = 0;
    m_floorHeight = 0;
    m_cargoBoxWidth = 0;
    m_cargoBoxLength = 0;
}

// Either side alone fails the passage, and a speed equal to the limit still passes. For example,
// with a limit of 1389, a left maximum of 1400 is over the limit whatever the right side reads.
bool PassageAnalysis::overSpeed() const
{
    return m_config.speedLimit < m_leftMaxSpeed || m_config.speedLimit < m_rightMaxSpeed;
}

// A fresh object for each call, so no frames or figures carry over from an earlier passage.
PassageResult PassageAnalysis::analyse(const std::string &base, const AnalysisConfig &config, const Hooks &hooks)
{
    PassageAnalysis analysis(config);
    return analysis.run(base, hooks);
}

PassageResult PassageAnalysis::run(const std::string &base, const Hooks &hooks)
{
    // The caller's hooks are referenced only for the length of this call. The Detach guard resets
    // the pointer on every return path, so no stage keeps it after the caller's Hooks object is
    // gone.
    m_hooks = &hooks;
    struct Detach
    {
        const Hooks *&hooks;
        ~Detach() { hooks = nullptr; }
    } detach{m_hooks};

    m_recordBase = base;
    // The maxima start from zero for this run. values() reports them even when a read fails.
    m_leftMaxSpeed = 0;
    m_rightMaxSpeed = 0;
    // Short-circuit: the right record is not read when the left one fails. A failed read hands
    // over no frames, because withFrames attaches them only to Complete and OverSpeed results.
    if (!readSideRecord(base + "0.rec") || !readSideRecord(base + "1.rec"))
        return handOver(PassageOutcome::FileReadFailed, QStringLiteral("测量未完成（FE），请重新测量"));

    // A missing or unreadable light-curtain record is only reported, and the run goes on with the
    // kingpin and curtain figures as they stand.
    if (m_config.lightCurtain && !readLightCurtainRecord(base + "Pin.rec"))
        progress(QStringLiteral("无法计算销轴位置！"));

    // The check comes before any preparation, so an over-speed result carries the raw frames as
    // read and no measured figures.
    if (overSpeed()) {
        progress(QStringLiteral("车辆超过限定速度，测量不成功！"));
        qCDebug(lcPipeline) << "超过限定速度" << m_leftMaxSpeed << " " << m_rightMaxSpeed;
        return handOver(PassageOutcome::OverSpeed, QStringLiteral("测量未完成（超过限定车速），请重新测量"));
    }

    progress(QStringLiteral("准备预处理数据"));
    prepareFrames();
    progress(QStringLiteral("预处理数据完成"));

    const int c = m_config.category;
    // The open cargo and wide-cab categories remove mirror-only frames, mark the wide mirror
    // frames of both sides, then analyse the side boards (window 20) and the floor.
    if (c == lane::OpenCargoTruck || c == lane::WideCabTruck) {
        removeMirrorFrames();
        markMirrorFrames(true);
        markMirrorFrames(false);
        progress(QStringLiteral("处理后视镜数据完成"));
        analyseSideBoards(20);
        progress(QStringLiteral("分析挡板数据"));
        analyseFloor();
        progress(QStringLiteral("分析货仓底板数据"));
        if (c == lane::WideCabTruck)
            qCDebug(lcPipeline).noquote() << QStringLiteral("%1, %2, %3")
                                                 .arg(m_leftBoardHeight)
                                                 .arg(m_rightBoardHeight)
                                                 .arg(m_floorHeight);
    } else if (c == lane::Car || c == lane::Van) {
        // Cars and vans keep every frame. The widest sliding window near the front is marked
        // instead.
        markMirrorWindow();
        progress(QStringLiteral("处理后视镜数据完成"));
    } else {
        // Every other category gets the same mirror handling as the open cargo truck, but no board
        // or floor analysis.
        removeMirrorFrames();
        markMirrorFrames(true);
        markMirrorFrames(false);
        progress(QStringLiteral("处理后视镜数据完成"));
    }

    // No wait happens when no pause hook is bound.
    pause(1000);

    // The wide-cab truck takes its width only from the rear half of each side's travel.
    if (c == lane::WideCabTruck)
        computeTractorDimensions();
    else
        computeDimensions();

    // The trailer analyses run after the dimensions, which they scale by. The flatbed and the
    // container trailer differ only in the minimum deck run: 800 and 500.
    if (c == lane::BoxSemiTrailer) {
        analyseBoxTrailer(20);
        progress(QStringLiteral("计算箱式挂车完成"));
    } else if (c == lane::DumpFlatbedTrailer) {
        analyseDumpFlatbed();
        progress(QStringLiteral("计算自卸平板挂车完成"));
    } else if (c == lane::FlatbedSemiTrailer) {
        analyseFlatbed(20, 800);
        progress(QStringLiteral("计算平板挂车完成"));
    } else if (c == lane::ContainerSemiTrailer) {
        analyseFlatbed(20, 500);
        progress(QStringLiteral("计算集装箱半挂车完成"));
    }
    return handOver(PassageOutcome::Complete);
}

PassageResult PassageAnalysis::readForDisplay(const std::string &base, const AnalysisConfig &config)
{
    // No hooks are bound, and neither the mirror stages nor the category analyses run.
    PassageAnalysis a(config);
    a.m_recordBase = base;
    if (!a.readSideRecord(base + "0.rec") || !a.readSideRecord(base + "1.rec"))
        return a.handOver(PassageOutcome::FileReadFailed, QStringLiteral("测量未完成（FE），请重新测量"));
    a.prepareFrames();
    PassageResult r = a.handOver(PassageOutcome::Complete);
    // Nothing was measured: only the frames and the span the records cover are known.
    r.length = r.width = r.height = 0;
    r.overallWidth = r.overallHeight = 0;
    // m_provisionalLength is the span of positions the records cover. It is the only figure kept.
    r.overallLength = a.m_provisionalLength;
    // No snapshots were rendered, so no image name is handed over.
    r.imageName.clear();
    return r;
}

namespace {

// Frames go with a result that read them: a complete passage and one over the speed limit.
PassageResult withFrames(PassageResult r, FrameList left, FrameList right)
{
    // Any other outcome, a failed read, drops the frames and returns the result without them.
    if (r.outcome == PassageOutcome::Complete || r.outcome == PassageOutcome::OverSpeed) {
        r.leftFrames = std::make_shared<const FrameList>(std::move(left));
        r.rightFrames = std::make_shared<const FrameList>(std::move(right));
    }
    return r;
}

} // namespace

PassageResult PassageAnalysis::result(PassageOutcome outcome, const QString &failureText) const
{
    // Copies the frame lists, so the object keeps its own lists for later stages.
    return withFrames(values(outcome, failureText), m_leftFrames, m_rightFrames);
}

PassageResult PassageAnalysis::handOver(PassageOutcome outcome, const QString &failureText)
{
    PassageResult r = withFrames(values(outcome, failureText), std::move(m_leftFrames), std::move(m_rightFrames));
    // A moved-from vector is valid but unspecified. Clearing it guarantees the object holds no
    // frames after the hand-over.
    m_leftFrames.clear();
    m_rightFrames.clear();
    return r;
}

PassageResult PassageAnalysis::values(PassageOutcome outcome, const QString &failureText) const
{
    PassageResult r;
    r.outcome = outcome;
    r.failureText = failureText;
    r.recordBase = m_recordBase;
    r.category = m_config.category;
    r.lightCurtain = m_config.lightCurtain;
    r.leftMaxSpeed = m_leftMaxSpeed;
    r.rightMaxSpeed = m_rightMaxSpeed;
    // A failed or over-speed result stops at the identity and speed fields. Every measured figure
    // keeps its default.
    if (outcome != PassageOutcome::Complete)
        return r;
    if (isTrailer(m_config.category)) {
        // The trailer deck's figures stand in for the overall ones, as the station has
        // always shown them.
        r.length = m_cargoBoxLength;
        r.width = m_cargoBoxWidth;
        // The higher of the two boards stands as the trailer's height.
        r.height = std::max(m_leftBoardHeight, m_rightBoardHeight);
        r.leftBoard = m_leftBoardHeight;
        r.rightBoard = m_rightBoardHeight;
    } else {
        // m_length is the first minus the last left position, so its sign follows the direction of
        // travel. For example, 5000 − 17000 gives −12000, shown as 12000, while overallLength
        // keeps −12000.
        r.length = int(std::fabs(m_length));
        r.width = int(m_width);
        r.height = int(m_height);
        // Non-trailers report the boards above the floor. For example, a left board at 1800 over a
        // floor at 1200 gives 600.
        r.leftBoard = m_leftBoardHeight - m_floorHeight;
        r.rightBoard = m_rightBoardHeight - m_floorHeight;
    }
    r.cargoBoxWidth = m_cargoBoxWidth;
    r.cargoBoxLength = m_cargoBoxLength;
    r.overallLength = m_length;
    r.overallWidth = m_width;
    r.overallHeight = m_height;
    r.leftBoardHeight = m_leftBoardHeight;
    r.rightBoardHeight = m_rightBoardHeight;
    r.floorHeight = m_floorHeight;
    r.kingpinPosition = m_kingpinPosition;
    r.lightCurtainLength = m_lightCurtainLength;
    r.frontReferencedLength = m_frontReferencedLength;
    r.imageName = m_imageName;
    return r;
}
