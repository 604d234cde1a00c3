// The commands of the clip editors and the export window on a real session: warp markers and
// mix exports through the render's WAV writer or the encoders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <tuple>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "graph/missing_source.hpp"
#include "gui/handler.hpp"
#include "gui/publish.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "gui/worker.hpp"
#include "testsupport/audio_fixture.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

struct ToneProject {
    ToneProject() : backend(backend_on(two_tracks(), folder.path)) {
        script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000);
        EXPECT_EQ(run(cmd::RunScript{"import_clip(1, \"tone.wav\", 0.0);"}), std::nullopt);
    }
    std::optional<std::string> run(GuiCommand command) { return run_control_command(backend, std::move(command)); }
    m::Project project() {
        auto guard = backend.session.lock();
        return (*guard)->project();
    }
    TempFolder folder;
    GuiBackend backend;
};

TEST(EditorCommands, WarpClipStoresTheMarkersAsOneStep) {
    ToneProject p;
    const m::ClipId clip = p.project().tracks[0].clips.front().id;
    const std::vector<m::WarpPoint> points{{0, 0}, {0.5, 0.75}, {1, 1}};
    EXPECT_EQ(p.run(cmd::WarpClip{std::nullopt, points, clip, m::ClipAlgorithm::Spectral}), std::nullopt);
    const m::Project after = p.project();
    const auto& stored = after.tracks[0].clips.front().warp_map.points;
    EXPECT_EQ(std::vector<m::WarpPoint>(stored.begin(), stored.end()), points);
    EXPECT_TRUE(p.run(cmd::WarpClip{std::nullopt, {{0, 0}, {1, 0.5}, {0.5, 1}}, clip, m::ClipAlgorithm::Spectral}));
}

TEST(EditorCommands, MixExportWritesTheRangeWithItsTail) {
    ToneProject p;
    cmd::MixExportOptions wav;
    wav.end_sec = 0.5;
    wav.tail_sec = 0.25;
    const auto out = p.folder.path / "mix.wav";
    p.backend.status_text = "earlier";
    EXPECT_EQ(p.run(cmd::ExportMix{wav, out}), std::nullopt);  // the status line stays empty
    EXPECT_FALSE(p.backend.status_text);
    ASSERT_TRUE(p.backend.notice_text);
    EXPECT_TRUE(p.backend.notice_text->starts_with("Exported: " + out.string() + " (48000 Hz, 2 ch, peak "))
        << *p.backend.notice_text;
    EXPECT_TRUE(p.backend.notice_text->ends_with(" dBFS)"));
    EXPECT_EQ(std::filesystem::file_size(out), 68u + 36000u * 2 * 3);

    cmd::MixExportOptions flac = wav;
    flac.kind = cmd::MixExportOptions::Kind::Flac;
    flac.mono = true;
    const auto flac_out = p.folder.path / "mix.flac";
    p.backend.notice_text.reset();
    EXPECT_EQ(p.run(cmd::ExportMix{flac, flac_out}), std::nullopt);
    ASSERT_TRUE(p.backend.notice_text);
    EXPECT_TRUE(p.backend.notice_text->starts_with("Exported: " + flac_out.string() + " (48000 Hz, 1 ch, peak "))
        << *p.backend.notice_text;
    EXPECT_TRUE(std::filesystem::exists(flac_out));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.folder.path), {}), 3);  // no render left behind

    cmd::MixExportOptions empty;
    EXPECT_EQ(p.run(cmd::ExportMix{empty, p.folder.path / "none.wav"}), "The mix was not exported: Nothing to export");
}

