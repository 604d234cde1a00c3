#include "plugin/ahead_insert.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "graph/processor.hpp"
#include "plugin/host_waker.hpp"
#include "testsupport/graph_doubles.hpp"
#include "testsupport/wait.hpp"

namespace daw::plugin {
namespace {

namespace doubles = graph::doubles;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kAhead = 256;
constexpr std::uint32_t kDelay = kAhead + kBridgeFrames;  // input to output

// The host side in this thread: a gain (parameter 0 sets it at its frame) the test runs when it
// chooses, so that every lateness is exact; with a latency, its output is what it made of the
// frame that many frames before in its stream (silence before its first, or, keeping its line
// through a reset, what it held). It can take a new latency at a block, as a plug-in told so
// from outside does, and tell of it as a host does; the value is read back later.
struct Host {
    std::shared_ptr<HostBlock> block;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;  // the instance's missed blocks
    float gain = 1.0f;
    std::uint32_t latency = 0;
    std::vector<float> made_left, made_right;  // since the plug-in's last reset (all, keeping its line)
    bool keeps_line = false;
    std::size_t since_reset = 0;  // frames of its stream
    // At its first block from `takes_at` frames of its stream on: the new latency, published
    // `reads_back_after` blocks later; where it came in its stream.
    std::optional<std::uint32_t> takes_latency;
    std::size_t takes_at = 0, reads_back_after = 0;
    std::optional<std::size_t> took_at;
    std::optional<BlockRequest> claimed;
    std::vector<BlockRequest> served;

