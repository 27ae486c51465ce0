// What the robustness tests need to act as a host: the plug-in loaded by
// path, a scratch folder, file helpers, and a watchdog that turns a hang or a
// crash into a failure that names the case being run.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/unique_handle.h"
#include "interface/exports.h"
#include "interface/records.h"

using PluginBytes = std::vector<std::uint8_t>;

inline constexpr unsigned int kMemoryOutput = 0x100;

inline bool IsDocumentedResult(int code) {
    return code == 0 || code == -1 || code == 2 || code == 4 || code == 6 || code == 9;
}

// The exports, looked up by their plain names as a host does.
struct Plugin {
    unique_hmodule module;
    decltype(&::GetArchiveInfo) getArchiveInfo = nullptr;
    decltype(&::GetArchiveInfoW) getArchiveInfoW = nullptr;
    decltype(&::GetFileInfo) getFileInfo = nullptr;
    decltype(&::GetFileInfoW) getFileInfoW = nullptr;
    decltype(&::GetFile) getFile = nullptr;
    decltype(&::GetFileW) getFileW = nullptr;

    bool Loaded() const {
        return module && getArchiveInfo && getArchiveInfoW && getFileInfo && getFileInfoW &&
               getFile && getFileW;
    }
};

template <typename Fn> void LookUp(HMODULE module, const char* name, Fn& fn) {
    // Through the generic function type, which converts to any other.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// The build passes the plug-in's unix path; Wine maps the root as Z:.
inline std::wstring PluginPath() {
    std::wstring path = L"Z:" VELLIC_PLUGIN_PATH;
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

inline Plugin LoadPlugin() {
    Plugin plugin;
    plugin.module = unique_hmodule(::LoadLibraryW(PluginPath().c_str()));
    if (!plugin.module)
        return plugin;
    const HMODULE m = plugin.module.get();
    LookUp(m, "GetArchiveInfo", plugin.getArchiveInfo);
    LookUp(m, "GetArchiveInfoW", plugin.getArchiveInfoW);
    LookUp(m, "GetFileInfo", plugin.getFileInfo);
    LookUp(m, "GetFileInfoW", plugin.getFileInfoW);
    LookUp(m, "GetFile", plugin.getFile);
    LookUp(m, "GetFileW", plugin.getFileW);
    return plugin;
}

inline std::string Narrow(const std::wstring& text) {
    const int bytes =
        ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

inline bool WriteBytes(const std::wstring& path, const PluginBytes& bytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
}

inline std::optional<PluginBytes> ReadBytes(const std::wstring& path) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!file)
        return std::nullopt;
    const DWORD size = ::GetFileSize(file.get(), nullptr);
    PluginBytes bytes(size);
    DWORD read = 0;
    if (size != 0 && (!::ReadFile(file.get(), bytes.data(), size, &read, nullptr) || read != size))
        return std::nullopt;
    return bytes;
}

inline PluginBytes BlockBytes(HLOCAL block) {
    const auto* data = static_cast<const std::uint8_t*>(block);
    return PluginBytes(data, data + ::LocalSize(block));
}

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
