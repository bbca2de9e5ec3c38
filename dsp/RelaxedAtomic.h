#pragma once

#include <atomic>

/** A value that one thread writes and others read, without a lock and without ordering against
    other values: each load sees some complete value that was stored, at the latest a moment
    later. It reads and writes like a plain variable, so code that only needs the current value
    (the voices reading the parameter snapshot) stays unchanged; on x86 a load or store is a
    plain move. */
template <typename T>
class RelaxedAtomic
{
public:
    static_assert (std::atomic<T>::is_always_lock_free, "the audio thread must never wait");

    constexpr RelaxedAtomic (T initial = T()) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator= (const RelaxedAtomic&) = delete;

    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }
    /** Stores newValue and returns the value it replaced, in one step: a flag read and cleared
        this way loses no store that comes in between. */
    T exchange (T newValue) noexcept { return value.exchange (newValue, std::memory_order_relaxed); }

    operator T() const noexcept { return load(); }
    RelaxedAtomic& operator= (T newValue) noexcept
    {
        store (newValue);
        return *this;
    }

private:
    std::atomic<T> value;
};
