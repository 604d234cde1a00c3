/*
 * Checks the outer RIFF container, walks its chunks and turns the arrangement's ARCH chunk into a
 * flat vector of objects linked by index. The scan tries every byte as an object head: parsing a
 * head changes neither the class tables nor the objects, and only a head that fits has its class
 * definitions registered. Those definitions must be met in file order, because later heads name a
 * class only by the key of an earlier definition. Once the scan has filled the object map, the
 * lookups and list reader work from it and register nothing more.
 */
#include "interchange/cpr_archive.hpp"

#include <bit>
#include <cstring>

#include "core/utf8.hpp"
#include "script/errors.hpp"

namespace daw::interchange {

namespace {

// Caps the recursion of the scan. The top level is depth 0, so objects found at depth 48 are still
// recorded, but their bodies are not searched.
constexpr unsigned kMaxDepth = 48;
// The stored length counts the final NUL, so 2 means a name of at least one character.
constexpr std::uint32_t kMinNameLength = 2;
constexpr std::uint32_t kMaxNameLength = 100;
// Zero can stand for failure because a real size word lies behind at least one definition record
// and so never at offset 0.
constexpr std::uint64_t kChainBroken = 0;

std::uint64_t all_ones(bool wide) { return wide ? UINT64_MAX : UINT32_MAX; }
std::uint64_t top_bit(bool wide) { return wide ? (1ull << 63) : (1ull << 31); }
// All ones marks the last definition of a chain, one less (0xFFFFFFFE in a narrow file) says
// another definition follows. Both values also have the top bit set, so this test has to come
// before a word is taken as a class reference.
bool is_marker(std::uint64_t word, bool wide) { return word == all_ones(wide) || word == all_ones(wide) - 1; }

// a + b, or nothing when it overflows.
std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
    if (a > UINT64_MAX - b) return std::nullopt;
    return a + b;
}

bool name_start(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_byte(std::uint8_t c) { return name_start(c) || (c >= '0' && c <= '9'); }

// One class definition record at `at`: marker, u32 name length, the name with its final NUL,
// two unread bytes.
struct DefinitionRecord {
    std::uint64_t marker = 0;
    std::string_view name;  // without the NUL
    std::uint64_t next = 0;  // behind the record
};

// The strict name checks keep the byte-by-byte search from taking arbitrary data for a definition.
// A narrow record named "PArrangement" has length 13 with its NUL and takes 4 + 4 + 13 + 2 = 23
// bytes, so one at 200 gives next = 223.
std::optional<DefinitionRecord> read_definition(const CprBytes& in, std::uint64_t at, bool wide) {
    const std::uint64_t w = wide ? 8 : 4;
    auto marker = in.word(at, wide);
    if (!marker || !is_marker(*marker, wide)) return std::nullopt;
    auto length = in.u32(at + w);
    if (!length || *length < kMinNameLength || *length > kMaxNameLength) return std::nullopt;
    const std::uint64_t name_at = at + w + 4;
    // Covers the name and the two bytes behind it, so the raw pointer reads below stay inside the
    // file. The 64-bit constant keeps the sum from wrapping at 32 bits.
    if (!in.holds(name_at, *length + 2ull)) return std::nullopt;
    const std::uint8_t* name = in.bytes.data() + name_at;
    if (!name_start(name[0]) || name[*length - 1] != 0) return std::nullopt;
    // Stops before the final NUL; a NUL earlier in the name is refused as well, since it is no
    // name byte.
    for (std::uint32_t i = 1; i + 1 < *length; ++i)
        if (!name_byte(name[i])) return std::nullopt;
    return DefinitionRecord{*marker, {reinterpret_cast<const char*>(name), *length - 1ull}, name_at + *length + 2};
}

// The offset of the size word that the definition chain starting at `at` leads to, or
// kChainBroken. Remembers the answer for every record of the chain.
std::uint64_t chain_end(const CprBytes& in, bool wide, std::uint64_t at,
                        std::unordered_map<std::uint64_t, std::uint64_t>* memo) {
    // Offsets passed on this walk. They all lead to the same end, so they share one answer,
    // including the offset where a broken chain failed.
    std::vector<std::uint64_t> visited;
    std::uint64_t result = kChainBroken;
    std::uint64_t pos = at;
    // Ends on any input, because each record read moves the position forward.
    for (;;) {
        if (memo) {
            if (auto known = memo->find(pos); known != memo->end()) {
                result = known->second;
                break;
            }
            visited.push_back(pos);
        }
        auto record = read_definition(in, pos, wide);
        if (!record) break;
        if (record->marker == all_ones(wide)) {
            result = record->next;
            break;
        }
        pos = record->next;
    }
    if (memo)
        for (std::uint64_t v : visited) (*memo)[v] = result;
    return result;
}

// While `defines` is set, the head's class index is still the default 0; it becomes valid only
// through register_chain.
struct ParsedHead {
    CprHead head;
    bool defines = false;  // the class part was a definition chain, to be registered
    std::uint64_t chain_start = 0;
};

// Everything of a head but the registration; `memo` may be null.
std::optional<ParsedHead> parse_head(const CprArchive& archive, std::uint64_t offset, std::uint64_t bound,
                                     std::unordered_map<std::uint64_t, std::uint64_t>* memo) {
    const CprBytes in{archive.bytes};
    const bool wide = archive.wide;
    const std::uint64_t w = archive.word_size();
    auto first = in.word(offset, wide);
    if (!first) return std::nullopt;
    ParsedHead parsed;
    std::uint64_t size_at = 0;
    // A head is a class part, a size word and the body. The class part is either a definition
    // chain or one word with the top bit set, whose other bits are the key of a known definition.
    // With base 1000, a narrow reference head at 1100 has its size word at 1104; a size of 20
    // gives body 1108, end 1128 and key 104.
    if (is_marker(*first, wide)) {
        size_at = chain_end(in, wide, offset, memo);
        if (size_at == kChainBroken) return std::nullopt;
        parsed.defines = true;
        parsed.chain_start = offset;
    } else {
        if ((*first & top_bit(wide)) == 0 || archive.class_map.empty()) return std::nullopt;
        auto known = archive.class_map.find(*first & ~top_bit(wide));
        if (known == archive.class_map.end()) return std::nullopt;
        parsed.head.class_index = known->second;
        size_at = offset + w;
    }
    auto size = in.word(size_at, wide);
    if (!size) return std::nullopt;
    const std::uint64_t body = size_at + w;
    // The size is unchecked file data and may be any 64-bit value in a wide file, so the sum is
    // tested for overflow before it is compared with the bound.
    auto end = add(body, *size);
    if (!end || *end > bound) return std::nullopt;
    parsed.head.key = size_at - archive.base;
    parsed.head.body_start = body;
    parsed.head.end = *end;
    return parsed;
}

// Registers the chain's definitions: the object's own class first, then the others in the order
// read. Returns the object's class index.
std::uint32_t register_chain(CprArchive& archive, std::uint64_t at) {
    // The object's own class is the last record of the chain, so the others wait in `spare` until
    // it is reached. Keys are record offsets from the base: with base 1000, a definition at 1040
    // gets key 40, and a later narrow head refers to it as 0x80000028.
    const CprBytes in{archive.bytes};
    std::vector<std::pair<std::uint64_t, std::string_view>> spare;  // (key, name)
    for (;;) {
        const DefinitionRecord record = *read_definition(in, at, archive.wide);  // validated by parse_head
        if (record.marker == all_ones(archive.wide)) {
            const std::uint32_t own = intern_cpr_class(archive, record.name);
            archive.class_map[at - archive.base] = own;
            for (const auto& [key, name] : spare) archive.class_map[key] = intern_cpr_class(archive, name);
            return own;
        }
        spare.emplace_back(at - archive.base, record.name);
        at = record.next;
    }
}

// The object of class MMidiPart keeps no children; instead the class heads in front of its
// events are read for their definitions, which later objects may refer to.
void register_midi_part_heads(CprArchive& archive, const CprHead& part) {
    // The heads lie behind a string and a fixed stretch of 17 bytes, which starts 8 bytes later in
    // a wide file. The last of the 17 is the number of heads.
    auto name = read_cpr_string(archive.bytes, part.body_start);
    if (!name) return;
    const CprBytes in{archive.bytes};
    const std::uint64_t q = name->second + (archive.wide ? 8 : 0);
    // The first test makes the unchecked read of the count byte valid, the second keeps that byte
    // inside the part.
    if (!in.holds(q, 17) || q + 16 >= part.end) return;
    if (in.u32(q + 12) == 0u) return;
    const std::uint8_t heads = *in.u8(q + 16);
    std::uint64_t at = q + 17;
    for (unsigned i = 0; i < heads; ++i) {
        // Called for its side effect on the class map; the objects themselves are not recorded.
        // The first head that does not parse ends the reading, and definitions registered up to
        // then stay.
        auto head = read_cpr_object_head(archive, at, part.end);
        if (!head) return;
        at = head->end;
    }
}

}  // namespace

// ---- bounded reads

bool CprBytes::holds(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) const {
    // An offset and size whose sum overflows count as out of range instead of wrapping to a small
    // end.
    auto end = add(offset, size);
    return end && *end <= bytes.size() && *end <= limit;
}

namespace {
template <class T>
std::optional<T> read_be(const CprBytes& in, std::uint64_t offset, std::uint64_t limit) {
    if (!in.holds(offset, sizeof(T), limit)) return std::nullopt;
    T value = 0;
    // The first byte ends up highest: 01 02 read as 16 bits gives 0x0102.
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | in.bytes[offset + i]);
    return value;
}
}  // namespace

