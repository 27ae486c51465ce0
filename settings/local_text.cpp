#include "settings/local_text.h"

LocalText JoinText(std::span<const std::wstring_view> parts) {
    std::size_t units = 1;
    for (const std::wstring_view part : parts)
        units += part.size();
    LocalText text{AllocateLocalArray<wchar_t>(units, LocalFill::Uninitialised)};
    if (!text)
        return {};
    wchar_t* out = text.units.items().data();
    for (const std::wstring_view part : parts) {
        for (const wchar_t c : part)
            *out++ = c;
    }
    *out = L'\0';
    return text;
}
