// Instruments in the real host keep no note past a jump: the block that starts a plug-in afresh
// ends every note it holds before its own events, in both formats, shown with a sine built with
// DPF (as CLAP and as VST3) and the CLAP format's reference synth, neither of which ends its
// voices when it is only reset.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "graph/processor.hpp"
#include "plugin/ahead_insert.hpp"
#include "plugin/client.hpp"
#include "plugin/hosted_insert.hpp"
#include "testsupport/graph_doubles.hpp"
#include "testsupport/wait.hpp"

namespace daw::plugin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 2048;
const fs::path kDpf = fs::path(TEST_DPF_PLUGIN_DIR);
const fs::path kReference = REFERENCE_CLAP_BUNDLE;

struct Instrument {
    const char* label;
    fs::path bundle;
    std::string id;
};

std::vector<Instrument> instruments() {
    std::vector<Instrument> list{
        {"DPF sine, CLAP", kDpf / "clap" / "orvo_dpf_sine.clap", "org.orvo.tests.dpf-sine"},
        {"DPF sine, VST3", kDpf / "vst3" / "orvo_dpf_sine.vst3", "2046504473616C636E53644F00000000"},
    };
    if (fs::exists(kReference)) list.push_back({"reference synth, CLAP", kReference, "com.github.free-audio.clap.synth"});
    return list;
}

std::shared_ptr<PluginHostClient> start(const Instrument& instrument) {
    ClientOptions o;
    o.host = PLUGIN_HOST_BINARY;
    o.timeouts.request = 60s;
    auto s = start_plugin_session(instrument.bundle, instrument.id, kRate, kFrames, false, o);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return s ? *s : nullptr;
}

// The instrument's processor as the callback runs it; null (and a failure) when it did not start.
struct Played {
    std::shared_ptr<PluginHostClient> plugin;
    std::unique_ptr<graph::InsertProcessor> processor;
};
Played played(const Instrument& instrument) {
    Played out{start(instrument), nullptr};
    if (out.plugin) out.processor = HostedInsert(out.plugin, out.plugin->plugin_latency()).make_processor(0);
    return out;
}

// The peak of one block of the instrument's output, given `notes`.
float block_peak(graph::InsertProcessor& p, std::vector<graph::NoteEvent> notes = {}) {
    std::vector<float> left(kFrames, 0.0f), right(kFrames, 0.0f);
    EXPECT_TRUE(p.process(left, right, {}, notes, {}, graph::kOfflineBudget));
    float peak = 0.0f;
    for (std::size_t i = 0; i < kFrames; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    return peak;
}

// The peak of the last of `blocks` blocks without events: where a voice has died away.
float peak_after(graph::InsertProcessor& p, int blocks) {
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b) peak = block_peak(p);
    return peak;
}

constexpr graph::NoteEvent kA4On{0, 0.8f, 69, 0, 1};
constexpr graph::NoteEvent kA4Off{0, 0.0f, 69, 0, 0};
constexpr graph::NoteEvent kC5On{0, 0.8f, 72, 3, 1};
constexpr graph::ControlEvent kPedalDown{0, 1.0f, 0, 64};
constexpr graph::ControlEvent kBentUp{0, 1.0f, 0, 129};

// The pitch of what `blocks` blocks without events play, from their rising zero crossings.
double pitch_of(graph::InsertProcessor& p, int blocks) {
    std::vector<float> left(kFrames), right(kFrames);
    float last = 0.0f;
    std::int64_t frame = 0, first = -1, latest = -1, rises = 0;
    for (int b = 0; b < blocks; ++b) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        EXPECT_TRUE(p.process(left, right, {}, {}, {}, graph::kOfflineBudget));
        for (float v : left) {
            if (last < 0.0f && v >= 0.0f) {
                if (first < 0) first = frame;
                else ++rises;
                latest = frame;
            }
            last = v;
            ++frame;
        }
    }
    return rises == 0 ? 0.0 : static_cast<double>(rises) * kRate / static_cast<double>(latest - first);
}

