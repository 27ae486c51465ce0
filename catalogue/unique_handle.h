// One move-only owner for every Windows resource kind the plug-in takes,
// so that each path out of a function releases what it took.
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
using unique_cs_lock = unique_any<CRITICAL_SECTION*, &::LeaveCriticalSection>;

[[nodiscard]] inline unique_cs_lock EnterLock(CRITICAL_SECTION& section) noexcept {
    ::EnterCriticalSection(&section);
    return unique_cs_lock(&section);
}
