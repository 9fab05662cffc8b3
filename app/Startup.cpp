#include "app/Startup.h"

#include <algorithm>
#include <cctype>

namespace corvane
{

namespace
{
std::string Lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The two switches of the command line ("/p", "/pt", or with "-", in any case).
// Nothing else is a switch: an absolute path is an argument like any other.
enum class Switch
{
    None,
    Profile,
    ProfileAndFile,
};

Switch SwitchOf(const std::string& a)
{
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return Switch::None;
    const std::string name = Lower(a.substr(1));
    if (name == "p") return Switch::Profile;
    if (name == "pt") return Switch::ProfileAndFile;
    return Switch::None;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine out;
    std::string documentName;
    std::vector<std::string> plain;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const Switch s = SwitchOf(args[i]);
        if (s == Switch::None)
        {
            plain.push_back(args[i]);
            continue;
        }
        // The profile and the file are taken as they stand, "/" at their start or not.
        if (i + 1 < args.size())
        {
            documentName = args[++i];
            out.profile = documentName;
            if (s == Switch::ProfileAndFile && i + 1 < args.size()) out.gcodeFile = args[++i];
        }
    }
    // A plain argument counts as a document the framework would open: no chooser,
    // default profile, and the argument is dropped.
    if (documentName.empty() && !plain.empty()) documentName = plain.front();
    out.ignored = std::move(plain);
    out.showChooser = documentName.empty();
    return out;
}

} // namespace corvane

namespace corvane
{

WindowRect FitToWorkArea(WindowRect r, const WindowRect& work, const WindowRect& fallback)
{
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    const bool apart =
        r.right <= work.left || r.left >= work.right || r.bottom <= work.top || r.top >= work.bottom;
    if (apart || r.left == r.right || r.top == r.bottom) return fallback;
    auto fit = [](int& lo, int& hi, int wlo, int whi)
    {
        if (lo < wlo)
        {
            hi += wlo - lo;
            lo = wlo;
        }
        if (hi > whi)
        {
            lo -= hi - whi;
            hi = whi;
        }
        if (lo < wlo) lo = wlo;
    };
    fit(r.left, r.right, work.left, work.right);
    fit(r.top, r.bottom, work.top, work.bottom);
    return r;
}

WindowPlacement ChooseWindowPlacement(bool stored, int show, const WindowRect& rect,
                                      const WindowRect& storedWork, const WindowRect& work,
                                      const WindowRect& fallback)
{
    WindowPlacement out;
    WindowRect r = rect;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    const bool fits = r.left < r.right && r.top < r.bottom && r.left >= work.left && r.top >= work.top &&
                      r.right <= work.right && r.bottom <= work.bottom;
    out.maximised = !stored || show == 3 || storedWork != work || !fits;
    // A maximised window takes the whole work area itself: where no window manager maximises
    // it (none runs, or it ignores the request), it would stay at its old size.
    out.normal = out.maximised ? work : FitToWorkArea(r, work, fallback);
    return out;
}

} // namespace corvane
