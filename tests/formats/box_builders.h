// Small builders of MP4 atoms, ASF objects and RIFF/AIFF chunks for the
// readers' case tables, and a reading of a whole file through a reader.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/picture_item.h"
#include "bytes/byte_source.h"

namespace boxes {

using Data = std::vector<std::uint8_t>;

inline Data Cat(std::initializer_list<Data> parts) {
    Data out;
    for (const Data& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Data Text(const std::string& s) {
    return Data(s.begin(), s.end());
}

inline Data Be(std::uint64_t v, int width) {
    Data out;
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

inline Data Le(std::uint64_t v, int width) {
    Data out;
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// Picture-like bytes that differ from every header around them.
inline Data Picture(std::size_t n, std::uint8_t seed = 0xD8) {
    Data out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(seed + 31 * i);
    return out;
}

// MP4: an atom with a 32-bit size (or `size` as given), or a 64-bit one.
inline Data Atom(const std::string& type, const Data& payload) {
    return Cat({Be(8 + payload.size(), 4), Text(type), payload});
}
inline Data AtomSized(std::uint32_t size, const std::string& type, const Data& payload) {
    return Cat({Be(size, 4), Text(type), payload});
}
inline Data Atom64(const std::string& type, const Data& payload) {
    return Cat({Be(1, 4), Text(type), Be(16 + payload.size(), 8), payload});
}
inline Data Ftyp() {
    return Atom("ftyp", Cat({Text("M4A "), Be(0, 4), Text("M4A mp42isom")}));
}
inline Data CoverData(const Data& picture, std::uint32_t type = 13) {
    return Atom("data", Cat({Be(type, 4), Be(0, 4), picture}));
}
// ftyp, then moov/udta/meta(full)/hdlr+ilst/covr with `covr`'s children.
inline Data Meta(const Data& ilstChildren, bool fullAtom = true) {
    const Data hdlr = Atom("hdlr", Cat({Be(0, 8), Text("mdirappl"), Data(9, 0)}));
    return Atom("meta", Cat({fullAtom ? Be(0, 4) : Data{}, hdlr, Atom("ilst", ilstChildren)}));
}
inline Data Mp4(const Data& covrChildren, bool fullAtom = true) {
    return Cat({Ftyp(), Atom("moov", Atom("udta", Meta(Atom("covr", covrChildren), fullAtom)))});
}

// ASF: GUIDs as stored, objects, attributes, WM/Picture values.
inline Data Guid(const char* text) {
    auto hex = [&](int i) {
        auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        return static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1]));
    };
    static const int order[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    Data out;
    for (int i : order)
        out.push_back(hex(i));
    return out;
}
inline const char* const kHeaderGuid = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
inline const char* const kExtendedGuid = "D2D0A440-E307-11D2-97F0-00A0C95EA850";
inline const char* const kExtensionGuid = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";
inline const char* const kMetadataGuid = "C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA";
inline const char* const kLibraryGuid = "44231C94-9498-49D1-A141-1D134E457054";
inline const char* const kDataGuid = "75B22636-668E-11CF-A6D9-00AA0062CE6C";

inline Data Utf16(const std::string& s, bool terminated = true) {
    Data out;
    for (char c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    if (terminated)
        out.insert(out.end(), {0, 0});
    return out;
}
inline Data Object(const char* guid, const Data& payload) {
    return Cat({Guid(guid), Le(24 + payload.size(), 8), payload});
}
inline Data WmPicture(std::uint8_t type, const Data& picture,
                      const std::string& mime = "image/jpeg", const std::string& description = "") {
    return Cat({Data{type}, Le(picture.size(), 4), Utf16(mime), Utf16(description), picture});
}
// One extended content description attribute.
inline Data Attribute(const std::string& name, std::uint16_t type, const Data& value) {
    const Data n = Utf16(name);
    return Cat({Le(n.size(), 2), n, Le(type, 2), Le(value.size(), 2), value});
}
inline Data Extended(std::initializer_list<Data> attributes) {
    Data out = Le(attributes.size(), 2);
    for (const Data& a : attributes)
        out.insert(out.end(), a.begin(), a.end());
    return Object(kExtendedGuid, out);
}
// One metadata library record.
inline Data Record(const std::string& name, std::uint16_t type, const Data& value) {
    const Data n = Utf16(name);
    return Cat({Le(0, 2), Le(0, 2), Le(n.size(), 2), Le(type, 2), Le(value.size(), 4), n, value});
}
inline Data Records(const char* guid, std::initializer_list<Data> records) {
    Data out = Le(records.size(), 2);
    for (const Data& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return Object(guid, out);
}
inline Data Extension(std::initializer_list<Data> objects) {
    const Data inner = Cat(objects);
    return Object(kExtensionGuid, Cat({Guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365"), Le(6, 2),
                                       Le(inner.size(), 4), inner}));
}
// The header object with its objects (`count` as given, else theirs), then a data object.
inline Data Asf(std::initializer_list<Data> objects, std::int64_t count = -1) {
    const Data inner = Cat(objects);
    return Cat({Guid(kHeaderGuid), Le(30 + inner.size(), 8),
                Le(count >= 0 ? static_cast<std::uint64_t>(count) : objects.size(), 4), Data{1, 2},
                inner, Object(kDataGuid, Data(26, 0))});
}

// RIFF/AIFF chunks, padded to an even size.
inline Data Chunk(const std::string& id, const Data& data, bool big) {
    Data out = Cat({Text(id), big ? Be(data.size(), 4) : Le(data.size(), 4), data});
    if (data.size() % 2)
        out.push_back(0);
    return out;
}
inline Data Form(const std::string& id, const std::string& type, const Data& chunks, bool big) {
    return Cat(
        {Text(id), big ? Be(4 + chunks.size(), 4) : Le(4 + chunks.size(), 4), Text(type), chunks});
}

} // namespace boxes
