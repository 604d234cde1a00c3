/*
 * Runs the separation operations on a throwaway session, with a fake separator in place of a real
 * network. A test installs models into the fixture's folder, writes a tone and calls the list,
 * choose, clip or file operation; the last two hand the audio to the fixture's own function
 * through f.tools. Results are read back from the returned paths and IDs, from the session's
 * project and from the disk. A model has to be installed before a separation, since choosing one
 * fails on an empty folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "assist/registrations.hpp"
#include "tools/separation_ops.hpp"
#include "testsupport/separation_model.hpp"
#include "graph/wav_writer.hpp"
#include "model/edit.hpp"
#include "script/clip_ops.hpp"
#include "script/clip_settings.hpp"
#include "script/script_engine.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace fs = std::filesystem;
namespace m = daw::model;

constexpr std::uint32_t kRate = 48000;

// Writes a 32-bit float WAV in which channel c carries 220 * (c + 1) Hz, so a second channel is
// 440 Hz and differs from the first. Half a second of mono is 24000 frames, or 96000 data bytes.
void write_tone(const fs::path& path, std::uint16_t channels, double seconds) {
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, channels, kRate, frames * channels * 4u);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c) {
            const float v = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * (c + 1) * i / kRate));
            const auto* raw = reinterpret_cast<const unsigned char*>(&v);
            bytes.insert(bytes.end(), raw, raw + 4);
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Models live in a folder of the test's own; the outside separator is never found, and the
// in-process one copies its input to two stems, "vocals" and "other".
struct Fixture {
    Fixture()
        : shared(script::share_session(
              script::testing::make_session(m::project_new("Song", kRate, 120.0), dir.path))) {
        // getenv returns a pointer into the environment, which setenv may change, so the old value
        // is copied to a string first.
        const char* old = std::getenv("PLOVATEK_MODELS");
        if (old) saved = old;
        ::setenv("PLOVATEK_MODELS", (dir.path / "models").c_str(), 1);
        tools.outside_program = dir.path / "no-such-separator";
        // The function captures this, so a Fixture must stay where it was built. It notes the
        // model it was given before copying; copy_file without options throws if the target
        // exists, so each run needs an output folder that holds neither stem.
        tools.in_process = [this](const tools::SeparationModel& model, const fs::path& input, const fs::path& output,
                                  const tools::SeparationProgress&) -> script::AppResult<tools::StemFiles> {
            used_model = model.id;
            used_rate = model.sample_rate;
            fs::create_directories(output);
            fs::copy_file(input, output / "vocals.wav");
            fs::copy_file(input, output / "other.wav");
            return tools::StemFiles{{"vocals", output / "vocals.wav"}, {"other", output / "other.wav"}};
        };
    }
    ~Fixture() {
        if (saved) ::setenv("PLOVATEK_MODELS", saved->c_str(), 1);
        else ::unsetenv("PLOVATEK_MODELS");
    }
    void install(const std::string& id, const std::string& info = "") {
        tools::testing::install_test_model(dir.path / "models" / id, info);
    }
    script::ScriptSession& session() { return **shared.lock(); }
    // Names no track and returns the first clip of the last track, so it relies on the import
    // having appended one. gtest's ASSERT cannot leave a function that returns a value, hence
    // EXPECT.
    m::ClipId import(const std::string& file, double at) {
        auto imported = script::import_files(session(), {{std::nullopt, file}}, at);
        EXPECT_TRUE(imported && imported->failed.empty());
        return session().project().tracks.back().clips.front().id;
    }
    // Registration is for the whole process and runs once, while each fixture builds its own
    // engine on first use. Code that succeeds yields a fixed text that matches no expected
    // message.
    std::string error_of(const std::string& code) {
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        if (!engine) engine = script::build_script_engine(shared);
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    std::vector<std::string> track_names() {
        std::vector<std::string> names;
        for (const m::Track& t : session().project().tracks) names.push_back(t.name);
        return names;
    }

    // Declared before shared because the constructor builds the session from dir.path, and members
    // are initialised in this order. Destruction runs in reverse: the engine goes first, the
    // session later and the folder last.
    script::testing::TempFolder dir;
    script::SharedSession shared;
    std::optional<std::string> saved;
    tools::SeparationTools tools;
    std::string used_model;
    std::uint32_t used_rate = 0;
    std::unique_ptr<rhai::Engine> engine;
};

TEST(SeparationOps, ListingAndChoiceOfModels) {
    Fixture f;
    const auto& rows = separate::model_catalogue();
    auto none = tools::list_separation_models(rows);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0]["id"], "tal-vocals");
    EXPECT_EQ(none[1]["id"], "sw-6stem");
    EXPECT_EQ(none[1]["name"], "6 stems - BS-RoFormer SW (jarredou)");
    EXPECT_DOUBLE_EQ(none[1]["size_mb"].get<double>(), 699.457964);
    EXPECT_EQ(none[0]["installed"], false);
    EXPECT_TRUE(none[0].contains("stems"));
    EXPECT_FALSE(none[0].contains("folder"));
    auto missing = tools::choose_separation_model(std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "no separation model on this machine: download_model(\"tal-vocals\") fetches one");

    f.install("tal-vocals", R"({"name": "Vocals", "task": "vocals", "vocals_sdr_db": 11.5})");
    auto one = tools::list_separation_models(rows);
    // Still two rows: the installed model takes the place of its catalogue row instead of adding a
    // third.
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0]["id"], "tal-vocals");
    EXPECT_EQ(one[0]["installed"], true);
    EXPECT_EQ(one[0]["in_catalog"], true);
    EXPECT_EQ(one[0]["is_default"], true);
    // The 2,500,000 bytes of test weights count as 2.5, so a megabyte is a million bytes and the
    // small settings file is left out.
    EXPECT_DOUBLE_EQ(one[0]["size_mb"].get<double>(), 2.5);
    EXPECT_EQ(one[0]["vocals_sdr_db"], 11.5);
    EXPECT_FALSE(one[0].contains("stems"));
    EXPECT_EQ(one[1]["id"], "sw-6stem");
    EXPECT_EQ(tools::list_separation_models({})[0]["in_catalog"], false);

    auto chosen = tools::choose_separation_model(std::nullopt);
    ASSERT_TRUE(chosen) << chosen.error().message();
    EXPECT_EQ(chosen->id, "tal-vocals");
    EXPECT_EQ(chosen->sample_rate, 48000u);
    // IDs are compared with their case, so this spelling does not find the installed tal-vocals.
    auto other_case = tools::choose_separation_model("TAL-vocals");
    ASSERT_FALSE(other_case);
    EXPECT_EQ(other_case.error().message(),
              "no separation model TAL-vocals on this machine (separation_models() lists them, download_model(id) "
              "fetches one from the catalogue)");
}

TEST(SeparationOps, ClipStemsLandBelowItsTrackAsOneUndoStep) {
    Fixture f;
    f.install("tal-vocals");
    write_tone(f.dir.path / "voice.wav", 1, 0.5);
    auto folder = script::add_folder_track(f.session(), "Band", true, std::nullopt);
    ASSERT_TRUE(folder);
    const m::ClipId clip = f.import("voice.wav", 1.5);
    const m::TrackId singer = f.session().project().tracks.back().id;
    ASSERT_TRUE(script::set_track_folder(f.session(), singer, *folder));
    ASSERT_TRUE(script::session_set_value(f.session(), m::ValueTarget::clip_gain_db(clip), -6.0));
    // A track after the singer shows that stems are inserted right below their source and not at
    // the end of the list.
    auto last = script::add_track(f.session(), "After");
    ASSERT_TRUE(last);
    const m::Project before = f.session().project();
    // Copied, since inserting tracks may move the elements of the vector; index 1 is the singer,
    // behind the folder.
    const std::string singer_name = f.session().project().tracks[1].name;

    auto result = tools::separate_clip_op(f.session(), clip, std::nullopt, false, f.tools);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(f.used_model, "tal-vocals");
    ASSERT_EQ(result->stems.size(), 2u);
    EXPECT_EQ(f.track_names(), (std::vector<std::string>{"Band", singer_name, singer_name + " - vocals",
                                                         singer_name + " - other", "After"}));
    const m::Project& now = f.session().project();
    for (std::size_t i = 0; i < 2; ++i) {
        const m::Track& t = now.tracks[2 + i];
        EXPECT_EQ(t.parent, std::optional<m::TrackId>(*folder));
        EXPECT_EQ(result->stems[i].track, std::optional<m::TrackId>(t.id));
        ASSERT_EQ(t.clips.size(), 1u);
        EXPECT_EQ(result->stems[i].clip, std::optional<m::ClipId>(t.clips.front().id));
        EXPECT_DOUBLE_EQ(t.clips.front().timeline_start_sec, 1.5);
        EXPECT_FLOAT_EQ(t.clips.front().gain_db, -6.0f);
    }
    EXPECT_TRUE(script::find_audio_clip(now, clip)->muted);
    EXPECT_EQ(result->stems[0].path, f.dir.path / "Stems" / "voice - vocals.wav");

    // One undo removes every stem track and clip and unmutes the clip; the files stay.
    EXPECT_TRUE(script::session_undo(f.session()));
    EXPECT_EQ(f.session().project(), before);
    EXPECT_TRUE(fs::exists(result->stems[0].path));

    // With keep the clip stays audible, and a second run names its files apart.
    auto again = tools::separate_clip_op(f.session(), clip, "tal-vocals", true, f.tools);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_FALSE(script::find_audio_clip(f.session().project(), clip)->muted);
    // The first run's file survived the undo, so its name is taken and the new one gets a 2.
    EXPECT_EQ(again->stems[0].path, f.dir.path / "Stems" / "voice - vocals 2.wav");

    auto midi = tools::separate_clip_op(f.session(), m::ClipId{999}, std::nullopt, false, f.tools);
    ASSERT_FALSE(midi);
    EXPECT_EQ(midi.error().message(), "no audio clip 999");
}

TEST(SeparationOps, FilesSummaryAndScriptArguments) {
    Fixture f;
    f.install("tal-vocals");
    // The extra dot checks that only the last extension is cut: the stems are called mix.take, not
    // mix.
    write_tone(f.dir.path / "mix.take.wav", 2, 0.25);
    auto inside = tools::separate_file_op(f.session(), "mix.take.wav", std::nullopt, std::nullopt, f.tools);
    ASSERT_TRUE(inside) << inside.error().message();
    EXPECT_EQ(inside->stems[1].path, f.dir.path / "Stems" / "mix.take - other.wav");
    EXPECT_FALSE(inside->stems[1].track);
    const fs::path elsewhere = f.dir.path / "elsewhere";
    auto outside = tools::separate_file_op(f.session(), "mix.take.wav", std::nullopt, elsewhere.string(), f.tools);
    ASSERT_TRUE(outside) << outside.error().message();
    EXPECT_EQ(outside->stems[0].path, elsewhere / "mix.take - vocals.wav");

    // Built by hand to check rounding and null cases: 41.6 s reads as 42, the Windows long-path
    // prefix is dropped from the first path, and an absent clip becomes null.
    tools::SeparationResult r{"tal-vocals", "cpu", {{"vocals", "\\\\?\\C:\\x.wav", m::TrackId{4}, m::ClipId{9}},
                                                     {"other", "/y.wav", std::nullopt, std::nullopt}}, 41.6};
    const auto summary = tools::separation_summary(r);
    EXPECT_EQ(summary["text"], "vocals, other with tal-vocals on cpu in 42 s");
    EXPECT_EQ(summary["stems"][0]["path"], "C:\\x.wav");
    EXPECT_EQ(summary["stems"][0]["track"], 4);
    EXPECT_TRUE(summary["stems"][1]["clip"].is_null());

    // The first case has both a bad clip ID and a bad model and reports the clip, so that is
    // checked first. Clip 1 was never made, yet the second case reports the model, so options are
    // checked before the clip is looked up.
    for (const auto& [code, error] : std::vector<std::pair<std::string, std::string>>{
             {"separate(-1, #{model: 3})", "clip is a clip ID"},
             {"separate(1, #{model: 3})", "model is text"},
             {"separate(1, #{keep: 1})", "keep is true or false"},
             {"separate_file(\"a.wav\", #{out: 1})", "out is text"},
             {"download_model(\"TAL-vocals\")", "TAL-vocals is not in the catalogue (separation_models() lists it)"},
         }) {
        // The streamed call evaluates the code a second time, but only when the check fails.
        EXPECT_NE(f.error_of(code).find(error), std::string::npos) << code << ": " << f.error_of(code);
    }
}

}  // namespace
