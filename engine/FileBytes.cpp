#include "engine/FileBytes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// The size of a huge page.
size_t HugePageBytes()
{
    size_t bytes = 2u << 20;
    if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "re"))
    {
        unsigned long v = 0;
        if (std::fscanf(f, "%lu", &v) == 1 && v > 0) bytes = v;
        std::fclose(f);
    }
    return bytes;
}

// Whether the system gives huge pages to memory that asks for them: its setting
// reads "always [madvise] never" with the choice in brackets. A system without the
// setting has none.
bool HugePagesOnRequest()
{
    std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (f == nullptr) return false;
    char text[128] = {};
    const bool read = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    return read && std::strstr(text, "[never]") == nullptr;
}

// An anonymous mapping of size bytes (a multiple of align) whose start is a multiple
// of align: a larger one is made and the excess on either side given back.
void* MapAligned(size_t size, size_t align)
{
    void* p = ::mmap(nullptr, size + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(p);
    const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    char* start = raw + (align - at % align) % align;
    if (start > raw) ::munmap(raw, static_cast<size_t>(start - raw));
    char* end = start + size;
    if (raw + size + align > end) ::munmap(end, static_cast<size_t>(raw + size + align - end));
    return start;
}
} // namespace

// The bytes come to memory of our own in one of two ways. Where the system gives
// huge pages on request, the room is laid out on huge-page boundaries and asked for
// them, at a five-hundredth of the faults of small pages: each is made (and cleared)
// by the system as the read first reaches it, or ahead of the read by FaultInAhead's
// thread. Otherwise the small pages are all faulted in when the room
// is made, in one pass, rather than one fault per page as the read reaches it.
bool FileBytes::Allocate(size_t size)
{
    if (data_ != nullptr && size <= capacity_ && capacity_ / 2 <= size)
    {
        Settle();
        fresh_ = 0;
        size_ = size;
        return true;
    }
    Release();
    if (size == 0) return true;
    static const size_t hugePage = HugePageBytes();
    static const bool huge = HugePagesOnRequest();
    size_t mapped = size;
    void* p = nullptr;
    if (huge && size >= 2 * hugePage)
    {
        mapped = (size + hugePage - 1) / hugePage * hugePage;
        p = MapAligned(mapped, hugePage);
        if (p == nullptr) return false;
        // A system that has no huge page free at hand makes small pages instead.
        ::madvise(p, mapped, MADV_HUGEPAGE);
        fresh_ = mapped;
    }
    else
    {
        p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) return false;
    }
    data_ = static_cast<char*>(p);
    size_ = size;
    capacity_ = mapped;
    return true;
}

void FileBytes::FaultInAhead()
{
    static const size_t hugePage = HugePageBytes();
    const size_t fresh = fresh_;
    fresh_ = 0;
    // The reader faults the first huge page in itself at once; the rest is the thread's.
    if (fresh < 3 * hugePage || ahead_.joinable()) return;
    char* const from = data_;
    try
    {
        ahead_ = std::thread(
            [from, fresh]
            {
                for (size_t at = hugePage; at < fresh; at += hugePage)
                    ::madvise(from + at, hugePage, MADV_POPULATE_WRITE);
            });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the reader faults the pages in as it goes.
    }
}

void FileBytes::Settle()
{
    if (ahead_.joinable()) ahead_.join();
}

void FileBytes::Release()
{
    Settle();
    fresh_ = 0;
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}
