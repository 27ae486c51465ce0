// What the robustness tests need to act as a host: the plug-in loaded by
// path, a scratch folder, a repeatable random stream, and a watchdog that
// turns a hang or a crash into a failure that names the case being run.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "win32/unique_handle.h"
#include "catalogue/records.h"
#include "tests/support/test_host.h"
#include "tools/host/plugin_exports.h"

inline constexpr unsigned int kMemoryOutput = 0x100;

inline bool IsDocumentedResult(int code) {
    return code == 0 || code == -1 || code == 2 || code == 4 || code == 6 || code == 9;
}

// The exports these tests call; the others they never touch.
inline bool Loaded(const LoadedPlugin& plugin) {
    return plugin.module && plugin.GetArchiveInfo && plugin.GetArchiveInfoW && plugin.GetFileInfo &&
           plugin.GetFileInfoW && plugin.GetFile && plugin.GetFileW;
}

// The entry at `position` into a block, as a viewer asks for a picture.
inline int ToMemory(const LoadedPlugin& plugin, const wchar_t* archive, LONG_PTR position,
                    unique_hlocal& block, unsigned int flag = kMemoryOutput) {
    return plugin.GetFileW(archive, position, reinterpret_cast<LPCWSTR>(block.put()), flag, nullptr,
                           0);
}
inline int ToMemory(const LoadedPlugin& plugin, const char* archive, LONG_PTR position,
                    unique_hlocal& block, unsigned int flag = kMemoryOutput) {
    return plugin.GetFile(archive, position, reinterpret_cast<LPSTR>(block.put()), flag, nullptr,
                          0);
}

// SplitMix64: the same cases on every run and every compiler.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t state_;
};

// A fresh folder under the temporary directory, removed with what is left in
// it; unique per process, so parallel test runs never meet.
class ScratchFolder {
public:
    explicit ScratchFolder(const wchar_t* stem)
        : path_(std::filesystem::temp_directory_path() /
                (std::wstring(stem) + L"-" + std::to_wstring(::GetCurrentProcessId()))) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::wstring Path() const { return path_.wstring(); }
    std::wstring operator/(const std::wstring& name) const { return (path_ / name).wstring(); }

    std::wstring MakeSubfolder(const std::wstring& name) const {
        std::filesystem::create_directories(path_ / name);
        return *this / name;
    }

private:
    std::filesystem::path path_;
};

// Names the case in hand when the process stalls or faults, so that a hang
// or a crash inside the plug-in points at its input instead of only timing out.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds stallLimit) : stallLimit_(stallLimit) {
        Instance() = this;
        ::SetUnhandledExceptionFilter(&Watchdog::OnFault);
        thread_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
    }
    ~Watchdog() {
        thread_.request_stop();
        thread_.join();
        ::SetUnhandledExceptionFilter(nullptr);
        Instance() = nullptr;
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Begin(const std::string& description) {
        std::lock_guard guard(mutex_);
        current_ = description;
        progress_.fetch_add(1);
    }
    void Tick() { progress_.fetch_add(1); }

    // What this thread is calling, named if the call faults; both texts must
    // outlive the call.
    static void NoteCall(const char* call, const char* subject) { ThreadCall() = {call, subject}; }

private:
    struct Call {
        const char* call = nullptr;
        const char* subject = nullptr;
    };
    static Call& ThreadCall() {
        thread_local Call call;
        return call;
    }

    static Watchdog*& Instance() {
        static Watchdog* instance = nullptr;
        return instance;
    }

    void Report(const char* what) {
        // The case text may be mid-update by the faulting thread; a torn
        // message is better than none.
        std::fprintf(stderr, "\n%s while running: %s\n", what, current_.c_str());
        std::fflush(stderr);
    }

    static LONG WINAPI OnFault(EXCEPTION_POINTERS* info) {
        char what[64];
        std::snprintf(what, sizeof what, "unhandled exception 0x%08lX",
                      static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
        if (const Call& call = ThreadCall(); call.call) {
            std::fprintf(stderr, "\n%s in %s on %s\n", what, call.call, call.subject);
            std::fflush(stderr);
        } else if (Watchdog* self = Instance()) {
            self->Report(what);
        }
        return EXCEPTION_EXECUTE_HANDLER;
    }

    void Watch(const std::stop_token& stop) {
        auto last = progress_.load();
        auto since = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto now = progress_.load();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > stallLimit_) {
                {
                    std::lock_guard guard(mutex_);
                    Report("no progress");
                }
                ::TerminateProcess(::GetCurrentProcess(), 3);
            }
        }
    }

    std::chrono::seconds stallLimit_;
    std::atomic<std::uint64_t> progress_{0};
    std::mutex mutex_;
    std::string current_;
    std::jthread thread_;
};
