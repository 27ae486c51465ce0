// What a test acting as a host of the built plug-in needs besides the
// plug-in's exports: the plug-in file's path, whole files' bytes, block
// bytes, and texts in the ANSI code page, as a narrow host has them.
#pragma once

#include <string>

#include "tools/host/ansi_text.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/local_block.h"
#include "tools/host/whole_files.h"
#include "tools/host/plugin_exports.h"

// The build hands over a Unix path; Wine shows the Unix root as Z:.
inline std::wstring PluginPath() {
    const std::string unixPath = VELLIC_PLUGIN_FILE;
    std::wstring path = unixPath.starts_with('/') ? L"Z:" : L"";
    for (const char c : unixPath)
        path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return path;
}

// The six archive exports, the only ones the robustness tests call.
inline bool HasArchiveExports(const LoadedPlugin& plugin) {
    return plugin.module && plugin.GetArchiveInfo && plugin.GetArchiveInfoW && plugin.GetFileInfo &&
           plugin.GetFileInfoW && plugin.GetFile && plugin.GetFileW;
}
