// Aligning dubs to a guide: a sox-delayed copy of the guide moves back by its delay in one undo
// step, the requests that are refused, and the snapping of warp points to note edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "tools/align_takes.hpp"
#include "tools/fn_align.hpp"
#include "model/edit.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/warp_maps.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/drum_patterns.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

using script::testing::sox;
// Guide and dub on two tracks from 1 s: pink noise pulsing three times a second, the dub a copy
// of the guide delayed by 50 ms.
struct AlignFixture {
    AlignFixture() {
        const auto f = [&](const char* name) { return (dir.path / name).string(); };
        sox(fmt::format("-n -r 48000 -c 1 '{}' synth 3 pinknoise tremolo 3 100 vol 0.5", f("guide.wav")));
        sox(fmt::format("'{}' '{}' pad 0.05 trim 0 3", f("guide.wav"), f("dub.wav")));
        sox(fmt::format("-n -r 48000 -c 2 '{}' synth 3 pinknoise", f("stereo.wav")));
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        for (std::uint64_t id : {1, 2})
            EXPECT_TRUE(script::apply_session_edit(session, m::edits::AddTrack{m::track_new(m::TrackId{id}, "T")}));
        guide = script::import_clip(session, m::TrackId{1}, dir.path / "guide.wav", 1.0).value();
        dub = script::import_clip(session, m::TrackId{2}, dir.path / "dub.wav", 1.0).value();
        stereo = script::import_clip(session, m::TrackId{2}, dir.path / "stereo.wav", 5.0).value();
        shared.emplace(script::share_session(std::move(session)));
        script::Registrar r{engine, *shared};
        tools::register_align_functions(r);
    }
    script::ScriptSession& session() { return **shared->lock(); }
    std::string error_of(const std::string& code) {
        auto r = engine.eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    script::testing::TempFolder dir;
    std::optional<script::SharedSession> shared;
    rhai::Engine engine;
    m::ClipId guide, dub, stereo;
};

TEST(AlignTakes, MovesADelayedCopyBackByItsDelay) {
    AlignFixture f;
    const std::size_t steps = f.session().controller.undo_steps();
    auto result = f.engine.eval(fmt::format("align({}, {})", f.dub.value, f.guide.value));
    ASSERT_TRUE(result) << result.error().to_string();
    const rhai::Map& map = result->flat().as_map();
    EXPECT_NEAR(map.at("start_shift_ms").as_float(), -50.0, 1.0);
    EXPECT_GE(map.at("points").as_int(), 2);
    const m::Clip& clip = f.session().project().tracks[1].clips[0];
    EXPECT_NEAR(clip.timeline_start_sec, 0.95, 0.001);
    // Once in place, its material plays at the guide's times: no stretch is left over.
    for (std::size_t i = 1; i < clip.warp_map.points.size(); ++i) {
        const auto& a = clip.warp_map.points[i - 1];
        const auto& b = clip.warp_map.points[i];
        EXPECT_NEAR((b.timeline_sec - a.timeline_sec) / (b.source_sec - a.source_sec), 1.0, 0.05);
    }
    EXPECT_EQ(f.session().controller.undo_steps(), steps + 1);
}

TEST(AlignTakes, ALateTakeAtTheStartComesOnTimeThroughItsWarp) {
    // A clip at 0 s cannot move earlier: the whole delay is the warp's to take up.
    for (const double delay : {0.03, 0.1, 0.25}) {
        script::testing::TempFolder dir;
        const auto f = [&](const char* name) { return (dir.path / name).string(); };
        sox(fmt::format("-n -r 48000 -c 1 '{}' synth 3 pinknoise tremolo 3 100 vol 0.5", f("guide.wav")));
        sox(fmt::format("'{}' '{}' pad {} trim 0 3", f("guide.wav"), f("dub.wav"), delay));
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        for (std::uint64_t id : {1, 2})
            ASSERT_TRUE(script::apply_session_edit(session, m::edits::AddTrack{m::track_new(m::TrackId{id}, "T")}));
        const m::ClipId guide = script::import_clip(session, m::TrackId{1}, dir.path / "guide.wav", 0.0).value();
        const m::ClipId dub = script::import_clip(session, m::TrackId{2}, dir.path / "dub.wav", 0.0).value();

        auto summary = tools::align_op(session, dub, guide, tools::AlignRequest{});
        ASSERT_TRUE(summary) << delay << ": " << summary.error().message();
        const tools::AlignTiming& timing = *summary->timing;
        EXPECT_EQ(timing.start_shift_ms, 0.0) << delay;
        EXPECT_NEAR(timing.mean_shift_ms, delay * 1000.0, 6.0) << delay;
        const m::Clip& clip = session.project().tracks[1].clips[0];
        EXPECT_EQ(clip.timeline_start_sec, 0.0);
        // Past the faster opening, the dub's material sounds where the guide's does.
        for (double source = 2.5 * delay + 0.05; source < 2.9; source += 0.1) {
            EXPECT_NEAR(script::warp_value_at(clip.warp_map.points.to_vector(), source), source - delay, 0.006)
                << delay << " at " << source;
        }
    }
}

// A line of notes of irregular pitch, length and level with rests between some, from a fixed
// sequence: it matches a shifted copy of itself at one shift only.
std::vector<float> note_line(double seconds, std::uint32_t rate) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
    std::uint32_t state = 2024;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / double(1 << 24);
    };
    for (std::size_t at = 0; at < out.size();) {
        const auto length = static_cast<std::size_t>((0.08 + 0.32 * next()) * rate);
        const double hz = 110.0 * std::pow(2.0, 3.0 * next()), level = next() < 0.2 ? 0.0 : 0.1 + 0.3 * next();
        for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double shape = std::min(1.0, t / 0.005) * std::exp(-t / 0.3);
            out[at + i] = static_cast<float>(level * shape * (std::sin(2.0 * M_PI * hz * t) + 0.3 * std::sin(6.0 * M_PI * hz * t)));
        }
        at += length;
    }
    return out;
}

