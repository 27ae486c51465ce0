// The settings and about dialogs a host opens through ConfigurationDlg.
// Nothing here runs at load: the dialogs exist only while a call shows them,
// and they use only the system's own window classes.
#include "interface/configuration_dialog.h"

#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "interface/dialog_ids.h"
#include "interface/module.h"
#include "interface/plugin_settings.h"
#include "win32/unique_handle.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// RT_DIALOG and RT_STRING, which winuser.h spells in the build's narrow form.
const wchar_t* const kDialogType = MAKEINTRESOURCEW(5);
const wchar_t* const kStringType = MAKEINTRESOURCEW(6);

HMODULE ThisModule() {
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

// By the user's UI language, and the resource of that language asked for by
// name: FindResource and LoadString pick by the thread's language, whose
// rules differ between Wine and Windows.
LANGID DialogLanguage() {
    if (PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE)
        return MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

const void* FindTemplate(int id, LANGID language) {
    const HRSRC found =
        ::FindResourceExW(ThisModule(), kDialogType, MAKEINTRESOURCEW(id), language);
    const HGLOBAL loaded = found ? ::LoadResource(ThisModule(), found) : nullptr;
    return loaded ? ::LockResource(loaded) : nullptr;
}

// A string of the table in `language`: blocks of 16 counted strings, block n
// holding the ids from 16 (n - 1); empty when there is none.
std::wstring_view LoadText(unsigned id, LANGID language) {
    const HRSRC found =
        ::FindResourceExW(ThisModule(), kStringType, MAKEINTRESOURCEW(id / 16 + 1), language);
    const HGLOBAL loaded = found ? ::LoadResource(ThisModule(), found) : nullptr;
    const auto* at = loaded ? static_cast<const wchar_t*>(::LockResource(loaded)) : nullptr;
    if (!at)
        return {};
    const auto* end = at + ::SizeofResource(ThisModule(), found) / sizeof(wchar_t);
    for (unsigned index = 0; at < end; ++index) {
        const std::size_t units = *at++;
        if (units > static_cast<std::size_t>(end - at))
            return {};
        if (index == id % 16)
            return {at, units};
        at += units;
    }
    return {};
}

// The texts one after another, terminated; no block without memory.
unique_hlocal JoinText(std::initializer_list<std::wstring_view> parts) {
    std::size_t units = 1;
    for (const std::wstring_view part : parts)
        units += part.size();
    unique_hlocal block(::LocalAlloc(LMEM_FIXED, units * sizeof(wchar_t)));
    if (!block)
        return {};
    auto* out = static_cast<wchar_t*>(block.get());
    for (const std::wstring_view part : parts) {
        for (const wchar_t c : part)
            *out++ = c;
    }
    *out = L'\0';
    return block;
}

struct DialogRequest {
    bool settings = false; // else the about box
    LANGID language = 0;
    HWND placeOver = nullptr; // another process's window, to be centred on
    bool topmost = false;
};

void ShowFileInUse(HWND dialog, LANGID language) {
    const SettingsFileInUse inUse = FindSettingsFile();
    if (inUse.path.block)
        ::SetDlgItemTextW(dialog, IDC_SETTINGS_PATH, inUse.path.text());
    if (!inUse.exists) {
        const unique_hlocal absent = JoinText({LoadText(IDS_FILE_ABSENT, language)});
        if (absent)
            ::SetDlgItemTextW(dialog, IDC_SETTINGS_STATE,
                              static_cast<const wchar_t*>(absent.get()));
    }
}

void Tell(HWND dialog, LANGID language, unsigned text, const SettingsPath& path, UINT icon) {
    const std::wstring_view where = path.block ? std::wstring_view(path.text()) : L"";
    const unique_hlocal message = JoinText({LoadText(text, language), L"\n\n", where});
    const unique_hlocal caption = JoinText({LoadText(IDS_CAPTION, language)});
    if (message && caption)
        ::MessageBoxW(dialog, static_cast<const wchar_t*>(message.get()),
                      static_cast<const wchar_t*>(caption.get()), MB_OK | icon);
}

// True when the dialog may close: the settings were saved.
bool Save(HWND dialog, LANGID language) {
    PluginSettings settings = CurrentPluginSettings();
    settings.walk.id3v24 = ::IsDlgButtonChecked(dialog, IDC_ID3V24) == BST_CHECKED;
    settings.memoryInput = ::IsDlgButtonChecked(dialog, IDC_MEMORYINPUT) == BST_CHECKED;
    SettingsPath written;
    const SaveOutcome outcome = SavePluginSettings(settings, written);
    if (outcome != SaveOutcome::Failed) {
        // A listing cached under the earlier settings would answer a fetch.
        g_archiveCache.Clear();
        if (outcome == SaveOutcome::SavedPerUser)
            Tell(dialog, language, IDS_SAVED_PER_USER, written, MB_ICONINFORMATION);
        return true;
    }
    // Left open, so that the user can try again or cancel.
    Tell(dialog, language, IDS_SAVE_FAILED, FindSettingsFile().path, MB_ICONWARNING);
    return false;
}

void CentreOver(HWND dialog, HWND window) {
    RECT over{}, own{};
    if (!::GetWindowRect(window, &over) || !::GetWindowRect(dialog, &own))
        return;
    const LONG width = own.right - own.left, height = own.bottom - own.top;
    ::SetWindowPos(dialog, nullptr, over.left + (over.right - over.left - width) / 2,
                   over.top + (over.bottom - over.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        if (request->settings) {
            const PluginSettings settings = CurrentPluginSettings();
            ::CheckDlgButton(dialog, IDC_ID3V24,
                             settings.walk.id3v24 ? BST_CHECKED : BST_UNCHECKED);
            ::CheckDlgButton(dialog, IDC_MEMORYINPUT,
                             settings.memoryInput ? BST_CHECKED : BST_UNCHECKED);
        }
        ShowFileInUse(dialog, request->language);
        if (request->placeOver)
            CentreOver(dialog, request->placeOver);
        if (request->topmost)
            ::SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ::SetForegroundWindow(dialog);
        if (request->settings)
            return TRUE; // the focus on the first box
        // Not on the path, which it would show selected.
        ::SetFocus(::GetDlgItem(dialog, IDOK));
        return FALSE;
    }
    case WM_COMMAND: {
        const auto* request =
            reinterpret_cast<const DialogRequest*>(::GetWindowLongPtrW(dialog, DWLP_USER));
        const WORD command = LOWORD(wParam);
        if (command == IDOK && request->settings && !Save(dialog, request->language))
            return TRUE;
        // Escape and the close box come as IDCANCEL, which saves nothing.
        if (command == IDOK || command == IDCANCEL) {
            ::EndDialog(dialog, command);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

} // namespace

extern "C" int WINAPI ConfigurationDlg(HWND parent, int fnc) {
    if (fnc != 0 && fnc != 1)
        return -1;
    DialogRequest request;
    request.settings = fnc == 1;
    request.language = DialogLanguage();
    const auto* dialog = static_cast<const DLGTEMPLATE*>(
        FindTemplate(request.settings ? IDD_SETTINGS : IDD_ABOUT, request.language));
    if (!dialog)
        return -1;

    // Owned only by a window of this process. A window of another process
    // (a host that runs its plug-ins in a helper process passes its own
    // UI's) would attach the two processes' input queues, so that either one
    // hanging hangs the other, and the modal loop would disable it and leave
    // it disabled should this process end first. Such a dialog stands alone,
    // centred over that window. An unowned dialog is kept topmost: this
    // process may not be let take the foreground, and nothing else keeps it
    // above the window the user has just clicked.
    HWND owner = nullptr;
    if (parent && ::IsWindow(parent)) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(parent, &process);
        if (process == ::GetCurrentProcessId())
            owner = ::GetAncestor(parent, GA_ROOT);
        else
            request.placeOver = parent;
    }
    request.topmost = owner == nullptr;
    const INT_PTR result = ::DialogBoxIndirectParamW(ThisModule(), dialog, owner, &DialogProc,
                                                     reinterpret_cast<LPARAM>(&request));
    return result == -1 ? -1 : 0;
}
