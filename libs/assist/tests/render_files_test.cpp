// Renders of several files (stems, numbered previews) and the timing profile, read back from the
// written files and through the script functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fmt/format.h>

#include "tools/render_files.hpp"
#include "core/wait_clock.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"
#include "engine_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

// soxi's answer for a file ("-s": samples per channel, "-c": channels), or -1.
long soxi(const fs::path& path, const char* what) {
    long value = -1;
    if (FILE* p = ::popen(fmt::format("soxi {} '{}' 2>/dev/null", what, path.string()).c_str(), "r")) {
        if (std::fscanf(p, "%ld", &value) != 1) value = -1;
        ::pclose(p);
    }
    return value;
}

// Three tracks of one-second clips ("a", "b", "c") and a folder track.
struct Tracks : assist::testing::EngineFixture {
    Tracks() {
        for (const char* name : {"a", "b", "c"})
            script::testing::write_test_wav(dir.path / fmt::format("{}.wav", name), 48000, 48000);
        start(m::project_new("Song", 48000, 120.0));
        auto& s = session();
        EXPECT_TRUE(script::import_files(s, {{std::nullopt, "a.wav"}, {std::nullopt, "b.wav"}, {std::nullopt, "c.wav"}}, 0.0));
        EXPECT_TRUE(script::add_folder_track(s, "Group", true, std::nullopt));
    }
};

TEST(RenderStems, OneNumberedFilePerTrackAndAnExistingFileStopsEverything) {
    Tracks t;
    auto stems = t.engine->eval(R"(render_stems("stems", #{end: 0.5}))");
    ASSERT_TRUE(stems) << stems.error().message;
    ASSERT_EQ(stems->as_array().size(), 3u);
    const rhai::Map& first = stems->as_array()[0].as_map();
    EXPECT_EQ(first.at("name").as_string(), "a");
    EXPECT_EQ(first.at("frames").as_int(), 24000);
    EXPECT_DOUBLE_EQ(first.at("seconds").as_float(), 0.5);
    EXPECT_TRUE(first.at("profile").as_map().contains("threads"));
    for (const char* file : {"01 a.wav", "02 b.wav", "03 c.wav"}) {
        EXPECT_EQ(soxi(t.dir.path / "stems" / file, "-s"), 24000) << file;
        EXPECT_EQ(soxi(t.dir.path / "stems" / file, "-c"), 2) << file;
    }
    EXPECT_FALSE(t.session().progress->active.load());

    // One stem file in place: nothing is rendered, the folder stays as it was.
    fs::remove(t.dir.path / "stems" / "01 a.wav");
    fs::remove(t.dir.path / "stems" / "03 c.wav");
    EXPECT_EQ(t.error_of(R"(render_stems("stems"))"),
              fmt::format("{} already exists; choose another folder", (t.dir.path / "stems" / "02 b.wav").string()));
    EXPECT_FALSE(fs::exists(t.dir.path / "stems" / "01 a.wav"));

    // Each file is numbered by its track's place in the track list, not by its place among the
    // stems: tracks asked for out of order, and a folder track first that has no stem.
    auto chosen = t.engine->eval(R"(render_stems("two", #{tracks: [3, 1], end: 0.25}))");
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_TRUE(fs::exists(t.dir.path / "two" / "03 c.wav"));
    EXPECT_TRUE(fs::exists(t.dir.path / "two" / "01 a.wav"));
    ASSERT_TRUE(t.engine->eval("move_track(4, 0)"));
    ASSERT_TRUE(t.engine->eval(R"(render_stems("moved", #{end: 0.25}))"));
    for (const char* file : {"02 a.wav", "03 b.wav", "04 c.wav"}) EXPECT_TRUE(fs::exists(t.dir.path / "moved" / file)) << file;
    EXPECT_EQ(t.error_of(R"(render_stems("x", #{tracks: [9]}))"), "track 9 not found");
}

