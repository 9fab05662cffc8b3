#include "platform/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace platform
{
namespace
{
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// from_chars takes no leading '+'; C's readers do.
std::string_view DropPlus(std::string_view s)
{
    if (!s.empty() && s.front() == '+' && s.size() > 1 && s[1] != '-')
        s.remove_prefix(1);
    return s;
}
} // namespace

bool ParseDouble(std::string_view text, double& value)
{
    std::string_view s = DropPlus(Trim(text));
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return false;
    value = v;
    return true;
}

bool ParseInt(std::string_view text, int64_t& value)
{
    std::string_view s = DropPlus(Trim(text));
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return false;
    value = v;
    return true;
}

double LeadingDouble(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    text = DropPlus(text);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range)
        return 0;
    return ec == std::errc() ? v : 0;
}

int64_t LeadingInt(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    text = DropPlus(text);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() ? v : 0;
}

std::string FormatShortest(double value)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string FormatFixed(double value, int decimals)
{
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

} // namespace platform
