#pragma once
// Builds Cubase project bytes for the reader's tests: an object stream written field by field,
// wrapped into the chunk container. Keys and offsets follow the reader's rules, so a test states
// what it writes and the reader's answer can be checked against the offsets the writer returns.
#include <bit>
#include <cstdint>
#include <map>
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
