// A viewer's use of the plug-in, loaded like a host loads it, in the same
// process against two floors: the least work its answer needs, one read of
// the file's bytes up to the cover's end, or, for bytes in memory, one pass
// over the tag's bytes in front of the cover; and the calls the interface
// forces on any plug-in, a listing's open and reads and a fetch's open with
// the picture read into a fresh block. Run
// under Wine or on Windows: plugin_bench.exe [--peak] <vellic.spi or .sph>
// With --peak it reports instead how far listing and fetching the cover of
// a 1.9 GB file raise the process's peak working set over the plug-in loaded.
// The v2.4 case runs in a copy of the plug-in with the setting that turns
// v2.4 covers on in its settings file, the other formats' files in one with
// allformats=1, and the listing of a file's bytes in memory in one with
// memoryinput=1. A file whose metadata lies behind the audio has a floor of
// two reads: the head the format is told by, and the metadata.
#include <windows.h>

#include <psapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/format_samples.h"
#include "bench/sample_files.h"
#include "win32/unique_handle.h"
#include "tools/host/host_records.h"
#include "tests/support/scratch_folder.h"
#include "tools/host/whole_files.h"
#include "tools/host/plugin_exports.h"

namespace {

// Enough samples that the median of a case of a few milliseconds holds still
// on a busy machine; the slow cases take fewer.
constexpr int kRepetitions = 101;
constexpr int kSlowRepetitions = 21;
constexpr std::size_t kCoverBytes = 500 * kKiB;

bool WriteAll(HANDLE file, const std::uint8_t* bytes, std::size_t length) {
    DWORD written = 0;
    return ::WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) &&
           written == length;
}

// The tag, then audio, streamed so that a 100 MB file needs no 100 MB buffer;
// or, `sparse`, the tag and a hole up to the size, which takes no disk space.
bool WriteMp3(const std::wstring& path, const SampleTag& tag, std::uint64_t fileBytes,
              bool sparse = false) {
    if (sparse)
        return WriteSparse(path, tag.bytes, fileBytes);
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !WriteAll(file.get(), tag.bytes.data(), tag.bytes.size()))
        return false;
    for (std::uint64_t done = tag.bytes.size(); done < fileBytes;) {
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(AudioChunk().size(), fileBytes - done));
        if (!WriteAll(file.get(), AudioChunk().data(), take))
            return false;
        done += take;
    }
    return true;
}

std::size_t ListedSize(HLOCAL listing) {
    if (listing == nullptr || ::LocalSize(listing) < host::kWideLayout.size)
        return 0;
    return static_cast<std::size_t>(
        host::ReadEntry(static_cast<const std::uint8_t*>(listing), host::kWideLayout).filesize);
}

// A viewer opening the file: the listing (a cache miss, since it clears the
// cache), then the picture to memory, then both blocks freed.
bool ListAndFetch(const LoadedPlugin& plugin, const std::wstring& path) {
    unique_hlocal listing;
    unique_hlocal picture;
    if (plugin.GetArchiveInfoW(path.c_str(), 0, 0, listing.put()) != 0)
        return false;
    if (plugin.GetFileW(path.c_str(), 0, reinterpret_cast<LPCWSTR>(picture.put()), kToMemory,
                        nullptr, 0) != 0)
        return false;
    return ListedSize(listing.get()) == kCoverBytes && ::LocalSize(picture.get()) == kCoverBytes;
}

// The picture alone, from a listing already cached.
bool Fetch(const LoadedPlugin& plugin, const std::wstring& path) {
    unique_hlocal picture;
    if (plugin.GetFileW(path.c_str(), 0, reinterpret_cast<LPCWSTR>(picture.put()), kToMemory,
                        nullptr, 0) != 0)
        return false;
    return ::LocalSize(picture.get()) == kCoverBytes;
}

// The floor of a case on a file: what any reader of the cover pays at least.
// One open, one read of the bytes from the file's start to the cover's end,
// one close. The buffer was touched beforehand: a fresh block's page faults
// are the allocator's work, not the reading's, and outweighed the read.
bool ReadToCoverEnd(const std::wstring& path, std::vector<std::uint8_t>& into) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    DWORD read = 0;
    return file &&
           ::ReadFile(file.get(), into.data(), static_cast<DWORD>(into.size()), &read, nullptr) &&
           read == into.size();
}

