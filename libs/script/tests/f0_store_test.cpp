// F0 curves stored beside saved projects and versions: the file format round trip and its
// refusals, one file per distinct analysis, nothing written twice, problems that only warn, and
// a reopened project finding its curves without analysing again.
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

#include "model/edit.hpp"
#include "script/analysis_file.hpp"
#include "script/clip_settings.hpp"
#include "script/pitch_notes.hpp"
#include "script/pitch_tracks.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_save.hpp"
#include "script/versions.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> curve_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        out.push_back(it->path());
    return out;
}

struct F0Fixture {
    TempFolder dir;
    ScriptSession session = make_session(m::project_new("Song", 48000, 120.0), dir.path);

    F0Fixture() {
        const std::string command = fmt::format("sox -n -r 48000 -c 1 '{}' synth 1 sine 330 vol 0.4 2>/dev/null",
                                                (dir.path / "tone.wav").string());
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_TRUE(apply_session_edit(session, m::edits::AddTrack{m::track_new(m::TrackId{1}, "Vox")}));
    }
    // A clip of tone.wav with its detected notes stored.
    m::ClipId analysed_clip() {
        auto clip = import_clip(session, m::TrackId{1}, dir.path / "tone.wav", 0.0);
        EXPECT_TRUE(clip);
        auto notes = detect_notes_op(session, *clip, {});
        EXPECT_TRUE(notes && !notes->empty());
        EXPECT_TRUE(set_clip_pitch_notes_op(session, *clip, *notes));
        return *clip;
    }
    fs::path project() const { return dir.path / "song.orvo"; }
    fs::path folder() const { return dir.path / "song.analysis"; }
};

TEST(F0Files, RoundTripAndRefusals) {
    F0Fixture f;
    const m::ClipId clip = f.analysed_clip();
    auto track = clip_pitch_track(f.session, clip);
    ASSERT_TRUE(track && track->key);
    const std::vector<std::uint8_t> bytes = write_f0_curve(*track->key, kClipF0Kind, *track->track);
    auto read = read_f0_curve(bytes);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->key, *track->key);
    EXPECT_EQ(read->track, *track->track);
    EXPECT_EQ(read->kind, kClipF0Kind);

    const auto changed = [&](std::size_t at, std::uint8_t value, bool fix_checksum) {
        std::vector<std::uint8_t> b = bytes;
        b[at] = value;
        if (fix_checksum) {
            const std::uint64_t sum = fnv1a_64(std::span(b).first(b.size() - 8));
            for (int i = 0; i < 8; ++i) b[b.size() - 8 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        }
        return read_f0_curve(b).error();
    };
    EXPECT_EQ(changed(20, 0x55, false), "analysis file checksum mismatch");
    EXPECT_EQ(changed(0, 'X', true), "not an orvo F0 curve");
    EXPECT_EQ(changed(8, 2, true), "unsupported analysis file version");
    EXPECT_EQ(changed(bytes.size() - 9, 7, true), "invalid flag in analysis file");
    EXPECT_EQ(read_f0_curve(std::span(bytes).first(15)).error(), "truncated analysis file");
}

TEST(F0Store, SavesOneFilePerAnalysisOnceAndReopensWithIt) {
    F0Fixture f;
    ASSERT_TRUE(save_project(f.session, f.project()));
    EXPECT_FALSE(fs::exists(f.folder()));  // nothing analysed: no folder

    const m::ClipId first = f.analysed_clip();
    const m::ClipId second = f.analysed_clip();  // the same span of the same file
    ASSERT_TRUE(save_project(f.session, f.project()));
    EXPECT_TRUE(f.session.warnings.empty());
    const std::vector<fs::path> files = curve_files(f.folder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().starts_with("f0-"));
    const auto written = fs::last_write_time(files[0]);
    ASSERT_TRUE(save_project(f.session, f.project()));  // compares, writes nothing
    EXPECT_EQ(fs::last_write_time(files[0]), written);
    EXPECT_TRUE(f.session.warnings.empty());

    auto reopened = open_project_session(f.project());
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->analyses->analyses.size(), 1u);
    auto track = clip_pitch_track(*reopened, first);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->track, reopened->analyses->analyses[0]->track);  // from the store, not analysed again
    EXPECT_EQ(clip_pitch_track(*reopened, second)->track, track->track);
}

TEST(F0Store, ProblemsWarnAndTheProjectIsStillSaved) {
    F0Fixture f;
    const m::ClipId clip = f.analysed_clip();
    auto track = clip_pitch_track(f.session, clip);
    ASSERT_TRUE(track && track->key);
    fs::create_directories(f.folder());
    const fs::path file = f.folder() / f0_file_name(*track->key);
    for (const auto& [content, warning] :
         {std::pair<std::string, std::string>{"not a curve at all",
                                              "exists but is not a readable F0 curve (analysis file checksum mismatch); "
                                              "move it away before saving"},
          {"", "exists but is not a readable F0 curve (truncated analysis file); move it away before saving"}}) {
        std::ofstream(file, std::ios::binary) << content;
        f.session.warnings.clear();
        fs::remove(f.project());
        ASSERT_TRUE(save_project(f.session, f.project()));
        EXPECT_TRUE(fs::exists(f.project()));
        ASSERT_EQ(f.session.warnings.size(), 1u);
        EXPECT_TRUE(f.session.warnings[0].ends_with(warning)) << f.session.warnings[0];
    }
    // Another curve under the name.
    PitchTrack other = *track->track;
    other.frames[0].rms_db += 1.0;
    const auto bytes = write_f0_curve(*track->key, kClipF0Kind, other);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.session.warnings.clear();
    ASSERT_TRUE(save_project(f.session, f.project()));
    ASSERT_EQ(f.session.warnings.size(), 1u);
    EXPECT_TRUE(f.session.warnings[0].ends_with("already holds a different F0 curve; move it away before saving"));
    EXPECT_EQ(read_analysis_file(file)->track, other);  // never overwritten

    // A source without a content hash, as a project written without one reads back.
    ASSERT_TRUE(import_files(f.session, {{m::TrackId{1}, "tone.wav"}}, 0.0));
    const m::ClipId unhashed = f.session.project().tracks[0].clips.back().id;
    m::Project without_hash = f.session.project();
    without_hash.audio_sources.mut().back().content_hash.clear();
    ASSERT_TRUE(apply_session_edit(f.session, m::edits::ReplaceProject{std::move(without_hash)}));
    ASSERT_TRUE(set_clip_pitch_notes_op(f.session, unhashed, f.session.project().tracks[0].clips[0].pitch_map.notes.vec()));
    f.session.warnings.clear();
    ASSERT_TRUE(save_project(f.session, f.project()));
    ASSERT_EQ(f.session.warnings.size(), 2u);  // and the different curve again
    EXPECT_EQ(f.session.warnings[0],
              fmt::format("clip {} source has no content hash; its F0 curve cannot be stored", unhashed.value));
}

TEST(F0Store, VersionsKeepTheirCurves) {
    F0Fixture f;
    f.analysed_clip();
    auto version = save_version(f.session, "take one");
    ASSERT_TRUE(version);
    EXPECT_EQ(curve_files(version->path.parent_path() / "001 take one.analysis").size(), 1u);
    ASSERT_TRUE(restore_version(f.session, 1, false));
    EXPECT_EQ(f.session.analyses->analyses.size(), 1u);
}

}  // namespace
}  // namespace daw::script::testing
