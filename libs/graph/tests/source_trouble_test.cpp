// What is wrong with a source's file, as every way of reading a project tells it: the file is gone,
// another file stands in its place, or the file is damaged (no audio, or cut short with its header
// still promising the whole). Each refusal names the file as the project stores it and ends with
// what to do; the window's session keeps the source silent for that same reason.
#include <functional>
#include <gtest/gtest.h>

#include "audio_fixtures.hpp"
#include "graph/audio_import.hpp"
#include "graph/audio_range.hpp"
#include "graph/missing_source.hpp"
#include "model/time_curves.hpp"
#include "project_fixtures.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;
using daw::model::Project;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 96000;

// Two seconds of one file on one track, played straight from its start.
Project one_file_project(const TempFolder& folder, const std::string& bytes) {
    Project project = daw::model::project_new("p", kRate, 120);
    add_source(project, folder, 1, "take.wav", bytes, kRate, 1, kFrames);
    daw::model::Track track = daw::model::track_new({1}, "t");
    track.clips.push_back(clip(1, 1, 0.0, 0.0, 2.0));
    project.tracks.push_back(track);
    return project;
}

struct Spoil {
    const char* name;
    std::function<void(const fs::path&, const std::string& original)> spoil;
    SourceTrouble trouble;
    const char* detail;  // words of the refusal before its advice
};

const std::vector<Spoil>& spoils() {
    static const std::vector<Spoil> list{
        {"missing", [](const fs::path& f, const std::string&) { fs::remove(f); }, SourceTrouble::Missing,
         "source 1 (take.wav): No such file or directory"},
        {"replaced by another take", [](const fs::path& f, const std::string&) { write_bytes(f, sine_wav(kRate, 1, kFrames, 660.0)); },
         SourceTrouble::Changed, "source 1 changed or its stored metadata does not match: take.wav"},
        {"replaced by a shorter take", [](const fs::path& f, const std::string&) { write_bytes(f, sine_wav(kRate, 1, kFrames / 2)); },
         SourceTrouble::Changed, "source 1 changed or its stored metadata does not match: take.wav"},
        {"no audio at all", [](const fs::path& f, const std::string&) { write_bytes(f, "RIFF junk, no audio"); },
         SourceTrouble::Unreadable, "source 1 (take.wav): unrecognised audio file"},
        {"cut short", [](const fs::path& f, const std::string& original) { write_bytes(f, original.substr(0, 44 + 60000)); },
         SourceTrouble::Unreadable,
         "source 1 (take.wav): the file is cut short: its WAV header gives 192000 bytes of audio but the file holds 60000"},
        {"cut to its header", [](const fs::path& f, const std::string& original) { write_bytes(f, original.substr(0, 46)); },
         SourceTrouble::Unreadable,
         "source 1 (take.wav): the file is cut short: its WAV header gives 192000 bytes of audio but the file holds 2"},
    };
    return list;
}

void expect_refusal(const AudioError& error, const Spoil& spoil) {
    EXPECT_EQ(trouble_of(error), spoil.trouble);
    const std::string text = error.message();
    EXPECT_NE(text.find(spoil.detail), std::string::npos) << text;
    const std::string advice = trouble_advice(spoil.trouble);
    EXPECT_TRUE(text.ends_with(advice)) << text;
    // Said once: the advice is not repeated by a layer that named the file again.
    EXPECT_EQ(text.find(advice), text.size() - advice.size()) << text;
}

}  // namespace

TEST(SourceTrouble, EveryReadingOfAProjectTellsMissingReplacedAndDamagedApart) {
    const std::string original = sine_wav(kRate, 1, kFrames);
    for (const Spoil& spoil : spoils()) {
        SCOPED_TRACE(spoil.name);
        TempFolder folder;
        const Project project = one_file_project(folder, original);
        spoil.spoil(folder / "take.wav", original);

        AudioCache whole = open_audio_cache();
        auto decoded = import_audio_files(project, whole, folder.path);
        ASSERT_FALSE(decoded.has_value());
        expect_refusal(decoded.error(), spoil);

        AudioCache checked = open_audio_cache();
        auto header_only = check_source_file(project.audio_sources[0], checked, folder.path);
        ASSERT_FALSE(header_only.has_value());
        expect_refusal(header_only.error(), spoil);

        // A render that would stream the file checks its bytes before decoding any of it.
        AudioCache streamed = open_audio_cache();
        auto range = import_audio_range(project, streamed, folder.path, 0, kFrames, 1);
        ASSERT_FALSE(range.has_value());
        expect_refusal(range.error(), spoil);

        // A render of a short stretch decodes that stretch only, after the same check.
        AudioCache partial = open_audio_cache();
        auto stretch = import_audio_range(project, partial, folder.path, 0, kRate / 10);
        ASSERT_FALSE(stretch.has_value());
        expect_refusal(stretch.error(), spoil);

        // The window's session plays on with the source silent, for the same reason.
        AudioCache session = open_audio_cache();
        session.missing_plays_silent = true;
        auto played = import_audio_within(project, session, folder.path);
        ASSERT_TRUE(played.has_value()) << played.error().message();
        ASSERT_TRUE(is_missing_source_audio(*played->at({1})));
        EXPECT_EQ(played->at({1})->trouble, spoil.trouble);
    }
}

