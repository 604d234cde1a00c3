#include "graph/processor.hpp"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "testsupport/alloc_counter.hpp"
#include "dsp/effects.hpp"
#include "graph/routing.hpp"
#include "testsupport/graph_doubles.hpp"
#include "model/queries.hpp"
#include "model/track.hpp"

namespace daw::graph {
namespace {

using namespace daw::graph::doubles;

std::unique_ptr<RenderProcessor> offline(const std::shared_ptr<RenderGraph>& g, std::size_t block) {
    auto p = build_offline_processor(*g, block);
    EXPECT_TRUE(p.has_value());
    return std::move(*p);
}

std::unique_ptr<RenderProcessor> live(const std::shared_ptr<RenderGraph>& g, std::size_t capacity = 256) {
    auto p = prepare_processor(g, capacity);
    EXPECT_TRUE(p.has_value());
    return std::move(*p);
}

std::vector<float> render_left(RenderProcessor& p, std::uint64_t from, std::size_t blocks, std::size_t block) {
    std::vector<float> out;
    std::vector<float> l(block), r(block);
    for (std::size_t b = 0; b < blocks; ++b) {
        EXPECT_TRUE(p.render_block(from + b * block, l, r));
        out.insert(out.end(), l.begin(), l.end());
    }
    return out;
}

// A track that needs the processor: a polarity flip on the right only.
TrackNode processed_track(std::uint64_t id) {
    TrackNode t = plain_track(id);
    t.polarity_right = -1.0f;
    return t;
}

// A track of noise through an EQ band and a compressor, each its own by `id`.
TrackNode noisy_track(std::uint64_t id) {
    TrackNode t = processed_track(id);
    t.sources.push_back(whole_clip(noise_audio(40000, 2, static_cast<std::uint32_t>(id)), 0));
    t.filters.push_back(*dsp::peak_eq_coefficients(48000, 500.0 * static_cast<double>(id), 6.0, 1.0));
    t.compressor = *dsp::compressor_coefficients(48000, -18.0, 3.0, 10.0, 100.0, 2.0);
    return t;
}

// Three tracks of noise through an EQ band and a compressor, `shape(track, id)` adding what a case
// needs, heard through a lead played 2,048 frames behind on a bus (`bus`, fed by every track that
// `shape` routes to it) or on the master.
template <class Shape>
std::shared_ptr<RenderGraph> lead_session(bool bus, Shape&& shape) {
    auto lead = latency_node(2048);
    lead->set_played_behind(2048);
    std::vector<TrackNode> tracks;
    for (std::uint64_t id = 1; id <= 3; ++id) {
        TrackNode t = noisy_track(id);
        shape(t, id);
        tracks.push_back(t);
    }
    if (bus) {
        TrackNode group = processed_track(4);
        group.is_bus = true;
        group.inserts.push_back(insert_of(lead, 9));
        group.latency = 2048;
        tracks.push_back(group);
    }
    auto g = graph_of(tracks);
    if (!bus) g->master_inserts.push_back(insert_of(lead, 9));
    return g;
}

TEST(RenderProcessor, CapacityAndBlockChecks) {
    auto g = graph_of({processed_track(1)});
    EXPECT_TRUE(build_processor(g, 65536, false).has_value());
    for (std::size_t bad : {0u, 65537u}) {
        auto p = build_processor(g, bad, false);
        ASSERT_FALSE(p.has_value());
        EXPECT_EQ(p.error().message(), "block exceeds the processor capacity, or capacity is not between 1 and 65536");
    }
    EXPECT_FALSE(build_offline_processor(*g, 0).has_value());
    auto p = offline(g, 256);
    std::vector<float> l(257), r(257), r_short(256);
    EXPECT_EQ(p->render_block(0, l, r).error().kind, ProcessError::Kind::BlockCapacity);
    EXPECT_EQ(p->render_block(0, std::span<float>(l).first(100), r_short).error().message(),
              "left and right output buffers must have equal lengths");

    std::vector<float> a(16), b(16);
    EXPECT_EQ(p->render_block(18446744073709551606ull, a, b).error().message(),
              "audio block end overflows the frame counter");
    EXPECT_FALSE(p->position_known());
    // Beyond the signed frame range the jump is recorded before the block fails.
    EXPECT_EQ(p->render_block(9223372036854775808ull, a, b).error().kind, ProcessError::Kind::TimeRange);
    EXPECT_TRUE(p->position_known());
    EXPECT_EQ(p->next_position(), 9223372036854775808ull + 16);

    ASSERT_TRUE(p->render_block(0, a, b));
    EXPECT_TRUE(p->render_block(500, std::span<float>(), std::span<float>()));
    EXPECT_EQ(p->next_position(), 16u);
}

TEST(RenderProcessor, ResetsOnlyOnJumps) {
    TrackNode t = plain_track(1);
    auto node = gain_node(1.0f);
    t.inserts.push_back(insert_of(node));
    auto g = graph_of({t});
    auto p = offline(g, 256);
    render_left(*p, 0, 2, 256);
    EXPECT_EQ(node->log()->resets_requested, 1);
    render_left(*p, 4096, 1, 256);
    EXPECT_EQ(node->log()->resets_requested, 2);
    p->set_offline(true);
    EXPECT_TRUE(node->log()->offline);
}

TEST(RenderProcessor, WarmUpRendersTheLatencyBeforeAJumpInPieces) {
    TrackNode t = processed_track(1);
    t.downstream_latency = 3000;
    auto g = graph_of({t});
    auto p = offline(g, 256);
    EXPECT_EQ(p->warmup_length(), 3000u);
    auto tap = std::make_shared<RecordingTap>();
    p->set_track_taps({{model::TrackId{1}, tap}, {model::TrackId{99}, tap}});
    std::vector<float> l(256), r(256);
    ASSERT_TRUE(p->render_block(1000, l, r));
    ASSERT_EQ(tap->blocks.size(), 13u);
    // Pieces from -2000 (tapped at the track's own timeline, 3000 later).
    EXPECT_EQ(tap->blocks[0], (std::pair<std::uint64_t, std::size_t>{1000, 256}));
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(tap->blocks[i].second, 256u);
    EXPECT_EQ(tap->blocks[11], (std::pair<std::uint64_t, std::size_t>{1000 + 11 * 256, 184}));
    EXPECT_EQ(tap->blocks[12], (std::pair<std::uint64_t, std::size_t>{4000, 256}));
    ASSERT_TRUE(p->render_block(1256, l, r));
    EXPECT_EQ(tap->blocks.size(), 14u);

    // A live callback does not pre-roll: only the block itself runs.
    auto live_processor = live(g);
    auto live_tap = std::make_shared<RecordingTap>();
    live_processor->set_track_taps({{model::TrackId{1}, live_tap}});
    ASSERT_TRUE(live_processor->render_block(1000, l, r));
    EXPECT_EQ(live_tap->blocks.size(), 1u);
}

// A lead played behind the graph (a hosted plug-in's slack) on a bus or on the master: a live
// jump pre-rolls the tracks that play into it, in pieces over the lead, and not the others.
TEST(RenderProcessor, ALiveJumpPreRollsOnlyTheTracksThatFeedALead) {
    enum class Place { None, Bus, Master };
    struct Case {
        Place place;
        std::size_t feeding_blocks, beside_blocks;  // the tracks' blocks at the jump
    };
    // 2048 frames in 8 pieces of 256, then the block.
    for (const Case c : {Case{Place::None, 1, 1}, Case{Place::Bus, 9, 1}, Case{Place::Master, 9, 9}}) {
        auto lead = latency_node(2048);
        lead->set_played_behind(2048);
        TrackNode feeding = processed_track(1), beside = processed_track(2), bus = processed_track(3);
        bus.is_bus = true;
        feeding.bus_output = 2;
        if (c.place == Place::Bus) {
            bus.inserts.push_back(insert_of(lead, 5));
            bus.latency = 2048;
            feeding.downstream_latency = 2048;
        }
        auto g = graph_of({feeding, beside, bus});
        if (c.place == Place::Master) {
            g->master_inserts.push_back(insert_of(lead, 9));
            for (TrackNode& t : g->tracks) t.downstream_latency = 2048;
        }
        auto p = live(g);
        auto feeding_tap = std::make_shared<RecordingTap>(), beside_tap = std::make_shared<RecordingTap>();
        p->set_track_taps({{model::TrackId{1}, feeding_tap}, {model::TrackId{2}, beside_tap}});
        std::vector<float> l(256), r(256);
        ASSERT_TRUE(p->render_block(10000, l, r));
        EXPECT_EQ(feeding_tap->blocks.size(), c.feeding_blocks) << static_cast<int>(c.place);
        EXPECT_EQ(beside_tap->blocks.size(), c.beside_blocks) << static_cast<int>(c.place);
        // Each track's first block is its timeline at the jump, wherever it joined.
        EXPECT_EQ(feeding_tap->blocks.front().first, 10000u);
        EXPECT_EQ(beside_tap->blocks.front().first, 10000u);
        ASSERT_TRUE(p->render_block(10256, l, r));
        EXPECT_EQ(beside_tap->blocks.size(), c.beside_blocks + 1);
    }
}

// A live jump's pre-roll with chains played behind the graph feeding a lead: every such chain is
// filled (the frames before its plug-in's first output, for which no host is waited for) before
// any of them asks its host for frames it must play, so that all the hosts work while the others
// fill instead of being waited for one after another.
TEST(RenderProcessor, ALiveJumpsPreRollFillsEveryChainPlayedBehindBeforeAnyPlaysItsHostsFrames) {
    struct Call {
        std::size_t track, frames;
    };
    auto calls = std::make_shared<std::vector<Call>>();
    calls->reserve(1024);
    class Logged : public TestProcessor {
    public:
        Logged(std::shared_ptr<ProcessorLog> log, std::shared_ptr<std::vector<Call>> calls, std::size_t track)
            : TestProcessor(std::move(log)), calls_(std::move(calls)), track_(track) {}

    protected:
        bool run(std::span<float> l, std::span<float>, std::span<const ParamEvent>, std::span<const NoteEvent>,
                 std::span<const ControlEvent>, Budget) override {
            calls_->push_back({track_, l.size()});
            return true;
        }

    private:
        std::shared_ptr<std::vector<Call>> calls_;
        std::size_t track_;
    };
    constexpr std::size_t kTracks = 3, kFill = 2048;
    std::vector<TrackNode> tracks;
    for (std::size_t k = 0; k < kTracks; ++k) {
        TrackNode t = processed_track(k + 1);
        auto node = std::make_shared<TestNode>(kFill, [calls, k](std::shared_ptr<ProcessorLog> log) {
            return std::make_unique<Logged>(std::move(log), calls, k);
        });
        node->set_played_behind(kFill);
        t.inserts.push_back(insert_of(node, 10 + k));
        t.latency = kFill;
        t.downstream_latency = 2048;
        tracks.push_back(t);
    }
    auto g = graph_of(tracks);
    auto lead = latency_node(2048);
    lead->set_played_behind(2048);
    g->master_inserts.push_back(insert_of(lead, 9));
    auto p = live(g);
    std::vector<float> l(64), r(64);
    ASSERT_TRUE(p->render_block(10000, l, r));
    constexpr std::size_t kNone = ~std::size_t{0};
    std::vector<std::size_t> given(kTracks, 0), filled(kTracks, kNone), asked(kTracks, kNone);
    for (std::size_t i = 0; i < calls->size(); ++i) {
        const Call& c = (*calls)[i];
        given[c.track] += c.frames;
        if (given[c.track] == kFill) filled[c.track] = i;
        if (given[c.track] > kFill && asked[c.track] == kNone) asked[c.track] = i;
    }
    for (std::size_t k = 0; k < kTracks; ++k) {
        ASSERT_NE(filled[k], kNone) << k;
        ASSERT_NE(asked[k], kNone) << k;
    }
    EXPECT_LT(*std::max_element(filled.begin(), filled.end()), *std::min_element(asked.begin(), asked.end()));
}

// A loop's return with a lead played behind on the master: the tracks that only the master (or a
// bus) hears and run no plug-in render the return's pre-roll over the callbacks before it, so the
// return's own callback pre-rolls only the track with a plug-in and the bus; the output is the
// same to the bit as a processor that pre-rolls all of them at the return.
TEST(RenderProcessor, ALoopReturnPreRollsItsTracksAheadAndPlaysTheSame) {
    constexpr std::uint64_t kStart = 10000, kEnd = kStart + 100 * 64;
    struct Case {
        const char* what;
        bool bus;                             // the third track plays into a bus
        std::size_t ready_from, ready_until;  // the callbacks before the return that render ahead
        std::int64_t moved_to, jump_to;       // the loop's start from halfway, and the jump, from kStart
        std::uint64_t prerolled;              // track frames the jump pre-rolls in its own call
        bool returns = false;                 // the loop returns, its effects going on from its end
    };
    const Case cases[] = {
        {"the whole pass", false, 0, 100, 0, 0, 2048},
        {"the last callback alone", false, 99, 100, 0, 0, 2048},
        {"the first callback alone: the rest at the return", false, 0, 1, 0, 0, 3 * 2048 - 256},
        {"a seek elsewhere", false, 0, 100, 0, 1000, 3 * 2048},
        {"the loop's start moved", false, 0, 100, -512, -512, 2048},
        {"a track through a bus", true, 0, 100, 0, 0, 2 * 2048},
        {"a return going on from the loop's end", false, 0, 100, 0, 0, 2048, true},
    };
    const auto session = [](bool bus) {
        auto lead = latency_node(2048);
        lead->set_played_behind(2048);
        std::vector<TrackNode> tracks;
        for (std::uint64_t id = 1; id <= 3; ++id) {
            TrackNode t = noisy_track(id);
            t.downstream_latency = 2048;
            tracks.push_back(t);
        }
        tracks[1].inserts.push_back(insert_of(gain_node(0.5f), 4));
        if (bus) {
            tracks[2].bus_output = 3;
            TrackNode group = processed_track(4);
            group.is_bus = true;
            group.downstream_latency = 2048;
            tracks.push_back(group);
        }
        auto g = graph_of(tracks);
        g->master_inserts.push_back(insert_of(lead, 9));
        return g;
    };
    for (const Case& c : cases) {
        auto plain = live(session(c.bus)), ahead = live(session(c.bus));
        const std::uint64_t all = (c.bus ? 4u : 3u) * 2048, held = c.bus ? 2 * 2048 : 2048;
        std::vector<float> l(64), r(64), l2(64), r2(64);
        if (c.returns)
            for (RenderProcessor* p : {plain.get(), ahead.get()}) p->splice_loop_return(kStart, kEnd, 240);
        const auto both = [&](std::uint64_t at) {
            ASSERT_TRUE(plain->render_block(at, l, r));
            ASSERT_TRUE(ahead->render_block(at, l2, r2));
            ASSERT_EQ(l, l2) << c.what << " at " << at;
            ASSERT_EQ(r, r2) << c.what << " at " << at;
        };
        for (std::size_t b = 0; b < 100; ++b) {
            both(kStart + b * 64);
            const std::uint64_t start = b < 50 ? kStart : kStart + c.moved_to;
            if (b >= c.ready_from && b < c.ready_until) ahead->ready_return(start, kEnd, kStart + (b + 1) * 64, 64);
        }
        const std::uint64_t jump = kStart + c.jump_to, start = kStart + c.moved_to;
        const auto jump_and_play = [&](std::uint64_t prerolled) {
            if (c.returns)
                for (RenderProcessor* p : {plain.get(), ahead.get()}) p->reset_for_return();
            both(jump);
            EXPECT_EQ(plain->jump_preroll_frames(), all) << c.what;
            EXPECT_EQ(ahead->jump_preroll_frames(), prerolled) << c.what;
            float heard = 0.0f;
            for (std::uint64_t b = 1; b < 40; ++b) {
                both(jump + b * 64);
                heard = std::max(heard, std::fabs(l[0]));
            }
            EXPECT_GT(heard, 0.1f) << c.what;  // the lead's output came through
        };
        jump_and_play(c.prerolled);
        // The next pass renders ahead on the states the first return let go.
        for (std::uint64_t at = jump + 40 * 64; at < kEnd; at += 64) {
            both(at);
            ahead->ready_return(start, kEnd, at + 64, 64);
        }
        jump_and_play(jump == start ? held : all);
    }
}

// A loop's return with tracks played behind the graph feeding a lead: their chains begin the
// return's stream in band over the callbacks before it, so its callback runs none of their frames,
// and the output is the same to the bit as a processor that fills and pre-rolls them at the return.
TEST(RenderProcessor, ALoopReturnFeedsItsTracksPlayedBehindAheadAndPlaysTheSame) {
    constexpr std::uint64_t kStart = 10000, kEnd = kStart + 100 * 64, kNone = ~0ull;
    constexpr std::uint32_t kSplice = 240;  // the return's crossfade, when rendered as the transport does
    struct Case {
        const char* what;
        bool bus;                             // the lead on a bus the two tracks play into, else on the master
        bool splice;                          // the continuation past the loop's end rendered before the jump
        std::size_t ready_from;               // the first callback before the return that readies it
        std::uint64_t swap_at, off_at;        // a swap, or the loop turned off, at that block
        std::int64_t jump_to;                 // from kStart
        std::uint64_t prerolled;              // track frames the jump pre-rolls in its own call
        bool told = false;                    // the transport tells the return before the jump
    };
    const Case cases[] = {
        {"the whole pass", false, false, 0, kNone, kNone, 0, 0},
        {"with the return's crossfade: a switch a little late", false, true, 0, kNone, kNone, 0, 2 * 16},
        {"readied a block late: the rest at the return", false, false, 36, kNone, kNone, 0, 2 * 64},
        {"the loop set late: filled at the return", false, false, 50, kNone, kNone, 0, 2 * 2048},
        {"a seek inside the window", false, false, 0, kNone, kNone, 1000, 3 * 2048},
        {"a swap inside the window", false, false, 0, 60, kNone, 0, 2 * 2048},
        {"the lead on a bus", true, false, 0, kNone, kNone, 0, 2048},
        {"the loop turned off inside the window", false, true, 0, kNone, 60, 0, 0},
        {"told by the transport's wrap", false, true, 0, kNone, kNone, 0, 2 * 16, true},
    };
    const auto session = [](bool bus) {
        return lead_session(bus, [bus](TrackNode& t, std::uint64_t id) {
            t.downstream_latency = 2048;
            if (id < 3) {
                auto behind = latency_node(2048);
                behind->set_played_behind(2048);
                t.inserts.push_back(insert_of(gain_node(0.5f), 10 * id));
                t.inserts.push_back(insert_of(behind, 10 * id + 1));
                t.latency = 2048;
                if (bus) t.bus_output = 3;
            }
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plain = live(session(c.bus)), ahead = live(session(c.bus));
        const std::uint64_t all = (c.bus ? 4u : 3u) * 2048, held = c.bus ? 2048 : c.splice ? 2 * 16 : 0;
        const std::uint64_t start = kStart, end = kEnd;
        if (c.splice)
            for (auto* p : {plain.get(), ahead.get()}) p->splice_loop_return(start, end, kSplice);
        std::vector<float> l(64), r(64), l2(64), r2(64);
        // Past `differs`, the track given up starts afresh: its built-in stages' memories differ.
        std::uint64_t differs = kNone;
        double heard = 0.0, heard_ahead = 0.0;
        const auto both = [&](std::uint64_t at, std::size_t n = 64) {
            std::span<float> pl(l.data(), n), pr(r.data(), n), al(l2.data(), n), ar(r2.data(), n);
            ASSERT_TRUE(plain->render_block(at, pl, pr));
            ASSERT_TRUE(ahead->render_block(at, al, ar));
            if (at + n <= differs) {
                ASSERT_TRUE(std::equal(pl.begin(), pl.end(), al.begin())) << " at " << at;
                ASSERT_TRUE(std::equal(pr.begin(), pr.end(), ar.begin())) << " at " << at;
            }
            for (std::size_t i = 0; i < n; ++i) {
                heard += double(pl[i]) * pl[i];
                heard_ahead += double(al[i]) * al[i];
            }
        };
        const auto swap = [&](std::unique_ptr<RenderProcessor>& old) {
            auto next = live(std::make_shared<RenderGraph>(*old->graph()));
            next->plan_takeover(*old->graph());
            next->take_over(*old);
            old = std::move(next);
        };
        bool looping = true;
        const auto pass = [&](std::uint64_t from, std::size_t first_ready, bool first) {
            for (std::uint64_t at = from, b = (from - kStart) / 64; at < end; at += 64, ++b) {
                if (first && b == c.swap_at) {
                    swap(plain);
                    swap(ahead);
                }
                if (first && b == c.off_at) {
                    looping = false;
                    for (auto* p : {plain.get(), ahead.get()}) p->splice_loop_return(start, start, 0);
                    // The tracks' chains are given up and start afresh, heard through the lead.
                    differs = at + 2048;
                }
                both(at);
                if (looping && b >= first_ready) ahead->ready_return(start, end, at + 64, 64);
            }
            if (c.splice && looping)
                for (std::uint32_t done = 0; done < kSplice; done += 64) both(end + done, std::min<std::uint32_t>(64, kSplice - done));
        };
        pass(kStart, c.ready_from, true);
        if (!looping) {
            // Playing on past the loop's end: the track comes back within its read-ahead.
            for (std::uint64_t at = end; at < end + 80 * 64; at += 64) both(at);
            EXPECT_GT(heard_ahead, 0.8 * heard);
            continue;
        }
        const std::uint64_t jump = kStart + static_cast<std::uint64_t>(c.jump_to);
        const auto jump_and_play = [&](std::uint64_t prerolled) {
            if (c.told)
                for (auto* p : {plain.get(), ahead.get()}) p->reset_for_return();
            both(jump);
            EXPECT_EQ(plain->jump_preroll_frames(), all);
            EXPECT_EQ(ahead->jump_preroll_frames(), prerolled);
            float loudest = 0.0f;
            for (std::uint64_t b = 1; b < 40; ++b) {
                both(jump + b * 64);
                loudest = std::max(loudest, std::fabs(l[0]));
            }
            EXPECT_GT(loudest, 0.05f);  // the lead's output came through
        };
        jump_and_play(c.prerolled);
        // The next pass feeds ahead again, from the states the first return left.
        pass(jump + 40 * 64, 0, false);
        if (jump != start) {
            both(start);
            for (std::uint64_t b = 1; b < 40; ++b) both(start + b * 64);
            EXPECT_EQ(ahead->jump_preroll_frames(), held);
            continue;
        }
        jump_and_play(held);
    }
}

// A seek or a start with a lead played behind the graph, while the transport holds its place:
// each held call renders as many pieces of the jump's pre-roll as fit 4 of its blocks, whatever
// its deadline, so the place is heard after a number of calls its block size alone gives; the
// block's call then renders none of it (or what the hold left), and the output is the same to the
// bit as a jump that pre-rolls all of it in its block's call.
TEST(RenderProcessor, AJumpPreparedWhileHeldPreRollsAShareACallFixedByItsBlockAndPlaysTheSame) {
    // Held, the track played behind into the lead runs from its own chain's latency on besides,
    // the pieces before the others join.
    constexpr std::uint64_t kAt = 20000, kAll = 3 * 2048, kHeld = kAll + 2048;
    enum class Deadline { None, LongPast, FarOff };
    struct Case {
        const char* what;
        std::size_t frames;        // a call's and a block's
        Deadline deadline;
        bool bus;                  // the lead on a bus the first two tracks play into, else on the master
        std::size_t calls;         // held calls at most
        std::uint64_t block_at;    // the block's place, from kAt
        bool stopped;              // the transport stopped in between
        std::size_t held;          // calls that return true
        std::uint64_t prerolled;   // track frames the block's call pre-rolls
    };
    const Case cases[] = {
        {"64 frames: a piece a call", 64, Deadline::None, false, 100, 0, false, 15, 0},
        {"64 frames, the deadline long past", 64, Deadline::LongPast, false, 100, 0, false, 15, 0},
        {"64 frames, the deadline far off", 64, Deadline::FarOff, false, 100, 0, false, 15, 0},
        {"32 frames: still a piece a call", 32, Deadline::FarOff, false, 100, 0, false, 15, 0},
        {"128 frames: two pieces a call", 128, Deadline::None, false, 100, 0, false, 7, 0},
        {"192 frames: three pieces a call", 192, Deadline::LongPast, false, 100, 0, false, 5, 0},
        {"256 frames: four pieces a call", 256, Deadline::FarOff, false, 100, 0, false, 3, 0},
        {"the hold ends early: the rest in the block's call", 64, Deadline::None, false, 3, 0, false, 3,
         kHeld - 3 * 256},
        {"the block elsewhere", 64, Deadline::None, false, 100, 1000, false, 15, kAll},
        {"stopped in between", 64, Deadline::None, false, 100, 0, true, 15, kAll},
        {"the lead on a bus", 64, Deadline::FarOff, true, 100, 0, false, 15, 0},
    };
    const auto session = [](bool bus) {
        return lead_session(bus, [bus](TrackNode& t, std::uint64_t id) {
            t.downstream_latency = bus && id == 3 ? 0 : 2048;
            if (bus && id < 3) t.bus_output = 3;
            if (id == 1) {
                auto behind = latency_node(2048);
                behind->set_played_behind(2048);
                t.inserts.push_back(insert_of(behind, 4));
                t.latency = 2048;
            }
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plain = live(session(c.bus)), held = live(session(c.bus));
        const std::size_t n = c.frames;
        std::vector<float> l(n), r(n), l2(n), r2(n);
        const auto both = [&](std::uint64_t at) {
            ASSERT_TRUE(plain->render_block(at, l, r));
            ASSERT_TRUE(held->render_block(at, l2, r2));
            ASSERT_EQ(l, l2) << " at " << at;
            ASSERT_EQ(r, r2) << " at " << at;
        };
        for (std::uint64_t b = 0; b < 10; ++b) both(10000 + b * n);
        const auto now = Budget::Clock::now();
        held->set_live_budget(c.deadline == Deadline::None       ? Budget{}
                              : c.deadline == Deadline::LongPast ? Budget{now - std::chrono::hours(1)}
                                                                 : Budget{now + std::chrono::hours(1)});
        std::size_t calls = 0;
        while (calls < c.calls && held->prepare_jump(kAt, n)) ++calls;
        EXPECT_EQ(calls, c.held);
        if (c.stopped) held->reset_graph_state();
        const std::uint64_t at = kAt + c.block_at;
        both(at);
        EXPECT_EQ(plain->jump_preroll_frames(), kAll);
        EXPECT_EQ(held->jump_preroll_frames(), c.prerolled);
        const std::uint64_t blocks = 40 * 64 / n;
        float loudest = 0.0f;
        for (std::uint64_t b = 1; b < blocks; ++b) {
            both(at + b * n);
            loudest = std::max(loudest, std::fabs(l[0]));
        }
        EXPECT_GT(loudest, 0.05f);
        EXPECT_FALSE(held->prepare_jump(at + blocks * n, n)) << "playing on from there needs no pre-roll";
    }
}

TEST(RenderProcessor, SilentMasterSkipsTracksButStillCapturesInput) {
    TrackNode t = processed_track(1);
    t.sources.push_back(whole_clip(make_audio(512, 2, [](std::size_t, std::size_t) { return 1.0f; }), 0));
    auto g = graph_of({t});
    auto input = std::make_shared<FakeLiveInput>();
    g->input_capture = input;
    g->master_gain = 0.0f;
    auto p = live(g);
    std::vector<float> l(256, 9.0f), r(256, 9.0f);
    ASSERT_TRUE(p->render_block(0, l, r));
    EXPECT_EQ(l, std::vector<float>(256, 0.0f));
    EXPECT_EQ(std::get<1>(take_track_peaks(*g->meters)[0]), 0u);
    EXPECT_EQ(input->playing_blocks, 1);
}

TEST(RenderProcessor, SendToAnEarlierTrackIsNotHeard) {
    TrackNode bus = plain_track(1);
    bus.is_bus = true;
    TrackNode source = plain_track(2);
    source.sources.push_back(whole_clip(make_audio(512, 2, [](std::size_t, std::size_t) { return 1.0f; }), 0));
    source.sends.push_back(SendLink{std::nullopt, 0, 0, 1.0f, false});
    source.no_main_output = true;
    auto g = graph_of({bus, source});
    auto p = offline(g, 256);
    EXPECT_FALSE(p->parallel_allowed());
    const auto out = render_left(*p, 0, 2, 256);
    EXPECT_EQ(out, std::vector<float>(512, 0.0f));
}

// A plug-in that plays what its side-chain input gives.
class SideOut : public TestProcessor {
public:
    using TestProcessor::TestProcessor;

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent>, std::span<const NoteEvent>,
             std::span<const ControlEvent>, Budget) override {
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = i < sidechain_.size() ? sidechain_[i] : 0.0f;
        return true;
    }
};

// A track silent at its fader still gives what it feeds before the fader: a send, a side-chain.
TEST(RenderProcessor, ATrackSilentAtItsFaderStillFeedsWhatItTakesBeforeIt) {
    for (const bool by_send : {true, false}) {
        auto side_out = std::make_shared<TestNode>(0, [](auto log) { return std::make_unique<SideOut>(log); });
        TrackNode consumer = plain_track(1);
        consumer.is_bus = by_send;
        if (!by_send) {
            consumer.inserts.push_back(insert_of(side_out, 5));
            consumer.inserts[0].sidechain = InsertSidechain{model::TrackId{2}, true};
        }
        TrackNode source = plain_track(2);
        source.sources.push_back(whole_clip(make_audio(512, 2, [](std::size_t, std::size_t) { return 0.5f; }), 0));
        source.gain = 0.0f;
        if (by_send)
            source.sends.push_back(SendLink{std::nullopt, 1, 0, 1.0f, true});
        else
            source.sidechain_taps.push_back(SidechainTap{1, 0, 0, true});
        auto g = graph_of({source, consumer});
        auto p = offline(g, 256);
        const auto out = render_left(*p, 0, 2, 256);
        EXPECT_EQ(out[300], 0.5f) << (by_send ? "a send" : "a side-chain");
    }
}

// A ducker with a latency of its own: its input delayed by `latency`, scaled by one less the
// magnitude of its side input at the same frame; a call given no side input keys on silence, as
// a hosted plug-in's does.
class DelayedDuck : public TestProcessor {
public:
    DelayedDuck(std::shared_ptr<ProcessorLog> log, std::uint32_t latency)
        : TestProcessor(std::move(log)), ring_l_(latency, 0.0f), ring_r_(latency, 0.0f) {
        sidechain_.reserve(4096);
    }

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent>, std::span<const NoteEvent>,
             std::span<const ControlEvent>, Budget) override {
        for (std::size_t i = 0; i < l.size(); ++i) {
            const float g = 1.0f - (i < sidechain_.size() ? std::fabs(sidechain_[i]) : 0.0f);
            l[i] = std::exchange(ring_l_[cursor_], l[i] * g);
            r[i] = std::exchange(ring_r_[cursor_], r[i] * g);
            cursor_ = (cursor_ + 1) % ring_l_.size();
        }
        sidechain_.clear();
        return true;
    }
    void on_reset() override {
        std::fill(ring_l_.begin(), ring_l_.end(), 0.0f);
        std::fill(ring_r_.begin(), ring_r_.end(), 0.0f);
        cursor_ = 0;
    }

private:
    std::vector<float> ring_l_, ring_r_;
    std::size_t cursor_ = 0;
};

// A track ducked by a plug-in played behind the graph, keyed by another track: after a start, a
// seek, a jump back or a loop's return, the live processor gives the plug-in its side input over
// the lead its chain is filled with, so what it plays is, to the bit, what a render from that
// place plays. Without those frames the duck would come in a lead late.
TEST(RenderProcessor, ASideChainIntoAPlugInPlayedBehindRidesEveryJumpAsARenderPlaysIt) {
    static constexpr std::uint32_t kLead = 2048;
    static constexpr std::uint64_t kAt = 30000, kFrames = 3 * kLead;
    enum class Key { Track, Hosted, Bus };
    struct Case {
        const char* what;
        std::size_t block;
        bool pre_fader;
        Key key;
        std::optional<std::uint64_t> from;  // played from there before the jump; none: a start
        bool held;                          // the pre-roll rendered over held callbacks first
        bool returns;                       // the jump is the return of a loop from `from` on
        bool into_lead;                     // the ducked track plays into a bus with a lead behind
    };
    const Case cases[] = {
        {"a start", 256, true, Key::Track, std::nullopt, false, false, false},
        {"a start at 64 frames, held", 64, true, Key::Track, std::nullopt, true, false, false},
        {"a start at 1000 frames", 1000, true, Key::Track, std::nullopt, false, false, false},
        {"a seek, after the fader", 256, false, Key::Track, kAt - 9000, false, false, false},
        {"a jump back, held", 64, true, Key::Track, kAt + 9000, true, false, false},
        {"a loop's return", 64, true, Key::Track, kAt + 9000, false, true, false},
        {"keyed by a track played behind itself", 256, true, Key::Hosted, kAt + 9000, false, false, false},
        {"keyed by a bus, after its fader", 1000, false, Key::Bus, kAt - 9000, false, false, false},
        {"keyed by a bus, held", 64, true, Key::Bus, std::nullopt, true, false, false},
        {"a loop's return keyed by a bus", 1000, true, Key::Bus, kAt + 9000, false, true, false},
        {"ducked into a lead: its chain joins the pre-roll", 256, true, Key::Track, kAt - 9000, false, false, true},
        {"ducked into a lead, held", 64, false, Key::Hosted, std::nullopt, true, false, true},
    };
    // The key: a gate at 0.6 that opens inside the lead after the jump and shuts after it.
    const auto gate = make_audio(60000, 2, [](std::size_t, std::size_t i) {
        return i >= kAt + 300 && i < kAt + 2500 ? 0.6f : 0.0f;
    });
    const auto session = [&](const Case& c) {
        model::Project project = model::project_new("duck", 48000, 120.0);
        const bool bus = c.key == Key::Bus;
        for (std::uint64_t id = 1; id <= 4; ++id) {
            if ((id == 1 && !bus) || (id == 4 && !c.into_lead)) continue;
            model::Track t = model::track_new(model::TrackId{id}, "t");
            if (id == 1) t.output = model::TrackId{2};
            if ((id == 2 && bus) || id == 4) t.bus = model::BusKind::Effect;
            if (id == 3 && c.into_lead) t.output = model::TrackId{4};
            project.tracks.push_back(t);
        }
        std::vector<TrackNode> nodes;
        TrackNode feeding = plain_track(1), key = plain_track(2), ducked = plain_track(3);
        (bus ? feeding : key).sources.push_back(whole_clip(gate, 0));
        key.is_bus = bus;
        key.gain = 0.5f;
        if (c.key == Key::Hosted) {
            auto own = latency_node(kLead);
            own->set_played_behind(kLead);
            key.inserts.push_back(insert_of(own, 7));
            key.latency = kLead;
        }
        ducked.sources.push_back(whole_clip(noise_audio(60000, 2, 5), 0));
        auto duck = std::make_shared<TestNode>(
            kLead, [](std::shared_ptr<ProcessorLog> log) { return std::make_unique<DelayedDuck>(std::move(log), kLead); });
        duck->set_played_behind(kLead);
        ducked.inserts.push_back(insert_of(duck, 8));
        ducked.inserts[0].sidechain = InsertSidechain{model::TrackId{2}, c.pre_fader};
        ducked.latency = kLead;
        if (bus) nodes.push_back(feeding);
        nodes.push_back(key);
        nodes.push_back(ducked);
        if (c.into_lead) {
            auto lead = latency_node(kLead);
            lead->set_played_behind(kLead);
            TrackNode group = plain_track(4);
            group.is_bus = true;
            group.inserts.push_back(insert_of(lead, 9));
            group.latency = kLead;
            nodes.push_back(group);
        }
        route_graph(project, nodes, {}, false);
        return graph_of(nodes);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.block;
        const std::size_t blocks = (kFrames + n - 1) / n;
        std::vector<float> want_l(blocks * n), want_r(blocks * n), l(blocks * n), r(blocks * n);
        auto rendered = offline(session(c), n);
        for (std::size_t b = 0; b < blocks; ++b)
            ASSERT_TRUE(rendered->render_block(kAt + b * n, std::span<float>(want_l).subspan(b * n, n),
                                               std::span<float>(want_r).subspan(b * n, n)));
        auto played = live(session(c), n);
        const std::uint64_t end = c.from.value_or(0) + 10 * n;
        if (c.returns) played->splice_loop_return(kAt, end, 240);
        for (std::uint64_t at = c.from.value_or(0); c.from && at < end; at += n) {
            ASSERT_TRUE(played->render_block(at, std::span<float>(l).first(n), std::span<float>(r).first(n)));
            if (c.returns) played->ready_return(kAt, end, at + n, n);
        }
        if (c.returns) played->reset_for_return();
        std::size_t held = 0, allocations = 0;
        bool played_all = true;
        {
            ::daw::testsupport::CountAllocations counter;
            while (c.held && played->prepare_jump(kAt, n)) ++held;
            for (std::size_t b = 0; b < blocks; ++b)
                played_all = played_all && played->render_block(kAt + b * n, std::span<float>(l).subspan(b * n, n),
                                                                std::span<float>(r).subspan(b * n, n));
            allocations = counter.count();
        }
        ASSERT_TRUE(played_all);
        EXPECT_EQ(held > 0, c.held) << "the key's lead is pre-rolled over held callbacks";
        EXPECT_EQ(allocations, 0u) << "the jump allocates nothing";
        std::size_t same = 0;  // frames from the jump that play as rendered
        while (same < l.size() && l[same] == want_l[same] && r[same] == want_r[same]) ++same;
        EXPECT_EQ(same, l.size()) << "differs from frame " << kAt + same;
        EXPECT_NE(want_l[1000], 0.0f);  // sound compared, not silence
    }
}

// Track 1 plays an impulse at frame 1000 dry to the master and through a send into bus 2,
// whose plug-in delays by 100 frames; a third track carries the same impulse through its
// own 37-frame plug-in. Every path lines up at frame 1000.
TEST(RenderProcessor, LatencyCompensationAlignsEveryPath) {
    model::Project project = model::project_new("latency", 48000, 120.0);
    for (std::uint64_t id : {1, 3, 2}) {
        model::Track t = model::track_new(model::TrackId{id}, "t");
        if (id == 2) t.bus = model::BusKind::Effect;
        if (id == 1) t.sends.push_back({model::TrackId{2}, 0.0f, false, false});
        project.tracks.push_back(t);
    }
    auto impulse = make_audio(4000, 2, [](std::size_t, std::size_t i) { return i == 1000 ? 1.0f : 0.0f; });
    TrackNode dry = plain_track(1);
    dry.sources.push_back(whole_clip(impulse, 0));
    TrackNode own = plain_track(3);
    own.sources.push_back(whole_clip(impulse, 0));
    own.inserts.push_back(insert_of(latency_node(37)));
    own.latency = 37;
    TrackNode bus = plain_track(2);
    bus.is_bus = true;
    bus.inserts.push_back(insert_of(latency_node(100)));
    bus.latency = 100;
    std::vector<TrackNode> nodes{dry, own, bus};
    route_graph(project, nodes, {}, false);
    EXPECT_EQ(nodes[0].downstream_latency, 100u);
    EXPECT_EQ(nodes[0].output_delay, 100u);
    auto g = graph_of(nodes);
    for (std::size_t block : {64u, 256u, 1000u}) {
        auto p = offline(g, block);
        const auto out = render_left(*p, 0, 3000 / block + 1, block);
        for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(out[i], i == 1000 ? 3.0f : 0.0f) << i << " block " << block;
    }
}

TEST(RenderProcessor, GraphSwapKeepsUnchangedClipsPlayingWithoutResets) {
    auto audio = noise_audio(48000, 2, 7);
    auto node = gain_node(0.5f);
    auto make_graph = [&] {
        TrackNode t = plain_track(1);
        ClipSource s = whole_clip(audio, 0, 11);
        s.transpose = 3.0;
        t.sources.push_back(s);
        t.inserts.push_back(insert_of(node));
        return graph_of({t});
    };
    auto reference = live(make_graph());
    const auto expected = render_left(*reference, 0, 9, 256);

    auto old_graph = make_graph();
    auto old_processor = live(old_graph);
    render_left(*old_processor, 0, 8, 256);
    const int resets = node->log()->resets_requested;
    auto swapped_graph = make_graph();
    auto swapped = live(swapped_graph);
    swapped->plan_takeover(*old_graph);
    swapped->take_over(*old_processor);
    const auto block = render_left(*swapped, 8 * 256, 1, 256);
    EXPECT_EQ(block, std::vector<float>(expected.begin() + 8 * 256, expected.end()));
    EXPECT_EQ(node->log()->resets_requested, resets);

    // Planned against another graph, nothing carries over: the shifter starts afresh and sounds
    // different, and the plug-in resets as after a jump.
    auto fresh = live(make_graph());
    fresh->plan_takeover(*old_graph);
    fresh->take_over(*swapped);
    EXPECT_FALSE(fresh->position_known());
    EXPECT_NE(render_left(*fresh, 9 * 256, 1, 256), render_left(*reference, 9 * 256, 1, 256));
    EXPECT_EQ(node->log()->resets_requested, resets + 1);
}

// A clip shifted as it plays, split into parts that go on from one another (in two, in three, at
// a block's edge or inside one), sounds as it did whole, and so does the split made while it plays.
TEST(RenderProcessor, AClipShiftedAsItPlaysSoundsTheSameSplit) {
    auto audio = noise_audio(48000, 2, 9);
    const auto graph_split_at = [&](std::vector<std::uint64_t> cuts) {
        TrackNode t = plain_track(1);
        ClipSource whole = whole_clip(audio, 0, 11);
        whole.transpose = 3.0;
        cuts.push_back(whole.frames);
        std::uint64_t from = 0, id = 11;
        for (const std::uint64_t cut : cuts) {
            ClipSource part = whole;
            part.clip_id = model::ClipId{id++};
            part.start = part.source_frame = from;
            part.frames = cut - from;
            t.sources.push_back(part);
            from = cut;
        }
        return graph_of({t});
    };
    const auto expected = render_left(*live(graph_split_at({})), 0, 16, 256);
    for (const auto& cuts : std::vector<std::vector<std::uint64_t>>{{2048}, {1000}, {700, 2900}})
        EXPECT_EQ(render_left(*live(graph_split_at(cuts)), 0, 16, 256), expected) << cuts.front();

    auto old_graph = graph_split_at({});
    auto playing = live(old_graph);
    render_left(*playing, 0, 8, 256);
    auto split = live(graph_split_at({2500}));
    split->plan_takeover(*old_graph);
    split->take_over(*playing);
    EXPECT_EQ(render_left(*split, 8 * 256, 8, 256), std::vector<float>(expected.begin() + 8 * 256, expected.end()));
}

TEST(RenderProcessor, TakeOverFindsStatesByTrackAndClipWhereverTheyMoved) {
    auto first = noise_audio(48000, 2, 1), second = noise_audio(48000, 1, 2), third = noise_audio(48000, 2, 3);
    auto shifted = [](SharedAudio audio, std::uint64_t start, std::uint64_t id, double transpose) {
        ClipSource s = whole_clip(std::move(audio), start, id);
        s.transpose = transpose;
        return s;
    };
    TrackNode a = plain_track(1);
    a.sources = {shifted(first, 0, 1, 3.0), shifted(second, 100, 2, -5.0)};
    TrackNode b = plain_track(2);
    b.sources = {shifted(third, 50, 3, 7.0)};
    auto old_graph = graph_of({a, b});
    auto reference = live(old_graph);
    const auto expected = render_left(*reference, 0, 9, 256);

    auto old_processor = live(old_graph);
    render_left(*old_processor, 0, 8, 256);
    // The tracks swap places, and so do track 1's clips: every shifter still carries on.
    std::swap(a.sources[0], a.sources[1]);
    auto swapped = live(graph_of({b, a}));
    swapped->plan_takeover(*old_graph);
    swapped->take_over(*old_processor);
    EXPECT_EQ(render_left(*swapped, 8 * 256, 1, 256), std::vector<float>(expected.begin() + 8 * 256, expected.end()));
}

// An instrument that keeps every note event it is given, with the block's first frame.
struct HeardNote {
    std::uint64_t call;
    NoteEvent event;
    bool operator==(const HeardNote&) const = default;
};
class NoteListener : public TestProcessor {
public:
    NoteListener(std::shared_ptr<ProcessorLog> log, std::shared_ptr<std::vector<HeardNote>> heard)
        : TestProcessor(std::move(log)), heard_(std::move(heard)) {}

protected:
    bool run(std::span<float>, std::span<float>, std::span<const ParamEvent>, std::span<const NoteEvent> notes,
             std::span<const ControlEvent>, Budget) override {
        for (const NoteEvent& n : notes) heard_->push_back({static_cast<std::uint64_t>(log_->calls), n});
        return true;
    }
    std::shared_ptr<std::vector<HeardNote>> heard_;
};

// An edit while playing that takes a held note's clip away (muted, moved, deleted) ends the note
// in the first block of the new graph; a note the new graph still sounds keeps its voice, one it
// sounds anew (its clip or track back) starts there, and an unchanged graph sends nothing of its
// own.
TEST(RenderProcessor, ASwapEndsTheHeldNotesTheNewGraphNoLongerSounds) {
    auto heard = std::make_shared<std::vector<HeardNote>>();
    auto node = std::make_shared<TestNode>(0, [heard](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<NoteListener>(std::move(log), heard);
    });
    auto graph_with = [&](std::vector<ScheduledNote> notes) {
        TrackNode t = plain_track(1);
        t.instrument = InstrumentNode{insert_of(node), build_midi_schedule(std::move(notes), {})};
        return graph_of({t});
    };
    const ScheduledNote a{100, 40000, 0.8f, 60, 0}, b{100, 40000, 0.8f, 64, 2};
    auto first_graph = graph_with({a, b});
    auto first = live(first_graph);
    render_left(*first, 0, 8, 256);
    ASSERT_EQ(heard->size(), 2u);

    auto same_graph = graph_with({a, b});
    auto same = live(same_graph);
    same->plan_takeover(*first_graph);
    same->take_over(*first);
    render_left(*same, 8 * 256, 2, 256);
    EXPECT_EQ(heard->size(), 2u) << "nothing changed for the notes";

    auto cut_graph = graph_with({b});
    auto cut = live(cut_graph);
    cut->plan_takeover(*same_graph);
    cut->take_over(*same);
    const int resets = node->log()->resets_requested;
    render_left(*cut, 10 * 256, 2, 256);
    ASSERT_EQ(heard->size(), 3u);
    EXPECT_EQ(heard->back().event, (NoteEvent{0, 0.0f, 60, 0, 0})) << "key 60 ends at the first frame";
    EXPECT_EQ(heard->back().call, static_cast<std::uint64_t>(node->log()->calls - 1));
    EXPECT_EQ(node->log()->resets_requested, resets);

    // The track muted: it takes no part in the mix, and its instrument still hears the end.
    auto muted_graph = graph_with({b});
    muted_graph->tracks[0].active = false;
    auto muted = live(muted_graph);
    muted->plan_takeover(*cut_graph);
    muted->take_over(*cut);
    render_left(*muted, 12 * 256, 2, 256);
    ASSERT_EQ(heard->size(), 4u);
    EXPECT_EQ(heard->back().event, (NoteEvent{0, 0.0f, 64, 2, 0}));

    // Back in the mix mid-note, then a clip put back under the place: each note that spans it
    // starts at the first frame, as after a jump, and only once.
    auto unmuted_graph = graph_with({b});
    auto unmuted = live(unmuted_graph);
    unmuted->plan_takeover(*muted_graph);
    unmuted->take_over(*muted);
    render_left(*unmuted, 14 * 256, 2, 256);
    ASSERT_EQ(heard->size(), 5u);
    EXPECT_EQ(heard->back().event, (NoteEvent{0, 0.8f, 64, 2, 1}));
    auto back_graph = graph_with({a, b});
    auto back = live(back_graph);
    back->plan_takeover(*unmuted_graph);
    back->take_over(*unmuted);
    render_left(*back, 16 * 256, 2, 256);
    ASSERT_EQ(heard->size(), 6u);
    EXPECT_EQ(heard->back().event, (NoteEvent{0, 0.8f, 60, 0, 1}));
}

// An instrument that keeps every controller change it is given, with the block it came in.
struct HeardControl {
    std::uint64_t call;
    ControlEvent event;
};
class ControlListener : public TestProcessor {
public:
    ControlListener(std::shared_ptr<ProcessorLog> log, std::shared_ptr<std::vector<HeardControl>> heard)
        : TestProcessor(std::move(log)), heard_(std::move(heard)) {}

protected:
    bool run(std::span<float>, std::span<float>, std::span<const ParamEvent>, std::span<const NoteEvent>,
             std::span<const ControlEvent> controls, Budget) override {
        for (const ControlEvent& c : controls) heard_->push_back({static_cast<std::uint64_t>(log_->calls), c});
        return true;
    }
    std::shared_ptr<std::vector<HeardControl>> heard_;
};

// An edit while playing that takes away the clip that holds the pedal down or a bend (muted, moved,
// deleted) gives the instrument, with the end of the note, what the new graph's clips hold at the
// place, their rest where none sets them: else the pedal would hold the ended note, and every
// note after it, on until the next jump. What the new graph's clips still hold is not given again.
TEST(RenderProcessor, ASwapGivesBackTheControllersTheNewGraphsClipsNoLongerHold) {
    const ScheduledNote note{100, 40000, 0.8f, 60, 0};
    const ScheduledControl down{100, 1.0f, 0, 64}, bent{100, 0.75f, 3, 129};
    struct Case {
        const char* label;
        std::vector<ScheduledControl> kept;  // the new graph's controllers
        bool muted;
        std::vector<ControlEvent> given;  // in the new graph's first block
    };
    const Case cases[] = {
        {"nothing changed", {down, bent}, false, {}},
        {"the clip taken away", {}, false, {{0, 0.0f, 0, 64}, {0, 0.5f, 3, 129}}},
        {"the pedal held by another clip", {{50, 1.0f, 0, 64}}, false, {{0, 0.5f, 3, 129}}},
        {"the pedal lifted by another clip before the place", {down, bent, {1000, 0.0f, 0, 64}}, false, {{0, 0.0f, 0, 64}}},
        {"the track muted", {down, bent}, true, {{0, 0.0f, 0, 64}, {0, 0.5f, 3, 129}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto heard = std::make_shared<std::vector<HeardControl>>();
        auto node = std::make_shared<TestNode>(0, [heard](std::shared_ptr<ProcessorLog> log) {
            return std::make_unique<ControlListener>(std::move(log), heard);
        });
        auto graph_with = [&](std::vector<ScheduledNote> notes, std::vector<ScheduledControl> controls) {
            TrackNode t = plain_track(1);
            t.instrument = InstrumentNode{insert_of(node), build_midi_schedule(std::move(notes), std::move(controls))};
            return graph_of({t});
        };
        auto first_graph = graph_with({note}, {down, bent});
        auto first = live(first_graph);
        render_left(*first, 0, 8, 256);
        heard->clear();
        const auto swap_block = static_cast<std::uint64_t>(node->log()->calls + 1);
        auto next_graph = graph_with(c.kept.empty() ? std::vector<ScheduledNote>{} : std::vector{note}, c.kept);
        next_graph->tracks[0].active = !c.muted;
        auto next = live(next_graph);
        next->plan_takeover(*first_graph);
        next->take_over(*first);
        render_left(*next, 8 * 256, 2, 256);
        std::vector<ControlEvent> given;
        for (const HeardControl& h : *heard) {
            EXPECT_EQ(h.call, swap_block) << "in the first block after the swap";
            given.push_back(h.event);
        }
        EXPECT_EQ(given, c.given);
    }
}

// An instrument the next graph leaves out (bypassed, removed, replaced) is told to end its notes
// once it is no longer heard: at the swap, or after its side of the swap's crossfade; one the
// next graph runs on, wherever, is not.
TEST(RenderProcessor, AnInstrumentLeftOutOfTheNextGraphEndsItsNotesOnceItIsNoLongerHeard) {
    auto node = gain_node(1.0f);
    auto graph_with = [&](bool instrument, std::uint64_t track_id = 1) {
        TrackNode t = plain_track(track_id);
        if (instrument) t.instrument = InstrumentNode{insert_of(node), build_midi_schedule({{100, 40000, 0.8f, 60, 0}}, {})};
        return graph_of({t, plain_track(7)});
    };
    struct Case {
        const char* label;
        bool instrument_after;
        std::uint64_t track_after;
        std::uint32_t crossfade;
        int ended_at_swap, ended_after;
    };
    for (const Case& c : {Case{"bypassed, no crossfade", false, 1, 0, 1, 1}, Case{"bypassed, crossfaded", false, 1, 128, 0, 1},
                          Case{"kept", true, 1, 128, 0, 0}, Case{"moved to another track", true, 2, 128, 0, 0}}) {
        SCOPED_TRACE(c.label);
        auto before_graph = graph_with(true);
        auto before = live(before_graph);
        render_left(*before, 0, 4, 256);
        const int ended = node->log()->notes_ended;
        auto after_graph = graph_with(c.instrument_after, c.track_after);
        auto after = live(after_graph);
        after->plan_takeover(*before_graph);
        std::vector<float> l(256), r(256);
        std::unique_ptr<RenderProcessor> released;
        int ended_at_swap = 0;
        std::size_t allocations = 0;
        {
            ::daw::testsupport::CountAllocations counter;
            after->take_over(before, c.crossfade);
            ended_at_swap = node->log()->notes_ended - ended;
            for (std::uint64_t b = 4; b < 6; ++b) ASSERT_TRUE(after->render_block(b * 256, l, r));
            released = after->release_faded();
            allocations = counter.count();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(ended_at_swap, c.ended_at_swap);
        EXPECT_EQ(released != nullptr, c.crossfade > 0 && c.ended_after > 0) << "the old side played its crossfade";
        EXPECT_EQ(node->log()->notes_ended - ended, c.ended_after);
    }
}

TEST(RenderProcessor, LiveProcessPlaysTheLiveTrackWhileStopped) {
    TrackNode t = plain_track(1);
    auto sine = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<SineInstrument>(std::move(log), 48000.0);
    });
    t.instrument = InstrumentNode{insert_of(sine), build_midi_schedule({}, {})};
    t.gain = 0.5f;
    TrackNode other = processed_track(2);
    other.sources.push_back(whole_clip(make_audio(512, 2, [](std::size_t, std::size_t) { return 1.0f; }), 0));
    auto g = graph_of({t, other});
    auto midi = std::make_shared<FakeLiveMidi>();
    midi->pending.push_back(NoteEvent{0, 1.0f, 69, 0, 1});
    g->live_context = midi;
    g->live_track = model::TrackId{1};
    auto input = std::make_shared<FakeLiveInput>();
    input->value = 0.0f;
    g->input_capture = input;
    auto p = live(g);
    std::vector<float> l(256), r(256);
    ASSERT_TRUE(p->render_block(0, l, r));
    EXPECT_TRUE(p->position_known());
    ASSERT_TRUE(p->live_process(l, r));
    EXPECT_FALSE(p->position_known());
    EXPECT_EQ(input->stopped_blocks, 1);
    float peak = 0.0f;
    for (float v : l) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.125f, 1e-3);  // velocity 1 × 0.25, gain 0.5; the clip track stays out
    const auto peaks = take_track_peaks(*g->meters);
    EXPECT_NEAR(std::bit_cast<float>(std::get<1>(peaks[0])), 0.125f, 1e-3);
}

TEST(RenderProcessor, TheEndOfALiveNoteGoesToTheInstrumentThatGotIt) {
    using Given = std::vector<std::pair<int, int>>;  // (key, kind) from live input, in order
    struct Step {
        std::uint64_t live;  // the live track of the block's graph: a change swaps one in
        std::vector<NoteEvent> pushed;
        bool insert = false;  // a gain on the first track (the chain cross-faded when it comes)
    };
    const NoteEvent on60{0, 0.8f, 60, 0, 1}, off60{0, 0.0f, 60, 0, 0};
    const NoteEvent on62{0, 0.8f, 62, 0, 1}, off62{0, 0.0f, 62, 0, 0};
    const NoteEvent off61{0, 0.0f, 61, 0, 0};
    struct Case {
        const char* label;
        std::vector<Step> steps;
        Given first, second;
    };
    const Case cases[] = {
        {"the live track changed with the key down", {{1, {on60}}, {2, {}}, {2, {off60}}, {2, {}}}, {{60, 1}, {60, 0}}, {}},
        {"a key struck on the new live track ends there",
         {{1, {on60}}, {2, {on62}}, {2, {off62, off60}}, {2, {}}},
         {{60, 1}, {60, 0}},
         {{62, 1}, {62, 0}}},
        {"back to the first track, the key still down", {{1, {on60}}, {2, {}}, {1, {}}, {1, {off60}}}, {{60, 1}, {60, 0}}, {}},
        {"an edit that keeps the live track", {{1, {on60}}, {1, {}}, {1, {off60}}}, {{60, 1}, {60, 0}}, {}},
        {"a plug-in put on the live track with the key down",
         {{1, {on60}}, {1, {}, true}, {1, {}, true}, {1, {off60}, true}},
         {{60, 1}, {60, 0}},
         {}},
        {"the end of a key nobody holds", {{1, {off61}}, {2, {off61}}, {2, {}}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto instrument = [] {
            auto node = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
                return std::make_unique<SineInstrument>(std::move(log), 48000.0);
            });
            node->log()->notes.reserve(64);
            return node;
        };
        const auto first = instrument(), second = instrument();
        auto midi = std::make_shared<FakeLiveMidi>();
        const auto gain = gain_node(0.5f);
        auto graph_with = [&](const Step& step) {
            TrackNode a = plain_track(1), b = plain_track(2);
            a.instrument = InstrumentNode{insert_of(first), build_midi_schedule({}, {})};
            if (step.insert) a.inserts.push_back(insert_of(gain, 5));
            b.instrument = InstrumentNode{insert_of(second), build_midi_schedule({}, {})};
            auto g = graph_of({a, b});
            g->live_context = midi;
            g->live_track = model::TrackId{step.live};
            return g;
        };
        auto g = graph_with(c.steps.front());
        auto p = live(g);
        std::vector<std::unique_ptr<RenderProcessor>> retired;
        std::vector<float> l(64), r(64);
        std::uint64_t position = 0;
        const Step* was = &c.steps.front();
        for (const Step& step : c.steps) {
            if (step.live != was->live || step.insert != was->insert) {
                auto next_graph = graph_with(step);
                auto next = live(next_graph);
                next->plan_takeover(*g);
                next->take_over(p, 32);
                p = std::move(next);
                g = next_graph;
            }
            was = &step;
            midi->pending = step.pushed;
            ASSERT_TRUE(p->render_block(position, l, r));
            if (auto faded = p->release_faded()) retired.push_back(std::move(faded));
            position += l.size();
        }
        const auto given = [](const TestNode& node) {
            Given out;
            for (const NoteEvent& n : node.log()->notes) out.emplace_back(n.key, n.kind);
            return out;
        };
        EXPECT_EQ(given(*first), c.first);
        EXPECT_EQ(given(*second), c.second);
    }
}

TEST(RenderProcessor, LiveInputReachesOnlyTheLiveTarget) {
    TrackNode target = plain_track(1);
    TrackNode bystander = processed_track(2);
    auto g = graph_of({target, bystander});
    auto input = std::make_shared<FakeLiveInput>();
    input->value = 0.25f;
    input->channel_count = 1;
    g->input_capture = input;
    g->live_context = std::make_shared<FakeLiveMidi>();
    g->live_track = model::TrackId{1};
    auto p = live(g);
    std::vector<float> l(64), r(64);
    ASSERT_TRUE(p->render_block(0, l, r));
    EXPECT_FLOAT_EQ(l[10], 0.25f * 0.70710677f);
    input->monitor = false;
    ASSERT_TRUE(p->render_block(64, l, r));
    EXPECT_EQ(l[10], 0.0f);
}

TEST(RenderProcessor, MasterStageInsertsProbeAndVolume) {
    TrackNode t = processed_track(1);
    t.sources.push_back(whole_clip(make_audio(1024, 2, [](std::size_t, std::size_t) { return 0.5f; }), 0));
    auto g = graph_of({t});
    g->master_inserts.push_back(insert_of(gain_node(2.0f), 5));
    AutomationLane volume;
    volume.points = {{0, 0.0}, {512, -120.0}};
    volume.hold = true;
    g->master_volume = volume;
    auto p = offline(g, 256);
    p->set_chain_probe(new_chain_probe(ProbeTarget::master(), 1, 0, 1024, 48000, 256.0 / 48000.0));
    p->enable_render_stats();
    const auto out = render_left(*p, 0, 4, 256);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[600], 0.0f);
    auto probe = p->take_chain_probe();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->rows[0].peaks[0], 0.5f);
    EXPECT_EQ(probe->rows[1].peaks[3], 1.0f);  // after the insert, before the master volume
    auto stats = p->take_stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->master_insert_timings[0].calls, 4u);
    EXPECT_FALSE(p->take_stats());
}

TEST(RenderProcessor, CaptureSetNeedsOneEntryPerTrack) {
    auto g = graph_of({processed_track(1), processed_track(2)});
    auto p = offline(g, 64);
    p->set_capture_set(new_track_capture_set(1));
    EXPECT_FALSE(p->take_capture_set());
    TrackCaptureSet set = new_track_capture_set(2);
    set.capture[1] = new_capture_buffer(0, 64);
    p->set_capture_set(std::move(set));
    render_left(*p, 0, 1, 64);
    EXPECT_TRUE(p->take_capture_set()->capture[1].has_value());
}

// Everything a live graph can hold, rendered through jumps, a stop and a swap while counting
// heap allocations on the rendering thread.
std::shared_ptr<TestNode> posting_gain(const std::shared_ptr<CallOrder>& order, const std::string& name, float gain,
                                       bool split) {
    return std::make_shared<TestNode>(0, [=](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<Posting<GainProcessor>>(order, name, split, std::move(log), gain);
    });
}

// Four chains: A with two plug-ins, B into the bus D, the instrument C, and the bus D with a plug-in
// of its own; every plug-in works elsewhere when `split`.
std::shared_ptr<RenderGraph> four_chains(const std::shared_ptr<CallOrder>& order, bool split) {
    TrackNode a = plain_track(1);
    a.sources.push_back(whole_clip(noise_audio(4096, 2, 1), 0));
    a.inserts.push_back(insert_of(posting_gain(order, "a1", 0.5f, split), 1));
    a.inserts.push_back(insert_of(posting_gain(order, "a2", 0.25f, split), 2));
    TrackNode b = plain_track(2);
    b.sources.push_back(whole_clip(noise_audio(4096, 2, 2), 0));
    b.inserts.push_back(insert_of(posting_gain(order, "b", 0.8f, split), 3));
    b.bus_output = 3;
    TrackNode c = plain_track(3);
    auto sine = std::make_shared<TestNode>(0, [=](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<Posting<SineInstrument>>(order, "c", split, std::move(log), 48000.0);
    });
    c.instrument = InstrumentNode{insert_of(sine, 4), build_midi_schedule({{10, 3000, 0.7f, 60, 0}}, {})};
    TrackNode d = plain_track(4);
    d.is_bus = true;
    d.inserts.push_back(insert_of(posting_gain(order, "d", 2.0f, split), 5));
    return graph_of({a, b, c, d});
}

TEST(RenderProcessor, LiveChainsHandEveryReadyPluginOverBeforeWaitingForAny) {
    auto order = std::make_shared<CallOrder>();
    auto p = live(four_chains(order, true));
    std::vector<float> l(64), r(64);
    ASSERT_TRUE(p->render_block(0, l, r));
    // A, B and C start at once; the answers in are taken first, and each chain hands its next
    // plug-in over as the last comes back; the bus starts once B has passed its output.
    const std::vector<std::string> expected{"post a1",    "post b",  "post c",    "collect b", "collect c",
                                            "collect a1", "post a2", "collect a2", "post d",   "collect d"};
    EXPECT_EQ(order->calls, expected);
}

TEST(RenderProcessor, LiveChainsInStepsPlayWhatOneAfterAnotherPlays) {
    auto split_order = std::make_shared<CallOrder>(), whole_order = std::make_shared<CallOrder>();
    auto split = live(four_chains(split_order, true));
    auto whole = live(four_chains(whole_order, false));
    for (std::size_t block : {64u, 256u, 100u}) {
        SCOPED_TRACE(block);
        const std::uint64_t from = block == 100 ? 1000 : 0;  // the last one a jump
        const auto a = render_left(*split, from, 6, block), b = render_left(*whole, from, 6, block);
        ASSERT_EQ(a, b);
        EXPECT_NE(std::count(a.begin(), a.end(), 0.0f), static_cast<std::ptrdiff_t>(a.size()));
    }
    EXPECT_EQ(std::count_if(whole_order->calls.begin(), whole_order->calls.end(),
                            [](const std::string& c) { return c.starts_with("process"); }),
              static_cast<std::ptrdiff_t>(whole_order->calls.size()));
}

TEST(RenderProcessor, EveryPluginOfACallbackSharesItsOneBudget) {
    auto order = std::make_shared<CallOrder>();
    auto g = four_chains(order, true);
    g->master_inserts.push_back(insert_of(posting_gain(order, "master", 1.0f, false), 9));
    auto p = live(g);
    const Budget budget{Budget::Clock::now() + std::chrono::milliseconds(3), {}};
    p->set_live_budget(budget);
    std::vector<float> l(256), r(256);
    ASSERT_TRUE(p->render_block(0, std::span<float>(l).first(100), std::span<float>(r).first(100)));
    ASSERT_TRUE(p->render_block(100, std::span<float>(l).first(156), std::span<float>(r).first(156)));
    ASSERT_EQ(order->calls.size(), 22u);  // two sub-blocks of one callback
    for (const Budget& b : order->budgets) EXPECT_EQ(b, budget);
    // Without a callback's budget, each call has the plug-ins' share of its block from its start.
    auto q = live(four_chains(order, true));
    const auto before = Budget::Clock::now();
    ASSERT_TRUE(q->render_block(0, l, r));
    const auto due = *order->budgets.back().deadline;
    EXPECT_GE(due, before + std::chrono::microseconds(3999));
    EXPECT_LE(due, Budget::Clock::now() + std::chrono::microseconds(4000));
}

TEST(RenderProcessor, LivePathAllocatesNothing) {
    const auto shifted = noise_audio(20000, 2, 3);  // shared, so the swap carries its state over
    auto make_graph = [&] {
        TrackNode t = plain_track(1);
        ClipSource s = whole_clip(shifted, 0);
        s.transpose = -2.0;
        s.fade_in = 100;
        t.sources.push_back(s);
        t.sources.push_back(whole_clip(noise_audio(20000, 1, 4), 500, 2));
        t.filters = *dsp::cut_filter_sections(48000, 80.0, 24, false);
        t.filters.push_back(*dsp::peak_eq_coefficients(48000, 1000.0, 6.0, 1.0));
        t.compressor = *dsp::compressor_coefficients(48000, -20.0, 4.0, 5.0, 50.0, 0.0);
        t.mono_below_hz = 120.0;
        t.delay_left = 3.5;
        t.inserts.push_back(insert_of(latency_node(64), 1));
        t.inserts.push_back(insert_of(gain_node(0.8f), 2));
        t.latency = 64;
        AutomationLane pan;
        pan.points = {{0, -0.5}, {4000, 0.5}};
        t.pan = pan;
        AutomationLane mute;
        mute.points = {{0, 0.0}, {3000, 1.0}};
        mute.hold = true;
        t.mute = mute;
        t.sends.push_back(SendLink{std::nullopt, 2, 0, 0.5f, true});
        TrackNode synth = plain_track(2);
        auto sine = std::make_shared<TestNode>(0, [](std::shared_ptr<ProcessorLog> log) {
            return std::make_unique<SineInstrument>(std::move(log), 48000.0);
        });
        synth.instrument = InstrumentNode{insert_of(sine, 3),
                                          build_midi_schedule({{10, 5000, 0.7f, 60, 0}}, {{20, 0.5f, 0, 7}})};
        synth.bus_output = 2;
        TrackNode bus = plain_track(3);
        bus.is_bus = true;
        AutomationLane volume;
        volume.points = {{0, -6.0}, {2000, 0.0}};
        bus.volume = volume;
        auto g = graph_of({t, synth, bus});
        g->master_inserts.push_back(insert_of(gain_node(1.0f), 9));
        g->live_context = std::make_shared<FakeLiveMidi>();
        g->live_track = model::TrackId{2};
        g->input_capture = std::make_shared<FakeLiveInput>();
        return g;
    };
    auto first_graph = make_graph();
    auto p = live(first_graph);
    auto next = live(make_graph());
    next->plan_takeover(*first_graph);
    std::vector<float> l(256), r(256);
    {
        ::daw::testsupport::CountAllocations counter;
        for (std::uint64_t pos : {0u, 256u, 512u, 5000u, 5256u, 100u}) ASSERT_TRUE(p->render_block(pos, l, r));
        p->reset_graph_state();
        ASSERT_TRUE(p->render_block(356, l, r));
        ASSERT_TRUE(p->live_process(l, r));
        ASSERT_TRUE(p->render_block(612, l, r));
        next->take_over(*p);
        ASSERT_TRUE(next->render_block(868, std::span<float>(l).first(100), std::span<float>(r).first(100)));
        EXPECT_EQ(counter.count(), 0u);
        const std::vector<int> proof(4);  // the hook does count
        EXPECT_EQ(counter.count(), 1u);
    }
    bool sound = false;
    for (float v : l) sound = sound || v != 0.0f;
    EXPECT_TRUE(sound);
}

}  // namespace
}  // namespace daw::graph
