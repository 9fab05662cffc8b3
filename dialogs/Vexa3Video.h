#pragma once
// "Corvane 视频窗口 ": a modeless window with the live camera picture, as it is or filtered
// (edges by magnitude or direction, motion from frame to frame), flipped on request, with a
// cross-hair and its scale. A worker thread takes each new frame, processes it and hands it
// to the window by a queued signal; a frame that comes while the window has not shown the
// one before is dropped. Stop joins the worker before the frames are released.
//
// The frames come from a VideoSource: the camera through Qt Multimedia, or in tests a sink
// fed by hand.

#include <QDialog>
#include <QImage>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QLabel;
class QVideoFrame;
class QVideoSink;

// Where frames come from: a QVideoSink that someone fills, and the capture behind it.
class VideoSource
{
  public:
    VideoSource();
    virtual ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // The capture: false, with LastError, when it cannot start or stop.
    virtual bool Start() { return true; }
    virtual bool Stop() { return true; }
    // The camera set-up: what there is to choose from.
    virtual QString Setup() { return QString(); }
    QString LastError() const { return m_Error; }

    // The sink the capture (or a test) fills.
    QVideoSink* Sink() const { return m_Sink.get(); }
    // The newest frame not taken yet; false when none came since the last one.
    bool TakeFrame(QImage& frame);
    // Frames that reached the sink.
    long Frames() const { return m_Count.load(); }

  protected:
    QString m_Error;

  private:
    void Keep(const QVideoFrame& frame);

    std::unique_ptr<QVideoSink> m_Sink;
    QMutex m_Lock;
    QImage m_Newest;
    bool m_Fresh = false;
    std::atomic<long> m_Count{0};
};

// The system's default camera.
std::unique_ptr<VideoSource> MakeCameraSource();

class Vexa3Video : public QDialog
{
    Q_OBJECT
  public:
    explicit Vexa3Video(std::unique_ptr<VideoSource> source = MakeCameraSource(), QWidget* parent = nullptr);
    ~Vexa3Video() override;

    // Button 1130 (and the opening); button 1131, the close box and destruction.
    void Start();
    void Stop();

    bool Streaming() const { return m_Running.load(); }
    bool WorkerRunning() const { return m_Worker.joinable(); }
    // The picture shown last and how many were shown.
    QImage Shown() const { return m_Shown; }
    long ShownCount() const { return m_ShownCount; }
    long Dropped() const { return m_Dropped.load(); }
    // A processed frame is on its way to the window.
    bool FramePending() const { return m_Pending.load(); }
    VideoSource& Source() { return *m_Source; }

    // Set from the controls by the window; read by the worker each pass.
    std::atomic<int> Mode{-1};
    std::atomic<int> FlipOn{0};
    std::atomic<int> CrossHairsOn{1};

  signals:
    void FrameReady(QImage picture);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Work();
    void ShowFrame(const QImage& picture);
    void Fail();

    std::unique_ptr<VideoSource> m_Source;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Pending{false}; // a frame is on its way to the window
    std::atomic<long> m_Dropped{0};
    std::thread m_Worker;
    bool m_Opened = false;
    bool m_Images = false; // the capture's images are held (from Start to Stop)
    QLabel* m_Picture;
    QImage m_Shown;
    long m_ShownCount = 0;
};
