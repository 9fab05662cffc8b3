#include "engine/FileBytes.h"

#include <sys/mman.h>

// Populated when mapped: the kernel fills the page tables in one pass. No huge pages
// are asked for: where the system must first compact memory to find them, the
// request stalls for far longer than the faults it saves.
bool FileBytes::Allocate(size_t size)
{
    if (data_ != nullptr && size <= capacity_ && capacity_ / 2 <= size)
    {
        size_ = size;
        return true;
    }
    Release();
    if (size == 0) return true;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) return false;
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
