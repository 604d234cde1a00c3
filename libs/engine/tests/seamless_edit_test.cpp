// Edits while playing and a loop's return, heard as a listener would: the transport driven like a
// device, two tracks panned apart so each channel is one track, compared with a run without the
// edit.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/effects.hpp"
#include "engine/transport_callback.hpp"
#include "graph/routing.hpp"
#include "graph/swap_plan.hpp"
#include "model/queries.hpp"
#include "testsupport/alloc_counter.hpp"
#include "testsupport/ms_levels.hpp"
#include "engine_fixtures.hpp"

namespace daw::engine {
namespace {

using namespace daw::engine::testing;
using namespace daw::graph::doubles;

constexpr std::size_t kFrames = 48000;
constexpr std::size_t kBlock = 256;
constexpr std::uint32_t kSmoothing = 240;

float tone(std::size_t i, double hz) {
    return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
}

// What the right-hand track is made of; every edit changes one part of it.
struct RightTrack {
    float gain = 1.0f;
    bool eq = false;
    bool compressor = false;
    std::shared_ptr<TestNode> insert = nullptr;  // none: removed
    bool active = true;
    float pan_right = 1.0f;
    std::shared_ptr<TestNode> second = nullptr;  // after the first
    std::shared_ptr<TestNode> master = nullptr;  // on the master, after both tracks
    std::vector<std::shared_ptr<TestNode>> masters = {};  // more of them, after that one
    // A second right-hand track, the tone at another level, and its plug-in.
    bool via_bus = false;  // the right-hand track reaches the master through a bus with latency
    bool other = false;
    std::shared_ptr<TestNode> other_insert = nullptr;
    bool plain = false;  // the left-hand track a plain clip too: a graph mixed on the short path
    double delay = 0.0;  // the track's own delay, in frames
    double right_delay = 0.0;  // how much later its right channel comes
    double bus_delay = 0.0;  // the delay of the bus it reaches the master through
};

struct Fixture {
    graph::SharedAudio left_audio = make_audio(kFrames, 2, [](std::size_t, std::size_t i) { return tone(i, 1000.0); });
    graph::SharedAudio right_audio = make_audio(kFrames, 2, [](std::size_t, std::size_t i) { return tone(i, 1000.0); });
    std::shared_ptr<TestNode> left_insert = gain_node(0.8f);
    std::shared_ptr<TestNode> bus_insert = latency_node(96);

    graph::TrackNode left_track() const {
        graph::TrackNode t = plain_track(1);
        t.sources.push_back(whole_clip(left_audio, 0, 1));
        t.stereo_pan_right = 0.0f;
        // State that must run on across a swap: an EQ band, a compressor and a plug-in.
        t.filters.push_back(*dsp::peak_eq_coefficients(kRate, 1000.0, 4.0, 1.0));
        t.compressor = *dsp::compressor_coefficients(kRate, -12.0, 4.0, 5.0, 80.0, 0.0);
        t.inserts.push_back(insert_of(left_insert, 1));
        return t;
    }

