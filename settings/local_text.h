// Terminated UTF-16 texts in local-memory blocks: the paths the settings are
// read and written at, and the texts the dialogs show.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "win32/local_memory.h"

// The block may be longer than the text, when a system call wrote it.
struct LocalText {
    LocalArrayBlock<wchar_t> units; // the text's units, its terminator, perhaps more

    explicit operator bool() const noexcept { return static_cast<bool>(units.block); }
    // Null when there is no text.
    const wchar_t* c_str() const noexcept { return units.items().data(); }
    // Up to the terminator, never past the block.
    std::wstring_view view() const noexcept {
        const std::span<wchar_t> all = units.items();
        const auto end = std::find(all.begin(), all.end(), L'\0');
        return {all.data(), static_cast<std::size_t>(end - all.begin())};
    }
};

// `parts` one after another, terminated; no text when the block cannot be
// allocated.
LocalText JoinText(std::span<const std::wstring_view> parts);
inline LocalText JoinText(std::initializer_list<std::wstring_view> parts) {
    return JoinText(std::span<const std::wstring_view>(parts.begin(), parts.size()));
}
