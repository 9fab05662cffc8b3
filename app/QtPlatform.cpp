#include "app/QtPlatform.h"

#include "platform/core/MessageBox.h"
#include "platform/core/UiThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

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
    const auto pressed = QMessageBox::StandardButton(box.exec());
    for (const auto& c : choices)
        if (c.button == pressed) return c.answer;
    return platform::SafeAnswer(flags);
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
            QMetaObject::invokeMethod(
                app, [&] { answer = ShowBox(text, caption, flags); }, Qt::BlockingQueuedConnection);
            return answer;
        });
}

void InstallQtUiThreadHandOver()
{
    platform::SetUiThread();
    platform::SetUiThreadCarrier(
        [](const std::function<void()>& work)
        {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app || QThread::currentThread() == app->thread())
            {
                work();
                return;
            }
            QMetaObject::invokeMethod(app, [&work] { work(); }, Qt::BlockingQueuedConnection);
        });
    platform::SetUiThreadPoster(
        [](std::function<void()> work)
        {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
            {
                work();
                return;
            }
            QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
        });
}

} // namespace corvane