    bool claim() {
        claimed = block->take_request();
        return claimed.has_value();
    }
    void finish() {
        const auto& v = block->view();
        if (claimed->reset && !keeps_line) {
            made_left.clear();
            made_right.clear();
        }
        if (claimed->reset) since_reset = 0;
        LatencyNote note;
        if (takes_latency && since_reset >= takes_at) {
            note.asked_from = block->latency();
            latency = *std::exchange(takes_latency, std::nullopt);
            took_at = since_reset;
        }
        std::uint32_t next = 0;
        for (std::uint32_t i = 0; i < claimed->frames; ++i) {
            while (next < claimed->param_count && block->param_event_at(next).frame <= i)
                gain = static_cast<float>(block->param_event_at(next++).value);
            made_left.push_back(v.plane(0)[i] * gain);
            made_right.push_back(v.plane(1)[i] * gain);
            const bool heard = made_left.size() > latency;
            v.plane(2)[i] = heard ? made_left[made_left.size() - 1 - latency] : 0.0f;
            v.plane(3)[i] = heard ? made_right[made_right.size() - 1 - latency] : 0.0f;
        }
        while (next < claimed->param_count) gain = static_cast<float>(block->param_event_at(next++).value);
        since_reset += claimed->frames;
        block->complete_request(claimed->sequence, true, note);
        if (took_at && block->latency() != latency && reads_back_after-- == 0) block->set_latency(latency);
        served.push_back(*claimed);
        claimed.reset();
    }
    void serve() {
        if (claimed || claim()) finish();
    }
};

struct Rig {
    RunnerState runner;
    Host host;
    Rig() {
        runner.block = SharedBlock::create(2048).value();
        runner.alive = std::make_shared<std::atomic<bool>>(true);
        runner.in_flight = std::make_shared<std::atomic<std::uint8_t>>(0);
        runner.dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
        host.block = HostBlock::open(runner.block->base_name()).value();
        host.dropped = runner.dropped;
        runner.block->unlink_names();
    }
    std::unique_ptr<AheadInsertProcessor> processor(std::uint32_t latency = 0) {
        return std::make_unique<AheadInsertProcessor>(runner, kAhead, HostWaker::shared(), latency);
    }
    std::uint64_t missed() const { return runner.dropped->load(); }
};

float signal(std::uint64_t t) { return 0.25f * static_cast<float>(std::sin(0.003 * static_cast<double>(t))) + 0.001f; }

// A live callback's budget that has already run out: nothing here ever waits.
graph::Budget spent() { return graph::Budget{Clock::now(), {}}; }

// Feeds `sizes` blocks of signal() from frame `t`; a gain point to `point_gain` at `point` when it
// falls inside. Returns the played output, and in `oks` whether each block missed nothing.
struct Played {
    std::vector<float> left, right;
    std::vector<bool> oks;
};
Played feed(AheadInsertProcessor& p, Host& host, std::uint64_t& t, const std::vector<std::size_t>& sizes,
            const std::vector<bool>& host_answers, std::uint64_t point = ~0ull, double point_gain = 1.0) {
    Played out;
    for (std::size_t b = 0; b < sizes.size(); ++b) {
        const std::size_t n = sizes[b];
        std::vector<float> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i) {
            l[i] = signal(t + i);
            r[i] = -0.5f * signal(t + i);
        }
        std::vector<graph::ParamEvent> params;
        if (point >= t && point < t + n) params.push_back({point_gain, static_cast<std::uint32_t>(point - t), 0});
        p.set_transport(t, 120.0);
        const std::uint64_t missed = host.dropped->load();
        EXPECT_TRUE(p.process(l, r, params, {}, {}, spent())) << "every block is played, bridged where need be";
        out.oks.push_back(host.dropped->load() == missed);
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
        if (host_answers.empty() || host_answers[b]) host.serve();
        t += n;
    }
    return out;
}

// The plug-in's share of the output at the k-th frame of a fade in: its steps, exact in floats.
float fade_in(std::uint64_t k) {
    return k < kBridgeFrames ? static_cast<float>(k + 1) * (1.0f / static_cast<float>(kBridgeFrames)) : 1.0f;
}

// What the gain made of frame t - delay, played at t (silence before the first frames arrive).
float expected_left(std::uint64_t t, std::uint64_t from, std::uint64_t point, float before, float after) {
    if (t < from + kDelay) return 0.0f;
    const std::uint64_t s = t - kDelay;
    return signal(s) * (s < point ? before : after);
}

TEST(AheadInsert, PlaysTheHostsAnswerExactlyItsFramesLateWhateverTheBlockSizes) {
    Rig rig;
    auto p = rig.processor();
    const std::vector<std::size_t> sizes = {64, 64, 17, 256, 100, 1, 255, 128, 3, 250, 64, 64, 200, 256, 31};
    std::uint64_t t = 0;
    const Played out = feed(*p, rig.host, t, sizes, {}, 700, 0.5);
    for (std::uint64_t f = 0; f < t; ++f) {
        ASSERT_EQ(out.left[f], expected_left(f, 0, 700, 1.0f, 0.5f)) << f;
        ASSERT_EQ(out.right[f], -0.5f * expected_left(f, 0, 700, 1.0f, 0.5f)) << f;
    }
    EXPECT_EQ(std::count(out.oks.begin(), out.oks.end(), false), 0);
    EXPECT_EQ(rig.missed(), 0u);
    ASSERT_FALSE(rig.host.served.empty());
    EXPECT_TRUE(rig.host.served.front().reset) << "a new processor starts the plug-in afresh";
    EXPECT_FALSE(rig.host.served.back().reset);
}

TEST(AheadInsert, AHostLateWithinItsSlackLosesNothingAndCatchesUpWithTheQueue) {
    Rig rig;
    auto p = rig.processor();
    const std::vector<std::size_t> sizes(12, 64);
    // The host sleeps through two callbacks twice: 128 frames late, inside the 192 of slack.
    const std::vector<bool> answers = {true, false, false, true, true, true, false, false, true, true, true, true};
    std::uint64_t t = 0;
    const Played out = feed(*p, rig.host, t, sizes, answers);
    for (std::uint64_t f = 0; f < t; ++f) ASSERT_EQ(out.left[f], expected_left(f, 0, ~0ull, 1.0f, 1.0f)) << f;
    EXPECT_EQ(rig.missed(), 0u);
    // In pieces of half the slack (two callbacks' worth here), the first of them back soonest.
    const bool queue_went_over = std::any_of(rig.host.served.begin(), rig.host.served.end(),
                                             [](const BlockRequest& r) { return r.frames == 128; });
    EXPECT_TRUE(queue_went_over) << "the blocks that waited go over together";
    for (const BlockRequest& r : rig.host.served) EXPECT_LE(r.frames, kAhead / 2);
}

TEST(AheadInsert, AHostLatePastItsSlackMissesOnlyWhatIsDueAndPlaysOnInStep) {
    // Whether the host had claimed the late block or not: the answer that comes too late is
    // never played at a wrong time.
    for (const bool claimed : {false, true}) {
        SCOPED_TRACE(claimed ? "claimed" : "unclaimed");
        Rig rig;
        auto p = rig.processor();
        std::uint64_t t = 0;
        const std::vector<std::size_t> start(4, 64);
        (void)feed(*p, rig.host, t, start, {});
        // The host stops for eight callbacks (512 frames, past the slack).
        std::vector<std::size_t> stalled(8, 64);
        std::vector<bool> none(8, false);
        if (claimed) {
            const std::vector<std::size_t> one(1, 64);
            const std::vector<bool> no(1, false);
            (void)feed(*p, rig.host, t, one, no);
            ASSERT_TRUE(rig.host.claim());
        }
        const Played late = feed(*p, rig.host, t, stalled, none);
        EXPECT_GT(std::count(late.oks.begin(), late.oks.end(), false), 0);
        EXPECT_EQ(rig.missed(), static_cast<std::uint64_t>(std::count(late.oks.begin(), late.oks.end(), false)));
        if (claimed) rig.host.finish();
        const std::uint64_t resumed = t;
        const std::vector<std::size_t> after(12, 64);
        const Played back = feed(*p, rig.host, t, after, {});
        // Once what was lost has played out, every frame is the host's answer at its time.
        for (std::uint64_t f = resumed + kDelay + kBridgeFrames; f < t; ++f)
            ASSERT_EQ(back.left[f - resumed], signal(f - kDelay)) << f;
        EXPECT_TRUE(back.oks.back());
    }
}

TEST(AheadInsert, ABlockAnsweredLateStillPlaysItsFramesThatAreInTime) {
    // As after a jump, whose first call fills the queue: a long block, then the host sleeps until
    // the first of its frames is due.
    Rig rig;
    auto p = rig.processor();
    std::uint64_t t = 0;
    const Played first = feed(*p, rig.host, t, {256, 64, 64, 64}, {false, false, false, false});
    EXPECT_EQ(first.oks, (std::vector<bool>{true, true, true, false})) << "only the frames due before the answer are lost";
    rig.host.serve();
    const Played rest = feed(*p, rig.host, t, std::vector<std::size_t>(8, 64), {});
    // The rest of the answer at its time, faded in from the silence that stood in.
    for (std::uint64_t f = 0; f < rest.left.size(); ++f)
        ASSERT_EQ(rest.left[f], fade_in(f) < 1.0f ? fade_in(f) * signal(448 + f - kDelay) : signal(448 + f - kDelay)) << f;
    EXPECT_EQ(rig.missed(), 1u);
}

TEST(AheadInsert, AHostThatHangsInABlockCostsOneWaitNotOneACallback) {
    Rig rig;
    auto p = rig.processor();
    std::uint64_t t = 0;
    (void)feed(*p, rig.host, t, {64}, {false});
    ASSERT_TRUE(rig.host.claim());  // and never answers
    // Through the slack and the first miss, whose wait the spent budget cuts short.
    const Played gone = feed(*p, rig.host, t, std::vector<std::size_t>(7, 64), std::vector<bool>(7, false));
    EXPECT_FALSE(gone.oks.back());
    // Its block lost, the host is not waited for again: with a budget of a minute each, these
    // callbacks would take minutes if it were.
    const auto started = Clock::now();
    for (int i = 0; i < 5; ++i) {
        std::vector<float> l(64, 0.25f), r(64, 0.25f);
        const std::uint64_t missed = rig.missed();
        EXPECT_TRUE(p->process(l, r, {}, {}, {}, graph::Budget{Clock::now() + std::chrono::minutes(1), {}}));
        EXPECT_EQ(rig.missed(), missed + 1);
        EXPECT_EQ(l, std::vector<float>(64, 0.0f)) << "a plug-in never heard yet stands in as silence";
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));
    rig.host.finish();
}

