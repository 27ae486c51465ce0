// Loading and unloading the plug-in, and threads that come and go while it
// is loaded. Run with Wine's heap warnings on: a listing freed twice at
// unload shows there.
#include <thread>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

bool IsLoaded() {
    return ::GetModuleHandleW(PluginPath().c_str()) != nullptr;
}

class ModuleLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(IsLoaded()) << "an earlier test kept the plug-in loaded";
        ASSERT_TRUE(WriteBytes(song_, SongBytes(picture_)));
    }

    // GetFile with position 1 never finds an entry: 2 when a cached listing
    // answers, 6 when the file must be read and is gone.
    static int AskForPositionOne(const Plugin& plugin, const std::wstring& name) {
        HLOCAL block = nullptr;
        return plugin->GetFileW(name.c_str(), 1, reinterpret_cast<LPCWSTR>(&block), kToMemory,
                                nullptr, 0);
    }

    ScratchDir dir_;
    ByteString picture_ = PictureBytes(64);
    std::wstring song_ = dir_ / L"Song.mp3";
};

TEST_F(ModuleLifecycle, LoadsAndUnloadsWithNothingCalled) {
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    EXPECT_TRUE(IsLoaded());
    plugin.Unload();
    EXPECT_FALSE(IsLoaded());
}

TEST_F(ModuleLifecycle, UnloadReleasesTheCacheAndALoadStartsEmpty) {
    std::vector<std::wstring> names;
    for (int i = 0; i < 20; ++i) { // more than the cache holds
        names.push_back(dir_ / (L"Song" + std::to_wstring(i) + L".mp3"));
        ASSERT_TRUE(WriteBytes(names.back(), SongBytes(PictureBytes(30 + i))));
    }
    {
        Plugin plugin;
        ASSERT_TRUE(plugin.Load());
        HLOCAL listing = nullptr;
        ASSERT_EQ(plugin->GetArchiveInfoW(song_.c_str(), 0, 0, &listing), kSuccess);
        unique_hlocal owned(listing);
        for (const std::wstring& name : names) // extraction caches without clearing
            ASSERT_EQ(AskForPositionOne(plugin, name), kNotImplemented);
        EXPECT_EQ(AskForPositionOne(plugin, names.back()), kUnknownFormat);
    }
    EXPECT_FALSE(IsLoaded());

    for (const std::wstring& name : names)
        ASSERT_TRUE(Remove(name));
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    EXPECT_EQ(AskForPositionOne(plugin, names.back()), kReadError) << "a listing outlived unload";
}

TEST_F(ModuleLifecycle, TwoHundredLoadsAndUnloadsInOneProcess) {
    for (int cycle = 0; cycle < 200; ++cycle) {
        SCOPED_TRACE(cycle);
        Plugin plugin;
        ASSERT_TRUE(plugin.Load());
        // Every other cycle leaves a listing in the cache for the unload.
        if (cycle % 2 == 0) {
            HLOCAL listing = nullptr;
            ASSERT_EQ(plugin->GetArchiveInfo(ToAnsi(song_).c_str(), 0, 0, &listing), kSuccess);
            unique_hlocal owned(listing);
            ASSERT_EQ(::LocalSize(listing), 2 * kNarrowLayout.size);
        }
        HLOCAL block = nullptr;
        ASSERT_EQ(plugin->GetFileW(song_.c_str(), 0, reinterpret_cast<LPCWSTR>(&block), kToMemory,
                                   nullptr, 0),
                  kSuccess);
        unique_hlocal picture(block);
        ASSERT_EQ(::LocalSize(block), picture_.size());
        plugin.Unload();
        ASSERT_FALSE(IsLoaded());
    }
}

TEST_F(ModuleLifecycle, ThreadsComingAndGoingLeaveTheCacheInPlace) {
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    HLOCAL listing = nullptr;
    ASSERT_EQ(plugin->GetArchiveInfoW(song_.c_str(), 0, 0, &listing), kSuccess);
    unique_hlocal owned(listing);

    // Each start and end is a thread attach and detach for the plug-in.
    for (int round = 0; round < 4; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([] {});
        for (std::thread& thread : threads)
            thread.join();
    }
    ASSERT_TRUE(Remove(song_));
    EXPECT_EQ(AskForPositionOne(plugin, song_), kUnknownFormat);
}

TEST_F(ModuleLifecycle, AListingMadeOnAThreadThatEndedStillServes) {
    Plugin plugin;
    ASSERT_TRUE(plugin.Load());
    int listed = -100;
    std::thread lister([&] {
        HLOCAL listing = nullptr;
        listed = plugin->GetArchiveInfoW(song_.c_str(), 0, 0, &listing);
        unique_hlocal owned(listing);
    });
    lister.join();
    ASSERT_EQ(listed, kSuccess);

    ASSERT_TRUE(Remove(song_));
    EXPECT_EQ(AskForPositionOne(plugin, song_), kUnknownFormat) << "2 from the cache, not 6";
    HLOCAL block = nullptr;
    EXPECT_EQ(plugin->GetFileW(song_.c_str(), 0, reinterpret_cast<LPCWSTR>(&block), kToMemory,
                               nullptr, 0),
              kReadError)
        << "the bytes are read from the file";
}

} // namespace
} // namespace host
