// What dropped blocks owe a plug-in goes with the blocks that follow, on the audio thread: never
// more than a block takes, the rest owed on, and nothing allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "plugin/owed_events.hpp"
#include "testsupport/alloc_counter.hpp"

namespace daw::plugin {
namespace {

BlockInput block_of(std::span<const graph::NoteEvent> notes, std::span<const graph::ControlEvent> controls) {
    BlockInput input;
    input.notes = notes;
    input.controls = controls;
    input.start = 0;
    input.end = 256;
    return input;
}

TEST(OwedEvents, MoreThanABlockTakesGoesOverSeveralBlocksWithoutAllocating) {
    // Every key of every channel struck, then ended, and every controller moved, all unheard.
    std::vector<graph::NoteEvent> strikes, ends;
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        for (std::uint8_t key = 0; key < 128; ++key) {
            strikes.push_back({0, 0.5f, key, channel, 1});
            ends.push_back({10, 0.0f, key, channel, 0});
        }
    std::vector<graph::ControlEvent> moves;
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        for (std::uint8_t controller = 0; controller < 130; ++controller) moves.push_back({0, 0.25f, channel, controller});
    OwedEvents owed;
    owed.owe(block_of(strikes, moves));
    owed.owe(block_of(ends, {}));
    // The blocks that go over have events of their own, which are never crowded out.
    const std::vector<graph::NoteEvent> own_notes(300, graph::NoteEvent{5, 0.7f, 60, 0, 1});
    const std::vector<graph::ControlEvent> own_controls(300, graph::ControlEvent{5, 0.5f, 0, 7});
    std::array<int, 16 * 128> ended{};
    std::size_t controls_given = 0, blocks = 0;
    {
        testsupport::CountAllocations counting;
        while (owed.any() && blocks < 100) {
            const BlockInput out = owed.ahead_of(block_of(own_notes, own_controls));
            ++blocks;
            ASSERT_LE(out.notes.size(), block::kMaxEvents);
            ASSERT_LE(out.controls.size(), block::kMaxEvents);
            ASSERT_GE(out.notes.size(), own_notes.size());
            const auto owed_notes = out.notes.first(out.notes.size() - own_notes.size());
            EXPECT_TRUE(std::equal(own_notes.begin(), own_notes.end(), out.notes.end() - own_notes.size()))
                << "a block's own notes come whole, after those owed";
            for (const graph::NoteEvent& e : owed_notes) {
                EXPECT_EQ(e.kind, 0) << "a note struck and ended unheard is not struck late";
                EXPECT_EQ(e.offset, 0u);
                ++ended[e.channel * 128u + e.key];
            }
            controls_given += out.controls.size() - own_controls.size();
            owed.given();
        }
        EXPECT_EQ(counting.count(), 0u);
    }
    EXPECT_TRUE(std::all_of(ended.begin(), ended.end(), [](int n) { return n == 1; })) << "every end owed is given once";
    EXPECT_EQ(controls_given, 16u * 130u);
    EXPECT_LE(blocks, 10u);
}

// For one key, what a plug-in is given for a run of dropped blocks: what it must do after them.
TEST(OwedEvents, AKeysDroppedEventsComeDownToItsEndThenItsStart) {
    struct Case {
        const char* label;
        std::vector<std::uint8_t> kinds;    // of the key's events in dropped blocks, in turn
        std::vector<std::uint8_t> given;    // what goes over for it
    };
    const Case cases[] = {
        {"ended", {0}, {0}},
        {"struck", {1}, {1}},
        {"struck and ended", {1, 0}, {0}},
        {"ended and struck again", {0, 1}, {0, 1}},
        {"ended, struck again and ended", {0, 1, 0}, {0}},
        {"struck, ended and struck again", {1, 0, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OwedEvents owed;
        for (const std::uint8_t kind : c.kinds) {
            const graph::NoteEvent e{3, kind == 1 ? 0.6f : 0.0f, 69, 2, kind};
            owed.owe(block_of(std::span(&e, 1), {}));
        }
        // A struck key ended at the start of the block that goes over ends after what is owed.
        const graph::NoteEvent own{0, 0.0f, 69, 2, 0};
        const BlockInput out = owed.ahead_of(block_of(std::span(&own, 1), {}));
        std::vector<std::uint8_t> kinds;
        for (const graph::NoteEvent& e : out.notes) kinds.push_back(e.kind);
        std::vector<std::uint8_t> expected = c.given;
        expected.push_back(0);
        EXPECT_EQ(kinds, expected);
        owed.given();
        EXPECT_FALSE(owed.any());
    }
}

}  // namespace
}  // namespace daw::plugin
