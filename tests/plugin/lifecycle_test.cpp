// Loading and unloading the plug-in, and threads that come and go while it
// is loaded. Run with Wine's heap warnings on: a listing freed twice at
// unload shows there.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/plugin/plugin_host.h"
#include "tests/support/heap_walk.h"
#include "tests/support/process_memory.h"

namespace host {
namespace {

bool IsLoaded() {
    return ::GetModuleHandleW(PluginPath().c_str()) != nullptr;
}

// The TLS slots the process can still take: every one TlsAlloc hands out
// before it fails, all given back at once. A process has 1,088.
std::size_t FreeTlsSlots() {
    constexpr std::size_t kNoSystemHasMore = 1u << 16;
    std::vector<DWORD> taken;
    taken.reserve(2048);
    for (DWORD slot;
         taken.size() < kNoSystemHasMore && (slot = ::TlsAlloc()) != TLS_OUT_OF_INDEXES;)
        taken.push_back(slot);
    for (const DWORD slot : taken)
        ::TlsFree(slot);
    return taken.size();
}

std::ptrdiff_t Growth(SIZE_T from, SIZE_T to) {
    return static_cast<std::ptrdiff_t>(to) - static_cast<std::ptrdiff_t>(from);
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

    ScratchFolder dir_;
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

// What a host that loads plug-ins per folder does for as long as it runs.
// Whatever a load takes from the process that its unload does not give back
// adds up here: a TLS slot a cycle ends the process after about a thousand
// cycles, a heap block a cycle shows in the last half.
TEST_F(ModuleLifecycle, TenThousandCyclesGiveBackTheirSlotsAndMemory) {
    constexpr int kCycles = 10000;
    constexpr int kSettled = 10;
    constexpr int kMemoryFrom = kCycles - 5000;
    constexpr int kSlotCheckEvery = 500;
    constexpr std::ptrdiff_t kMemoryMargin = 64 * 1024;

    std::size_t slotsSettled = 0;
    SIZE_T privateFrom = 0, heapFrom = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        {
            Plugin plugin;
            ASSERT_TRUE(plugin.Load()) << "cycle " << cycle;
            HLOCAL listing = nullptr;
            ASSERT_EQ(plugin->GetArchiveInfoW(song_.c_str(), 0, 0, &listing), kSuccess)
                << "cycle " << cycle;
            const unique_hlocal ownedListing(listing);
            ASSERT_EQ(::LocalSize(listing), 2 * kWideLayout.size) << "cycle " << cycle;
            HLOCAL block = nullptr;
            ASSERT_EQ(plugin->GetFileW(song_.c_str(), 0, reinterpret_cast<LPCWSTR>(&block),
                                       kToMemory, nullptr, 0),
                      kSuccess)
                << "cycle " << cycle;
            const unique_hlocal ownedPicture(block);
            ASSERT_EQ(::LocalSize(block), picture_.size()) << "cycle " << cycle;
            ASSERT_EQ(std::memcmp(block, picture_.data(), picture_.size()), 0) << "cycle " << cycle;
        }
        // A library that stayed loaded would keep everything and show no loss.
        ASSERT_FALSE(IsLoaded()) << "cycle " << cycle;

        if (cycle == kSettled)
            slotsSettled = FreeTlsSlots();
        // Fails with the count while the process still has slots to spare.
        if (cycle % kSlotCheckEvery == 0) {
            ASSERT_EQ(FreeTlsSlots(), slotsSettled)
                << "free TLS slots after cycle " << kSettled << " and after cycle " << cycle;
        }
        if (cycle == kMemoryFrom) {
            privateFrom = PrivateBytes();
            heapFrom = HeapBytesInUse();
        }
    }

    const std::size_t slotsLast = FreeTlsSlots();
    const std::ptrdiff_t privateGrowth = Growth(privateFrom, PrivateBytes());
    const std::ptrdiff_t heapGrowth = Growth(heapFrom, HeapBytesInUse());
    std::printf("free TLS slots: %zu after cycle %d, %zu after cycle %d; over the last %d "
                "cycles: private memory %+td bytes, heap in use %+td bytes\n",
                slotsSettled, kSettled, slotsLast, kCycles, kCycles - kMemoryFrom, privateGrowth,
                heapGrowth);
    EXPECT_GT(slotsSettled, 0u);
    EXPECT_EQ(slotsLast, slotsSettled);
    EXPECT_LE(privateGrowth, kMemoryMargin) << "private memory over the last cycles";
    EXPECT_LE(heapGrowth, kMemoryMargin) << "heap bytes in use over the last cycles";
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
