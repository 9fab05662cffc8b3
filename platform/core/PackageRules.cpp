#include "platform/core/PackageRules.h"

#include "platform/core/Files.h"

#include <vector>

namespace platform
{
namespace
{
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The extension of a file name, lower case, with its dot; empty without one.
std::string ExtensionOf(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : LowerAscii(name.substr(dot));
}

bool IsScreenFile(const std::string& ext)
{
    return ext == ".set" || ext == ".lset" || ext == ".sset" || ext == ".def";
}

// The kinds the screens' pictures are decoded from.
bool IsPicture(const std::string& ext)
{
    for (const char* kind : {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".wbmp", ".wmf", ".emf"})
        if (ext == kind) return true;
    return false;
}

constexpr const char* NotContent = "is not screen-set content";
} // namespace

PackageKind KindOfPackage(const std::string& path)
{
    // The whole extension, every byte of it: "Mill.kvs\0.txt" is no screen set.
    const std::string name = FileNameOf(path);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return PackageKind::Unknown;
    const std::string ext = LowerAscii(name.substr(dot));
    if (ext == ".kvp") return PackageKind::PlugIn;
    if (ext == ".kvs") return PackageKind::ScreenSet;
    return PackageKind::Unknown;
}

std::string InstalledName(const std::string& path)
{
    std::string name = FileNameOf(path);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    for (size_t at = name.find("[1]"); at != std::string::npos; at = name.find("[1]", at))
        name.erase(at, 3);
    return name;
}

std::string PlugInTarget(const std::string& package)
{
    const std::string name = InstalledName(package);
    return name.empty() ? std::string() : "PlugIns/" + name + ".so";
}

// A file's place and name tell what it is; a refusal names what it is instead. The folders
// Corvane looks for are found without regard to case, as Corvane finds them.
std::string JudgeScreenSetFile(const std::string& path, ScreenSetContent& content)
{
    const std::vector<std::string> parts = SplitAt(path, '/');
    const std::string& name = parts.back();
    const std::string top = LowerAscii(parts.front()), ext = ExtensionOf(name);
    const bool atTop = parts.size() == 1;
    content = ScreenSetContent::Screen;
    if (top == "plugins") return "lies in the plug-in folder (plug-ins come in \".kvp\" packages)";
    if (top == "xmlbackups") return "is a backup of a machine profile";
    if (atTop && (LowerAscii(name) == "corvane" || LowerAscii(name) == "brevond")) return "is a program";
    if (ext == ".so" || LowerAscii(name).find(".so.") != std::string::npos) return "is a library";
    if (atTop && ext == ".xml") return "is a machine profile";
    if (top == "macros")
    {
        if (parts.size() == 3 && ext == ".m1s")
        {
            content = ScreenSetContent::Macro;
            return {};
        }
        if (parts.size() == 3) return "is a table or setting of the profile \"" + ShownName(parts[1]) + "\"";
        return NotContent;
    }
    const bool addon = (top == "addons" || top == "turnaddons") && parts.size() >= 3;
    if (ext == ".m1s" && (atTop || addon))
    {
        content = ScreenSetContent::Macro;
        return {};
    }
    if (IsScreenFile(ext) || IsPicture(ext) || (addon && ext == ".swf")) return {};
    return NotContent;
}

// A folder is judged as a file of its path is: a folder would keep that file from ever
// being written ("Macros/Vexa3Mill/tools3.dat/" leaves the tool table unsaveable). The
// plug-in and backup folders themselves stand in every program folder.
std::string JudgeScreenSetFolder(const std::string& path)
{
    const std::vector<std::string> parts = SplitAt(path, '/');
    const std::string top = LowerAscii(parts.front());
    if (top == "plugins" || top == "xmlbackups")
        return parts.size() == 1 ? std::string() : "is a folder inside " + ShownName(parts.front());
    ScreenSetContent content = ScreenSetContent::Screen;
    const std::string asFile = JudgeScreenSetFile(path, content);
    if (asFile == NotContent) return {};
    if (asFile.empty())
        return content == ScreenSetContent::Macro ? "is a folder named as a macro"
                                                  : "is a folder named as a screen-set file";
    if (asFile.rfind("is ", 0) == 0) return "is a folder named as " + asFile.substr(3);
    return "is a folder that " + asFile;
}

} // namespace platform
