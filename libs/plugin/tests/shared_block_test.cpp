/*
 * Checks the shared-memory block through which an audio client and a plugin host trade work, by
 * playing both sides in one process. SharedBlock creates the memory under a random name and
 * HostBlock opens it by that name; the client posts a numbered request, the host takes it, and
 * completing it under the same number hands the block back. Around that exchange the tests cover
 * the runner's timeouts and back-off, the ring of parameter changes and the record of live notes,
 * pedals and controllers. Where threads are used, the blocks and flags they touch are declared
 * before the std::jthread objects, so the threads are joined before those are destroyed.
 */
#include "plugin/shared_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>

#include <thread>
#include <vector>

namespace daw::plugin {
namespace {

using namespace std::chrono_literals;
using namespace block;

TEST(SharedBlock, SizesNamesAndIdentityFields) {
    // The two values next to the accepted range: 0 is one below the smallest size and 8193 one
    // above the largest.
    for (std::uint32_t bad : {0u, 8193u}) {
        auto b = SharedBlock::create(bad);
        ASSERT_FALSE(b.has_value());
        EXPECT_EQ(b.error().message(), "block size must be 1..=8192 frames");
    }
    auto one = SharedBlock::create(1).value();
    auto big = SharedBlock::create(8192).value();
    // Both sizes fit a fixed part of 24704 bytes plus 24 bytes per frame: 24704 + 24 = 24728, and
    // 24704 + 8192 * 24 = 221312. A change to the layout moves these numbers.
    EXPECT_EQ(one->mapped_size(), 24728u);
    EXPECT_EQ(big->mapped_size(), 221312u);
    EXPECT_NE(one->base_name(), big->base_name());
    // Another user cannot foretell a name and make it first: 128 random bits after the prefix.
    for (const std::string& name : {one->base_name(), shared_object_name()}) {
        // The prefix has 17 characters, and 32 hex digits of 4 bits each carry the 128 bits.
        ASSERT_EQ(name.size(), 17u + 32u) << name;
        EXPECT_TRUE(name.starts_with("/plovatek-plugin-")) << name;
        EXPECT_TRUE(std::all_of(name.begin() + 17, name.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }))
            << name;
    }
    // The length of 16 is passed on both sides because the header holds zero bytes, at which a
    // plain C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(one->view().base()), 16),
              std::string("PVCP\x09\0\0\0\x01\0\0\0\x02\0\0\0", 16));
    // The name is taken: a second create of it is refused (the host opens it instead).
    auto again = platform::SharedMemory::create(one->base_name() + "m", 10);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "shared object name already in use");
    auto host = HostBlock::open(one->base_name());
    ASSERT_TRUE(host.has_value()) << host.error();
    EXPECT_EQ((*host)->capacity(), 1u);
    // Opening goes by name, so once the names are unlinked the same call that succeeded above must
    // fail, although `one` still exists.
    one->unlink_names();
    EXPECT_FALSE(HostBlock::open(one->base_name()).has_value());
}

// Each case spoils one thing in a block that is otherwise well formed for 4 frames, so the text
// returned shows which check refused it. The last case rewrites the capacity with its right value
// and is wrong only in being one byte short.
TEST(SharedBlock, HostRefusesBlocksThatDoNotMatchTheirHeader) {
    struct Case {
        std::size_t size;
        std::size_t at;
        std::uint32_t value;
        const char* text;
    };
    const Case cases[] = {
        {24703, 0, 0, "shared block is too small"},
        {mapping_size(4), kLayoutVersionAt, 6, "shared block has an unknown layout"},
        {mapping_size(4), kChannelsAt, 1, "shared block has an unknown layout"},
        {mapping_size(4), kFrameCapacityAt, 8193, "shared block size does not match its header"},
        {mapping_size(4) - 1, kFrameCapacityAt, 4, "shared block size does not match its header"},
    };
    for (const auto& c : cases) {
        // The object is made by hand under a fresh base name plus "m", the name HostBlock::open
        // looks for, because SharedBlock::create would write only a matching header.
        const std::string base = shared_object_name();
        auto m = platform::SharedMemory::create(base + "m", c.size).value();
        // The 24703-byte case ends before the planes and gets no header at all; its size alone has
        // to be refused.
        if (c.size >= kPlanesAt) {
            View v(m.data(), 4);
            std::memcpy(m.data(), kMagic, 4);
            v.put<std::uint32_t>(kLayoutVersionAt, kLayoutVersion);
            v.put<std::uint32_t>(kFrameCapacityAt, 4);
            v.put<std::uint32_t>(kChannelsAt, kChannels);
            // Must come after the good header fields, or they would overwrite the spoiled one.
            v.put<std::uint32_t>(c.at, c.value);
        }
        auto host = HostBlock::open(base);
        // Unlinked before the assertion, since a failing ASSERT leaves the test at once and the
        // name would stay behind.
        platform::SharedMemory::unlink(base + "m");
        ASSERT_FALSE(host.has_value()) << c.text;
        EXPECT_EQ(host.error(), c.text);
    }
}