    graph::SharedRenderGraph graph(const RightTrack& right) const {
        graph::TrackNode r = plain_track(2);
        r.sources.push_back(whole_clip(right_audio, 0, 2));
        r.stereo_pan_left = 0.0f;
        r.stereo_pan_right = right.pan_right;
        r.gain = right.gain;
        r.active = right.active;
        r.delay_left = right.delay;
        r.delay_right = right.delay + right.right_delay;
        if (right.eq) r.filters.push_back(*dsp::peak_eq_coefficients(kRate, 1000.0, -6.0, 1.0));
        if (right.compressor) r.compressor = *dsp::compressor_coefficients(kRate, -20.0, 8.0, 1.0, 50.0, 0.0);
        for (const auto& insert : {right.insert, right.second})
            if (insert) {
                r.inserts.push_back(insert_of(insert, 2 + r.inserts.size()));
                r.latency += insert->latency();
            }
        graph::TrackNode l = left_track();
        if (right.plain) {
            l = plain_track(1);
            l.sources.push_back(whole_clip(left_audio, 0, 1));
            l.stereo_pan_right = 0.0f;
        }
        std::vector<std::shared_ptr<TestNode>> on_master = right.masters;
        if (right.master) on_master.insert(on_master.begin(), right.master);
        for (const auto& m : on_master) {
            l.downstream_latency += m->latency();
            r.downstream_latency += m->latency();
        }
        std::vector<graph::TrackNode> tracks{l, r};
        if (right.other) {
            graph::TrackNode o = plain_track(3);
            o.sources.push_back(whole_clip(right_audio, 0, 3));
            o.stereo_pan_left = 0.0f;
            o.gain = 0.3f;
            if (right.other_insert) {
                o.inserts.push_back(insert_of(right.other_insert, 9));
                o.latency = right.other_insert->latency();
            }
            tracks.push_back(o);
        }
        auto g = graph_of(tracks);
        for (std::size_t k = 0; k < on_master.size(); ++k) {
            g->master_inserts.push_back(insert_of(on_master[k], 99 + k));
                if (right.other) g->tracks[2].downstream_latency += on_master[k]->latency();
        }
        if (right.via_bus) {
            graph::TrackNode bus = plain_track(4);
            bus.is_bus = true;
            bus.stereo_pan_left = 0.0f;
            bus.inserts.push_back(insert_of(bus_insert, 20));
            bus.latency = bus_insert->latency();
            bus.delay_left = bus.delay_right = right.bus_delay;
            bus.downstream_latency = g->tracks[1].downstream_latency;
            g->tracks[1].downstream_latency += bus.latency;
            g->tracks[1].bus_output = g->tracks.size();
            g->tracks.push_back(bus);
        }
        g->end_frame = kFrames;
        return g;
    }
};

struct Recording {
    std::vector<float> left, right;
    // One callback of `frames`, appended; the callback neither allocates nor frees meanwhile, the
    // crossfade's sides and their hand-overs included.
    void record(TransportRenderer& renderer, std::size_t frames) {
        buffer.resize(2 * frames);
        {
            testsupport::CountAllocations counter;
            transport_audio_callback<float>(renderer, std::span<float>(buffer));
            EXPECT_EQ(counter.count() + counter.frees(), 0u) << "at frame " << left.size();
        }
        for (std::size_t i = 0; i < buffer.size(); i += 2) {
            left.push_back(buffer[i]);
            right.push_back(buffer[i + 1]);
        }
    }
    std::vector<float> buffer;
};

// Plays the whole song in device buffers of kBlock frames; before buffer b, `edit(b)` may swap in
// another graph.
Recording play(const Fixture& f, const RightTrack& start, const std::function<void(std::size_t, TransportController&)>& edit) {
    auto t = make_transport(f.graph(start), kSmoothing);
    push(t.controller, TransportCommand::play());
    Recording rec;
    rec.left.reserve(kFrames);
    rec.right.reserve(kFrames);
    for (std::size_t b = 0; b * kBlock < kFrames - kBlock; ++b) {
        edit(b, t.controller);
        rec.record(t.renderer, kBlock);
        (void)read_transport_state(t.controller);  // frees what the callback retired
    }
    return rec;
}

using testsupport::ms_levels;

// The largest bend of x in [from, to): a gain that steps shows there at once, far above a steady
// tone's own (ω² of its amplitude, 0.017 of it at 1 kHz), unless it falls on a zero crossing.
float largest_bend(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float bend = 0.0f;
    for (std::size_t i = from + 1; i + 1 < to; ++i) bend = std::max(bend, std::fabs(x[i + 1] - 2.0f * x[i] + x[i - 1]));
    return bend;
}

// An edited track around frame `at`: it goes from one level to the other within the ramp, never
// below both nor above both, and bends little more than the tone does on either side (the ramp's
// corners add a little; a step adds several times the tone's own). One that `dips` may go down
// and come up again, within 20 ms, but no higher and no more abruptly.
void expect_smooth_change(const std::vector<float>& x, std::size_t at, const std::string& what, bool dips = false) {
    const auto before = ms_levels(x, at - 480, at);
    const auto during = ms_levels(x, at, at + 480);
    const auto after = ms_levels(x, at + 960, at + 1440);
    const double low = std::min(*std::min_element(before.begin(), before.end()), *std::min_element(after.begin(), after.end()));
    const double high = std::max(*std::max_element(before.begin(), before.end()), *std::max_element(after.begin(), after.end()));
    for (double level : during) {
        if (!dips) {
            EXPECT_GE(level, low * 0.97) << what << " at frame " << at;
        }
        EXPECT_LE(level, high * 1.03) << what << " at frame " << at;
    }
    const float own = std::max(largest_bend(x, at - 960, at), largest_bend(x, at + 960, at + 1440));
    EXPECT_LE(largest_bend(x, at - 2, at + 960), own * 1.5f) << what << " at frame " << at;
}

TEST(SeamlessEdit, AnEditWhilePlayingLeavesTheOtherTracksSampleForSampleAndNeverDips) {
    const Fixture f;
    auto hosted = gain_node(0.5f);
    auto delayed = latency_node(96), fresh = latency_node(96);
    const RightTrack hosted_base{.insert = hosted};
    auto in_process = gain_node(0.5f), in_process_delay = latency_node(96);
    in_process->set_runs_twice(true);
    in_process_delay->set_runs_twice(true);
    // A plug-in whose latency grows (a restart): the track is given its frames further ahead.
    auto without_latency = latency_node(0), with_latency = latency_node(101);
    with_latency->set_same_instance_as(*without_latency);
    // A hosted plug-in whose delay changed while it played, its new latency then read back: its
    // host plays on, so the track moves from the old timing's frames to the aligned ones.
    auto read_as_0 = retimed_node(0, 300), read_as_300 = retimed_node(300, 300);
    read_as_300->set_same_instance_as(*read_as_0);
    // And one whose delay fell: set to none, or to a third of what it was.
    auto fell_from_300 = retimed_node(300, 0), read_as_none = retimed_node(0, 0);
    read_as_none->set_same_instance_as(*fell_from_300);
    auto fell_to_100 = retimed_node(300, 100), read_as_100 = retimed_node(100, 100);
    read_as_100->set_same_instance_as(*fell_to_100);
    auto kept = latency_node(96), put_on_the_end = latency_node(96);
    auto odd_delay = latency_node(101), in_process_odd = latency_node(101);
    in_process_odd->set_runs_twice(true);
    auto master_without = latency_node(0), master_with = latency_node(101);
    master_with->set_same_instance_as(*master_without);
    // A hosted plug-in played behind the graph, and its node once the track is the live one.
    auto behind = latency_node(2048), live = latency_node(0);
    behind->set_played_behind(2048);
    live->set_same_instance_as(*behind);
    // A hosted plug-in with a latency of its own: the host's lead and its own, past what a gap fills.
    constexpr std::size_t kPastAGap = 2048 + 300;
    auto past_a_gap = latency_node(kPastAGap);
    auto lead = latency_node(2048);
    lead->set_played_behind(2048);
    // Hosted plug-ins played behind the graph, of which one is taken off the front of the chain as
    // another goes on.
    auto hosted_front = latency_node(2048), hosted_kept = latency_node(2048), hosted_end = latency_node(2048);
    for (const auto& n : {hosted_front, hosted_kept, hosted_end}) n->set_played_behind(2048);
    struct Case {
        std::string name;
        RightTrack edited;
        std::optional<RightTrack> from;  // none: the hosted track
        bool dips = false;
        bool and_back = true;
        std::size_t heard_after = 0;  // frames the new side's pipeline gives silence for
    };
    const std::vector<Case> cases = {
        {"gain", {.gain = 0.5f, .insert = hosted}, std::nullopt},
        {"an EQ band", {.eq = true, .insert = hosted}, std::nullopt},
        {"a compressor", {.compressor = true, .insert = hosted}, std::nullopt},
        {"its plug-in removed", {}, std::nullopt},
        {"another plug-in put in", {.insert = gain_node(0.25f)}, std::nullopt},
        {"muted", {.insert = hosted, .active = false}, std::nullopt},
        {"panned", {.insert = hosted, .pan_right = 0.9f}, std::nullopt},
        {"panned, cross-faded", {.insert = nullptr, .pan_right = 0.9f}, RightTrack{}},
        // Muted since playing began, its compressor never ran: it comes in settled, not attacking.
        {"unmuted under a compressor", {.compressor = true, .insert = hosted},
         RightTrack{.compressor = true, .insert = hosted, .active = false}},
        // A plug-in that starts afresh gives silence until its pipeline is filled: the new side
        // comes in once it is heard.
        {"a plug-in with latency put in another's place", {.insert = fresh}, RightTrack{.insert = delayed}},
        {"unmuted, its plug-in's pipeline filling first", {.insert = delayed}, RightTrack{.insert = delayed, .active = false}},
        {"a plug-in with latency past a gap put in", {.insert = past_a_gap}, RightTrack{}, false, true, kPastAGap},
        // Its fader moves as the new chain's pipeline fills behind the old side.
        {"its gain and a hosted plug-in put on its chain", {.gain = 0.5f, .insert = hosted, .second = lead}, std::nullopt,
         false, true, 2048},
        {"unmuted, its pipeline filling past a gap", {.insert = past_a_gap}, RightTrack{.insert = past_a_gap, .active = false},
         false, true, kPastAGap},
        // The plug-in kept is given the frames it was given before: where a latency after it
        // falls, the track keeps its read-ahead.
        {"a latency after its plug-in removed and put back", {.insert = hosted}, RightTrack{.insert = hosted, .second = delayed}},
        {"a latency before its plug-in removed and put back", {.insert = hosted}, RightTrack{.insert = delayed, .second = hosted}},
        // The frames between the old read-ahead and the new one run through the chain once.
        // (Not back: where a plug-in's own latency falls, what its pipeline held is gone with it.)
        {"a latency that grows before its plug-in", {.insert = with_latency, .second = hosted},
         RightTrack{.insert = without_latency, .second = hosted}, false, false},
        // Every track is given its frames sooner; the master's plug-in hears those in between.
        {"a latency that grows on the master", {.insert = hosted, .master = master_with},
         RightTrack{.insert = hosted, .master = master_without}, false, false},
        // The plug-in restarted: what follows it keeps its frames, and it is given again those
        // its pipeline no longer holds.
        {"a latency that falls before its plug-in", {.insert = without_latency, .second = hosted},
         RightTrack{.insert = with_latency, .second = hosted}, false, false},
        // The old and the new timing are a quarter of the tone's period apart: the crossfade dips.
        // (Not back: a fallen latency read back still moves the track back by it at once.)
        {"a plug-in's grown latency read back", {.insert = read_as_300}, RightTrack{.insert = read_as_0}, true, false},
        // The track keeps its read-ahead and its plug-in its input; the lines after it grow, and
        // it moves from the old timing to the aligned one as it does where the latency grew.
        {"a plug-in's fallen latency read back", {.insert = read_as_none}, RightTrack{.insert = fell_from_300}, true, false},
        {"a plug-in's latency read back fallen by 200", {.insert = read_as_100}, RightTrack{.insert = fell_to_100}, true,
         false},
        // One instance cannot run in two orders at once: the old order fades out, then the new
        // one fades in once what the pipelines held of the old order has gone out.
        {"its plug-ins reordered", {.insert = hosted, .second = delayed}, RightTrack{.insert = delayed, .second = hosted},
         true},
        // The plug-in kept would be given other frames by the two sides: the one taken off goes
        // first, the plug-in kept going on at its frames, then the one put on.
        {"its first plug-in taken off and another put on the end", {.insert = kept, .second = put_on_the_end},
         RightTrack{.insert = delayed, .second = kept}},
        {"a hosted plug-in taken off the front, another put on the end", {.insert = hosted_kept, .second = hosted_end},
         RightTrack{.insert = hosted_front, .second = hosted_kept}, false, true, 2048},
        {"a hosted plug-in put in the place of one of another latency", {.insert = delayed, .second = hosted_kept},
         RightTrack{.insert = hosted_front, .second = hosted_kept}, false, true, 2048},
        // A delay of two of the tone's periods: the old and new timing are in phase. The new
        // side's line holds what the old one did, or comes in once it has filled.
        {"its delay put on", {.insert = hosted, .delay = 96.0}, std::nullopt},
        {"an EQ band on a delayed track", {.eq = true, .insert = hosted, .delay = 96.0},
         RightTrack{.insert = hosted, .delay = 96.0}},
        {"its delay lengthened", {.insert = hosted, .delay = 192.0}, RightTrack{.insert = hosted, .delay = 96.0}},
        {"unmuted, delayed", {.insert = hosted, .delay = 96.0}, RightTrack{.insert = hosted, .active = false, .delay = 96.0}},
        {"its right channel's delay", {.insert = hosted, .delay = 48.0, .right_delay = 96.0},
         RightTrack{.insert = hosted, .delay = 48.0}},
        {"its delay lengthened past the ramp", {.delay = 1008.0}, RightTrack{}, false, true, 1008},
        {"its delay put on before a hosted plug-in", {.insert = lead, .delay = 192.0}, RightTrack{.insert = lead}},
        {"the delay of the bus it feeds", {.via_bus = true, .bus_delay = 192.0}, RightTrack{.via_bus = true}},
        // Panned, its line is given other frames than the old one held: it waits for its own.
        {"panned, delayed", {.insert = hosted, .pan_right = 0.9f, .delay = 192.0}, RightTrack{.insert = hosted, .delay = 192.0}},
        // Made the live track and back, its plug-in unable to have an instance of its own: the
        // sides give it other frames, so they take it in turn.
        {"made the live track, its plug-in taken in turn", {.insert = live}, RightTrack{.insert = behind}, true},
        // Moved to another track: the one it leaves stops using it as the other starts to.
        {"its plug-in moved to another track", {.other = true, .other_insert = odd_delay},
         RightTrack{.insert = odd_delay, .other = true}, true},
        {"its plug-in moved to another track, able to run twice", {.other = true, .other_insert = in_process_odd},
         RightTrack{.insert = in_process_odd, .other = true}},
        // Plug-ins of this process run twice: the new order on copies, cross-faded.
        {"its plug-ins reordered, each able to run twice", {.insert = in_process, .second = in_process_delay},
         RightTrack{.insert = in_process_delay, .second = in_process}},
    };
    for (const Case& c : cases) {
        const RightTrack& base = c.from ? *c.from : hosted_base;
        const Recording reference = play(f, base, [](std::size_t, TransportController&) {});
        // Off the tone's zero crossings (256 x 60 frames is a whole number of its periods).
        constexpr std::size_t kEditBlock = 61, kBackBlock = 121;
        const Recording edited = play(f, base, [&](std::size_t b, TransportController& tc) {
            if (b == kEditBlock) {
                ASSERT_TRUE(swap_live_graph(tc, f.graph(c.edited), 120.0, std::nullopt).has_value());
            } else if (b == kBackBlock && c.and_back) {
                ASSERT_TRUE(swap_live_graph(tc, f.graph(base), 120.0, std::nullopt).has_value());
            }
        });
        ASSERT_EQ(edited.left.size(), reference.left.size());
        // The untouched track, its EQ, compressor and plug-in running on: not one sample differs.
        EXPECT_EQ(edited.left, reference.left) << c.name;
        for (std::size_t at : {kEditBlock * kBlock, kBackBlock * kBlock})
            if (at == kEditBlock * kBlock || c.and_back) expect_smooth_change(edited.right, at, c.name, c.dips);
        // Until its pipeline is filled, the old side plays on: the change comes after that.
        if (c.heard_after > 0) expect_smooth_change(edited.right, kEditBlock * kBlock + c.heard_after, c.name, c.dips);
    }
}

// A change on the master moves the whole mix: both channels go from the old master's output to
// the new one's over the ramp, and then play the mix through the new chain, aligned as before.
TEST(SeamlessEdit, AChangeOnTheMasterMovesTheWholeMixWithoutAStep) {
    const Fixture f;
    auto hosted = gain_node(0.5f);
    auto master_without = latency_node(0), master_with = latency_node(101);
    master_with->set_same_instance_as(*master_without);
    auto quieter = gain_node(0.5f), delayed = latency_node(96), odd_delay = latency_node(101);
    auto long_delay = latency_node(3001), late = late_start_node(96, 1500);
    struct Case {
        std::string name;
        RightTrack from, edited;
        float gain = 1.0f;  // of the mix once the edit has settled, against the unedited one
        bool dips = false;
        bool exact = false;  // only latencies changed: the mix plays on as if there were no edit
        // A growth past what a gap fills leaves the new chain's pipeline silent this long; the mix
        // then fades in from the silence, never beside what the old chain would have played.
        std::size_t silent = 0;
    };
    const std::vector<Case> cases = {
        {"a plug-in put on the master", {.insert = hosted}, {.insert = hosted, .master = quieter}, 0.5f},
        {"a plug-in with latency put on the master", {.insert = hosted}, {.insert = hosted, .master = delayed}, 1.0f, false,
         true},
        // The new side waits for a plug-in whose first frames come back late.
        {"a plug-in put on the master whose host answers late", {.insert = hosted}, {.insert = hosted, .master = late},
         1.0f, false, true},
        // A track without plug-ins is given its frames sooner too: it goes on, the gap filled.
        {"a plug-in with latency put on the master, a plain track beside", {}, {.master = delayed}, 1.0f, false, true},
        {"a plug-in with latency taken off the master", {.insert = hosted, .master = delayed}, {.insert = hosted}, 1.0f,
         false, true},
        {"a plug-in put on the master after one with latency", {.insert = hosted, .master = odd_delay},
         {.insert = hosted, .master = odd_delay, .masters = {quieter}}, 0.5f},
        // A bus goes on as any track, and so does the track that feeds it.
        {"a plug-in with latency put on the master, a track through a bus", {.via_bus = true},
         {.master = delayed, .via_bus = true}, 1.0f, false, true},
        {"a latency that falls on the master, a track through a bus", {.master = master_with, .via_bus = true},
         {.master = master_without, .via_bus = true}, 1.0f, false, true},
        // What the old plug-in holds plays out block by block, however long it is.
        {"a latency longer than a gap taken off the master", {.insert = hosted, .master = long_delay}, {.insert = hosted},
         1.0f, false, true},
        {"a latency that falls on the master", {.insert = hosted, .master = master_with},
         {.insert = hosted, .master = master_without}, 1.0f, false, true},
        {"a latency that falls on the master after a kept plug-in", {.insert = hosted, .master = delayed, .masters = {master_with}},
         {.insert = hosted, .master = delayed, .masters = {master_without}}, 1.0f, false, true},
        {"the master's plug-ins reordered", {.insert = hosted, .master = quieter, .masters = {delayed}},
         {.insert = hosted, .master = delayed, .masters = {quieter}}, 1.0f, true},
        {"a latency longer than a gap put on the master", {.insert = hosted}, {.insert = hosted, .master = long_delay},
         1.0f, false, false, 3001},
        {"a latency longer than a gap put on the master, plain tracks", {}, {.master = long_delay}, 1.0f, false, false,
         3001},
    };
    for (const Case& c : cases) {
        const Recording reference = play(f, c.from, [](std::size_t, TransportController&) {});
        constexpr std::size_t kEditBlock = 61;
        const Recording edited = play(f, c.from, [&](std::size_t b, TransportController& tc) {
            if (b == kEditBlock) {
                ASSERT_TRUE(swap_live_graph(tc, f.graph(c.edited), 120.0, std::nullopt).has_value());
            }
        });
        ASSERT_EQ(edited.left.size(), reference.left.size());
        const std::size_t at = kEditBlock * kBlock;
        if (c.exact)
            for (std::size_t i = 0; i < edited.left.size(); ++i) {
                ASSERT_NEAR(edited.left[i], reference.left[i], 1e-6) << c.name << " at frame " << i;
                ASSERT_NEAR(edited.right[i], reference.right[i], 1e-6) << c.name << " at frame " << i;
            }
        // Before the silence, the old mix plays on as if there were no edit, fading out over the
        // ramp: it never stops with a step.
        if (c.silent > 0)
            for (std::size_t k = 0; k < kSmoothing + 480; ++k) {
                const float keep = k < kSmoothing ? 1.0f - static_cast<float>(k + 1) / kSmoothing : 0.0f;
                ASSERT_NEAR(edited.left[at + k], reference.left[at + k] * keep, 1e-5) << c.name << " at frame " << at + k;
                ASSERT_NEAR(edited.right[at + k], reference.right[at + k] * keep, 1e-5) << c.name << " at frame " << at + k;
            }
        expect_smooth_change(edited.left, at + c.silent, c.name + ", left", c.dips);
        expect_smooth_change(edited.right, at + c.silent, c.name + ", right", c.dips);
        // Then the mix through the new chain, neither early nor late (after a silence, the left
        // track's compressor, started afresh, still settles).
        const double near = c.silent > 0 ? 1e-3 : 1e-5;
        for (std::size_t i = at + 4800; i < at + 9600; ++i) {
            ASSERT_NEAR(edited.left[i], reference.left[i] * c.gain, near) << c.name << " at frame " << i;
            ASSERT_NEAR(edited.right[i], reference.right[i] * c.gain, near) << c.name << " at frame " << i;
        }
    }
}

// Plug-ins put on the master together, each within a gap, move the mix as they would one at a
// time: the mix goes on through them as if there were no edit. So after a latency was taken off
// the master, whose frames the tracks then kept ahead: the chain put on takes them from there.
TEST(SeamlessEdit, PlugInsPutOnTheMasterTogetherGoOnAsOneAtATime) {
    const Fixture f;
    const auto hosted = gain_node(0.5f);
    // Hosts' own latencies within a gap each; the last one answers its first frames late.
    const auto first = latency_node(2048), second = latency_node(2048), third = late_start_node(2048, 1500);
    const auto long_delay = latency_node(3001), short_delay = latency_node(96);
    const RightTrack base{.insert = hosted};
    const RightTrack one{.insert = hosted, .master = third};
    const RightTrack two{.insert = hosted, .master = first, .masters = {third}};
    const RightTrack three{.insert = hosted, .master = first, .masters = {second, third}};
    const RightTrack with_long{.insert = hosted, .master = long_delay};
    // Off the tone's zero crossings, on the edges of callbacks of 64 and of 256 frames.
    constexpr std::size_t kFirst = 4864, kSecond = 12800, kLast = 20480;
    struct Edit {
        std::size_t at;
        RightTrack to;
    };
    struct Case {
        std::string name;
        RightTrack from;
        std::vector<Edit> edits;  // the last one is the edit heard against a run without it
        std::size_t silent = 0;   // a growth past a gap: the mix fades out and in after this silence
    };
    const std::vector<Case> cases = {
        {"two put on at once", base, {{kLast, two}}},
        {"three put on at once", base, {{kLast, three}}},
        {"one put on after a longer latency was taken off", base, {{kFirst, with_long}, {kSecond, base}, {kLast, one}}},
        {"two put on after a longer latency was taken off", base, {{kFirst, with_long}, {kSecond, base}, {kLast, two}}},
        {"two put on after a short latency was taken off", {.insert = hosted, .master = short_delay},
         {{kSecond, base}, {kLast, two}}},
        // The swap waits for the old chain's play-out; a removal meanwhile waits as well.
        {"two put on while a longer latency plays out", base, {{kFirst, with_long}, {kSecond, base}, {kSecond + 256, two}}},
        {"two put on after a removal during a play-out", {.insert = hosted, .master = long_delay, .masters = {short_delay}},
         {{kSecond, {.insert = hosted, .master = short_delay}}, {kSecond + 256, base}, {kLast, two}}},
        {"a longer latency put back after it was taken off", base,
         {{kFirst, with_long}, {kSecond, base}, {kLast, with_long}}, 3001},
    };
    // Plain clips are mixed on the short path while nothing delays them.
    const auto plainly = [](RightTrack r) {
        r.plain = true;
        r.insert = nullptr;
        return r;
    };
    std::vector<Case> all = cases;
    for (Case c : cases) {
        c.name += ", plain clips";
        c.from = plainly(c.from);
        for (Edit& e : c.edits) e.to = plainly(e.to);
        all.push_back(std::move(c));
    }
    for (const std::size_t callback : {std::size_t{64}, std::size_t{256}}) {
        const auto record = [&](const Case& c, std::size_t edits) {
            auto t = make_transport(f.graph(c.from), kSmoothing);
            push(t.controller, TransportCommand::play());
            Recording rec;
            for (std::size_t at = 0; at + callback <= kFrames - kBlock; at += callback) {
                for (std::size_t e = 0; e < edits; ++e)
                    if (c.edits[e].at == at) {
                        EXPECT_TRUE(swap_live_graph(t.controller, f.graph(c.edits[e].to), 120.0, std::nullopt).has_value());
                    }
                rec.record(t.renderer, callback);
                (void)read_transport_state(t.controller);
            }
            return rec;
        };
        for (const Case& c : all) {
            const std::string name = c.name + ", callbacks of " + std::to_string(callback);
            const Recording unedited = record(c, c.edits.size() - 1), edited = record(c, c.edits.size());
            ASSERT_EQ(edited.left.size(), unedited.left.size());
            const std::size_t at = c.edits.back().at;
            for (const auto side : {&Recording::left, &Recording::right}) {
                const std::vector<float>& x = edited.*side;
                const std::vector<float>& y = unedited.*side;
                if (c.silent == 0) {
                    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], y[i], 1e-6) << name << " at frame " << i;
                    continue;
                }
                for (std::size_t k = 0; k < kSmoothing + 480; ++k) {
                    const float keep = k < kSmoothing ? 1.0f - static_cast<float>(k + 1) / kSmoothing : 0.0f;
                    ASSERT_NEAR(x[at + k], y[at + k] * keep, 1e-5) << name << " at frame " << at + k;
                }
                expect_smooth_change(x, at + c.silent, name);
                for (std::size_t i = at + c.silent + 2400; i < x.size(); ++i)
                    ASSERT_NEAR(x[i], y[i], 1e-5) << name << " at frame " << i;
            }
        }
    }
}

