// A viewer's use of the plug-in, loaded like a host loads it, against one
// whole-file read of the same file in the same process. Run under Wine or on
// Windows: plugin_bench.exe <path of vellic.spi or vellic.sph>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/sample_files.h"
#include "catalogue/unique_handle.h"
#include "catalogue/records.h"
#include "tools/host/plugin_exports.h"

namespace {

constexpr int kRepetitions = 21;
constexpr std::size_t kCoverBytes = 500 * kKiB;
constexpr unsigned kToMemory = 0x100;

// The files live only as long as the run.
class TempFolder {
public:
    TempFolder() {
        wchar_t temp[MAX_PATH];
        const DWORD length = ::GetTempPathW(MAX_PATH, temp);
        if (length == 0 || length >= MAX_PATH)
            return;
        path_ = std::wstring(temp) + L"vellic-bench-" + std::to_wstring(::GetCurrentProcessId());
        if (!::CreateDirectoryW(path_.c_str(), nullptr))
            path_.clear();
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        for (const std::wstring& file : files_)
            ::DeleteFileW(file.c_str());
        if (!path_.empty())
            ::RemoveDirectoryW(path_.c_str());
    }

    bool valid() const { return !path_.empty(); }

    std::wstring Add(const std::wstring& name) {
        files_.push_back(path_ + L"\\" + name);
        return files_.back();
    }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

bool WriteAll(HANDLE file, const std::uint8_t* bytes, std::size_t length) {
    DWORD written = 0;
    return ::WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) &&
           written == length;
}

// The tag, then audio, streamed so that a 100 MB file needs no 100 MB buffer.
bool WriteMp3(const std::wstring& path, const SampleTag& tag, std::size_t fileBytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !WriteAll(file.get(), tag.bytes.data(), tag.bytes.size()))
        return false;
    for (std::size_t done = tag.bytes.size(); done < fileBytes;) {
        const std::size_t take = std::min(AudioChunk().size(), fileBytes - done);
        if (!WriteAll(file.get(), AudioChunk().data(), take))
            return false;
        done += take;
    }
    return true;
}

std::size_t ListedSize(HLOCAL listing) {
    if (listing == nullptr || ::LocalSize(listing) < sizeof(fileInfoW))
        return 0;
    return static_cast<const fileInfoW*>(listing)->filesize;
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

// The floor: what any reader of the whole file pays at least.
bool ReadWholeFile(const std::wstring& path) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size))
        return false;
    const auto bytes = static_cast<DWORD>(size.QuadPart);
    unique_hlocal block(::LocalAlloc(LMEM_FIXED, bytes));
    DWORD read = 0;
    return block && ::ReadFile(file.get(), block.get(), bytes, &read, nullptr) && read == bytes;
}

// Runs one case against the floor and reports it; false when either failed.
template <typename Work>
bool RunCase(const std::string& name, const std::wstring& path, Work&& work) {
    bool ok = true;
    const Figures figures = Measure(
        kRepetitions, [&] { ok = work() && ok; }, [&] { ok = ReadWholeFile(path) && ok; });
    if (!ok) {
        std::fprintf(stderr, "plugin_bench: %s: a call failed\n", name.c_str());
        return false;
    }
    Report(name.c_str(), figures);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Plain line ends, whatever the console or pipe.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_bench <vellic.spi or vellic.sph>\n");
        return 2;
    }
    const LoadedPlugin plugin = LoadPlugin(argv[1]);
    if (!plugin.module) {
        std::fprintf(stderr, "plugin_bench: cannot load the plug-in (error %lu)\n",
                     plugin.loadError);
        return 1;
    }
    if (!plugin.GetArchiveInfoW || !plugin.GetFileW) {
        std::fprintf(stderr, "plugin_bench: the plug-in lacks GetArchiveInfoW or GetFileW\n");
        return 1;
    }
    TempFolder folder;
    if (!folder.valid()) {
        std::fprintf(stderr, "plugin_bench: cannot make a temporary folder\n");
        return 1;
    }
    const std::string prefix = sizeof(void*) == 8 ? "plugin64_" : "plugin32_";
    bool ok = true;

    const SampleTag usualTag = MakeTag(40, kCoverBytes, 4 * kKiB);
    for (const int megabytes : {1, 10, 100}) {
        const std::wstring path = folder.Add(L"size_" + std::to_wstring(megabytes) + L".mp3");
        if (!WriteMp3(path, usualTag, megabytes * kMiB)) {
            std::fprintf(stderr, "plugin_bench: cannot write a %d MB file\n", megabytes);
            return 1;
        }
        const std::string size = std::to_string(megabytes) + "mb";
        ok = RunCase(prefix + "list_fetch_" + size, path,
                     [&] { return ListAndFetch(plugin, path); }) &&
             ok;

        unique_hlocal listing;
        ok = plugin.GetArchiveInfoW(path.c_str(), 0, 0, listing.put()) == 0 && ok;
        listing.reset();
        ok = RunCase(prefix + "cache_hit_" + size, path, [&] { return Fetch(plugin, path); }) && ok;
        ::DeleteFileW(path.c_str());
    }

    for (const int frames : {0, 100, 1000, 10000}) {
        const std::wstring path = folder.Add(L"frames_" + std::to_wstring(frames) + L".mp3");
        if (!WriteMp3(path, MakeTag(frames, kCoverBytes, 4 * kKiB), 10 * kMiB)) {
            std::fprintf(stderr, "plugin_bench: cannot write a file of %d frames\n", frames);
            return 1;
        }
        ok = RunCase(prefix + "frames_" + std::to_string(frames), path,
                     [&] { return ListAndFetch(plugin, path); }) &&
             ok;
        ::DeleteFileW(path.c_str());
    }
    return ok ? 0 : 1;
}
