// The information texts and the format probe, through both forms.
#include <algorithm>
#include <climits>
#include <cstring>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

class PluginInfo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin_.Load()); }

    // Calls one form with a buffer of `buflen` units followed by a guard, all
    // sentinel-filled; returns the result and the whole buffer as units.
    int Call(bool wide, int infono, int buflen, std::vector<unsigned>& units) {
        const std::size_t total = static_cast<std::size_t>(buflen) + kGuard;
        units.assign(total, 0);
        int result;
        if (wide) {
            std::vector<wchar_t> buffer(total, static_cast<wchar_t>(kFill));
            result = plugin_->GetPluginInfoW(infono, buffer.data(), buflen);
            std::copy(buffer.begin(), buffer.end(), units.begin());
        } else {
            std::vector<char> buffer(total, static_cast<char>(kFill));
            result = plugin_->GetPluginInfo(infono, buffer.data(), buflen);
            for (std::size_t i = 0; i < total; ++i)
                units[i] = static_cast<unsigned char>(buffer[i]);
        }
        return result;
    }

    static constexpr std::size_t kGuard = 8;
    static constexpr unsigned kFill = 0x5A;
    Plugin plugin_;
};

struct InfoText {
    int infono;
    std::string text;
};
const std::vector<InfoText> kTexts = {
    {0, "00AM"},
    {1, "vellic by Zarvik"},
    {2, "*.mp3"},
    {3, "MPEG-1 Audio Layer-3"},
};

std::string Prefix(const std::vector<unsigned>& units, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char>(units[i]));
    return text;
}

TEST_F(PluginInfo, EveryTextThroughBothForms) {
    for (const bool wide : {true, false}) {
        for (const InfoText& info : kTexts) {
            SCOPED_TRACE(std::string(wide ? "W " : "A ") + info.text);
            std::vector<unsigned> units;
            const int result = Call(wide, info.infono, 64, units);
            EXPECT_EQ(result, static_cast<int>(info.text.size()));
            EXPECT_EQ(Prefix(units, info.text.size()), info.text);
            EXPECT_EQ(units[info.text.size()], 0u) << "terminator";
        }
    }
}

TEST_F(PluginInfo, UnknownIndexesWriteNothing) {
    for (const bool wide : {true, false}) {
        for (const int infono : {-1, 4, 5, 1000, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(std::string(wide ? "W " : "A ") + std::to_string(infono));
            std::vector<unsigned> units;
            EXPECT_EQ(Call(wide, infono, 64, units), 0);
            EXPECT_EQ(units, std::vector<unsigned>(64 + kGuard, kFill));
        }
    }
}

// The text is cut to what fits with its terminator; not a unit beyond buflen.
TEST_F(PluginInfo, SmallBuffersGetWhatFitsAndTheGuardStays) {
    for (const bool wide : {true, false}) {
        for (const InfoText& info : kTexts) {
            const int length = static_cast<int>(info.text.size());
            for (const int buflen : {0, 1, 3, length, length + 1}) {
                SCOPED_TRACE(std::string(wide ? "W " : "A ") + info.text + " buflen " +
                             std::to_string(buflen));
                std::vector<unsigned> units;
                const int result = Call(wide, info.infono, buflen, units);
                const int fits = buflen < 1 ? 0 : std::min(length, buflen - 1);
                EXPECT_EQ(result, fits);
                if (buflen >= 1) {
                    EXPECT_EQ(Prefix(units, static_cast<std::size_t>(fits)),
                              info.text.substr(0, static_cast<std::size_t>(fits)));
                    EXPECT_EQ(units[static_cast<std::size_t>(fits)], 0u) << "terminator";
                }
                for (std::size_t i = static_cast<std::size_t>(buflen); i < units.size(); ++i)
                    EXPECT_EQ(units[i], kFill) << "written past buflen at " << i;
            }
        }
    }
}

class Probe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin_.Load()); }

    int Both(const char* narrowName, const wchar_t* wideName, std::uintptr_t dw) {
        const int narrow = plugin_->IsSupported(narrowName, dw);
        const int wide = plugin_->IsSupportedW(wideName, dw);
        EXPECT_EQ(narrow, wide) << "the forms disagree";
        return narrow;
    }

    Plugin plugin_;
    ScratchFolder dir_;
};