TEST(HostedNotes, AJumpEndsEveryHeldNoteAndANoteSpanningTheNewPlaceStartsThere) {
    for (const Instrument& instrument : instruments()) {
        SCOPED_TRACE(instrument.label);
        auto [plugin, p] = played(instrument);
        ASSERT_TRUE(p);
        // Held, a note rings on; a second one on another channel too.
        ASSERT_GT(block_peak(*p, {kA4On, kC5On}), 0.05f);
        ASSERT_GT(peak_after(*p, 12), 0.05f) << "held notes sound on";
        // A stop or a seek: the next block resets the plug-in, and whatever it held dies away.
        p->request_reset();
        EXPECT_LT(peak_after(*p, 24), 1e-3f) << "no note rings on past the jump";
        // A note that spans the new place is struck again at it (the graph's chase), in the
        // block that ends the held one of the same key: it sounds on.
        ASSERT_GT(block_peak(*p, {kA4On}), 0.05f);
        p->request_reset();
        ASSERT_GT(block_peak(*p, {kA4On}), 0.05f);
        EXPECT_GT(peak_after(*p, 12), 0.05f) << "the note struck at the new place is held";
        p->request_reset();
        EXPECT_LT(peak_after(*p, 24), 1e-3f);
    }
}

// A jump inside a held pedal or a bend: the built-in instruments start afresh with the pedal up
// and the bend centred, so a hosted one is given both back. Else the pedal holds every ended note
// on past a stop, and the next start (or a note played on the live track while stopped) is bent.
TEST(HostedNotes, AJumpLiftsAHeldPedalAndCentresABend) {
    for (const Instrument& instrument : instruments()) {
        SCOPED_TRACE(instrument.label);
        auto [plugin, p] = played(instrument);
        ASSERT_TRUE(p);
        std::vector<float> left(kFrames), right(kFrames);
        const graph::ControlEvent down[] = {kPedalDown};
        ASSERT_TRUE(p->process(left, right, {}, std::vector{kA4On}, down, graph::kOfflineBudget));
        // What the plug-in does with a pedal: one that ignores it has nothing to hold on.
        ASSERT_TRUE(p->process(left, right, {}, std::vector{kA4Off}, {}, graph::kOfflineBudget));
        const bool sustains = peak_after(*p, 12) > 0.05f;
        const bool dpf = instrument.bundle.filename().string().starts_with("orvo_dpf_sine");
        if (dpf) {
            EXPECT_TRUE(sustains) << "the pedal holds the ended note on";
        }
        // A stop or a seek with the pedal down: nothing rings on.
        p->request_reset();
        EXPECT_LT(peak_after(*p, 24), 1e-3f) << "the pedal is lifted at the jump";
        // The pedal stays up: a note ended after the jump ends.
        ASSERT_GT(block_peak(*p, {kA4On}), 0.05f);
        ASSERT_TRUE(p->process(left, right, {}, std::vector{kA4Off}, {}, graph::kOfflineBudget));
        EXPECT_LT(peak_after(*p, 24), 1e-3f) << "a note ended after the jump is not held by the pedal";

        // A bend held at a jump: the note struck after it is at its own pitch.
        const double straight = (block_peak(*p, {kA4On}), pitch_of(*p, 8));
        const graph::ControlEvent up[] = {kBentUp};
        ASSERT_TRUE(p->process(left, right, {}, {}, up, graph::kOfflineBudget));
        const double bent = pitch_of(*p, 8);
        ASSERT_NEAR(straight, 440.0, 4.0);
        if (dpf) {
            EXPECT_NEAR(bent, 440.0 * std::pow(2.0, 2.0 / 12.0), 4.0) << "the bend moves the note";
        }
        p->request_reset();
        (void)peak_after(*p, 4);
        ASSERT_GT(block_peak(*p, {kA4On}), 0.05f);
        EXPECT_NEAR(pitch_of(*p, 8), 440.0, 4.0) << "the bend is centred at the jump (bent " << bent << " Hz)";
    }
}

