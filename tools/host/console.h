// Text out of vhost: what it prints, and how it names what it saw.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

void PrintLine(std::wstring_view text);
void PrintError(std::wstring_view text);

// "Success", "UnknownFormat", ... or "unknown (N)".
std::wstring ResultName(int code);

// A record's timestamp as "YYYY-MM-DD hh:mm:ss UTC", or the raw number when
// it names no representable date.
std::wstring UtcDate(std::intptr_t seconds);

// A record's 8-byte method, up to its first zero; other bytes as \xNN.
std::wstring MethodText(const std::array<std::uint8_t, 8>& method);

std::wstring Quoted(std::wstring_view text);
std::wstring SystemMessage(DWORD error);
