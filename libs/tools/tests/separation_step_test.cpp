#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <fmt/format.h>

#include "tools/separation_step.hpp"
#include "script/progress.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/manual_clock.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace fs = std::filesystem;

// Work folders go to a temporary folder of the test's own, so that tests running at the same time
// do not see each other's.
struct Fixture {
    Fixture() : session(script::testing::make_session(script::testing::two_tracks(), dir.path)) {
        if (const char* old = std::getenv("TMPDIR")) saved_tmp = old;
        fs::create_directories(dir.path / "tmp");
        ::setenv("TMPDIR", (dir.path / "tmp").c_str(), 1);
    }
    ~Fixture() {
        if (saved_tmp) ::setenv("TMPDIR", saved_tmp->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    // An outside separator: a shell program whose body gets $out (the output folder) and $in.
    fs::path program(const std::string& body) {
        const fs::path path = dir.path / "orvo-separate";
        std::ofstream(path) << "#!/bin/sh\nwhile [ $# -gt 0 ]; do case \"$1\" in --out) out=\"$2\";; --input) in=\"$2\";; "
                               "esac; shift; done\nmkdir -p \"$out\"\n"
                            << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::vector<fs::path> work_folders() {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("plovatek-separate-", 0) == 0) found.push_back(e.path());
        return found;
    }
    script::AppResult<tools::SeparationResult> run(const fs::path& outside, tools::InProcessSeparator in_process = {}) {
        tools::SeparationTools tools{outside, std::move(in_process)};
        EXPECT_EQ(fs::temp_directory_path(), dir.path / "tmp");
        return tools::separate_to_folder(session, left, right, 48000, model, dir.path / "Stems", "mix", tools);
    }
    script::testing::TempFolder dir;
    std::optional<std::string> saved_tmp;
    script::ScriptSession session;
    std::vector<float> left = std::vector<float>(4800, 0.25f);
    std::vector<float> right = std::vector<float>(4000, -0.25f);
    tools::SeparationModel model{"bs-roformer", "BS-RoFormer", "/models/w.ckpt", "/models/c.yaml", 48000};
};

TEST(SeparationStep, OutsideSeparatorStemsAreCopiedUnderTheLabel) {
    Fixture f;
    const auto before = f.work_folders();
    auto result = f.run(f.program("echo device cuda\necho progress 1 2\ncp \"$in\" \"$out/v.wav\"\ncp \"$in\" \"$out/d "
                                  "rums.wav\"\necho stem vocals $out/v.wav\necho stem vocals $out/d rums.wav\necho stem drums"));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->device, "cuda");
    EXPECT_EQ(result->model, "bs-roformer");
    ASSERT_EQ(result->stems.size(), 2u);
    EXPECT_EQ(result->stems[0].path, f.dir.path / "Stems" / "mix - vocals.wav");
    EXPECT_EQ(result->stems[1].path, f.dir.path / "Stems" / "mix - vocals 2.wav");
    // The input holds as many frames as the shorter channel.
    EXPECT_EQ(testsupport::read_float_wav(result->stems[0].path).size(), 2u * 4000u);
    EXPECT_EQ(f.work_folders(), before);
    EXPECT_FALSE(f.session.progress->active.load());
}

TEST(SeparationStep, RefusesStemsOutsideItsOutputFolderAndReportsFailures) {
    Fixture f;
    std::ofstream(f.dir.path / "secret.wav") << "not yours";
    struct Case {
        std::string body;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {fmt::format("echo device cpu\necho stem vocals {}", (f.dir.path / "secret.wav").string()),
              fmt::format("separation: the separator gave {} for the stem vocals, which is not a file in its output folder",
                          (f.dir.path / "secret.wav").string())},
             {"echo device cpu\nln -s /etc/passwd \"$out/link.wav\"\necho stem vocals $out/link.wav",
              "separation: the separator gave "},
             {"echo device cpu\necho stem vocals $out/../input.wav", "separation: the separator gave "},
             {"echo device cpu\necho '  out of memory ' >&2\nexit 1", "separation: out of memory"},
             {"exit 0", "separation: the outside separator named no device and no separator runs in this process"},
         }) {
        auto result = f.run(f.program(c.body));
        ASSERT_FALSE(result) << c.body;
        EXPECT_EQ(result.error().message().substr(0, c.error.size()), c.error) << c.body;
        EXPECT_FALSE(fs::exists(f.dir.path / "Stems" / "mix - vocals.wav")) << c.body;
    }
}