// A block the callback drops before its host gets it (its time was up, the host still busy with
// the one before) takes no note with it: what it started or ended reaches the plug-in at the next
// block that goes over. Lost, a note-off would leave the note hanging until the next stop.
TEST(HostedNotes, ABlockDroppedBeforeTheHostGotItLosesNoNote) {
    const graph::Budget too_late{std::chrono::steady_clock::now() - 1s, {}};
    struct Dropped {
        std::vector<graph::NoteEvent> notes;
        std::vector<graph::ControlEvent> controls;
    };
    struct Case {
        const char* label;
        bool held;                     // A4 sounds before the drops
        bool jump;                     // a stop or seek comes before them
        std::vector<Dropped> dropped;  // blocks dropped in turn
        std::vector<graph::ControlEvent> then;  // in the next block, which goes over
        bool successor;                // that block is a new processor's, taking the stream over
        bool sounds;
    };
    const graph::NoteEvent a4_later{100, 0.8f, 69, 0, 1};
    const graph::ControlEvent pedal_up{0, 0.0f, 0, 64};
    const Case cases[] = {
        {"a note ended in a dropped block ends", true, false, {{{kA4Off}, {}}}, {}, false, false},
        {"a note struck in a dropped block sounds", false, false, {{{kA4On}, {}}, {}}, {}, false, true},
        {"the pedal and the note's end both arrive", true, false, {{{kA4Off}, {kPedalDown}}}, {pedal_up}, false, false},
        {"a note struck and ended in dropped blocks is not struck late", false, false,
         {{{kC5On}, {}}, {{{0, 0.0f, 72, 3, 0}}, {}}}, {}, false, false},
        {"a held note struck again and ended in dropped blocks ends", true, false,
         {{{kA4Off}, {}}, {{kA4On}, {}}, {{kA4Off}, {}}}, {}, false, false},
        {"a held note ended and struck again in a dropped block sounds", true, false,
         {{{kA4Off, a4_later}, {}}}, {}, false, true},
        {"a note struck at the new place in a block dropped after a jump sounds", true, true,
         {{{kA4On}, {}}}, {}, false, true},
        {"a note ended in a dropped block ends in the processor that takes over", true, false,
         {{{kA4Off}, {}}}, {}, true, false},
    };
    for (const Instrument& instrument : instruments()) {
        auto plugin = start(instrument);
        ASSERT_TRUE(plugin);
        const HostedInsert node(plugin, plugin->plugin_latency());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(instrument.label) + ": " + c.label);
            // A new processor's first block starts the plug-in afresh.
            auto p = node.make_processor(0);
            ASSERT_LT(peak_after(*p, 24), 1e-3f);
            if (c.held) {
                ASSERT_GT(block_peak(*p, {kA4On}), 0.05f);
            }
            if (c.jump) p->request_reset();
            std::vector<float> left(kFrames), right(kFrames);
            for (const Dropped& d : c.dropped)
                ASSERT_FALSE(p->process(left, right, {}, d.notes, d.controls, too_late)) << "the block is dropped";
            if (c.successor) {
                auto next = node.make_processor(0);
                next->continue_without_reset();
                next->continue_from(*p);
                p = std::move(next);
            }
            ASSERT_TRUE(p->process(left, right, {}, {}, c.then, graph::kOfflineBudget));
            if (c.sounds) {
                EXPECT_GT(peak_after(*p, 12), 0.05f);
            } else {
                EXPECT_LT(peak_after(*p, 24), 1e-3f);
            }
        }
    }
}

// Played behind the graph (what playback does for tracks not played in): a jump drops the blocks
// still queued, notes with them, and the plug-in still hears the end of what it holds.
TEST(HostedNotes, AJumpEndsTheNotesOfAnInstrumentPlayedBehindTheGraph) {
    for (const Instrument& instrument : instruments()) {
        SCOPED_TRACE(instrument.label);
        auto plugin = start(instrument);
        ASSERT_TRUE(plugin);
        AheadInsertProcessor p(*plugin, kLiveAheadFrames);
        const graph::Budget generous{std::chrono::steady_clock::now() + 60s, {}};
        auto run = [&](int blocks, std::vector<graph::NoteEvent> notes, std::vector<graph::ControlEvent> controls = {}) {
            float peak = 0.0f;
            for (int b = 0; b < blocks; ++b) {
                std::vector<float> left(256, 0.0f), right(256, 0.0f);
                (void)p.process(left, right, {}, b == 0 ? notes : std::vector<graph::NoteEvent>{},
                                b == 0 ? controls : std::vector<graph::ControlEvent>{}, generous);
                peak = 0.0f;
                for (float v : left) peak = std::max(peak, std::abs(v));
            }
            return peak;
        };
        ASSERT_GT(run(40, {kA4On}), 0.05f);
        p.request_reset();
        EXPECT_LT(run(200, {}), 1e-3f) << "no note rings on past the jump";
        // Nor with the pedal down, the note ended under it.
        ASSERT_GT(run(40, {kA4On}, {kPedalDown}), 0.05f);
        (void)run(1, {kA4Off});
        p.request_reset();
        EXPECT_LT(run(200, {}), 1e-3f) << "no note held by the pedal rings on past the jump";
    }
}

