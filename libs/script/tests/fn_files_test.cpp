#include <gtest/gtest.h>

#include <fstream>

#include "core/read_file.hpp"
#include "script/script_engine.hpp"
#include "script/script_frame.hpp"
#include "script/snapshot.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;

struct Fixture {
    TempFolder dir;
    SharedSession shared{make_session(two_tracks(), dir.path)};
    std::unique_ptr<rhai::Engine> engine = build_script_engine(shared);

    rhai::Result<rhai::Value> eval(const std::string& code) { return engine->eval(code); }
    std::string error_of(const std::string& code) {
        auto r = eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
};

TEST(FileFunctions, RefusalsInTheirOrder) {
    Fixture f;
    struct Case {
        const char* code;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {"import_files([\"a.wav\", 5])", "import_files takes an array of file paths"},
             {"import_clip(9, \"a.wav\", 0)", "track 9 not found"},
             {"import_clip(-1, \"a.wav\", 0)", "IDs cannot be negative"},
             {"render_wav(\"o.wav\", \"PCM24\")", "format must be float32, pcm24 or pcm16"},
             {"render_wav(\"o.wav\", 0, \"pcm8\")", "format must be float32, pcm24 or pcm16"},
             // The length is converted first: a bad length with a bad format reports the length.
             {"render_wav(\"o.wav\", (), \"pcm8\")", "expected a number (integer or float)"},
             {"render_wav(\"o.wav\", 1e308 * 10.0, \"pcm8\")", "numeric argument must be finite"},
             {"render_wav(\"o.wav\", 0)", "invalid render duration"},
             {"render_wav(\"o.wav\", -1.0)", "invalid render duration"},
             {"render_wav(\"o.wav\", 0.00001)", "invalid render duration"},
             {"save_project(\"x.txt\")", "save_project requires a .orvo filename"},
             {"compare_version(-1)", "a version is a number from 1"},
             {"restore_version(4294967296, false)", "a version is a number from 1"},
             {"compare_version(2)", "there is no version 2"},
             {"collect_files(\"..\")", "files are collected into a folder inside the project folder"},
             {"begin_batch(); save_version()", "save a version after the batch ends"},
         }) {
        EXPECT_EQ(f.error_of(c.code), c.error) << c.code;
    }
}

TEST(FileFunctions, ImportRenderSaveAndVersions) {
    Fixture f;
    write_test_wav(f.dir.path / "a.wav", 48000, 4800);
    auto imported = f.eval("let r = import_files([\"a.wav\", \"b.wav\"], 0.5); [r.tracks.len(), r.failed.len(), r.tracks[0]]");
    ASSERT_TRUE(imported) << imported.error().to_string();
    const auto& arr = imported->as_array();
    EXPECT_EQ(arr[0].as_int(), 1);
    EXPECT_EQ(arr[1].as_int(), 1);
    EXPECT_EQ(arr[2].as_int(), 3);
    auto frames = f.eval("render_wav(\"one.wav\", 0.00002)");
    ASSERT_TRUE(frames) << frames.error().to_string();
    EXPECT_EQ(frames->as_int(), 1);
    auto whole = f.eval("render_wav(\"whole.wav\", \"pcm16\")");
    ASSERT_TRUE(whole) << whole.error().to_string();
    EXPECT_EQ(whole->as_int(), 28800);  // 0.5 s of silence, then the 0.1 s clip
    EXPECT_TRUE(f.eval("save_project(\"song.orvo\")"));
    EXPECT_TRUE(std::filesystem::exists(f.dir.path / "song.orvo"));

    auto saved = f.eval("let v = save_version(\"first\"); [v.number, v.label, versions().len(), compare_version(1).len()]");
    ASSERT_TRUE(saved) << saved.error().to_string();
    EXPECT_EQ(saved->as_array()[0].as_int(), 1);
    EXPECT_EQ(saved->as_array()[1].as_string(), "first");
    EXPECT_EQ(saved->as_array()[2].as_int(), 1);
    EXPECT_EQ(saved->as_array()[3].as_int(), 0);
    auto restored = f.eval("rename_track(1, \"X\"); restore_version(1); [versions().len(), track_name(1)]");
    ASSERT_TRUE(restored) << restored.error().to_string();
    EXPECT_EQ(restored->as_array()[0].as_int(), 2);
    EXPECT_EQ(restored->as_array()[1].as_string(), "Lead");
    auto tidy = f.eval("[remove_unused_sources().len(), unused_files().len(), collect_files().missing.len()]");
    ASSERT_TRUE(tidy) << tidy.error().to_string();
    EXPECT_EQ(tidy->as_array()[0].as_int(), 0);
}

// A version named with the largest number leaves none to follow it: the save is refused rather
// than wrapping round onto the version saved as 000.
TEST(FileFunctions, VersionNumbersDoNotWrapRound) {
    Fixture f;
    const auto versions = f.dir.path / "Versions";
    std::filesystem::create_directories(versions);
    std::ofstream(versions / "000 first.orvo") << "kept";
    std::ofstream(versions / "4294967295 last.orvo") << "kept";
    EXPECT_EQ(f.error_of("save_version(\"first\")"), "no version number is left after 4294967295 last.orvo");
    EXPECT_EQ(core::read_file(versions / "000 first.orvo").value_or(""), "kept");
}

// Imports keep the importer's path: a file reached through "../" outside the project folder is
// saved absolute and still found after the folder moves; one inside stays relative and moves along.
TEST(FileFunctions, ImportedPathsSurviveAMovedProjectFolder) {
    TempFolder root;
    const std::filesystem::path folder = root.path / "proj";
    write_test_wav(root.path / "outside" / "o.wav", 48000, 480);
    write_test_wav(folder / "in.wav", 48000, 480);
    SharedSession shared{make_session(two_tracks(), folder)};
    auto engine = build_script_engine(shared);
    auto imported = engine->eval(R"(
        import_audio("../outside/o.wav");
        import_files(["../outside/./o.wav", "in.wav"]);
        import_clip(1, "./../outside/o.wav", 0);
        save_project("song.orvo");
    )");
    ASSERT_TRUE(imported) << imported.error().to_string();
    std::filesystem::rename(folder, root.path / "moved");

    auto reopened = open_project_session(root.path / "moved" / "song.orvo");
    ASSERT_TRUE(reopened) << reopened.error().message();
    auto snapshot = snapshot_value(*reopened, reopened->project());
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    const auto& sources = snapshot->find("sources")->as_array();
    ASSERT_EQ(sources.size(), 4u);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const bool inside = i == 2;
        const std::filesystem::path expected = inside ? root.path / "moved" / "in.wav" : root.path / "outside" / "o.wav";
        EXPECT_EQ(sources[i].find("path")->as_string(), expected.string()) << i;
        EXPECT_TRUE(sources[i].find("exists")->as_bool()) << i;
        EXPECT_EQ(sources[i].find("relative") != nullptr, inside) << i;
    }
}

}  // namespace
}  // namespace daw::script
