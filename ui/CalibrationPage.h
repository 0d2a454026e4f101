#pragma once
// The calibration page: the installer aligns the three scanners with the lane while they
// run. Every committed change of a spin box is checked, written to "DIR4azezAduzed.ini" at
// once and pushed into the running scanners, the engine and the calibration view, so its
// effect shows on the live scans without a restart.
#include <QString>
#include <QWidget>

#include <array>

class Dimensor;
class GLWidgetCalibration;
class QLabel;
class QRadioButton;
class QSpinBox;
class QToolButton;

class CalibrationPage : public QWidget
{
    Q_OBJECT
public:
    // The page's parameters, one spin box each.
    enum Param {
        HeightLeft, OffsetLeft, LeftStart, LeftEnd, LeftRotate, LeftX, LeftY,
        HeightRight, OffsetRight, RightStart, RightEnd, RightRotate, RightX, RightY,
        HeightFront, FrontStart, FrontEnd, FrontRotate, FrontX, FrontY, Front2Start, FrontFilterNum,
        ParamCount
    };

    explicit CalibrationPage(QWidget *parent = nullptr);
    ~CalibrationPage() override;

    // The running lane the changes go to; either may be null (then only the file and the
    // view change). The view draws the scanners' newest scans.
    // The engine through which the page reaches the lane's scanners (null: none).
    void setLane(Dimensor *engine);

    // Null where no OpenGL context can be made (the offscreen platform).
    GLWidgetCalibration *view() const { return m_view; }
    QSpinBox *spinBox(Param p) const { return m_boxes[size_t(p)]; }
    // The value last committed (or read at construction).
    int value(Param p) const { return m_values[size_t(p)]; }
    // Whether the file held something for the parameter that is no number or out of range.
    bool storedValueFlagged(Param p) const { return m_flagged[size_t(p)]; }

    static QString rangeChangedText() { return QStringLiteral("扫描范围已改变，请重新创建背景"); }

public slots:
    void setHeightLeft(int v);
    void setHeightRight(int v);
    void setOffsetLeft(int v);
    void setOffsetRight(int v);
    void setLeftStart(int v);
    void setLeftEnd(int v);
    void setLeftRotate(int v);
    void setRightStart(int v);
    void setRightEnd(int v);
    void setRightRotate(int v);
    void setHeightFront(int v);
    void setFrontStart(int v);
    void setFrontEnd(int v);
    void setFrontRotate(int v);
    void setFrontX(int v);
    void setFrontY(int v);
    void setFront2Start(int v);
    void setFrontFilterNum(int v);
    void setLeftX(int v);
    void setLeftY(int v);
    void setRightX(int v);
    void setRightY(int v);
    void setSideSetting(bool checked);
    void setFrontSetting(bool checked);
    void StartCalibration();
    QString getParameterDB(const QString &paraname, const QString &def);
    void setParameterDB(const QString &paraname, const QString &value);

private:
    void build();
    void load();
    // Checks, writes and pushes one committed value; false (box back to its old value,
    // file and devices untouched) when it is refused.
    bool commit(Param p, int v);
    // The refusal text for a range that would read outside the beam tables, or empty.
    QString rangeRefusal(Param p, int v) const;
    void push(Param p, int v);
    void pushToView(Param p, int v);
    void rangeChanged();

    Dimensor *m_engine = nullptr;
    GLWidgetCalibration *m_view = nullptr;
    std::array<QSpinBox *, ParamCount> m_boxes{};
    std::array<int, ParamCount> m_values{};
    std::array<bool, ParamCount> m_flagged{};
    QRadioButton *m_side = nullptr;
    QRadioButton *m_front = nullptr;
    QToolButton *m_start = nullptr;
    QLabel *m_info = nullptr;
    int m_frontBeamLimit = 528;
};