TEST(AheadInsert, AJumpDropsWhatWasQueuedAndStartsThePluginAfresh) {
    Rig rig;
    auto p = rig.processor();
    std::uint64_t t = 0;
    const std::vector<std::size_t> sizes(6, 64);
    (void)feed(*p, rig.host, t, sizes, {});
    p->request_reset();
    t = 100000;  // the new place
    const Played out = feed(*p, rig.host, t, std::vector<std::size_t>(10, 64), {});
    for (std::uint64_t f = 0; f < out.left.size(); ++f)
        ASSERT_EQ(out.left[f], expected_left(100000 + f, 100000, ~0ull, 1.0f, 1.0f)) << f;
    EXPECT_EQ(rig.missed(), 0u);
    const auto first_after = std::find_if(rig.host.served.begin() + 1, rig.host.served.end(),
                                          [](const BlockRequest& r) { return r.reset; });
    EXPECT_NE(first_after, rig.host.served.end()) << "the plug-in is reset at the jump";
}

TEST(AheadInsert, AProcessorOfTheNextGraphContinuesTheStreamWithoutAGap) {
    Rig rig;
    auto old = rig.processor();
    std::uint64_t t = 0;
    const Played before = feed(*old, rig.host, t, std::vector<std::size_t>(5, 64), {});
    // A block is with the host at the swap.
    const Played swap_block = feed(*old, rig.host, t, std::vector<std::size_t>(1, 64), std::vector<bool>(1, false));
    auto next = rig.processor();
    next->continue_without_reset();
    next->continue_from(*old);
    old.reset();
    EXPECT_EQ(rig.runner.in_flight->load(), 1) << "the block with the host is the new processor's";
    rig.host.serve();
    const Played after = feed(*next, rig.host, t, std::vector<std::size_t>(8, 64), {});
    std::vector<float> all = before.left;
    all.insert(all.end(), swap_block.left.begin(), swap_block.left.end());
    all.insert(all.end(), after.left.begin(), after.left.end());
    for (std::uint64_t f = 0; f < t; ++f) ASSERT_EQ(all[f], expected_left(f, 0, ~0ull, 1.0f, 1.0f)) << f;
    EXPECT_EQ(rig.missed(), 0u);
    EXPECT_FALSE(std::any_of(rig.host.served.begin() + 1, rig.host.served.end(),
                             [](const BlockRequest& r) { return r.reset; }));
    next.reset();
    EXPECT_EQ(rig.runner.in_flight->load(), 0) << "a processor gone leaves the instance to the next";
}

