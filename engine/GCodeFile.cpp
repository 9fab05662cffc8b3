#include "engine/GCodeFile.h"

#include "platform/core/NumberText.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Files of 4 GB or more are refused: line offsets are 32-bit.
constexpr uint64_t MaxFileSize = 0xFFFFFFFFull;
// Bytes read at a time: small enough that a slice is still in the cache when it is
// indexed, large enough that the reads cost little.
constexpr size_t Slice = 256 * 1024;
} // namespace

bool GCodeFile::Fail(LoadError error, int errnum, int32_t line)
{
    Text.Release();
    TextSize = 0;
    LineStarts.clear();
    ProgramLabels.clear();
    LabelOverflow = false;
    Error = error;
    FaultErrno = errnum;
    FaultLine = line;
    return false;
}

bool GCodeFile::Load(const std::string& path)
{
    // The room of the program before serves again for one of about its size.
    Drop();
    // Opened without blocking and its type checked on the descriptor itself: a FIFO
    // named as the program would otherwise hold the screens until a writer came,
    // and no other program can swap the file between the check and the read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(LoadError::CannotOpen, errno);
    const FdCloser closer{fd};
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) return Fail(LoadError::CannotOpen, errno);
    if (!S_ISREG(st.st_mode)) return Fail(LoadError::NotAFile, S_ISDIR(st.st_mode) ? EISDIR : 0);
    // A regular file reads the same either way; some file systems would honour the flag.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (static_cast<uint64_t>(st.st_size) >= MaxFileSize) return Fail(LoadError::TooLarge);
    size_t size = static_cast<size_t>(st.st_size);
    if (size == 0) return Fail(LoadError::Empty);
    if (!Text.Allocate(size + 1)) return Fail(LoadError::NoMemory);
    Text.FaultInAhead();
    // The file is read once, in slices, and each slice indexed and checked while it is
    // still in the cache. A file that shrinks while it is read yields what was there; a
    // read the system fails refuses the program rather than run its first part.
    StartIndex();
    LineStarts.reserve(size / 24 + 16);
    const ssize_t got =
        ReadSlices(fd, Text.Data(), size, Slice, [this](size_t done) { IndexLines(done, false); });
    const int readErrno = errno;
    Text.Settle();
    if (got < 0) return Fail(LoadError::ReadFailed, readErrno);
    size = static_cast<size_t>(got);
    if (size == 0) return Fail(LoadError::Empty);
    Text.Data()[size] = 0;
    TextSize = size;
    IndexLines(size, true);
    // Damaged or foreign text is refused before any line of it can run.
    int32_t line = 0;
    if (LoadError fault = FirstFault(line); fault != LoadError::None) return Fail(fault, 0, line);
    FilePath = path;
    Loaded = true;
    return true;
}

GCodeFile::LoadError GCodeFile::FirstFault(int32_t& line) const
{
    const std::string_view text(Text.Data(), TextSize);
    line = 0;
    if (text.starts_with("\xEF\xBB\xBF"))
    {
        line = 1;
        return LoadError::ByteOrderMark;
    }
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
    {
        line = 1;
        return LoadError::Utf16Text;
    }
    const LoadError fault = Found.FirstNul != std::string_view::npos      ? LoadError::NulByte
                            : Found.FirstLoneCr != std::string_view::npos ? LoadError::LoneCarriageReturn
                                                                          : LoadError::None;
    if (fault == LoadError::None) return fault;
    // Every line end before the first fault is a NUL now: count them.
    const size_t at = fault == LoadError::NulByte ? Found.FirstNul : Found.FirstLoneCr;
    line =
        1 + static_cast<int32_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\0'));
    return fault;
}

