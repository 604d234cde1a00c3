/*
 * Feeds hand-made CprImport values to the step that turns an import into a project, and checks the
 * result without parsing any bytes. Most tests call build, which puts the given clips and slots on
 * one track, runs build_project_from_cpr and returns the project together with the notes left in
 * the import. The clip tests then compare name, start, length and offset through expect_spans, and
 * the plugin test looks at inserts, instrument and notes. The sample rate is tested on its own,
 * from the list of audio files alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/cpr_build.hpp"
#include "model/validate.hpp"
#include "catalog_fixture.hpp"

namespace {

using namespace daw::interchange;
namespace m = daw::model;

// The path is what marks a file as found; the sample rate test builds its gone.wav entry by hand
// with no path.
CprAudioFile found_file(double rate) { return CprAudioFile{"f.wav", "/f.wav", rate}; }

// The rate that most of the found files share wins, and one each of 44100 and 48000 gives 48000.
// Rates are rounded before they are counted, so 44099.6 and 44100.4 make two votes for 44100
// against one for 48000. The result is held between 8000 and 384000, and with no file found it is
// 48000.
TEST(CprBuild, SampleRateOfTheFilesFound) {
    struct Case {
        std::vector<CprAudioFile> files;
        std::uint32_t rate;
    };
    for (const Case& c : std::vector<Case>{
             {{found_file(44100), found_file(48000), found_file(44100)}, 44100},
             {{found_file(44100), found_file(48000)}, 48000},
             {{found_file(4000)}, 8000},
             {{found_file(768000)}, 384000},
             {{found_file(44099.6), found_file(44100.4), found_file(48000)}, 44100},
             {{CprAudioFile{"gone.wav", std::nullopt, 44100}}, 48000},
             {{}, 48000},
         }) {
        CprImport import;
        import.audio_files = c.files;
        EXPECT_EQ(cpr_sample_rate(import), c.rate);
    }
}

// The 0 after the name is the index of the audio file, which build ties to its one decoded source.
// Start and end are seconds on the timeline, offset is seconds into the source.
CprAudioClip clip(std::string name, double start, double end, double offset = 0.0, double speed = 1.0) {
    return CprAudioClip{std::move(name), 0, start, end, offset, speed, 0.0, 0.0f};
}

struct Built {
    m::Project project;
    std::vector<ImportNote> notes;
};

// One track of the clips on a 20-second source, built into a project.
Built build(std::vector<CprAudioClip> clips, std::vector<CprPluginSlot> slots = {},
            std::vector<daw::tools::PluginDescriptor> catalog = {}, double source_seconds = 20.0) {
    CprImport import;
    import.audio_files = {found_file(48000)};
    CprTrack track;
    track.track = m::track_new(m::TrackId{1}, "Keys");
    track.audio_clips = std::move(clips);
    track.slots = std::move(slots);
    import.tracks.push_back(std::move(track));
    m::Project project = m::project_new("Song", 48000, 120.0);
    // The length is in frames, so the default 20 seconds become 960000 at 48000 Hz. The same
    // number of seconds goes into the source table below, and the two have to agree.
    project.audio_sources.push_back(
        m::AudioSource{m::AudioSourceId{1}, "/f.wav", 48000, 1, static_cast<std::uint64_t>(source_seconds * 48000), ""});
    // Only file index 0 has an entry in the table. A clip with any other index stands for one
    // whose file could not be decoded.
    build_project_from_cpr(import, project, SourceTable{{0, DecodedSource{m::AudioSourceId{1}, source_seconds}}}, catalog);
    return {std::move(project), std::move(import.notes)};
}

struct Span {
    std::string name;
    double start, length, offset;
};
std::vector<Span> spans(const m::Project& project) {
    std::vector<Span> out;
    for (const m::Clip& c : project.tracks[0].clips)
        out.push_back({c.name, c.timeline_start_sec, c.duration_sec, c.source_offset_sec});
    return out;
}
// A failed ASSERT leaves only this helper, and the calling test goes on. The size check keeps the
// loop from reading past the end of expected.
void expect_spans(const m::Project& project, const std::vector<Span>& expected) {
    const std::vector<Span> got = spans(project);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name) << i;
        // The tolerance has to stay far below the gaps under test: a remainder of 4.9999999995 s
        // differs from 5 s by only 5e-10.
        EXPECT_NEAR(got[i].start, expected[i].start, 1e-12) << i;
        EXPECT_NEAR(got[i].length, expected[i].length, 1e-12) << i;
        EXPECT_NEAR(got[i].offset, expected[i].offset, 1e-12) << i;
    }
}

// Later in the list means on top, whatever the start times. Where B covers 4 to 6 of A, A is split
// in two, and its second piece starts 6 s into the source so that it still plays what it would
// have played there. A clip too short to be placed still cuts: D lasts half a nanosecond and is
// missing from the result, yet A ends where D starts.
TEST(CprBuild, LaterClipsLieOnTop) {
    Built cut = build({clip("A", 0, 10), clip("B", 4, 6, 1.0)});
    expect_spans(cut.project, {{"A", 0, 4, 0}, {"B", 4, 2, 1}, {"A", 6, 4, 6}});
    EXPECT_TRUE(m::validate_project(cut.project));
    std::vector<std::uint64_t> ids;
    for (const m::Clip& c : cut.project.tracks[0].clips) ids.push_back(c.id.value);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}));  // numbered in start order

    // B comes later in the list and spans all of A, so nothing of A remains, although B starts
    // first.
    expect_spans(build({clip("A", 2, 4), clip("B", 0, 10)}).project, {{"B", 0, 10, 0}});
    // Two later clips that touch leave nothing between them; what is left of a clip at most a
    // microsecond long is not placed.
    expect_spans(build({clip("A", 0, 10), clip("B", 2, 3), clip("C", 3, 5), clip("D", 9.9999999995, 10)}).project,
                 {{"A", 0, 2, 0}, {"B", 2, 1, 0}, {"C", 3, 2, 0}, {"A", 5, 4.9999999995, 5}});
    // Clips that only touch are not cut.
    expect_spans(build({clip("A", 0, 1), clip("B", 1, 2)}).project, {{"A", 0, 1, 0}, {"B", 1, 1, 0}});
}

// A clip that starts before 0 is moved, not trimmed: from -1 to 2 it keeps its 3 s and its offset
// 0, and so ends at 3.
TEST(CprBuild, ClipsStayInsideTheirSources) {
    // An offset beyond the source is clamped to its end and leaves nothing to play.
    expect_spans(build({clip("Late", 0, 5, 25.0)}).project, {});
    // Speed 2 with 3 s of source left after the offset: 6 s on the timeline at most.
    Built fast = build({clip("Fast", 1, 20, 17.0, 2.0)});
    expect_spans(fast.project, {{"Fast", 1, 6, 17}});
    // The points count from the clip's own start, not from the source's: the 3 s of source after
    // offset 17 are spread over 6 s of playing time.
    EXPECT_EQ(fast.project.tracks[0].clips[0].warp_map.points.to_vector(),
              (std::vector<m::WarpPoint>{{0.0, 0.0}, {3.0, 6.0}}));
    EXPECT_TRUE(m::validate_project(fast.project));
    // A clip starting before the song's start is placed at 0.
    expect_spans(build({clip("Early", -1, 2)}).project, {{"Early", 0, 3, 0}});
    // A clip whose file was not decoded is left out.
    CprAudioClip other = clip("Other", 0, 1);
    // Index 1 is not in the table that build passes, so the clip has no source to play from.
    other.audio_file = 1;
    expect_spans(build({other}).project, {});
}

// Inserts come out bypassed and instruments do not, so the bypass check below cannot pass on a
// default value.
CprPluginSlot slot(std::string name, std::string guid, bool instrument = false) {
    return CprPluginSlot{std::move(name), std::move(guid), std::vector<std::uint8_t>{'P', 'V', '3', 'S'}, !instrument,
                         instrument};
}

TEST(CprBuild, PluginSlotsMatchedAgainstTheCatalog) {
    // The catalog writes the first plugin's ID in another byte order than the slots do: 01234567
    // turns into 67452301, 89AB into ab89 and CDEF into efcd, while the last eight bytes keep
    // their order. Letter case does not matter for the match either.
    const std::vector<daw::tools::PluginDescriptor> catalog{
        daw::interchange::testing::installed(m::PluginFormat::Vst3, "/p/verb.vst3", "67452301ab89efcd0011223344556677", "Verb"),
        daw::interchange::testing::installed(m::PluginFormat::Vst3, "/p/synth.vst3", "SYNTHID", "Synth"),
        daw::interchange::testing::installed(m::PluginFormat::Clap, "/p/clap.clap", "clap.id", "Clap One"),
    };
    std::vector<CprPluginSlot> slots;
    // One more than the 16 inserts a track takes, so the last one leaves a note instead of an
    // insert.
    for (int i = 0; i < 17; ++i) slots.push_back(slot("Verb", "0123456789ABCDEF0011223344556677"));
    // The catalog has a plugin of this name, but in CLAP format, and it is not accepted as a
    // match. The note says "not installed" although the inserts are already full, so the lookup
    // comes before the limit.
    slots.push_back(slot("Clap One", "nope"));
    slots.push_back(slot("Synth", "", true));
    slots.push_back(slot("Synth", "SYNTHID", true));
    Built built = build({}, slots, catalog);
    const m::Track& track = built.project.tracks[0];
    ASSERT_EQ(track.inserts.size(), 16u);
    EXPECT_EQ(track.inserts[0].id, m::InsertId{1});
    EXPECT_EQ(track.inserts[0].plugin,
              (m::PluginRef{m::PluginFormat::Vst3, "/p/verb.vst3", "67452301ab89efcd0011223344556677", "Verb"}));
    EXPECT_TRUE(track.inserts[0].bypass);
    EXPECT_EQ(track.inserts[0].state->vec(), (std::vector<std::uint8_t>{'P', 'V', '3', 'S'}));
    ASSERT_TRUE(track.instrument);
    // Inserts and instrument draw their ids from one sequence: 1 to 16 for the inserts, then 17.
    EXPECT_EQ(track.instrument->id, m::InsertId{17});
    EXPECT_EQ(track.instrument->plugin.name, "Synth");
    std::vector<std::string> notes;
    for (const ImportNote& note : built.notes) notes.push_back(note.text());
    // Notes follow the order of the slots. The last one comes from the two Synth slots: a track
    // takes one instrument, and the one left over is reported with the same text as an insert too
    // many.
    EXPECT_EQ(notes, (std::vector<std::string>{"Keys: plugins beyond the first 16", "Keys: plugin Clap One is not installed",
                                               "Keys: plugins beyond the first 16"}));
    EXPECT_TRUE(m::validate_project(built.project));
}

}  // namespace
