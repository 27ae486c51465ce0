// The pictures of a Matroska file by plain index arithmetic over the whole buffer, written
// apart from formats/matroska_reader.cpp for the fuzzer to hold it against: every field of
// each item and the walk's end. The same rules in the same order, from the same bounds:
//  - an element is its ID (1 to 4 bytes), its size (1 to 8) and its data; a first byte of 0
//    has no length marker; a size of all ones is unknown, which runs to the parent's end;
//    a header cut by the end of the file is a cut when the parent runs past that end, and
//    malformed when it does not;
//  - the EBML head's DocType must be "matroska" or "webm" (a value ends at its first zero);
//    Void and CRC-32 may stand before the Segment; anything else there is another format;
//  - the Segment's top level is stepped over up to its first Cluster, noting SeekHeads and
//    Attachments; each SeekHead noted or named (up to 8 of each, lowest unread first) names
//    more; the Attachments named are read lowest first; only when none was read and the
//    steps stopped at a Cluster do they go on past it, and the Attachments met are read then;
//  - an image is a media type "image/...", or one empty or application/octet-stream (in any
//    case) over a JPEG, PNG, GIF, BMP or WebP signature; the name without its extension
//    ranks it: cover 5, cover_land 4, small_cover 3, small_cover_land 2, else 1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace reference {

enum class MkvEnd { Done, NotThisFormat, Cut, Malformed };

struct MkvPicture {
    std::uint64_t headerAt = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    int type = 0;
    int rank = 0;
    std::uint64_t mimeOffset = 0;
    std::uint64_t mimeLength = 0;
};

struct MkvReading {
    MkvEnd end = MkvEnd::Done;
    std::vector<MkvPicture> pictures;
};

