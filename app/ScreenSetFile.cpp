/*
 * Converts screen sets between the binary file, the ScreenSetFile in memory and a readable text of
 * [control] and [colours] blocks. The binary reader and writer run the same VisitRecord over each
 * record, so one field order serves both; the text parser and formatter share the key table of
 * Fields() in the same way. The binary form is a control count, the records, up to ten colours and
 * whatever bytes follow, which are kept and written back unchanged. The companion user-value file
 * shares the string reader but has no count.
 */
#include "app/ScreenSetFile.h"

#include "platform/core/Archive.h"
#include "platform/core/Files.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <functional>
#include <map>

namespace corvane
{

namespace
{

// The record's fields in file order, for the reader and the writer alike.
template <class Io, class Record> void VisitRecord(Io& io, Record& r)
{
    // The order of these calls is the file layout, so moving, adding or removing one changes
    // reading and writing alike. MinRecordBytes counts them, 15 Int and 5 Text, and has to follow;
    // a new field also needs a key in Fields() to appear in the text form.
    io.Int(r.Number);
    io.Int(r.Kind);
    io.Int(r.Page);
    io.Text(r.Caption);
    io.Text(r.CodeText);
    io.Text(r.PictureFile);
    io.Int(r.AxisH);
    io.Int(r.AxisV);
    io.Text(r.LabelText);
    io.Int(r.LedColour);
    io.Int(r.Code);
    io.Int(r.HotKey);
    io.Int(r.Reserved);
    io.Int(r.LedStyle);
    io.Text(r.Format);
    io.Int(r.NavGroup);
    io.Int(r.Rect.left);
    io.Int(r.Rect.top);
    io.Int(r.Rect.right);
    io.Int(r.Rect.bottom);
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    // The lead byte takes the high bits and each following byte six more: 0xE9 becomes C3 A9,
    // 0x20AC becomes E2 82 AC.
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800)
    {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    else
    {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A length prefix: one byte below 255; 0xFF and a 16-bit length; 0xFF, 0xFFFF and a
// 32-bit length. wide is set when the Unicode mark 0xFF 0xFFFE came first.
bool ReadLength(platform::ArchiveReader& in, uint32_t& length, bool& wide)
{
    uint8_t b;
    uint16_t w;
    if (!in.ReadByte(b)) return false;
    if (b != 0xFF) return length = b, true;
    if (!in.ReadWord(w)) return false;
    // The mark only announces the real prefix, so reading starts again behind it: 0xFF, 0xFFFE, 5
    // is a wide string of 5 units. With wide already set, a second 0xFFFE is the plain length
    // 65534, which keeps the recursion to one level.
    if (w == 0xFFFE && !wide)
    {
        wide = true;
        return ReadLength(in, length, wide);
    }
    if (w != 0xFFFF) return length = w, true;
    return in.ReadUInt32(length);
}

// A screen-set string: 8-bit text kept as its bytes, or UTF-16 text behind the
// Unicode mark, converted to UTF-8. Every length is checked against the bytes left.
bool ReadScreenString(platform::ArchiveReader& in, std::string& text)
{
    uint32_t length = 0;
    bool wide = false;
    if (!ReadLength(in, length, wide)) return false;
    std::string bytes;
    // For wide text the length counts 16-bit units, hence twice the bytes. Widening before the
    // doubling keeps the product from wrapping at 32 bits where size_t is larger.
    if (!in.ReadBytes(wide ? size_t(length) * 2 : size_t(length), bytes)) return false;
    if (!wide)
    {
        text = std::move(bytes);
        return true;
    }
    text.clear();
    auto unit = [&](size_t i)
    { return uint32_t(uint8_t(bytes[2 * i])) | (uint32_t(uint8_t(bytes[2 * i + 1])) << 8); };
    for (size_t i = 0; i < length; ++i)
    {
        uint32_t u = unit(i);
        // A high surrogate followed by a low one makes one code point, and ++i steps over the
        // second unit: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < length && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000)
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(++i) - 0xDC00);
        AppendUtf8(text, u);
    }
    return true;
}

struct RecordReader
{
    platform::ArchiveReader& in;
    // The result is dropped here; ReadRecord asks the reader once, after the last field, whether
    // it failed.
    void Int(int32_t& v) { in.ReadInt32(v); }
    void Text(std::string& v)
    {
        // A false from ReadScreenString would be lost in this void method, so a read of more bytes
        // than can exist turns it into a failure that ReadRecord sees.
        if (!in.Failed() && !ReadScreenString(in, v)) in.ReadBytes(size_t(-1), v); // marks the reader failed
    }
};

struct RecordWriter
{
    platform::ArchiveWriter& out;
    void Int(int32_t v) { out.WriteInt32(v); }
    void Text(const std::string& v) { out.WriteString(v); }
};

bool ReadRecord(platform::ArchiveReader& in, ScreenControlRecord& r)
{
    RecordReader io{in};
    VisitRecord(io, r);
    return !in.Failed();
}

void WriteRecord(platform::ArchiveWriter& out, const ScreenControlRecord& r)
{
    RecordWriter io{out};
    VisitRecord(io, r);
}

// Smallest possible record: 15 int32 values and 5 one-byte string prefixes. Used to
// refuse a count that the file cannot possibly hold before reserving room for it.
constexpr size_t MinRecordBytes = 15 * 4 + 5;

} // namespace

ScreenSetStatus ReadScreenSet(std::string_view bytes, ScreenSetFile& out)
{
    out = ScreenSetFile{};
    platform::ArchiveReader in{std::string(bytes)};
    int32_t count = 0;
    if (!in.ReadInt32(count) || count < 1 || count > MaxScreenControls) return ScreenSetStatus::BadCount;
    // Dividing avoids the overflow a product could have. The smallest record is 65 bytes, so a
    // count of 100 needs 6500 bytes left; with 6499 the quotient is 99 and the file is refused.
    if (in.Remaining() / MinRecordBytes < size_t(count)) return ScreenSetStatus::Malformed;
    out.Records.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        ScreenControlRecord r;
        if (!ReadRecord(in, r))
        {
            out.Records.clear();
            return ScreenSetStatus::Malformed;
        }
        out.Records.push_back(std::move(r));
    }
    out.ColoursRead = 0;
    for (auto& c : out.Colours)
    {
        uint32_t v;
        // A file that ends here still leaves its records in out, and ColoursRead says how many
        // colours came whole, which is how many WriteScreenSet puts back.
        if (!in.ReadUInt32(v)) return ScreenSetStatus::ColoursMissing;
        c = v;
        ++out.ColoursRead;
    }
    out.Tail.assign(bytes.substr(in.Position()));
    return ScreenSetStatus::Ok;
}

std::string WriteScreenSet(const ScreenSetFile& file)
{
    platform::ArchiveWriter out;
    out.WriteInt32(int32_t(file.Records.size()));
    for (const auto& r : file.Records)
        WriteRecord(out, r);
    for (int i = 0; i < file.ColoursRead && i < 10; ++i)
        out.WriteUInt32(file.Colours[size_t(i)]);
    std::string bytes = out.Bytes();
    // The tail lies behind the tenth colour; after fewer, a reader would take its first bytes for
    // colours.
    if (file.ColoursRead >= 10) bytes += file.Tail;
    return bytes;
}

ScreenRect ClampScreenRect(const ScreenRect& r)
{
    // Each edge is limited on its own to the signed 16-bit range: 40000 becomes 32767, so a
    // rectangle reaching past it shrinks.
    auto clamp = [](int32_t v) { return std::clamp<int32_t>(v, -32768, 32767); };
    return ScreenRect{clamp(r.left), clamp(r.top), clamp(r.right), clamp(r.bottom)};
}

const char* ScreenSetStatusText(ScreenSetStatus status)
{
    // The limit of 2000 is spelled out in the BadCount text and again in ParseScreenSource, so
    // both must follow a change of MaxScreenControls.
    switch (status)
    {
    case ScreenSetStatus::Ok:
        return "loaded";
    case ScreenSetStatus::ColoursMissing:
        return "the file ends inside the screen colours";
    case ScreenSetStatus::BadCount:
        return "it is not a screen-set file (the control count is not 1 to 2000)";
    case ScreenSetStatus::Malformed:
        return "the file is cut short or damaged inside its control records";
    }
    return "unknown fault";
}

bool SaveScreenSetFile(const std::string& path, const ScreenSetFile& file, std::string* error)
{
    return platform::WriteFileWhole(path, WriteScreenSet(file), error);
}

// ---- the companion ".def" file ----

std::string WriteUserValues(const std::vector<UserValueRecord>& records)
{
    // No count comes first; ReadUserValues goes on until the bytes end.
    platform::ArchiveWriter out;
    for (const UserValueRecord& r : records)
    {
        out.WriteDouble(r.Value);
        out.WriteByte(r.Led);
        out.WriteString(r.Label);
    }
    return out.Bytes();
}

bool ReadUserValues(std::string_view bytes, int maxRecords, std::vector<UserValueRecord>& out)
{
    out.clear();
    platform::ArchiveReader in{std::string(bytes)};
    // Bytes beyond maxRecords are ignored, and empty input is a valid empty list. When a record is
    // cut short the answer is false, but the whole records before it stay in out, unlike in
    // ReadScreenSet.
    for (int i = 0; i < maxRecords && !in.AtEnd(); ++i)
    {
        UserValueRecord r;
        if (!in.ReadDouble(r.Value) || !in.ReadByte(r.Led) || !ReadScreenString(in, r.Label)) return false;
        out.push_back(std::move(r));
    }
    return true;
}

bool SaveUserValues(const std::string& path, const std::vector<UserValueRecord>& records, std::string* error)
{
    return platform::WriteFileWhole(path, WriteUserValues(records), error);
}

// ---- readable source ----

namespace
{

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    // Dropping '\r' lets text with CR LF line ends parse, since lines are split at '\n' alone.
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string Unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // An unknown escape yields the character itself, which is also how a doubled backslash
        // becomes one. A lone backslash at the very end stays.
        if (s[i] == '\\' && i + 1 < s.size())
        {
            char c = s[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 's' ? ' ' : c;
        }
        else
            out += s[i];
    }
    return out;
}

std::string Escape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // Only the outermost blank needs "\s": two blanks and an x become "\s x", and Trim stops
        // at the backslash.
        char c = s[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        // Blanks at either end would be trimmed away by the reader.
        else if (c == ' ' && (i == 0 || i + 1 == s.size()))
            out += "\\s";
        else
            out += c;
    }
    return out;
}

