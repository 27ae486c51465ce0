// Turns a hang or a crash in the robustness tests into a failure that names
// the case being run.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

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
