// The ten exports of an archive-extractor plug-in and the settings dialog's
// eleventh as a host declares them, and the plug-in file loaded by path with
// each export looked up by its plain name, as a viewer loads one. Records
// pass as bare pointers and none of the plug-in's own declarations is
// included, so that a host reading records at its own byte offsets checks
// the plug-in's layout instead of sharing it.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "win32/unique_handle.h"

// The archive exports' results, as a host knows them.
inline constexpr int kSuccess = 0;
inline constexpr int kNotImplemented = -1;
inline constexpr int kUnknownFormat = 2;
inline constexpr int kOutOfMemory = 4;
inline constexpr int kReadError = 6;
inline constexpr int kWriteError = 9;

inline constexpr bool IsDocumentedResult(int code) {
    return code == kSuccess || code == kNotImplemented || code == kUnknownFormat ||
           code == kOutOfMemory || code == kReadError || code == kWriteError;
}

// The bit of GetFile's flag that asks for a local-memory block: `dest` then
// carries the address of the host's HLOCAL instead of a folder name.
inline constexpr unsigned kToMemory = 0x100;

using GetPluginInfoFn = int(WINAPI*)(int infono, LPSTR buf, int buflen);
using GetPluginInfoWFn = int(WINAPI*)(int infono, LPWSTR buf, int buflen);
using IsSupportedFn = int(WINAPI*)(LPCSTR filename, std::uintptr_t dw);
using IsSupportedWFn = int(WINAPI*)(LPCWSTR filename, std::uintptr_t dw);
using GetArchiveInfoFn = int(WINAPI*)(LPCSTR buf, LONG_PTR len, unsigned flag, HLOCAL* lphInf);
using GetArchiveInfoWFn = int(WINAPI*)(LPCWSTR buf, LONG_PTR len, unsigned flag, HLOCAL* lphInf);
using GetFileInfoFn = int(WINAPI*)(LPCSTR buf, LONG_PTR len, LPCSTR filename, unsigned flag,
                                   void* lpInfo);
using GetFileInfoWFn = int(WINAPI*)(LPCWSTR buf, LONG_PTR len, LPCWSTR filename, unsigned flag,
                                    void* lpInfo);
using GetFileFn = int(WINAPI*)(LPCSTR src, LONG_PTR len, LPSTR dest, unsigned flag,
                               FARPROC progressCallback, LONG_PTR lData);
using GetFileWFn = int(WINAPI*)(LPCWSTR src, LONG_PTR len, LPCWSTR dest, unsigned flag,
                                FARPROC progressCallback, LONG_PTR lData);
// fnc 0 shows the about box, 1 the settings; 0 when shown, -1 for any other.
using ConfigurationDlgFn = int(WINAPI*)(HWND parent, int fnc);

// Null where the plug-in lacks the export.
struct PluginExports {
    GetArchiveInfoFn GetArchiveInfo = nullptr;
    GetArchiveInfoWFn GetArchiveInfoW = nullptr;
    GetFileFn GetFile = nullptr;
    GetFileInfoFn GetFileInfo = nullptr;
    GetFileInfoWFn GetFileInfoW = nullptr;
    GetFileWFn GetFileW = nullptr;
    GetPluginInfoFn GetPluginInfo = nullptr;
    GetPluginInfoWFn GetPluginInfoW = nullptr;
    IsSupportedFn IsSupported = nullptr;
    IsSupportedWFn IsSupportedW = nullptr;
    ConfigurationDlgFn ConfigurationDlg = nullptr;
};

// The ten archive-extractor export names in ordinal order, ordinal 1 first;
// ConfigurationDlg comes after them, as ordinal 11.
inline constexpr std::array<const char*, 10> kExportNames = {
    "GetArchiveInfo", "GetArchiveInfoW", "GetFile",        "GetFileInfo", "GetFileInfoW",
    "GetFileW",       "GetPluginInfo",   "GetPluginInfoW", "IsSupported", "IsSupportedW",
};

struct LoadedPlugin : PluginExports {
    unique_hmodule module;
    DWORD loadError = 0;              // LoadLibraryW's, when there is no module
    std::vector<const char*> missing; // the exports not found, in ordinal order
};

namespace plugin_exports_detail {

template <typename Fn> void LookUp(LoadedPlugin& plugin, const char* name, Fn& fn) {
    // Through the generic function type, which converts to any other.
    fn = reinterpret_cast<Fn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(plugin.module.get(), name)));
    if (fn == nullptr)
        plugin.missing.push_back(name);
}

} // namespace plugin_exports_detail

inline LoadedPlugin LoadPlugin(const std::wstring& path) {
    using plugin_exports_detail::LookUp;
    LoadedPlugin plugin;
    plugin.module.reset(::LoadLibraryW(path.c_str()));
    if (!plugin.module) {
        plugin.loadError = ::GetLastError();
        return plugin;
    }
    LookUp(plugin, "GetArchiveInfo", plugin.GetArchiveInfo);
    LookUp(plugin, "GetArchiveInfoW", plugin.GetArchiveInfoW);
    LookUp(plugin, "GetFile", plugin.GetFile);
    LookUp(plugin, "GetFileInfo", plugin.GetFileInfo);
    LookUp(plugin, "GetFileInfoW", plugin.GetFileInfoW);
    LookUp(plugin, "GetFileW", plugin.GetFileW);
    LookUp(plugin, "GetPluginInfo", plugin.GetPluginInfo);
    LookUp(plugin, "GetPluginInfoW", plugin.GetPluginInfoW);
    LookUp(plugin, "IsSupported", plugin.IsSupported);
    LookUp(plugin, "IsSupportedW", plugin.IsSupportedW);
    LookUp(plugin, "ConfigurationDlg", plugin.ConfigurationDlg);
    return plugin;
}