// A plug-in that the sides would take in turn (it runs in a host process, one instance) does not
// dip once it has a second instance: the old side plays on the one it ran, the new side on the
// other, and the two cross-fade as for any plug-in put in another's place. The control side
// starts the second one before the swap for each plug-in the plan names.
TEST(SeamlessEdit, PlugInsTakenInTurnCrossFadeOnInstancesOfTheirOwn) {
    const Fixture f;
    const auto hosted = gain_node(0.5f), delayed = latency_node(96), odd = latency_node(101);
    const auto hosted_twin = gain_node(0.5f), delayed_twin = latency_node(96), odd_twin = latency_node(101);
    // A hosted plug-in played behind the graph, its node once the track is the live one, and
    // each with an instance of its own.
    const auto behind = latency_node(2048), live = latency_node(0), behind_twin = latency_node(2048), live_twin = latency_node(0);
    behind->set_played_behind(2048);
    behind_twin->set_played_behind(2048);
    live->set_same_instance_as(*behind);
    struct Case {
        std::string name;
        RightTrack from, to, twinned;
        std::vector<const void*> taken;
        // Per swap: when the new side comes in, once a pipeline started afresh is filled.
        std::array<std::size_t, 2> lags = {0, 0};
    };
    const std::vector<Case> cases = {
        {"its plug-ins reordered", {.insert = delayed, .second = hosted}, {.insert = hosted, .second = delayed},
         {.insert = hosted_twin, .second = delayed_twin}, {delayed->instance(), hosted->instance()}},
        {"its plug-in moved to another track", {.insert = odd, .other = true}, {.other = true, .other_insert = odd},
         {.other = true, .other_insert = odd_twin}, {odd->instance()}},
        // The sides would take the one that stays in turn as well: it has a second one too.
        {"one of two moved to another track", {.insert = odd, .second = hosted, .other = true},
         {.insert = hosted, .other = true, .other_insert = odd},
         {.insert = hosted_twin, .other = true, .other_insert = odd_twin}, {odd->instance(), hosted->instance()}},
        // The sides give the plug-in other frames: carried over, it would go on at the old ones.
        {"made the live track", {.insert = behind}, {.insert = live}, {.insert = live_twin}, {behind->instance()}, {0, 2048}},
        {"no longer the live track", {.insert = live}, {.insert = behind}, {.insert = behind_twin}, {behind->instance()},
         {2048, 0}},
    };
    for (const Case& c : cases) {
        auto taken = graph::instances_in_turn(*f.graph(c.to), *f.graph(c.from));
        std::sort(taken.begin(), taken.end());
        auto expected = c.taken;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(taken, expected) << c.name;
        EXPECT_TRUE(graph::instances_in_turn(*f.graph(c.twinned), *f.graph(c.from)).empty()) << c.name;
        const Recording reference = play(f, c.from, [](std::size_t, TransportController&) {});
        constexpr std::size_t kEditBlock = 61, kBackBlock = 121;
        const Recording edited = play(f, c.from, [&](std::size_t b, TransportController& tc) {
            if (b == kEditBlock || b == kBackBlock) {
                ASSERT_TRUE(swap_live_graph(tc, f.graph(b == kEditBlock ? c.twinned : c.from), 120.0, std::nullopt));
            }
        });
        EXPECT_EQ(edited.left, reference.left) << c.name;
        expect_smooth_change(edited.right, kEditBlock * kBlock + c.lags[0], c.name);
        expect_smooth_change(edited.right, kBackBlock * kBlock + c.lags[1], c.name);
    }
    // An instrument the track keeps needs no second instance: both sides run it at once, on the
    // same notes, once the inserts after it are instances of their own.
    const auto synth = gain_node(1.0f);
    const auto with_synth = [&](const RightTrack& right) {
        auto g = std::make_shared<graph::RenderGraph>(*f.graph(right));
        g->tracks[1].instrument = graph::InstrumentNode{insert_of(synth, 50), {}};
        return g;
    };
    const Case& reordered = cases.front();
    auto taken = graph::instances_in_turn(*with_synth(reordered.to), *with_synth(reordered.from));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), synth->instance()), 0);
    EXPECT_EQ(taken.size(), 2u);
    const graph::SwapPlan plan = graph::plan_swap(*with_synth(reordered.twinned), *with_synth(reordered.from));
    const auto pair = std::find_if(plan.pairs.begin(), plan.pairs.end(), [](const auto& p) { return p.track == 1; });
    ASSERT_NE(pair, plan.pairs.end());
    ASSERT_TRUE(pair->beside.has_value());
    EXPECT_TRUE(pair->beside->shared_instrument);
    EXPECT_FALSE(pair->beside->in_turn);
    // One played behind the graph on one side only is given other frames by each: it needs one.
    const auto synth_behind = gain_node(1.0f, 2048), synth_live = gain_node(1.0f);
    synth_behind->set_played_behind(2048);
    synth_live->set_same_instance_as(*synth_behind);
    const auto with = [&](const std::shared_ptr<TestNode>& instrument) {
        auto g = std::make_shared<graph::RenderGraph>(*f.graph({.insert = hosted}));
        g->tracks[1].instrument = graph::InstrumentNode{insert_of(instrument, 50), {}};
        g->tracks[1].latency += instrument->latency();
        return g;
    };
    taken = graph::instances_in_turn(*with(synth_live), *with(synth_behind));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), synth_behind->instance()), 1);
}

