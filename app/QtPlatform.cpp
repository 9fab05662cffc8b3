#include "app/QtPlatform.h"

#include "platform/core/MessageBox.h"
#include "platform/core/UiThread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace corvane
{

namespace
{
int ShowBox(const std::string& text, const std::string& caption, unsigned flags)
{
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowTitle(QString::fromStdString(caption.empty() ? "Corvane" : caption));
    box.setText(QString::fromStdString(text));
    switch (flags & 0x70)
    {
    case platform::MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case platform::MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case platform::MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case platform::MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Choice
    {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<Choice> choices;
    switch (flags & platform::MB_TYPEMASK)
    {
    case platform::MB_OKCANCEL:
        choices = {{QMessageBox::Ok, platform::IDOK}, {QMessageBox::Cancel, platform::IDCANCEL}};
        break;
    case platform::MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, platform::IDYES},
                   {QMessageBox::No, platform::IDNO},
                   {QMessageBox::Cancel, platform::IDCANCEL}};
        break;
    case platform::MB_YESNO:
        choices = {{QMessageBox::Yes, platform::IDYES}, {QMessageBox::No, platform::IDNO}};
        break;
    default:
        choices = {{QMessageBox::Ok, platform::IDOK}};
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (const auto& c : choices)
        buttons |= c.button;
    box.setStandardButtons(buttons);
    // A question whose Yes starts or moves the machine: Enter, Space (the button with the
    // focus) and Esc all answer No; only a deliberate Yes moves it.
    if ((flags & platform::MB_DEFBUTTON2) && choices.size() >= 2)
    {
        QAbstractButton* second = box.button(choices[1].button);
        box.setDefaultButton(choices[1].button);
        box.setEscapeButton(second);
        second->setFocus();
    }
    const auto pressed = QMessageBox::StandardButton(box.exec());
    for (const auto& c : choices)
        if (c.button == pressed) return c.answer;
    return platform::SafeAnswer(flags);
}

// Work other threads hand to the user-interface thread. The work itself, and the wait of
// a thread that needs it done, pass through the standard library's locks; Qt's event
// queue carries only a call by name, which Qt makes and frees itself. So everything handed
// over is ordered by locks the thread checker sees, and the order of posted and awaited
// work is kept.
class UiThreadQueue : public QObject
{
    Q_OBJECT

public:
    void Post(std::function<void()> work)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(work));
        }
        QMetaObject::invokeMethod(this, "RunNext", Qt::QueuedConnection);
    }

    // Runs work on the user-interface thread and returns once it has run.
    void RunAndWait(const std::function<void()>& work)
    {
        struct Done
        {
            std::mutex Mutex;
            std::condition_variable Signal;
            bool Finished = false;
        };
        auto done = std::make_shared<Done>();
        Post(
            [&work, done]
            {
                work();
                std::lock_guard<std::mutex> lock(done->Mutex);
                done->Finished = true;
                done->Signal.notify_all();
            });
        std::unique_lock<std::mutex> lock(done->Mutex);
        done->Signal.wait(lock, [&] { return done->Finished; });
    }

    Q_INVOKABLE void RunNext()
    {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

// The queue of the application's thread, made there by the first hand-over installed.
// It lives as long as the process, for threads that still post while the program ends.
std::atomic<UiThreadQueue*> g_queue{nullptr};

UiThreadQueue* Queue()
{
    return g_queue.load(std::memory_order_acquire);
}
} // namespace

void InstallQtMessageBox()
{
    platform::SetMessageBoxHandler(
        [](const std::string& text, const std::string& caption, unsigned flags)
        {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return platform::SafeAnswer(flags);
            if (QThread::currentThread() == app->thread()) return ShowBox(text, caption, flags);
            // Another thread asks: the UI thread shows the box, this thread waits.
            int answer = platform::SafeAnswer(flags);
            if (UiThreadQueue* queue = Queue())
                queue->RunAndWait([&] { answer = ShowBox(text, caption, flags); });
            return answer;
        });
}

void InstallQtUiThreadHandOver()
{
    platform::SetUiThread();
    if (QCoreApplication* app = QCoreApplication::instance())
    {
        UiThreadQueue* queue = Queue();
        if (!queue || queue->thread() != app->thread())
        {
            queue = new UiThreadQueue;
            queue->moveToThread(app->thread());
            g_queue.store(queue, std::memory_order_release);
        }
    }
    platform::SetUiThreadCarrier(
        [](const std::function<void()>& work)
        {
            QCoreApplication* app = QCoreApplication::instance();
            UiThreadQueue* queue = Queue();
            if (!app || !queue || QThread::currentThread() == app->thread())
            {
                work();
                return;
            }
            queue->RunAndWait(work);
        });
    platform::SetUiThreadPoster(
        [](std::function<void()> work)
        {
            QCoreApplication* app = QCoreApplication::instance();
            UiThreadQueue* queue = Queue();
            if (!app || !queue)
            {
                work();
                return;
            }
            queue->Post(std::move(work));
        });
}

} // namespace corvane

#include "QtPlatform.moc"
