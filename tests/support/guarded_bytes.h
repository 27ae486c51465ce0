// A copy of some bytes laid out so that the last one is the last readable
// byte before pages that cannot be touched, and the pages holding them are
// read-only: a read past the end or any write faults at once.
#pragma once

#include <windows.h>

#include <algorithm>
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
    // At least `inaccessible` bytes, and one page, follow that cannot be
    // touched: reserved, never committed.
    explicit GuardedBytes(const std::vector<std::uint8_t>& bytes, std::size_t inaccessible = 0)
        : size_(bytes.size()) {
        SYSTEM_INFO system{};
        ::GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize;
        const std::size_t readable = (size_ + page - 1) / page * page;
        const std::size_t guard = (std::max(inaccessible, page) + page - 1) / page * page;
        pages_.reset(::VirtualAlloc(nullptr, readable + guard, MEM_RESERVE, PAGE_NOACCESS));
        if (!pages_)
            return;
        auto* base = static_cast<std::uint8_t*>(pages_.get());
        first_ = base + (readable - size_);
        if (readable == 0) {
            ok_ = true;
            return;
        }
        if (!::VirtualAlloc(base, readable, MEM_COMMIT, PAGE_READWRITE))
            return;
        std::memcpy(first_, bytes.data(), size_);
        DWORD old = 0;
        ok_ = ::VirtualProtect(base, readable, PAGE_READONLY, &old) != 0;
    }

    bool ok() const { return ok_; }
    const std::uint8_t* data() const { return first_; }
    std::size_t size() const { return size_; }

private:
    unique_pages pages_;
    std::uint8_t* first_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};