// The words a refusal ends with, for each reason, and none where the error says nothing of the file.
TEST(SourceTrouble, AdviceSaysWhatIsWrongAndWhatToDo) {
    EXPECT_EQ(trouble_advice(SourceTrouble::Missing),
              " (the audio file is missing: put it back at that path; \"orvo collect\" copies a project's audio from "
              "outside its folder into it, so that the audio moves with the project)");
    EXPECT_EQ(trouble_advice(SourceTrouble::Changed),
              " (another file is at its path, not the one the project recorded: put the project's own file back at "
              "that path, from a backup or wherever it came from; to use the file that is there now, import it as a "
              "new clip)");
    EXPECT_EQ(trouble_advice(SourceTrouble::Unreadable),
              " (the file is damaged or is not audio that imports: put the project's own file back at that path, "
              "from a backup or wherever it came from)");
    EXPECT_EQ(trouble_advice(SourceTrouble::Denied),
              " (the file may not be read by this user: give this user permission to read it and to enter its "
              "folder, then try again)");
    EXPECT_EQ(trouble_advice(SourceTrouble::None), "");
    // A file there that this user may not read is neither damaged nor another: no other file is put back.
    for (const std::errc denied : {std::errc::permission_denied, std::errc::operation_not_permitted})
        EXPECT_EQ(trouble_of(AudioError::io(std::make_error_code(denied))), SourceTrouble::Denied);
    for (const AudioError& elsewhere :
         {AudioError::invalid("file exceeds import byte limit"), AudioError::invalid("not enough memory to decode the file"),
          AudioError::io(std::make_error_code(std::errc::too_many_files_open))})
        EXPECT_EQ(trouble_of(elsewhere), SourceTrouble::None) << elsewhere.message();
}

// A WAV file whose writer could not give its length (a data size of 0 or all ones) is no file cut
// short: what follows the header is its audio.
TEST(SourceTrouble, AnOpenEndedRecordingIsNotCutShort) {
    TempFolder folder;
    const std::string data(4000, '\0');
    for (const std::int64_t declared : {std::int64_t{0}, std::int64_t{0xFFFFFFFF}, std::int64_t{4000}}) {
        write_bytes(folder / "open.wav", wav_bytes({1, 1, kRate, 16}, data, declared));
        EXPECT_FALSE(cut_short_wav(folder / "open.wav")) << declared;
    }
    write_bytes(folder / "cut.wav", wav_bytes({1, 1, kRate, 16}, data, 4002));
    EXPECT_TRUE(cut_short_wav(folder / "cut.wav"));
    EXPECT_FALSE(cut_short_wav(folder / "gone.wav"));
}

// A compressed file spoilt inside or cut short keeps a header that gives the recorded format and
// length; decoding it tells it from another recording of that format and length. Told so also
// where a reading checks the bytes before decoding any of it (a stream, a file no clip plays).
TEST(SourceTrouble, ACompressedFileSpoiltInsideIsDamagedAndAnotherRecordingReplaced) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder;
    const auto flac_of = [&](double hz) {
        write_bytes(folder / "tone.wav", sine_wav(kRate, 1, kFrames, hz));
        EXPECT_TRUE(ffmpeg("-i '" + (folder / "tone.wav").string() + "' '" + (folder / "tone.flac").string() + "'"));
        return read_bytes(folder / "tone.flac");
    };
    const std::string original = flac_of(440.0), other = flac_of(660.0);
    ASSERT_FALSE(original.empty());
    struct Case {
        const char* name;
        std::string bytes;
        SourceTrouble trouble;
    };
    std::string spoilt = original;
    for (std::size_t i = spoilt.size() / 2; i < spoilt.size() / 2 + 64; ++i) spoilt[i] = static_cast<char>(spoilt[i] ^ 0x55);
    for (const Case& c : {Case{"spoilt inside", spoilt, SourceTrouble::Unreadable},
                          Case{"cut short", original.substr(0, original.size() / 2), SourceTrouble::Unreadable},
                          Case{"another recording", other, SourceTrouble::Changed}}) {
        SCOPED_TRACE(c.name);
        Project project = daw::model::project_new("p", kRate, 120);
        add_source(project, folder, 1, "take.flac", original, kRate, 1, kFrames);
        daw::model::Track track = daw::model::track_new({1}, "t");
        track.clips.push_back(clip(1, 1, 0.0, 0.0, 2.0));
        project.tracks.push_back(track);
        write_bytes(folder / "take.flac", c.bytes);
        AudioCache checked = open_audio_cache();
        auto header_only = check_source_file(project.audio_sources[0], checked, folder.path);
        ASSERT_FALSE(header_only.has_value());
        EXPECT_EQ(trouble_of(header_only.error()), c.trouble) << header_only.error().message();
        AudioCache streamed = open_audio_cache();
        auto range = import_audio_range(project, streamed, folder.path, 0, kFrames, 1);
        ASSERT_FALSE(range.has_value());
        EXPECT_EQ(trouble_of(range.error()), c.trouble) << range.error().message();
        AudioCache whole = open_audio_cache();
        auto decoded = import_audio_files(project, whole, folder.path);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(trouble_of(decoded.error()), c.trouble) << decoded.error().message();
    }
}
