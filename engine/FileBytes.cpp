#include "engine/FileBytes.h"

#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// The size of a huge page, and its order among the system's free blocks (a block of
// order n is 2^n pages).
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

int HugePageOrder(size_t hugePage)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    int order = 0;
    while (page > 0 && (static_cast<size_t>(page) << order) < hugePage)
        ++order;
    return order;
}

// Free blocks of a huge page or more the system holds now, counted in huge pages, from
// /proc/buddyinfo: per zone "Node 0, zone Normal" and the free blocks by order.
size_t FreeHugePages(int hugeOrder)
{
    std::FILE* f = std::fopen("/proc/buddyinfo", "re");
    if (f == nullptr) return 0;
    size_t total = 0;
    char zone[32];
    int node;
    while (std::fscanf(f, " Node %d, zone %31s", &node, zone) == 2)
    {
        unsigned long count;
        for (int order = 0; order < 32 && std::fscanf(f, " %lu", &count) == 1; ++order)
            if (order >= hugeOrder) total += count << (order - hugeOrder);
    }
    std::fclose(f);
    return total;
}
} // namespace

// The pages are faulted in when they are made, in one pass. Huge pages, which need a
// fiftieth of the faults and page tables, are asked for only while the system holds
// twice the free blocks for them and more: where it must first compact memory to find
// them, the request would stall for far longer than the faults it saves.
bool FileBytes::Allocate(size_t size)
{
    if (data_ != nullptr && size <= capacity_ && capacity_ / 2 <= size)
    {
        size_ = size;
        return true;
    }
    Release();
    if (size == 0) return true;
    static const size_t hugePage = HugePageBytes();
    static const int hugeOrder = HugePageOrder(hugePage);
    const size_t hugePages = size / hugePage;
    void* p = nullptr;
    if (hugePages >= 2 && FreeHugePages(hugeOrder) >= 2 * hugePages + 64)
    {
        p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        ::madvise(p, size, MADV_HUGEPAGE);
        // A system without it faults the pages in as they are first written.
        ::madvise(p, size, MADV_POPULATE_WRITE);
    }
    else
    {
        p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) return false;
    }
    data_ = static_cast<char*>(p);
    size_ = capacity_ = size;
    return true;
}

void FileBytes::Release()
{
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}
