// Texts in the ANSI code page of the calling thread, the one the plug-in's
// narrow exports read, as a narrow host has them.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace ansi_text_detail {

inline std::optional<std::string> Convert(std::wstring_view text, DWORD flags, bool exactly) {
    if (text.empty())
        return std::string();
    const int units = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    BOOL* const lossyOut = exactly ? &lossy : nullptr;
    const int bytes = ::WideCharToMultiByte(CP_THREAD_ACP, flags, text.data(), units, nullptr, 0,
                                            nullptr, lossyOut);
    if (bytes <= 0 || lossy)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, flags, text.data(), units, out.data(), bytes, nullptr,
                          nullptr);
    return out;
}

} // namespace ansi_text_detail

// Characters without a form in the code page become its best fit or '?', as
// a host's own conversion makes them.
inline std::string ToAnsi(std::wstring_view text) {
    return ansi_text_detail::Convert(text, 0, false).value_or(std::string());
}

// Nothing when a character has no form of its own there.
inline std::optional<std::string> ToAnsiExactly(std::wstring_view text) {
    return ansi_text_detail::Convert(text, WC_NO_BEST_FIT_CHARS, true);
}

inline std::wstring FromAnsi(std::string_view text) {
    if (text.empty())
        return {};
    const int bytes = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), bytes, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0)
        ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), bytes, out.data(), units);
    return out;
}
