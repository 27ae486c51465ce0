#include "settings/dialog_texts.h"

#include <cstddef>
#include <utility>

#include "formats/container_table.h"
#include "settings/dialog_ids.h"
#include "settings/module_image.h"
#include "settings/settings_paths.h"

namespace {

// RT_STRING, which winuser.h spells in the build's narrow form.
const wchar_t* const kStringType = MAKEINTRESOURCEW(6);

// A name's units; an "&" is doubled, or it would mark the access key.
std::size_t NameUnits(const char* name) {
    std::size_t units = 0;
    for (const char* c = name; *c; ++c)
        units += *c == '&' ? 2 : 1;
    return units;
}

wchar_t* AppendText(wchar_t* out, std::wstring_view text) {
    for (const wchar_t c : text)
        *out++ = c;
    return out;
}

// The names are ASCII.
wchar_t* AppendName(wchar_t* out, const char* name) {
    for (const char* c = name; *c; ++c) {
        if (*c == '&')
            *out++ = L'&';
        *out++ = static_cast<unsigned char>(*c);
    }
    return out;
}

} // namespace

LANGID DialogLanguage() {
    if (PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE)
        return MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

// Blocks of 16 counted strings, block n holding the ids from 16 (n - 1).
std::wstring_view LoadText(unsigned id, LANGID language) {
    const HRSRC found =
        ::FindResourceExW(ThisModule(), kStringType, MAKEINTRESOURCEW(id / 16 + 1), language);
    const HGLOBAL loaded = found ? ::LoadResource(ThisModule(), found) : nullptr;
    const auto* at = loaded ? static_cast<const wchar_t*>(::LockResource(loaded)) : nullptr;
    if (!at)
        return {};
    const auto* end = at + ::SizeofResource(ThisModule(), found) / sizeof(wchar_t);
    for (unsigned index = 0; at < end; ++index) {
        const std::size_t units = *at++;
        if (units > static_cast<std::size_t>(end - at))
            return {};
        if (index == id % 16)
            return {at, units};
        at += units;
    }
    return {};
}

FileInUseTexts DescribeFileInUse(LANGID language) {
    SettingsFileInUse inUse;
    if (!FindSettingsFile(inUse))
        return {};
    FileInUseTexts texts;
    texts.path = std::move(inUse.path);
    if (!inUse.exists)
        texts.state = JoinText({LoadText(IDS_FILE_ABSENT, language)});
    return texts;
}

LocalText DescribeOtherFormats(LANGID language) {
    const std::wstring_view before = LoadText(IDS_FORMATS_BEFORE, language);
    const std::wstring_view between = LoadText(IDS_FORMATS_BETWEEN, language);
    const std::wstring_view last = LoadText(IDS_FORMATS_LAST, language);
    const std::wstring_view after = LoadText(IDS_FORMATS_AFTER, language);
    // Every language's sentence has an end: without one, no string table, and
    // the box keeps its template's label.
    if (after.empty())
        return {};
    std::size_t names = 0, nameUnits = 0;
    for (const ContainerRow& row : ContainerRows()) {
        for (const char* name : row.labels) {
            nameUnits += NameUnits(name);
            ++names;
        }
    }
    const std::size_t joins = names < 2 ? 0 : (names - 2) * between.size() + last.size();
    const std::size_t units = before.size() + nameUnits + joins + after.size() + 1;
    LocalText text{AllocateLocalArray<wchar_t>(units, LocalFill::Uninitialised)};
    if (!text)
        return {};
    wchar_t* out = AppendText(text.units.items().data(), before);
    std::size_t written = 0;
    for (const ContainerRow& row : ContainerRows()) {
        for (const char* name : row.labels) {
            if (written > 0)
                out = AppendText(out, written + 1 == names ? last : between);
            out = AppendName(out, name);
            ++written;
        }
    }
    out = AppendText(out, after);
    *out = L'\0';
    return text;
}

MessageTexts DescribeSave(unsigned text, LANGID language, const LocalText& path) {
    MessageTexts texts;
    texts.text = JoinText({LoadText(text, language), L"\n\n", path.view()});
    texts.caption = JoinText({LoadText(IDS_CAPTION, language)});
    return texts;
}
