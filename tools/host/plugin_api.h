// An archive-extractor plug-in loaded by path, as a viewer loads one: every
// export looked up by its plain name, and a missing one left null.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "catalogue/unique_handle.h"
#include "interface/exports.h"

struct Plugin {
    unique_hmodule module;
    DWORD loadError = 0;
    std::vector<std::wstring> missing; // exports not found, by name
    decltype(&::GetPluginInfo) getPluginInfo = nullptr;
    decltype(&::GetPluginInfoW) getPluginInfoW = nullptr;
    decltype(&::IsSupported) isSupported = nullptr;
    decltype(&::IsSupportedW) isSupportedW = nullptr;
    decltype(&::GetArchiveInfo) getArchiveInfo = nullptr;
    decltype(&::GetArchiveInfoW) getArchiveInfoW = nullptr;
    decltype(&::GetFileInfo) getFileInfo = nullptr;
    decltype(&::GetFileInfoW) getFileInfoW = nullptr;
    decltype(&::GetFile) getFile = nullptr;
    decltype(&::GetFileW) getFileW = nullptr;
};

Plugin LoadPlugin(const std::wstring& path);

// A crash inside a plug-in call is reported with the call's name and ends
// vhost with exit code 3, instead of a debugger or a silent end.
void ReportPluginCrashes();
void EnterPluginCall(const wchar_t* name);
void LeavePluginCall();

template <typename Fn, typename... Args> auto CallPlugin(const wchar_t* name, Fn fn, Args... args) {
    EnterPluginCall(name);
    const auto result = fn(args...);
    LeavePluginCall();
    return result;
}
