// The bytes of a local-memory block, as far as LocalSize reaches.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> BlockBytes(HLOCAL block) {
    const auto* first = static_cast<const std::uint8_t*>(block);
    return {first, first + ::LocalSize(block)};
}