// 150 buffers of kBlock frames from `start`; the edit (when given) is swapped in before buffer 61
// and `back` before buffer 121.
Recording play_edited(graph::SharedRenderGraph start, graph::SharedRenderGraph edit, graph::SharedRenderGraph back) {
    auto t = make_transport(std::move(start), kSmoothing);
    push(t.controller, TransportCommand::play());
    Recording rec;
    rec.left.reserve(150 * kBlock);
    rec.right.reserve(150 * kBlock);
    for (std::size_t b = 0; b < 150; ++b) {
        if (edit && (b == 61 || b == 121)) {
            EXPECT_TRUE(swap_live_graph(t.controller, b == 61 ? edit : back, 120.0, std::nullopt).has_value());
        }
        rec.record(t.renderer, kBlock);
        (void)read_transport_state(t.controller);
    }
    return rec;
}

// A track that feeds a bus, and the bus itself: the bus hears one mix, which moves smoothly when
// the track changes, and the bus's own changes cross-fade too.
struct BusCase {
    std::string name;
    bool source_eq = false, source_muted = false, by_send = false;
    float send_gain = 1.0f, source_pan_right = 1.0f;
    bool bus_eq = false, bus_compressor = false;
    std::shared_ptr<TestNode> bus_insert;
    bool bus_deleted = false;  // the source then goes to the master, or nowhere when it only sent
    // Plug-ins put on along with the edit, the tracks given their frames sooner for them.
    std::shared_ptr<TestNode> bus_added, master_added;
    bool to_master = false;  // the source's main output goes to the master, beside its send
    bool send_added = false;  // the send is part of the edit: the source has none before it
    bool bus_bare = false;    // the bus has no plug-in of its own
    bool pre_fader = false;   // the send is taken before the source's fader
    // A plug-in on the bus that adds its side input, and whether that is the source, taken
    // before or after its fader (the source goes to the master then), and one on the source.
    std::shared_ptr<TestNode> side_mix, source_insert;
    std::optional<bool> side_pre_fader;
    // Without a side-chain, the bus's plug-in runs as this instance (a host restarts it for one).
    std::shared_ptr<TestNode> side_mix_alone;
    bool bus_taps = false;  // the plug-in adding its side input is on a second bus, the side-chain the bus's
};

TEST(SeamlessEdit, ATrackFeedingABusAndTheBusItselfCrossFade) {
    const Fixture f;
    const auto bus_plugin = gain_node(0.7f);
    // Hosted plug-ins: one with only its host's lead, one with a latency of its own past it.
    const auto lead = latency_node(2048), lead_and_own = latency_node(2048 + 200);
    lead->set_played_behind(2048);
    lead_and_own->set_played_behind(2048);
    const auto side_mix = side_mix_node(0, 0.5f), hosted_mix = side_mix_node(2048, 0.5f);
    const auto hosted_alone = side_mix_node(2048, 0.5f);
    hosted_mix->set_played_behind(2048);
    hosted_alone->set_played_behind(2048);
    const auto graph = [&](const BusCase& c) {
        // Nothing feeds the second bus without the side-chain: graph order may put it first.
        const bool consumer_first = c.bus_taps && !c.side_pre_fader;
        graph::TrackNode source = plain_track(2);
        source.sources.push_back(whole_clip(f.right_audio, 0, 2));
        source.stereo_pan_left = 0.0f;
        source.stereo_pan_right = c.source_pan_right;
        source.active = !c.source_muted;
        if (c.source_eq) source.filters.push_back(*dsp::peak_eq_coefficients(kRate, 1000.0, -6.0, 1.0));
        if (c.by_send) {
            source.no_main_output = true;
            graph::SendLink send;
            send.target = 2;
            send.gain = c.send_gain;
            send.pre_fader = c.pre_fader;
            source.sends.push_back(send);
        } else {
            source.bus_output = consumer_first ? 3 : 2;
        }
        if (c.to_master) {
            source.no_main_output = false;
            source.bus_output.reset();
        }
        graph::TrackNode bus = plain_track(3);
        bus.is_bus = true;
        bus.stereo_pan_left = 0.0f;
        if (!c.bus_bare) bus.inserts.push_back(insert_of(c.bus_insert ? c.bus_insert : bus_plugin, 3));
        if (c.bus_added) {
            bus.inserts.push_back(insert_of(c.bus_added, 4));
            bus.latency = c.bus_added->latency();
        }
        if (c.source_insert) {
            source.inserts.push_back(insert_of(c.source_insert, 5));
            source.latency = c.source_insert->latency();
        }
        graph::TrackNode consumer = plain_track(4);
        consumer.is_bus = true;
        consumer.stereo_pan_left = 0.0f;
        graph::TrackNode& mixing = c.bus_taps ? consumer : bus;
        if (c.side_mix) {
            mixing.inserts.push_back(insert_of(c.side_mix, 6));
            mixing.latency += c.side_mix->latency();
        }
        if (c.side_mix && c.side_pre_fader) {
            const std::uint64_t from = c.bus_taps ? 3 : 2;
            mixing.inserts.back().sidechain = graph::InsertSidechain{model::TrackId{from}, *c.side_pre_fader};
            (c.bus_taps ? bus : source)
                .sidechain_taps.push_back(graph::SidechainTap{c.bus_taps ? 3u : 2u, mixing.inserts.size() - 1, 0, *c.side_pre_fader});
        }
        if (c.bus_eq) bus.filters.push_back(*dsp::peak_eq_coefficients(kRate, 1000.0, 5.0, 1.0));
        if (c.bus_compressor) bus.compressor = *dsp::compressor_coefficients(kRate, -20.0, 8.0, 1.0, 50.0, 0.0);
        if (c.bus_deleted) {
            source.bus_output.reset();
            source.active = !source.no_main_output;
            source.sends.clear();
        }
        graph::TrackNode left = f.left_track();
        // Every path lines up at the master: through the bus, the source is given its frames
        // sooner by the bus's latency, its direct path delayed to match.
        const std::uint64_t master = c.master_added ? c.master_added->latency() : 0;
        left.downstream_latency = master;
        consumer.downstream_latency = master;
        // A side-chain asks as much of its source: the plug-in it feeds is its bus's last.
        bus.downstream_latency = master + (bus.sidechain_taps.empty() ? 0 : consumer.latency);
        bus.output_delay = bus.downstream_latency - master;
        const bool via_bus = !c.bus_deleted && (source.bus_output || !source.sends.empty());
        const bool tapped = !source.sidechain_taps.empty();
        source.downstream_latency = via_bus ? bus.latency + bus.downstream_latency : master + (tapped ? bus.latency : 0);
        source.output_delay = source.bus_output || source.no_main_output ? 0 : source.downstream_latency - master;
        auto g = c.bus_deleted      ? graph_of({left, source})
                 : consumer_first ? graph_of({left, consumer, source, bus})
                 : c.bus_taps     ? graph_of({left, source, bus, consumer})
                                  : graph_of({left, source, bus});
        if (c.master_added) g->master_inserts.push_back(insert_of(c.master_added, 99));
        g->end_frame = kFrames;
        return g;
    };
    const auto edit = [](std::string name, const std::function<void(BusCase&)>& set) {
        BusCase c;
        c.name = std::move(name);
        set(c);
        return c;
    };
    const std::vector<BusCase> cases = {
        edit("the feeding track's EQ", [](BusCase& c) { c.source_eq = true; }),
        edit("the feeding track panned", [](BusCase& c) { c.source_pan_right = 0.4f; }),
        edit("the feeding track muted", [](BusCase& c) { c.source_muted = true; }),
        edit("a send's level", [](BusCase& c) { c.by_send = true, c.send_gain = 0.3f; }),
        edit("the bus's EQ", [](BusCase& c) { c.bus_eq = true; }),
        edit("the bus's compressor", [](BusCase& c) { c.bus_compressor = true; }),
        edit("the bus's plug-in replaced", [](BusCase& c) { c.bus_insert = gain_node(0.3f); }),
        // What the bus still gives fades out as the source comes in without it.
        edit("the bus deleted", [](BusCase& c) { c.bus_deleted = true; }),
        edit("the bus deleted, the source only sending to it", [](BusCase& c) { c.by_send = true, c.bus_deleted = true; }),
        // A change of the source's sound and, in the same swap, a plug-in its frames now pass
        // that a host plays behind the graph: the source is given them sooner as it changes.
        edit("a send's level and a hosted plug-in put on the bus", [&](BusCase& c) {
            c.by_send = true, c.send_gain = 0.3f, c.bus_added = lead;
        }),
        edit("a send's level and a hosted plug-in with a latency of its own put on the bus", [&](BusCase& c) {
            c.by_send = true, c.send_gain = 0.3f, c.bus_added = lead_and_own;
        }),
        edit("a hosted plug-in with a latency of its own put on the bus", [&](BusCase& c) {
            c.by_send = true, c.bus_added = lead_and_own;
        }),
        // Nothing on the bus goes on through the change: its old side plays beside, behind.
        edit("a hosted plug-in with a latency of its own put on a bus without plug-ins", [&](BusCase& c) {
            c.by_send = true, c.send_gain = 0.3f, c.bus_bare = true, c.bus_added = lead_and_own;
        }),
        edit("a send's level and a hosted plug-in put on the master", [&](BusCase& c) {
            c.by_send = true, c.send_gain = 0.3f, c.master_added = lead;
        }),
        edit("a send added and a hosted plug-in put on the bus", [&](BusCase& c) {
            c.by_send = true, c.to_master = true, c.send_added = true, c.send_gain = 0.5f, c.bus_added = lead;
        }),
        edit("the source's EQ and a hosted plug-in put on the bus", [&](BusCase& c) {
            c.source_eq = true, c.bus_added = lead;
        }),
        // Taken before the fader, the send must still follow the source in and out.
        edit("the feeding track muted, its send taken before its fader", [](BusCase& c) {
            c.by_send = true, c.pre_fader = true, c.source_muted = true;
        }),
        edit("a send taken before the fader added", [](BusCase& c) {
            c.by_send = true, c.to_master = true, c.send_added = true, c.pre_fader = true;
        }),
        // The source is given its frames sooner for a plug-in played behind that hears it: its
        // own output goes on as it was, the side input comes in and goes over the ramp.
        edit("the source made the side-chain of a hosted plug-in on the bus", [&](BusCase& c) {
            c.to_master = true, c.side_mix = hosted_mix, c.side_pre_fader = true;
        }),
        edit("a hosted source made the side-chain of a hosted plug-in on the bus", [&](BusCase& c) {
            c.to_master = true, c.side_mix = hosted_mix, c.source_insert = lead, c.side_pre_fader = true;
        }),
        edit("a hosted source made the side-chain after its fader", [&](BusCase& c) {
            c.to_master = true, c.side_mix = hosted_mix, c.source_insert = lead, c.side_pre_fader = false;
        }),
        edit("a source with an EQ made the side-chain of a plug-in on the bus", [&](BusCase& c) {
            c.to_master = true, c.side_mix = side_mix, c.source_eq = true, c.side_pre_fader = true;
        }),
        edit("a bus made the side-chain of a hosted plug-in on another", [&](BusCase& c) {
            c.bus_bare = true, c.bus_taps = true, c.side_mix = hosted_mix, c.side_pre_fader = true;
        }),
        edit("a side-chain set on a hosted plug-in restarted for it", [&](BusCase& c) {
            c.to_master = true, c.side_mix = hosted_mix, c.side_mix_alone = hosted_alone, c.source_insert = lead,
            c.side_pre_fader = true;
        }),
    };
    for (const BusCase& c : cases) {
        BusCase base;
        base.by_send = c.by_send && !c.send_added;
        base.to_master = c.to_master;
        base.bus_bare = c.bus_bare;
        base.pre_fader = c.pre_fader;
        base.side_mix = c.side_mix_alone ? c.side_mix_alone : c.side_mix;
        base.bus_taps = c.bus_taps;
        base.source_insert = c.source_insert;
        base.source_eq = c.source_eq && c.side_pre_fader;
        const Recording reference = play_edited(graph(base), nullptr, nullptr);
        const Recording edited = play_edited(graph(base), graph(c), graph(base));
        if (!c.master_added) {
            EXPECT_EQ(edited.left, reference.left) << c.name;
        } else {
            // Given its frames sooner, the untouched track runs those in between at once: to rounding.
            ASSERT_EQ(edited.left.size(), reference.left.size());
            for (std::size_t i = 0; i < edited.left.size(); ++i)
                ASSERT_NEAR(edited.left[i], reference.left[i], 1e-6) << c.name << " at frame " << i;
        }
        for (std::size_t at : {61 * kBlock, 121 * kBlock}) expect_smooth_change(edited.right, at, c.name);
        if (!c.side_pre_fader) continue;
        // Once its frames reach the plug-in (a step ahead of the edit makes way for the source to
        // be given them sooner), the side input comes in over the ramp, the source unchanged, and
        // the bus adds it in time: half the source again. It goes the same way.
        const auto departs = [&](std::size_t from, float by) {
            std::size_t i = from;
            while (i < edited.right.size() && std::fabs(edited.right[i] - by * reference.right[i]) <= 1e-5f) ++i;
            return i;
        };
        const std::size_t in = departs(61 * kBlock, 1.0f), out = departs(in + 2048, 1.5f);
        EXPECT_LT(in, 61 * kBlock + 4 * 2048) << c.name;
        EXPECT_GE(out, 121 * kBlock) << c.name;
        EXPECT_LT(out, 121 * kBlock + 3 * 2048) << c.name;
        for (std::size_t at : {in, out}) expect_smooth_change(edited.right, at, c.name);
        for (std::size_t i = in + 2048; i < out; ++i)
            ASSERT_NEAR(edited.right[i], 1.5f * reference.right[i], 1e-5f) << c.name << " at frame " << i;
    }
}

