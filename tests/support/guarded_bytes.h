// A copy of some bytes laid out so that the last one is the last readable
// byte before a page that cannot be touched, and the pages holding them are
// read-only: a read past the end or any write faults at once.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "win32/unique_handle.h"

inline void ReleasePages(void* first) {
    ::VirtualFree(first, 0, MEM_RELEASE);
}
using unique_pages = unique_any<void*, &ReleasePages>;

class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<std::uint8_t>& bytes) : size_(bytes.size()) {
        SYSTEM_INFO system{};
        ::GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize;
        const std::size_t readable = (size_ + page - 1) / page * page;
        pages_.reset(
            ::VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!pages_)
            return;
        auto* base = static_cast<std::uint8_t*>(pages_.get());
        first_ = base + (readable - size_);
        if (size_ != 0)
            std::memcpy(first_, bytes.data(), size_);
        DWORD old = 0;
        ok_ = ::VirtualProtect(base + readable, page, PAGE_NOACCESS, &old) &&
              (readable == 0 || ::VirtualProtect(base, readable, PAGE_READONLY, &old));
    }

    bool ok() const { return ok_; }
    const std::uint8_t* data() const { return first_; }
    std::size_t size() const { return size_; }
    std::vector<std::uint8_t> bytes() const { return {first_, first_ + size_}; }

private:
    unique_pages pages_;
    std::uint8_t* first_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};