TEST(AheadInsert, AGoneHostOrAnOversizedBlockIsMissedAndTheAudioKept) {
    Rig rig;
    auto p = rig.processor();
    std::vector<float> big(kAhead + 1, 0.5f), other(kAhead + 1, 0.5f);
    EXPECT_FALSE(p->process(big, other, {}, {}, {}, spent()));
    EXPECT_EQ(big, std::vector<float>(kAhead + 1, 0.5f));
    std::uint64_t t = 0;
    // Long enough since its start for the dry input to stand in for it (steady_frames).
    (void)feed(*p, rig.host, t, std::vector<std::size_t>(24, 64), {}, 0, 0.5);
    rig.runner.alive->store(false);
    const std::uint64_t gone_at = t;
    const Played out = feed(*p, rig.host, t, std::vector<std::size_t>(12, 64), std::vector<bool>(12, false));
    // What the host made before it went plays out; then the dry input at its time stands in,
    // reached over the bridge.
    std::size_t between = 0;
    float largest_step = 0.0f;
    for (std::size_t f = 0; f < out.left.size(); ++f) {
        const float wet = 0.5f * signal(gone_at + f - kDelay), dry = signal(gone_at + f - kDelay);
        if (out.left[f] != wet && out.left[f] != dry) ++between;
        if (f > 0) largest_step = std::max(largest_step, std::abs(out.left[f] - out.left[f - 1]));
    }
    EXPECT_EQ(out.left.front(), 0.5f * signal(gone_at - kDelay));
    EXPECT_EQ(out.left.back(), signal(gone_at + out.left.size() - 1 - kDelay));
    EXPECT_LE(between, kBridgeFrames);
    EXPECT_LT(largest_step, 0.0025f);
    EXPECT_EQ(rig.missed(), 1u + static_cast<std::uint64_t>(std::count(out.oks.begin(), out.oks.end(), false)));
}

// The host stalls past the slack and comes back: the track crossfades from the plug-in to its
// dry input at its time, plays that through the gap, and crossfades back, never a step.
TEST(AheadInsert, AMissedStretchIsBridgedWithoutAStepInEitherDirection) {
    Rig rig;
    auto p = rig.processor();
    std::uint64_t t = 0;
    (void)feed(*p, rig.host, t, std::vector<std::size_t>(24, 64), {}, 0, 0.5);  // the gain at -6 dB, played steadily
    const std::uint64_t stalled_at = t;
    std::vector<bool> answers(40, true);
    std::fill(answers.begin() + 4, answers.begin() + 14, false);  // 640 frames without an answer
    const Played out = feed(*p, rig.host, t, std::vector<std::size_t>(40, 64), answers);
    ASSERT_GT(std::count(out.oks.begin(), out.oks.end(), false), 0);
    float largest_step = 0.0f;
    std::size_t dry_frames = 0;
    for (std::size_t f = 1; f < out.left.size(); ++f) {
        largest_step = std::max(largest_step, std::abs(out.left[f] - out.left[f - 1]));
        if (out.left[f] == signal(stalled_at + f - kDelay)) ++dry_frames;
    }
    // The signal moves at most 0.00075 a frame; the plug-in's half and the dry differ by up to
    // 0.125, which the bridge spreads over its frames.
    EXPECT_LT(largest_step, 0.0025f);
    EXPECT_GT(dry_frames, 64u) << "the gap plays the dry input at its time";
    // Back in step afterwards: the plug-in's own output, exactly.
    for (std::size_t f = out.left.size() - 256; f < out.left.size(); ++f)
        ASSERT_EQ(out.left[f], 0.5f * signal(stalled_at + f - kDelay)) << f;
}

