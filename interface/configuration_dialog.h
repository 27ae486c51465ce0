// The export a host calls for the plug-in's settings (fnc 1) or about box
// (fnc 0): 0 once the dialog is closed, or at once when one of the plug-in's
// dialogs is open already (brought to the front); -1, and nothing shown,
// otherwise.
#pragma once

#include <windows.h>

extern "C" int WINAPI ConfigurationDlg(HWND parent, int fnc);
