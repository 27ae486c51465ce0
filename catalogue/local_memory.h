// Local-memory blocks: the only kind of block that crosses to the host.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "catalogue/unique_handle.h"

enum class LocalFill : UINT { Uninitialised = LMEM_FIXED, Zeroed = LPTR };

// A fixed block, so its handle is its address; empty when allocation fails.
unique_hlocal AllocateLocal(std::size_t bytes, LocalFill fill);

inline std::span<std::uint8_t> LocalBytes(HLOCAL block) noexcept {
    return {static_cast<std::uint8_t*>(block), block ? ::LocalSize(block) : 0};
}
