#pragma once
// The lower layer of the Cubase project (.cpr) reader: the outer chunk container and the object
// stream of its arrangement chunk, scanned into a tree of objects known by class name and byte
// range. Nothing here interprets a field; the walk reads fields out of the byte ranges.
//
// Every offset is absolute into the file's bytes, which the archive borrows: the caller keeps
// them alive as long as the archive. Integers in the file are big-endian. The archive's word
// width W is 8 bytes in a wide ("RIF2") file and 4 in a narrow ("RIFF") one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/app_error.hpp"

namespace daw::interchange {

using CprIndex = std::uint32_t;  // a position in CprArchive::objects

struct CprObject {
    std::vector<CprIndex> children;  // objects found in the body, in order
    std::uint64_t key = 0;           // offset of its size word minus the archive's base
    std::uint64_t body_start = 0;
    std::uint64_t end = 0;           // behind the body
    std::uint32_t class_index = 0;
};

struct CprArchive {
    std::vector<std::string> class_names;  // equal names share one entry
    std::vector<CprObject> objects;        // in the order found, a parent before its children
    std::span<const std::uint8_t> bytes;   // the whole file, borrowed
    bool wide = false;
    std::unordered_map<std::uint64_t, std::uint32_t> class_map;  // definition key -> class index
    std::unordered_map<std::uint64_t, CprIndex> object_map;      // object key -> object index
    std::uint64_t base = 0;  // offset of the ARCH body, the origin of every key
    CprIndex arrangement = 0;

    // Lookup of class_names by text, so interning is constant time.
    std::unordered_map<std::string, std::uint32_t> class_lookup;
    // Definition chains already followed by the scanner: record offset -> offset of the size word
    // the chain ends at, or 0 when it breaks. Makes the byte-by-byte search linear in a file made
    // of long definition chains.
    std::unordered_map<std::uint64_t, std::uint64_t> chain_ends;

    std::uint64_t word_size() const { return wide ? 8 : 4; }
};

// "not a Cubase project (.cpr)", "the Cubase project has no arrangement" or "the Cubase project
// is cut short" (all Invalid).
script::AppResult<CprArchive> parse_cpr_container(std::span<const std::uint8_t> bytes);

// A length-prefixed string: a trailing byte-order mark is dropped, the text ends at the first NUL,
// invalid UTF-8 becomes U+FFFD. The text and the offset behind the whole field.
std::optional<std::pair<std::string, std::uint64_t>> read_cpr_string(std::span<const std::uint8_t> bytes,
                                                                     std::uint64_t offset);

struct CprHead {
    std::uint64_t key = 0;
    std::uint32_t class_index = 0;
    std::uint64_t body_start = 0;
    std::uint64_t end = 0;
};
// The object head at `offset` whose body ends by `bound`; registers the class definitions it
// reads only when it succeeds.
std::optional<CprHead> read_cpr_object_head(CprArchive& archive, std::uint64_t offset, std::uint64_t bound);
// The same without registering anything: a head whose class part defines a class gives its
// extent with that definition's class left unknown (class index 0).
std::optional<CprHead> peek_cpr_object_head(const CprArchive& archive, std::uint64_t offset, std::uint64_t bound);

// Searches [start, end) byte by byte for object heads; the result lists the objects found at this
// level. Bodies are scanned for children down to depth 48.
std::vector<CprIndex> scan_cpr_objects(CprArchive& archive, std::uint64_t start, std::uint64_t end, unsigned depth);

std::uint32_t intern_cpr_class(CprArchive& archive, std::string_view name);
const std::string& cpr_class_name(const CprArchive& archive, CprIndex object);
// The first direct child of exactly that class.
std::optional<CprIndex> find_cpr_child(const CprArchive& archive, CprIndex object, std::string_view class_name);
// Depth first: a matching child, then its own matching descendants, then the next child.
std::vector<CprIndex> find_cpr_descendants(const CprArchive& archive, CprIndex object, std::string_view class_name);
std::optional<CprIndex> find_cpr_arrangement(const CprArchive& archive, std::span<const CprIndex> top_level);
// The scanned object whose head begins at `offset` and which ends by `bound`.
std::optional<CprIndex> cpr_object_at(const CprArchive& archive, std::uint64_t offset, std::uint64_t bound);

// A counted list of inline objects and references to objects read elsewhere. `read` equals the
// count when the list was complete; only inline objects are collected.
struct CprObjectList {
    std::vector<CprIndex> objects;
    std::uint64_t read = 0;
};
CprObjectList read_cpr_object_list(const CprArchive& archive, std::uint64_t offset, std::uint64_t count,
                                   std::uint64_t bound);

// ---- bounded big-endian reads, shared by the walk: nothing when the field runs past `limit`
// (callers pass the file's size or an object's end, whichever bounds the field)

struct CprBytes {
    std::span<const std::uint8_t> bytes;

    // Whether [offset, offset + size) lies within both the file and `limit`.
    bool holds(std::uint64_t offset, std::uint64_t size, std::uint64_t limit = UINT64_MAX) const;
    std::optional<std::uint8_t> u8(std::uint64_t offset, std::uint64_t limit = UINT64_MAX) const;
    std::optional<std::uint16_t> u16(std::uint64_t offset, std::uint64_t limit = UINT64_MAX) const;
    std::optional<std::uint32_t> u32(std::uint64_t offset, std::uint64_t limit = UINT64_MAX) const;
    std::optional<std::uint64_t> u64(std::uint64_t offset, std::uint64_t limit = UINT64_MAX) const;
    std::optional<float> f32(std::uint64_t offset, std::uint64_t limit = UINT64_MAX) const;
    std::optional<double> f64(std::uint64_t offset, std::uint64_t limit = UINT64_MAX) const;
    // A W-byte word (4 or 8 bytes).
    std::optional<std::uint64_t> word(std::uint64_t offset, bool wide, std::uint64_t limit = UINT64_MAX) const;
};

}  // namespace daw::interchange
