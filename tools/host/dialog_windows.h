// The plug-in's dialogs found and closed from outside, as a user finds them
// on the screen: a host thread calls ConfigurationDlg, and whoever drives it
// (the dialog tests, the screenshot tool) looks among that thread's windows.
#pragma once

#include <windows.h>

#include <chrono>
#include <vector>

// How long a dialog may take to come up: the first window of a Wine process
// loads the display driver, which takes seconds on a busy machine.
inline constexpr std::chrono::seconds kDialogPatience{20};

// Asks `done` every 20 ms until it answers true or `patience` has passed;
// whether it did.
template <typename Done> bool PollUntil(std::chrono::milliseconds patience, Done done) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        ::Sleep(20);
    }
}

namespace dialog_windows_detail {

struct Search {
    HWND owner;
    std::vector<HWND> found;
};

inline BOOL CALLBACK Collect(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<Search*>(param);
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    // #32770 is the class of every dialog box, message boxes included.
    if (::IsWindowVisible(window) && ::lstrcmpW(name, L"#32770") == 0 &&
        (!search.owner || ::GetWindow(window, GW_OWNER) == search.owner))
        search.found.push_back(window);
    return TRUE;
}

} // namespace dialog_windows_detail

// The visible dialog boxes of a thread, frontmost first; with an owner, only
// the ones it owns.
inline std::vector<HWND> DialogsOf(DWORD thread, HWND owner = nullptr) {
    dialog_windows_detail::Search search{owner, {}};
    ::EnumThreadWindows(thread, &dialog_windows_detail::Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The first dialog box of the thread (owned by `owner`, if given) to show
// within `patience`; null when none did.
inline HWND WaitForDialog(DWORD thread, HWND owner = nullptr,
                          std::chrono::milliseconds patience = kDialogPatience) {
    HWND shown = nullptr;
    PollUntil(patience, [&] {
        const std::vector<HWND> dialogs = DialogsOf(thread, owner);
        shown = dialogs.empty() ? nullptr : dialogs.front();
        return shown != nullptr;
    });
    return shown;
}

// Asks each dialog box of the thread to close as its Cancel button, Escape
// or the close box would (a message box's OK too), so that whatever modal
// loop the thread is in can end; the plug-in's dialogs save nothing on it.
inline void CancelDialogsOf(DWORD thread) {
    for (const HWND dialog : DialogsOf(thread))
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}