// Where the right-hand track meets a hosted plug-in played behind the graph, and how both tracks
// are left out of the mix and brought back.
enum class HostedOn { Track, TwoInARow, Bus, Folder };
enum class LeftOut { Muted, SoloElsewhere };

struct ComebackCase {
    std::string name;
    HostedOn on = HostedOn::Track;
    LeftOut by = LeftOut::Muted;
};

// The plain track (left) and the hosted one (right), then a bus or folder (3) and a silent track
// to solo (4), routed as the project says: both heard, or both left out.
graph::SharedRenderGraph comeback_graph(const Fixture& f, const ComebackCase& c, bool out,
                                        const std::vector<std::shared_ptr<TestNode>>& hosted) {
    model::Project project = model::project_new("comeback", kRate, 120.0);
    for (std::uint64_t id : {1, 2, 3, 4}) project.tracks.push_back(model::track_new(model::TrackId{id}, "t"));
    model::Track& b = project.tracks[1];
    model::Track& third = project.tracks[2];
    std::vector<graph::TrackNode> nodes{plain_track(1), plain_track(2), plain_track(3), plain_track(4)};
    nodes[0].sources.push_back(whole_clip(f.left_audio, 0, 1));
    nodes[0].stereo_pan_right = 0.0f;
    nodes[1].sources.push_back(whole_clip(f.right_audio, 0, 2));
    nodes[1].stereo_pan_left = 0.0f;
    graph::TrackNode& chain = c.on == HostedOn::Bus ? nodes[2] : nodes[1];
    for (const auto& node : hosted) {
        chain.inserts.push_back(insert_of(node, 10 + chain.inserts.size()));
        chain.latency += node->latency();
    }
    if (c.on == HostedOn::Bus) {
        third.bus = model::BusKind::Group;
        nodes[2].is_bus = true;
        b.output = third.id;
    }
    if (c.on == HostedOn::Folder) {
        third.folder = true;
        b.parent = third.id;
    }
    if (c.by == LeftOut::Muted) {
        project.tracks[0].muted = out;
        (c.on == HostedOn::Track || c.on == HostedOn::TwoInARow ? b : third).muted = out;
    } else {
        project.tracks[3].soloed = out;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].active = !model::track_static_mute(project, project.tracks[i]);
    graph::route_graph(project, nodes, {}, out && c.by == LeftOut::SoloElsewhere);
    auto g = graph_of(nodes);
    g->end_frame = kFrames;
    return g;
}

// Both tracks left out of the mix while playing and brought back in one edit: the hosted one comes
// back with the plain one, along the same ramp, its plug-ins' own output (here the tone, as the
// plain track plays it) and not the silence of a stream started afresh, in every callback size.
TEST(SeamlessEdit, AHostedTrackLeftOutOfTheMixComesBackWithThePlainOnes) {
    const Fixture f;
    const std::vector<ComebackCase> cases = {
        {"muted, its own plug-in", HostedOn::Track, LeftOut::Muted},
        {"muted, two plug-ins in a row", HostedOn::TwoInARow, LeftOut::Muted},
        {"muted, the bus it feeds", HostedOn::Bus, LeftOut::Muted},
        {"muted, the folder it is in", HostedOn::Folder, LeftOut::Muted},
        {"another track soloed, its own plug-in", HostedOn::Track, LeftOut::SoloElsewhere},
        {"another track soloed, two plug-ins in a row", HostedOn::TwoInARow, LeftOut::SoloElsewhere},
        {"another track soloed, the bus it feeds", HostedOn::Bus, LeftOut::SoloElsewhere},
        {"another track soloed, the folder it is in", HostedOn::Folder, LeftOut::SoloElsewhere},
    };
    constexpr std::size_t kOutAt = 9600, kBackAt = 16800, kEnd = 24000;
    for (const ComebackCase& c : cases)
        for (const std::size_t block : {64, 256, 1000}) {
            std::vector<std::shared_ptr<TestNode>> hosted{latency_node(2048)};
            if (c.on == HostedOn::TwoInARow) hosted.push_back(latency_node(2048));
            for (const auto& node : hosted) node->set_played_behind(2048);
            const std::string what = c.name + ", " + std::to_string(block) + " frames";
            auto t = make_transport(comeback_graph(f, c, false, hosted), kSmoothing);
            push(t.controller, TransportCommand::play());
            Recording rec;
            std::size_t out_at = 0, back_at = 0;
            while (rec.left.size() < kEnd) {
                const std::size_t at = rec.left.size();
                const bool goes_out = out_at == 0 && at >= kOutAt, comes_back = back_at == 0 && at >= kBackAt;
                if (goes_out) out_at = at;
                if (comes_back) back_at = at;
                if (goes_out || comes_back) {
                    auto swapped = swap_live_graph(t.controller, comeback_graph(f, c, goes_out, hosted), 120.0, std::nullopt);
                    ASSERT_TRUE(swapped.has_value()) << what;
                }
                rec.record(t.renderer, block);
                (void)read_transport_state(t.controller);
            }
            const auto first_where = [](std::size_t from, std::size_t to, const std::function<bool(std::size_t)>& is) {
                for (std::size_t i = from; i < to; ++i)
                    if (is(i)) return std::optional<std::size_t>(i);
                return std::optional<std::size_t>();
            };
            // Out of the mix, neither is heard once its ramp is done.
            EXPECT_EQ(first_where(out_at + 2 * kSmoothing, back_at,
                                  [&](std::size_t i) { return rec.left[i] != 0.0f || rec.right[i] != 0.0f; }),
                      std::nullopt)
                << what << ": heard while out";
            // Back, the two play the same tone along the same ramp.
            EXPECT_GT(std::fabs(rec.left[back_at + 3 * kSmoothing]) + std::fabs(rec.left[back_at + 3 * kSmoothing + 12]), 0.1f)
                << what;
            EXPECT_EQ(first_where(back_at, kEnd, [&](std::size_t i) { return std::fabs(rec.right[i] - rec.left[i]) > 1e-5f; }),
                      std::nullopt)
                << what << ": the hosted track apart from the plain one";
        }
}

// A track sending to a bus is given its frames as far ahead as the bus's latency asks. When that
// latency falls (a plug-in of the bus bypassed) and comes back, the track goes on where it was,
// its plug-ins (one with latency), EQ and compressor too, and only the bus moves.
TEST(SeamlessEdit, ALatencyThatFallsOnABusMovesNoTrackThatSendsToIt) {
    const Fixture f;
    const auto kept = gain_node(0.7f);
    const auto delayed = latency_node(96), odd_delay = latency_node(101);
    const auto source_delay = latency_node(512);
    const auto graph = [&](const std::vector<std::shared_ptr<TestNode>>& bus_inserts, bool automated) {
        graph::TrackNode source = f.left_track();
        source.stereo_pan_right = 1.0f;
        source.inserts.push_back(insert_of(source_delay, 9));
        source.latency = 512;
        graph::SendLink send;
        send.target = 1;
        if (automated) {
            // Lanes that move through the frames between the old read-ahead and the new one.
            send.automation = graph::AutomationLane{{{0, -20.0}, {kFrames, 0.0}}, {}, 0, false};
            source.volume = graph::AutomationLane{{{0, 0.0}, {kFrames, -6.0}}, {}, 0, false};
        }
        source.sends.push_back(send);
        graph::TrackNode bus = plain_track(3);
        bus.is_bus = true;
        bus.stereo_pan_left = 0.0f;
        for (const auto& insert : bus_inserts) {
            bus.inserts.push_back(insert_of(insert, 3 + bus.inserts.size()));
            bus.latency += insert->latency();
        }
        source.downstream_latency = bus.latency;
        source.output_delay = bus.latency;
        auto g = graph_of({source, bus});
        g->end_frame = kFrames;
        return g;
    };
    struct Case {
        std::string name;
        std::vector<std::shared_ptr<TestNode>> before, edited;
        bool automated = false;  // the send's level and the track's fader
    };
    const std::vector<Case> cases = {
        {"a latency after the bus's plug-in", {kept, delayed}, {kept}},
        {"the bus's only plug-in, with latency", {delayed}, {}},
        {"a latency as long as a hosted plug-in's with its slack", {latency_node(1264)}, {}},
        // Where it grows, the track is given its frames sooner: those in between are not lost.
        // (Not a whole number of the tone's periods, so that a jump shows.)
        {"a latency put after the bus's plug-in", {kept}, {kept, odd_delay}},
        {"a latency put on a bus without plug-ins", {}, {odd_delay}},
        {"a latency put after the bus's plug-in, levels automated", {kept}, {kept, odd_delay}, true},
    };
    for (const Case& c : cases) {
        const Recording reference = play_edited(graph(c.before, c.automated), nullptr, nullptr);
        const Recording edited =
            play_edited(graph(c.before, c.automated), graph(c.edited, c.automated), graph(c.before, c.automated));
        EXPECT_EQ(edited.left, reference.left) << c.name;
        for (std::size_t at : {61 * kBlock, 121 * kBlock}) expect_smooth_change(edited.right, at, c.name);
    }
}