// A track named more than once gets one file, so the second naming can neither overwrite the
// first file nor fail after it was written.
TEST(RenderStems, ATrackNamedTwiceIsRenderedOnce) {
    struct Case {
        const char* tracks;
        std::vector<const char*> files;
    };
    const std::vector<Case> cases = {
        {"[1, 1]", {"01 a.wav"}},
        {"[3, 1, 3]", {"03 c.wav", "01 a.wav"}},
        {"[2, 2, 2, 1]", {"02 b.wav", "01 a.wav"}},
    };
    Tracks t;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string folder = fmt::format("twice{}", n);
        auto stems = t.engine->eval(fmt::format(R"(render_stems("{}", #{{tracks: {}, end: 0.25}}))", folder, cases[n].tracks));
        ASSERT_TRUE(stems) << cases[n].tracks << ": " << stems.error().message;
        ASSERT_EQ(stems->as_array().size(), cases[n].files.size()) << cases[n].tracks;
        std::size_t on_disk = 0;
        for (const auto& entry : fs::directory_iterator(t.dir.path / folder)) on_disk += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(on_disk, cases[n].files.size()) << cases[n].tracks;
        for (std::size_t i = 0; i < cases[n].files.size(); ++i) {
            const fs::path file = t.dir.path / folder / cases[n].files[i];
            EXPECT_EQ(soxi(file, "-s"), 12000) << cases[n].tracks << " " << cases[n].files[i];
            EXPECT_EQ(stems->as_array()[i].as_map().at("path").as_string(), file.string()) << cases[n].tracks;
        }
    }
    // Named twice into a folder that already holds its file: refused by name, nothing added.
    EXPECT_EQ(t.error_of(R"(render_stems("twice0", #{tracks: [2, 1, 1]}))"),
              fmt::format("{} already exists; choose another folder", (t.dir.path / "twice0" / "01 a.wav").string()));
    EXPECT_FALSE(fs::exists(t.dir.path / "twice0" / "02 b.wav"));
}

// A clock past the deadline from the moment the progress record reaches a given step.
struct StepClock final : core::WaitClock {
    StepClock(const script::TaskProgress& progress, std::uint64_t step) : progress(progress), step(step) {}
    time_point now() noexcept override {
        return progress.step.load() >= step ? time_point(std::chrono::hours(2)) : time_point();
    }
    void sleep_for(std::chrono::nanoseconds) override {}
    const script::TaskProgress& progress;
    std::uint64_t step;
};

TEST(RenderStems, ACancelKeepsTheFilesWrittenAndSaysHowMany) {
    Tracks t;
    auto& s = t.session();
    StepClock clock(*s.progress, 2);
    s.progress->clock = &clock;
    s.progress->deadline = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    auto stems = tools::render_stems_op(s, "stems", {}, measure::RenderOptions{}, true);
    s.progress->deadline.reset();
    s.progress->clock = nullptr;
    ASSERT_FALSE(stems);
    EXPECT_EQ(stems.error().message(), "the render was cancelled (2 of 3 files written; they stay)");
    EXPECT_EQ(soxi(t.dir.path / "stems" / "01 a.wav", "-s"), 48000);
    EXPECT_EQ(soxi(t.dir.path / "stems" / "02 b.wav", "-s"), 48000);
    EXPECT_FALSE(fs::exists(t.dir.path / "stems" / "03 c.wav"));
    EXPECT_FALSE(s.progress->active.load());
}

TEST(RenderStems, NoTracksAndBadRangesAreRefusedFirst) {
    script::testing::TempFolder dir;
    m::Project p = m::project_new("Song", 48000, 120.0);
    p.tracks.push_back(m::track_new(m::TrackId{1}, "Empty"));
    auto s = script::testing::make_session(std::move(p), dir.path);
    EXPECT_EQ(tools::render_stems_op(s, "stems", {}, {}, true).error().message(), "no tracks to render stems of");
    measure::RenderOptions bad;
    bad.start = -1.0;
    EXPECT_EQ(tools::render_stems_op(s, "stems", {}, bad, true).error().message(),
              "a render range needs 0 <= start < end and pre-roll and tail from 0 s");
    EXPECT_FALSE(fs::exists(dir.path / "stems"));
}