namespace mkv {

using File = std::vector<std::uint8_t>;
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

enum class Got { Ok, NoMarker, Bad, Short };

struct El {
    std::uint64_t at = 0, data = 0, end = 0, id = 0;
    bool unknown = false;
};

inline int LengthOf(std::uint8_t first) {
    int n = 1;
    while (n <= 8 && !(first & (0x80 >> (n - 1))))
        ++n;
    return n;
}

inline Got Parse(const File& f, std::uint64_t at, std::uint64_t limit, El& e) {
    const std::uint64_t n = f.size();
    if (at >= n)
        return Got::Short;
    const std::uint64_t have = std::min<std::uint64_t>(12, n - at);
    const Got shortOne = limit > n ? Got::Short : Got::Bad;
    if (f[at] == 0)
        return Got::NoMarker;
    const int idLength = LengthOf(f[at]);
    if (idLength > 4)
        return Got::Bad;
    if (have < static_cast<std::uint64_t>(idLength) + 1)
        return shortOne;
    const std::uint8_t sizeByte = f[at + idLength];
    if (sizeByte == 0)
        return Got::NoMarker;
    const int sizeLength = LengthOf(sizeByte);
    if (have < static_cast<std::uint64_t>(idLength + sizeLength))
        return shortOne;
    e.at = at;
    e.id = 0;
    for (int i = 0; i < idLength; ++i)
        e.id = e.id * 256 + f[at + i];
    std::uint64_t size = sizeByte & ((1u << (8 - sizeLength)) - 1);
    for (int i = 1; i < sizeLength; ++i)
        size = size * 256 + f[at + idLength + i];
    e.data = at + idLength + sizeLength;
    e.unknown = size == (std::uint64_t{1} << (7 * sizeLength)) - 1;
    if (e.data > limit)
        return Got::Bad;
    if (e.unknown) {
        e.end = limit;
        return Got::Ok;
    }
    if (size > limit - e.data)
        return Got::Bad;
    e.end = e.data + size;
    return Got::Ok;
}

inline char Lower(std::uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// The string's value: up to its first zero.
inline std::string Value(const File& f, const El& e) {
    std::string s;
    for (std::uint64_t i = e.data; i < e.end && f[i] != 0; ++i)
        s += static_cast<char>(f[i]);
    return s;
}

inline std::string LowerValue(const File& f, const El& e) {
    std::string s = Value(f, e);
    for (char& c : s)
        c = Lower(static_cast<std::uint8_t>(c));
    return s;
}

// Big-endian, up to 8 bytes; false past 8.
inline bool Unsigned(const File& f, const El& e, std::uint64_t& v) {
    if (e.end - e.data > 8)
        return false;
    v = 0;
    for (std::uint64_t i = e.data; i < e.end; ++i)
        v = v * 256 + f[i];
    return true;
}

// A sorted set of at most 8 offsets, each with whether it was read.
struct Set {
    std::vector<std::pair<std::uint64_t, bool>> items;
    void Add(std::uint64_t at) {
        for (const auto& item : items)
            if (item.first == at)
                return;
        if (items.size() == 8)
            return;
        items.push_back({at, false});
        std::sort(items.begin(), items.end());
    }
};

struct State {
    const File& f;
    std::uint64_t segData = 0, limit = 0;
    int steps = 0;
    Set heads{}, attachments{};
    bool readAny = false;
    std::vector<MkvPicture> out{};
};

inline bool Begins(const File& f, std::uint64_t at, std::uint64_t end, const std::string& s) {
    if (end - at < s.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (f[at + i] != static_cast<std::uint8_t>(s[i]))
            return false;
    return true;
}

inline int Rank(const File& f, const El& name) {
    const std::uint64_t stored = name.end - name.data;
    const std::uint64_t shown = std::min<std::uint64_t>(stored, 255);
    std::string s;
    for (std::uint64_t i = 0; i < shown && f[name.data + i] != 0; ++i)
        s += Lower(f[name.data + i]);
    if (s.size() == shown && stored > 255)
        return 1;
    const std::size_t dot = s.rfind('.');
    const std::string stem = dot == std::string::npos ? s : s.substr(0, dot);
    if (stem == "cover")
        return 5;
    if (stem == "cover_land")
        return 4;
    if (stem == "small_cover")
        return 3;
    if (stem == "small_cover_land")
        return 2;
    return 1;
}

inline MkvEnd AttachedFile(State& s, const El& file) {
    const File& f = s.f;
    El name, type, data;
    bool hasName = false, hasType = false, hasData = false;
    int fields = 0;
    for (std::uint64_t at = file.data; at < file.end;) {
        if (++fields > 64)
            return MkvEnd::Malformed;
        El e;
        const Got g = Parse(f, at, file.end, e);
        if (g != Got::Ok)
            return g == Got::Short ? MkvEnd::Cut : MkvEnd::Malformed;
        if (e.unknown)
            return MkvEnd::Malformed;
        if (e.id == 0x466E && !hasName) {
            name = e;
            hasName = true;
        } else if (e.id == 0x4660 && !hasType) {
            type = e;
            hasType = true;
        } else if (e.id == 0x465C && !hasData) {
            data = e;
            hasData = true;
        }
        at = e.end;
    }
    if (!hasData)
        return MkvEnd::Done;
    const std::uint64_t length = data.end - data.data;
    bool image = false;
    const std::string media = hasType ? LowerValue(f, type) : "";
    if (media.rfind("image/", 0) == 0) {
        image = true;
    } else if (media.empty() || media == "application/octet-stream") {
        const std::uint64_t head = std::min<std::uint64_t>(length, 12);
        const auto sig = [&](std::uint64_t at, const std::string& magic) {
            return Begins(f, data.data + at, data.data + head, magic);
        };
        image =
            length > 0 && (sig(0, "\xFF\xD8\xFF") || sig(0, "\x89PNG\r\n\x1A\n") ||
                           sig(0, "GIF8") || sig(0, "BM") || (sig(0, "RIFF") && sig(8, "WEBP")));
    }
    if (!image || length == 0 || length > 0x7FFFFFFF)
        return MkvEnd::Done;
    MkvPicture p;
    p.headerAt = file.at;
    p.offset = data.data;
    p.length = length;
    p.rank = hasName ? Rank(f, name) : 1;
    p.type = p.rank > 1 ? 3 : 0;
    if (hasType) {
        p.mimeOffset = type.data;
        p.mimeLength = std::min<std::uint64_t>(type.end - type.data, 64);
    }
    s.out.push_back(p);
    return MkvEnd::Done;
}

inline MkvEnd Attachments(State& s, const El& a) {
    int children = 0;
    for (std::uint64_t at = a.data; at < a.end;) {
        if (++children > 65536)
            return MkvEnd::Malformed;
        El e;
        const Got g = Parse(s.f, at, a.end, e);
        if (g != Got::Ok)
            return g == Got::Short ? MkvEnd::Cut : MkvEnd::Malformed;
        if (e.unknown)
            return MkvEnd::Malformed;
        if (e.end > s.f.size())
            return MkvEnd::Cut;
        if (e.id == 0x61A7)
            if (const MkvEnd end = AttachedFile(s, e); end != MkvEnd::Done)
                return end;
        at = e.end;
    }
    return MkvEnd::Done;
}

inline void SeekHead(State& s, std::uint64_t at) {
    const File& f = s.f;
    El head;
    if (Parse(f, at, s.limit, head) != Got::Ok || head.id != 0x114D9B74 || head.unknown)
        return;
    int entries = 0;
    for (std::uint64_t p = head.data; p < head.end;) {
        if (++entries > 65536)
            return;
        El seek;
        if (Parse(f, p, head.end, seek) != Got::Ok || seek.unknown || seek.end > f.size())
            return;
        if (seek.id == 0x4DBB) {
            bool hasId = false, hasPosition = false;
            std::uint64_t id = 0, position = 0;
            int fields = 0;
            bool broken = false;
            for (std::uint64_t q = seek.data; q < seek.end;) {
                if (++fields > 64)
                    break;
                El e;
                if (Parse(f, q, seek.end, e) != Got::Ok || e.unknown) {
                    broken = true;
                    break;
                }
                if (e.id == 0x53AB && !hasId)
                    hasId = Unsigned(f, e, id);
                else if (e.id == 0x53AC && !hasPosition)
                    hasPosition = Unsigned(f, e, position);
                q = e.end;
            }
            if (!broken && hasId && hasPosition && s.segData <= s.limit &&
                position < s.limit - s.segData) {
                const std::uint64_t target = s.segData + position;
                if (id == 0x1941A469)
                    s.attachments.Add(target);
                else if (id == 0x114D9B74)
                    s.heads.Add(target);
            }
        }
        p = seek.end;
    }
}

// Steps from `at`; `toCluster`: stops at the first Cluster, setting `past` to its end.
inline MkvEnd Step(State& s, std::uint64_t at, bool toCluster, std::uint64_t& past) {
    const File& f = s.f;
    while (at < s.limit) {
        if (at == f.size() && s.limit == kNone)
            return MkvEnd::Done;
        if (++s.steps > 65536)
            return MkvEnd::Malformed;
        El e;
        const Got g = Parse(f, at, s.limit, e);
        if (g != Got::Ok)
            return g == Got::Short ? MkvEnd::Cut : MkvEnd::Malformed;
        if (e.id == 0x1A45DFA3 || e.id == 0x18538067)
            return MkvEnd::Done;
        if (e.id == 0x1F43B675) {
            if (e.unknown)
                return MkvEnd::Done;
            if (toCluster) {
                past = e.end;
                return MkvEnd::Done;
            }
        } else if (e.unknown) {
            return MkvEnd::Malformed;
        }
        if (e.id == 0x114D9B74)
            s.heads.Add(at);
        if (e.id == 0x1941A469)
            s.attachments.Add(at);
        if (e.end > f.size())
            return MkvEnd::Cut;
        at = e.end;
    }
    return MkvEnd::Done;
}

inline MkvEnd ReadNamed(State& s) {
    MkvEnd end = MkvEnd::Done;
    for (auto& [at, read] : s.attachments.items) {
        if (read)
            continue;
        read = true;
        El e;
        const Got g = Parse(s.f, at, s.limit, e);
        if (g == Got::Short) {
            end = MkvEnd::Cut;
            continue;
        }
        if (g != Got::Ok || e.id != 0x1941A469 || e.unknown)
            continue;
        s.readAny = true;
        if (const MkvEnd got = Attachments(s, e); got != MkvEnd::Done)
            return got;
    }
    return end;
}

// The head; the Segment in `segment`.
inline MkvEnd Head(const File& f, El& segment) {
    if (f.size() < 4 || f[0] != 0x1A || f[1] != 0x45 || f[2] != 0xDF || f[3] != 0xA3)
        return MkvEnd::NotThisFormat;
    const auto fail = [](Got g) { return g == Got::Short ? MkvEnd::Cut : MkvEnd::NotThisFormat; };
    El head;
    if (const Got g = Parse(f, 0, kNone, head); g != Got::Ok)
        return fail(g);
    if (head.unknown)
        return MkvEnd::NotThisFormat;
    bool docType = false;
    int fields = 0;
    for (std::uint64_t at = head.data; at < head.end && !docType;) {
        if (++fields > 64)
            return MkvEnd::NotThisFormat;
        El e;
        if (const Got g = Parse(f, at, head.end, e); g != Got::Ok)
            return fail(g);
        if (e.unknown)
            return MkvEnd::NotThisFormat;
        if (e.id == 0x4282) {
            if (e.end > f.size())
                return MkvEnd::Cut;
            const std::string value = Value(f, e);
            if (value != "matroska" && value != "webm")
                return MkvEnd::NotThisFormat;
            docType = true;
        }
        at = e.end;
    }
    if (!docType)
        return head.end > f.size() ? MkvEnd::Cut : MkvEnd::NotThisFormat;
    int between = 0;
    for (std::uint64_t at = head.end;;) {
        if (++between > 64)
            return MkvEnd::NotThisFormat;
        if (const Got g = Parse(f, at, kNone, segment); g != Got::Ok)
            return fail(g);
        if (segment.id == 0x18538067)
            return MkvEnd::Done;
        if ((segment.id != 0xEC && segment.id != 0xBF) || segment.unknown)
            return MkvEnd::NotThisFormat;
        at = segment.end;
    }
}

} // namespace mkv

inline MkvReading MatroskaPictures(const std::vector<std::uint8_t>& f) {
    MkvReading r;
    mkv::El segment;
    r.end = mkv::Head(f, segment);
    if (r.end != MkvEnd::Done)
        return r;
    mkv::State s{f, segment.data, segment.unknown ? mkv::kNone : segment.end};
    const auto finish = [&](MkvEnd end) {
        if (end == MkvEnd::Done && s.limit != mkv::kNone && s.limit > f.size())
            end = MkvEnd::Cut;
        r.end = end;
        r.pictures = s.out;
        return r;
    };
    std::uint64_t past = mkv::kNone;
    const MkvEnd front = mkv::Step(s, segment.data, true, past);
    for (;;) {
        auto unread = std::find_if(s.heads.items.begin(), s.heads.items.end(),
                                   [](const auto& item) { return !item.second; });
        if (unread == s.heads.items.end())
            break;
        unread->second = true;
        mkv::SeekHead(s, unread->first);
    }
    const MkvEnd named = mkv::ReadNamed(s);
    const auto first = [](MkvEnd a, MkvEnd b) { return a != MkvEnd::Done ? a : b; };
    if (s.readAny || past == mkv::kNone || named != MkvEnd::Done)
        return finish(first(front, named));
    std::uint64_t unused = 0;
    const MkvEnd rest = mkv::Step(s, past, false, unused);
    const MkvEnd found = mkv::ReadNamed(s);
    return finish(first(first(front, rest), found));
}

} // namespace reference