TEST(SeamlessEdit, EditsInQuickSuccessionNeverStep) {
    // A fader dragged fast: a swap in every callback of 64 frames, each arriving while the last
    // one's ramp is still under way; a change of the chain in between.
    const Fixture f;
    const auto hosted = gain_node(0.5f);
    const std::vector<RightTrack> steps = {{.gain = 0.8f, .insert = hosted}, {.gain = 0.6f, .insert = hosted},
                                           {.gain = 0.6f, .eq = true, .insert = hosted}, {.gain = 0.4f, .eq = true, .insert = hosted},
                                           {.gain = 0.2f, .eq = true, .insert = hosted}};
    auto t = make_transport(f.graph({.insert = hosted}), kSmoothing);
    push(t.controller, TransportCommand::play());
    std::vector<float> right;
    constexpr std::size_t kFirst = 101;  // off the tone's zero crossings
    for (std::size_t b = 0; b < 300; ++b) {
        if (b >= kFirst && b < kFirst + steps.size()) {
            ASSERT_TRUE(swap_live_graph(t.controller, f.graph(steps[b - kFirst]), 120.0, std::nullopt).has_value());
        }
        const auto out = run(t.renderer, 64);
        for (std::size_t i = 0; i < out.size(); i += 2) right.push_back(out[i + 1]);
        (void)read_transport_state(t.controller);
    }
    const std::size_t at = kFirst * 64;
    const float own = largest_bend(right, at - 960, at);
    EXPECT_LE(largest_bend(right, at - 2, at + 4800), own * 1.5f);
    // The level only ever falls, edit after edit, until it settles at the last one's.
    const auto levels = ms_levels(right, at, at + 4800);
    for (std::size_t k = 1; k < levels.size(); ++k) EXPECT_LE(levels[k], levels[k - 1] * 1.01) << k;
    EXPECT_NEAR(levels.back(), ms_levels(right, at + 9600, at + 9648).front(), 1e-4);
}

// A swap timed for a frame (the plug-ins it starts were got ready for it) takes place there, a
// block ending there, while playing goes on towards it; a command queued after it, or a frame
// out of reach, lets it go at once: nothing waits on the timing.
TEST(SeamlessEdit, ATimedSwapTakesPlaceAtItsFrameUnlessSomethingFollowsIt) {
    const Fixture f;
    constexpr std::size_t kEditBlock = 61;
    constexpr std::uint64_t kQueued = kEditBlock * kBlock;
    struct Case {
        std::string name;
        std::uint64_t at;
        std::optional<TransportCommand> after;
        std::uint64_t swapped;  // where the change starts
    };
    const std::vector<Case> cases = {
        {"played to", kQueued + 1000, std::nullopt, kQueued + 1000},
        {"a command queued after it", kQueued + 1000, TransportCommand::set_tempo(120.0), kQueued},
        {"out of reach", kQueued + kTimedSwapReach + 1, std::nullopt, kQueued},
        {"passed", kQueued - 1, std::nullopt, kQueued},
    };
    const Recording reference = play(f, {}, [](std::size_t, TransportController&) {});
    for (const Case& c : cases) {
        const Recording edited = play(f, {}, [&](std::size_t b, TransportController& tc) {
            if (b != kEditBlock) return;
            auto prepared = prepare_graph_swap(tc, f.graph({.gain = 0.5f}), 120.0, std::nullopt);
            ASSERT_TRUE(prepared);
            ASSERT_TRUE(queue_graph_swap(tc, std::move(*prepared), c.at));
            if (c.after) push(tc, *c.after);
        });
        EXPECT_EQ(edited.left, reference.left) << c.name;
        std::size_t first = 0;
        while (first < edited.right.size() && std::fabs(edited.right[first] - reference.right[first]) < 1e-6f) ++first;
        EXPECT_NEAR(static_cast<double>(first), static_cast<double>(c.swapped), 3.0) << c.name;
    }
}

TEST(SeamlessEdit, AJumpOrASwapDuringTheFadeOutBeforeASilentStartNeverSteps) {
    // The old mix fades out over 240 frames before a long latency put on the master is taken; in
    // callbacks of 64 frames, a stop or seek two callbacks later ends the fade-out at once, its
    // ramp starting from the faded frame, and another swap waits for the fade-out to end.
    const Fixture f;
    const auto hosted = gain_node(0.5f);
    const auto long_delay = latency_node(3001);
    const RightTrack base{.insert = hosted};
    struct Case {
        std::string name;
        std::function<void(TransportController&)> then;
        bool plays_on = true;
    };
    const std::vector<Case> cases = {
        {"stopped", [](TransportController& tc) { push(tc, TransportCommand::stop()); }, false},
        {"sought", [](TransportController& tc) { push(tc, TransportCommand::seek(4800)); }},
        {"swapped back",
         [&](TransportController& tc) { ASSERT_TRUE(swap_live_graph(tc, f.graph(base), 120.0, std::nullopt).has_value()); }},
    };
    // Off the tone's zero crossings: a step where the command arrives would show.
    constexpr std::size_t kFirst = 101, kThen = kFirst + 2;
    const auto play_with = [&](const Case& c, bool edit) {
        auto t = make_transport(f.graph(base), kSmoothing);
        push(t.controller, TransportCommand::play());
        Recording rec;
        for (std::size_t b = 0; b < 400; ++b) {
            if (b == kFirst && edit) {
                EXPECT_TRUE(swap_live_graph(t.controller, f.graph({.insert = hosted, .master = long_delay}), 120.0,
                                            std::nullopt).has_value());
            } else if (b == kThen) {
                c.then(t.controller);
            }
            rec.record(t.renderer, 64);
            (void)read_transport_state(t.controller);
        }
        EXPECT_EQ(read_transport_state(t.controller).playing, c.plays_on) << c.name;
        return rec;
    };
    for (const Case& c : cases) {
        const Recording edited = play_with(c, true), unedited = play_with(c, false);
        const std::size_t at = kFirst * 64;
        for (const auto side : {&Recording::left, &Recording::right}) {
            const std::vector<float>& x = edited.*side;
            const std::vector<float>& y = unedited.*side;
            // No sharper than the same command without the edit (a stop's or seek's own ramp).
            const float own = std::max(largest_bend(x, at - 960, at), largest_bend(y, at - 2, at + 2 * 64 + 960));
            EXPECT_LE(largest_bend(x, at - 2, at + 2 * 64 + 960), own * 1.5f) << c.name;
            // What follows plays through the new chain (or, stopped, is silent).
            const double level = ms_levels(x, x.size() - 480, x.size()).back();
            EXPECT_NEAR(level, c.plays_on ? ms_levels(x, at - 480, at).back() : 0.0, 1e-3) << c.name;
        }
    }
}

TEST(SeamlessEdit, AFaderMoveInAProjectOfPlainClipsLeavesTheOtherTrackSampleForSample) {
    // Plain clips are mixed on the processor's short path; the ramp takes the full one for a while.
    const auto audio = make_audio(kFrames, 1, [](std::size_t, std::size_t i) { return tone(i, 1000.0); });
    const auto graph = [&](float right_gain) {
        graph::TrackNode left = plain_track(1), right = plain_track(2);
        left.sources.push_back(whole_clip(audio, 0, 1));
        right.sources.push_back(whole_clip(audio, 0, 2));
        left.mono_pan_right = 0.0f;
        right.mono_pan_left = 0.0f;
        right.gain = right_gain;
        auto g = graph_of({left, right});
        g->end_frame = kFrames;
        return g;
    };
    const auto record = [&](bool edit) {
        auto t = make_transport(graph(1.0f), kSmoothing);
        push(t.controller, TransportCommand::play());
        std::vector<float> left;
        for (std::size_t b = 0; b < 100; ++b) {
            if (edit && b == 50) {
                EXPECT_TRUE(swap_live_graph(t.controller, graph(0.5f), 120.0, std::nullopt).has_value());
            }
            const auto out = left_of(run(t.renderer, kBlock));
            left.insert(left.end(), out.begin(), out.end());
        }
        return left;
    };
    EXPECT_EQ(record(true), record(false));
}

TEST(SeamlessEdit, AFaderMoveRampsTheTrackAlongAStraightLine) {
    const Fixture f;
    const RightTrack base{};
    RightTrack lower{};
    lower.gain = 0.25f;
    const Recording edited = play(f, base, [&](std::size_t b, TransportController& tc) {
        if (b == 40) {
            ASSERT_TRUE(swap_live_graph(tc, f.graph(lower), 120.0, std::nullopt).has_value());
        }
    });
    const std::size_t at = 40 * kBlock;
    for (std::size_t k = 0; k < kSmoothing + 10; ++k) {
        const double fraction = std::min(1.0, static_cast<double>(k + 1) / kSmoothing);
        const double gain = 1.0 * (1.0 - fraction) + 0.25 * fraction;
        EXPECT_NEAR(edited.right[at + k], tone(at + k, 1000.0) * gain, 1e-6) << k;
    }
}

// Taken to its fader's floor the track leaves the mix: it fades out as a removed track does, never
// cut off where the swap comes.
TEST(SeamlessEdit, AFaderTakenToItsFloorFadesTheTrackOut) {
    const Fixture f;
    RightTrack floor{};
    floor.gain = 0.0f;
    const Recording edited = play(f, RightTrack{}, [&](std::size_t b, TransportController& tc) {
        if (b == 40) {
            ASSERT_TRUE(swap_live_graph(tc, f.graph(floor), 120.0, std::nullopt).has_value());
        }
    });
    const std::size_t at = 40 * kBlock;
    float own = 0.0f, across = 0.0f;
    for (std::size_t i = kBlock; i + 1 < at; ++i) own = std::max(own, std::fabs(edited.right[i + 1] - edited.right[i]));
    for (std::size_t i = at - 1; i < at + 2 * kSmoothing; ++i)
        across = std::max(across, std::fabs(edited.right[i + 1] - edited.right[i]));
    EXPECT_LE(across, own * 1.05f);
    for (std::size_t i = at + 2 * kSmoothing; i < at + 4 * kSmoothing; ++i) ASSERT_EQ(edited.right[i], 0.0f) << i;
}

