#include "HeapCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <stdlib.h>   // posix_memalign

// The C allocation functions, as the linker's --wrap option hands them over (tests/CMakeLists.txt
// links every user of the counter so): calls of malloc, calloc, realloc and free from code linked
// into the test (JUCE among it, whose HeapBlock uses them) come to the __wrap_ forms below, which
// count and pass them on to the __real_ ones.
extern "C"
{
void* __real_malloc (std::size_t size);
void* __real_calloc (std::size_t count, std::size_t size);
void* __real_realloc (void* p, std::size_t size);
void __real_free (void* p);
}

namespace
{
// Plain integers only: these are read inside operator new, so they must need no construction.
thread_local int armed = 0;
thread_local long allocationCount = 0;
thread_local long freeCount = 0;

/** What operator new does when the heap is exhausted: ask the new-handler, else throw. */
void outOfMemory()
{
    if (auto handler = std::get_new_handler())
        handler();
    else
        throw std::bad_alloc();
}

void* allocate (std::size_t size)
{
    if (armed > 0)
        ++allocationCount;
    if (size == 0)
        size = 1;
    for (;;)
    {
        if (void* p = __real_malloc (size))
            return p;
        outOfMemory();
    }
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (armed > 0)
        ++allocationCount;
    // posix_memalign wants a power of two that is a multiple of sizeof (void*); the memory it
    // returns is released with free.
    auto a = static_cast<std::size_t> (alignment);
    if (a < sizeof (void*))
        a = sizeof (void*);
    if (size == 0)
        size = 1;
    for (;;)
    {
        void* p = nullptr;
        if (posix_memalign (&p, a, size) == 0)
            return p;
        outOfMemory();
    }
}

void release (void* p) noexcept
{
    if (armed > 0 && p != nullptr)
        ++freeCount;
    __real_free (p);
}
} // namespace

extern "C"
{
void* __wrap_malloc (std::size_t size)
{
    if (armed > 0)
        ++allocationCount;
    return __real_malloc (size);
}

void* __wrap_calloc (std::size_t count, std::size_t size)
{
    if (armed > 0)
        ++allocationCount;
    return __real_calloc (count, size);
}

void* __wrap_realloc (void* p, std::size_t size)
{
    if (armed > 0)
        ++allocationCount;
    return __real_realloc (p, size);
}

void __wrap_free (void* p)
{
    if (armed > 0 && p != nullptr)
        ++freeCount;
    __real_free (p);
}
}

//==============================================================================
ScopedHeapCount::ScopedHeapCount() : allocationsAtStart (allocationCount), freesAtStart (freeCount)
{
    ++armed;
}

ScopedHeapCount::~ScopedHeapCount() { --armed; }

long ScopedHeapCount::allocations() const { return allocationCount - allocationsAtStart; }

long ScopedHeapCount::frees() const { return freeCount - freesAtStart; }

//==============================================================================
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

// The non-throwing forms report failure as null, as the standard library's do (std::stable_sort
// and std::get_temporary_buffer use them).
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment); } catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