std::optional<std::uint8_t> CprBytes::u8(std::uint64_t offset, std::uint64_t limit) const {
    return read_be<std::uint8_t>(*this, offset, limit);
}
std::optional<std::uint16_t> CprBytes::u16(std::uint64_t offset, std::uint64_t limit) const {
    return read_be<std::uint16_t>(*this, offset, limit);
}
std::optional<std::uint32_t> CprBytes::u32(std::uint64_t offset, std::uint64_t limit) const {
    return read_be<std::uint32_t>(*this, offset, limit);
}
std::optional<std::uint64_t> CprBytes::u64(std::uint64_t offset, std::uint64_t limit) const {
    return read_be<std::uint64_t>(*this, offset, limit);
}
std::optional<float> CprBytes::f32(std::uint64_t offset, std::uint64_t limit) const {
    return u32(offset, limit).transform([](std::uint32_t v) { return std::bit_cast<float>(v); });
}
std::optional<double> CprBytes::f64(std::uint64_t offset, std::uint64_t limit) const {
    return u64(offset, limit).transform([](std::uint64_t v) { return std::bit_cast<double>(v); });
}
std::optional<std::uint64_t> CprBytes::word(std::uint64_t offset, bool wide, std::uint64_t limit) const {
    if (wide) return u64(offset, limit);
    return u32(offset, limit).transform([](std::uint32_t v) { return std::uint64_t{v}; });
}

