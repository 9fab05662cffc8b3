#include "engine/GCodeFile.h"

#include "platform/core/NumberText.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Files of 4 GB or more are refused: line offsets are 32-bit.
constexpr uint64_t MaxFileSize = 0xFFFFFFFFull;

} // namespace

void GCodeTextRelease::operator()(char* p) const
{
    if (p) ::munmap(p, Bytes);
}

// Huge pages where the system offers them: a program of 30 MB would otherwise
// take thousands of page faults while it is read, more than the reading itself.
bool GCodeFile::Allocate(size_t size)
{
    size_t bytes = size + 1;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    ::madvise(p, bytes, MADV_HUGEPAGE);
    Text = std::unique_ptr<char[], GCodeTextRelease>(static_cast<char*>(p), GCodeTextRelease{bytes});
    return true;
}

bool GCodeFile::Fail(LoadError error, int errnum, int32_t line)
{
    Text.reset();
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
    Close();
    // Opened without blocking and its type checked on the descriptor itself: a FIFO
    // named as the program would otherwise hold the screens until a writer came,
    // and no other program can swap the file between the check and the read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(LoadError::CannotOpen, errno);
    struct FdCloser
    {
        int Fd;
        ~FdCloser() { ::close(Fd); }
    } closer{fd};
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
    if (!Allocate(size)) return Fail(LoadError::NoMemory);
    // Read in slices and index each slice while it is still in the cache. A file
    // that shrinks while it is read yields what was there; a read the system fails
    // refuses the program rather than run its first part.
    constexpr size_t Slice = 1 << 16;
    size_t done = 0, scanned = 0;
    LineStarts.reserve(size / 24 + 16);
    while (done < size)
    {
        ssize_t n = ::read(fd, Text.get() + done, std::min(Slice, size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(LoadError::ReadFailed, errno);
        if (n == 0) break;
        done += static_cast<size_t>(n);
        scanned = IndexLines(scanned, done, false);
    }
    size = done;
    if (size == 0) return Fail(LoadError::Empty);
    // Damaged or foreign text is refused before any line of it can run.
    int32_t line = 0;
    if (LoadError fault = CheckText(std::string_view(Text.get(), size), line); fault != LoadError::None)
        return Fail(fault, 0, line);
    Text[size] = 0;
    TextSize = size;
    FilePath = path;
    IndexLines(scanned, size, true);
    Loaded = true;
    return true;
}

GCodeFile::LoadError GCodeFile::CheckText(std::string_view text, int32_t& line)
{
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
    LoadError fault = LoadError::None;
    size_t at = text.find('\0');
    if (at != std::string_view::npos)
        fault = LoadError::NulByte;
    else
        // "\r\n" and "\r\r\n" end a line; a "\r" with more text after it would
        // silently join two lines into one block.
        for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1))
            if (cr + 1 < text.size() && text[cr + 1] != '\n' && text[cr + 1] != '\r')
            {
                fault = LoadError::LoneCarriageReturn;
                at = cr;
                break;
            }
    if (fault != LoadError::None)
        line = 1 + static_cast<int32_t>(
                       std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n'));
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
    if (!Allocate(text.size())) return;
    std::memcpy(Text.get(), text.data(), text.size());
    Text[text.size()] = 0;
    TextSize = text.size();
    FilePath = path;
    IndexLines(0, TextSize, true);
    Loaded = true;
}

void GCodeFile::Close()
{
    Text.reset();
    TextSize = 0;
    LineStarts.clear();
    LineStarts.shrink_to_fit();
    ProgramLabels.clear();
    FilePath.clear();
    Loaded = false;
    LabelOverflow = false;
    Error = LoadError::None;
    FaultLine = 0;
    FaultErrno = 0;
}

// Indexes the lines that start at from and end before to. A line counts when it
// holds more than one byte before its "\n". Only at the end of the text (final)
// does a last line without a newline count too, so a final "M30" is not lost.
// Returns where the first line not yet indexed starts.
size_t GCodeFile::IndexLines(size_t from, size_t to, bool final)
{
    const char* base = Text.get();
    size_t start = from;
    auto lineEnds = [&](size_t nl)
    {
        if (nl - start > 1) AddLine(start, nl);
        start = nl + 1;
    };
    size_t i = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time: one compare finds every newline in the block.
    const __m128i newline = _mm_set1_epi8('\n');
    for (; i + 16 <= to; i += 16)
    {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)));
        while (mask)
        {
            lineEnds(i + static_cast<size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < to; ++i)
        if (base[i] == '\n') lineEnds(i);
    if (final && to - start > 1)
    {
        AddLine(start, to);
        start = to;
    }
    return start;
}

void GCodeFile::AddLine(size_t start, size_t end)
{
    int32_t number = 0;
    if (ParseLabel(std::string_view(Text.get() + start, end - start), number))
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
    const char* start = Text.get() + LineStarts[static_cast<size_t>(index)];
    const char* end = Text.get() + TextSize;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
    return std::string_view(start, static_cast<size_t>((nl ? nl : end) - start));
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
