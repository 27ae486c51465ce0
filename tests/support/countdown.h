// A latch on a Win32 event. The C++ runtime's std::latch waits through its
// atomic wait, which with these toolchains can miss a wake-up and leave the
// waiting threads asleep for ever (seen under Wine: three of eight workers
// still in pthread_cond_wait behind the latch, the test hung).
#pragma once

#include <windows.h>

#include <atomic>

#include "win32/unique_handle.h"

class Countdown {
public:
    explicit Countdown(int count)
        : left_(count), done_(::CreateEventW(nullptr, TRUE, count <= 0, nullptr)) {}

    void CountDown() {
        if (left_.fetch_sub(1) == 1)
            ::SetEvent(done_.get());
    }
    void Wait() const { ::WaitForSingleObject(done_.get(), INFINITE); }
    void ArriveAndWait() {
        CountDown();
        Wait();
    }

private:
    std::atomic<int> left_;
    unique_any<HANDLE, &::CloseHandle> done_;
};