// Stems are written only into a real folder, each only when it is audio, and a run that fails
// half-way leaves none of its stems behind.
TEST(SeparationStep, StemsGoOnlyIntoARealFolderAndAllOrNone) {
    Fixture f;
    const std::string second_not_audio =
        "echo device cpu\ncp \"$in\" \"$out/v.wav\"\necho not audio > \"$out/d.wav\"\n"
        "echo stem vocals $out/v.wav\necho stem drums $out/d.wav";
    auto refused = f.run(f.program(second_not_audio));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("separation: the separator gave " + (f.dir.path / "tmp").string()));
    EXPECT_TRUE(refused.error().message().ends_with("/d.wav for the stem drums, which is not audio"))
        << refused.error().message();
    EXPECT_FALSE(fs::exists(f.dir.path / "Stems"));  // the vocals went again, and the folder made for them

    fs::create_directories(f.dir.path / "elsewhere");
    fs::create_directory_symlink(f.dir.path / "elsewhere", f.dir.path / "Stems");
    auto linked = f.run(f.program("echo device cpu\ncp \"$in\" \"$out/v.wav\"\necho stem vocals $out/v.wav"));
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message(),
              (f.dir.path / "Stems").string() + ": not a folder (a link or a file); files are only written into a real folder");
    EXPECT_TRUE(fs::is_empty(f.dir.path / "elsewhere"));
}

TEST(SeparationStep, InProcessSeparatorRunsWithoutADevice) {
    Fixture f;
    auto identity = [](const tools::SeparationModel&, const fs::path& input, const fs::path& output,
                       const tools::SeparationProgress& progress) -> script::AppResult<tools::StemFiles> {
        EXPECT_TRUE(progress(1, 1));
        fs::create_directories(output);
        fs::copy_file(input, output / "all.wav");
        return tools::StemFiles{{"all", output / "all.wav"}};
    };
    auto result = f.run(f.program("exit 0"), identity);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->device, "cpu");
    EXPECT_EQ(result->stems.at(0).path.filename(), "mix - all.wav");
}

TEST(SeparationStep, WhenTheOutsideProgramNamesNoDeviceTheBuiltInNetworkRuns) {
    Fixture f;
    // The model's files are not there: the built-in separator says so in its own words.
    tools::SeparationTools tools;
    tools.outside_program = f.program("exit 0");
    auto result = tools::separate_to_folder(f.session, f.left, f.right, 48000, f.model, f.dir.path / "Stems", "mix", tools);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("/models/"), std::string::npos) << result.error().message();
    EXPECT_FALSE(fs::exists(f.dir.path / "Stems"));
}

TEST(SeparationStep, CancelAtAProgressLineStopsTheProgram) {
    Fixture f;
    // A script time that has run out reads as a cancel at the first progress line.
    testsupport::ManualClock clock;
    f.session.progress->clock = &clock;
    f.session.progress->deadline = clock.now();
    const auto before = f.work_folders();
    auto result = f.run(f.program("echo device cpu\necho progress 1 2\nsleep 30\necho stem vocals x"));
    f.session.progress->deadline.reset();
    f.session.progress->clock = nullptr;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "separation cancelled");
    EXPECT_EQ(f.work_folders(), before);
    EXPECT_FALSE(fs::exists(f.dir.path / "Stems"));
}

}  // namespace