// After a jump, a host that misses its first blocks, or answers the first pieces of the refilled
// queue and then falls behind (a busy machine after a seek): the track is silent or dips, then
// fades the plug-in's own output in; it never plays its dry input meanwhile.
TEST(AheadInsert, AfterAJumpALateHostFadesInFromSilenceAndNeverPlaysDry) {
    struct Case {
        const char* label;
        std::size_t answered, missed;  // blocks after the jump the host answers, then leaves
    };
    for (const Case& c : {Case{"misses its first blocks", 0, 9}, Case{"falls behind after its first pieces", 8, 9}}) {
        SCOPED_TRACE(c.label);
        Rig rig;
        auto p = rig.processor();
        std::uint64_t t = 0;
        (void)feed(*p, rig.host, t, std::vector<std::size_t>(12, 64), {}, 0, 0.5);
        p->request_reset();
        t = 100000;
        std::vector<bool> answers(32, true);
        std::fill(answers.begin() + static_cast<std::ptrdiff_t>(c.answered),
                  answers.begin() + static_cast<std::ptrdiff_t>(c.answered + c.missed), false);
        const Played out = feed(*p, rig.host, t, std::vector<std::size_t>(32, 64), answers);
        EXPECT_GT(std::count(out.oks.begin(), out.oks.end(), false), 0);
        std::size_t silent = 0;
        float largest_step = 0.0f;
        for (std::size_t f = 0; f < out.left.size(); ++f) {
            const float wet = 0.5f * signal(100000 + f - kDelay);
            ASSERT_LE(std::abs(out.left[f]), std::abs(wet)) << f << ": only ever a share of the plug-in's output";
            if (out.left[f] == 0.0f) ++silent;
            // The plug-in's first frame may start at full level, as a clip's would.
            if (f > kDelay) largest_step = std::max(largest_step, std::abs(out.left[f] - out.left[f - 1]));
        }
        EXPECT_GT(silent, kDelay);
        EXPECT_LT(largest_step, 0.0025f);
        EXPECT_EQ(out.left.back(), 0.5f * signal(100000 + out.left.size() - 1 - kDelay));
    }
}

// A plug-in with a latency of its own after a jump: the graph fills that latency and the slack in
// one callback, within which the host answers nothing, and the host may fall behind again before
// the track plays steadily. The track is silent or fades in where the plug-in's output is late,
// and plays it at its time: never its output of other input (a plug-in given a stream short of
// frames would play that far behind until its latency had passed, then skip them). A host held
// past what the queue holds restarts the plug-in in time, and a plug-in that delays by more than
// the graph fills for (a new latency its host read back, the graph not following yet) is heard
// only after that latency; either way its output fades in rather than starting in one step.
TEST(AheadInsert, APluginWithALatencyIsHeardOnlyInTimeAfterAJump) {
    struct Case {
        const char* label;
        std::uint32_t latency;
        std::size_t answered, missed;  // blocks after the fill the host answers, then leaves
        std::optional<std::uint32_t> counted = std::nullopt;  // the latency the graph fills for, if not its own
        bool fill_answered = false;  // the host answers each of the fill's calls before the next
    };
    for (const Case& c : {Case{"a latency within the slack", 200, 0, 4}, Case{"a latency past the slack", 1500, 0, 4},
                          Case{"falls behind after its first pieces", 1500, 8, 12},
                          Case{"held past what its queue holds", 1500, 8, 48},
                          Case{"a latency read back, not yet counted", 480, 0, 4, 0, true},
                          Case{"a latency read back, more than counted", 1500, 0, 4, 200, true}}) {
        SCOPED_TRACE(c.label);
        Rig rig;
        rig.host.latency = c.latency;
        rig.host.block->set_latency(c.latency);
        const std::uint32_t counted = c.counted.value_or(c.latency);
        auto p = rig.processor(counted);
        constexpr std::uint64_t kJump = 100000;
        std::uint64_t t = kJump;
        const std::size_t fill = (counted + kDelay + 63) / 64;
        Played out = feed(*p, rig.host, t, std::vector<std::size_t>(fill, 64), std::vector<bool>(fill, c.fill_answered));
        std::vector<bool> answers(std::max<std::size_t>(64, c.answered + c.missed + 48), true);
        std::fill_n(answers.begin() + static_cast<std::ptrdiff_t>(c.answered), c.missed, false);
        const Played after = feed(*p, rig.host, t, std::vector<std::size_t>(answers.size(), 64), answers);
        out.left.insert(out.left.end(), after.left.begin(), after.left.end());
        if (!c.fill_answered) {
            EXPECT_GT(rig.missed(), 0u);
        }
        float largest_step = 0.0f;
        for (std::uint64_t f = 0; f < out.left.size(); ++f) {
            const std::uint64_t at = kJump + f;
            const float wet = at < kJump + kDelay + c.latency ? 0.0f : signal(at - kDelay - c.latency);
            ASSERT_LE(std::min(0.0f, wet), out.left[f]) << f << ": only ever a share of the plug-in's output at its time";
            ASSERT_LE(out.left[f], std::max(0.0f, wet)) << f << ": only ever a share of the plug-in's output at its time";
            if (f > 0) largest_step = std::max(largest_step, std::abs(out.left[f] - out.left[f - 1]));
        }
        EXPECT_LT(largest_step, 0.0025f);
        for (std::uint64_t f = out.left.size() - 256; f < out.left.size(); ++f)
            ASSERT_EQ(out.left[f], signal(kJump + f - kDelay - c.latency)) << f;
    }
}

