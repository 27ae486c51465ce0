// vhost's side of the plug-in calls: the plug-in loaded as any host loads
// it, and a crash inside one of its calls named.
#pragma once

#include "tools/host/plugin_exports.h"

// A crash inside a plug-in call is reported with the call's name and ends
// vhost with exit code 3, instead of a debugger or a silent end.
void ReportPluginCrashes();
void EnterPluginCall(const wchar_t* name);
void LeavePluginCall();

template <typename Fn, typename... Args> auto CallPlugin(const wchar_t* name, Fn fn, Args... args) {
    EnterPluginCall(name);
    const auto result = fn(args...);
    LeavePluginCall();
    return result;
}