// One block goes through the whole round trip, and then the raw fields are read at their offsets.
// This pins the binary layout both processes rely on, which a test through the accessors alone
// would not notice changing.
TEST(SharedBlock, ExchangeWritesTheBlockByteForByteAndReadsTheOutputBack) {
    auto client = SharedBlock::create(8).value();
    auto host = HostBlock::open(client->base_name()).value();
    std::atomic<bool> alive{true};
    const View& v = client->view();

    // Value, frame, id. Of the frames 1, 3 and 12 only 3 lies in the block's window.
    std::vector<graph::ParamEvent> params = {{0.25, 1, 9}, {0.5, 3, 9}, {0.75, 12, 9}};
    // Frame, velocity, key, channel, on. The velocities 1.5 and -0.2 are out of range on purpose:
    // they must arrive as 1.0 and 0.0.
    std::vector<graph::NoteEvent> notes = {{2, 1.5f, 60, 3, 1}, {3, -0.2f, 61, 0, 0}, {12, 1.0f, 62, 0, 1}};
    std::vector<graph::ControlEvent> controls = {{2, 0.5f, 1, 129}};
    // The block covers frames 2 up to but not including 10, which matches the 8 samples in `left`
    // and `right`. The first of the two closing flags is the reset.
    BlockInput in{params, notes, controls, 2, 10, Transport{4800, 120.0}, {}, {}, true, true};
    std::vector<float> left = {1, 2, 3, 4, 5, 6, 7, 8}, right = {-1, -2, -3, -4, -5, -6, -7, -8};

    // The host's side: checks what arrived and returns the input times two.
    std::jthread server([&] {
        while (!host->wait_request(std::nullopt) || !host->take_request()) {
        }
        // Taking the request again is fine: it stays available, with the same number, until
        // complete_request.
        const auto request = *host->take_request();
        for (std::uint32_t i = 0; i < request.frames; ++i) {
            // Planes 0 and 1 carry the input, planes 2 and 3 the output. The client copies the
            // output back over its own buffers.
            host->view().plane(2)[i] = 2 * host->view().plane(0)[i];
            host->view().plane(3)[i] = 2 * host->view().plane(1)[i];
        }
        host->complete_request(request.sequence, true);
    });
    ASSERT_EQ(exchange_block(*client, left, right, in, 60s, alive), BlockOutcome::Done);
    // The host's thread has to be finished before the fields it writes are compared below.
    server.join();
    EXPECT_EQ(left, (std::vector<float>{2, 4, 6, 8, 10, 12, 14, 16}));
    EXPECT_EQ(right[7], -16.0f);

    EXPECT_EQ(v.get<std::uint64_t>(kRequestSeqAt), 1u);
    EXPECT_EQ(v.get<std::uint64_t>(kDoneSeqAt), 1u);
    EXPECT_EQ(v.get<std::uint64_t>(kBlocksDoneAt), 1u);
    EXPECT_EQ(v.get<std::uint64_t>(kTransportPositionAt), 4800u);
    EXPECT_EQ(v.get<double>(kTransportTempoAt), 120.0);
    EXPECT_EQ(v.get<std::uint32_t>(kTransportPresentAt), 1u);
    EXPECT_EQ(v.get<std::uint32_t>(kBlockFramesAt), 8u);
    // Both closing flags of `in` were true, which sets the two lowest bits: 1 | 2 = 3.
    EXPECT_EQ(v.get<std::uint32_t>(kBlockFlagsAt), 3u);
    // Events outside [2, 10) are left out; offsets count from the block start.
    EXPECT_EQ(v.get<std::uint32_t>(kParamEventCountAt), 1u);
    // Frame 3 in a block that starts at 2 gives offset 1.
    EXPECT_EQ(v.get<std::uint32_t>(kParamEventsAt), 1u);
    EXPECT_EQ(v.get<std::uint32_t>(kParamEventsAt + 4), 9u);
    EXPECT_EQ(v.get<double>(kParamEventsAt + 8), 0.5);
    EXPECT_EQ(v.get<std::uint32_t>(kNoteEventCountAt), 2u);
    EXPECT_EQ(v.get<std::uint32_t>(kNoteEventsAt), 0u);
    // Key, channel and on/off share one word: key in the low byte, channel from bit 8, the on flag
    // from bit 16.
    EXPECT_EQ(v.get<std::uint32_t>(kNoteEventsAt + 4), 60u | (3u << 8) | (1u << 16));
    EXPECT_EQ(v.get<float>(kNoteEventsAt + 8), 1.0f);
    // Note records are 12 bytes apart, so this is the key word of the second one; its channel and
    // on flag are 0, which leaves just 61.
    EXPECT_EQ(v.get<std::uint32_t>(kNoteEventsAt + 12 + 4), 61u);
    EXPECT_EQ(v.get<float>(kNoteEventsAt + 12 + 8), 0.0f);
    EXPECT_EQ(v.get<std::uint32_t>(kControllerEventsAt + 4), 129u | (1u << 8));
    // Controller 129 is sent as a pitch bend: status 0xE0 with channel 1 gives 0xE1. The value 0.5
    // becomes 8192, sent as its low seven bits (0) and then its high seven bits (64).
    const auto midi = controller_to_midi(host->controller_event_at(0));
    EXPECT_EQ(midi, (std::array<std::uint8_t, 3>{0xE1, 8192 & 0x7F, 8192 >> 7}));
}

