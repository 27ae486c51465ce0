// One move-only owner for every Windows resource kind the plug-in, its tools
// and its tests take, so that each path out of a function releases what it
// took; and a lock guard that holds its lock for exactly its scope.
#pragma once

#include <windows.h>

#include <cstdint>

template <typename T, auto Close, std::intptr_t Invalid = 0> class unique_any {
public:
    unique_any() noexcept = default;
    explicit unique_any(T value) noexcept : value_(value) {}
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    ~unique_any() { reset(); }

    static T invalid() noexcept { return reinterpret_cast<T>(Invalid); }

    T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != invalid(); }

    T release() noexcept {
        T value = value_;
        value_ = invalid();
        return value;
    }
    void reset(T value = invalid()) noexcept {
        T old = value_;
        value_ = value;
        if (old != invalid())
            Close(old);
    }
    // For out parameters: releases what is held, then lends the slot.
    T* put() noexcept {
        reset();
        return &value_;
    }

private:
    T value_ = invalid();
};

using unique_hfile = unique_any<HANDLE, &::CloseHandle, -1>;
using unique_hlocal = unique_any<HLOCAL, &::LocalFree>;
using unique_hmodule = unique_any<HMODULE, &::FreeLibrary>;

// Neither movable nor resettable, as WIL's guard: nothing can carry the lock
// out of the scope that entered it, or leave it early.
class [[nodiscard]] cs_lock_guard {
public:
    explicit cs_lock_guard(CRITICAL_SECTION& section) noexcept : section_(section) {
        ::EnterCriticalSection(&section_);
    }
    ~cs_lock_guard() { ::LeaveCriticalSection(&section_); }
    cs_lock_guard(const cs_lock_guard&) = delete;
    cs_lock_guard& operator=(const cs_lock_guard&) = delete;

private:
    CRITICAL_SECTION& section_;
};
