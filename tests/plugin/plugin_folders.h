// Copies of the built plug-in, each in a folder of its own with its settings
// file beside it, since the plug-in reads vellic.ini from its own folder.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/plugin/plugin_host.h"

namespace host {

struct PluginFolder {
    std::string_view name; // the folder's, unique among the copies
    std::string_view ini;  // empty: the plug-in alone, with no settings file
};

class PluginFolders {
public:
    explicit PluginFolders(std::span<const PluginFolder> folders) {
        const std::filesystem::path built(PluginPath());
        for (const PluginFolder& folder : folders) {
            const std::filesystem::path copy = Folder(folder.name) / built.filename();
            std::filesystem::create_directory(copy.parent_path());
            std::filesystem::copy_file(built, copy);
            if (!folder.ini.empty()) {
                const std::filesystem::path ini =
                    std::filesystem::path(copy).replace_extension(L".ini");
                EXPECT_TRUE(
                    WriteBytes(ini.wstring(), ByteString(folder.ini.begin(), folder.ini.end())));
            }
        }
    }

    std::wstring Plugin(std::string_view name) const {
        return (Folder(name) / std::filesystem::path(PluginPath()).filename()).wstring();
    }

private:
    std::filesystem::path Folder(std::string_view name) const {
        return std::filesystem::path(dir_.path()) / std::string(name);
    }
    ScratchFolder dir_;
};

} // namespace host