// A plug-in that takes a longer latency in its first frames after a jump (or just before it, its
// host reading it back after) would play, for the difference, what it held from before the jump:
// it keeps its line through a reset here, so that is heard as the signal from far away. The
// output fades out ahead of the change, is silent until the plug-in's output is of its new stream
// again and fades in, and never steps; before the change it is the plug-in's output exactly.
TEST(AheadInsert, ALatencyTakenJustAfterAJumpNeverPlaysWhatThePluginHeld) {
    struct Case {
        const char* label;
        std::size_t takes_at;  // frames of the new stream; kBefore: in the old one's last block
        std::size_t reads_back_after;
    };
    constexpr std::size_t kBefore = ~std::size_t{0};
    constexpr std::uint32_t kNew = 200;
    for (const Case& c : {Case{"taken in its first block, read back at once", 0, 0},
                          Case{"taken a few blocks in, read back at once", 128, 0},
                          Case{"taken a few blocks in, read back later", 128, 3},
                          Case{"taken past what it held", 320, 0},
                          Case{"taken before the jump, read back after it", kBefore, 2}}) {
        SCOPED_TRACE(c.label);
        Rig rig;
        rig.host.keeps_line = true;
        rig.host.reads_back_after = c.reads_back_after;
        auto p = rig.processor();
        std::uint64_t t = 0;
        (void)feed(*p, rig.host, t, std::vector<std::size_t>(20, 64), {});
        if (c.takes_at == kBefore) {
            rig.host.takes_latency = kNew;
            rig.host.takes_at = rig.host.since_reset;
            (void)feed(*p, rig.host, t, {64}, {});
            ASSERT_TRUE(rig.host.took_at);
        }
        p->request_reset();
        constexpr std::uint64_t kJump = 100000;
        t = kJump;
        if (c.takes_at != kBefore) {
            rig.host.takes_latency = kNew;
            rig.host.takes_at = c.takes_at;
        }
        const Played out = feed(*p, rig.host, t, std::vector<std::size_t>(40, 64), {});
        ASSERT_TRUE(rig.host.took_at);
        const std::size_t took = c.takes_at == kBefore ? 0 : *rig.host.took_at;
        float largest_step = 0.0f;
        for (std::uint64_t f = kDelay; f < out.left.size(); ++f) {
            const std::uint64_t s = f - kDelay;  // of the new stream
            const float wet = s < took ? signal(kJump + s) : s >= kNew ? signal(kJump + s - kNew) : 0.0f;
            if (out.left[f] < std::min(0.0f, wet) || out.left[f] > std::max(0.0f, wet)) {
                ADD_FAILURE() << f << ": " << out.left[f] << " is not a share of the plug-in's output of its stream, " << wet;
                break;
            }
            // Past what it held the plug-in's own change of delay is a step of its signal: it plays
            // as it is.
            const bool as_it_is = took >= kNew || s + 2 * kBridgeFrames < took;
            if (as_it_is && out.left[f] != wet) {
                ADD_FAILURE() << f << ": " << out.left[f] << " is not the plug-in's output as it is, " << wet;
                break;
            }
            if (f > kDelay && s != took) largest_step = std::max(largest_step, std::abs(out.left[f] - out.left[f - 1]));
        }
        EXPECT_LT(largest_step, 0.0025f);
        for (std::uint64_t f = out.left.size() - 256; f < out.left.size(); ++f)
            ASSERT_EQ(out.left[f], signal(kJump + f - kDelay - kNew)) << f;
    }
}

