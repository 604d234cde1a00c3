/*
 * Decodes nested attribute lists from a project's bytes into a CprValue tree and picks plug-in
 * slots out of that tree. read_cpr_attribute_list starts an AttributeReader, in which named_list,
 * member_list and nested call one another and share one cursor by reference, each moving it past
 * what it consumed. A failure at any level makes the whole read return nothing, since the cursor
 * may then stand in mid-value. The cpr_member functions look names up in the finished tree, and
 * read_cpr_plugin_slot is built on them. Byte blocks in the tree point into the input span, so
 * that span must outlive them.
 */
#include "interchange/cpr_attributes.hpp"

#include "tools/vst3_preset.hpp"

#include <bit>

namespace daw::interchange {

namespace {

// Deepest level at which a list may still have members; it bounds the recursion, and so the stack,
// that deeply nested input can use.
constexpr unsigned kMaxDepth = 48;

using Kind = CprValue::Kind;

class AttributeReader {
public:
    // Capping the limit at the size of the span lets later checks against limit_ alone stand for
    // both bounds.
    AttributeReader(std::span<const std::uint8_t> bytes, std::uint64_t limit)
        : in_{bytes}, limit_(std::min<std::uint64_t>(limit, bytes.size())) {}

    std::optional<CprValue> named_list(std::uint64_t& at, unsigned depth) {
        // The name is read to move the cursor and is then dropped; the result holds just the
        // members.
        auto name = string(at);
        if (!name || !in_.holds(at, 8, limit_)) return std::nullopt;
        at += 8;
        CprValue value;
        value.kind = Kind::List;
        auto members = member_list(at, depth);
        if (!members) return std::nullopt;
        value.members = std::move(*members);
        return value;
    }

private:
    // read_cpr_string is not given the limit, so the end it reports is compared afterwards. The
    // cursor moves only when the string fits.
    std::optional<std::string> string(std::uint64_t& at) {
        auto read = read_cpr_string(in_.bytes, at);
        if (!read || read->second > limit_) return std::nullopt;
        at = read->second;
        return std::move(read->first);
    }

    // A u32 count whose elements take at least `min_size` bytes each of what is left.
    std::optional<std::uint32_t> count(std::uint64_t& at, std::uint64_t min_size) {
        auto n = in_.u32(at, limit_);
        if (!n) return std::nullopt;
        at += 4;
        // With 100 bytes left and a min_size of 7, a count of 14 passes and 15 is refused. This
        // keeps a huge count from reaching the reserve in member_list.
        if ((limit_ - at) / min_size < *n) return std::nullopt;
        return n;
    }

    std::optional<CprMembers> member_list(std::uint64_t& at, unsigned depth) {
        auto n = count(at, 7);
        if (!n) return std::nullopt;
        // An empty list is accepted even past the depth limit, because it recurses no further.
        if (*n > 0 && depth > kMaxDepth) return std::nullopt;
        CprMembers members;
        members.reserve(*n);
        for (std::uint32_t i = 0; i < *n; ++i) {
            auto name = string(at);
            auto type = name ? in_.u16(at, limit_) : std::nullopt;
            // A missing name also leaves type empty, so this test covers both. Zero and combined
            // bits such as 0x0003 are refused here; a lone unknown bit such as 0x0010 passes but
            // leaves value empty after the switch.
            if (!type || !std::has_single_bit(*type)) return std::nullopt;
            at += 2;
            std::optional<CprValue> value;
            switch (*type) {
                case 0x0001: value = eight_bytes(at, Kind::Integer); break;
                case 0x0002: {
                    auto code = in_.u16(at, limit_);
                    if (!code) return std::nullopt;
                    at += 2;
                    value = nested(*code, at, depth + 1);
                    break;
                }
                case 0x0004: value = eight_bytes(at, Kind::Float); break;
                case 0x0008:
                    if (auto text = string(at)) {
                        value.emplace().kind = Kind::String;
                        value->text = std::move(*text);
                    }
                    break;
                default: break;
            }
            // The reader has no length for an unknown or broken member, so it cannot find the
            // start of the next one and gives up the list.
            if (!value) return std::nullopt;
            members.push_back(CprMember{std::move(*name), std::move(*value)});
        }
        return members;
    }

    // An integer, a float or a wide value: 8 bytes.
    std::optional<CprValue> eight_bytes(std::uint64_t& at, Kind kind) {
        // The same 8 bytes are reinterpreted by kind without numeric conversion: all bits set give
        // -1 as Integer, and 0x3FF0000000000000 gives 1.0 as Float.
        auto v = in_.u64(at, limit_);
        if (!v) return std::nullopt;
        at += 8;
        CprValue value;
        value.kind = kind;
        if (kind == Kind::Integer) value.integer = static_cast<std::int64_t>(*v);
        else if (kind == Kind::Float) value.number = std::bit_cast<double>(*v);
        else value.wide = *v;
        return value;
    }

