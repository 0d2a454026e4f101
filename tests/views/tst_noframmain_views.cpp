// The main window's 3D view and calibration page in their places, in a real window on
// Xvfb with OpenGL: a completion shows the engine's point cloud marked against the form's
// declared values, the view buttons and the completion place the camera.
#include "GlTestSupport.h"

#include "../ui/WorkflowFixture.h"

#include "ui/CalibrationPage.h"
#include "views/GLWidget.h"
#include "views/GLWidgetCalibration.h"

#include <QCheckBox>
#include <QWindow>

class TstNoFramMainViews : public QObject
{
    Q_OBJECT

    // A box 10000 x 2500 x 3600 seen by both sides, eleven frames a side 1000 mm apart.
    static PassageResult boxPassage()
    {
        FrameList left, right;
        for (int i = 0; i <= 10; ++i) {
            ScanFrame l, r;
            l.side = true;
            r.side = false;
            l.position = r.position = 20000 - i * 1000;
            l.points = {{1250, 3000}, {1250, 3600.7}, {0, 3600}};
            r.points = {{-1250, 3000}, {-1250, 3600}};
            left.push_back(l);
            right.push_back(r);
        }
        PassageResult p;
        p.leftFrames = std::make_shared<const FrameList>(std::move(left));
        p.rightFrames = std::make_shared<const FrameList>(std::move(right));
        p.overallWidth = 2500;
        p.overallHeight = 3600;
        p.overallLength = 10000;
        return p;
    }

private slots:
    void viewsInTheirPlaces()
    {
        WorkflowFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        GLWidget *view = f.window->view3D();
        QVERIFY(view);
        QCOMPARE(view->parentWidget(), f.window->place("widget_3D"));
        QVERIFY(view->isVisible());
        CalibrationPage *page = f.window->calibrationPage();
        QVERIFY(page);
        QCOMPARE(page->parentWidget(), f.window->place("widget_Calibration"));
        QVERIFY(page->view());
        // Neither view makes Qt compose the whole window through OpenGL, which on a
        // software renderer costs a full-window upload at every status-line change.
        QCOMPARE(f.window->windowHandle()->surfaceType(), QSurface::RasterSurface);
    }

    void completionShowsTheVehicle()
    {
        WorkflowFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        GLWidget *view = f.window->view3D();
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle(QStringLiteral("H21 中型普通货车"), QStringLiteral("9000"));
        f.window->form().cb_CheckType.index = int(CheckType::NewVehicle);
        // The form's own 3D reset on a new measurement leaves the front view of nothing.
        QCOMPARE(view->eye().z, 10.0f);
        QVERIFY(f.measure());
        // The engine hands the passage over with the completion's values and its frames.
        PassageResult p = boxPassage();
        p.length = 10000;
        p.width = 2500;
        p.height = 3600;
        f.complete(p);
        QCOMPARE(view->frameCount(), 22);
        QCOMPARE(view->pointCount(), 55);
        // Declared 9000 x 2500 x 3600: only the length is over (limit 9090), the rear frames.
        QCOMPARE(view->limits().length, 9000.0);
        QCOMPARE(view->limits().width, 2500.0);
        QVERIFY(view->overLimitPointCount() > 0);
        // The completion ends with the top view of the measured size.
        QCOMPARE(view->eye().y, 10000.0f);
        QCOMPARE(view->up().x, -1.0f);
        const QImage top = view->grabFramebuffer();
        gltest::keep(top, QStringLiteral("window-top"));
        // The window shows that frame once the view's render thread has drawn it.
        QTRY_COMPARE(view->grab().toImage().convertToFormat(QImage::Format_RGB32),
                     top.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(f.window->windowHandle()->surfaceType(), QSurface::RasterSurface);

        f.click("pb_widget_3DFrontView");
        QCOMPARE(view->eye().y, 1800.0f);
        QCOMPARE(view->eye().z, 10000 * 0.4f / 0.364f);
        f.click("pb_widget_3DMaxLeftView");
        QCOMPARE(view->eye().x, 10000 * 0.45f / 0.5f);
        QCOMPARE(view->eye().y, 3600.0f);
        gltest::keep(view->grabFramebuffer(), QStringLiteral("window-side"));
        gltest::keepScreen(QStringLiteral("window-side-screen"));

        // Unticking "三维轮廓" drops the vehicle.
        auto *outline = f.child<QCheckBox>("cb_3d2d");
        outline->setChecked(true);
        outline->setChecked(false);
        QCOMPARE(view->frameCount(), 0);
    }
};

LANE_GL_TEST_MAIN(TstNoFramMainViews)
#include "tst_noframmain_views.moc"
