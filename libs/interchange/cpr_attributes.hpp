#pragma once
// Attribute lists of Cubase projects: a track's channel is stored as nested named members holding
// integers, floats, strings, byte blocks, lists and arrays. This reads that form and, from it, the
// plug-in slots of a channel.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/cpr_archive.hpp"

namespace daw::interchange {

struct CprMember;
using CprMembers = std::vector<CprMember>;

struct CprValue {
    enum class Kind : std::uint8_t { Integer, Float, String, List, ListArray, Bytes, StringArray, IntegerArray, ValueArray, Wide };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    double number = 0.0;
    std::string text;
    CprMembers members;                 // List
    std::vector<CprMembers> lists;      // ListArray
    std::span<const std::uint8_t> bytes;  // Bytes, borrowed from the file
    std::vector<std::string> texts;     // StringArray
    std::vector<std::uint64_t> integers;  // IntegerArray
    std::vector<CprValue> values;       // ValueArray
    std::uint64_t wide = 0;             // Wide
};

struct CprMember {
    std::string name;
    CprValue value;
};

// A named list (its name, 8 unread bytes, a member list) at `offset`, every read within `limit`
// and the file; nothing when any part of it cannot be read.
std::optional<CprValue> read_cpr_attribute_list(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                std::uint64_t limit, unsigned depth = 0);

// The first member of that name, when it has that kind (a member of another kind counts as absent).
const CprValue* cpr_member(const CprMembers& members, std::string_view name, CprValue::Kind kind);
// The members of a List member, the elements of a ListArray member, an Integer member.
const CprMembers* cpr_member_list(const CprMembers& members, std::string_view name);
const std::vector<CprMembers>* cpr_member_lists(const CprMembers& members, std::string_view name);
std::optional<std::int64_t> cpr_member_integer(const CprMembers& members, std::string_view name);

struct CprPluginSlot {
    std::string name;   // "Plugin Name", or "Plugin"
    std::string guid;
    std::optional<std::vector<std::uint8_t>> state;  // the plug-in host's VST3 state blob
    bool bypassed = false;
    bool instrument = false;
    bool operator==(const CprPluginSlot&) const = default;
};

// An insert slot counts only when its "State" is 1; both need "Plugin" -> "Plugin UID" -> "GUID".
std::optional<CprPluginSlot> read_cpr_plugin_slot(const CprMembers& slot, bool instrument);

}  // namespace daw::interchange