// The floor of a file of another format: one open, one read of each range
// the reader needs into a buffer touched beforehand, one close.
bool ReadRanges(const std::wstring& path, const std::vector<SampleRange>& ranges,
                std::vector<std::uint8_t>& into) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    std::size_t filled = 0;
    for (const SampleRange& range : ranges) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(range.offset);
        DWORD read = 0;
        if (!::SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN) ||
            !::ReadFile(file.get(), into.data() + filled, static_cast<DWORD>(range.length), &read,
                        nullptr) ||
            read != range.length)
            return false;
        filled += read;
    }
    return true;
}

// The floor of the calls this interface forces on a viewer, whatever the
// plug-in: the listing opens the file, reads what its walk needs and closes
// it; the fetch opens it again, reads the picture's stored bytes straight
// into a fresh local block of the picture's length, closes it, and the host
// frees the block. A picture stored longer than it is (base64) is read into
// the buffer touched beforehand instead, and the block's bytes written, as
// a decode writes them. A fetch from the cache is the fetch's half alone.
struct InterfaceFloor {
    std::vector<SampleRange> walk; // the listing's reads: what the walk needs
    SampleRange picture;           // stored
    std::uint64_t pictureLength = 0;
};

bool ReadIntoFreshBlock(const std::wstring& path, const InterfaceFloor& floor,
                        std::vector<std::uint8_t>& buffer) {
    if (floor.picture.length != floor.pictureLength) {
        if (!ReadRanges(path, {floor.picture}, buffer))
            return false;
        const unique_hlocal block(
            ::LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(floor.pictureLength)));
        if (!block)
            return false;
        std::memset(block.get(), 0, static_cast<std::size_t>(floor.pictureLength));
        Escape(block.get());
        return true;
    }
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    const unique_hlocal block(::LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(floor.pictureLength)));
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(floor.picture.offset);
    DWORD read = 0;
    return block && ::SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN) &&
           ::ReadFile(file.get(), block.get(), static_cast<DWORD>(floor.picture.length), &read,
                      nullptr) &&
           read == floor.picture.length;
}

bool RunInterfaceFloor(const std::wstring& path, const InterfaceFloor& floor, bool listing,
                       std::vector<std::uint8_t>& buffer) {
    return (!listing || ReadRanges(path, floor.walk, buffer)) &&
           ReadIntoFreshBlock(path, floor, buffer);
}

// `ranges` but the bytes of `cut`, which lie in one of them.
std::vector<SampleRange> Without(const std::vector<SampleRange>& ranges, const SampleRange& cut) {
    std::vector<SampleRange> kept;
    for (const SampleRange& range : ranges) {
        const std::uint64_t end = range.offset + range.length;
        if (cut.offset >= end || cut.offset + cut.length <= range.offset) {
            kept.push_back(range);
            continue;
        }
        if (cut.offset > range.offset)
            kept.push_back({range.offset, cut.offset - range.offset});
        if (cut.offset + cut.length < end)
            kept.push_back({cut.offset + cut.length, end - cut.offset - cut.length});
    }
    return kept;
}

// An MP3 file's: the walk reads the tag up to the cover's stored bytes,
// which end the tag's part that any reader needs.
InterfaceFloor Mp3Floor(const SampleTag& tag) {
    const std::size_t pictureAt = tag.pictureEnd - tag.pictureLength;
    return {{{0, pictureAt}}, {pictureAt, tag.pictureLength}, tag.pictureLength};
}

// Runs one case against both floors and reports it; false when any failed.
// `listing`: the case lists the file before it fetches.
template <typename Work>
bool RunCase(const std::string& name, const std::wstring& path, const SampleTag& tag, bool listing,
             Work&& work, int repetitions = kRepetitions) {
    bool ok = true;
    std::vector<std::uint8_t> buffer(tag.pictureEnd); // zeroed, so touched
    const InterfaceFloor floor = Mp3Floor(tag);
    const FloorFigures figures = MeasureAgainstFloors(
        repetitions, [&] { ok = work() && ok; }, [&] { ok = ReadToCoverEnd(path, buffer) && ok; },
        [&] { ok = RunInterfaceFloor(path, floor, listing, buffer) && ok; });
    if (!ok) {
        std::fprintf(stderr, "plugin_bench: %s: a call failed\n", name.c_str());
        return false;
    }
    ReportAgainstFloors(name.c_str(), figures);
    return true;
}