bool ParseInts(std::string_view text, int32_t* out, int count)
{
    std::string t(text);
    size_t pos = 0;
    for (int i = 0; i < count; ++i)
    {
        // A run of blanks and commas is one separator, so "10, 20 30" gives three numbers.
        while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t' || t[pos] == ','))
            ++pos;
        size_t end = pos;
        while (end < t.size() && t[end] != ' ' && t[end] != '\t' && t[end] != ',')
            ++end;
        int64_t v;
        if (end == pos || !platform::ParseInt(std::string_view(t).substr(pos, end - pos), v) ||
            v < INT32_MIN || v > INT32_MAX)
            return false;
        // The array is filled as parsing goes, so a false answer can leave its first entries
        // changed.
        out[i] = int32_t(v);
        pos = end;
    }
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t'))
        ++pos;
    // Only blanks may follow the last number; one number too many or a trailing comma makes the
    // text invalid.
    return pos == t.size();
}

struct FieldTable
{
    std::map<std::string, int32_t ScreenControlRecord::*> ints;
    std::map<std::string, std::string ScreenControlRecord::*> texts;
};

const FieldTable& Fields()
{
    // Built on the first call and shared from then on. Rect is absent because its one key takes
    // four numbers, so parser and formatter treat it separately. The maps sort their keys, which
    // sets the order FormatScreenSource writes them in.
    static const FieldTable table = []
    {
        FieldTable t;
        using R = ScreenControlRecord;
        t.ints = {{"Number", &R::Number},     {"Kind", &R::Kind},        {"Page", &R::Page},
                  {"AxisH", &R::AxisH},       {"AxisV", &R::AxisV},      {"LedColour", &R::LedColour},
                  {"Code", &R::Code},         {"HotKey", &R::HotKey},    {"Reserved", &R::Reserved},
                  {"LedStyle", &R::LedStyle}, {"NavGroup", &R::NavGroup}};
        t.texts = {{"Caption", &R::Caption},
                   {"CodeText", &R::CodeText},
                   {"PictureFile", &R::PictureFile},
                   {"LabelText", &R::LabelText},
                   {"Format", &R::Format}};
        return t;
    }();
    return table;
}

} // namespace

