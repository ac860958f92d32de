// The locked operations on shared words. Every word of the shared block that
// several processes change at the same time (the node counter, the process
// and split-point masks, the split-point locks) is changed only through these
// helpers, so the set of operations that touch shared memory stays small and
// visible. They work on plain integers in the mapping through
// std::atomic_ref, which must be lock-free: a lock inside a library would live
// in one process's private memory and protect nothing across processes.
#pragma once

#include <atomic>

#include "board/types.h"

static_assert(std::atomic_ref<u64>::is_always_lock_free);
static_assert(std::atomic_ref<i32>::is_always_lock_free);
static_assert(std::atomic_ref<u32>::is_always_lock_free);

template <typename T>
inline T atomic_add(T& word, T value) {
    return std::atomic_ref<T>(word).fetch_add(value) + value;
}

template <typename T>
inline T atomic_or(T& word, T bits) {
    return std::atomic_ref<T>(word).fetch_or(bits);
}

template <typename T>
inline T atomic_and(T& word, T bits) {
    return std::atomic_ref<T>(word).fetch_and(bits);
}

// Stores value and returns what the word held before.
template <typename T>
inline T exchange(T& word, T value) {
    return std::atomic_ref<T>(word).exchange(value);
}

// Replaces expected by desired; true when the word held expected.
template <typename T>
inline bool compare_exchange(T& word, T expected, T desired) {
    return std::atomic_ref<T>(word).compare_exchange_strong(expected, desired);
}

// Clears bit `index` and tells whether it was set, in one locked step, so a
// request signalled through the bit is consumed exactly once.
inline bool test_and_reset(u64& word, int index) {
    const u64 bit = u64(1) << index;
    return (std::atomic_ref<u64>(word).fetch_and(~bit) & bit) != 0;
}

// A read of a word that other processes may be changing, outside any lock:
// the value may be stale at once, and every decision taken on it is checked
// again under the lock.
template <typename T>
inline T shared_read(const T& word) {
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}

template <typename T>
inline void shared_write(T& word, T value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

// A pair for words that announce data written beside them: everything a
// process wrote before its publishing write is seen by a process whose
// acquiring read of the word returns that value.
template <typename T>
inline void publishing_write(T& word, T value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_release);
}

template <typename T>
inline T acquiring_read(const T& word) {
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_acquire);
}

// The processor's spin-wait hint: yields the core's shared units to its
// sibling and eases the memory bus while a process waits on a shared word.
inline void spin_pause() {
    __builtin_ia32_pause();
}

// Split-point spin lock: 0 free, otherwise the holder's word (its process
// index + 1), so that a process that waits long can tell who holds it.
// Acquire swaps 0 for the word with a locked compare-exchange and pauses
// between attempts; release exchanges back to 0, which also publishes every
// change made under the lock.
inline i32 lock_word(int process) {
    return i32(process) + 1;
}

inline void acquire_lock(i32& lock, i32 word) {
    while (!compare_exchange(lock, 0, word))
        while (shared_read(lock)) spin_pause();
}

inline void release_lock(i32& lock) {
    exchange(lock, 0);
}