// A listing of the file's bytes as the host holds them in memory, against
// one pass over the tag's bytes in front of the cover: a listing needs the
// cover's length alone, and the rest of the buffer is never read.
bool RunMemoryCase(const LoadedPlugin& plugin, const std::string& name, const ByteString& file,
                   std::size_t frontBytes) {
    bool ok = true;
    const auto list = [&] {
        unique_hlocal listing;
        ok = plugin.GetArchiveInfoW(reinterpret_cast<LPCWSTR>(file.data()),
                                    static_cast<LONG_PTR>(file.size()), 1, listing.put()) == 0 &&
             ListedSize(listing.get()) == kCoverBytes && ok;
    };
    const auto pass = [&] {
        // A sum reads every byte; a search could stop early.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < frontBytes; ++i)
            sum += file[i];
        Escape(&sum);
    };
    // No file is opened: the interface forces nothing more than the pass.
    const FloorFigures figures = MeasureAgainstFloors(kRepetitions, list, pass, pass);
    if (!ok) {
        std::fprintf(stderr, "plugin_bench: %s: a call failed\n", name.c_str());
        return false;
    }
    ReportAgainstFloors(name.c_str(), figures);
    return true;
}

// A file of another format: its pieces at their offsets, and between them
// audio, or, `sparse`, holes, which take no disk space.
bool WriteSample(const std::wstring& path, const FormatSample& sample, bool sparse) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    std::uint64_t at = 0;
    for (const SamplePiece& piece : sample.pieces) {
        while (!sparse && at < piece.offset) {
            const auto take = static_cast<std::size_t>(
                std::min<std::uint64_t>(AudioChunk().size(), piece.offset - at));
            if (!WriteAll(file.get(), AudioChunk().data(), take))
                return false;
            at += take;
        }
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(piece.offset);
        if (!::SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN) ||
            !WriteAll(file.get(), piece.bytes.data(), piece.bytes.size()))
            return false;
        at = piece.offset + piece.bytes.size();
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(sample.size);
    return ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
}

// The viewer's listing and fetch, and the fetch from the cache, of one file
// of another format, each against its floor; the file goes afterwards.
bool RunSampleCases(const LoadedPlugin& plugin, const ScratchFolder& folder,
                    const std::string& prefix, const std::string& label, const FormatSample& sample,
                    bool sparse) {
    const std::string name = std::string(sample.format) + "_" + label;
    const std::wstring path =
        folder / (L"case_" + std::wstring(name.begin(), name.end()) + sample.extension);
    if (!WriteSample(path, sample, sparse)) {
        std::fprintf(stderr, "plugin_bench: cannot write the %s file\n", name.c_str());
        return false;
    }
    std::uint64_t needed = 0;
    for (const SampleRange& range : sample.needed)
        needed += range.length;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(needed)); // zeroed, so touched
    bool ok = true;
    const InterfaceFloor floor = {Without(sample.needed, sample.picture), sample.picture,
                                  sample.pictureLength};
    const auto run = [&](const std::string& caseName, bool listing, auto&& work) {
        bool worked = true;
        const FloorFigures figures = MeasureAgainstFloors(
            kRepetitions, [&] { worked = work() && worked; },
            [&] { worked = ReadRanges(path, sample.needed, buffer) && worked; },
            [&] { worked = RunInterfaceFloor(path, floor, listing, buffer) && worked; });
        if (!worked) {
            std::fprintf(stderr, "plugin_bench: %s: a call failed\n", caseName.c_str());
            ok = false;
            return;
        }
        ReportAgainstFloors(caseName.c_str(), figures);
    };
    run(prefix + "list_fetch_" + name, true, [&] { return ListAndFetch(plugin, path); });
    unique_hlocal listing;
    ok = plugin.GetArchiveInfoW(path.c_str(), 0, 0, listing.put()) == 0 && ok;
    listing.reset();
    run(prefix + "cache_hit_" + name, false, [&] { return Fetch(plugin, path); });
    ::DeleteFileW(path.c_str());
    return ok;
}

// Each format's file of 10 MB, and sparse of 4.5 GB: WAV and AIFF sizes are
// 32 bits wide, so theirs is the largest they hold, just under 4 GiB, with
// the tag behind the audio all the same.
bool RunFormatCases(const LoadedPlugin& plugin, const ScratchFolder& folder,
                    const std::string& prefix) {
    const ByteString cover = PictureBytes(kCoverBytes);
    bool ok = true;
    for (const bool large : {false, true}) {
        const std::uint64_t size = large ? 4500ull * 1000 * 1000 : 10 * kMiB;
        const std::string label = large ? "4500mb" : "10mb";
        const FormatSample samples[] = {
            FlacSample(size, cover),
            OggSample(size, cover),
            Mp4Sample(size, cover),
            AsfSample(size, cover),
            IffSample(false, size),
            IffSample(true, size),
            DsfSample(size),
            WavPackSample(size, cover),
            MonkeysAudioSample(size, cover),
            MusepackSample(size, cover),
            TakSample(size, cover),
            OptimFrogSample(size, cover),
            TrueAudioSample(size, cover),
            AacSample(size),
            DsdiffSample(size),
            MatroskaSample(size, cover),
            SpeexSample(size, cover),
            OggFlacSample(size, cover),
        };
        for (const FormatSample& sample : samples) {
            const bool clamped = sample.size != size;
            ok = RunSampleCases(plugin, folder, prefix, clamped ? "4gib" : label, sample, large) &&
                 ok;
        }
    }
    return ok;
}

