#include "installer/BrevondApp.h"

#include "installer/FileTypeAccess.h"
#include "installer/ScreenSetPackage.h"
#include "installer/StopSignals.h"
#include "platform/core/InstallJournal.h"
#include "platform/core/MessageBox.h"

#include <cstdio>
#include <strings.h>

using brevond::PackageKind;

bool CBrevondApp::IsAutomationSwitch(const std::string& arg)
{
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
    const char* name = arg.c_str() + 1;
    return ::strcasecmp(name, "Automation") == 0 || ::strcasecmp(name, "Embedding") == 0;
}

int CBrevondApp::InitInstance(const std::vector<std::string>& args)
{
    // The automation object's activation file follows Brevond wherever it was started from.
    const brevond::XdgFolders xdg = brevond::XdgFolders::FromEnvironment();
    std::string error;
    const bool activation = brevond::WriteActivationFile(ExecutablePath, xdg, error);
    if (!activation) std::fprintf(stderr, "Brevond: %s\n", error.c_str());

    if (args.empty()) return Register() == 0 && activation ? 0 : 1;
    if (args.size() > 1)
    {
        std::string line;
        for (const std::string& a : args)
            line += (line.empty() ? "" : " ") + a;
        platform::MessageBox("Brevond installs one package at a time; it was given: " + line, "Error",
                             platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    }
    return Install(args.front());
}

int CBrevondApp::Install(std::string package)
{
    if (package.size() >= 2 && package.front() == '"' && package.back() == '"')
        package = package.substr(1, package.size() - 2);

    const PackageKind kind = brevond::KindOfPackage(package);
    auto refuse = [](const std::string& text)
    {
        platform::MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    };
    if (kind == PackageKind::Unknown)
        return refuse(
            package +
            " is not a package Brevond installs: plug-ins end in \".kvp\", screen sets in \".kvs\"");
    if (brevond::CBrevondFileOperation::CheckPath(package) == FileOperation::PathFolder)
        return refuse(package + " is a folder, not a package");

    ScreenSet = kind == PackageKind::ScreenSet;
    // One install at a time in a program folder; an install an earlier run left half done
    // is taken back first.
    const platform::InstallLock lock(ProgramFolder);
    if (!lock.Held())
        return refuse(package + " is not installed: another Brevond is installing into " + ProgramFolder +
                      ", or Corvane is starting there; try again once it is done");
    if (const platform::StoppedInstall stopped = platform::FinishStoppedInstall(ProgramFolder); stopped.Found)
    {
        if (!stopped.Finished) return refuse(stopped.Text + " " + package + " is not installed until it is.");
        platform::MessageBox(stopped.Text, Title, platform::MB_OK | platform::MB_ICONWARNING);
    }
    const std::string destination = ScreenSet ? ProgramFolder : ProgramFolder + "/PlugIns";
    brevond::CBrevondFileOperation op(kind);
    op.SetOverwriteMode(true);
    if (!op.Copy(package, destination))
    {
        // Stopped by a signal, nobody may be there to answer a box: the text goes to
        // standard error, where the session's log keeps it.
        if (brevond::StopSignal() != 0)
            std::fprintf(stderr, "Error: %s\n", op.ErrorText().c_str());
        else
            op.ShowError();
        return 1;
    }
    InstalledFile = op.InstalledFile();
    // The install stands: a signal from here on ends Brevond, only a signal Brevond catches
    // (in the program, not in a test that runs it in its own process) waits till now.
    if (CatchesSignals) brevond::ReleaseStopSignals();
    std::string done = ScreenSet ? "ScreenSet Installed!" : "PlugIn Installed!";
    // The machine builder learns which of the folder's files were replaced and where their
    // old bytes are.
    if (!op.Kept().empty())
    {
        done += "\nIt replaced these files, whose old versions are kept beside them:";
        for (const brevond::KeptFile& k : op.Kept())
            done += "\n" + brevond::ShownName(k.Replaced) + " (kept as " + brevond::ShownName(k.Backup) + ")";
    }
    platform::MessageBox(done, Title, platform::MB_OK | platform::MB_ICONINFORMATION);
    // The package is spent; a read-only one asks first. The install stands either way.
    if (!op.Delete(package))
        std::fprintf(stderr, "Brevond: %s: %s\n", package.c_str(), op.ErrorText().c_str());
    return 0;
}

int CBrevondApp::Register()
{
    std::vector<std::string> errors;
    const bool ok =
        brevond::RegisterPackageTypes(ExecutablePath, brevond::XdgFolders::FromEnvironment(), errors);
    for (const std::string& e : errors)
        std::fprintf(stderr, "Brevond: %s\n", e.c_str());
    return ok ? 0 : 1;
}
