#include "installer/BrevondApp.h"

#include "installer/FileTypeAccess.h"
#include "installer/ScreenSetPackage.h"
#include "installer/StopSignals.h"
#include "platform/core/InstallJournal.h"
#include "platform/core/MessageBox.h"

#include <cstdio>
#include <cstring>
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
    // Whatever it was started for, Brevond first finishes an install that an earlier run
    // left half done. It holds the program folder from here on, so that no other Brevond
    // installs meanwhile; one that holds it now is left its install.
    const platform::InstallLock lock(ProgramFolder);
    const platform::StoppedInstall stopped = TakeBackStoppedInstall(lock, args.size() == 1);
    const bool clear = !stopped.Found || stopped.Finished;

    // The automation object's activation file follows Brevond wherever it was started from.
    const brevond::XdgFolders xdg = brevond::XdgFolders::FromEnvironment();
    std::string error;
    const bool activation = brevond::WriteActivationFile(ExecutablePath, xdg, error);
    if (!activation) std::fprintf(stderr, "Brevond: %s\n", error.c_str());

    if (args.empty()) return Register() == 0 && activation && clear ? 0 : 1;
    if (args.size() > 1)
    {
        std::string line;
        for (const std::string& a : args)
            line += (line.empty() ? "" : " ") + a;
        platform::MessageBox("Brevond installs one package at a time; it was given: " + line, "Error",
                             platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    }
    return Install(args.front(), lock, stopped);
}

platform::StoppedInstall CBrevondApp::TakeBackStoppedInstall(const platform::InstallLock& lock,
                                                             bool installing)
{
    const platform::StoppedInstall stopped = platform::FinishStoppedInstall(ProgramFolder, lock);
    // A take-back that could not finish refuses the install, in the install's own box.
    if (stopped.Found && (stopped.Finished || !installing))
        platform::MessageBox(stopped.Text, Title,
                             platform::MB_OK |
                                 (stopped.Finished ? platform::MB_ICONWARNING : platform::MB_ICONERROR));
    return stopped;
}

int CBrevondApp::Install(std::string package, const platform::InstallLock& lock,
                         const platform::StoppedInstall& stopped)
{
    if (package.size() >= 2 && package.front() == '"' && package.back() == '"')
        package = package.substr(1, package.size() - 2);

    const PackageKind kind = brevond::KindOfPackage(package);
    auto refuse = [](const std::string& text)
    {
        platform::MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    };
    if (stopped.Found && !stopped.Finished)
        return refuse(stopped.Text + " " + package + " is not installed until it is.");
    if (kind == PackageKind::Unknown)
        return refuse(
            package +
            " is not a package Brevond installs: plug-ins end in \".kvp\", screen sets in \".kvs\"");
    const int packageIs = brevond::CBrevondFileOperation::CheckPath(package);
    const int why = errno;
    // A package that cannot be looked at is neither missing nor a folder: why is said.
    if (packageIs == FileOperation::PathError)
        return refuse(package + " cannot be installed: it cannot be examined (" + std::strerror(why) + ")");
    if (packageIs == FileOperation::PathFolder) return refuse(package + " is a folder, not a package");

    ScreenSet = kind == PackageKind::ScreenSet;
    // One install at a time in a program folder.
    if (lock.Busy())
        return refuse(package + " is not installed: another Brevond is installing into " + ProgramFolder +
                      ", or Corvane is starting there; try again once it is done");
    if (!lock.Held())
        return refuse(package + " is not installed: the program folder " + ProgramFolder +
                      " cannot be opened (" + std::strerror(lock.Error()) + ")");
    const std::string destination = ScreenSet ? ProgramFolder : ProgramFolder + "/PlugIns";
    brevond::CBrevondFileOperation op(package, kind);
    op.SetOverwriteMode(true);
    if (!op.Copy(package, destination))
    {
        // Stopped by a signal, nobody may be there to answer: the box stays off the screen
        // and its text goes to standard error, where the session's log keeps it.
        op.ShowError();
        return 1;
    }
    InstalledFile = op.InstalledFile();
    std::string done = ScreenSet ? "ScreenSet Installed!" : "PlugIn Installed!";
    // The machine builder learns which of the folder's files were replaced and where their
    // old bytes are.
    if (!op.Kept().empty())
    {
        done += "\nIt replaced these files, whose old versions are kept beside them:";
        for (const brevond::KeptFile& k : op.Kept())
            done += "\n" + brevond::ShownName(k.Replaced) + " (kept as " + brevond::ShownName(k.Backup) + ")";
    }
    // What the install left of what it no longer needs, and what the operator can do.
    if (!op.Left().empty()) done += "\n" + op.Left();
    // A stop asked for once the install stood leaves it standing, and is told with it.
    if (const int signal = brevond::StopSignal(); signal != 0)
        done += std::string("\nBrevond was stopped (") + brevond::SignalName(signal) +
                ") once the package stood installed; it stays installed.";
    platform::MessageBox(done, Title,
                         platform::MB_OK |
                             (op.Left().empty() ? platform::MB_ICONINFORMATION : platform::MB_ICONWARNING));
    // The package is spent; a read-only one asks first (after a stop, the question is
    // answered as refused and the package stays). The install stands either way.
    if (!op.Delete(package))
        std::fprintf(
            stderr,
            "Brevond: %s stays installed, but the package could not be removed (%s): remove it by hand.\n",
            package.c_str(), op.ErrorText().c_str());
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