// The window plays on without a file that is gone or spoilt, but its export refuses, naming the
// file, also for a file spoilt while the project is open, and writes nothing.
TEST(EditorCommands, MixExportRefusesAFileMissingOrSpoilt) {
    const std::pair<const char*, void (*)(const std::filesystem::path&)> spoils[] = {
        {"missing", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
        {"replaced", [](const std::filesystem::path& f) {
             script::testing::write_test_wav(f.string() + ".new", 48000, 24000, 3.0f);
             std::filesystem::rename(f.string() + ".new", f);
         }},
        {"damaged", [](const std::filesystem::path& f) {
             ASSERT_TRUE(core::write_file_atomic(f, "RIFF junk, no audio"));
         }},
    };
    for (const auto& [what, spoil] : spoils) {
        SCOPED_TRACE(what);
        ToneProject p;
        {
            auto guard = p.backend.session.lock();
            play_missing_files_silent(**guard);
        }
        cmd::MixExportOptions wav;
        wav.end_sec = 0.5;
        EXPECT_EQ(p.run(cmd::ExportMix{wav, p.folder.path / "before.wav"}), std::nullopt);
        spoil(p.folder.path / "tone.wav");
        const auto out = p.folder.path / "mix.wav";
        const std::optional<std::string> refused = p.run(cmd::ExportMix{wav, out});
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->starts_with("The mix was not exported: ")) << *refused;
        EXPECT_NE(refused->find("tone.wav"), std::string::npos) << *refused;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The window's Collect files copies the song's own files only: one replaced outside the folder is
// named in the notice with what is wrong, and its clip keeps its file.
TEST(ProjectFileCommands, CollectingCopiesNoFileThatIsNotTheSongs) {
    ToneProject p;
    TempFolder outside;
    script::testing::write_test_wav(outside.path / "take.wav", 48000, 4800, 3.0f);
    ASSERT_EQ(p.run(cmd::RunScript{"import_clip(2, \"" + (outside.path / "take.wav").string() + "\", 0.0);"}), std::nullopt);
    script::testing::write_test_wav(outside.path / "take.wav", 48000, 4800, 5.0f);
    EXPECT_EQ(p.run(cmd::CollectFiles{}), std::nullopt);
    ASSERT_TRUE(p.backend.notice_text);
    const std::string& notice = *p.backend.notice_text;
    EXPECT_TRUE(notice.starts_with("Copied 0 file(s) into the project's Audio folder")) << notice;
    EXPECT_NE(notice.find("\nNot copied: source 2 changed or its stored metadata does not match: " +
                          (outside.path / "take.wav").string() + graph::trouble_advice(graph::SourceTrouble::Changed)),
              std::string::npos)
        << notice;
    EXPECT_EQ(p.project().audio_sources[1].path, outside.path / "take.wav");
    EXPECT_FALSE(std::filesystem::exists(p.folder.path / "Audio" / "take.wav"));
}

// A mix too loud for a fixed-point file says how much clipped and where it began, through the
// render's writer and through the encoders alike; a float file holds every sample.
TEST(EditorCommands, MixExportSaysWhatClipped) {
    ToneProject p;
    ASSERT_EQ(p.run(cmd::RunScript{"set_gain(1, 12.0); set_master_gain(12.0);"}), std::nullopt);
    cmd::MixExportOptions wav;
    wav.end_sec = 0.5;
    wav.wav_format = cmd::MixExportOptions::WavFormat::Pcm16;
    cmd::MixExportOptions flac = wav;
    flac.kind = cmd::MixExportOptions::Kind::Flac;
    cmd::MixExportOptions floating = wav;
    floating.wav_format = cmd::MixExportOptions::WavFormat::Float32;
    for (const auto& [options, name, clips] :
         {std::tuple{wav, "a.wav", true}, std::tuple{flac, "a.flac", true}, std::tuple{floating, "f.wav", false}}) {
        p.backend.notice_text.reset();
        ASSERT_EQ(p.run(cmd::ExportMix{options, p.folder.path / name}), std::nullopt) << name;
        ASSERT_TRUE(p.backend.notice_text) << name;
        const std::string& notice = *p.backend.notice_text;
        EXPECT_EQ(notice.find(" samples clipped (over full scale), the first at 0.0") != std::string::npos, clips)
            << notice;
    }
}

// The window asks before an export replaces a file; the worker then replaces it whole, and an
// export that fails leaves the old file as it was.
std::string read_file(const std::filesystem::path& path) { return core::read_file(path).value(); }

TEST(EditorCommands, MixExportReplacesAFileThatExistsOnlyOnceWritten) {
    ToneProject p;
    cmd::MixExportOptions wav;
    wav.end_sec = 0.5;
    cmd::MixExportOptions flac = wav;
    flac.kind = cmd::MixExportOptions::Kind::Flac;
    const auto fresh = p.folder.path / "fresh";
    std::filesystem::create_directory(fresh);
    for (const auto& [options, name] : {std::pair{wav, "mix.wav"}, std::pair{flac, "mix.flac"}}) {
        ASSERT_EQ(p.run(cmd::ExportMix{options, fresh / name}), std::nullopt);
        const auto out = p.folder.path / name;
        core::write_file_atomic(out, "old").value();
        p.backend.notice_text.reset();
        EXPECT_EQ(p.run(cmd::ExportMix{options, out}), std::nullopt) << name;
        EXPECT_EQ(read_file(out), read_file(fresh / name)) << name;
        ASSERT_TRUE(p.backend.notice_text);
        EXPECT_TRUE(p.backend.notice_text->starts_with("Exported: " + out.string() + " (")) << *p.backend.notice_text;

    }
    const auto out = p.folder.path / "mix.wav";
    core::write_file_atomic(out, "old").value();
    cmd::MixExportOptions too_long = wav;
    too_long.end_sec = 1e6;  // beyond what a WAV file can hold
    EXPECT_EQ(p.run(cmd::ExportMix{too_long, out}),
              "The mix was not exported: export exceeds the RIFF WAV 4 GiB size limit; choose a shorter duration");
    EXPECT_EQ(read_file(out), "old");
    // Nothing is left beside the files: the tone, the two exports, and the folder of fresh ones.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.folder.path), {}), 4);

    // Through a link the file it names is replaced and keeps its mode; a read-only one is refused.
    std::filesystem::create_directory(p.folder.path / "takes");
    const auto real = p.folder.path / "takes" / "real.wav", link = p.folder.path / "link.wav";
    core::write_file_atomic(real, "old").value();
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink("takes/real.wav", link);
    EXPECT_EQ(p.run(cmd::ExportMix{wav, link}), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(real), read_file(fresh / "mix.wav"));
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0640));
    core::write_file_atomic(real, "kept").value();
    ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
    EXPECT_EQ(p.run(cmd::ExportMix{wav, link}), "The mix was not exported: " + link.string() + " is read-only");
    EXPECT_EQ(read_file(real), "kept");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.folder.path), {}), 6);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.folder.path / "takes"), {}), 1);
}

}  // namespace
}  // namespace daw::gui