// An instrument that stops being heard while it holds a note: bypassed or removed, its track
// muted, or the transport stopped. The plug-in is given the note's end then, whether it ran in the
// callback (the track played in) or behind the graph, so nothing rings on inside it to be heard
// when it plays again: with no block of its own following for a while, one played behind the
// graph would otherwise hold the note until the next start and ring on there.
TEST(HostedNotes, AnInstrumentNoLongerHeardEndsItsNotesAtOnce) {
    const graph::Budget generous{std::chrono::steady_clock::now() + 60s, {}};
    enum class How { LeftOut, Muted, FaderDown, Stopped };
    struct Case {
        const char* label;
        How how;
    };
    const Case cases[] = {{"bypassed or removed", How::LeftOut},
                          {"its track muted", How::Muted},
                          {"its fader down", How::FaderDown},
                          {"stopped", How::Stopped}};
    for (const Instrument& instrument : instruments()) {
        for (const Case& c : cases) {
            for (const std::uint32_t ahead : {0u, kLiveAheadFrames}) {
                // In the callback the next block a stopped instrument plays is the next start's,
                // whose reset ends its notes.
                if (c.how == How::Stopped && ahead == 0) continue;
                SCOPED_TRACE(std::string(instrument.label) + ", " + c.label + (ahead ? ", behind the graph" : ", in the callback"));
                auto plugin = start(instrument);
                ASSERT_TRUE(plugin);
                auto node = std::make_shared<HostedInsert>(plugin, plugin->plugin_latency(), ahead);
                auto graph_with = [&](bool instrument_in, How how) {
                    auto g = std::make_shared<graph::RenderGraph>();
                    g->sample_rate = kRate;
                    graph::TrackNode t;
                    t.track_id = model::TrackId{1};
                    t.active = how != How::Muted;  // a muted track is left out of the mix
                    t.gain = how == How::FaderDown ? 0.0f : 1.0f;
                    if (instrument_in) {
                        graph::InsertNode insert;
                        insert.node = node;
                        insert.latency = node->latency();
                        insert.insert_id = model::InsertId{1};
                        t.instrument = graph::InstrumentNode{insert, graph::build_midi_schedule({{0, 480000, 0.8f, 69, 0}}, {})};
                        t.latency = insert.latency;
                    }
                    g->tracks.push_back(std::move(t));
                    return std::shared_ptr<const graph::RenderGraph>(std::move(g));
                };
                auto playing_graph = graph_with(true, How::Stopped);  // heard as any track
                auto playing = graph::prepare_processor(playing_graph, graph::kLiveCapacity);
                ASSERT_TRUE(playing);
                std::vector<float> left(256), right(256);
                float peak = 0.0f;
                for (std::uint64_t b = 0; b < 40; ++b) {
                    (*playing)->set_live_budget(generous);
                    ASSERT_TRUE((*playing)->render_block(b * 256, left, right));
                    peak = std::max(peak, *std::max_element(left.begin(), left.end()));
                }
                ASSERT_GT(peak, 0.05f) << "the note sounds";
                std::unique_ptr<graph::RenderProcessor> next;
                if (c.how == How::Stopped) {
                    // What the transport does at a stop.
                    (*playing)->reset_graph_state();
                    (*playing)->end_held_notes();
                } else {
                    auto next_graph = graph_with(c.how != How::LeftOut, c.how);
                    auto prepared = graph::prepare_processor(next_graph, graph::kLiveCapacity);
                    ASSERT_TRUE(prepared);
                    next = std::move(*prepared);
                    next->plan_takeover(*playing_graph);
                    next->take_over(**playing);
                    // The graph plays on without the track.
                    next->set_live_budget(generous);
                    ASSERT_TRUE(next->render_block(40 * 256, left, right));
                }
                // Both processors gone: the instance is free for the one that plays it again.
                playing->reset();
                next.reset();
                // Until its host has taken the block that ends the notes, a block handed to it is
                // dropped at once, costing no wait: a machine that holds the host up would leave
                // the release fewer of the blocks below than they count, and no time to die away.
                ASSERT_TRUE(testsupport::eventually([&] { return block_returned(*plugin->block()); }))
                    << "the host answers the end of the notes";
                // Played again without a reset of its own: what it plays is what it still holds.
                auto back = node->make_processor(0);
                back->continue_without_reset();
                float after = 1.0f;
                for (int b = 0; b < 200; ++b) {
                    std::fill(left.begin(), left.end(), 0.0f);
                    std::fill(right.begin(), right.end(), 0.0f);
                    ASSERT_TRUE(back->process(left, right, {}, {}, {}, generous)) << "block " << b << " played";
                    after = 0.0f;
                    for (float v : left) after = std::max(after, std::abs(v));
                }
                EXPECT_LT(after, 1e-3f) << "no note rings on inside the plug-in";
            }
        }
    }
}

