// The settings and about dialogs. Nothing here runs at load: a dialog exists
// only while a call shows it, and uses only the system's own window classes.
#pragma once

#include <windows.h>

enum class PluginDialog { About, Settings };

// Runs after each save that succeeds, before the dialog says anything more.
using AfterSave = void (*)();

// Shows the dialog over `parent` and answers 0 once the user has closed it;
// -1, and nothing shown, when it cannot be shown. One dialog at a time: while
// one is open, in any thread, a call brings that one to the front and
// answers 0 at once.
int ShowPluginDialog(HWND parent, PluginDialog which, AfterSave afterSave);
