#pragma once
// Every allocation of a benchmark program passes through these replacements; those made
// while g_Counting is set are counted in g_Allocations. Include this header in exactly one
// source file of a benchmark program. The replacements pair malloc with free themselves,
// which the compiler cannot see where it inlines them.

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> g_Allocations{0};
inline std::atomic<bool> g_Counting{false};

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n)
{
    if (g_Counting.load(std::memory_order_relaxed)) g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