// The plug-in hosts this test process has running.
std::set<pid_t> running_hosts() {
    std::set<pid_t> hosts;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        pid_t pid = 0, parent = 0;
        std::string name;
        char state = 0;
        if (stat >> pid >> name >> state >> parent && parent == ::getpid() && name.starts_with("(orvo_plugin_h"))
            hosts.insert(pid);
    }
    return hosts;
}

// Starts `instrument`; `host` is then the one host it started (0 if it started none or more).
std::shared_ptr<PluginHostClient> start_watched(const Instrument& instrument, pid_t& host) {
    const std::set<pid_t> before = running_hosts();
    auto plugin = start(instrument);
    std::vector<pid_t> started;
    std::ranges::set_difference(running_hosts(), before, std::back_inserter(started));
    host = started.size() == 1 ? started.front() : 0;
    return plugin;
}

// The first callbacks of a stop while the machine holds the plug-in's host up (it is stopped):
// each has a callback's time, and the host answers none of them. The hold lasts until a dozen of
// the host's blocks were dropped (so that it ends at the same point of the runner's failures,
// however soon the host stopped) or 40 callbacks; then it lasts until the host has answered
// what it was handed.
void stop_with_host_held(graph::RenderProcessor& p, const PluginHostClient& plugin, pid_t host, std::size_t block) {
    ASSERT_EQ(::kill(host, SIGSTOP), 0);
    const std::uint64_t dropped_before = plugin.missed_blocks();
    for (int c = 0; c < 40 && plugin.missed_blocks() - dropped_before < 12; ++c) {
        p.set_live_budget(graph::Budget{std::chrono::steady_clock::now() + 1ms, {}});
        p.run_out_tails(block);
        graph::end_live_callback();
    }
    ASSERT_EQ(::kill(host, SIGCONT), 0);
    ASSERT_TRUE(testsupport::eventually([&] { return block_returned(*plugin.block()); })) << "the host answers again";
}

// How soon the next start follows a stop during a note, and what the note went through.
struct Restart {
    const char* label;
    double gap;  // seconds of stopped callbacks before the start
    bool echo;   // the track's kept echo after the instrument
    bool held;   // the host held up for the stop's first callbacks
};
constexpr Restart kRestarts[] = {
    {"restarted after 1 s", 1.0, false, false},
    {"restarted after 0.1 s", 0.1, false, false},
    {"restarted after 1 s, the host held up at the stop", 1.0, false, true},
    {"restarted at once", 0.0, false, false},
    {"restarted at once, through an echo that keeps its tail", 0.0, true, false},
};

// Track 1, played by the hosted instrument `node` over `notes`.
graph::TrackNode instrument_track(const std::shared_ptr<HostedInsert>& node, std::vector<graph::ScheduledNote> notes) {
    graph::TrackNode t;
    t.track_id = model::TrackId{1};
    graph::InsertNode insert;
    insert.node = node;
    insert.latency = node->latency();
    insert.insert_id = model::InsertId{1};
    t.instrument = graph::InstrumentNode{insert, graph::build_midi_schedule(notes, {})};
    t.latency = insert.latency;
    return t;
}

