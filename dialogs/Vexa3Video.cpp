/*
 * Carries camera pictures from a capture sink to a label on screen. The sink's callback leaves the
 * newest picture in a one-place store under a lock; a worker thread polls that store, runs the
 * filter pipeline and emits a queued signal; the window's thread paints the result. The control
 * settings, the run flag and the pending flag are atomics shared by window and worker. Start opens
 * the source before it launches the worker, and Stop joins the worker before it closes the source.
 */
#include "dialogs/Vexa3Video.h"

#include "dialogs/VideoTools.h"
#include "platform/core/MessageBox.h"

#include <QButtonGroup>
#include <QCamera>
#include <QCameraDevice>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

#include <chrono>

// ---- the frame source -------------------------------------------------------------------

VideoSource::VideoSource() : m_Sink(std::make_unique<QVideoSink>())
{
    // The sink reports on whatever thread delivers the frame: keep it under the lock.
    QObject::connect(m_Sink.get(), &QVideoSink::videoFrameChanged, m_Sink.get(),
                     [this](const QVideoFrame& frame) { Keep(frame); }, Qt::DirectConnection);
}

// Defined here because the header only forward-declares QVideoSink, and unique_ptr needs the full
// type to delete it.
VideoSource::~VideoSource() = default;

void VideoSource::Keep(const QVideoFrame& frame)
{
    // Converting before the lock is taken keeps TakeFrame from waiting on it. A frame that cannot
    // be converted leaves the stored picture and the count alone.
    QImage picture = frame.toImage();
    if (picture.isNull()) return;
    QMutexLocker lock(&m_Lock);
    m_Newest = std::move(picture);
    m_Fresh = true;
    ++m_Count;
}

bool VideoSource::TakeFrame(QImage& frame)
{
    QMutexLocker lock(&m_Lock);
    if (!m_Fresh) return false;
    // QImage shares its pixels, so this copy is cheap under the lock; Keep replaces m_Newest as a
    // whole and so leaves the caller's picture intact.
    frame = m_Newest;
    m_Fresh = false;
    return true;
}

namespace
{
// The default camera into the source's sink.
class CameraSource : public VideoSource
{
  public:
    bool Start() override
    {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
        {
            m_Error = "No camera was found on this computer.";
            return false;
        }
        m_Camera = std::make_unique<QCamera>(device);
        m_Session = std::make_unique<QMediaCaptureSession>();
        m_Session->setCamera(m_Camera.get());
        m_Session->setVideoSink(Sink());
        m_Camera->start();
        if (m_Camera->error() != QCamera::NoError)
        {
            m_Error = m_Camera->errorString();
            return false;
        }
        return true;
    }
    bool Stop() override
    {
        if (m_Camera) m_Camera->stop();
        m_Session.reset();
        m_Camera.reset();
        return true;
    }
    QString Setup() override
    {
        QString list;
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            list += d.description() + (d.isDefault() ? " (default)\n" : "\n");
        return list.isEmpty() ? QString("No camera was found on this computer.") : list;
    }

  private:
    // Declared before the session: members are destroyed in reverse order, so the session that
    // points at the camera goes first, as in Stop.
    std::unique_ptr<QCamera> m_Camera;
    std::unique_ptr<QMediaCaptureSession> m_Session;
};

// Rest after each pass of the worker: it limits the polling to about 200 passes a second and
// lengthens the join in Stop by about 5 ms.
constexpr auto PassRest = std::chrono::milliseconds(5);
} // namespace

std::unique_ptr<VideoSource> MakeCameraSource()
{
    return std::make_unique<CameraSource>();
}

// ---- the window -----------------------------------------------------------------------------

