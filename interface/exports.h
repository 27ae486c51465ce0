// Ten of the eleven functions a host finds in the plug-in: the information,
// the probe and the archive functions. The eleventh, ConfigurationDlg, is
// declared in configuration_dialog.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "catalogue/records.h"

extern "C" {
int WINAPI GetPluginInfo(int infono, LPSTR buf, int buflen);
int WINAPI GetPluginInfoW(int infono, LPWSTR buf, int buflen);
int WINAPI IsSupported(LPCSTR filename, std::uintptr_t dw);
int WINAPI IsSupportedW(LPCWSTR filename, std::uintptr_t dw);
int WINAPI GetArchiveInfo(LPCSTR buf, LONG_PTR len, unsigned int flag, HLOCAL* lphInf);
int WINAPI GetArchiveInfoW(LPCWSTR buf, LONG_PTR len, unsigned int flag, HLOCAL* lphInf);
int WINAPI GetFileInfo(LPCSTR buf, LONG_PTR len, LPCSTR filename, unsigned int flag,
                       fileInfo* lpInfo);
int WINAPI GetFileInfoW(LPCWSTR buf, LONG_PTR len, LPCWSTR filename, unsigned int flag,
                        fileInfoW* lpInfo);
int WINAPI GetFile(LPCSTR src, LONG_PTR len, LPSTR dest, unsigned int flag,
                   FARPROC progressCallback, LONG_PTR lData);
int WINAPI GetFileW(LPCWSTR src, LONG_PTR len, LPCWSTR dest, unsigned int flag,
                    FARPROC progressCallback, LONG_PTR lData);
}