// Goes through the outcomes other than Done on a single block. Between the steps the host
// completes the outstanding request by hand; without that the next exchange would be Busy and
// never reach the case under test.
TEST(SharedBlock, ExchangeRefusalsLeaveTheCallersBuffersWithTheInput) {
    auto client = SharedBlock::create(4).value();
    std::atomic<bool> alive{true};
    std::vector<float> five(5, 1.0f), four(4, 1.0f), left(4, 0.5f), right(4, 0.5f);
    EXPECT_EQ(exchange_block(*client, five, five, {}, 1s, alive), BlockOutcome::TooLong);
    // A block that is too long is refused before anything is posted, so the sequence has not
    // moved.
    EXPECT_EQ(client->view().get<std::uint64_t>(kRequestSeqAt), 0u);
    // Nobody serves the block: it times out, and the next one finds the host still busy.
    EXPECT_EQ(exchange_block(*client, left, right, {}, 0ns, alive), BlockOutcome::TimedOut);
    BlockInput reset;
    reset.reset = true;
    EXPECT_EQ(exchange_block(*client, four, four, reset, 1s, alive), BlockOutcome::Busy);
    // The refused block asked for a reset, yet the flags are still those of the posted one: a Busy
    // client must not write into a block the host may be reading.
    EXPECT_EQ(client->view().get<std::uint32_t>(kBlockFlagsAt), 0u);
    EXPECT_EQ(left, std::vector<float>(4, 0.5f));

    auto host = HostBlock::open(client->base_name()).value();
    // The late answer reports a failure, but the next exchange still ends as TimedOut: an answer
    // counts only for the request whose number it carries.
    host->complete_request(host->take_request()->sequence, false);
    EXPECT_EQ(exchange_block(*client, left, right, {}, 0ns, alive), BlockOutcome::TimedOut);
    host->complete_request(host->take_request()->sequence, false);
    alive = false;
    // With `alive` false the 60 seconds are not waited out. The request was posted all the same,
    // which is why there is one to take and complete on the next line.
    EXPECT_EQ(exchange_block(*client, left, right, {}, 60s, alive), BlockOutcome::HostGone);
    host->complete_request(host->take_request()->sequence, false);
    alive = true;
    std::jthread fail([&] {
        while (!host->take_request()) host->wait_request(std::nullopt);
        host->complete_request(host->take_request()->sequence, false);
    });
    EXPECT_EQ(exchange_block(*client, left, right, {}, 60s, alive), BlockOutcome::Failed);
    EXPECT_EQ(left, std::vector<float>(4, 0.5f));
}

