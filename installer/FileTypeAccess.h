#pragma once
// Registration of the two package types with the desktop, for the current user alone:
// a shared-MIME-info package naming "*.kvp" and "*.kvs", Brevond's icon, a desktop entry
// that opens both types with Brevond, Brevond as their default application in
// mimeapps.list (the user's other lines kept), and the D-Bus activation file of the
// automation object. Each file is written whole and only when its contents change, so a
// second registration leaves every file as it was.

#include <string>
#include <vector>

// One package type as the desktop is told of it.
class CGCFileTypeAccess
{
  public:
    void SetExtension(const std::string& extension) { m_Extension = extension; }
    void SetShellOpenCommand(const std::string& command) { m_ShellOpenCommand = command; }
    void SetDocumentShellOpenCommand(const std::string& command) { m_DocumentShellOpenCommand = command; }
    void SetDocumentClassName(const std::string& name) { m_DocumentClassName = name; }
    void SetDocumentDefaultIcon(const std::string& icon) { m_DocumentDefaultIcon = icon; }
    void ClearAllData() { *this = CGCFileTypeAccess(); }

    const std::string& Extension() const { return m_Extension; }
    const std::string& ShellOpenCommand() const { return m_ShellOpenCommand; }
    const std::string& DocumentShellOpenCommand() const { return m_DocumentShellOpenCommand; }
    // The MIME type this package type is known by: "KvPlugIn.Document" gives
    // "application/x-kvplugin".
    std::string MimeType() const;
    // Its entry in the shared-MIME-info package: the document class name as comment,
    // the icon, and the extension as a glob that matches in any case.
    std::string MimeInfoEntry() const;

  private:
    std::string m_Extension;
    std::string m_ShellOpenCommand;
    std::string m_DocumentShellOpenCommand;
    std::string m_DocumentClassName;
    std::string m_DocumentDefaultIcon;
};

namespace brevond
{

// The user's XDG folders: the variables when they hold absolute paths, else under $HOME.
struct XdgFolders
{
    std::string DataHome;
    std::string ConfigHome;
    static XdgFolders FromEnvironment();
};

// The command line a desktop entry or a D-Bus service runs: the program path, quoted when
// it holds a character the command-line rules reserve. Empty when the path holds a
// character no such line can carry (a line break or another control character).
std::string ExecArgument(const std::string& program);

// Brevond's desktop entry name, and the D-Bus name and file of its automation object.
inline constexpr const char* DesktopFileName = "brevond.desktop";
inline constexpr const char* AutomationName = "CGFileType.Application";

// Writes (or refreshes) the D-Bus activation file that starts "program -Automation" when a
// client asks for the automation object. False with error set when it cannot be written.
bool WriteActivationFile(const std::string& program, const XdgFolders& xdg, std::string& error);

// Registers both package types for program and runs the desktop's update tools. Every
// step is tried; each failure adds a line to errors. True when all went through.
bool RegisterPackageTypes(const std::string& program, const XdgFolders& xdg,
                          std::vector<std::string>& errors);

} // namespace brevond