// ---- strings and heads

std::optional<std::pair<std::string, std::uint64_t>> read_cpr_string(std::span<const std::uint8_t> bytes,
                                                                     std::uint64_t offset) {
    const CprBytes in{bytes};
    auto length = in.u32(offset);
    if (!length || !in.holds(offset + 4, *length)) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes.data() + offset + 4), *length);
    // Trimming shortens only the returned text. The offset behind the field comes from the stored
    // length, so a length of 7 holding "abc", a NUL and the mark gives "abc" and offset + 11.
    if (text.size() >= 3 && text.ends_with("\xEF\xBB\xBF")) text.remove_suffix(3);
    if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    return std::pair{core::lossy_utf8(text), offset + 4 + *length};
}

std::optional<CprHead> read_cpr_object_head(CprArchive& archive, std::uint64_t offset, std::uint64_t bound) {
    // Parsing comes first so that a failed attempt leaves the class tables untouched. It may still
    // add to `chain_ends`, which is harmless to later attempts because the entries depend only on
    // the file's bytes.
    auto parsed = parse_head(archive, offset, bound, &archive.chain_ends);
    if (!parsed) return std::nullopt;
    if (parsed->defines) parsed->head.class_index = register_chain(archive, parsed->chain_start);
    return parsed->head;
}

std::optional<CprHead> peek_cpr_object_head(const CprArchive& archive, std::uint64_t offset, std::uint64_t bound) {
    // Passes no memo because the archive is const, so a definition chain is followed afresh on
    // each call.
    return parse_head(archive, offset, bound, nullptr).transform([](const ParsedHead& parsed) { return parsed.head; });
}

