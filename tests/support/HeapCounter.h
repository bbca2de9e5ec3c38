#pragma once

// Counts the heap allocations and frees of the calling thread, for tests that show that code
// which runs on the audio thread never touches the heap.
//
// HeapCounter.cpp replaces every replaceable allocation and deallocation function (plain,
// array, nothrow, aligned and sized) with one built on malloc/free, so that AddressSanitizer
// still sees matching pairs, and counts malloc, calloc, realloc and free as well where code linked
// into the test calls them (JUCE's HeapBlock does). Only the tests that include this header get the replacement linked
// in (tests/CMakeLists.txt looks for the include).

/** Counts the allocations and frees made on this thread while it lives. Other threads are not
    counted. Counts may nest: each counts from its own construction on. */
class ScopedHeapCount
{
public:
    ScopedHeapCount();
    ~ScopedHeapCount();

    ScopedHeapCount (const ScopedHeapCount&) = delete;
    ScopedHeapCount& operator= (const ScopedHeapCount&) = delete;

    /** Calls of any operator new, malloc, calloc or realloc on this thread since construction. */
    long allocations() const;

    /** Calls of any operator delete or free with a non-null pointer on this thread since construction. */
    long frees() const;

private:
    long allocationsAtStart;
    long freesAtStart;
};