// Takes late by more than the search reaches are found by a wider search, or refused with a text
// that names the option; an alignment is never stored that leaves the take off the guide.
TEST(AlignTakes, LateTakesAlignOrAreRefusedByName) {
    enum class Take { Copy, Duller, Slower };
    struct Case {
        double late_ms;
        std::optional<double> max_offset_ms;
        bool aligns;
        Take take = Take::Copy;
    };
    constexpr double kSlower = 0.98;  // the slower take plays the guide's second in 1 / 0.98 s
    for (const Case& c : std::vector<Case>{
             {0, {}, true}, {120, {}, true}, {330, {}, true}, {400, {}, true}, {600, {}, true},
             {600, 700.0, true}, {1000, 1000.0, true}, {1600, {}, false}, {2600, 2000.0, false},
             {120, {}, true, Take::Duller}, {400, {}, true, Take::Duller}, {330, {}, true, Take::Slower},
         }) {
        const std::string label = fmt::format("{} ms late, take {}", c.late_ms, static_cast<int>(c.take));
        script::testing::TempFolder dir;
        const auto f = [&](const char* name) { return (dir.path / name).string(); };
        const std::vector<float> line = note_line(6.0, 48000);
        script::testing::write_mono_wav(dir.path / "guide.wav", line, 48000);
        if (c.take == Take::Duller) {
            // Quieter, darker and over a noise floor 30 dB down: another microphone's take.
            std::vector<float> duller(line.size());
            std::uint32_t state = 5;
            float low = 0.0f;
            for (std::size_t i = 0; i < line.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                low += 0.3f * (line[i] - low);
                duller[i] = 0.6f * low + 0.01f * (static_cast<float>(state >> 8) / float(1 << 23) - 1.0f);
            }
            script::testing::write_mono_wav(dir.path / "take.wav", duller, 48000);
        } else if (c.take == Take::Slower) {
            sox(fmt::format("'{}' '{}' tempo -s {}", f("guide.wav"), f("take.wav"), kSlower));
        } else {
            script::testing::write_mono_wav(dir.path / "take.wav", line, 48000);
        }
        sox(fmt::format("'{}' '{}' pad {} trim 0 6", f("take.wav"), f("dub.wav"), c.late_ms / 1000.0));
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        for (std::uint64_t id : {1, 2})
            ASSERT_TRUE(script::apply_session_edit(session, m::edits::AddTrack{m::track_new(m::TrackId{id}, "T")}));
        const m::ClipId guide = script::import_clip(session, m::TrackId{1}, dir.path / "guide.wav", 3.0).value();
        const m::ClipId dub = script::import_clip(session, m::TrackId{2}, dir.path / "dub.wav", 3.0).value();
        const m::Project before = session.project();

        tools::AlignRequest request;
        if (c.max_offset_ms) request.options.max_offset_ms = *c.max_offset_ms;
        auto summary = tools::align_op(session, dub, guide, request);
        if (!c.aligns) {
            ASSERT_FALSE(summary) << label;
            const std::string text = summary.error().message();
            EXPECT_NE(text.find("raise max_offset_ms"), std::string::npos) << text;
            EXPECT_NE(text.find(fmt::format("lies about {:+.0f} ms", c.late_ms)), std::string::npos) << text;
            EXPECT_EQ(session.project(), before) << label;
            continue;
        }
        ASSERT_TRUE(summary) << label << ": " << summary.error().message();
        // The take's material now sounds where the guide's does.
        const m::Clip& clip = session.project().tracks[1].clips[0];
        const double late = c.late_ms / 1000.0, pace = c.take == Take::Slower ? kSlower : 1.0;
        for (double source = late + 0.1; source < 5.6; source += 0.1) {
            const double heard = clip.timeline_start_sec + script::warp_value_at(clip.warp_map.points.to_vector(), source);
            EXPECT_NEAR(heard, 3.0 + (source - late) * pace, c.take == Take::Copy ? 0.006 : 0.015)
                << label << " at " << source;
        }
    }
}