// Tells three kinds of unsuccessful call apart: a timeout counts as a failure, a busy block does
// not, and a host that is gone does not either. Only the failures lead to back-off, and `failures`
// returns to 0 on the first answer in time.
TEST(SharedBlock, RunnerBacksOffAfterEightTimeoutsButNotFromABusyHostAndKeepsResetThroughBusy) {
    auto block = SharedBlock::create(4).value();
    auto host = HostBlock::open(block->base_name()).value();
    RunnerState s{std::nullopt, block, std::make_shared<std::atomic<bool>>(true),
                  std::make_shared<std::atomic<std::uint8_t>>(0), std::make_shared<std::atomic<std::uint64_t>>(0)};
    std::vector<float> left(4), right(4);
    // No host answers here: a millisecond is as good as any wait.
    auto run = [&] { return run_hosted_block(s, left, right, {}, std::chrono::steady_clock::now() + 1ms); };

    EXPECT_FALSE(run());  // times out: the reset was spent on it
    EXPECT_FALSE(s.reset);
    // Set again while the first block is still with the host, so the calls below have a reset they
    // cannot deliver yet.
    s.reset = true;
    // However long the host holds on to a block (it is held up), the runner keeps trying it:
    // busy costs no wait, and the reset waits for a block that reaches the host.
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(run());
    EXPECT_TRUE(s.reset);
    EXPECT_EQ(s.failures, 1u);
    // Answers that come too late each cost a wait: after eight, only every 32nd call reaches
    // the exchange.
    for (int i = 0; i < 7; ++i) {
        const auto r = *host->take_request();
        // Round 0 takes the block of the very first call. The block posted at the end of that
        // round is the first to get through after the busy spell, so round 1 is where the kept
        // reset shows up.
        if (i == 1) {
            EXPECT_TRUE(r.reset);
        }
        host->complete_request(r.sequence, true);
        EXPECT_FALSE(run());
    }
    // One timeout from the first call and seven from the loop; the 40 busy calls added nothing.
    EXPECT_EQ(s.failures, 8u);
    const auto seq_before = block->view().get<std::uint64_t>(kRequestSeqAt);
    // Frees the block first, so that an unchanged sequence after the 31 calls can only mean they
    // were skipped, not that they were Busy.
    host->complete_request(host->take_request()->sequence, true);
    for (int i = 0; i < 31; ++i) EXPECT_FALSE(run());
    EXPECT_EQ(block->view().get<std::uint64_t>(kRequestSeqAt), seq_before);
    std::jthread serve([&] {
        while (!host->take_request()) host->wait_request(std::nullopt);
        host->complete_request(host->take_request()->sequence, true);
    });
    // The 32nd call, made with a long deadline in place of the millisecond in `run`, because this
    // time an answer is really coming.
    EXPECT_TRUE(run_hosted_block(s, left, right, {}, std::chrono::steady_clock::now() + 60s));
    serve.join();
    EXPECT_EQ(s.failures, 0u);
    EXPECT_FALSE(s.reset);
    // Every call that returned false so far is counted: 1 timeout + 40 busy + 7 timeouts + 31
    // skipped = 79.
    EXPECT_EQ(s.dropped->load(), 79u);

    s.alive->store(false);
    EXPECT_FALSE(run());
    EXPECT_EQ(s.failures, 0u);
}

