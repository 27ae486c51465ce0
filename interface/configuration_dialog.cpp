#include "interface/configuration_dialog.h"

#include "interface/module.h"
#include "settings/plugin_dialogs.h"

namespace {

// A listing cached under the earlier settings would answer a fetch.
void ForgetListings() {
    g_archiveCache.Clear();
}

} // namespace

extern "C" int WINAPI ConfigurationDlg(HWND parent, int fnc) {
    if (fnc != 0 && fnc != 1)
        return -1;
    return ShowPluginDialog(parent, fnc == 1 ? PluginDialog::Settings : PluginDialog::About,
                            &ForgetListings);
}
