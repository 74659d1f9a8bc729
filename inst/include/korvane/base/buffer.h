/*  Large arrays on huge pages: Buffer<T> (a std::vector that value-
 *  initialises like any other) and RawBuffer<T> (one whose resize() leaves
 *  new elements uninitialised, for arrays written before they are read).
 *
 *  Plain C++ (no R headers).  The tree builders and the cutting engine
 *  fill arrays of tens of megabytes once and then read them; touching such
 *  an array page by page costs one page fault every 4 KiB, which on some
 *  virtual machines takes longer than filling the page.  On Linux, arrays
 *  of at least kHugeFrom bytes take whole huge pages, aligned and marked
 *  for them: less than one huge page more per array than it needs, where
 *  leaving the last part in small pages had cost up to 511 faults per
 *  array (6000 of the 10^4 page faults of a tree of 10^6 points in 2
 *  dimensions).  Every block, large or small, comes from malloc and goes
 *  back through free, so the two allocators below can never be mixed up
 *  in how they release memory.
 */

#ifndef KORVANE_BASE_BUFFER_H
#define KORVANE_BASE_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace korvane {

/* Size of a huge page, and the bytes from which an array asks for them. */
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeFrom = kHugePage;

/* Marks the whole huge pages inside the `bytes` bytes at p for huge pages
 * (a hint, for memory not yet touched: memory from elsewhere, such as R's
 * vectors, then faults in 2 MiB at a time too). */
inline void prefer_huge_pages(void* p, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t lo = (a + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t hi = (a + bytes) / kHugePage * kHugePage;
    if (bytes >= kHugeFrom && hi > lo) (void)madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

/* A block of `count` objects of `size` bytes, released with std::free. */
inline void* big_block(std::size_t count, std::size_t size)
{
    if (count > std::numeric_limits<std::size_t>::max() / size) throw std::bad_alloc();
    const std::size_t bytes = count * size;
    void* p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kHugeFrom) {
        /* whole huge pages: the last one's small pages would fault one by one */
        const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (whole < bytes || posix_memalign(&p, kHugePage, whole) != 0) throw std::bad_alloc();
        prefer_huge_pages(p, whole);
        return p;
    }
#endif
    p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

template <class T>
struct BigAllocator
{
    typedef T value_type;

    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&)
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(big_block(n, sizeof(T))); }
    void deallocate(T* p, std::size_t) { std::free(p); }
};

/* BigAllocator whose construction without a value leaves the object
 * uninitialised (resize() adds elements without writing them); with a
 * value it constructs as usual. */
template <class T>
struct RawAllocator : BigAllocator<T>
{
    template <class U>
    struct rebind
    {
        typedef RawAllocator<U> other;
    };

    RawAllocator() = default;
    template <class U>
    RawAllocator(const RawAllocator<U>&)
    {
    }

    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T, class U>
bool operator==(const BigAllocator<T>&, const BigAllocator<U>&)
{
    return true;
}

template <class T, class U>
bool operator!=(const BigAllocator<T>&, const BigAllocator<U>&)
{
    return false;
}

template <class T>
using Buffer = std::vector<T, BigAllocator<T>>;

template <class T>
using RawBuffer = std::vector<T, RawAllocator<T>>;

} /* namespace korvane */

#endif