std::size_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)
               ? counters.PeakWorkingSetSize
               : 0;
}

// The usual tag: 40 text frames, a 500 KB front cover, 4 KiB of padding.
SampleTag UsualTag() {
    return MakeTag(40, kCoverBytes, 4 * kKiB);
}

// A tag that claims 200 MB but holds 600 KB; the cover is in what it holds.
SampleTag DamagedTag() {
    SampleTag tag = MakeTag(40, kCoverBytes, 100 * kKiB);
    const ByteString claim = TagHeader(3, 200u * 1000 * 1000);
    std::copy(claim.begin(), claim.end(), tag.bytes.begin());
    return tag;
}

constexpr std::uint64_t k1900MB = 1900ull * 1000 * 1000;

bool ReportPeak(const LoadedPlugin& plugin, const std::wstring& path, const std::string& prefix) {
    const std::size_t loaded = PeakWorkingSet();
    if (!ListAndFetch(plugin, path))
        return false;
    const std::size_t peak = PeakWorkingSet();
    std::printf("case=%speak_working_set_1900mb peak_kib=%zu loaded_only_kib=%zu growth_kib=%zu\n",
                prefix.c_str(), peak / kKiB, loaded / kKiB, (peak - loaded) / kKiB);
    return true;
}

bool Usable(const LoadedPlugin& plugin, const std::wstring& path) {
    if (!plugin.module) {
        std::fprintf(stderr, "plugin_bench: cannot load %ls (error %lu)\n", path.c_str(),
                     plugin.loadError);
        return false;
    }
    if (!plugin.GetArchiveInfoW || !plugin.GetFileW) {
        std::fprintf(stderr, "plugin_bench: %ls lacks GetArchiveInfoW or GetFileW\n", path.c_str());
        return false;
    }
    return true;
}

struct File {
    const char* name;
    SampleTag tag;
    std::uint64_t bytes;
    bool sparse;
    int repetitions = kRepetitions;
};

// The file written, then the viewer sequence and the cache hit on it, each
// against the floor; the file goes afterwards.
bool RunFileCases(const LoadedPlugin& plugin, const ScratchFolder& folder,
                  const std::string& prefix, const File& f) {
    const std::string name = f.name;
    const std::wstring path =
        folder / (L"case_" + std::wstring(name.begin(), name.end()) + L".mp3");
    if (!WriteMp3(path, f.tag, f.bytes, f.sparse)) {
        std::fprintf(stderr, "plugin_bench: cannot write the %s file\n", f.name);
        return false;
    }
    bool ok = RunCase(
        prefix + "list_fetch_" + name, path, f.tag, true,
        [&] { return ListAndFetch(plugin, path); }, f.repetitions);

    unique_hlocal listing;
    ok = plugin.GetArchiveInfoW(path.c_str(), 0, 0, listing.put()) == 0 && ok;
    listing.reset();
    ok = RunCase(
             prefix + "cache_hit_" + name, path, f.tag, false, [&] { return Fetch(plugin, path); },
             f.repetitions) &&
         ok;
    ::DeleteFileW(path.c_str());
    return ok;
}

