// Text in and out of vhost: what it prints, and the conversions between the
// plug-in's narrow texts and the wide texts vhost works in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

void PrintLine(std::wstring_view text);
void PrintError(std::wstring_view text);

// "Success", "UnknownFormat", ... or "unknown (N)".
std::wstring ResultName(int code);

// In the calling thread's ANSI code page, the one the plug-in reads; nothing
// when a character has no form there.
std::optional<std::string> ToAnsi(std::wstring_view text);
std::wstring FromAnsi(std::string_view text);

// A record's timestamp as "YYYY-MM-DD hh:mm:ss UTC", or the raw number when
// it names no representable date.
std::wstring UtcDate(std::intptr_t seconds);

// A record's 8-byte method, up to its first zero; other bytes as \xNN.
std::wstring MethodText(const unsigned char (&method)[8]);

std::wstring Quoted(std::wstring_view text);
std::wstring SystemMessage(DWORD error);
