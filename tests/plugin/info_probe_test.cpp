// The information texts and the format probe, through both forms, with the
// covers of every format (allformats=1) off, as by default, and on.
#include <algorithm>
#include <climits>
#include <cstring>

#include "tests/plugin/plugin_host.h"
#include "tests/support/guarded_bytes.h"

namespace host {
namespace {

// A copy of the built plug-in in `dir` with allformats=1 in the settings file
// beside it.
::testing::AssertionResult LoadAllFormats(Plugin& plugin, const ScratchFolder& dir) {
    const std::wstring copy = dir / (kIs64 ? L"vellic.sph" : L"vellic.spi");
    ByteString settings;
    AppendText(settings, "[vellic]\r\nallformats=1\r\n");
    if (!::CopyFileW(PluginPath().c_str(), copy.c_str(), TRUE) ||
        !WriteBytes(dir / L"vellic.ini", settings))
        return ::testing::AssertionFailure() << "no copy with its settings";
    return plugin.Load(copy);
}

const char* SettingName(bool allFormats) {
    return allFormats ? "AllFormats" : "Mp3Only";
}

class PluginInfo : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(GetParam() ? LoadAllFormats(plugin_, dir_) : plugin_.Load());
    }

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
    ScratchFolder dir_;
    Plugin plugin_;
};

struct InfoText {
    int infono;
    std::string text;
};
const std::vector<InfoText> kMp3Texts = {
    {0, "00AM"},
    {1, "vellic by Zarvik"},
    {2, "*.mp3"},
    {3, "MPEG-1 Audio Layer-3"},
};
// The MP3 pair stays first; no .mp4 or .asf, which viewers play as video.
const std::vector<InfoText> kAllFormatsTexts = [] {
    std::vector<InfoText> texts = kMp3Texts;
    const std::vector<InfoText> more = {
        {4, "*.flac"},
        {5, "FLAC"},
        {6, "*.ogg;*.oga"},
        {7, "Ogg Vorbis"},
        {8, "*.opus"},
        {9, "Opus"},
        {10, "*.m4a;*.m4b"},
        {11, "MPEG-4 Audio"},
        {12, "*.wma"},
        {13, "Windows Media Audio"},
        {14, "*.wav"},
        {15, "WAVE"},
        {16, "*.aif;*.aiff;*.aifc"},
        {17, "AIFF"},
        {18, "*.dsf"},
        {19, "DSD Stream File"},
        {20, "*.wv"},
        {21, "WavPack"},
        {22, "*.mka"},
        {23, "Matroska Audio"},
        {24, "*.ape"},
        {25, "Monkey's Audio"},
        {26, "*.mpc"},
        {27, "Musepack"},
        {28, "*.tak"},
        {29, "TAK"},
        {30, "*.ofr;*.ofs"},
        {31, "OptimFROG"},
        {32, "*.tta"},
        {33, "TrueAudio"},
        {34, "*.aac"},
        {35, "AAC (ADTS)"},
        {36, "*.dff"},
        {37, "DSDIFF"},
        {38, "*.spx"},
        {39, "Speex"},
    };
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
}();

const std::vector<InfoText>& TextsOf(bool allFormats) {
    return allFormats ? kAllFormatsTexts : kMp3Texts;
}

std::string Prefix(const std::vector<unsigned>& units, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char>(units[i]));
    return text;
}

TEST_P(PluginInfo, EveryTextThroughBothForms) {
    for (const bool wide : {true, false}) {
        for (const InfoText& info : TextsOf(GetParam())) {
            SCOPED_TRACE(std::string(wide ? "W " : "A ") + info.text);
            std::vector<unsigned> units;
            const int result = Call(wide, info.infono, 64, units);
            EXPECT_EQ(result, static_cast<int>(info.text.size()));
            EXPECT_EQ(Prefix(units, info.text.size()), info.text);
            EXPECT_EQ(units[info.text.size()], 0u) << "terminator";
        }
    }
}

