#include "app/Startup.h"

#include "platform/core/NumberText.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>
#include <system_error>

namespace corvane
{

namespace fs = std::filesystem;

namespace
{
std::string Lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsSwitch(const std::string& a)
{
    return a.size() > 1 && (a[0] == '/' || a[0] == '-');
}
} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine out;
    std::string documentName;
    std::vector<std::string> plain;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (!IsSwitch(a))
        {
            plain.push_back(a);
            continue;
        }
        const std::string name = Lower(a.substr(1));
        if (name == "p" || name == "pt")
        {
            const bool withFile = name == "pt";
            if (i + 1 < args.size() && !IsSwitch(args[i + 1]))
            {
                documentName = args[++i];
                out.profile = documentName;
                if (withFile && i + 1 < args.size() && !IsSwitch(args[i + 1])) out.gcodeFile = args[++i];
            }
            continue;
        }
        out.ignored.push_back(a);
    }
    // A plain argument counts as a document the framework would open: no chooser,
    // default profile, and the argument is dropped.
    size_t firstIgnored = 0;
    if (documentName.empty() && !plain.empty())
    {
        documentName = plain.front();
        firstIgnored = 1;
    }
    for (size_t i = firstIgnored; i < plain.size(); ++i)
        out.ignored.push_back(plain[i]);
    out.showChooser = documentName.empty();
    return out;
}

std::vector<long long> ListProfileBackups(const fs::path& folder, const std::string& profile)
{
    std::vector<long long> numbers;
    const std::string prefix = Lower(profile + ".xb");
    std::error_code ec;
    for (fs::directory_iterator it(folder / "xmlbackups", ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || Lower(name.substr(0, prefix.size())) != prefix) continue;
        // The number follows the profile's own ".xb", so profile names with dots work.
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        int64_t n;
        if (digits.size() <= 15 && platform::ParseInt(digits, n)) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

void BackupProfile(const fs::path& folder, const std::string& profile)
{
    std::error_code ec;
    const fs::path source = folder / (profile + ".xml");
    if (!fs::is_regular_file(source, ec)) return;
    const fs::path backups = folder / "xmlbackups";
    fs::create_directories(backups, ec);

    const auto numbers = ListProfileBackups(folder, profile);
    const long long highest = numbers.empty() ? 0 : numbers.back();
    if (numbers.size() >= size_t(MaxProfileBackups))
        fs::remove(backups / (profile + ".xb" + std::to_string(numbers.front())), ec);

    // Whole file to a temporary name first, then renamed: a crash never leaves a
    // half-written backup under a backup's name.
    std::ifstream in(source, std::ios::binary);
    if (!in) return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const fs::path target = backups / (profile + ".xb" + std::to_string(highest + 1));
    const fs::path temp = backups / (profile + ".xb.tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << bytes.str();
        out.flush();
        if (!out)
        {
            out.close();
            fs::remove(temp, ec);
            return;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) fs::remove(temp, ec);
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

} // namespace corvane