// The reference synth's voices ring on through a reset, in their release, as the kept echo's
// tail does: stopped during a note, the chain plays it out while the transport stands, unheard,
// and a start waits for what is left, so that it plays nothing of the old note where the new
// place has none, however soon it comes; also when its host answers nothing in the stop's first
// callbacks, whose silence is not the release's end, and which once back has no block dropped.
TEST(HostedNotes, WhatAStopLeftSoundingHasDiedAwayByTheNextStart) {
    const graph::Budget generous{std::chrono::steady_clock::now() + 60s, {}};
    constexpr std::size_t kBlock = 256;
    for (const Instrument& instrument : instruments()) {
        for (const std::uint32_t ahead : {0u, kLiveAheadFrames}) {
            for (const Restart& restart : kRestarts) {
                SCOPED_TRACE(fmt::format("{}, {}, {}", instrument.label, ahead ? "behind the graph" : "in the callback",
                                         restart.label));
                pid_t host = 0;
                auto plugin = start_watched(instrument, host);
                ASSERT_TRUE(plugin);
                ASSERT_NE(host, 0) << "one host started";
                auto node = std::make_shared<HostedInsert>(plugin, plugin->plugin_latency(), ahead);
                auto g = std::make_shared<graph::RenderGraph>();
                g->sample_rate = kRate;
                graph::TrackNode t = instrument_track(node, {{0, kRate, 0.8f, 69, 0}});
                if (restart.echo) {
                    auto echo = std::make_shared<graph::doubles::TestNode>(
                        0, [](auto log) { return std::make_unique<graph::doubles::KeptEcho>(std::move(log), kRate); });
                    t.inserts.push_back(graph::doubles::insert_of(echo, 2));
                }
                g->tracks.push_back(std::move(t));
                auto playing = graph::prepare_processor(std::shared_ptr<const graph::RenderGraph>(std::move(g)),
                                                        graph::kLiveCapacity);
                ASSERT_TRUE(playing);
                graph::RenderProcessor& p = **playing;
                std::vector<float> left(kBlock), right(kBlock);
                auto peak_from = [&](std::uint64_t at, std::size_t blocks) {
                    float peak = 0.0f;
                    for (std::size_t b = 0; b < blocks; ++b) {
                        p.set_live_budget(generous);
                        EXPECT_TRUE(p.render_block(at + b * kBlock, left, right));
                        graph::end_live_callback();
                        for (std::size_t i = 0; i < kBlock; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
                    }
                    return peak;
                };
                ASSERT_GT(peak_from(0, 40), 0.05f) << "the note sounds";
                // What the transport does at a stop, then in every callback while stopped, and at
                // the start while anything still runs out.
                p.reset_graph_state();
                p.end_held_notes();
                if (restart.held) stop_with_host_held(p, *plugin, host, kBlock);
                // A host only held up is as good as before once it is back: none of its blocks
                // are dropped any more.
                const std::uint64_t dropped_back = plugin->missed_blocks();
                const auto callbacks = static_cast<std::size_t>(restart.gap * kRate / kBlock);
                for (std::size_t c = 0; c < callbacks; ++c) {
                    p.set_live_budget(generous);
                    p.run_out_tails(kBlock);
                    graph::end_live_callback();
                }
                const auto waited_since = std::chrono::steady_clock::now();
                while (p.running_out() && std::chrono::steady_clock::now() - waited_since < 60s) {
                    p.set_live_budget(generous);
                    p.run_out_tails(kBlock, true);
                    graph::end_live_callback();
                }
                if (restart.held) {
                    EXPECT_EQ(plugin->missed_blocks(), dropped_back) << "blocks dropped after the host came back";
                }
                // Two seconds in, where no note sounds: the first 400 ms.
                EXPECT_LT(peak_from(2 * kRate, kRate * 2 / 5 / kBlock), 1e-3f) << "nothing of the old note";
            }
        }
    }
}

// Where a host the machine held up is met again by the callback that plays it in place.
enum class HeldAt { Playing, Seek, LoopReturn, Swap, LiveStopped };
struct HeldCase {
    const char* label;
    HeldAt at;
};
constexpr HeldCase kHeldCases[] = {
    {"while playing", HeldAt::Playing},
    {"over a seek", HeldAt::Seek},
    {"over a loop's return", HeldAt::LoopReturn},
    {"over a graph swap", HeldAt::Swap},
    {"on the live track while stopped", HeldAt::LiveStopped},
};

// A graph of one track played by the hosted instrument `node`: a note held from its start, or
// with `live` given, the live track playing what comes from it.
std::shared_ptr<const graph::RenderGraph> track_of(const std::shared_ptr<HostedInsert>& node,
                                                   std::shared_ptr<graph::LiveMidiLink> live) {
    auto g = std::make_shared<graph::RenderGraph>();
    g->sample_rate = kRate;
    std::vector<graph::ScheduledNote> notes;
    if (!live) notes.push_back({0, 20 * kRate, 0.8f, 69, 0});
    g->tracks.push_back(instrument_track(node, std::move(notes)));
    if (live) {
        g->live_context = std::move(live);
        g->live_track = model::TrackId{1};
    }
    return g;
}

// The machine holds an instrument's host up (it is stopped) for some callbacks, each with a
// callback's time, and lets it go on: the first blocks after it has answered what it was handed
// are its own again, not dropped, and sound.
TEST(HostedNotes, AHostHeldUpInTheCallbackPlaysItsFirstBlocksOnceBack) {
    const graph::Budget generous{std::chrono::steady_clock::now() + 60s, {}};
    constexpr std::size_t kBlock = 256;
    for (const Instrument& instrument : instruments()) {
        for (const HeldCase& c : kHeldCases) {
            const bool live = c.at == HeldAt::LiveStopped;
            SCOPED_TRACE(fmt::format("{}, {}", instrument.label, c.label));
            pid_t host = 0;
            auto plugin = start_watched(instrument, host);
            ASSERT_TRUE(plugin);
            ASSERT_NE(host, 0) << "one host started";
            auto node = std::make_shared<HostedInsert>(plugin, plugin->plugin_latency());
            auto midi = std::make_shared<graph::doubles::FakeLiveMidi>();
            auto graph_of_track = [&] { return track_of(node, live ? midi : nullptr); };
            const auto first_graph = graph_of_track();
            auto playing = graph::prepare_processor(first_graph, graph::kLiveCapacity);
            ASSERT_TRUE(playing);
            std::unique_ptr<graph::RenderProcessor> p = std::move(*playing);
            std::vector<float> left(kBlock), right(kBlock);
            std::uint64_t at = 0;
            // One callback of the transport's; the peak of what it played.
            auto callback = [&](const graph::Budget& budget) {
                p->set_live_budget(budget);
                if (live) (void)p->live_process(left, right);
                else (void)p->render_block(at, left, right);
                graph::end_live_callback();
                at += kBlock;
                float peak = 0.0f;
                for (std::size_t i = 0; i < kBlock; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
                return peak;
            };
            // Callbacks of 1 ms with the host held until `blocks` of its blocks were dropped
            // (the same point of the runner's failures however soon the host stopped), at most 40.
            auto held_callbacks = [&](std::uint64_t blocks) {
                const std::uint64_t dropped_before = plugin->missed_blocks();
                for (int b = 0; b < 40 && plugin->missed_blocks() - dropped_before < blocks; ++b)
                    (void)callback(graph::Budget{std::chrono::steady_clock::now() + 1ms, {}});
            };
            for (int b = 0; b < 20; ++b) (void)callback(generous);
            ASSERT_EQ(::kill(host, SIGSTOP), 0);
            held_callbacks(12);
            if (c.at == HeldAt::Swap) {
                // The edit's new processor takes the instance over while its host is still held.
                auto next = graph::prepare_processor(graph_of_track(), graph::kLiveCapacity);
                ASSERT_TRUE(next);
                (*next)->plan_takeover(*first_graph);
                (*next)->take_over(*p);
                p = std::move(*next);
                held_callbacks(12);
            }
            ASSERT_EQ(::kill(host, SIGCONT), 0);
            ASSERT_TRUE(testsupport::eventually([&] { return block_returned(*plugin->block()); }))
                << "the host answers again";
            const std::uint64_t dropped_back = plugin->missed_blocks();
            if (c.at == HeldAt::Seek) {
                p->reset_graph_state();
                at = 10 * kRate;
            } else if (c.at == HeldAt::LoopReturn) {
                // What the transport does: the block past the loop's end for the crossfade, then the jump.
                (void)callback(generous);
                p->reset_graph_state();
                at = 0;
            } else if (live) {
                midi->pending.push_back(kA4On);
            }
            float peak = 0.0f;
            for (int b = 0; b < 8; ++b) peak = std::max(peak, callback(generous));
            EXPECT_EQ(plugin->missed_blocks(), dropped_back) << "blocks dropped after the host came back";
            EXPECT_GT(peak, 0.05f) << "the note sounds";
        }
    }
}

}  // namespace
}  // namespace daw::plugin
