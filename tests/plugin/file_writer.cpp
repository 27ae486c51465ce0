// A tagger inside Wine, for the tests of fetches while a file is rewritten:
// it switches the file between two versions until a stop file appears, then
// writes its counts to a report file.
//   file_writer <file> <version a> <version b> <mode> <keep time 0|1>
//               <pause ms> <ready file> <stop file> <report file>
// Modes, as taggers save:
//   rewrite  opens the file, writes the version over it, closes it, each time
//   hold     opens it once and writes each version through that one handle
//   replace  writes the version to a file beside it, then ReplaceFile
// Versions of one size are written over each other as the runs of bytes in
// which they differ, from the first to the last, a write each; others whole.
// With "keep time" each write sets the last-write time back to the one the
// file had, as taggers that keep a file's modification time do. A refused
// open or replace is counted and tried again at once.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/whole_files.h"
#include "win32/unique_handle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Run {
    std::size_t from, to;
};

// Where two versions differ, run by run; the whole of the first when their
// sizes differ.
std::vector<Run> Differences(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size())
        return {{0, b.size()}};
    std::vector<Run> runs;
    for (std::size_t i = 0; i < a.size();) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        const std::size_t from = i;
        while (i < a.size() && a[i] != b[i])
            ++i;
        runs.push_back({from, i});
    }
    return runs;
}

// The version over what the file held, its length cut to the version's.
bool WriteVersion(HANDLE file, const Bytes& bytes, const std::vector<Run>& runs,
                  const FILETIME* keptTime) {
    for (const Run& run : runs) {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(run.from);
        const auto count = static_cast<DWORD>(run.to - run.from);
        DWORD written = 0;
        if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
            !::WriteFile(file, bytes.data() + run.from, count, &written, nullptr) ||
            written != count)
            return false;
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(bytes.size());
    return ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file) &&
           (!keptTime || ::SetFileTime(file, nullptr, nullptr, keptTime));
}

unique_hfile OpenForWriting(const std::wstring& name) {
    return unique_hfile(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
}

bool Exists(const std::wstring& name) {
    return ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 10) {
        std::fprintf(stderr, "usage: file_writer <file> <a> <b> <rewrite|hold|replace> <keep time> "
                             "<pause ms> <ready file> <stop file> <report file>\n");
        return 2;
    }
    const std::wstring target = argv[1];
    const std::optional<Bytes> a = ReadBytes(argv[2]);
    const std::optional<Bytes> b = ReadBytes(argv[3]);
    const std::wstring mode = argv[4];
    const bool keepTime = std::wstring(argv[5]) == L"1";
    const DWORD pause = static_cast<DWORD>(std::stoul(argv[6]));
    const std::wstring ready = argv[7], stop = argv[8], report = argv[9];
    const std::wstring saving = target + L".saving";
    if (!a || !b || (mode != L"rewrite" && mode != L"hold" && mode != L"replace"))
        return 2;
    // A file beside the target is written whole.
    const bool beside = mode == L"replace";
    const std::vector<Run> toA = beside ? Differences({}, *a) : Differences(*b, *a);
    const std::vector<Run> toB = beside ? Differences({}, *b) : Differences(*a, *b);

    FILETIME kept{};
    {
        const unique_hfile file = OpenForWriting(target);
        if (!file || !::GetFileTime(file.get(), nullptr, nullptr, &kept))
            return 1;
    }
    const FILETIME* keptTime = keepTime ? &kept : nullptr;
    unique_hfile held;
    if (mode == L"hold") {
        held = OpenForWriting(target);
        if (!held)
            return 1;
    }

    long writes = 0, refused = 0, failed = 0;
    // A stop file that never comes ends the run after a minute.
    const ULONGLONG end = ::GetTickCount64() + 60000;
    for (bool second = true; !Exists(stop) && ::GetTickCount64() < end; second = !second) {
        const Bytes& version = second ? *b : *a;
        const std::vector<Run>& runs = second ? toB : toA;
        bool done = false;
        if (mode == L"hold") {
            done = WriteVersion(held.get(), version, runs, keptTime);
        } else if (mode == L"rewrite") {
            const unique_hfile file = OpenForWriting(target);
            if (!file && ::GetLastError() == ERROR_SHARING_VIOLATION) {
                ++refused;
                second = !second;
                continue;
            }
            done = file && WriteVersion(file.get(), version, runs, keptTime);
        } else {
            {
                const unique_hfile file(::CreateFileW(saving.c_str(), GENERIC_WRITE, 0, nullptr,
                                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                      nullptr));
                done = file && WriteVersion(file.get(), version, runs, keptTime);
            }
            if (done &&
                !::ReplaceFileW(target.c_str(), saving.c_str(), nullptr, 0, nullptr, nullptr)) {
                ++refused;
                second = !second;
                continue;
            }
        }
        if (!done) {
            ++failed;
            break;
        }
        if (++writes == 1 && !WriteBytes(ready, {}))
            return 1;
        if (pause != 0)
            ::Sleep(pause);
    }
    const std::string counts = "writes=" + std::to_string(writes) +
                               " refused=" + std::to_string(refused) +
                               " failed=" + std::to_string(failed) + "\n";
    return WriteBytes(report, Bytes(counts.begin(), counts.end())) && failed == 0 ? 0 : 1;
}
