// Any bytes as a screen-set file. The reader takes the file or refuses it; what it takes is
// written and read back to the same controls and colours. Then the screens load the file as
// the operator's "Layout": a refused set leaves no controls and says why, a taken one builds
// its controls, and every page of it shows and paints.
#include "app/ScreenSetFile.h"
#include "app/Vexa4View.h"
#include "app/tests/FakeMachine.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace corvane;

std::string g_Folder;

// The application and the screens live from the first input to the end of the run. They are
// ended by an exit handler registered once Qt's own statics exist (the first paint of text
// makes its font caches), so that the view and the application go before those statics and
// free what they hold, instead of in a static destructor after Qt's thread storage is gone.
struct Screens
{
    Screens()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "screen_set_fuzz";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        // Boxes are answered at once: the fuzzer has no operator.
        platform::SetMessageBoxHandler([](const std::string&, const std::string&, unsigned)
                                       { return platform::IDOK; });
        g_Folder = (fs::temp_directory_path() / ("screen_set_fuzz-" + std::to_string(::getpid()))).string();
        fs::create_directories(g_Folder);
        std::atexit([] { std::error_code ec; fs::remove_all(g_Folder, ec); });
        auto m = std::make_unique<FakeMachine>();
        machine = m.get();
        view = std::make_unique<CVexa4View>(std::move(m), QString::fromStdString(g_Folder));
        view->resize(320, 240);
        QImage picture(160, 120, QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.drawText(QPointF(4, 20), QStringLiteral("Cycle Start 0123456789"));
        painter.end();
        view->render(&picture);
    }
    std::unique_ptr<QApplication> app;
    FakeMachine* machine = nullptr;
    std::unique_ptr<CVexa4View> view;
};

Screens* g_Screens = nullptr;

Screens& TheScreens()
{
    if (g_Screens == nullptr)
    {
        g_Screens = new Screens;
        std::atexit(
            []
            {
                Screens* s = std::exchange(g_Screens, nullptr);
                s->view.reset();
                s->app.reset();
                delete s;
            });
    }
    return *g_Screens;
}

[[noreturn]] void Finding()
{
    __builtin_trap();
}

// Reads a set, writes it and reads it back: the controls and colours must stay.
void RoundTrip(std::string_view bytes)
{
    ScreenSetFile file;
    const ScreenSetStatus status = ReadScreenSet(bytes, file);
    if (status != ScreenSetStatus::Ok && status != ScreenSetStatus::ColoursMissing)
    {
        if (!file.Records.empty()) Finding();
        return;
    }
    ScreenSetFile again;
    if (ReadScreenSet(WriteScreenSet(file), again) == ScreenSetStatus::BadCount) Finding();
    if (again.Records != file.Records) Finding();
    if (status == ScreenSetStatus::Ok && again.Colours != file.Colours) Finding();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Screens& s = TheScreens();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RoundTrip(bytes);

    platform::WriteFileWhole(g_Folder + "/fuzz.set", bytes);
    const bool loaded = s.view->LoadScreenSet("fuzz.set");
    if (!loaded && !s.view->Controls.empty()) Finding();
    if (!loaded && s.view->LoadError.isEmpty()) Finding();
    // Every page the set uses shows in turn, ticks and paints.
    std::set<int> pages;
    for (const auto& c : s.view->Controls)
        if (pages.size() < 4) pages.insert(c->Page());
    QImage picture(160, 120, QImage::Format_RGB32);
    for (int page : pages)
    {
        s.machine->SetRequestedPage(page);
        s.view->ServiceTick();
        s.view->render(&picture);
    }
    return 0;
}
