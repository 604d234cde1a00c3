/*
 * Exercises two lookups: a query to a built-in instrument, and a query to one of that instrument's
 * named presets. Both return a pointer, null for a miss, so hits are asserted non-null before
 * anything is read through them. The instrument lookup forgives only letter case, and not for
 * identifiers, while the preset lookup also ignores spaces, hyphens and underscores.
 */
#include <gtest/gtest.h>

#include "dsp/instrument_names.hpp"

namespace daw::dsp {
namespace {

TEST(InstrumentNames, ResolvesKeysDisplayNamesAndIdentifiers) {
    struct Case {
        std::string_view query;
        const char* key;  // null: not found
    };
    // Keys and display names match in either case, but an identifier must match exactly, so its
    // upper-case form is a miss. Queries are not trimmed: "synth" followed by a space finds
    // nothing.
    for (const Case& c : std::vector<Case>{
             {"synth", "synth"},
             {"SYNTH", "synth"},
             {"Plovatek Drums", "drums"},
             {"plovatek drums", "drums"},
             {"com.plovatek.patch", "patch"},
             {"COM.PLOVATEK.PATCH", nullptr},
             {"synth ", nullptr},
             {"PlovatekSynth", nullptr},
             {"", nullptr},
         }) {
        const InstrumentEntry* found = builtin_instrument_kind(c.query);
        if (c.key) {
            ASSERT_NE(found, nullptr) << c.query;
            EXPECT_EQ(found->key, c.key);
        } else {
            EXPECT_EQ(found, nullptr) << c.query;
        }
    }
}

TEST(InstrumentNames, TableHoldsThreeInstrumentsWithTheirPresets) {
    const auto table = builtin_instruments();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].plugin_id, "com.plovatek.synth");
    EXPECT_EQ(table[1].display_name, "Plovatek Patch");
    EXPECT_EQ(table[0].param_count, 33u);
    EXPECT_EQ(table[1].param_count, 9u);
    EXPECT_EQ(table[2].param_count, 27u);
    EXPECT_EQ(join_names(table[0].presets), "init, bass, lead, pad, stab, arp");
    EXPECT_EQ(join_names(table[1].presets), "saws, pluck, bell, sub, wide_pad, kick");
    EXPECT_EQ(join_names(table[2].presets), "classic, boom, tight, lofi");
    EXPECT_EQ(join_names({}), "");
}

TEST(InstrumentNames, NamedEntriesMatchWithForgivingSpelling) {
    // Dereferenced unchecked, so this test relies on the key "patch" resolving.
    const auto& presets = builtin_instrument_kind("patch")->presets;
    for (std::string_view query : {"wide_pad", "Wide Pad", "wide-pad", "WIDEPAD", "w_i-d e pad"}) {
        const NamedEntry* found = find_named_entry(presets, query);
        ASSERT_NE(found, nullptr) << query;
        EXPECT_EQ(found->name, "wide_pad");
    }
    EXPECT_EQ(find_named_entry(presets, ""), nullptr);
    // The whole normalised name must match: "widepads" is not "widepad", and a shared prefix is
    // not enough.
    EXPECT_EQ(find_named_entry(presets, "wide pads"), nullptr);

    // Lower-casing is Unicode-wide and may lengthen a character.
    const std::vector<NamedEntry> entries = {{"ÉCLAT", "", {}}, {"i̇stanbul", "", {}}};
    // Comparing addresses shows that the result points into the caller's list, which must
    // therefore outlive it.
    EXPECT_EQ(find_named_entry(entries, "éclat"), &entries[0]);
    EXPECT_EQ(find_named_entry(entries, "İSTANBUL"), &entries[1]);
    EXPECT_EQ(normalise_entry_name("A-b_C d"), "abcd");
}

}  // namespace
}  // namespace daw::dsp
