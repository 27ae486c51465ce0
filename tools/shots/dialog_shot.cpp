// Shows one of the plug-in's dialogs for a screenshot: prints the dialog's
// place on the screen ("x y width height") once it is drawn, waits for a line
// on standard input, then closes it.
//   dialog_shot <plug-in file> <fnc>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "win32/unique_handle.h"

namespace {

using ConfigurationDlgFn = int(WINAPI*)(HWND parent, int fnc);

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    if (::IsWindowVisible(window) && ::lstrcmpW(name, L"#32770") == 0) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialog_shot <plug-in file> <fnc>\n");
        return 2;
    }
    const unique_hmodule plugin(::LoadLibraryW(argv[1]));
    const auto dialog = plugin ? reinterpret_cast<ConfigurationDlgFn>(reinterpret_cast<void (*)()>(
                                     ::GetProcAddress(plugin.get(), "ConfigurationDlg")))
                               : nullptr;
    if (!dialog) {
        std::fprintf(stderr, "dialog_shot: no ConfigurationDlg in that file\n");
        return 1;
    }
    const int fnc = std::wcstol(argv[2], nullptr, 10);
    DWORD thread = 0;
    std::thread host([&] {
        thread = ::GetCurrentThreadId();
        dialog(nullptr, fnc);
    });
    HWND shown = nullptr;
    for (int tries = 0; !shown && tries < 1000; ++tries) {
        ::Sleep(20);
        if (thread != 0)
            ::EnumThreadWindows(thread, &FindDialog, reinterpret_cast<LPARAM>(&shown));
    }
    if (!shown) {
        std::fprintf(stderr, "dialog_shot: no dialog came up\n");
        std::_Exit(1);
    }
    ::Sleep(500); // drawn, and the caret settled
    RECT place{};
    ::GetWindowRect(shown, &place);
    std::printf("%ld %ld %ld %ld\n", place.left, place.top, place.right - place.left,
                place.bottom - place.top);
    std::fflush(stdout);
    char line[16];
    std::fgets(line, sizeof line, stdin);
    ::PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
    host.join();
    return 0;
}