bool ParseScreenSource(std::string_view text, ScreenSetFile& out, std::string& error)
{
    // After a failure out holds what was parsed before the bad line, so it is complete only when
    // the answer is true.
    out = ScreenSetFile{};
    enum
    {
        None,
        Control,
        Colours
    } block = None;
    int lineNo = 0;
    size_t pos = 0;
    // The last line sets pos to text.size() + 1, which ends the loop. Text ending in '\n' yields
    // one more, empty line, which is skipped.
    while (pos <= text.size())
    {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string line = Trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        ++lineNo;
        auto fail = [&](const std::string& why)
        {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (line.empty() || line[0] == '#') continue;
        if (line == "[control]")
        {
            if (out.Records.size() >= size_t(MaxScreenControls)) return fail("more than 2000 controls");
            // The new record starts from the defaults, so a key left out keeps its default value.
            out.Records.emplace_back();
            block = Control;
            continue;
        }
        if (line == "[colours]")
        {
            block = Colours;
            continue;
        }
        // The first '=' splits the line, so a value may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("expected Key = value");
        std::string key = Trim(std::string_view(line).substr(0, eq));
        std::string value = Trim(std::string_view(line).substr(eq + 1));
        if (block == Colours)
        {
            int64_t n;
            int32_t rgb[3];
            // The prefix test comes first because substr(6) throws on a key shorter than six
            // characters. "Colour3" gives n = 3 and fills Colours[2].
            if (key.rfind("Colour", 0) != 0 || !platform::ParseInt(key.substr(6), n) || n < 1 || n > 10 ||
                !ParseInts(value, rgb, 3))
                return fail("expected ColourN = r g b");
            out.Colours[size_t(n - 1)] = ScreenRgb(rgb[0] & 0xFF, rgb[1] & 0xFF, rgb[2] & 0xFF);
            continue;
        }
        if (block != Control) return fail("a value outside any block");
        auto& r = out.Records.back();
        const auto& f = Fields();
        if (auto it = f.ints.find(key); it != f.ints.end())
        {
            if (!ParseInts(value, &(r.*(it->second)), 1)) return fail("not a whole number: " + value);
        }
        else if (auto jt = f.texts.find(key); jt != f.texts.end())
            r.*(jt->second) = Unescape(value);
        else if (key == "Rect")
        {
            int32_t v[4];
            if (!ParseInts(value, v, 4)) return fail("Rect needs left top right bottom");
            r.Rect = {v[0], v[1], v[2], v[3]};
        }
        else
            return fail("unknown key " + key);
    }
    // ReadScreenSet refuses a count of 0, so a source without controls is refused here too.
    if (out.Records.empty())
    {
        error = "no controls";
        return false;
    }
    return true;
}

std::string FormatScreenSource(const ScreenSetFile& file)
{
    const ScreenControlRecord defaults;
    std::string s;
    const auto& f = Fields();
    for (const auto& r : file.Records)
    {
        s += "[control]\n";
        // Kind and rectangle first: they say what and where the control is.
        s += "Kind = " + std::to_string(r.Kind) + "\n";
        s += "Rect = " + std::to_string(r.Rect.left) + " " + std::to_string(r.Rect.top) + " " +
             std::to_string(r.Rect.right) + " " + std::to_string(r.Rect.bottom) + "\n";
        // Number and Page are written even at their defaults; the others only when they differ,
        // since the parser fills in the same defaults.
        for (const auto& [key, member] : f.ints)
            if (key != "Kind" && (r.*member != defaults.*member || key == "Number" || key == "Page"))
                s += key + " = " + std::to_string(r.*member) + "\n";
        for (const auto& [key, member] : f.texts)
            if (r.*member != defaults.*member) s += key + " = " + Escape(r.*member) + "\n";
        s += "\n";
    }
    // The text carries all ten colours but neither ColoursRead nor Tail.
    s += "[colours]\n";
    for (int i = 0; i < 10; ++i)
    {
        // Red is the low byte: 0x102030 is written as 48 32 16, the r g b order the parser
        // expects.
        uint32_t c = file.Colours[size_t(i)];
        s += "Colour" + std::to_string(i + 1) + " = " + std::to_string(c & 0xFF) + " " +
             std::to_string((c >> 8) & 0xFF) + " " + std::to_string((c >> 16) & 0xFF) + "\n";
    }
    return s;
}

} // namespace corvane
