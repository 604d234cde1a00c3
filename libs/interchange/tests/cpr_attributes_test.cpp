/*
 * Writes attribute lists byte by byte into an ObjectStream and checks what the reader makes of
 * them. Most tests go through read_all, which hands the whole stream to read_cpr_attribute_list
 * and gets either a complete list or nothing. The members of a good list are then looked up by
 * name and kind, or passed to read_cpr_plugin_slot to see which plugin, if any, the list
 * describes. A list states its member count before its members, so each count has to agree with
 * the writes that follow it, except where a test breaks the format on purpose.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interchange/cpr_attributes.hpp"
#include "testsupport/cpr_bytes.hpp"

namespace {

using namespace daw::interchange;
using namespace cpr_test;
using Kind = CprValue::Kind;

// The limit is the end of the stream, so a value that needs more bytes than were written runs past
// it and the read gives nullopt.
std::optional<CprValue> read_all(ObjectStream& s) { return read_cpr_attribute_list(s.bytes(), 0, s.size()); }

TEST(CprAttributes, ReadsEveryKind) {
    ObjectStream s;
    // The 10 counts the outermost members alone: Int, Float, Text, List, Slots, Blob, Ints, Texts,
    // Named and Values. Inner, A and S belong to the lists opened just before them. A new member
    // written at the outer level needs this count and the size check below raised with it.
    named_list(s, "Channel", 10);
    member_int(s, "Int", -5);
    member_float(s, "Float", 0.25);
    member_string(s, "Text", "abc");
    member_list(s, "List", 1);
    member_int(s, "Inner", 7);
    // Two lists in one member: the u32(1) is the first list's own count and covers A, and the
    // u32(0) after A is the whole of the second, empty list.
    member_list_array(s, "Slots", 2).u32(1);
    member_int(s, "A", 1);
    s.u32(0);
    member_bytes(s, "Blob", "xyz");
    member_nested(s, "Ints", 2).u32(2).u64(3).u64(UINT64_MAX);
    member_nested(s, "Texts", 4).u32(2).str("one").str("two");
    // A nested list that carries a name and eight more bytes ahead of its count. It is read back
    // through cpr_member_list like a plain list member, so callers need not tell the two forms
    // apart.
    member_nested(s, "Named", 20).str("Sub").zeros(8).u32(1);
    member_string(s, "S", "t");
    // Each value in the array has its own 16-bit code in front: 21 is followed by the 64-bit
    // number 9, and 7 by the bytes of "q". The checks below expect 9 in wide and the kind Bytes.
    member_nested(s, "Values", 201).u32(2).u16(21).u64(9).u16(7).raw_string("q");

    auto list = read_all(s);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->kind, Kind::List);
    const CprMembers& m = list->members;
    ASSERT_EQ(m.size(), 10u);
    EXPECT_EQ(cpr_member_integer(m, "Int"), -5);
    EXPECT_EQ(cpr_member(m, "Float", Kind::Float)->number, 0.25);
    EXPECT_EQ(cpr_member(m, "Text", Kind::String)->text, "abc");
    EXPECT_EQ(cpr_member_integer(*cpr_member_list(m, "List"), "Inner"), 7);
    ASSERT_EQ(cpr_member_lists(m, "Slots")->size(), 2u);
    EXPECT_EQ(cpr_member_integer((*cpr_member_lists(m, "Slots"))[0], "A"), 1);
    EXPECT_TRUE((*cpr_member_lists(m, "Slots"))[1].empty());
    const CprValue* blob = cpr_member(m, "Blob", Kind::Bytes);
    EXPECT_EQ(std::string(blob->bytes.begin(), blob->bytes.end()), "xyz");
    // UINT64_MAX has no signed counterpart, so this shows that array integers keep their full
    // unsigned range, while the single member Int comes back as -5.
    EXPECT_EQ(cpr_member(m, "Ints", Kind::IntegerArray)->integers, (std::vector<std::uint64_t>{3, UINT64_MAX}));
    EXPECT_EQ(cpr_member(m, "Texts", Kind::StringArray)->texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(cpr_member(*cpr_member_list(m, "Named"), "S", Kind::String)->text, "t");
    const CprValue* values = cpr_member(m, "Values", Kind::ValueArray);
    ASSERT_EQ(values->values.size(), 2u);
    EXPECT_EQ(values->values[0].wide, 9u);
    EXPECT_EQ(values->values[1].kind, Kind::Bytes);
    // A member of another kind counts as absent; the first member of a name decides.
    EXPECT_EQ(cpr_member_integer(m, "Float"), std::nullopt);
    EXPECT_EQ(cpr_member_list(m, "Text"), nullptr);
}

// One bad member anywhere refuses the whole list; no partial result comes back. The first case
// sits right at its bound: three members at 7 bytes each need 21 bytes and only 20 follow.
TEST(CprAttributes, RefusesBrokenLists) {
    struct Case {
        const char* what;
        std::function<void(ObjectStream&)> write;
    };
    for (const Case& c : std::vector<Case>{
             {"count beyond 7 bytes a member", [](ObjectStream& s) { named_list(s, "L", 3).zeros(20); }},
             {"type word with two bits", [](ObjectStream& s) { named_list(s, "L", 1).str("M").u16(3).u64(0); }},
             {"type word 0x0010", [](ObjectStream& s) { named_list(s, "L", 1).str("M").u16(0x10).u64(0); }},
             {"type word 0", [](ObjectStream& s) { named_list(s, "L", 1).str("M").u16(0).u64(0); }},
             {"unknown nested code", [](ObjectStream& s) { named_list(s, "L", 1); member_nested(s, "M", 3).u64(0); }},
             {"integer past the limit", [](ObjectStream& s) { named_list(s, "L", 1).str("Mem").u16(1).u32(0); }},
             {"bytes past the limit", [](ObjectStream& s) { named_list(s, "L", 1); member_nested(s, "M", 7).u32(100); }},
             {"broken member deep inside",
              [](ObjectStream& s) {
                  // The bad type word 0x20 sits two lists below the outermost one, so the failure
                  // has to travel up through Inner and Outer instead of leaving a shortened list
                  // behind.
                  named_list(s, "L", 1);
                  member_list(s, "Outer", 1);
                  member_list(s, "Inner", 1).str("M").u16(0x20).u64(0);
              }},
             {"value arrays nested without end",
              [](ObjectStream& s) {
                  named_list(s, "L", 1);
                  member_nested(s, "M", 201);
                  // Each round writes an array of one value that is itself an array. The zero
                  // count after the loop closes the innermost one properly, so the bytes do not
                  // run out and the refusal has to come from the depth.
                  for (int i = 0; i < 100; ++i) s.u32(1).u16(201);
                  s.u32(0);
              }},
         }) {
        ObjectStream s;
        c.write(s);
        EXPECT_FALSE(read_all(s)) << c.what;
    }
}

TEST(CprAttributes, NestingLimit) {
    // Lists nested through list members: the member list at depth 48 may hold members, one deeper
    // may not.
    auto nested_lists = [](int levels) {
        ObjectStream s;
        named_list(s, "L", 1);
        for (int i = 0; i < levels; ++i) member_list(s, "M", 1);
        member_int(s, "Leaf", 1);
        return s;
    };
    ObjectStream ok = nested_lists(48);
    ObjectStream too_deep = nested_lists(49);
    EXPECT_TRUE(read_all(ok));
    EXPECT_FALSE(read_all(too_deep));
}

// The same slot list can give different results for an insert and for the instrument slot. An
// insert needs a State other than 0, while the instrument slot is read even with State 0. A
// missing GUID rules an insert out, a missing name becomes "Plugin", and only an Active of 0 sets
// the bypass flag; a missing Active leaves it unset.
TEST(CprPluginSlots, SlotRules) {
    // A slot list: optional State, a Plugin list with the given members.
    auto slot = [](std::optional<std::int64_t> state, bool guid, bool name, std::optional<std::int64_t> active,
                   std::optional<std::string> component, std::optional<std::string> controller) {
        ObjectStream s;
        // Has to match the writes below one for one. The "Plugin UID" list counts as one member
        // although it holds the GUID as a member of its own.
        const std::uint32_t plugin_members = (guid ? 1 : 0) + (name ? 1 : 0) + (active ? 1 : 0) + (component ? 1 : 0) +
                                             (controller ? 1 : 0);
        named_list(s, "Slot", (state ? 1 : 0) + 1);
        if (state) member_int(s, "State", *state);
        member_list(s, "Plugin", plugin_members);
        // The comma keeps both writes under the one condition; as two statements, the GUID string
        // would be written even when its list is not.
        if (guid) member_list(s, "Plugin UID", 1), member_string(s, "GUID", "0123456789ABCDEF0123456789ABCDEF");
        if (name) member_string(s, "Plugin Name", "Verb");
        if (active) member_int(s, "Active", *active);
        if (component) member_bytes(s, "audioComponent", *component);
        if (controller) member_bytes(s, "editController", *controller);
        return s;
    };
    struct Case {
        const char* what;
        ObjectStream stream;
        bool instrument;
        // nullopt means that the slot list is well formed but yields no plugin, which is different
        // from a list that cannot be read.
        std::optional<CprPluginSlot> slot;
    };
    const std::string ten(10, 'c');
    // Expected state when there is a component only: the four letters, the component's length 10
    // as a little-endian 32-bit number, the ten bytes, then a controller length of 0. That makes 4
    // + 4 + 10 + 4 = 22 bytes.
    std::vector<std::uint8_t> blob22{'P', 'V', '3', 'S', 10, 0, 0, 0};
    blob22.insert(blob22.end(), ten.begin(), ten.end());
    blob22.insert(blob22.end(), {0, 0, 0, 0});
    // With both parts present, each has its length in front: 1 and "a", then 2 and "bc". A
    // controller without a component gives no state at all, as the last case shows.
    std::vector<std::uint8_t> blob_both{'P', 'V', '3', 'S', 1, 0, 0, 0, 'a', 2, 0, 0, 0, 'b', 'c'};
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    // Case is taken by non-const reference because read_all needs a stream it may modify. The
    // temporary vector lives until the loop ends.
    for (Case& c : std::vector<Case>{
             {"inactive insert", slot(0, true, true, std::nullopt, std::nullopt, std::nullopt), false, std::nullopt},
             {"insert without State", slot(std::nullopt, true, true, std::nullopt, std::nullopt, std::nullopt), false,
              std::nullopt},
             {"the same in the instrument slot", slot(0, true, true, std::nullopt, std::nullopt, std::nullopt), true,
              CprPluginSlot{"Verb", guid, std::nullopt, false, true}},
             {"no GUID", slot(1, false, true, std::nullopt, std::nullopt, std::nullopt), false, std::nullopt},
             {"no name, switched off", slot(1, true, false, 0, std::nullopt, std::nullopt), false,
              CprPluginSlot{"Plugin", guid, std::nullopt, true, false}},
             {"component only", slot(1, true, true, 1, ten, std::nullopt), false,
              CprPluginSlot{"Verb", guid, blob22, false, false}},
             {"both states", slot(1, true, true, std::nullopt, "a", "bc"), false,
              CprPluginSlot{"Verb", guid, blob_both, false, false}},
             {"controller without component", slot(1, true, true, std::nullopt, std::nullopt, "bc"), false,
              CprPluginSlot{"Verb", guid, std::nullopt, false, false}},
         }) {
        auto list = read_all(c.stream);
        ASSERT_TRUE(list) << c.what;
        EXPECT_EQ(read_cpr_plugin_slot(list->members, c.instrument), c.slot) << c.what;
    }
}

}  // namespace
