/*
 * Builds the texts for results, dates, method bytes and system errors, and sends finished lines to
 * standard output or standard error. The formatting functions only return strings; PrintLine and
 * PrintError add the line end and hand the whole line to Write, which chooses the encoding by the
 * kind of handle it finds. Nothing is remembered between calls, so they may come in any order.
 */
#include "tools/host/console.h"

#include "win32/unique_handle.h"
#include "tools/host/plugin_exports.h"

namespace {

// Measures first, then converts into a string of exactly that size. Empty text returns early
// because WideCharToMultiByte treats a length of 0 as an error.
std::string ToUtf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int units = static_cast<int>(text.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, out.data(), bytes, nullptr, nullptr);
    return out;
}

// A console takes UTF-16 as it is; a pipe or file gets UTF-8, which is what
// a terminal behind Wine and every log reader expect.
void Write(DWORD which, std::wstring_view text) {
    const HANDLE out = ::GetStdHandle(which);
    // Null means the process has no such standard handle; the text is then dropped without a word.
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    // GetConsoleMode succeeds only on a console, so its failure is what marks a pipe or a file.
    if (::GetConsoleMode(out, &mode)) {
        ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = ToUtf8(text);
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Keeps the last two digits, with a leading zero: 7 gives "07".
std::wstring TwoDigits(unsigned value) {
    return std::wstring(1, static_cast<wchar_t>(L'0' + value / 10 % 10)) +
           static_cast<wchar_t>(L'0' + value % 10);
}

} // namespace

void PrintLine(std::wstring_view text) {
    Write(STD_OUTPUT_HANDLE, std::wstring(text) + L"\n");
}

void PrintError(std::wstring_view text) {
    Write(STD_ERROR_HANDLE, L"vhost: " + std::wstring(text) + L"\n");
}

std::wstring ResultName(int code) {
    switch (code) {
    case kSuccess:
        return L"Success";
    case kNotImplemented:
        return L"NotImplemented";
    case kUnknownFormat:
        return L"UnknownFormat";
    case kOutOfMemory:
        return L"OutOfMemory";
    case kReadError:
        return L"ReadError";
    case kWriteError:
        return L"WriteError";
    }
    return L"unknown (" + std::to_wstring(code) + L")";
}

std::wstring UtcDate(std::intptr_t seconds) {
    constexpr long long kUnixEpochInFileTime = 11644473600LL; // seconds from 1601 to 1970
    constexpr long long kTicksPerSecond = 10000000LL;
    const long long since1601 = static_cast<long long>(seconds) + kUnixEpochInFileTime;
    SYSTEMTIME utc{};
    // The upper bound keeps the product with kTicksPerSecond below 2^63, beyond which
    // FileTimeToSystemTime refuses a time. Zero seconds gives 11644473600 here and comes out as
    // 1970-01-01 00:00:00 UTC.
    bool ok = since1601 >= 0 && since1601 < 0x7FFFFFFFFFFFFFFFLL / kTicksPerSecond;
    if (ok) {
        const unsigned long long ticks =
            static_cast<unsigned long long>(since1601) * kTicksPerSecond;
        FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        ok = ::FileTimeToSystemTime(&time, &utc) != FALSE;
    }
    if (!ok)
        return L"time " + std::to_wstring(seconds) + L" (no date)";
    return std::to_wstring(utc.wYear) + L"-" + TwoDigits(utc.wMonth) + L"-" + TwoDigits(utc.wDay) +
           L" " + TwoDigits(utc.wHour) + L":" + TwoDigits(utc.wMinute) + L":" +
           TwoDigits(utc.wSecond) + L" UTC";
}

std::wstring MethodText(const std::array<std::uint8_t, 8>& method) {
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring out;
    for (const std::uint8_t byte : method) {
        if (byte == 0)
            break;
        // The backslash is escaped too, as \x5c, so that a literal one cannot be mistaken for the
        // start of an escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += static_cast<wchar_t>(byte);
        } else {
            out += L"\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::wstring Quoted(std::wstring_view text) {
    return L"\"" + std::wstring(text) + L"\"";
}

std::wstring SystemMessage(DWORD error) {
    unique_hlocal message;
    // With ALLOCATE_BUFFER the buffer argument is the address of a pointer, hence the cast; the
    // system allocates the text and `message` owns it. IGNORE_INSERTS is needed because no insert
    // arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(message.put()), 0, nullptr);
    std::wstring text = L"error " + std::to_wstring(error);
    if (length > 0 && message) {
        std::wstring described(static_cast<const wchar_t*>(message.get()), length);
        // System texts end in a full stop and a line break, which would split the line the text is
        // put into.
        while (!described.empty() && (described.back() == L'\n' || described.back() == L'\r' ||
                                      described.back() == L' ' || described.back() == L'.'))
            described.pop_back();
        text += L": " + described;
    }
    return text;
}
