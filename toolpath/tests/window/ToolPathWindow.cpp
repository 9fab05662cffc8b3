// The mill tool-path view in a real window, for a screenshot to be compared with what it
// rendered: the demo program loaded on the virtual device, the view at the default screen set's
// size inside a frame of other widgets. Once the window has been painted it writes, into the
// folder it is given, "render.png" (the view's render image of the frame on screen) and
// "ready.txt" ("WINDOW X Y WIDTH HEIGHT": the frame's X window id and the view's rectangle in
// it); it stays on screen until a file "done" appears there (at most five minutes).
// Usage: toolpath_window FOLDER (run on an X server: QT_QPA_PLATFORM unset or xcb).

#include "engine/tests/RunRig.h"
#include "toolpath/EngineToolPathSource.h"
#include "toolpath/ToolPath.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <string>

using namespace corvane;
using testing_support::RunRig;

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: toolpath_window FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);

    RunRig rig(RunRig::Driver::VirtualDevice);
    if (!rig.Load(std::string(CORVANE_SOURCE_DIR) + "/resources/GCode/Demo.tap"))
    {
        std::fprintf(stderr, "the demo did not load: %s\n", rig.E().StatusLine().c_str());
        return 1;
    }
    MotionEngine& e = rig.E();
    // The tool stands in the job, so that the cross-hair, the plumb line and the cone are drawn
    // with the path, the compass and the status strip.
    e.MachinePosition[0] = 30;
    e.MachinePosition[1] = 20;
    e.MachinePosition[2] = -5;

    QWidget frame;
    frame.setWindowTitle("Tool path window");
    frame.setStyleSheet("background: rgb(40, 60, 90)");
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(37, 23, 51, 19);
    layout->addWidget(new QLabel("Demo.tap"));
    EngineToolPathSource source(e);
    auto* view = new ToolPath(source);
    view->setFixedSize(416, 340); // the default screen set's tool-path control
    layout->addWidget(view);
    frame.show();
    if (!QTest::qWaitForWindowExposed(&frame, 60000))
    {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    // The ticks a screen gives the view, until the path list is built and painted.
    QElapsedTimer waited;
    waited.start();
    do
    {
        view->Update();
        view->repaint();
        QTest::qWait(50);
    } while ((view->PathList() == 0 || view->FontListBase() == 0 || view->LastFrameKind() == 0) &&
             waited.elapsed() < 60000);
    if (view->PathList() == 0 || view->FontListBase() == 0)
    {
        std::fprintf(stderr, "no path list or no font\n");
        return 1;
    }
    // One more whole frame, painted now: the picture on screen is the one written.
    view->RequestFullRedraw();
    view->repaint();
    QTest::qWait(200);
    if (!view->GrabRenderImage().save(folder + "/render.png"))
    {
        std::fprintf(stderr, "render.png could not be written\n");
        return 1;
    }
    const QPoint at = view->mapTo(&frame, QPoint(0, 0));
    QFile ready(folder + "/ready.tmp");
    if (!ready.open(QIODevice::WriteOnly)) return 1;
    ready.write(QString("%1 %2 %3 %4 %5\n")
                    .arg(frame.winId())
                    .arg(at.x())
                    .arg(at.y())
                    .arg(view->width())
                    .arg(view->height())
                    .toUtf8());
    ready.close();
    QFile::rename(folder + "/ready.tmp", folder + "/ready.txt");

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         if (QFile::exists(folder + "/done") || waited.elapsed() > 360000) app.quit();
                     });
    poll.start(100);
    return app.exec();
}