    std::optional<CprValue> nested(std::uint16_t code, std::uint64_t& at, unsigned depth) {
        CprValue value;
        switch (code) {
            case 2: {
                auto n = count(at, 8);
                if (!n) return std::nullopt;
                value.kind = Kind::IntegerArray;
                // count has shown that n times 8 bytes remain, so each u64 read here has a value
                // to dereference.
                for (std::uint32_t i = 0; i < *n; ++i, at += 8) value.integers.push_back(*in_.u64(at, limit_));
                return value;
            }
            case 4: {
                auto n = count(at, 4);
                if (!n) return std::nullopt;
                value.kind = Kind::StringArray;
                // The 4 bytes per element given to count are a lower bound, so each string is
                // still checked.
                for (std::uint32_t i = 0; i < *n; ++i) {
                    auto text = string(at);
                    if (!text) return std::nullopt;
                    value.texts.push_back(std::move(*text));
                }
                return value;
            }
            case 5: {
                auto n = count(at, 4);
                if (!n) return std::nullopt;
                value.kind = Kind::ListArray;
                for (std::uint32_t i = 0; i < *n; ++i) {
                    // Sibling lists share one depth; nesting is what raises it.
                    auto members = member_list(at, depth);
                    if (!members) return std::nullopt;
                    value.lists.push_back(std::move(*members));
                }
                return value;
            }
            case 6: {
                auto members = member_list(at, depth);
                if (!members) return std::nullopt;
                value.kind = Kind::List;
                value.members = std::move(*members);
                return value;
            }
            case 7: {
                auto length = in_.u32(at, limit_);
                // This check must come before subspan, whose behaviour is undefined past the end
                // of the span.
                if (!length || !in_.holds(at + 4, *length, limit_)) return std::nullopt;
                value.kind = Kind::Bytes;
                value.bytes = in_.bytes.subspan(at + 4, *length);
                at += 4 + *length;
                return value;
            }
            case 20: return named_list(at, depth);
            case 21: return eight_bytes(at, Kind::Wide);
            case 201: {
                auto n = count(at, 2);
                if (!n) return std::nullopt;
                // Arrays of arrays carry no member lists, so the member depth limit alone would
                // not stop their nesting.
                if (*n > 0 && depth > kMaxDepth) return std::nullopt;
                value.kind = Kind::ValueArray;
                for (std::uint32_t i = 0; i < *n; ++i) {
                    auto inner_code = in_.u16(at, limit_);
                    if (!inner_code) return std::nullopt;
                    at += 2;
                    auto inner = nested(*inner_code, at, depth + 1);
                    if (!inner) return std::nullopt;
                    value.values.push_back(std::move(*inner));
                }
                return value;
            }
            default: return std::nullopt;
        }
    }

    CprBytes in_;
    std::uint64_t limit_;
};

}  // namespace

// offset is a copy, so the caller's position does not move and the end of the list is not
// reported.
std::optional<CprValue> read_cpr_attribute_list(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                std::uint64_t limit, unsigned depth) {
    AttributeReader reader(bytes, limit);
    return reader.named_list(offset, depth);
}

// The scan stops at the first match by name even when the kind differs, so a later duplicate of
// the right kind is not found. The pointer refers into members and is good for as long as that
// vector is unchanged.
const CprValue* cpr_member(const CprMembers& members, std::string_view name, CprValue::Kind kind) {
    for (const CprMember& member : members)
        if (member.name == name) return member.value.kind == kind ? &member.value : nullptr;
    return nullptr;
}

const CprMembers* cpr_member_list(const CprMembers& members, std::string_view name) {
    const CprValue* value = cpr_member(members, name, Kind::List);
    return value ? &value->members : nullptr;
}

const std::vector<CprMembers>* cpr_member_lists(const CprMembers& members, std::string_view name) {
    const CprValue* value = cpr_member(members, name, Kind::ListArray);
    return value ? &value->lists : nullptr;
}

// The optional keeps a stored 0 apart from an absent member, which read_cpr_plugin_slot relies on
// for "Active".
std::optional<std::int64_t> cpr_member_integer(const CprMembers& members, std::string_view name) {
    const CprValue* value = cpr_member(members, name, Kind::Integer);
    if (!value) return std::nullopt;
    return value->integer;
}

std::optional<CprPluginSlot> read_cpr_plugin_slot(const CprMembers& slot, bool instrument) {
    // An absent "State" gives an empty optional, which compares unequal to 1, so such an insert is
    // refused too.
    if (!instrument && cpr_member_integer(slot, "State") != 1) return std::nullopt;
    const CprMembers* plugin = cpr_member_list(slot, "Plugin");
    // Each step passes a null on, so a guid that was found proves plugin non-null for the
    // dereferences below.
    const CprMembers* uid = plugin ? cpr_member_list(*plugin, "Plugin UID") : nullptr;
    const CprValue* guid = uid ? cpr_member(*uid, "GUID", Kind::String) : nullptr;
    if (!guid) return std::nullopt;
    CprPluginSlot result;
    const CprValue* name = cpr_member(*plugin, "Plugin Name", Kind::String);
    result.name = name ? name->text : "Plugin";
    result.guid = guid->text;
    // Without "audioComponent" the state stays empty even if "editController" is present; a
    // missing controller is passed as an empty span.
    if (const CprValue* component = cpr_member(*plugin, "audioComponent", Kind::Bytes)) {
        const CprValue* controller = cpr_member(*plugin, "editController", Kind::Bytes);
        result.state = tools::vst3_state_blob(component->bytes, controller ? controller->bytes : std::span<const std::uint8_t>{});
    }
    // An absent "Active" compares unequal to 0, so the plug-in then counts as not bypassed.
    result.bypassed = cpr_member_integer(*plugin, "Active") == 0;
    result.instrument = instrument;
    return result;
}

}  // namespace daw::interchange