std::uint32_t intern_cpr_class(CprArchive& archive, std::string_view name) {
    // The next free index is the current size of class_names, so the lookup and the vector must
    // grow together. An existing name keeps its index.
    auto [it, added] = archive.class_lookup.try_emplace(std::string(name), static_cast<std::uint32_t>(archive.class_names.size()));
    if (added) archive.class_names.emplace_back(name);
    return it->second;
}

std::vector<CprIndex> scan_cpr_objects(CprArchive& archive, std::uint64_t start, std::uint64_t end, unsigned depth) {
    std::vector<CprIndex> found;
    std::uint64_t pos = start;
    while (pos < end) {
        auto head = read_cpr_object_head(archive, pos, end);
        if (!head) {
            // No head here, so the search resumes one byte further; after a found object it jumps
            // behind the whole body instead.
            ++pos;
            continue;
        }
        // The object is stored before its body is scanned, which puts parents ahead of children.
        // The recursion may reallocate the vector, so the object is reached by index afterwards
        // and no reference to it may be held across the call.
        const auto index = static_cast<CprIndex>(archive.objects.size());
        archive.objects.push_back(CprObject{{}, head->key, head->body_start, head->end, head->class_index});
        archive.object_map[head->key] = index;
        if (archive.class_names[head->class_index] == "MMidiPart") {
            register_midi_part_heads(archive, *head);
        } else if (depth < kMaxDepth) {
            // Children are scanned before the next sibling, so a sibling can refer to classes
            // defined inside this body.
            std::vector<CprIndex> children = scan_cpr_objects(archive, head->body_start, head->end, depth + 1);
            archive.objects[index].children = std::move(children);
        }
        found.push_back(index);
        pos = head->end;
    }
    return found;
}

// ---- lookups

const std::string& cpr_class_name(const CprArchive& archive, CprIndex object) {
    return archive.class_names[archive.objects[object].class_index];
}

std::optional<CprIndex> find_cpr_child(const CprArchive& archive, CprIndex object, std::string_view class_name) {
    for (CprIndex child : archive.objects[object].children)
        if (cpr_class_name(archive, child) == class_name) return child;
    return std::nullopt;
}

namespace {
void collect_descendants(const CprArchive& archive, CprIndex object, std::string_view class_name,
                         std::vector<CprIndex>& out) {
    // Descends into matching children too, so nested objects of the same class are all found. The
    // starting object itself is not included.
    for (CprIndex child : archive.objects[object].children) {
        if (cpr_class_name(archive, child) == class_name) out.push_back(child);
        collect_descendants(archive, child, class_name, out);
    }
}
}  // namespace

std::vector<CprIndex> find_cpr_descendants(const CprArchive& archive, CprIndex object, std::string_view class_name) {
    std::vector<CprIndex> out;
    collect_descendants(archive, object, class_name, out);
    return out;
}

std::optional<CprIndex> find_cpr_arrangement(const CprArchive& archive, std::span<const CprIndex> top_level) {
    for (CprIndex object : top_level)
        if (cpr_class_name(archive, object) == "PArrangement") return object;
    return std::nullopt;
}

// Steps over the class part to find the size word, then looks its key up among the scanned
// objects. Names are not checked here, because only the size word of a recorded object is in the
// map.
std::optional<CprIndex> cpr_object_at(const CprArchive& archive, std::uint64_t offset, std::uint64_t bound) {
    const CprBytes in{archive.bytes};
    const bool wide = archive.wide;
    const std::uint64_t w = archive.word_size();
    auto first = in.word(offset, wide);
    if (!first) return std::nullopt;
    std::uint64_t size_at = 0;
    if ((*first & top_bit(wide)) != 0 && !is_marker(*first, wide)) {
        size_at = offset + w;
    } else {
        std::uint64_t pos = offset;
        for (;;) {
            auto marker = in.word(pos, wide);
            if (!marker || !is_marker(*marker, wide)) return std::nullopt;
            auto length = in.u32(pos + w);
            if (!length || !in.holds(pos + w + 4, *length + 2ull)) return std::nullopt;
            const std::uint64_t next = pos + w + 4 + *length + 2;
            if (*marker == all_ones(wide)) {
                size_at = next;
                break;
            }
            // Gives up once the chain reaches the bound, since no size word could fit before it.
            if (next >= bound) return std::nullopt;
            pos = next;
        }
    }
    // Keys count from the base, so an earlier size word would wrap in the subtraction.
    if (size_at < archive.base) return std::nullopt;
    auto known = archive.object_map.find(size_at - archive.base);
    if (known == archive.object_map.end() || archive.objects[known->second].end > bound) return std::nullopt;
    return known->second;
}