// Past the last text, as past the MP3 pair without the setting.
TEST_P(PluginInfo, UnknownIndexesWriteNothing) {
    const int past = static_cast<int>(TextsOf(GetParam()).size());
    for (const bool wide : {true, false}) {
        for (const int infono : {-1, past, past + 1, 1000, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(std::string(wide ? "W " : "A ") + std::to_string(infono));
            std::vector<unsigned> units;
            EXPECT_EQ(Call(wide, infono, 64, units), 0);
            EXPECT_EQ(units, std::vector<unsigned>(64 + kGuard, kFill));
        }
    }
}

// The text is cut to what fits with its terminator; not a unit beyond buflen.
TEST_P(PluginInfo, SmallBuffersGetWhatFitsAndTheGuardStays) {
    for (const bool wide : {true, false}) {
        for (const InfoText& info : TextsOf(GetParam())) {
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

INSTANTIATE_TEST_SUITE_P(Setting, PluginInfo, ::testing::Bool(),
                         [](const auto& info) { return SettingName(info.param); });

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

// An Ogg page opening a stream (RFC 3533 section 6) with `segments` lacing
// values, whose first packet begins with `packet`.
ByteString OggHead(std::string_view packet, std::uint8_t segments = 1, std::uint8_t version = 0) {
    ByteString page;
    AppendText(page, "OggS");
    page.push_back(version);
    page.push_back(2);  // beginning of stream
    page.resize(26, 0); // granule position, serial number, sequence, checksum
    page.push_back(segments);
    page.resize(page.size() + segments, 1);
    page.back() = static_cast<std::uint8_t>(packet.size() + 11);
    AppendText(page, packet);
    page.resize(page.size() + 11, 0);
    return page;
}

// The first bytes of a file of each format, as its writers begin it: the
// literal's bytes, zeros included, then zeros up to `padTo`.
template <std::size_t N> ByteString Head(const char (&first)[N], std::size_t padTo = 64) {
    ByteString head(first, first + N - 1);
    if (head.size() < padTo)
        head.resize(padTo, 0);
    return head;
}

const ByteString kAsfGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

struct MagicCase {
    const char* label;
    ByteString head;
    bool onlyWithTheSetting; // 1 with allformats=1, 0 without; else 0 both ways
    bool id3 = false;        // 1 both ways
};

const std::vector<MagicCase>& MagicCases() {
    static const std::vector<MagicCase> cases = [] {
        ByteString asf = kAsfGuid;
        asf.resize(64, 0);
        ByteString asfLate = kAsfGuid;
        asfLate.back() ^= 1;
        asfLate.resize(64, 0);
        ByteString zeroSizeFtyp = Head("\0\0\0\0ftypM4A ");
        return std::vector<MagicCase>{
            {"ID3", SongBytes(PictureBytes(32)), false, true},
            {"id3, lower case", Head("id3\3\0\0\0\0\0\0"), false, true},
            {"FLAC", Head("fLaC\x00\x00\x00\x22"), true},
            {"Ogg Vorbis", OggHead("\x01vorbis"), true},
            {"Opus", OggHead("OpusHead"), true},
            // The packet as far from the page's start as it gets: byte 290.
            {"Opus behind 255 lacing values", OggHead("OpusHead", 255), true},
            {"M4A",
             Head("\0\0\0\x20"
                  "ftypM4A "),
             true},
            {"ftyp of size 0", zeroSizeFtyp, true},
            {"WMA", asf, true},
            {"WAVE", Head("RIFF\x24\x10\x00\x00WAVEfmt "), true},
            {"AIFF",
             Head("FORM\x00\x00\x10\x00"
                  "AIFFCOMM"),
             true},
            {"AIFC",
             Head("FORM\x00\x00\x10\x00"
                  "AIFCFVER"),
             true},
            {"DSF", Head("DSD \x1C\x00\x00\x00"), true},
            {"WavPack", Head("wvpk\x00\x10\x00\x00"), true},
            {"Matroska", Head("\x1a\x45\xdf\xa3\x01\x00\x00\x00"), true},
            {"Monkey's Audio", Head("MAC \x96\x0f\x00\x00"), true},
            {"Musepack SV8", Head("MPCKSH\x0a\x00"), true},
            {"Musepack SV7", Head("MP+\x17\x00\x00\x00\x00"), true},
            {"TAK", Head("tBaK\x00\x00\x00\x00"), true},
            {"OptimFROG", Head("OFR \x0f\x00\x00\x00"), true},
            {"TrueAudio", Head("TTA1\x01\x00\x02\x00"), true},
            {"AAC, ADTS", Head("\xff\xf1\x50\x80\x02\x1f\xfc\x00"), true},
            // Near misses: other streams of the same containers, or cases.
            {"raw MPEG frames", MpegFrames(1), false},
            {"MPEG layer 1 frames", Head("\xff\xff\x90\x00\x00\x00\x00\x00"), false},
            {"zeros", ByteString(64, 0), false},
            {"flac, lower case", Head("flac\x00\x00\x00\x22"), false},
            {"Ogg FLAC",
             OggHead("\x7F"
                     "FLAC"),
             true},
            {"Ogg Theora, the sound behind", OggHead("\x80theora"), true},
            {"Speex", OggHead("Speex   "), true},
            {"Ogg Skeleton", OggHead("fishead"), false},
            {"Ogg page of version 1", OggHead("OpusHead", 1, 1), false},
            {"ftyp one byte late",
             Head("\0\0\0\0\x20"
                  "ftypM4A "),
             false},
            {"a GUID one bit off", asfLate, false},
            {"RIFF AVI",
             Head("RIFF\x24\x10\x00\x00"
                  "AVI LIST"),
             false},
            {"FORM 8SVX",
             Head("FORM\x00\x00\x10\x00"
                  "8SVXVHDR"),
             false},
            {"DSD without its space", Head("DSD\x00\x1C\x00\x00\x00"), false},
            {"APE tag at the start", Head("APETAGEX"), false},
        };
    }();
    return cases;
}

int Expected(const MagicCase& c, bool allFormats) {
    return c.id3 || (allFormats && c.onlyWithTheSetting) ? 1 : 0;
}

// Either setting, the probe of a file's head by address and by handle.
class ProbeEveryFormat : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(GetParam() ? LoadAllFormats(plugin_, dir_) : plugin_.Load());
    }

    int Both(std::uintptr_t dw) {
        const int narrow = plugin_->IsSupported("x.bin", dw);
        const int wide = plugin_->IsSupportedW(L"x.bin", dw);
        EXPECT_EQ(narrow, wide) << "the forms disagree";
        return narrow;
    }

    ScratchFolder dir_;
    Plugin plugin_;
};

// As a viewer hands it over: the file's first 2 KB, the name not consulted.
TEST_P(ProbeEveryFormat, ByAddress) {
    for (const MagicCase& c : MagicCases()) {
        SCOPED_TRACE(c.label);
        ByteString head = c.head;
        head.resize(2048, 0);
        const auto dw = reinterpret_cast<std::uintptr_t>(head.data());
        EXPECT_EQ(Both(dw), Expected(c, GetParam()));
        EXPECT_EQ(plugin_->IsSupported(nullptr, dw), Expected(c, GetParam()));
    }
}

// Nothing past what the magic needs is read: the head ends where readable
// memory ends (an Opus page with 255 lacing values needs all of its 290
// bytes; "ID3" three bytes without the setting).
TEST_P(ProbeEveryFormat, ByAddressReadsNoFurtherThanTheMagicNeeds) {
    const ByteString longestOgg = OggHead("OpusHead", 255);
    ASSERT_EQ(longestOgg.size(), 290u + 11u);
    struct Case {
        const char* label;
        ByteString bytes;
        int expected;
    };
    std::vector<Case> cases = {{"ID3, three bytes", Head("ID3", 3), 1}};
    if (GetParam()) {
        cases.push_back(
            {"Opus, 290 bytes", ByteString(longestOgg.begin(), longestOgg.begin() + 290), 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const GuardedBytes guarded(c.bytes);
        ASSERT_TRUE(guarded.ok());
        EXPECT_EQ(Both(reinterpret_cast<std::uintptr_t>(guarded.data())), c.expected);
    }
}

// Read where the host left the handle; without the setting exactly today's
// eight bytes, with it no more than 2 KB.
TEST_P(ProbeEveryFormat, ByHandleFromWhereItStands) {
    const bool allFormats = GetParam();
    for (const bool wide : {false, true}) {
        for (const LONG start : {LONG{0}, LONG{100}}) {
            for (const MagicCase& c : MagicCases()) {
                SCOPED_TRACE(std::string(wide ? "W " : "A ") + c.label + " at " +
                             std::to_string(start));
                ByteString file(static_cast<std::size_t>(start), 'x');
                Append(file, c.head);
                file.resize(file.size() + 4096, 0);
                const std::wstring name = dir_ / L"probe.bin";
                ASSERT_TRUE(WriteBytes(name, file));
                unique_hfile handle(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
                ASSERT_TRUE(handle);
                ASSERT_EQ(::SetFilePointer(handle.get(), start, nullptr, FILE_BEGIN),
                          static_cast<DWORD>(start));
                const auto dw = reinterpret_cast<std::uintptr_t>(handle.get());
                ASSERT_LT(dw, 0x10000u);
                const int result = wide ? plugin_->IsSupportedW(name.c_str(), dw)
                                        : plugin_->IsSupported(ToAnsi(name).c_str(), dw);
                EXPECT_EQ(result, Expected(c, allFormats));
                const DWORD read = ::SetFilePointer(handle.get(), 0, nullptr, FILE_CURRENT) - start;
                if (allFormats) {
                    EXPECT_LE(read, 2048u);
                } else {
                    EXPECT_EQ(read, 8u);
                }
            }
        }
    }
}

// Each head cut short of its magic, read through a handle to a file that
// ends there: never taken, whatever the bytes so far.
TEST_P(ProbeEveryFormat, ByHandleACutHeadIsNotTaken) {
    struct Case {
        const char* label;
        ByteString bytes;
        int expected;
    };
    const ByteString longestOgg = OggHead("OpusHead", 255);
    const bool on = GetParam();
    const std::vector<Case> cases = {
        {"Opus, all 290 bytes", ByteString(longestOgg.begin(), longestOgg.begin() + 290), on},
        {"Opus, 289 bytes", ByteString(longestOgg.begin(), longestOgg.begin() + 289), 0},
        {"WAVE, 11 bytes", Head("RIFF\x24\x10\x00\x00WAV", 11), 0},
        {"M4A, 7 bytes",
         Head("\0\0\0\x20"
              "fty",
              7),
         0},
        {"FLAC, 3 bytes", Head("fLa", 3), 0},
        {"ID3, 3 bytes", Head("ID3", 3), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring name = dir_ / L"cut.bin";
        ASSERT_TRUE(WriteBytes(name, c.bytes));
        unique_hfile handle(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(handle);
        EXPECT_EQ(plugin_->IsSupportedW(nullptr, reinterpret_cast<std::uintptr_t>(handle.get())),
                  c.expected);
    }
}

TEST_P(ProbeEveryFormat, TheFailedOpensValueIsNotSupportedAndNotRead) {
    EXPECT_EQ(Both(reinterpret_cast<std::uintptr_t>(INVALID_HANDLE_VALUE)), 0);
    EXPECT_EQ(Both(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Setting, ProbeEveryFormat, ::testing::Bool(),
                         [](const auto& info) { return SettingName(info.param); });

} // namespace
} // namespace host