// Fills the ring to its last slot before anything is read, so full and empty must be told apart
// although no slot is kept free. The push beyond that is refused and must not overwrite the oldest
// entry, which the loop then reads as id 0.
TEST(SharedBlock, ParameterRingHoldsTwoHundredFiftySixChangesInOrder) {
    auto block = SharedBlock::create(4).value();
    auto host = HostBlock::open(block->base_name()).value();
    for (std::uint32_t i = 0; i < kRingSlots; ++i) ASSERT_TRUE(block->push_param(i, i * 0.5));
    EXPECT_FALSE(block->push_param(999, 0.0));
    for (std::uint32_t i = 0; i < kRingSlots; ++i) {
        auto e = host->next_ring_entry();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->id, i);
        EXPECT_EQ(e->value, i * 0.5);
    }
    EXPECT_FALSE(host->next_ring_entry().has_value());
    EXPECT_TRUE(block->ring_empty());
    // Reading an entry does not clear it. Entries are 16 bytes with the id first, so the fourth
    // slot still shows id 3.
    EXPECT_EQ(block->view().get<std::uint32_t>(kParamRingAt + 16 * 3), 3u);
}

}  // namespace
TEST(SharedBlock, TheRingLooksWholeWhileAnotherThreadPushesAndTheHostTakes) {
    // Requests wait for the ring from one thread while values are set from another: a look taken
    // between a push and the host's read must never see a broken ring (which gives the host up).
    auto block = SharedBlock::create(4).value();
    auto host = HostBlock::open(block->base_name()).value();
    // Both threads loop until this is set. It has to be set on the way out of the test, or joining
    // them would never end.
    std::atomic<bool> stop{false};
    std::jthread writer([&] {
        // The result is dropped because a full ring refuses the push, which is expected whenever
        // the writer gets ahead of the reader.
        for (std::uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) (void)block->push_param(i, 0.5);
    });
    std::jthread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) (void)host->next_ring_entry();
    });
    int broken = 0;
    for (int n = 0; n < 200000 && broken == 0; ++n)
        if (!block->ring_pending()) ++broken;
    stop = true;
    EXPECT_EQ(broken, 0);
}

