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

bool GCodeFile::Load(const std::string& path)
{
    Close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        Error = LoadError::CannotOpen;
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        Error = LoadError::CannotOpen;
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) >= MaxFileSize)
    {
        ::close(fd);
        Error = LoadError::TooLarge;
        return false;
    }
    size_t size = static_cast<size_t>(st.st_size);
    if (size == 0 || !Allocate(size))
    {
        ::close(fd);
        Error = size == 0 ? LoadError::Empty : LoadError::TooLarge;
        return false;
    }
    // Read in slices and index each slice while it is still in the cache. A file
    // that shrinks while it is read yields what was there.
    constexpr size_t Slice = 1 << 16;
    size_t done = 0, scanned = 0;
    LineStarts.reserve(size / 24 + 16);
    while (done < size)
    {
        ssize_t n = ::read(fd, Text.get() + done, std::min(Slice, size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        scanned = IndexLines(scanned, done, false);
    }
    ::close(fd);
    size = done;
    if (size == 0)
    {
        Text.reset();
        Error = LoadError::Empty;
        return false;
    }
    Text[size] = 0;
    TextSize = size;
    FilePath = path;
    IndexLines(scanned, size, true);
    Loaded = true;
    return true;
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