// The literal's bytes, zeros included, without its terminator.
template <std::size_t N> ByteString Bytes(const char (&text)[N]) {
    return ByteString(text, text + N - 1);
}

TEST_F(Probe, ByBufferLooksAtTheFirstThreeLettersOnly) {
    struct Case {
        const char* label;
        ByteString first;
        int expected;
    };
    ByteString nonsense = Bytes("ID3");
    nonsense.insert(nonsense.end(), {0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80});
    const std::vector<Case> cases = {
        {"a version-3 tag", SongBytes(PictureBytes(32)), 1},
        {"lower case", Bytes("id3\3\0\0\0\0\0\0"), 1},
        {"mixed case", Bytes("Id3\4\0\0\0\0\0\0"), 1},
        {"other mix", Bytes("iD3\2\0\0\0\0\0\0"), 1},
        {"nonsense after ID3", nonsense, 1},
        {"raw MPEG frames", MpegFrames(1), 0},
        {"ID2", Bytes("ID2\3\0\0\0\0\0\0"), 0},
        {"zeros", ByteString(10, 0), 0},
        {"ID3 one byte late", Bytes(" ID3\3\0\0\0\0\0"), 0},
        {"ID3v1 trailer", Bytes("TAGTitle\0\0"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ByteString buffer = c.first;
        buffer.resize(std::max<std::size_t>(buffer.size(), 16), 0);
        const auto dw = reinterpret_cast<std::uintptr_t>(buffer.data());
        ASSERT_GE(dw, 0x10000u);
        EXPECT_EQ(Both("x.mp3", L"x.mp3", dw), c.expected);
        EXPECT_EQ(Both(nullptr, nullptr, dw), c.expected) << "the name is not consulted";
    }
}

#if defined(_WIN64)
void FreeRegion(void* region) {
    ::VirtualFree(region, 0, MEM_RELEASE);
}
using unique_region = unique_any<void*, &FreeRegion>;

// Bits 16 to 31 zero, bit 32 set: an address, which only the whole 64-bit
// value tells apart from a handle.
TEST_F(Probe, AnAddressWithZeroBitsSixteenToThirtyOneIsStillAnAddress) {
    unique_region region;
    for (std::uint64_t high = 1; high < 64 && !region; ++high) {
        region.reset(::VirtualAlloc(reinterpret_cast<void*>(high << 32), 4096,
                                    MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    }
    ASSERT_TRUE(region) << "no region at a multiple of 4 GiB";
    const auto dw = reinterpret_cast<std::uintptr_t>(region.get());
    ASSERT_EQ(dw & 0xFFFF0000u, 0u);
    std::memcpy(region.get(), "ID3\3\0\0\0\0", 8);
    EXPECT_EQ(Both(nullptr, nullptr, dw), 1);
}
#endif

TEST_F(Probe, ByHandleReadsEightBytesFromWhereTheHandleStands) {
    struct Case {
        const char* label;
        ByteString file;
        LONG start;
        int expected;
        LONG after;
    };
    ByteString lateTag(100, 'x');
    Append(lateTag, SongBytes(PictureBytes(16)));
    const std::vector<Case> cases = {
        {"tagged, from the start", SongBytes(PictureBytes(64)), 0, 1, 8},
        {"lower-case magic", Bytes("id3\3\0\0\0\0\0\0\0\0"), 0, 1, 8},
        {"raw MPEG frames", MpegFrames(2), 0, 0, 8},
        {"five bytes", Bytes("ID3\3\0"), 0, 1, 5},
        {"two bytes", Bytes("ID"), 0, 0, 2},
        {"empty", ByteString{}, 0, 0, 0},
        // Read where the host left the handle: no rewind first, none after.
        {"tag at 100, handle at 100", lateTag, 100, 1, 108},
        {"tag at 100, handle at 0", lateTag, 0, 0, 8},
    };
    for (const bool wide : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(wide ? "W " : "A ") + c.label);
            const std::wstring name = dir_ / L"probe.bin";
            ASSERT_TRUE(WriteBytes(name, c.file));
            unique_hfile file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(file);
            ASSERT_EQ(::SetFilePointer(file.get(), c.start, nullptr, FILE_BEGIN),
                      static_cast<DWORD>(c.start));
            const auto dw = reinterpret_cast<std::uintptr_t>(file.get());
            ASSERT_LT(dw, 0x10000u);
            const int result = wide ? plugin_->IsSupportedW(name.c_str(), dw)
                                    : plugin_->IsSupported(ToAnsi(name).c_str(), dw);
            EXPECT_EQ(result, c.expected);
            EXPECT_EQ(::SetFilePointer(file.get(), 0, nullptr, FILE_CURRENT),
                      static_cast<DWORD>(c.after));
        }
    }
}

// A host with a thousand handles open hands over values from 0x1000 up,
// which are still handles below 0x10000.
TEST_F(Probe, AHandleOfFourHexDigitsIsStillAHandle) {
    const std::wstring name = dir_ / L"probe.bin";
    ASSERT_TRUE(WriteBytes(name, SongBytes(PictureBytes(16))));
    unique_hfile file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    std::vector<unique_hfile> held;
    HANDLE high = nullptr;
    while (held.size() < 20000) {
        HANDLE copy = nullptr;
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), file.get(), ::GetCurrentProcess(),
                                      &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
        held.emplace_back(copy);
        if (reinterpret_cast<std::uintptr_t>(copy) >= 0x1000) {
            high = copy;
            break;
        }
    }
    ASSERT_NE(high, nullptr) << "no handle value reached 0x1000";
    const auto dw = reinterpret_cast<std::uintptr_t>(high);
    ASSERT_LT(dw, 0x10000u);
    EXPECT_EQ(plugin_->IsSupportedW(name.c_str(), dw), 1);
    ASSERT_EQ(::SetFilePointer(high, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_EQ(plugin_->IsSupported(ToAnsi(name).c_str(), dw), 1);
}

TEST_F(Probe, HandleZeroIsNotSupported) {
    EXPECT_EQ(Both("x.mp3", L"x.mp3", 0), 0);
}

// What a host passes on from a failed CreateFile: all ones at the build's
// width, above every handle, yet no address to read either.
TEST_F(Probe, TheFailedOpensValueIsNotSupportedAndNotRead) {
    const auto dw = reinterpret_cast<std::uintptr_t>(INVALID_HANDLE_VALUE);
    ASSERT_EQ(dw, ~std::uintptr_t{0});
    EXPECT_EQ(Both("x.mp3", L"x.mp3", dw), 0);
    EXPECT_EQ(Both(nullptr, nullptr, dw), 0);
}

// A short read leaves the rest of the probe's buffer as the call before left
// it: calls made back to back on one thread, the first of them on a tag, so
// that only the count read tells the later files apart from it.
TEST_F(Probe, ByHandleAShortReadCountsOnlyTheBytesRead) {
    const ByteString files[] = {Bytes("ID3\3\0\0\0\0\0\0"), Bytes("ID"), ByteString{}};
    std::vector<unique_hfile> handles;
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const std::wstring name = dir_ / (L"probe" + std::to_wstring(i) + L".bin");
        ASSERT_TRUE(WriteBytes(name, files[i]));
        handles.emplace_back(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(handles.back());
    }
    const auto dw = [&](std::size_t i) {
        return reinterpret_cast<std::uintptr_t>(handles[i].get());
    };
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "W" : "A");
        for (const unique_hfile& handle : handles)
            ASSERT_EQ(::SetFilePointer(handle.get(), 0, nullptr, FILE_BEGIN), 0u);
        int results[3];
        if (wide) {
            results[0] = plugin_->IsSupportedW(nullptr, dw(0));
            results[1] = plugin_->IsSupportedW(nullptr, dw(1));
            results[2] = plugin_->IsSupportedW(nullptr, dw(2));
        } else {
            results[0] = plugin_->IsSupported(nullptr, dw(0));
            results[1] = plugin_->IsSupported(nullptr, dw(1));
            results[2] = plugin_->IsSupported(nullptr, dw(2));
        }
        EXPECT_EQ(results[0], 1) << "the tag";
        EXPECT_EQ(results[1], 0) << "two bytes";
        EXPECT_EQ(results[2], 0) << "empty";
    }
}

} // namespace
} // namespace host