// A new stream begun in band (a loop's return, known ahead): the old stream's frames still in
// the pipeline play out at their time, then the new one plays exactly as after a jump and its
// fill. The new stream's first frame sets the gain to a half, so its dry input is told apart.
TEST(AheadInsert, ANewStreamBegunInBandPlaysTheOldOutThenTheNewAsAfterAJump) {
    struct Case {
        const char* label;
        std::vector<std::size_t> old_sizes, new_sizes;
        std::vector<bool> answers;  // per block, old then new; empty: every one
        bool exact;                 // the host keeps up: every frame is its answer
    };
    const std::vector<std::size_t> odd = {64, 17, 100, 255, 3, 250, 64, 1, 128, 200, 31, 64};
    // Late within the slack: through the last blocks before the start (the old stream's frames
    // still queued at it), or across it.
    std::vector<bool> late_before(40, true), late_across(40, true), gone(52, true);
    late_before[10] = late_before[11] = false;
    late_across[11] = late_across[12] = false;
    // Long enough before that the old stream plays steadily, its gaps bridged by its dry input.
    std::fill(gone.begin() + 25, gone.begin() + 34, false);
    const std::vector<std::size_t> blocks(12, 64), more(28, 64), steady(24, 64);
    const std::vector<Case> cases = {
        {"every block answered", blocks, more, {}, true},
        {"odd block sizes", odd, odd, {}, true},
        {"the host late before the start", blocks, more, late_before, true},
        {"the host late across the start", blocks, more, late_across, true},
        {"the host gone after the start", steady, more, gone, false},
    };
    constexpr std::uint64_t kNew = 100000;  // the new stream reads the signal from here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        auto p = rig.processor();
        std::vector<float> in, out;
        std::uint64_t start = 0;
        const auto run = [&](const std::vector<std::size_t>& sizes, std::size_t first_block, std::uint64_t from, bool fresh) {
            std::uint64_t t = from;
            for (std::size_t b = 0; b < sizes.size(); ++b) {
                std::vector<float> l(sizes[b]), r(sizes[b]);
                for (std::size_t i = 0; i < l.size(); ++i) {
                    l[i] = signal(t + i);
                    r[i] = -0.5f * signal(t + i);
                }
                in.insert(in.end(), l.begin(), l.end());
                std::vector<graph::ParamEvent> params;
                if (fresh && b == 0) params.push_back({0.5, 0, 0});
                p->set_transport(t, 120.0);
                EXPECT_TRUE(p->process(l, r, params, {}, {}, spent()));
                out.insert(out.end(), l.begin(), l.end());
                if (c.answers.empty() || c.answers[first_block + b]) rig.host.serve();
                t += sizes[b];
            }
        };
        run(c.old_sizes, 0, 0, false);
        start = in.size();
        ASSERT_TRUE(p->begin_stream_in_band());
        EXPECT_FALSE(p->begin_stream_in_band()) << "one at a time";
        run(c.new_sizes, c.old_sizes.size(), kNew, true);
        float largest_step = 0.0f;
        for (std::size_t f = kDelay; f < out.size(); ++f) {
            const bool old = f < start + kDelay;
            const float answer = (old ? 1.0f : 0.5f) * in[f - kDelay];
            if (c.exact || old) {
                ASSERT_EQ(out[f], answer) << f;
                continue;
            }
            ASSERT_LE(std::abs(out[f]), std::abs(answer)) << f << ": never the dry input";
            if (f > start + kDelay) largest_step = std::max(largest_step, std::abs(out[f] - out[f - 1]));
        }
        if (!c.exact) {
            EXPECT_GT(rig.missed(), 0u);
            EXPECT_LT(largest_step, 0.0025f);
            EXPECT_EQ(out.back(), 0.5f * in[out.size() - 1 - kDelay]);
            continue;
        }
        EXPECT_EQ(rig.missed(), 0u);
        // The host is given the streams in blocks that meet at the new one's first frame, where
        // its plug-in is reset, and nowhere else but at the first.
        std::uint64_t at = 0;
        bool met = false;
        for (std::size_t k = 0; k < rig.host.served.size(); ++k) {
            const BlockRequest& r = rig.host.served[k];
            EXPECT_FALSE(at < start && start < at + r.frames) << "a block spans the start";
            EXPECT_EQ(r.reset, k == 0 || at == start) << at;
            met = met || at == start;
            at += r.frames;
        }
        EXPECT_TRUE(met);
    }
}