std::string GCodeFile::ErrorText(const std::string& path) const
{
    // The file's own name: the operator chose it, the folder would crowd the status line.
    const size_t end = path.find_last_not_of('/');
    const std::string trimmed = end == std::string::npos ? path : path.substr(0, end + 1);
    const size_t slash = trimmed.find_last_of('/');
    const std::string name =
        "Cannot load " + (slash == std::string::npos ? trimmed : trimmed.substr(slash + 1)) + ": ";
    const std::string at = "line " + std::to_string(FaultLine);
    // The system's own words, in English whatever the locale.
    auto system = [this]
    {
        const char* words = FaultErrno ? ::strerrordesc_np(FaultErrno) : nullptr;
        return std::string(words ? words : "unknown error");
    };
    switch (Error)
    {
    case LoadError::None:
        return {};
    case LoadError::CannotOpen:
        return name + system();
    case LoadError::NotAFile:
        return name + (FaultErrno == EISDIR ? "it is a folder" : "not a regular file");
    case LoadError::ReadFailed:
        return name + "read failed: " + system();
    case LoadError::Empty:
        return name + "the file is empty";
    case LoadError::TooLarge:
        return name + "the file is 4 GB or larger";
    case LoadError::NoMemory:
        return name + "not enough memory";
    case LoadError::ByteOrderMark:
        return name + "it starts with a UTF-8 byte-order mark; save it as plain text without one";
    case LoadError::Utf16Text:
        return name + "it is UTF-16 text; save it as plain text";
    case LoadError::NulByte:
        return name + at + " holds a NUL byte; the file is damaged";
    case LoadError::LoneCarriageReturn:
        return name + at + " ends in a carriage return alone; save it with LF or CRLF line ends";
    }
    return name + "unknown error";
}

void GCodeFile::LoadText(std::string_view text, const std::string& path)
{
    Close();
    if (!Text.Allocate(text.size() + 1)) return;
    if (!text.empty()) std::memcpy(Text.Data(), text.data(), text.size());
    Text.Data()[text.size()] = 0;
    TextSize = text.size();
    FilePath = path;
    StartIndex();
    IndexLines(TextSize, true);
    Loaded = true;
}

void GCodeFile::Close()
{
    Drop();
    Text.Release();
    LineStarts.shrink_to_fit();
}

void GCodeFile::Drop()
{
    TextSize = 0;
    LineStarts.clear();
    ProgramLabels.clear();
    FilePath.clear();
    Loaded = false;
    LabelOverflow = false;
    Error = LoadError::None;
    FaultLine = 0;
    FaultErrno = 0;
}

void GCodeFile::StartIndex()
{
    ScanAt = LineAt = 0;
    PendingCr = std::string_view::npos;
    Found = Faults{};
}

// A line ends: it counts when it holds more than one byte before its "\n", which
// becomes the NUL that ends it in the copy.
inline void GCodeFile::LineEnds(size_t newline)
{
    if (newline - LineAt > 1) AddLine(LineAt, newline);
    Text.Data()[newline] = 0;
    LineAt = newline + 1;
}

// "\r\n" and "\r\r\n" end a line; a "\r" with more text after it would silently join
// two lines into one block. The byte after the "\r" is looked at before any "\n" is
// turned into a NUL; a "\r" ending the bytes read so far waits for the next slice,
// and one ending the file is harmless.
inline void GCodeFile::CarriageReturn(size_t at, size_t to, bool final)
{
    if (at + 1 >= to)
    {
        if (!final) PendingCr = at;
        return;
    }
    const char next = Text.Data()[at + 1];
    if (next != '\n' && next != '\r' && at < Found.FirstLoneCr) Found.FirstLoneCr = at;
}