TEST(RenderFunctions, PreviewsTakeTheFirstFreeNumberAndProfilesReportTimings) {
    Tracks t;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.engine->eval("render_preview(0, 0.25)"));
    fs::remove(t.dir.path / "Previews" / "preview 2.wav");
    auto again = t.engine->eval("render_preview(0.25, 0.25)");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->as_map().at("name").as_string(), "preview 2");
    EXPECT_EQ(soxi(t.dir.path / "Previews" / "preview 2.wav", "-s"), 12000);

    auto range = t.engine->eval(R"(render_range("mix.wav", 0, 1))");
    ASSERT_TRUE(range) << range.error().message;
    EXPECT_EQ(range->as_map().at("sample_rate").as_int(), 48000);

    auto profile = t.engine->eval(R"(profile_render(#{end: 0.5}))");
    ASSERT_TRUE(profile) << profile.error().message;
    const rhai::Map& report = profile->as_map();
    for (const char* key : {"prepare", "render", "processing", "writing", "plugins", "plugin_processing", "exchange",
                            "tracks_dsp", "chains", "mixing", "threads", "tracks", "master", "cache"})
        EXPECT_TRUE(report.contains(key)) << key;
    EXPECT_GE(report.at("threads").as_int(), 1);

    struct Case { const char* code; const char* message; };
    for (const Case& c : {Case{"render_preview(0, 0)", "a render range needs 0 <= start < end and pre-roll and tail from 0 s"},
                          Case{R"(render_preview("0", 1))", "render option start is a number of seconds"},
                          Case{R"(render_range("x.wav", 0, "1"))", "render option end is a number of seconds"},
                          Case{R"(render_range("x.wav", #{tracks: [1]}))", "render_range has no tracks option (see render_stems)"},
                          Case{R"(profile_render(#{tracks: [1]}))", "profile_render has no tracks option"}})
        EXPECT_EQ(t.error_of(c.code), c.message) << c.code;
}

