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

// A block of `count` records of T; empty when allocation fails or when the
// count's bytes do not fit a size_t, rather than a block cut short by the wrap.
template <typename T> unique_hlocal AllocateLocalArray(std::size_t count, LocalFill fill) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
        return {};
    return AllocateLocal(count * sizeof(T), fill);
}

// The whole records a block holds, as far as LocalSize reaches.
template <typename T> std::span<T> LocalArray(HLOCAL block) noexcept {
    return {static_cast<T*>(block), block ? ::LocalSize(block) / sizeof(T) : 0};
}

inline std::span<std::uint8_t> LocalBytes(HLOCAL block) noexcept {
    return LocalArray<std::uint8_t>(block);
}