// A copy of the plug-in in a folder of its own, under its own file name,
// with the settings file a user writes beside it, loaded; no module when it
// cannot be made or used, which is said on the error stream.
LoadedPlugin LoadWithSettings(const ScratchFolder& folder, const std::wstring& plugin,
                              const std::wstring& subfolder, const std::string& settings) {
    const std::size_t slash = plugin.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? plugin : plugin.substr(slash + 1);
    const std::wstring dir = folder.MakeSubfolder(subfolder);
    const std::wstring copy = dir + L"\\" + name;
    const std::wstring ini = dir + L"\\" + name.substr(0, name.find_last_of(L'.')) + L".ini";
    if (!::CopyFileW(plugin.c_str(), copy.c_str(), TRUE) ||
        !WriteBytes(ini, ByteString(settings.begin(), settings.end()))) {
        std::fprintf(stderr, "plugin_bench: cannot copy the plug-in with its settings file\n");
        return {};
    }
    LoadedPlugin loaded = LoadPlugin(copy);
    if (!Usable(loaded, copy))
        return {};
    return loaded;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Plain line ends, whatever the console or pipe.
    _setmode(_fileno(stdout), _O_BINARY);
    const bool peakOnly = argc == 3 && std::wstring(argv[1]) == L"--peak";
    if (argc != 2 && !peakOnly) {
        std::fprintf(stderr, "usage: plugin_bench [--peak] <vellic.spi or vellic.sph>\n");
        return 2;
    }
    const std::wstring pluginPath = argv[argc - 1];
    const ScratchFolder folder(L"vellic-bench");
    const std::string prefix = sizeof(void*) == 8 ? "plugin64_" : "plugin32_";
    if (peakOnly) {
        // Written before the plug-in is loaded, so that the peak counts only its work.
        const std::wstring large = folder / L"size_1900mb.mp3";
        if (!WriteMp3(large, UsualTag(), k1900MB, true)) {
            std::fprintf(stderr, "plugin_bench: cannot write a 1.9 GB file\n");
            return 1;
        }
        const LoadedPlugin plugin = LoadPlugin(pluginPath);
        return Usable(plugin, pluginPath) && ReportPeak(plugin, large, prefix) ? 0 : 1;
    }

    bool ok = true;
    {
        const LoadedPlugin plugin = LoadPlugin(pluginPath);
        if (!Usable(plugin, pluginPath))
            return 1;
        const File files[] = {
            {"10mb", UsualTag(), 10 * kMiB, false},
            {"100mb", UsualTag(), 100 * kMiB, false},
            {"1900mb", UsualTag(), k1900MB, true},
            {"4500mb", UsualTag(), 4500ull * 1000 * 1000, true},
            {"damaged_claim", DamagedTag(), 10 * kMiB, false},
            // The cover behind about 100 MB of stored bytes that unsynchronisation
            // doubled: ten skipped 5 MiB back covers of FF bytes.
            {"unsync_100mb", MakeUnsynchronisedTag(40, 10, 5 * kMiB, kCoverBytes, 4 * kKiB),
             110 * kMiB, false, kSlowRepetitions},
        };
        for (const File& f : files)
            ok = RunFileCases(plugin, folder, prefix, f) && ok;

        for (const int frames : {0, 100, 1000, 10000}) {
            const std::wstring path = folder / (L"frames_" + std::to_wstring(frames) + L".mp3");
            const SampleTag tag = MakeTag(frames, kCoverBytes, 4 * kKiB);
            if (!WriteMp3(path, tag, 10 * kMiB)) {
                std::fprintf(stderr, "plugin_bench: cannot write a file of %d frames\n", frames);
                return 1;
            }
            ok = RunCase(prefix + "frames_" + std::to_string(frames), path, tag, true,
                         [&] { return ListAndFetch(plugin, path); }) &&
                 ok;
            ::DeleteFileW(path.c_str());
        }
    }

    // The usual tag as v2.4, in a copy of the plug-in with v2.4 covers turned
    // on; the first copy is unloaded, so the loader cannot hand it back.
    {
        const LoadedPlugin plugin =
            LoadWithSettings(folder, pluginPath, L"with-v24", "[vellic]\r\nid3v24=1\r\n");
        if (!plugin.module)
            return 1;
        const File v24 = {"v24_setting_10mb", MakeTag(40, kCoverBytes, 4 * kKiB, 4), 10 * kMiB,
                          false};
        ok = RunFileCases(plugin, folder, prefix, v24) && ok;
    }

    // The other formats, in a copy of the plug-in that reads them.
    {
        const LoadedPlugin plugin = LoadWithSettings(folder, pluginPath, L"with-allformats",
                                                     "[vellic]\r\nallformats=1\r\n");
        if (!plugin.module)
            return 1;
        ok = RunFormatCases(plugin, folder, prefix) && ok;
    }

    const LoadedPlugin plugin =
        LoadWithSettings(folder, pluginPath, L"with-memory", "[vellic]\r\nmemoryinput=1\r\n");
    if (!plugin.module)
        return 1;
    ok = RunMemoryCase(plugin, prefix + "memory_list_100mb", MakeFile(UsualTag(), 100 * kMiB),
                       UsualTag().pictureOffset) &&
         ok;
    return ok ? 0 : 1;
}