TEST(RenderVariants, EachEditRendersAndIsRolledBack) {
    Tracks t;
    const m::Project before = t.session().project();
    auto variants = t.engine->eval(R"(render_variants("takes", [
        #{name: "quiet", edit: || { set_gain(1, -12.0); set_gain(2, -12.0); set_gain(3, -12.0); }},
        #{name: "as is", edit: || {}}], #{end: 0.5}))");
    ASSERT_TRUE(variants) << variants.error().message;
    ASSERT_EQ(variants->as_array().size(), 2u);
    const double quiet = variants->as_array()[0].as_map().at("peak_left_db").as_float();
    const double plain = variants->as_array()[1].as_map().at("peak_left_db").as_float();
    EXPECT_NEAR(plain - quiet, 12.0, 0.01);
    EXPECT_EQ(soxi(t.dir.path / "takes" / "quiet.wav", "-s"), 24000);
    EXPECT_EQ(soxi(t.dir.path / "takes" / "as is.wav", "-s"), 24000);
    EXPECT_EQ(t.session().project(), before);
    EXPECT_FALSE(t.session().in_batch());

    struct Case { const char* code; std::string message; };
    for (const Case& c : std::vector<Case>{
             {R"(render_variants("v", [1]))", "a variant is #{name: \"...\", edit: || { ... }}"},
             {R"(render_variants("v", [#{edit: || {}}]))", "a variant needs a name"},
             {R"(render_variants("v", [#{name: "a"}]))", "a variant needs an edit function"},
             {R"(render_variants("v", [#{name: "a:", edit: || {}}, #{name: "a?", edit: || {}}]))", "two variants are named a?"},
             {R"(render_variants("v", [#{name: "a", edit: || {}}], #{tracks: [1]}))", "render_variants has no tracks option"},
             {R"(render_variants("takes", [#{name: "quiet", edit: || {}}]))",
              fmt::format("{} already exists; choose another name", (t.dir.path / "takes" / "quiet.wav").string())}})
        EXPECT_EQ(t.error_of(c.code), c.message) << c.code;

    // A failing edit names its variant; what it changed before failing is gone.
    const std::string failed = t.error_of(R"(render_variants("w", [#{name: "bad", edit: || { set_gain(1, -3.0); throw "no"; }}]))");
    EXPECT_EQ(failed.rfind("variant bad: no", 0), 0u) << failed;
    EXPECT_EQ(t.session().project(), before);
    EXPECT_FALSE(std::filesystem::exists(t.dir.path / "w" / "bad.wav"));
}

TEST(RenderProfile, CollectsNamesOrdersTracksAndComparesPluginCounters) {
    m::Project p = m::project_new("Song", 48000, 120.0);
    p.tracks.push_back(m::track_new(m::TrackId{1}, "Bass"));
    p.tracks.push_back(m::track_new(m::TrackId{2}, "Keys"));
    m::PluginInsert eq;
    eq.id = m::InsertId{7};
    eq.plugin.name = "EQ";
    p.tracks[1].inserts.push_back(eq);
    graph::RenderStats stats;
    stats.track_timings = {{m::TrackId{1}, 2'000'000, {}},
                           {m::TrackId{9}, 2'000'000, {}},
                           {m::TrackId{3}, 0, {}},
                           {m::TrackId{2}, 5'000'000, {{m::InsertId{7}, 4'000'000, 10}, {m::InsertId{8}, 1'000'000, 10}}}};
    stats.block_nanos = 12'000'000;
    stats.track_nanos = 10'000'000;
    stats.planned_workers = 2;
    const measure::PluginCounterSnapshot before{{7, 5'000'000}, {8, 9'000'000}};
    const measure::PluginCounterSnapshot after{{7, 8'000'000}, {8, 1'000}, {11, 5}};

    const measure::RenderProfile profile = measure::collect_render_results(p, stats, before, after);
    ASSERT_EQ(profile.tracks.size(), 3u);  // zero chain time is dropped
    EXPECT_EQ(profile.tracks[0].name, "Keys");
    EXPECT_EQ(profile.tracks[1].name, "Bass");  // equal times keep the render's order
    EXPECT_EQ(profile.tracks[2].name, "");      // no longer in the project
    EXPECT_EQ(profile.tracks[0].inserts[0].name, "EQ");
    EXPECT_EQ(profile.tracks[0].inserts[0].plugin_seconds, 0.003);
    EXPECT_EQ(profile.tracks[0].inserts[1].plugin_seconds, 0.0);  // the counter went backwards
    EXPECT_DOUBLE_EQ(profile.chains_seconds, 0.001);

    const nlohmann::json report = measure::profile_render_report(profile);
    EXPECT_EQ(report["threads"], 2);
    EXPECT_EQ(report["tracks"][0]["own"], 0.0);
    EXPECT_EQ(report["tracks"][0]["plugins"][0]["exchange"], 0.001);
    EXPECT_EQ(report["plugins"], 0.005);
    EXPECT_EQ(report["plugin_processing"], 0.003);
    EXPECT_EQ(report["mixing"], 0.011);

    const nlohmann::json empty = measure::profile_render_report(measure::collect_render_results(p, std::nullopt, {}, {}));
    EXPECT_EQ(empty["threads"], 0);
    EXPECT_TRUE(empty["tracks"].empty());
    EXPECT_EQ(empty["cache"]["replayed"], nlohmann::json::array());
}

TEST(RenderProfile, TimingRowsNameTheirInsertAndGrowTheirCounterOnlyWhenBothSnapshotsHoldIt) {
    m::Project p = m::project_new("Song", 48000, 120.0);
    p.tracks.push_back(m::track_new(m::TrackId{1}, "Keys"));
    m::PluginInsert synth;
    synth.id = m::InsertId{4};
    synth.plugin.name = "Synth";
    p.tracks[0].instrument = synth;
    m::PluginInsert eq;
    eq.id = m::InsertId{4};  // a second insert with the same ID: the instrument comes first
    eq.plugin.name = "EQ";
    p.tracks[0].inserts.push_back(eq);
    struct Case {
        std::uint64_t insert;
        measure::PluginCounterSnapshot before, after;
        std::string name;
        std::optional<double> growth;
    };
    for (const Case& c : std::vector<Case>{
             {4, {{4, 500'000'000}}, {{4, 2'500'000'000}}, "Synth", 2.0},
             {4, {{4, 9}}, {{4, 5}}, "Synth", 0.0},
             {4, {}, {{4, 5}}, "Synth", std::nullopt},  // only in the after snapshot
             {9, {{9, 1}}, {{9, 2}}, "", 1e-9},           // removed from the project
         }) {
        const auto rows = measure::insert_timing_rows({{m::InsertId{c.insert}, 1'500'000'000, 7}}, p, c.before, c.after);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (measure::InsertRenderTime{c.growth, c.name, m::InsertId{c.insert}, 1.5, 7})) << c.insert;
    }
}

TEST(RenderProfile, CancelledRendersOfSeveralFilesCountTheWrittenOnes) {
    graph::ExportError cancelled;
    cancelled.kind = graph::ExportError::Kind::Cancelled;
    EXPECT_EQ(measure::render_cancelled_error(cancelled, 0, 1).message(), "the render was cancelled");
    EXPECT_EQ(measure::render_cancelled_error(cancelled, 0, 0).message(), "the render was cancelled");
    EXPECT_EQ(measure::render_cancelled_error(cancelled, 2, 5).message(),
              "the render was cancelled (2 of 5 files written; they stay)");
    graph::ExportError empty;
    empty.kind = graph::ExportError::Kind::Empty;
    EXPECT_EQ(measure::render_cancelled_error(empty, 2, 5).message(), measure::render_error(empty).message());
}

}  // namespace
