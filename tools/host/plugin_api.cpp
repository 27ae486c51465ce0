/*
 * Remembers which plug-in call is under way, so that an unhandled exception can be reported under
 * its name before the process ends. CallPlugin sets the name and clears it afterwards; a crash
 * between calls is therefore reported as outside any.
 */
#include "tools/host/plugin_api.h"

#include <strsafe.h>

#include "tools/host/console.h"

namespace {

// Keeps the caller's pointer, so the text must outlive the call.
const wchar_t* g_currentCall = nullptr;

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
    wchar_t code[16];
    const DWORD value = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    ::StringCchPrintfW(code, 16, L"%08lX", static_cast<unsigned long>(value));
    const std::wstring where = g_currentCall
                                   ? std::wstring(L"inside the plug-in's ") + g_currentCall
                                   : std::wstring(L"outside any plug-in call");
    PrintError(L"crashed " + where + L" (exception 0x" + code + L")");
    ::ExitProcess(3);
}

} // namespace

void EnterPluginCall(const wchar_t* name) {
    g_currentCall = name;
}

void LeavePluginCall() {
    g_currentCall = nullptr;
}

void ReportPluginCrashes() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(&OnCrash);
}
