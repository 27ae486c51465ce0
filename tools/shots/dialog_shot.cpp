// Shows one of the plug-in's dialogs for a screenshot: prints the dialog's
// place on the screen ("x y width height") once it is drawn, waits for a line
// on standard input, then closes it.
//   dialog_shot <plug-in file> <fnc>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/host/dialog_windows.h"
#include "tools/host/plugin_exports.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialog_shot <plug-in file> <fnc>\n");
        return 2;
    }
    const LoadedPlugin plugin = LoadPlugin(argv[1]);
    if (!plugin.ConfigurationDlg) {
        std::fprintf(stderr, "dialog_shot: no ConfigurationDlg in that file\n");
        return 1;
    }
    const int fnc = std::wcstol(argv[2], nullptr, 10);
    std::atomic<DWORD> thread{0};
    std::thread host([&] {
        thread = ::GetCurrentThreadId();
        plugin.ConfigurationDlg(nullptr, fnc);
    });
    while (thread == 0)
        ::Sleep(1);
    const HWND shown = WaitForDialog(thread);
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
    CancelDialogsOf(thread);
    host.join();
    return 0;
}
