// One move-only owner for every Windows resource kind the plug-in, its tools
// and its tests take, so that each path out of a function releases what it
// took; a hold on a lock is one such resource.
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
// A temporary file, deleted when its owner goes unless released once it has
// been moved into place; the path's storage must outlive the owner.
using unique_temporary_file = unique_any<const wchar_t*, &::DeleteFileW>;

// An exclusive hold on a slim reader/writer lock, in the shape of WIL's
// rwlock_release_exclusive_scope_exit: movable and resettable, so a hold can
// be handed on or ended early, and empty once moved from or reset.
using srwlock_exclusive_guard = unique_any<SRWLOCK*, &::ReleaseSRWLockExclusive>;

[[nodiscard]] inline srwlock_exclusive_guard AcquireExclusive(SRWLOCK& lock) noexcept {
    ::AcquireSRWLockExclusive(&lock);
    return srwlock_exclusive_guard(&lock);
}