// The left channel of `frames` played with the loop [start, end) (none where it is empty), from
// the first frame heard: the callbacks a start holds its place for (a lead's pre-roll) are left out.
std::vector<float> play_looped(graph::SharedRenderGraph g, std::uint64_t start, std::uint64_t end, std::size_t frames) {
    auto t = make_transport(std::move(g), kSmoothing);
    if (start < end) push(t.controller, TransportCommand::set_loop(start, end));
    push(t.controller, TransportCommand::play());
    std::vector<float> out;
    for (int held = 0; out.size() < frames;) {
        const auto block = left_of(run(t.renderer, 100));  // returns fall inside buffers
        if (out.empty() && t.renderer.state.frame == 0 && ++held < 100) continue;
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Where the loop [4800, 9600) lies on the clips of a 1 kHz tone (48 frames a period, the loop 100
// of them): inside one, or on their own edges, with a clip of other material beside them.
struct LoopLayout {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tone;  // the tone's clips, [start, end)
    std::optional<std::pair<std::uint64_t, std::uint64_t>> other;
    // The tone ends before the loop's end: each return fades the start in from the silence there.
    bool silent_end = false;
};
constexpr std::uint64_t kLoopStart = 4800, kLoopEnd = 9600, kLoopFrames = 20000;

const LoopLayout kLoopLayouts[] = {
    {"inside a clip", {{0, kLoopFrames}}, std::nullopt},
    {"set to a clip", {{kLoopStart, kLoopEnd}}, std::nullopt},
    {"on a clip's end, its start inside it", {{0, kLoopEnd}}, std::nullopt},
    {"on a clip's end, another beginning there", {{0, kLoopEnd}}, std::pair{kLoopEnd, kLoopFrames}, false},
    {"on a clip's start, its end inside it", {{kLoopStart, kLoopFrames}}, std::nullopt},
    // Nothing runs on past the end to fade out: the start's attack comes in whole.
    {"on a clip's start, the clip ending before the end", {{kLoopStart, kLoopEnd - 960}}, std::nullopt},
    {"on a split inside the tone", {{0, kLoopStart}, {kLoopStart, kLoopEnd}, {kLoopEnd, kLoopFrames}}, std::nullopt},
    {"past a clip's end", {{0, kLoopEnd - 960}}, std::nullopt, true},
};

float other_material(std::size_t i) { return 0.4f * tone(i, 3100.0) + 0.2f; }

graph::ClipSource piece_of(const std::function<float(std::size_t)>& f, std::uint64_t start, std::uint64_t end,
                           std::uint64_t id) {
    return whole_clip(make_audio(end - start, 2, [&](std::size_t, std::size_t i) { return f(start + i); }), start, id);
}

std::shared_ptr<graph::RenderGraph> layout_graph(const LoopLayout& layout) {
    graph::TrackNode track = plain_track(1);
    std::uint64_t id = 1;
    for (const auto& [start, end] : layout.tone)
        track.sources.push_back(piece_of([](std::size_t i) { return tone(i, 1000.0); }, start, end, id++));
    if (layout.other) track.sources.push_back(piece_of(other_material, layout.other->first, layout.other->second, id));
    std::sort(track.sources.begin(), track.sources.end(),
              [](const graph::ClipSource& a, const graph::ClipSource& b) { return a.start < b.start; });
    auto g = graph_of({track});
    g->end_frame = kLoopFrames;
    return g;
}

// What frame i of the looped playback is: the material where it plays, and over each return's
// crossfade the start fading in where silence came before the end.
float looped_truth(const LoopLayout& layout, std::size_t i) {
    const std::uint64_t length = kLoopEnd - kLoopStart;
    const std::uint64_t k = i < kLoopEnd ? 0 : (i - kLoopEnd) % length;
    const std::uint64_t at = i < kLoopEnd ? i : kLoopStart + k;
    float v = 0.0f;
    for (const auto& [start, end] : layout.tone)
        if (at >= start && at < end) v += tone(at, 1000.0);
    if (layout.other && at >= layout.other->first && at < layout.other->second) v += other_material(at);
    const float rise = static_cast<float>(k + 1) / kSmoothing;
    if (layout.silent_end && i >= kLoopEnd && k < kSmoothing) v *= rise;
    return v;
}

void expect_looped_truth(const LoopLayout& layout, const std::vector<float>& out, const std::string& what) {
    for (std::size_t i = kSmoothing; i < out.size(); ++i)
        ASSERT_NEAR(out[i], looped_truth(layout, i), 2e-7) << what << ", " << layout.name << " at " << i;
}

TEST(SeamlessEdit, ALoopOfWholePeriodsPlaysAsTheUnloopedTone) {
    for (const LoopLayout& layout : kLoopLayouts)
        expect_looped_truth(layout, play_looped(layout_graph(layout), kLoopStart, kLoopEnd, kLoopFrames), "plain");
}

// A plug-in played behind the graph (its host's lead) wherever it sits: on the track, on a bus the
// track plays into, or on the master; or gone from the track, its lead held by a swap while
// playing (the track delayed by it). The start and every return play the plug-in's own output
// (or the track's), never its pipeline's silence; past the loop's end the track is read ahead as
// the return will hear it.
TEST(SeamlessEdit, ALoopThroughAPlugInPlayedBehindPlaysAsTheUnloopedTone) {
    enum class Place { Track, Bus, Master, Held };
    for (const LoopLayout& layout : kLoopLayouts) {
        for (const Place place : {Place::Track, Place::Bus, Place::Master, Place::Held}) {
            auto behind = latency_node(2048);
            behind->set_played_behind(2048);
            auto g = layout_graph(layout);
            graph::TrackNode& track = g->tracks[0];
            if (place == Place::Track) {
                track.inserts.push_back(insert_of(behind, 2));
                track.latency = behind->latency();
            } else if (place == Place::Bus) {
                graph::TrackNode bus = plain_track(4);
                bus.is_bus = true;
                bus.inserts.push_back(insert_of(behind, 20));
                bus.latency = behind->latency();
                track.downstream_latency = bus.latency;
                track.bus_output = g->tracks.size();
                g->tracks.push_back(bus);
            } else if (place == Place::Master) {
                g->master_inserts.push_back(insert_of(behind, 99));
                track.downstream_latency = behind->latency();
            } else {
                track.downstream_latency = track.output_delay = behind->latency();
            }
            const auto out = play_looped(g, kLoopStart, kLoopEnd, kLoopFrames);
            const char* name = place == Place::Track ? "track" : place == Place::Bus ? "bus" : place == Place::Master ? "master" : "held";
            expect_looped_truth(layout, out, name);
        }
    }
}

// The built-in effects keep state (a filter's, a compressor's gain, a delay line) that a return
// must not start again from rest: looped on whole periods through them, on the track, on a bus it
// plays into, ahead of a plug-in on the track or on the master played behind (the return's
// pre-roll rendered over the pass before it), the tone plays as it would unlooped.
TEST(SeamlessEdit, ALoopThroughBuiltInEffectsPlaysAsTheUnloopedTone) {
    struct Effects {
        const char* name;
        std::function<void(graph::TrackNode&)> put;
    };
    const Effects effects[] = {
        {"a band of EQ", [](graph::TrackNode& t) { t.filters.push_back(*dsp::peak_eq_coefficients(kRate, 500.0, 6.0, 1.0)); }},
        {"a cut filter and a shelf",
         [](graph::TrackNode& t) {
             t.filters = *dsp::cut_filter_sections(kRate, 300.0, 24, false);
             t.filters.push_back(*dsp::shelf_coefficients(kRate, 3000.0, -4.0, 0.7, true));
         }},
        {"a compressor", [](graph::TrackNode& t) { t.compressor = *dsp::compressor_coefficients(kRate, -20.0, 8.0, 1.0, 300.0, 0.0); }},
        {"a delay and an EQ",
         [](graph::TrackNode& t) {
             t.delay_left = t.delay_right = 3.5;
             t.filters.push_back(*dsp::peak_eq_coefficients(kRate, 700.0, -5.0, 2.0));
         }},
    };
    enum class Place { Track, Bus, AheadOfAPlugIn, MasterLead };
    const std::pair<Place, const char*> places[] = {
        {Place::Track, "track"}, {Place::Bus, "bus"}, {Place::AheadOfAPlugIn, "ahead of a plug-in"}, {Place::MasterLead, "master lead"}};
    const auto build = [](std::uint64_t tone_from, std::uint64_t tone_to, const Effects& fx, Place place) {
        auto g = layout_graph({"", {{tone_from, tone_to}}, std::nullopt});
        graph::TrackNode& track = g->tracks[0];
        auto behind = latency_node(2048);
        behind->set_played_behind(2048);
        if (place == Place::Bus) {
            graph::TrackNode bus = plain_track(4);
            bus.is_bus = true;
            fx.put(bus);
            track.bus_output = g->tracks.size();
            g->tracks.push_back(bus);
        } else {
            fx.put(track);
        }
        if (place == Place::AheadOfAPlugIn) {
            g->tracks[0].inserts.push_back(insert_of(behind, 2));
            g->tracks[0].latency = behind->latency();
        } else if (place == Place::MasterLead) {
            g->master_inserts.push_back(insert_of(behind, 99));
            g->tracks[0].downstream_latency = behind->latency();
        }
        return g;
    };
    const LoopLayout& inside = kLoopLayouts[0];
    for (const LoopLayout* layout : {&inside, &kLoopLayouts[1], &kLoopLayouts[2]})
        for (const Effects& fx : effects)
            for (const auto& [place, where] : places) {
                const std::uint64_t from = layout->tone.front().first;
                const auto looped = play_looped(build(from, layout->tone.front().second, fx, place), kLoopStart, kLoopEnd, kLoopFrames);
                const auto unlooped = play_looped(build(from, kLoopFrames, fx, place), 0, 0, kLoopFrames);
                for (std::size_t i = kSmoothing; i < kLoopFrames; ++i)
                    ASSERT_NEAR(looped[i], unlooped[i], 1e-6)
                        << layout->name << ", " << fx.name << " on the " << where << " at " << i;
            }
}

// An instrument of one sine a held key, each from its own start and silent from its end: what
// it plays is the sum of its notes, so a loop's right output can be told note by note.
class KeySines : public TestProcessor {
public:
    using TestProcessor::TestProcessor;
    static double voice(std::uint8_t key, std::uint64_t since) {
        const double hz = 200.0 + 50.0 * (key - 60);
        return 0.2 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(since) / kRate);
    }

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const graph::ParamEvent>,
             std::span<const graph::NoteEvent> notes, std::span<const graph::ControlEvent>, graph::Budget) override {
        std::size_t next = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            for (; next < notes.size() && notes[next].offset <= i; ++next)
                since_[notes[next].key] = notes[next].kind == 1 ? 0 : -1;
            double v = 0.0;
            for (std::size_t key = 0; key < since_.size(); ++key)
                if (since_[key] >= 0) v += voice(static_cast<std::uint8_t>(key), static_cast<std::uint64_t>(since_[key]++));
            l[i] += static_cast<float>(v);
            r[i] += static_cast<float>(v);
        }
        return true;
    }
    void on_reset() override { since_.fill(-1); }
    std::array<std::int64_t, 128> since_ = [] {
        std::array<std::int64_t, 128> a{};
        a.fill(-1);
        return a;
    }();
};

