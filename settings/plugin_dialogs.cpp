#include "settings/plugin_dialogs.h"

#include "settings/dialog_ids.h"
#include "settings/dialog_texts.h"
#include "settings/module_image.h"
#include "settings/plugin_settings.h"
#include "settings/settings_paths.h"
#include "win32/unique_handle.h"

namespace {

// RT_DIALOG, which winuser.h spells in the build's narrow form; looked up in
// the dialogs' language by name.
const wchar_t* const kDialogType = MAKEINTRESOURCEW(5);

const void* FindTemplate(int id, LANGID language) {
    const HRSRC found =
        ::FindResourceExW(ThisModule(), kDialogType, MAKEINTRESOURCEW(id), language);
    const HGLOBAL loaded = found ? ::LoadResource(ThisModule(), found) : nullptr;
    return loaded ? ::LockResource(loaded) : nullptr;
}

// The one dialog a call may show. Two at once, in two threads, crashed the
// host under Wine 8.0: its Uniscribe keeps one font cache for the process
// without a lock, and the two path boxes laying out their text at once
// corrupted the heap. Two settings dialogs would also save over each other.
struct OpenDialog {
    SRWLOCK lock = SRWLOCK_INIT;
    bool claimed = false;  // a call shows a dialog, or is about to
    HWND window = nullptr; // that dialog, once made
};

OpenDialog g_openDialog;

void ReleaseDialog(OpenDialog* open) {
    const srwlock_exclusive_guard held = AcquireExclusive(open->lock);
    open->claimed = false;
    open->window = nullptr;
}
using unique_dialog_claim = unique_any<OpenDialog*, &ReleaseDialog>;

void BringForward(HWND dialog) {
    // A message box the dialog shows is the window the user answers first.
    const HWND front = ::GetLastActivePopup(dialog);
    ::SetForegroundWindow(front ? front : dialog);
}

// The claim when no dialog is open; else none, and the open one, once made,
// is brought to the front. Not under the lock: bringing a window of another
// thread forward waits on that thread, which may be waiting on the lock.
unique_dialog_claim ClaimDialog() {
    HWND open = nullptr;
    {
        const srwlock_exclusive_guard held = AcquireExclusive(g_openDialog.lock);
        if (!g_openDialog.claimed) {
            g_openDialog.claimed = true;
            return unique_dialog_claim(&g_openDialog);
        }
        open = g_openDialog.window;
    }
    // One still being made comes to the front by itself.
    if (open && ::IsWindow(open))
        BringForward(open);
    return {};
}

void PublishDialog(HWND dialog) {
    const srwlock_exclusive_guard held = AcquireExclusive(g_openDialog.lock);
    g_openDialog.window = dialog;
}

struct DialogRequest {
    bool settings = false; // else the about box
    LANGID language = 0;
    HWND placeOver = nullptr; // another process's window, to be centred on
    bool topmost = false;
    AfterSave afterSave = nullptr;
};

void ShowFileInUse(HWND dialog, LANGID language) {
    const FileInUseTexts texts = DescribeFileInUse(language);
    if (texts.path)
        ::SetDlgItemTextW(dialog, IDC_SETTINGS_PATH, texts.path.c_str());
    if (texts.state)
        ::SetDlgItemTextW(dialog, IDC_SETTINGS_STATE, texts.state.c_str());
}

void ShowSaveMessage(HWND dialog, LANGID language, unsigned text, const LocalText& path,
                     UINT icon) {
    const MessageTexts texts = DescribeSave(text, language, path);
    if (texts.text && texts.caption)
        ::MessageBoxW(dialog, texts.text.c_str(), texts.caption.c_str(), MB_OK | icon);
}

// True when the dialog may close: the settings were saved.
bool Save(HWND dialog, const DialogRequest& request) {
    PluginSettings settings = CurrentPluginSettings();
    for (const SettingSwitch& row : kSettingSwitches)
        row.field(settings) = ::IsDlgButtonChecked(dialog, row.box) == BST_CHECKED;
    LocalText written;
    const SaveOutcome outcome = SavePluginSettings(settings, written);
    if (outcome != SaveOutcome::Failed) {
        if (request.afterSave)
            request.afterSave();
        if (outcome == SaveOutcome::SavedPerUser)
            ShowSaveMessage(dialog, request.language, IDS_SAVED_PER_USER, written,
                            MB_ICONINFORMATION);
        return true;
    }
    // Left open, so that the user can try again or cancel.
    SettingsFileInUse inUse;
    FindSettingsFile(inUse);
    ShowSaveMessage(dialog, request.language, IDS_SAVE_FAILED, inUse.path, MB_ICONWARNING);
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
        PublishDialog(dialog);
        if (request->settings) {
            const LocalText formats = DescribeOtherFormats(request->language);
            if (formats)
                ::SetDlgItemTextW(dialog, IDC_ALLFORMATS, formats.c_str());
            const PluginSettings settings = CurrentPluginSettings();
            for (const SettingSwitch& row : kSettingSwitches)
                ::CheckDlgButton(dialog, row.box,
                                 IsSwitchOn(settings, row) ? BST_CHECKED : BST_UNCHECKED);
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
        if (command == IDOK && request->settings && !Save(dialog, *request))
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

int ShowPluginDialog(HWND parent, PluginDialog which, AfterSave afterSave) {
    DialogRequest request;
    request.settings = which == PluginDialog::Settings;
    request.language = DialogLanguage();
    request.afterSave = afterSave;
    const auto* dialog = static_cast<const DLGTEMPLATE*>(
        FindTemplate(request.settings ? IDD_SETTINGS : IDD_ABOUT, request.language));
    if (!dialog)
        return -1;
    const unique_dialog_claim claim = ClaimDialog();
    if (!claim)
        return 0;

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