// Indexes and checks the bytes from ScanAt up to to. Only at the end of the text
// (final) does a last line without a newline count too, so a final "M30" is not lost.
void GCodeFile::IndexLines(size_t to, bool final)
{
    const char* base = Text.Data();
    size_t i = ScanAt;
    if (PendingCr != std::string_view::npos)
    {
        const size_t at = PendingCr;
        PendingCr = std::string_view::npos;
        CarriageReturn(at, to, final);
    }
#if defined(__SSE2__)
    // Sixty-four bytes at a time: compares find every newline, carriage return and NUL
    // in the block; most blocks hold a newline or two and nothing else. A carriage
    // return looks at the byte after it before any newline of the block becomes a NUL.
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriage = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    auto load = [base](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at)); };
    auto mask = [](__m128i m) { return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))); };
    auto rareIn = [&](__m128i b) { return _mm_or_si128(_mm_cmpeq_epi8(b, carriage), _mm_cmpeq_epi8(b, zero)); };
    for (; i + 64 <= to; i += 64)
    {
        const __m128i b0 = load(i), b1 = load(i + 16), b2 = load(i + 32), b3 = load(i + 48);
        const __m128i r0 = rareIn(b0), r1 = rareIn(b1), r2 = rareIn(b2), r3 = rareIn(b3);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(r2, r3))) != 0)
        {
            const uint64_t rare = mask(r0) | mask(r1) << 16 | mask(r2) << 32 | mask(r3) << 48;
            for (uint64_t m = rare; m != 0; m &= m - 1)
            {
                const size_t at = i + static_cast<size_t>(__builtin_ctzll(m));
                if (base[at] == '\r')
                    CarriageReturn(at, to, final);
                else if (at < Found.FirstNul)
                    Found.FirstNul = at;
            }
        }
        uint64_t lines = mask(_mm_cmpeq_epi8(b0, newline)) | mask(_mm_cmpeq_epi8(b1, newline)) << 16 |
                         mask(_mm_cmpeq_epi8(b2, newline)) << 32 | mask(_mm_cmpeq_epi8(b3, newline)) << 48;
        // LineEnds with the line's start kept in a register: a line that cannot be a
        // label (no "O" in its first two places) goes straight into the index.
        size_t lineAt = LineAt;
        for (; lines != 0; lines &= lines - 1)
        {
            const size_t end = i + static_cast<size_t>(__builtin_ctzll(lines));
            if (end - lineAt > 1)
            {
                const char* line = base + lineAt;
                if ((line[0] | 0x20) == 'o' || (line[1] | 0x20) == 'o')
                    AddLine(lineAt, end);
                else
                    LineStarts.push_back(static_cast<uint32_t>(lineAt));
            }
            Text.Data()[end] = 0;
            lineAt = end + 1;
        }
        LineAt = lineAt;
    }
#endif
    for (; i < to; ++i)
    {
        const char c = base[i];
        if (c == '\r')
            CarriageReturn(i, to, final);
        else if (c == 0 && i < Found.FirstNul)
            Found.FirstNul = i;
        else if (c == '\n')
            LineEnds(i);
    }
    ScanAt = to;
    if (final && to - LineAt > 1)
    {
        AddLine(LineAt, to);
        LineAt = to;
    }
}

inline void GCodeFile::AddLine(size_t start, size_t end)
{
    // Only a line with an "O" or "o" in its first two places can be a label.
    const char* line = Text.Data() + start;
    int32_t number = 0;
    if (((line[0] | 0x20) == 'o' || (line[1] | 0x20) == 'o') &&
        ParseLabel(std::string_view(line, end - start), number))
    {
        if (ProgramLabels.size() < MaxLabels)
            ProgramLabels.push_back({number, static_cast<int32_t>(LineStarts.size())});
        else
            LabelOverflow = true;
    }
    LineStarts.push_back(static_cast<uint32_t>(start));
}

std::string_view GCodeFile::Line(int32_t index) const
{
    if (!Loaded || index < 0 || index >= LineCount()) return {};
    // The text ends in a NUL, so the search always stops inside it.
    const char* start = Text.Data() + LineStarts[static_cast<size_t>(index)];
    return std::string_view(start, std::strlen(start));
}

bool GCodeFile::ParseLabel(std::string_view line, int32_t& number)
{
    size_t at;
    if (!line.empty() && (line[0] == 'O' || line[0] == 'o'))
        at = 0;
    else if (line.size() > 1 && (line[1] == 'O' || line[1] == 'o'))
        at = 1;
    else
        return false;
    std::string_view rest = line.substr(at + 1);
    int64_t v = platform::LeadingInt(rest);
    number = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
    return true;
}
