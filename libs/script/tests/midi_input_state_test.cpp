#include <gtest/gtest.h>

#include "script/midi_input_state.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw::script;

TEST(MidiInputState, EverySessionStartsWithItsOwnEmptyState) {
    daw::script::testing::TempFolder dir;
    ScriptSession a = daw::script::testing::make_session(daw::script::testing::two_tracks(), dir.path);
    ScriptSession b = daw::script::testing::make_session(daw::script::testing::two_tracks(), dir.path);
    const SessionMidiInput& state = a.midi_input;
    EXPECT_EQ(state.sender, state.receiver);  // two ends of one channel
    EXPECT_EQ(state.receiver->size(), 0u);
    EXPECT_TRUE(state.list.empty());
    EXPECT_FALSE(state.pending_value);
    EXPECT_FALSE(state.learning());
    EXPECT_FALSE(state.controllers->flag());
    for (std::uint8_t channel = 0; channel < kMidiChannels; ++channel)
        for (std::uint8_t controller = 0; controller < kMidiControllers; ++controller)
            EXPECT_TRUE(state.controllers->goes_live(channel, controller));
    EXPECT_NE(a.midi_input.controllers, b.midi_input.controllers);
    EXPECT_NE(a.midi_input.receiver, b.midi_input.receiver);
}

TEST(MidiInputState, ChannelHoldsAtMost4096Changes) {
    SessionMidiInput state = session_midi_input_state();
    for (std::size_t i = 0; i < kMidiInputQueueCapacity; ++i)
        ASSERT_TRUE(state.sender->try_send({static_cast<std::uint8_t>(i % 130), 1, 0.5f}));
    EXPECT_FALSE(state.sender->try_send({7, 0, 1.0f}));
    EXPECT_EQ(state.receiver->try_receive(), (MidiControlChange{0, 1, 0.5f}));
    EXPECT_TRUE(state.sender->try_send({7, 0, 1.0f}));
    std::size_t received = 1;
    std::optional<MidiControlChange> last;
    while (auto change = state.receiver->try_receive()) {
        last = change;
        ++received;
    }
    EXPECT_EQ(received, kMidiInputQueueCapacity + 1);
    EXPECT_EQ(last, (MidiControlChange{7, 0, 1.0f}));
}

TEST(MidiInputState, ControllerBlockMarksPairsAndLearning) {
    EXPECT_EQ(MidiControllerBlock::kWords, 33u);
    MidiControllerBlock block;
    block.mark(15, 129, true);  // the last bit, number 2079
    block.mark(0, 0, true);
    block.mark(3, 7, true);
    block.mark(3, 7, false);
    block.mark(16, 0, true);  // outside the block: ignored
    EXPECT_TRUE(block.marked(15, 129));
    EXPECT_FALSE(block.goes_live(15, 129));
    EXPECT_FALSE(block.goes_live(0, 0));
    EXPECT_TRUE(block.goes_live(3, 7));
    EXPECT_TRUE(block.goes_live(1, 0));
    block.set_flag(true);  // while learning, nothing goes live
    EXPECT_FALSE(block.goes_live(3, 7));
    block.set_flag(false);
    EXPECT_TRUE(block.goes_live(3, 7));
}

}  // namespace
