#pragma once
// The application object and a scratch program folder for the screen tests.

#include <QApplication>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace corvane
{

inline QApplication* TestApp()
{
    static int argc = 1;
    static char name[] = "app_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A fresh copy of the built program folder, removed at the end.
struct ScratchProgramFolder
{
    std::filesystem::path dir;
    explicit ScratchProgramFolder(const std::string& tag)
    {
        namespace fs = std::filesystem;
        dir = fs::temp_directory_path() / ("corvane-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::copy(CORVANE_PROGRAM_DIR, dir, fs::copy_options::recursive);
        // What a run of the program left there (backups, an agreed notice) is not
        // part of the installation the tests start from.
        fs::remove_all(dir / "xmlbackups");
        // The profiles as shipped: the build copies them only into a folder that has none.
        for (const char* profile : {"Vexa3Mill.xml", "Vexa3Lathe.xml"})
            fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "resources/profiles" / profile, dir / profile,
                          fs::copy_options::overwrite_existing);
    }
    ~ScratchProgramFolder() { std::filesystem::remove_all(dir); }
    QString Path() const { return QString::fromStdString(dir.string()); }
};

} // namespace corvane
