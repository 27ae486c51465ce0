// Local-memory blocks: the only kind of block that crosses to the host.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "win32/unique_handle.h"

enum class LocalFill : UINT { Uninitialised = LMEM_FIXED, Zeroed = LPTR };

// A fixed block, so its handle is its address; empty when allocation fails.
unique_hlocal AllocateLocal(std::size_t bytes, LocalFill fill);

// A fixed block with the count of T it was allocated for, as WIL's
// make_unique_hlocal_nothrow<T[]>(n) gives it: LocalSize may report more
// than was asked for, so the count travels with the block.
template <typename T> struct LocalArrayBlock {
    unique_hlocal block;
    std::size_t count = 0;

    std::span<T> items() const noexcept {
        return {static_cast<T*>(block.get()), block ? count : 0};
    }
    // Hands the block over, to the host or to a plain handle.
    HLOCAL release() noexcept {
        count = 0;
        return block.release();
    }
};

// A block of `count` records of T; empty when allocation fails or when the
// count's bytes do not fit a size_t, rather than a block cut short by the wrap.
template <typename T> LocalArrayBlock<T> AllocateLocalArray(std::size_t count, LocalFill fill) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
        return {};
    LocalArrayBlock<T> made{AllocateLocal(count * sizeof(T), fill), count};
    if (!made.block)
        made.count = 0;
    return made;
}

// Writes a byte of each page of the block, so that a read straight into it
// finds its pages there: under Wine a read into pages not yet touched costs
// more than touching them first (a fresh 500 KB block read about a fifth
// faster), and on Windows the faults are the same either way.
template <typename T> void TouchPages(const LocalArrayBlock<T>& made) {
    constexpr std::size_t kPage = 4096; // the smallest page of Windows on x86
    const std::span<std::byte> bytes = std::as_writable_bytes(made.items());
    for (std::size_t at = 0; at < bytes.size(); at += kPage)
        bytes[at] = std::byte{0};
}

// The fixed block cut to its first `count` records, where it lies, so that
// LocalSize tells the length a host takes it for; false, the block as it
// was, when it cannot be.
template <typename T> bool ShrinkLocalArray(LocalArrayBlock<T>& made, std::size_t count) {
    if (!made.block || count == 0 || count > made.count)
        return false;
    // Without LMEM_MOVEABLE a fixed block is never moved, so its handle stays.
    if (::LocalReAlloc(made.block.get(), count * sizeof(T), 0) != made.block.get())
        return false;
    made.count = count;
    return true;
}
