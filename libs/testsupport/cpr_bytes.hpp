#pragma once
// Builds Cubase project bytes for the tests of the reader and of the commands that import them:
// an object stream written field by field, wrapped into the chunk container. Keys and offsets
// follow the reader's rules, so a test states what it writes and the reader's answer can be
// checked against the offsets the writer returns.
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cpr_test {

using Bytes = std::vector<std::uint8_t>;

inline void put_be(Bytes& out, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The ARCH body, written from offset 0 (the origin of every key).
class ObjectStream {
public:
    explicit ObjectStream(bool wide = false) : wide_(wide) {}

    bool wide() const { return wide_; }
    unsigned w() const { return wide_ ? 8 : 4; }
    std::uint64_t all_ones() const { return wide_ ? UINT64_MAX : UINT32_MAX; }
    std::size_t size() const { return b_.size(); }
    Bytes& bytes() { return b_; }

    ObjectStream& u8(std::uint8_t v) { return put(v, 1); }
    ObjectStream& u16(std::uint16_t v) { return put(v, 2); }
    ObjectStream& u32(std::uint32_t v) { return put(v, 4); }
    ObjectStream& u64(std::uint64_t v) { return put(v, 8); }
    ObjectStream& word(std::uint64_t v) { return put(v, static_cast<int>(w())); }
    ObjectStream& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    ObjectStream& f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
    ObjectStream& raw(std::string_view bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ObjectStream& zeros(std::size_t n) {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    // A string field holding exactly these bytes (no NUL added).
    ObjectStream& raw_string(std::string_view bytes) { return u32(static_cast<std::uint32_t>(bytes.size())).raw(bytes); }
    // A string field as the program writes names: the text and a NUL.
    ObjectStream& str(std::string_view text) {
        u32(static_cast<std::uint32_t>(text.size() + 1)).raw(text);
        return u8(0);
    }

    // A class definition record with `marker` (all-ones defines the object's own class). Returns
    // the record's key.
    std::uint64_t definition(std::string_view name, std::uint64_t marker) {
        const std::uint64_t key = b_.size();
        word(marker).str(name).u16(0);
        if (!classes_.contains(std::string(name))) classes_[std::string(name)] = key;
        return key;
    }
    // A spare definition (marker one below all-ones) that no object uses yet.
    std::uint64_t define_spare(std::string_view name) { return definition(name, all_ones() - 1); }
    // The class reference word of a class defined before.
    std::uint64_t reference_of(std::string_view name) const {
        return classes_.at(std::string(name)) | (wide_ ? (1ull << 63) : (1ull << 31));
    }

    // Opens an object of the class: a reference when the class is known, else its definition.
    // Returns the handle for end(): the size word's offset (the object's key).
    std::size_t begin(std::string_view cls) {
        if (classes_.contains(std::string(cls))) word(reference_of(cls));
        else definition(cls, all_ones());
        const std::size_t size_at = b_.size();
        word(0);
        return size_at;
    }
    void end(std::size_t handle) {
        const std::uint64_t size = b_.size() - handle - w();
        for (unsigned i = 0; i < w(); ++i) b_[handle + i] = static_cast<std::uint8_t>(size >> (8 * (w() - 1 - i)));
    }
    // An object whose body is just `body`.
    std::size_t object(std::string_view cls, std::string_view body = {}) {
        const std::size_t h = begin(cls);
        raw(body);
        end(h);
        return h;
    }

private:
    ObjectStream& put(std::uint64_t v, int size) {
        put_be(b_, v, size);
        return *this;
    }
    bool wide_;
    Bytes b_;
    std::map<std::string, std::uint64_t> classes_;
};

// ---- attribute lists (member names and texts written as the program writes names)

inline ObjectStream& named_list(ObjectStream& s, std::string_view name, std::uint32_t count) {
    return s.str(name).zeros(8).u32(count);
}
inline ObjectStream& member_int(ObjectStream& s, std::string_view name, std::int64_t v) {
    return s.str(name).u16(1).u64(static_cast<std::uint64_t>(v));
}
inline ObjectStream& member_float(ObjectStream& s, std::string_view name, double v) { return s.str(name).u16(4).f64(v); }
inline ObjectStream& member_string(ObjectStream& s, std::string_view name, std::string_view text) {
    return s.str(name).u16(8).str(text);
}
inline ObjectStream& member_nested(ObjectStream& s, std::string_view name, std::uint16_t code) {
    return s.str(name).u16(2).u16(code);
}
// A list member; `count` members follow.
inline ObjectStream& member_list(ObjectStream& s, std::string_view name, std::uint32_t count) {
    return member_nested(s, name, 6).u32(count);
}
// A list-array member; `count` member lists follow, each opened with its own count.
inline ObjectStream& member_list_array(ObjectStream& s, std::string_view name, std::uint32_t count) {
    return member_nested(s, name, 5).u32(count);
}
inline ObjectStream& member_bytes(ObjectStream& s, std::string_view name, std::string_view bytes) {
    return member_nested(s, name, 7).raw_string(bytes);
}

// ---- arrangement pieces

// PArrangement > MRoot > MTrackList with `entries` entries: returns the handles to close, innermost
// last. The caller writes the entries, closes the list and may add a UColorSet before closing the
// root.
struct Arrangement {
    std::size_t arrangement = 0, root = 0, list = 0;
};
inline Arrangement begin_arrangement(ObjectStream& s, std::uint32_t entries) {
    Arrangement a;
    a.arrangement = s.begin("PArrangement");
    a.root = s.begin("MRoot");
    a.list = s.begin("MTrackList");
    s.str("Tracks").zeros(14).u32(entries);
    return a;
}
inline void end_arrangement(ObjectStream& s, const Arrangement& a) {
    s.end(a.root);
    s.end(a.arrangement);
}

struct TempoEvent {
    float w = 0.5f;  // 60 / BPM
    double position = 0.0;
    std::uint16_t ramp = 0;
};
inline void tempo_track(ObjectStream& s, const std::vector<TempoEvent>& events, float fixed, std::uint16_t flag,
                        std::uint32_t promised = UINT32_MAX) {
    const std::size_t h = s.begin("MTempoTrackEvent");
    s.u32(promised == UINT32_MAX ? static_cast<std::uint32_t>(events.size()) : promised);
    for (const TempoEvent& e : events) s.f32(e.w).zeros(8).f64(e.position).u16(e.ramp);
    s.f32(fixed).u16(flag);
    s.end(h);
}

inline void signature_track(ObjectStream& s, std::uint16_t numerator, std::uint16_t denominator) {
    const std::size_t h = s.begin("MSignatureTrackEvent");
    s.u32(1).zeros(4).u16(numerator).u16(denominator);
    s.end(h);
}

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};
inline void colour_set(ObjectStream& s, const std::vector<Rgb>& colours) {
    const std::size_t h = s.begin("UColorSet");
    s.str("Colors").u32(static_cast<std::uint32_t>(colours.size()));
    for (const Rgb& c : colours) s.str("colour").u8(0).u8(c.r).u8(c.g).u8(c.b);
    s.end(h);
}

// The track's colour reference, written between its MListNode and its channel.
inline void colour_index(ObjectStream& s, std::uint64_t index) { s.raw(std::string_view("braF\0\x01", 6)).u64(index); }

// MListNode with the name and a counted list of `events` inline events, written by the caller.
inline std::size_t begin_list_node(ObjectStream& s, std::string_view name, std::uint32_t events) {
    const std::size_t h = s.begin("MListNode");
    s.str(name);
    if (s.wide()) s.zeros(8);
    s.zeros(12).u32(events);
    return h;
}

// An audio clip object and the file it names.
struct ClipFile {
    std::string name = "Clip";
    std::string file = "a.wav";
    std::string folder = "/nowhere";
    float rate = 48000.0f;
};
inline void audio_clip(ObjectStream& s, const ClipFile& c) {
    const std::size_t clip = s.begin("PAudioClip");
    s.str(c.name);
    const std::size_t path = s.begin("FNPath");
    s.str(c.file).zeros(4).str("x").str("y").str("z").zeros(6).str(c.folder);
    s.end(path);
    const std::size_t audio = s.begin("AudioFile");
    s.zeros(14).f32(c.rate);
    s.end(audio);
    s.end(clip);
}

struct AudioProperties {
    double pitch = 1.0, stretch = 1.0;
    std::optional<float> gain;  // the factor; absent: no gain field
};
// MAudioEvent: start in ticks, length and offset in samples, an inline clip and its properties.
inline std::size_t audio_event(ObjectStream& s, double start, double length, double offset, const ClipFile& clip,
                               const AudioProperties& props = {}, std::uint8_t flags = 0, bool fade = false) {
    const std::size_t h = s.begin("MAudioEvent");
    s.u8(0).u8(flags).f64(start).f64(length).f64(offset);
    audio_clip(s, clip);
    s.u32(2).raw("FtiP").u16(4).f64(props.pitch).raw("FrtS").u16(4).f64(props.stretch);
    s.zeros(28).str("props").zeros(4);
    if (props.gain) s.f32(*props.gain);
    if (fade) s.object("MFadeIn");
    s.end(h);
    return h;
}

struct MidiEvent {
    std::uint8_t status = 0x90;
    double position = 0.0;
    std::uint8_t channel = 0, data1 = 60, data2 = 100;
    double length = 480.0;  // note-ons only
};
// MMidiPartEvent with its MMidiPart child holding the events.
inline void midi_part(ObjectStream& s, double start, double length, double offset, std::string_view name,
                      const std::vector<MidiEvent>& events, std::uint8_t flags = 0) {
    const std::size_t h = s.begin("MMidiPartEvent");
    s.u8(0).u8(flags).f64(start).f64(length).f64(offset);
    const std::size_t part = s.begin("MMidiPart");
    s.str(name);
    if (s.wide()) s.zeros(8);
    s.zeros(12).u32(static_cast<std::uint32_t>(events.size())).u8(0);
    for (const MidiEvent& e : events) {
        s.u8(e.status).f64(e.position).u8(e.channel).u8(e.data1).u8(e.data2).zeros(4).u16(0);
        if ((e.status & 0xF0) == 0x90) s.f64(e.length).zeros(17);
    }
    s.end(part);
    s.end(h);
}

// A channel object holding a named attribute list of `members` members, written by the caller.
inline std::size_t begin_channel(ObjectStream& s, std::uint32_t members, std::string_view cls = "MAudioTrack") {
    const std::size_t h = s.begin(cls);
    s.zeros(2);
    named_list(s, "Channel", members);
    return h;
}

// A chunk: identifier, size (u32, or u64 when wide), body.
inline void put_chunk(Bytes& out, std::string_view id, const Bytes& body, bool wide) {
    out.insert(out.end(), id.begin(), id.end());
    put_be(out, body.size(), wide ? 8 : 4);
    out.insert(out.end(), body.begin(), body.end());
}

inline Bytes root_chunk_body(std::string_view key) {
    ObjectStream s;
    s.str("Version").str(key);
    return s.bytes();
}

// The container head ("RIFF" or "RIF2", an unread size, "NUND") and the chunks.
inline Bytes container(bool wide, const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes out;
    const std::string_view magic = wide ? "RIF2" : "RIFF";
    out.insert(out.end(), magic.begin(), magic.end());
    put_be(out, 0, wide ? 8 : 4);
    out.insert(out.end(), {'N', 'U', 'N', 'D'});
    for (const auto& [id, body] : chunks) put_chunk(out, id, body, wide);
    return out;
}

// The usual file: a ROOT chunk naming "PArrangement" and the ARCH chunk of the stream.
inline Bytes project_file(ObjectStream& stream) {
    return container(stream.wide(), {{"ROOT", root_chunk_body("PArrangement")}, {"ARCH", stream.bytes()}});
}

// Offset of the ARCH body in project_file's output: the head, the ROOT chunk and the ARCH chunk head.
inline std::size_t arch_base(bool wide) {
    const std::size_t head = wide ? 16 : 12, chunk_head = wide ? 12 : 8;
    return head + chunk_head + root_chunk_body("PArrangement").size() + chunk_head;
}

}  // namespace cpr_test
