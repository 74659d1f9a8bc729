/*  Buffer<T>: std::vector with an allocator that asks Linux for huge pages
 *  (transparent huge pages, on request) for large arrays.
 *
 *  Plain C++ (no R headers).  The tree builders fill arrays of tens of
 *  megabytes once and then read them; touching such an array page by page
 *  costs one page fault every 4 KiB, which on some virtual machines takes
 *  longer than filling the page.  Arrays of at least kHugeFrom bytes are
 *  aligned to a huge page and marked for huge pages up to their last whole
 *  one (the rest stays in small pages, so no memory is wasted).  Elsewhere,
 *  and for smaller arrays, this is the standard allocator.
 */

#ifndef KORVANE_BUFFER_H
#define KORVANE_BUFFER_H

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace korvane {

/* Bytes from which an array asks for huge pages, and their size. */
constexpr std::size_t kHugeFrom = std::size_t(4) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

template <class T>
struct BigAllocator
{
    typedef T value_type;

    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&)
    {
    }

    T* allocate(std::size_t n)
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (n >= kHugeFrom / sizeof(T)) {
            if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
            const std::size_t bytes = n * sizeof(T);
            void* p = nullptr;
            if (posix_memalign(&p, kHugePage, bytes) != 0) throw std::bad_alloc();
            /* a hint: the array works without it */
            (void)madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
            return static_cast<T*>(p);
        }
#endif
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* p, std::size_t n)
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (n >= kHugeFrom / sizeof(T)) {
            std::free(p);
            return;
        }
#endif
        std::allocator<T>().deallocate(p, n);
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

} /* namespace korvane */

#endif