CprObjectList read_cpr_object_list(const CprArchive& archive, std::uint64_t offset, std::uint64_t count,
                                   std::uint64_t bound) {
    const CprBytes in{archive.bytes};
    CprObjectList list;
    std::uint64_t pos = offset;
    // Each round moves forward by an object or a word, so an oversized count ends at the first
    // entry that does not fit, leaving `read` below `count`.
    while (list.read < count) {
        if (auto object = cpr_object_at(archive, pos, bound)) {
            list.objects.push_back(*object);
            pos = archive.objects[*object].end;
        } else {
            // An inline head starts with the top bit set, a reference with it clear, so the two
            // cannot be confused. A reference is the plain object key; it counts as read but is
            // not collected.
            auto reference = in.word(pos, archive.wide);
            if (!reference || (*reference & top_bit(archive.wide)) != 0 || !archive.object_map.contains(*reference))
                break;
            pos += archive.word_size();
        }
        ++list.read;
    }
    return list;
}

// ---- the container

script::AppResult<CprArchive> parse_cpr_container(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kNotCubase = "not a Cubase project (.cpr)";
    constexpr std::string_view kNoArrangement = "the Cubase project has no arrangement";
    const CprBytes in{bytes};
    auto tag_at = [&](std::uint64_t at, std::string_view tag) {
        return in.holds(at, tag.size()) && std::memcmp(bytes.data() + at, tag.data(), tag.size()) == 0;
    };

    CprArchive archive;
    archive.bytes = bytes;
    std::uint64_t form_at = 0, pos = 0;
    if (tag_at(0, "RIF2") && bytes.size() >= 16) {
        archive.wide = true;
        form_at = 12;
        pos = 16;
    } else if (tag_at(0, "RIFF") && bytes.size() >= 12) {
        form_at = 8;
        pos = 12;
    } else {
        return script::invalid(std::string(kNotCubase));
    }
    if (!tag_at(form_at, "NUND")) return script::invalid(std::string(kNotCubase));

    const std::uint64_t size_bytes = archive.word_size();
    std::string root_key;
    for (;;) {
        // The subtraction cannot wrap, because the position starts within the file and every chunk
        // end is checked against its size. Passing this test also makes the size word read below
        // valid.
        if (bytes.size() - pos < 4 + size_bytes) return script::invalid(std::string(kNoArrangement));
        const std::uint64_t body = pos + 4 + size_bytes;
        const std::uint64_t size = *in.word(pos + 4, archive.wide);
        auto end = add(body, size);
        if (!end || *end > bytes.size()) return script::invalid("the Cubase project is cut short");
        if (tag_at(pos, "ROOT")) {
            // The second string of ROOT is kept as the class of the ARCH chunk that follows; an
            // ARCH under another class is skipped like an unknown chunk.
            if (auto first = read_cpr_string(bytes, body)) {
                auto second = read_cpr_string(bytes, first->second);
                root_key = second ? std::move(second->first) : std::string();
            }
        } else if (tag_at(pos, "ARCH") && root_key == "PArrangement") {
            // Must be set before the scan, which computes every class and object key from it.
            archive.base = body;
            const std::vector<CprIndex> top = scan_cpr_objects(archive, body, *end, 0);
            auto arrangement = find_cpr_arrangement(archive, top);
            if (!arrangement) return script::invalid(std::string(kNoArrangement));
            archive.arrangement = *arrangement;
            // Only the scan uses this memo, so its memory is released before the archive is handed
            // out.
            archive.chain_ends.clear();
            return archive;
        }
        pos = *end;
    }
}

}  // namespace daw::interchange