// A host on a thread of its own that answers only once `open` is set: whatever it is woken for
// before then waits, so that a callback waiting for it meanwhile waits out its whole budget.
struct GatedHost {
    GatedHost(Host& h, const std::atomic<bool>& open) : host(h), gate(open) {
        thread = std::thread([this] {
            while (!stop.load()) {
                if (!host.block->wait_request(std::chrono::milliseconds(20))) continue;
                woken.store(true);
                while (!gate.load() && !stop.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
                if (host.claim()) host.finish();
            }
        });
    }
    ~GatedHost() {
        stop.store(true);
        thread.join();
    }
    Host& host;
    const std::atomic<bool>& gate;
    std::atomic<bool> woken{false}, stop{false};
    std::thread thread;
};

// A jump over several tracks played behind: the graph fills each chain in turn (the frames
// before the block, whose output is the silence before the plug-in's first frames), then plays
// the block of each. Only the block needs the hosts' answers, so every host must have its first
// frames and be woken (without the callback's end, which has not come) before the callback
// waits for any of them; a wait in a fill spends the callback's budget on a host held up.
TEST(AheadInsert, AJumpOverSeveralHostsWaitsForNoneBeforeEachHasItsFirstFrames) {
    using namespace std::chrono_literals;
    for (const std::size_t piece : {std::size_t{64}, std::size_t{128}}) {  // the fill's sub-blocks
        SCOPED_TRACE(piece);
        HostWaker waker(false);  // never posted here: the callback does not end
        ASSERT_TRUE(waker.running());
        std::atomic<bool> open{false};
        std::vector<std::unique_ptr<Rig>> rigs;
        std::vector<std::unique_ptr<AheadInsertProcessor>> processors;
        std::vector<std::unique_ptr<GatedHost>> hosts;
        for (int i = 0; i < 3; ++i) {
            rigs.push_back(std::make_unique<Rig>());
            processors.push_back(std::make_unique<AheadInsertProcessor>(rigs.back()->runner, kAhead, waker));
            processors.back()->request_reset();
            hosts.push_back(std::make_unique<GatedHost>(rigs.back()->host, open));
        }
        const graph::Budget budget{Clock::now() + 20s, {}};  // the callback's, one for all its blocks
        constexpr std::uint64_t kJump = 100000;
        for (auto& p : processors)
            for (std::uint64_t t = kJump; t < kJump + kDelay; t += piece) {
                std::vector<float> l(piece), r(piece);
                for (std::size_t i = 0; i < piece; ++i) l[i] = r[i] = signal(t + i);
                ASSERT_TRUE(p->process(l, r, {}, {}, {}, budget));
                ASSERT_EQ(l, std::vector<float>(piece, 0.0f)) << "before the plug-in's first frames";
            }
        for (auto& h : hosts)
            EXPECT_TRUE(testsupport::eventually([&] { return h->woken.load(); }))
                << "every host is woken for its first frames before any block plays";
        open.store(true);
        for (std::size_t k = 0; k < processors.size(); ++k) {
            std::vector<float> l(64), r(64);
            for (std::size_t i = 0; i < 64; ++i) l[i] = r[i] = signal(kJump + kDelay + i);
            ASSERT_TRUE(processors[k]->process(l, r, {}, {}, {}, budget));
            for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(l[i], signal(kJump + i)) << k << " " << i;
            EXPECT_EQ(rigs[k]->missed(), 0u) << k;
        }
        hosts.clear();
    }
}

// Two plug-ins played behind in a row, both on a track or the track's into a bus's, whose hosts
// answer only between callbacks, never within one. A held jump pre-rolls each chain a piece a
// callback, so the first plug-in's output is due callbacks after its host had the input: the
// place plays both plug-ins' output from its first block, steady, with nothing missed. (Filled
// all in one callback, the first's output would be due before its host could answer, and the
// second would play its silence.)
TEST(AheadInsert, TwoInARowPlayTheirOwnOutputFromAHeldJumpsFirstBlock) {
    struct Case {
        const char* label;
        bool bus;
    };
    constexpr std::size_t kBlock = 32;
    constexpr std::uint64_t kJump = 20000;
    // Slack as a live graph's is, many pre-roll pieces long: the hosts answer the pieces before
    // the jump's last one before the block needs them.
    static constexpr std::uint32_t kSlack = 1024, kBehind = kSlack + kBridgeFrames;
    for (const Case& c : {Case{"both on the track", false}, Case{"the track's into a bus's", true}}) {
        SCOPED_TRACE(c.label);
        HostWaker waker(false);
        Rig first, second;
        first.host.gain = second.host.gain = 0.5f;
        const auto behind = [&waker](Rig& rig) {
            auto node = std::make_shared<doubles::TestNode>(kBehind, [&rig, &waker](std::shared_ptr<doubles::ProcessorLog>) {
                return std::make_unique<AheadInsertProcessor>(rig.runner, kSlack, waker);
            });
            node->set_played_behind(kBehind);
            return node;
        };
        graph::TrackNode track = doubles::plain_track(1);
        track.sources.push_back(doubles::whole_clip(doubles::make_audio(40000, 2, [](std::size_t, std::size_t) { return 0.5f; }), 0));
        track.inserts.push_back(doubles::insert_of(behind(first), 10));
        std::vector<graph::TrackNode> tracks;
        if (c.bus) {
            graph::TrackNode bus = doubles::plain_track(2);
            bus.is_bus = true;
            bus.inserts.push_back(doubles::insert_of(behind(second), 11));
            bus.latency = kBehind;
            track.latency = kBehind;
            track.downstream_latency = kBehind;
            track.bus_output = 1;
            tracks = {track, bus};
        } else {
            track.inserts.push_back(doubles::insert_of(behind(second), 11));
            track.latency = 2 * kBehind;
            tracks = {track};
        }
        auto prepared = graph::prepare_processor(doubles::graph_of(tracks), graph::kLiveCapacity);
        ASSERT_TRUE(prepared.has_value());
        graph::RenderProcessor& p = **prepared;
        p.set_live_budget(spent());
        const auto between_callbacks = [&] {
            first.host.serve();
            second.host.serve();
        };
        for (std::size_t held = 0; p.prepare_jump(kJump, kBlock); between_callbacks()) ASSERT_LT(++held, 64u);
        std::vector<float> out;
        for (std::uint64_t t = kJump; t < kJump + 4 * 2 * kBehind; t += kBlock, between_callbacks()) {
            std::vector<float> l(kBlock), r(kBlock);
            ASSERT_TRUE(p.render_block(t, l, r));
            out.insert(out.end(), l.begin(), l.end());
        }
        ASSERT_GT(out.back(), 0.0f);
        for (std::size_t f = 0; f < out.size(); ++f) ASSERT_EQ(out[f], out.back()) << f;
        EXPECT_EQ(first.missed(), 0u);
        EXPECT_EQ(second.missed(), 0u);
    }
}

}  // namespace
}  // namespace daw::plugin
