#include "tools/host/plugin_api.h"

#include "tools/host/console.h"

namespace {

const wchar_t* g_currentCall = nullptr;

template <typename Fn> void LookUp(Plugin& plugin, const char* name, Fn& fn) {
    // Through the generic function type, which converts to any other.
    fn = reinterpret_cast<Fn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(plugin.module.get(), name)));
    if (fn == nullptr) {
        std::wstring wide(name, name + std::char_traits<char>::length(name));
        plugin.missing.push_back(wide);
    }
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
    wchar_t code[16];
    const DWORD value = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    for (int i = 0; i < 8; ++i)
        code[i] = kHex[(value >> (28 - 4 * i)) & 15];
    code[8] = L'\0';
    const std::wstring where = g_currentCall
                                   ? std::wstring(L"inside the plug-in's ") + g_currentCall
                                   : std::wstring(L"outside any plug-in call");
    PrintError(L"crashed " + where + L" (exception 0x" + code + L")");
    ::ExitProcess(3);
}

} // namespace

Plugin LoadPlugin(const std::wstring& path) {
    Plugin plugin;
    plugin.module.reset(::LoadLibraryW(path.c_str()));
    if (!plugin.module) {
        plugin.loadError = ::GetLastError();
        return plugin;
    }
    LookUp(plugin, "GetPluginInfo", plugin.getPluginInfo);
    LookUp(plugin, "GetPluginInfoW", plugin.getPluginInfoW);
    LookUp(plugin, "IsSupported", plugin.isSupported);
    LookUp(plugin, "IsSupportedW", plugin.isSupportedW);
    LookUp(plugin, "GetArchiveInfo", plugin.getArchiveInfo);
    LookUp(plugin, "GetArchiveInfoW", plugin.getArchiveInfoW);
    LookUp(plugin, "GetFileInfo", plugin.getFileInfo);
    LookUp(plugin, "GetFileInfoW", plugin.getFileInfoW);
    LookUp(plugin, "GetFile", plugin.getFile);
    LookUp(plugin, "GetFileW", plugin.getFileW);
    return plugin;
}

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