// What the loop of `notes` on KeySines plays at frame i: its notes where it plays (one held over
// the start struck again there), and over each return's crossfade the notes begun before the end
// fading out over the start's, those the start itself begins whole.
float looped_notes_truth(const std::vector<graph::ScheduledNote>& notes, std::size_t i) {
    const std::uint64_t length = kLoopEnd - kLoopStart;
    if (i < kLoopEnd) {
        double v = 0.0;
        for (const auto& n : notes)
            if (n.start <= i && i < n.end) v += KeySines::voice(n.key, i - n.start);
        return static_cast<float>(v);
    }
    const std::uint64_t pass = (i - kLoopEnd) / length, k = (i - kLoopEnd) % length, at = kLoopStart + k;
    double start = 0.0, end = 0.0, own = 0.0;
    for (const auto& n : notes) {
        const std::uint64_t struck = std::max(n.start, kLoopStart);
        if (n.start < kLoopEnd && struck <= at && at < n.end)
            (n.start >= kLoopStart ? own : start) += KeySines::voice(n.key, at - struck);
        const std::uint64_t was = pass == 0 ? n.start : struck;
        if (n.start < kLoopEnd && n.end > kLoopEnd + k && (pass == 0 || n.end > kLoopStart))
            end += KeySines::voice(n.key, kLoopEnd + k - was);
    }
    if (k >= kSmoothing) return static_cast<float>(start + own);
    const double f = static_cast<double>(k + 1) / kSmoothing;
    return static_cast<float>(start * f + end * (1.0 - f) + own);
}

// Plays `notes` and `controls` looped on an instrument `Sines` of the track, then read ahead of a
// plug-in played behind on the master, and checks each against the notes' truth.
template <class Sines>
void expect_looped_notes(const char* name, const std::vector<graph::ScheduledNote>& notes,
                         const std::vector<graph::ScheduledControl>& controls) {
    for (const bool behind : {false, true}) {
        auto sines = std::make_shared<TestNode>(
            0, [](std::shared_ptr<ProcessorLog> log) { return std::make_unique<Sines>(std::move(log)); });
        graph::TrackNode track = plain_track(1);
        track.instrument = graph::InstrumentNode{insert_of(sines), graph::build_midi_schedule(notes, controls)};
        auto g = graph_of({track});
        g->end_frame = kLoopFrames;
        if (behind) {
            auto lead = latency_node(2048);
            lead->set_played_behind(2048);
            g->master_inserts.push_back(insert_of(lead, 99));
            g->tracks[0].downstream_latency = lead->latency();
        }
        const auto out = play_looped(g, kLoopStart, kLoopEnd, kLoopFrames);
        for (std::size_t i = kSmoothing; i < kLoopFrames; ++i)
            ASSERT_NEAR(out[i], looped_notes_truth(notes, i), 1e-5) << name << (behind ? ", read ahead" : "") << " at " << i;
    }
}

// Notes at a loop's edges, on an instrument of the track or one read ahead of a plug-in played
// behind on the master: a note begun on the end is no part of the loop, a note struck on the start
// comes in whole at every return, notes held over the end fade out and one held over the start is
// struck again there as it fades in.
TEST(SeamlessEdit, ALoopOfNotesPlaysItsNotesAsTheyLieOnItsEdges) {
    using Note = graph::ScheduledNote;
    struct Row {
        const char* name;
        std::vector<Note> notes;
    };
    const auto note = [](std::uint64_t start, std::uint64_t end, std::uint8_t key) { return Note{start, end, 1.0f, key, 0}; };
    const Row rows[] = {
        {"a note begun on the end", {note(kLoopStart + 100, kLoopStart + 2000, 60), note(kLoopEnd, kLoopEnd + 3000, 64)}},
        {"a note struck on the start", {note(kLoopStart, kLoopStart + 2000, 60)}},
        {"a note on the start, one ending on the end",
         {note(kLoopStart, kLoopStart + 2000, 60), note(kLoopEnd - 2000, kLoopEnd, 62)}},
        {"a note held over the end", {note(kLoopStart + 1000, kLoopEnd + 2000, 61)}},
        {"a note held over the start", {note(kLoopStart - 1000, kLoopStart + 2000, 63), note(kLoopStart, kLoopStart + 500, 60)}},
    };
    for (const Row& row : rows) expect_looped_notes<KeySines>(row.name, row.notes, {});
}

// KeySines under the expression controller (its level) and the sustain pedal (a key let go under
// it sounds on until the pedal is lifted).
class PedalledKeySines : public TestProcessor {
public:
    using TestProcessor::TestProcessor;

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const graph::ParamEvent>,
             std::span<const graph::NoteEvent> notes, std::span<const graph::ControlEvent> controls, graph::Budget) override {
        std::size_t next = 0, next_control = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            for (; next_control < controls.size() && controls[next_control].offset <= i; ++next_control)
                control(controls[next_control]);
            for (; next < notes.size() && notes[next].offset <= i; ++next) {
                const graph::NoteEvent& e = notes[next];
                held_[e.key] = e.kind == 0 && pedal_;
                if (e.kind == 1 || !pedal_) since_[e.key] = e.kind == 1 ? 0 : -1;
            }
            double v = 0.0;
            for (std::size_t key = 0; key < since_.size(); ++key)
                if (since_[key] >= 0) v += KeySines::voice(static_cast<std::uint8_t>(key), static_cast<std::uint64_t>(since_[key]++));
            l[i] += static_cast<float>(v * level_);
            r[i] += static_cast<float>(v * level_);
        }
        return true;
    }
    void on_reset() override {
        since_.fill(-1);
        held_.fill(false);
        level_ = 1.0;
        pedal_ = false;
    }

private:
    void control(const graph::ControlEvent& c) {
        if (c.controller == 11) level_ = c.value;
        if (c.controller != graph::kSustainPedal) return;
        pedal_ = c.value >= 0.5f;
        for (std::size_t key = 0; !pedal_ && key < held_.size(); ++key)
            if (std::exchange(held_[key], false)) since_[key] = -1;
    }
    std::array<std::int64_t, 128> since_ = [] {
        std::array<std::int64_t, 128> a{};
        a.fill(-1);
        return a;
    }();
    std::array<bool, 128> held_{};
    double level_ = 1.0;
    bool pedal_ = false;
};

// Controllers moved on a loop's end are no part of the loop, on an instrument of the track or
// one read ahead: the return's crossfade plays its notes as if they were not there.
TEST(SeamlessEdit, ALoopLeavesOutTheControllersMovedOnItsEnd) {
    using Note = graph::ScheduledNote;
    using Control = graph::ScheduledControl;
    struct Row {
        const char* name;
        std::vector<Note> notes;
        std::vector<Control> controls;
    };
    const auto note = [](std::uint64_t start, std::uint64_t end, std::uint8_t key) { return Note{start, end, 1.0f, key, 0}; };
    const Row rows[] = {
        {"the expression turned down on the end", {note(kLoopStart + 1000, kLoopEnd + 2000, 61)},
         {Control{kLoopEnd, 0.2f, 0, 11}, Control{kLoopEnd + 3000, 1.0f, 0, 11}}},
        {"the pedal put down on the end", {note(kLoopStart + 1000, kLoopEnd + 100, 61), note(kLoopStart, kLoopStart + 500, 60)},
         {Control{kLoopEnd, 1.0f, 0, graph::kSustainPedal}, Control{kLoopEnd + 3000, 0.0f, 0, graph::kSustainPedal}}},
    };
    for (const Row& row : rows) expect_looped_notes<PedalledKeySines>(row.name, row.notes, row.controls);
}

// A loop set to a clip pitch-shifted as it plays, played from before it: every return plays the
// clip as the first pass did from its start, its shifter started afresh there, never faded in.
TEST(SeamlessEdit, ALoopSetToAClipPitchShiftedAsItPlaysReturnsAsItsFirstPass) {
    for (const double semitones : {3.0, -5.0}) {
        auto g = layout_graph(kLoopLayouts[1]);
        g->tracks[0].sources[0].transpose = semitones;
        auto t = make_transport(g, kSmoothing);
        push(t.controller, TransportCommand::set_loop(kLoopStart, kLoopEnd));
        push(t.controller, TransportCommand::seek(kLoopStart - 2400));
        push(t.controller, TransportCommand::play());
        std::vector<float> out;
        while (out.size() < 2400 + 3 * (kLoopEnd - kLoopStart)) {
            const auto block = left_of(run(t.renderer, 100));
            out.insert(out.end(), block.begin(), block.end());
        }
        const std::size_t length = kLoopEnd - kLoopStart;
        for (std::size_t pass = 1; pass < 3; ++pass)
            for (std::size_t k = 0; k < length; ++k)
                ASSERT_NEAR(out[2400 + pass * length + k], out[2400 + k], 1e-6) << semitones << ", pass " << pass << " at " << k;
    }
}

// Material whose end and start meet at unrelated values: across both edges, or spliced straight
// where a clip ends on the loop's end (its start inside the clip, or a split there), plain or
// through the full chain. No return steps more than the material itself does, and beyond the
// crossfade each pass is the loop's material.
TEST(SeamlessEdit, ALoopOfMaterialThatDoesNotMatchReturnsWithoutAStep) {
    // Two tones that do not fit the loop; past the split another joins them, from nothing.
    const std::uint64_t start = 1000, end = 7700, frames = 30000;
    const auto material = [](std::size_t i) { return 0.6f * tone(i, 311.0) + 0.3f * tone(i, 97.0); };
    const auto joined = [&](std::size_t i) { return material(i) + 0.5f * tone(i - start, 53.0); };
    struct Row {
        const char* name;
        std::uint64_t clip_end, split;  // the clip's end; a split where another clip takes over (0: none)
        bool chain;
    };
    const Row rows[] = {
        {"across both edges", frames, 0, false},
        {"on a clip's end, its start inside it", end, 0, false},
        {"on a clip's end, a split at its start", end, start, false},
        {"on a clip's end, through the chain", end, 0, true},
        {"on a clip's end, a split at its start, through the chain", end, start, true},
    };
    for (const Row& row : rows) {
        const auto played = [&](std::size_t i) { return row.split > 0 && i >= row.split ? joined(i) : material(i); };
        graph::TrackNode track = plain_track(1);
        if (row.split > 0) track.sources.push_back(piece_of(material, 0, row.split, 1));
        track.sources.push_back(piece_of(played, row.split, row.clip_end, 2));
        if (row.chain) track.compressor = *dsp::compressor_coefficients(kRate, 0.0, 2.0, 1.0, 50.0, 0.0);
        auto g = graph_of({track});
        g->end_frame = frames;
        const auto out = play_looped(g, start, end, 28000);
        float steepest_source = 0.0f;
        for (std::size_t i = 1; i < frames; ++i) steepest_source = std::max(steepest_source, std::fabs(played(i) - played(i - 1)));
        for (std::size_t i = kSmoothing + 1; i < out.size(); ++i)
            ASSERT_LE(std::fabs(out[i] - out[i - 1]), steepest_source * 1.5f) << row.name << " at " << i;
        const std::size_t length = end - start;
        for (std::size_t k = kSmoothing; k < length; k += 97)
            EXPECT_FLOAT_EQ(out[end + length + k], played(start + k)) << row.name << " at " << k;
    }
}

}  // namespace
}  // namespace daw::engine