// Runs short scripts of live input against a fresh block and compares what the block says is still
// sounding. Notes are expected in order of frame, with notes of the same frame in the order they
// were struck; controllers are listed by frame, with just the latest value of each per channel.
TEST(SharedBlock, TheLiveNotesHeldAreWhatTheAudioThreadGaveAndNotYetEnded) {
    // One step of a script. Pedal, Lift and End use the channel, End also the key; `value` is read
    // for Control only, since each Hold strikes at 0.8.
    struct Op {
        enum Kind { Hold, End, Pedal, Lift, Control, Forget } kind;
        std::uint8_t key = 0, channel = 0;  // a controller's number in `key`
        std::uint64_t frame = 0;
        float value = 0.0f;
    };
    using N = graph::LiveNote;
    using C = graph::LiveControl;
    // `pedals` has one bit per channel: the pedal down on channel 0 gives 1, on channel 1 gives 2.
    struct Case {
        const char* label;
        std::vector<Op> ops;
        std::vector<N> held;  // by frame
        std::uint16_t pedals = 0;
        std::vector<C> controls = {};  // by frame
    };
    // Velocity is kept in 127 steps: 0.8 * 127 = 101.6, which rounds to 102.
    const float v = 102.0f / 127.0f;  // as 0.8 is kept
    // A chord of 40 keys from C1 up, struck a frame apart, let go under the pedal.
    std::vector<Op> chord{{Op::Pedal, 0, 0}};
    std::vector<N> chord_held;
    for (std::uint8_t k = 0; k < 40; ++k) {
        chord.push_back({Op::Hold, static_cast<std::uint8_t>(24 + k), 0, 100u + k});
        // The closing `true` marks a note whose key is up and which sounds on only because of the
        // pedal.
        chord_held.push_back({100u + k, v, static_cast<std::uint8_t>(24 + k), 0, true});
    }
    for (std::uint8_t k = 0; k < 40; ++k) chord.push_back({Op::End, static_cast<std::uint8_t>(24 + k)});
    // A value that is exactly a 14-bit step, so that the comparison at the end can ask for the
    // same step back.
    const float bend = 12000.0f / 16383.0f;
    const Case cases[] = {
        {"two keys down", {{Op::Hold, 64, 0, 200}, {Op::Hold, 60, 0, 100}}, {{100, v, 60, 0}, {200, v, 64, 0}}},
        {"one let go", {{Op::Hold, 60, 0, 100}, {Op::Hold, 64, 0, 200}, {Op::End, 60}}, {{200, v, 64, 0}}},
        {"the same key on another channel", {{Op::Hold, 60, 0, 100}, {Op::Hold, 60, 3, 150}, {Op::End, 60, 0}}, {{150, v, 60, 3}}},
        {"struck again", {{Op::Hold, 60, 0, 100}, {Op::Hold, 60, 0, 300}}, {{300, v, 60, 0}}},
        {"let go under the pedal", {{Op::Pedal, 0, 0}, {Op::Hold, 60, 0, 100}, {Op::End, 60}}, {{100, v, 60, 0, true}}, 1},
        {"the pedal lifted",
         {{Op::Pedal, 0, 0}, {Op::Hold, 60, 0, 100}, {Op::Hold, 62, 0, 120}, {Op::End, 60}, {Op::Lift, 0, 0}},
         {{120, v, 62, 0}}},
        {"the pedal of another channel", {{Op::Pedal, 0, 1}, {Op::Hold, 60, 0, 100}, {Op::End, 60}}, {}, 2},
        {"a chord of 40 with the pedal down", chord, chord_held, 1},
        {"a chord struck in one block, in its order",
         {{Op::Hold, 64, 0, 100}, {Op::Hold, 60, 0, 100}, {Op::Hold, 67, 0, 100}},
         {{100, v, 64, 0}, {100, v, 60, 0}, {100, v, 67, 0}}},
        {"a bend, pressure and a controller on two channels",
         {{Op::Control, 129, 0, 300, bend}, {Op::Control, 128, 2, 100, 0.5f}, {Op::Control, 74, 0, 200, 1.0f}},
         {}, 0, {{100, 0.5f, 2, 128}, {200, 1.0f, 0, 74}, {300, bend, 0, 129}}},
        {"a controller moved twice", {{Op::Control, 1, 0, 100, 0.25f}, {Op::Control, 1, 0, 200, 0.0f}}, {}, 0, {{200, 0.0f, 0, 1}}},
        {"the pedal kept apart", {{Op::Control, 64, 0, 100, 1.0f}}, {}},
        {"a reset", {{Op::Pedal, 0, 0}, {Op::Hold, 60, 0, 100}, {Op::Control, 129, 0, 100, bend}, {Op::Forget}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto block = SharedBlock::create(4).value();
        for (const Op& op : c.ops) {
            switch (op.kind) {
                case Op::Hold: block->hold_live_note({op.frame, 0.8f, op.key, op.channel}); break;
                case Op::End: block->end_live_note(op.channel, op.key); break;
                case Op::Pedal: block->hold_live_pedal(op.channel, true); break;
                case Op::Lift: block->hold_live_pedal(op.channel, false); break;
                case Op::Control: block->hold_live_control({op.frame, op.value, op.channel, op.key}); break;
                case Op::Forget: block->forget_live_notes(); break;
            }
        }
        EXPECT_EQ(block->live_notes(), c.held);
        EXPECT_EQ(block->live_pedals(), c.pedals);
        const auto controls = block->live_controls();
        ASSERT_EQ(controls.size(), c.controls.size());
        for (std::size_t i = 0; i < controls.size(); ++i) {
            // Frame, channel and number must match exactly. The value is compared apart from them
            // because storing it rounds it.
            EXPECT_EQ(std::tie(controls[i].frame, controls[i].channel, controls[i].controller),
                      std::tie(c.controls[i].frame, c.controls[i].channel, c.controls[i].controller));
            // Kept to 65535ths: a 14-bit bend comes back as the same step.
            EXPECT_EQ(std::lround(controls[i].value * 16383.0f), std::lround(c.controls[i].value * 16383.0f));
        }
    }
}

// Looks for torn reads: if a note mixed the fields of two writes, its frame or velocity would no
// longer agree with its key and channel.
TEST(SharedBlock, EachLiveNoteReadWhileTheAudioThreadPlaysIsOneItGave) {
    auto block = SharedBlock::create(4).value();
    std::atomic<bool> stop{false};
    // Each note's frame and velocity follow from its key and channel: a note read whole shows it.
    std::jthread audio([&] {
        // The key runs fastest, then the channel: i = 130 gives key 2 on channel 1, and so frame 2
        // * 16 + 1 = 33.
        for (std::uint64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            const auto key = static_cast<std::uint8_t>(i % 128), channel = static_cast<std::uint8_t>(i / 128 % 16);
            block->hold_live_note({std::uint64_t{key} * 16 + channel, static_cast<float>(key) / 127.0f, key, channel});
            // Ending keys half the range away, and moving the pedal now and then, makes notes
            // leave the record as well as enter it while it is being read.
            if (i % 3 == 0) block->end_live_note(channel, static_cast<std::uint8_t>((key + 64) % 128));
            if (i % 97 == 0) block->hold_live_pedal(channel, i % 2 == 0);
        }
    });
    int torn = 0, seen = 0;
    // However late the writer starts: each look that finds nothing costs little.
    for (long n = 0; n < 100'000'000 && seen < 20000 && torn == 0; ++n)
        for (const graph::LiveNote& note : block->live_notes()) {
            ++seen;
            if (note.frame != std::uint64_t{note.key} * 16 + note.channel || note.velocity != note.key / 127.0f) ++torn;
        }
    stop = true;
    EXPECT_EQ(torn, 0);
    // Without this the test would also pass if no note had ever been read.
    EXPECT_GT(seen, 0);
}

// Follows one block through being taken back and merged into the next. Done from post_block means
// only that the block was posted; whether the host has finished it is asked with block_returned.
TEST(SharedBlock, ABlockTheHostHasNotClaimedGivesWayToTheNextWithItsEventsAndReset) {
    auto client = SharedBlock::create(8).value();
    auto host = HostBlock::open(client->base_name()).value();
    std::vector<float> left(8, 1.0f), right(8, 1.0f);
    // A host that has not served a block yet may be stuck: its first block is not taken back.
    ASSERT_EQ(post_block(*client, left, right, {}), BlockOutcome::Done);
    EXPECT_EQ(post_block(*client, left, right, {}), BlockOutcome::Busy);
    // Once the host has served a block, one that it leaves unclaimed may be replaced.
    host->complete_request(host->take_request()->sequence, true);
    const std::vector<graph::NoteEvent> first = {{5, 1.0f, 60, 0, 1}};
    const std::vector<graph::NoteEvent> second = {{3, 1.0f, 60, 0, 0}};
    const std::vector<graph::ParamEvent> value = {{0.5, 6, 2}};
    BlockInput a{value, first, {}, 0, 8, std::nullopt, {}, {}, true, false};
    BlockInput b{{}, second, {}, 0, 8, std::nullopt, {}, {}, false, false};
    ASSERT_EQ(post_block(*client, left, right, a), BlockOutcome::Done);
    ASSERT_EQ(post_block(*client, left, right, b), BlockOutcome::Done);
    const auto request = host->take_request();
    ASSERT_TRUE(request);
    // The served block was number 1 and the one taken back number 2. Numbers are not reused, so
    // the merged block is number 3.
    EXPECT_EQ(request->sequence, 3u);
    // Block `b` asked for no reset; this one is inherited from `a`.
    EXPECT_TRUE(request->reset);
    // The note-on and the value of the block taken back come first, at the start of this one.
    ASSERT_EQ(request->note_count, 2u);
    EXPECT_EQ(host->note_event_at(0).frame, 0u);
    EXPECT_TRUE(host->note_event_at(0).on);
    EXPECT_EQ(host->note_event_at(1).frame, 3u);
    EXPECT_FALSE(host->note_event_at(1).on);
    ASSERT_EQ(request->param_count, 1u);
    EXPECT_EQ(host->param_event_at(0).frame, 0u);
    EXPECT_EQ(host->param_event_at(0).value, 0.5);
    // Once claimed the block stays the host's: the next one waits.
    EXPECT_EQ(post_block(*client, left, right, b), BlockOutcome::Busy);
    host->complete_request(request->sequence, true);
    EXPECT_TRUE(block_returned(*client));
    // A host that leaves two blocks in a row unclaimed is stuck: the second is not taken back.
    ASSERT_EQ(post_block(*client, left, right, b), BlockOutcome::Done);
    ASSERT_EQ(post_block(*client, left, right, b), BlockOutcome::Done);
    EXPECT_EQ(post_block(*client, left, right, b), BlockOutcome::Busy);
    // Number 4 was taken back for number 5, and the Busy call after it posted nothing.
    EXPECT_EQ(host->take_request()->sequence, 5u);
}

// Races the host's claim against the client's taking back. A block must go to exactly one of them,
// or the host reads events while the client rewrites them.
TEST(SharedBlock, AHostClaimingWhileTheClientTakesBlocksBackReadsOnlyBlocksItClaimed) {
    // Each block carries its own sequence as a parameter value; blocks taken back hand theirs on.
    // A host that read a block the client had already taken back would see a later sequence.
    auto client = SharedBlock::create(4).value();
    auto host = HostBlock::open(client->base_name()).value();
    constexpr std::uint64_t kBlocks = 20000;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> wrong{0}, served{0};
    std::jthread server([&] {
        while (!stop.load()) {
            const auto r = host->take_request();
            if (!r) continue;
            // Carried events come from earlier blocks and hold smaller numbers, so in block 7 a
            // value of 8 would have been written after the claim.
            for (std::uint32_t i = 0; i < r->param_count; ++i)
                if (host->param_event_at(i).value > static_cast<double>(r->sequence)) wrong.fetch_add(1);
            // The block's own mark is added after the carried ones and must be last. The count is
            // tested first because count - 1 on an unsigned 0 would wrap around.
            if (r->param_count == 0 || host->param_event_at(r->param_count - 1).value != static_cast<double>(r->sequence))
                wrong.fetch_add(1);
            host->complete_request(r->sequence, true);
            served.fetch_add(1);
        }
    });
    std::vector<float> left(4), right(4);
    for (std::uint64_t n = 1; n <= kBlocks; ++n) {
        const std::vector<graph::ParamEvent> mark = {{static_cast<double>(n), 0, 1}};
        BlockInput in{mark, {}, {}, 0, 4, std::nullopt, {}, {}, false, false};
        // A Busy block was not posted, so the same n is tried again. This keeps n equal to the
        // sequence of the block that carries it.
        if (post_block(*client, left, right, in) == BlockOutcome::Busy) --n;
        else if (client->view().get<std::uint32_t>(kParamEventCountAt) > 400) {
            // Far behind: let the host catch up so the carried events stay within the area.
            while (!block_returned(*client)) std::this_thread::yield();
        }
    }
    while (!block_returned(*client)) std::this_thread::yield();
    stop = true;
    server.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_GT(served.load(), 0u);
    // Blocks that were taken back used up a number too, so the sequence reaches kBlocks however
    // few of them the host served.
    EXPECT_EQ(client->view().get<std::uint64_t>(kRequestSeqAt), kBlocks);
}

// Repeats a quick exchange many times to hit the narrow moments in which the answer's number
// changes between two reads by the client.
TEST(SharedBlock, AnAnswerArrivingWhileTheClientLooksIsNeverTakenForAFailingHost) {
    // A host answering as fast as it can lands its answer at every moment of the client's wait,
    // also between two looks at the answer's number.
    auto client = SharedBlock::create(4).value();
    auto host = HostBlock::open(client->base_name()).value();
    std::atomic<bool> alive{true}, stop{false};
    std::jthread server([&] {
        while (!stop.load(std::memory_order_relaxed))
            if (const auto r = host->take_request()) host->complete_request(r->sequence, true);
    });
    std::vector<float> left(4), right(4);
    std::uint64_t done = 0;
    for (int n = 0; n < 50000 && alive.load(); ++n)
        if (exchange_block(*client, left, right, {}, 60s, alive) == BlockOutcome::Done) ++done;
    stop = true;
    // Nothing in the test itself clears `alive`, so finding it false means exchange_block gave the
    // host up.
    EXPECT_TRUE(alive.load());
    EXPECT_EQ(done, 50000u);
}

}  // namespace daw::plugin
