#pragma once
// Brevond, the package installer. Started with a package's path (as the desktop starts it
// when a package is opened) it installs the package into Corvane's folders, says so and
// deletes the package; started without one it registers the package types for the
// current user. It lives in Corvane's program folder and never talks to Corvane.

#include "installer/BrevondFileOperation.h"
#include "platform/core/InstallJournal.h"

#include <string>
#include <vector>

class CBrevondApp
{
  public:
    // The title of Brevond's message boxes.
    static constexpr const char* Title = "Brevond";

    // Corvane's program folder (Brevond's own), and Brevond's own path, which the
    // registrations name.
    std::string ProgramFolder;
    std::string ExecutablePath;

    // Runs one command line (without the program's name) and returns the exit status:
    // 0 when the package was installed or the types registered, 1 otherwise.
    int InitInstance(const std::vector<std::string>& args);

    // "-Automation" and "-Embedding", also with "/", in any case: the automation object
    // is asked for, and nothing is installed or registered.
    static bool IsAutomationSwitch(const std::string& arg);

    // What the last install did.
    bool ScreenSet = false;
    std::string InstalledFile;

    // Finishes the take-back of an install an earlier run left half done, unless another
    // process holds the folder (the automation object's run calls it alone); what it did is told in
    // a box, unless the install about to begin refuses with it.
    platform::StoppedInstall TakeBackStoppedInstall(const platform::InstallLock& lock, bool installing);

  private:
    int Install(std::string package, const platform::InstallLock& lock,
                const platform::StoppedInstall& stopped);
    int Register();
};