TEST(AlignTakes, RefusesBadRequestsAndChangesNothing) {
    AlignFixture f;
    const m::Project before = f.session().project();
    const std::string d = std::to_string(f.dub.value), g = std::to_string(f.guide.value);
    std::string many = "[";
    for (int i = 0; i < 65; ++i) many += std::to_string(100 + i) + ",";
    many += "]";
    for (const auto& [code, error] : std::vector<std::pair<std::string, std::string>>{
             {"align(" + d + ", " + d + ")", "a clip cannot be aligned to itself"},
             {"align_all(" + g + ", [])", "choose at least one dub"},
             {"align_all(" + g + ", " + many + ")", "at most 64 dubs per batch"},
             {"align_all(" + g + ", [" + g + "])", "dubs must be distinct clips other than the guide"},
             {"align_all(" + g + ", [" + d + ", " + d + "])", "dubs must be distinct clips other than the guide"},
             {"align_all(" + g + ", [" + d + ", \"x\"])", "dubs must be an array of clip IDs"},
             {"align(" + std::to_string(f.stereo.value) + ", " + g + ")", "the aligned (dub) clip must be mono"},
             {"align_all(" + g + ", [" + std::to_string(f.stereo.value) + "])",
              "clip " + std::to_string(f.stereo.value) + ": the aligned (dub) clip must be mono"},
             {"align(" + d + ", " + g + ", #{max_points: 1.5})", "max_points must be an integer 2..4097"},
             {"align(" + d + ", " + g + ", #{speed: 1})", "unknown alignment option speed"},
             {"align(" + d + ", " + g + ", #{hop_ms: 25})", "invalid alignment parameters"},
             {"align(" + d + ", " + g + ", #{curve: 1})", "the dub has no notes to follow the guide's curve inside"},
         }) {
        EXPECT_EQ(f.error_of(code), error) << code;
    }
    EXPECT_EQ(f.session().project(), before);
}

TEST(AlignTakes, SnapsPointsToNoteEdges) {
    using P = std::vector<m::WarpPoint>;
    // Within 10 ms of an edge a point moves onto it; 4 ms after a snapped point another is dropped.
    const P points{{0, 0}, {1.006, 1.106}, {1.009, 1.109}, {2.0, 2.1}, {4, 4}};
    const P snapped = tools::snap_warp_points(points, {1.0, 3.0});
    EXPECT_EQ(snapped, (P{{0, 0}, {1.0, 1.1}, {2.0, 2.1}, {4, 4}}));
    // A move that would bend a neighbouring segment too far is not made: the point is dropped.
    const P steep{{0, 0}, {1.005, 1.0}, {1.2, 1.39}, {4, 4}};
    EXPECT_EQ(tools::snap_warp_points(steep, {1.0}), (P{{0, 0}, {1.2, 1.39}, {4, 4}}));
}

}  // namespace
