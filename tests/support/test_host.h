// What a test acting as a host of the built plug-in needs besides the
// plug-in's exports: the plug-in file's path, whole files' bytes, and texts
// in the ANSI code page, as a narrow host has them.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "win32/unique_handle.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/local_block.h"

// The build hands over a Unix path; Wine shows the Unix root as Z:.
inline std::wstring PluginPath() {
    const std::string unixPath = VELLIC_PLUGIN_FILE;
    std::wstring path = unixPath.starts_with('/') ? L"Z:" : L"";
    for (const char c : unixPath)
        path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return path;
}

inline bool WriteBytes(const std::wstring& path, const ByteString& bytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
}

inline std::optional<ByteString> ReadBytes(const std::wstring& path) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!file)
        return std::nullopt;
    const DWORD size = ::GetFileSize(file.get(), nullptr);
    ByteString bytes(size);
    DWORD read = 0;
    if (size != 0 && (!::ReadFile(file.get(), bytes.data(), size, &read, nullptr) || read != size))
        return std::nullopt;
    return bytes;
}

// In the ANSI code page of the calling thread.
inline std::string ToAnsi(const std::wstring& text) {
    if (text.empty())
        return {};
    const int bytes = ::WideCharToMultiByte(
        CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          bytes, nullptr, nullptr);
    return out;
}

inline std::wstring FromAnsi(const std::string& text) {
    if (text.empty())
        return {};
    const int units = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(),
                                            static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          units);
    return out;
}
