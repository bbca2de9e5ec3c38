// The heap counter that the audio-thread tests rely on: if it missed a form of operator new or
// delete, their "allocates nothing" checks would pass without looking.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include <juce_core/juce_core.h>

#include "HeapCounter.h"

namespace
{
// Where the pointers go, so that the compiler cannot drop an allocation with its free.
void* volatile sink = nullptr;

// Its 64-byte alignment is above the default new alignment where that is 16 or less, so a new
// expression for it calls an align_val_t form of operator new.
struct alignas (64) OverAligned
{
    float values[16];
};

struct HeapCase
{
    const char* form;
    std::function<void()> allocateAndFree;
};
} // namespace

TEST (HeapCounter, CountsEveryFormOfNewAndDeleteOnThisThread)
{
    // Each delete matches its new, so the sized and nothrow deletes must count as frees too; the
    // HeapBlock frees in its destructor at the lambda's end, while the count is still alive.
    const HeapCase cases[] = {
        { "plain", [] { sink = ::operator new (24); ::operator delete (sink); } },
        { "plain sized", [] { sink = ::operator new (24); ::operator delete (sink, 24); } },
        { "array", [] { sink = ::operator new[] (24); ::operator delete[] (sink); } },
        { "array sized", [] { sink = ::operator new[] (24); ::operator delete[] (sink, 24); } },
        { "nothrow", [] { sink = ::operator new (24, std::nothrow); ::operator delete (sink, std::nothrow); } },
        { "array nothrow", [] { sink = ::operator new[] (24, std::nothrow); ::operator delete[] (sink, std::nothrow); } },
        { "aligned", [] { sink = ::operator new (64, std::align_val_t (64)); ::operator delete (sink, std::align_val_t (64)); } },
        { "aligned sized", [] { sink = ::operator new (64, std::align_val_t (64)); ::operator delete (sink, 64, std::align_val_t (64)); } },
        { "array aligned", [] { sink = ::operator new[] (64, std::align_val_t (64)); ::operator delete[] (sink, std::align_val_t (64)); } },
        { "array aligned sized", [] { sink = ::operator new[] (64, std::align_val_t (64)); ::operator delete[] (sink, 64, std::align_val_t (64)); } },
        { "aligned nothrow", [] { sink = ::operator new (64, std::align_val_t (64), std::nothrow); ::operator delete (sink, std::align_val_t (64), std::nothrow); } },
        { "array aligned nothrow", [] { sink = ::operator new[] (64, std::align_val_t (64), std::nothrow); ::operator delete[] (sink, std::align_val_t (64), std::nothrow); } },
        { "new expression, over-aligned", [] { auto* p = new OverAligned(); sink = p; delete p; } },
        { "size zero", [] { sink = ::operator new (0); ::operator delete (sink); } },
        { "malloc", [] { sink = std::malloc (24); std::free (sink); } },
        { "calloc", [] { sink = std::calloc (3, 8); std::free (sink); } },
        { "realloc of nothing", [] { sink = std::realloc (nullptr, 24); std::free (sink); } },
        { "JUCE's HeapBlock", [] { juce::HeapBlock<char> block (24); sink = block.get(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.form);
        // A new counter for each case, so each case starts from zero.
        ScopedHeapCount heap;
        c.allocateAndFree();
        // Read before the checks, since a failing check builds its message on the heap.
        const long allocated = heap.allocations(), freed = heap.frees();
        // Exactly one each: none means a form is missed, two that one call is counted twice.
        EXPECT_EQ (allocated, 1);
        EXPECT_EQ (freed, 1);
    }

    // Aligned forms return memory at the alignment asked for.
    auto* p = new OverAligned();
    // Counting must not change where memory lands: the pointer is still a multiple of 64.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 64, 0u);
    delete p;
}

TEST (HeapCounter, CountsOnlyWhileAliveAndOnlyItsOwnThread)
{
    // The other thread is started before counting: starting a thread allocates on this one.
    std::atomic<bool> go { false }, done { false };
    // Spins until go, so its allocation and free happen while heap is alive, but on another
    // thread.
    std::thread other ([&]
    {
        while (! go.load())
            std::this_thread::yield();
        ::operator delete (::operator new (8));
        done = true;
    });

    // Allocated before any count; its free inside the inner counter shows that a free is counted
    // without its allocation.
    sink = ::operator new (8);   // before counting: not counted
    long allocated = 0, freed = 0;
    {
        ScopedHeapCount heap;
        go = true;
        while (! done.load())
            std::this_thread::yield();
        EXPECT_EQ (heap.allocations(), 0) << "another thread's allocation";
        EXPECT_EQ (heap.frees(), 0) << "another thread's free";
        ::operator delete (nullptr);
        // Deleting a null pointer does nothing and counts as no free.
        EXPECT_EQ (heap.frees(), 0) << "a null pointer is not a free";

        {
            ScopedHeapCount inner;
            ::operator delete (sink);
            // The outer check below shows heap counts this free too: nested counters each see it.
            EXPECT_EQ (inner.frees(), 1);
        }
        // Allocated after the inner counter has ended: heap, still alive, must count it.
        sink = ::operator new (8);
        allocated = heap.allocations();
        freed = heap.frees();
    }
    other.join();
    EXPECT_EQ (allocated, 1) << "the outer count goes on after an inner one ends";
    EXPECT_EQ (freed, 1);

    // A counter started after heap ended counts from zero: it sees the free of memory that heap
    // saw allocated, and no allocation.
    ScopedHeapCount after;
    ::operator delete (sink);
    EXPECT_EQ (after.frees(), 1);
    EXPECT_EQ (after.allocations(), 0);
}