Vexa3Video::Vexa3Video(std::unique_ptr<VideoSource> source, QWidget* parent)
    : QDialog(parent), m_Source(std::move(source))
{
    setObjectName("164");
    setWindowTitle(QString::fromUtf8("Corvane 视频窗口 "));
    setModal(false);
    // A window without a parent: it never keeps the program running once the main window closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* top = new QHBoxLayout(this);
    m_Picture = new QLabel(this);
    m_Picture->setObjectName("1127");
    m_Picture->setMinimumSize(320, 240);
    m_Picture->setAlignment(Qt::AlignCenter);
    m_Picture->setStyleSheet("background: black");
    top->addWidget(m_Picture, 1);
    auto* side = new QVBoxLayout;
    top->addLayout(side);

    auto button = [this, side](int id, const char* caption)
    {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::number(id));
        // In a QDialog push buttons are auto-default, and Enter would press one of them.
        b->setAutoDefault(false);
        side->addWidget(b);
        return b;
    };
    QPushButton* setup = button(1129, "安装摄像头");
    auto* modes = new QButtonGroup(this);
    const struct
    {
        int Id;
        const char* Caption;
        int Mode;
    } radios[] = {{1137, "Original", video::ModeOriginal},
                  {1132, "Edge (Magnitude Detect)", video::ModeEdgeMagnitude},
                  {1133, "Edge (Direction Detect)", video::ModeEdgeDirection},
                  {1134, "Motion (Frame to Frame)", video::ModeMotion}};
    for (const auto& r : radios)
    {
        auto* radio = new QRadioButton(r.Caption, this);
        radio->setObjectName(QString::number(r.Id));
        // Checked before toggled is connected, so nothing is written to Mode here; its initial -1
        // has to match the button checked at the start. CrossHairs and CrossHairsOn depend on each
        // other in the same way.
        radio->setChecked(r.Mode == video::ModeOriginal);
        modes->addButton(radio);
        side->addWidget(radio);
        const int mode = r.Mode;
        connect(radio, &QRadioButton::toggled, this,
                [this, mode](bool on)
                {
                    if (on) Mode = mode;
                });
    }
    auto* flip = new QCheckBox("Flip Image", this);
    flip->setObjectName("1136");
    auto* cross = new QCheckBox("CrossHairs", this);
    cross->setObjectName("1138");
    cross->setChecked(true);
    side->addWidget(flip);
    side->addWidget(cross);
    connect(flip, &QCheckBox::toggled, this, [this](bool on) { FlipOn = on ? 1 : 0; });
    connect(cross, &QCheckBox::toggled, this, [this](bool on) { CrossHairsOn = on ? 1 : 0; });
    QPushButton* start = button(1130, "Start Video Stream");
    QPushButton* stop = button(1131, "Stop Video Stream");
    QPushButton* ok = button(1, "确定");
    side->addStretch(1);
    connect(setup, &QPushButton::clicked, this,
            [this] { platform::MessageBox(m_Source->Setup().toStdString(), "Camera", platform::MB_OK); });
    connect(start, &QPushButton::clicked, this, &Vexa3Video::Start);
    connect(stop, &QPushButton::clicked, this, &Vexa3Video::Stop);
    // OK hides the window; the stream goes on.
    connect(ok, &QPushButton::clicked, this, &Vexa3Video::hide);
    // Frames cross from the worker to the window by the event queue.
    connect(this, &Vexa3Video::FrameReady, this, &Vexa3Video::ShowFrame, Qt::QueuedConnection);
}

Vexa3Video::~Vexa3Video()
{
    // The worker uses this object's members, and destroying a std::thread that is still joinable
    // ends the program.
    Stop();
}

void Vexa3Video::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_Opened) return;
    // Set before Start, so only the first show starts the stream by itself, even if that start
    // fails; after a close, button 1130 starts it again.
    m_Opened = true;
    Start();
}

void Vexa3Video::closeEvent(QCloseEvent* event)
{
    Stop();
    hide();
    event->ignore();
}

void Vexa3Video::Fail()
{
    platform::MessageBox(m_Source->LastError().toStdString(), "VideoOCX Error", platform::MB_OK);
}

void Vexa3Video::Start()
{
    if (m_Images) return;
    if (!m_Source->Start())
    {
        Fail();
        return;
    }
    m_Images = true;
    // Must be true before the thread exists, or Work could see false and end at once.
    m_Running = true;
    m_Worker = std::thread([this] { Work(); });
}

void Vexa3Video::Stop()
{
    // Makes a repeated call harmless, as when the window is closed and then destroyed.
    if (!m_Running && !m_Worker.joinable()) return;
    // The worker leaves its pass and ends before anything it uses is released.
    m_Running = false;
    if (m_Worker.joinable()) m_Worker.join();
    if (!m_Source->Stop()) Fail();
    m_Images = false;
}

void Vexa3Video::Work()
{
    video::Pipeline pipeline;
    QImage frame;
    while (m_Running.load())
    {
        if (m_Source->TakeFrame(frame))
        {
            // The settings are read once per taken frame, so a change shows from the next frame
            // on. A frame dropped below has still been processed, so motion compares frames taken,
            // not frames shown.
            QImage shown = pipeline.Process(frame, Mode.load(), FlipOn.load() != 0, CrossHairsOn.load() != 0);
            // The window has not shown the frame before yet: this one is dropped.
            if (m_Pending.exchange(true))
                ++m_Dropped;
            else
                emit FrameReady(shown);
        }
        std::this_thread::sleep_for(PassRest);
    }
}

void Vexa3Video::ShowFrame(const QImage& picture)
{
    // Runs on the window's thread, where pixmaps may be made. Clearing the flag first lets the
    // worker queue the next picture while this one is painted. A picture queued before Stop still
    // arrives here afterwards and clears the flag.
    m_Pending = false;
    m_Shown = picture;
    ++m_ShownCount;
    m_Picture->setPixmap(QPixmap::fromImage(picture));
}
