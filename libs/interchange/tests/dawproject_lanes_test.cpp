/*
 * Feeds small hand-written DAWproject arrangements to the reader and checks the clips, notes,
 * markers, automation and import notes it leaves behind. Each test builds its XML as text, gives
 * it to a ReaderFixture over its own temporary folder, calls read_all() and then inspects the
 * state gathered in f.reader. Automation takes a further step: the apply functions move lanes that
 * were already read onto tracks, plug-in inserts or the master, so they run after read_all().
 * finish_dawproject_reader() is handed the reader by move, so it comes after the last look at
 * f.reader. Expected times are in seconds, and a beat is 0.5 s wherever the tempo is 120.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dawproject_fixture.hpp"
#include "testsupport/script_fixture.hpp"
#include "catalog_fixture.hpp"

namespace {

using namespace daw;
using namespace daw::interchange;
using interchange::testing::ReaderFixture;
using script::testing::TempFolder;
namespace m = daw::model;

// One audio track "t" (channel "c" with volume "v", pan "p", mute "mu") and an effect bus "fx"
// that "t" sends to (send level "sv"), then the arrangement.
std::string song(const std::string& arrangement, const std::string& transport = "<Tempo value=\"120\"/>") {
    // The ranges here decide the automation results further down: "v" runs from 0 to 2, so a
    // normalized 0.5 is linear 1, which is 0 dB, and "p" has its centre at 0.5. The ids are what
    // arrangements name in track, parameter and destination, so renaming one breaks the tests that
    // target it.
    return "<Transport>" + transport + R"(</Transport><Structure>
        <Channel role="master" id="master"><Volume id="mv" value="1"/></Channel>
        <Track id="t" name="T" contentType="audio notes"><Channel id="c" role="regular">
            <Mute id="mu" value="false"/><Pan id="p" value="0.5" min="0" max="1" unit="normalized"/>
            <Sends><Send destination="fx"><Volume id="sv" value="1" unit="linear"/></Send></Sends>
            <Volume id="v" value="1" unit="linear" min="0" max="2"/></Channel></Track>
        <Channel role="effect" id="fx" name="FX"/></Structure><Arrangement>)" +
           arrangement + "</Arrangement>";
}

// std::to_string writes a double with six decimals, so 10 becomes "10.000000", and a NaN goes in
// as text that is no usable length. The callers leave the rate at its default, and the sample rate
// count in the first test relies on that.
std::string audio(const std::string& path, double duration, int rate = 48000) {
    return "<Audio sampleRate=\"" + std::to_string(rate) + "\" channels=\"1\" duration=\"" + std::to_string(duration) +
           "\"><File path=\"" + path + "\"/></Audio>";
}

// The clips in the XML sit at well separated times so that each expectation can be matched to its
// clip by start time. The order in audio_clips is the order in the file.
TEST(DawprojectLanes, ClipsPlaceTheirContentInTheirWindows) {
    TempFolder dir;
    ReaderFixture f(song(R"(<Lanes timeUnit="seconds"><Lanes track="t">
        <Clips>
          <Clip time="-1" duration="2" timeUnit="beats" name="A">)" + audio("a.wav", 10) + R"(</Clip>
          <Clip time="3" duration="2" playStart="1" color="#ABAEB2">)" + audio("a.wav", 10) + R"(</Clip>
          <Clip time="6" duration="4" name="W" color="#102030"><Clip enable="false" time="0" duration="1"/>
            <Warps contentTimeUnit="seconds"><Warp time="-1" contentTime="0"/><Warp time="3" contentTime="2"/>)" +
                        audio("b.wav", 5) + R"(</Warps></Clip>
          <Clip time="12" duration="2"><Warps><Warp time="0" contentTime="0"/><Warp time="8" contentTime="8"/>)" +
                        audio("b.wav", 5) + R"(</Warps></Clip>
          <Clip time="20" duration="3"><Warps><Warp time="1" contentTime="2"/>)" + audio("ext.wav", 5) + R"(</Warps></Clip>
          <Clip time="30" fadeInTime="0" fadeOutTime="0.5" loopStart="0" loopEnd="1" duration="5">)" +
                        audio("a.wav", 10) + R"(</Clip>
          <Clip time="40" loopStart="0" loopEnd="2" duration="2" fadeTimeUnit="beats" fadeInTime="1">)" +
                        audio("a.wav", 10) + R"(</Clip>
          <Clip time="50" duration="2" fadeInTime="0.25" fadeOutTime="-1"><Clip time="0.5" duration="1">)" +
                        audio("a.wav", 10) + R"(</Clip></Clip>
          <Clip time="60" duration="2" fadeInTime="0.5"><Notes><Note time="0" duration="1" key="60"/></Notes></Clip>
        </Clips>)" + audio("nolength.wav", std::nan("")) + R"(</Lanes></Lanes>)"),
                    dir.path);
    // Nine outer clips go in and eight audio clips come out: the one at 60 holds only notes, and
    // nolength.wav, which stands in the lane outside any clip and has no usable duration, yields
    // none.
    f.read_all();
    const auto& clips = f.reader.audio_clips;
    // Stops the test on a wrong count, since the lines below index the vector without further
    // checks.
    ASSERT_EQ(clips.size(), 8u);
    // A clip counting in beats inside a seconds lane: -0.5 s .. 0.5 s, cut at 0.
    EXPECT_EQ(clips[0].name, "A");
    EXPECT_DOUBLE_EQ(clips[0].start_sec, 0.0);
    EXPECT_DOUBLE_EQ(clips[0].length_sec, 0.5);
    // The half second lost before time 0 is skipped in the audio too, so what sounds at 0 is still
    // what the file placed there.
    EXPECT_DOUBLE_EQ(clips[0].source_offset_sec, 0.5);
    // A clip without a name takes the file's name without its extension, here "a" from a.wav.
    EXPECT_EQ(clips[1].name, "a");
    EXPECT_DOUBLE_EQ(clips[1].start_sec, 3.0);
    EXPECT_DOUBLE_EQ(clips[1].source_offset_sec, 1.0);
    // Warps (-1, 0) and (3, 2) inside the window [6, 10], offset 6: pairs at 5 s and 9 s.
    EXPECT_EQ(clips[2].name, "W");
    EXPECT_DOUBLE_EQ(clips[2].start_sec, 6.0);
    // The clip ends with its last warp pair at 9 s, although its window runs to 10 s and the file
    // has more audio, so the length is 9 - 6 = 3.
    EXPECT_DOUBLE_EQ(clips[2].length_sec, 3.0);
    // The window opens one second into a warp span of four that covers two seconds of content: 0 +
    // 2 * 1/4 = 0.5.
    EXPECT_DOUBLE_EQ(clips[2].source_offset_sec, 0.5);
    ASSERT_TRUE(clips[2].warp.has_value());
    // Pairs are source time first, then clip time, both counted from the clip's own start. The
    // last pair has content time 2, less the offset 0.5, giving 1.5, and lies at 9 - 6 = 3 on the
    // timeline.
    EXPECT_EQ(*clips[2].warp, (std::vector<m::WarpPoint>{{0, 0}, {1.5, 3}}));
    // Pairs (0, 0) and (8, 8) advance content and timeline at the same speed, so there is no
    // stretch to store.
    EXPECT_FALSE(clips[3].warp.has_value());
    EXPECT_DOUBLE_EQ(clips[4].start_sec, 20.0);
    // A single pair gives a position but no speed. Content 2 at clip time 1 means content 1 at
    // clip time 0.
    EXPECT_DOUBLE_EQ(clips[4].source_offset_sec, 1.0);
    EXPECT_EQ(f.reader.audio_files.size(), 4u);  // a file whose clip comes to nothing still counts
    // Colours are stored apart from the clips, keyed by index in audio_clips. #102030 is 16, 32,
    // 48; the second clip's #ABAEB2 leaves no entry.
    EXPECT_EQ(f.reader.clip_colors, (std::vector<std::pair<std::size_t, m::Color>>{{2, {16, 32, 48}}}));
    // Counts audio elements and not files: eight inside clips plus nolength.wav make nine, from
    // four distinct paths.
    EXPECT_EQ(f.reader.sample_rates.at(48000), 9u);
    // Fades go to the audio that starts or ends with their clip, in seconds from the clip's own
    // unit (a beat is 0.5 s at 120 BPM); audio inside a clip that starts later, or notes, take
    // none and are noted.
    const std::vector<std::pair<double, double>> fades = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0.5}, {0.5, 0}, {0, 0}};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        EXPECT_DOUBLE_EQ(clips[i].fade_in_sec, fades[i].first) << i;
        EXPECT_DOUBLE_EQ(clips[i].fade_out_sec, fades[i].second) << i;
    }
    // These are the clips at 50, whose inner audio starts half a second late, and at 60, which
    // holds notes. The fades that were carried over, at 30 and 40, are not counted.
    EXPECT_EQ(f.reader.faded_clips, 2u);
    // Only the clip at 30 counts: its loop of 1 s would repeat to fill 5 s. The loop at 40 is as
    // long as its clip, so it plays once and nothing is lost.
    EXPECT_EQ(f.reader.looped_clips, 1u);
    EXPECT_EQ(f.reader.disabled_clips, 1u);
}

// Covers notes lying directly in a track's lane as well as notes inside a clip. The lane for
// "unknown" names a track the structure lacks, and its note must not make a third clip.
TEST(DawprojectLanes, NotesBecomeMidiClipsOfTheirWindow) {
    TempFolder dir;
    ReaderFixture f(song(R"(<Lanes track="t" timeUnit="seconds">
        <Notes><Note time="2" duration="1" key="60"/><Note time="5" duration="1" key="62" vel="0.5"/></Notes>
        <Clips><Clip time="10" duration="2" name="Riff"><Notes>
            <Note time="-1" duration="1" key="1"/><Note time="1.5" duration="4" key="2"/><Note time="0" duration="1" key="3"/>
        </Notes></Clip></Clips></Lanes>
        <Lanes track="unknown"><Notes><Note time="0" duration="1" key="60"/></Notes></Lanes>)"),
                    dir.path);
    f.read_all();
    ASSERT_EQ(f.reader.midi_clips.size(), 2u);
    const m::MidiClip& top = f.reader.midi_clips[0].clip;
    EXPECT_EQ(top.name, "MIDI");
    // With no clip around them, the notes set the window themselves: from the first start at 2 to
    // the last end at 5 + 1 = 6, hence a duration of 4.
    EXPECT_DOUBLE_EQ(top.timeline_start_sec, 2.0);
    EXPECT_DOUBLE_EQ(top.duration_sec, 4.0);
    EXPECT_FLOAT_EQ(top.notes[1].velocity, 0.5f);
    const m::MidiClip& riff = f.reader.midi_clips[1].clip;
    EXPECT_EQ(riff.id, m::ClipId{2});
    EXPECT_EQ(riff.name, "Riff");
    // Key 1 runs from -1 to 0 and ends just where the window opens, so it is dropped.
    ASSERT_EQ(riff.notes.size(), 2u);
    // Notes come out by start time and not in file order: key 3 at 0 is written after key 2 at 1.5
    // but comes first.
    EXPECT_EQ(riff.notes[0].key, 3);
    EXPECT_DOUBLE_EQ(riff.notes[1].start_sec, 1.5);
    // The note asks for 4 s from 1.5, but the window is 2 s long, so 0.5 s remains.
    EXPECT_DOUBLE_EQ(riff.notes[1].duration_sec, 0.5);
}

TEST(DawprojectLanes, ControllerLanesJoinTheNotesBesideThem) {
    TempFolder dir;
    // Lanes before their notes too; changes outside the clip's window, a controller past 127
    // and a lane beside no notes stay out, the last noted.
    ReaderFixture f(song(R"(<Lanes track="t" timeUnit="seconds"><Clips>
        <Clip time="10" duration="2" name="Riff"><Lanes>
          <Points unit="normalized"><Target expression="pitchBend" channel="2"/>
            <RealPoint time="1" value="0.75" interpolation="hold"/><RealPoint time="0" value="0.5"/>
            <RealPoint time="3" value="1"/></Points>
          <Notes><Note time="0" duration="1" key="60"/></Notes>
          <Points><Target expression="channelController" channel="0" controller="7"/><RealPoint time="0.5" value="0.25"/></Points>
          <Points><Target expression="channelPressure" channel="1"/><RealPoint time="1.5" value="1.5"/></Points>
          <Points><Target expression="channelController" controller="300"/><RealPoint time="0.5" value="1"/></Points>
        </Lanes></Clip>
        <Clip time="20" duration="2"><Lanes><Points><Target expression="channelController" controller="1"/>
          <RealPoint time="0" value="1"/></Points></Lanes></Clip>
        </Clips></Lanes>)"),
                    dir.path);
    f.read_all();
    ASSERT_EQ(f.reader.midi_clips.size(), 1u);
    // Points of all lanes are merged into one list ordered by time, with the channel as the last
    // field. The pitch bend point at 3 lies past the 2 s window and is gone, and the pressure
    // value 1.5 is held to 1.0.
    EXPECT_EQ(f.reader.midi_clips[0].clip.controls,
              (std::vector<m::MidiControl>{{0.0, m::kControllerPitchBend, 0.5f, 2},
                                           {0.5, 7, 0.25f, 0},
                                           {1.0, m::kControllerPitchBend, 0.75f, 2},
                                           {1.5, m::kControllerAftertouch, 1.0f, 1}}));
    std::vector<std::string> noted;
    // The reader is moved from here, so the checks on midi_clips have to stand before this line.
    for (const ImportNote& note : finish_dawproject_reader(std::move(f.reader))) noted.push_back(note.text());
    EXPECT_EQ(noted, std::vector<std::string>{"controller changes of 1 lane(s) beside no notes"});
}

TEST(DawprojectLanes, ReferencesMarkersAndTempoChanges) {
    TempFolder dir;
    ReaderFixture f(song(R"(<Lanes track="t" timeUnit="seconds">
        <Clips id="loop"><Clip time="0" duration="1" reference="loop">)" + audio("a.wav", 4) + R"(</Clip></Clips>
        <Clips><Clip time="5" duration="2" reference="content" color="#112233" name="Outer">)" + audio("b.wav", 4) + R"(</Clip></Clips>
        </Lanes>
        <Markers><Marker time="-1" name="Intro"/><Marker time="4"/><Marker name="x"/></Markers>
        <TempoAutomation><RealPoint time="0" value="120"/><RealPoint time="1" value="abc"/><RealPoint time="2" value="90"/>
            <RealPoint time="3" value="80"/></TempoAutomation>
        <Lanes id="content"><Clip time="0" duration="1" color="#445566" name="Inner">)" + audio("c.wav", 4) + R"(</Clip></Lanes>)"),
                    dir.path);
    f.read_all();
    // The clip that names its own lanes is read once; the referenced content is read before the
    // clip's children and takes the outer clip's colour but keeps its own name. The content's own
    // place in the Arrangement names no track, so nothing is read there.
    std::vector<std::string> clip_names;
    for (const PendingAudioClip& clip : f.reader.audio_clips) clip_names.push_back(clip.name);
    // "a" appears once although its clip refers to the lanes that contain it; following that
    // reference again would never end.
    EXPECT_EQ(clip_names, (std::vector<std::string>{"a", "Inner", "Outer"}));
    // Referenced content is placed relative to the clip that refers to it: the outer time 5 plus
    // the inner time 0.
    EXPECT_DOUBLE_EQ(f.reader.audio_clips[1].start_sec, 5.0);
    EXPECT_EQ(f.reader.clip_colors[0], (std::pair<std::size_t, m::Color>{1, {0x11, 0x22, 0x33}}));
    ASSERT_EQ(f.reader.markers.size(), 2u);
    EXPECT_DOUBLE_EQ(f.reader.markers[0].time_sec, 0.0);
    // Beat 4 at 120 BPM is 4 * 0.5 = 2 s.
    EXPECT_DOUBLE_EQ(f.reader.markers[1].time_sec, 2.0);  // beats at the top level
    // Two later points differ from 120, yet a single text reports them, and the value "abc" adds
    // none of its own.
    EXPECT_EQ(f.note_texts(), std::vector<std::string>{"tempo changes (kept 120 BPM)"});
}

// Clips the project cannot hold are left out with a note: on the master, however the file names
// it (its track, or its channel, with or without plug-ins), and on a track the import did not
// read. Content that names no track, read through a clip's reference, is placed.
TEST(DawprojectLanes, ClipsOffTheProjectsTracksEachGetTheirNote) {
    const std::string regular = R"(<Track id="t" name="T" contentType="audio notes"><Channel id="c" role="regular"/></Track>)";
    // One audio clip and one group of notes, which is why the expected texts speak of 2 clips.
    const std::string clips = "<Clips><Clip time=\"0\" duration=\"1\">" + audio("m.wav", 4) +
                              "</Clip></Clips><Notes><Note time=\"0\" duration=\"1\" key=\"60\"/></Notes>";
    // One way for a lane to name a place that cannot take clips. The structure text is inserted
    // after the regular track and may be empty, for a track that does not exist; notes is the
    // complete list of texts in order, with those about the structure ahead of those about clips.
    struct Case {
        const char* name;
        std::string structure;
        std::string lane_track;  // the track the lane with two clips names
        std::vector<std::string> notes;
    };
    for (const Case& c : std::vector<Case>{
             {"the master's track",
              R"(<Track id="mt" name="Master" contentType="audio notes"><Channel id="mc" role="master"/></Track>)", "mt",
              {"2 clip(s) on the master track"}},
             {"the master's channel inside its track",
              R"(<Track id="mt" name="Master"><Channel id="mc" role="master"/></Track>)", "mc",
              {"2 clip(s) on the master track"}},
             {"a master channel with plug-ins",
              R"(<Channel id="mc" role="master"><Devices><Compressor deviceName="Glue"/></Devices></Channel>)", "mc",
              {"Stereo Out: the other DAW's built-in Glue", "2 clip(s) on the master track"}},
             {"a free-standing master channel", R"(<Channel id="m" role="master"/>)", "m",
              {"2 clip(s) on the master track"}},
             {"a VCA track", R"(<Track id="v" name="VCA"><Channel id="vc" role="vca"/></Track>)", "v",
              {"FX/group channel VCA (no buses yet)", "2 clip(s) on tracks not carried over"}},
             {"a track the file does not have", "", "gone", {"2 clip(s) on tracks not carried over"}},
         }) {
        // Adds the case's name to any failure in the loop body. A failing ASSERT still leaves the
        // whole test, so later cases would not run.
        SCOPED_TRACE(c.name);
        TempFolder dir;
        ReaderFixture f("<Structure>" + regular + c.structure + R"(</Structure><Arrangement><Lanes timeUnit="seconds">
            <Lanes track=")" + c.lane_track + "\">" + clips + R"(</Lanes>
            <Lanes track="t"><Clips><Clip time="2" duration="1" reference="shared"/></Clips></Lanes>
            <Lanes id="shared"><Clip time="0" duration="1">)" + audio("t.wav", 4) + R"(</Clip></Lanes>
            </Lanes></Arrangement>)",
                        dir.path);
        f.read_all();
        // The regular track keeps its clip; the file of the dropped one is not needed.
        ASSERT_EQ(f.reader.audio_clips.size(), 1u);
        // The regular track stands first in each structure, so it is track 1 whatever the case
        // adds after it.
        EXPECT_EQ(f.reader.audio_clips[0].track, m::TrackId{1});
        EXPECT_TRUE(f.reader.midi_clips.empty());
        ASSERT_EQ(f.reader.audio_files.size(), 1u);
        EXPECT_EQ(f.reader.audio_files[0].path, "t.wav");
        std::vector<std::string> texts;
        for (const ImportNote& note : finish_dawproject_reader(std::move(f.reader))) texts.push_back(note.text());
        EXPECT_EQ(texts, c.notes);
    }
}

// The bounds are loose on purpose: above 1000 shows that clips read before the stop are kept, and
// below two million shows that the doubling was cut short. The exact limit is not fixed here.
TEST(DawprojectLanes, ReferencesThatMultiplyStopAtABound) {
    TempFolder dir;
    // Each level's two clips both read the next level: 2^40 clips if nothing stopped the walk.
    std::string levels;
    for (int i = 0; i < 40; ++i)
        levels += "<Lanes id=\"l" + std::to_string(i) + "\"><Clip time=\"0\" duration=\"1\" reference=\"l" +
                  std::to_string(i + 1) + "\"/><Clip time=\"0\" duration=\"1\" reference=\"l" + std::to_string(i + 1) +
                  "\"/></Lanes>";
    levels += "<Lanes id=\"l40\">" + audio("a.wav", 1) + "</Lanes>";
    ReaderFixture f(song("<Lanes track=\"t\" timeUnit=\"seconds\">" + levels + "</Lanes>"), dir.path);
    f.read_all();
    EXPECT_GT(f.reader.audio_clips.size(), 1000u);
    EXPECT_LT(f.reader.audio_clips.size(), 2'000'000u);
}

TEST(DawprojectAutomation, PointsConvertIntoTheProjectsUnits) {
    TempFolder dir;
    std::string lanes;
    // Appends one automation lane to the shared text, so the order of these calls is the order of
    // mixer_lanes. An empty unit leaves the attribute out altogether, which is a different input
    // from an empty one.
    auto lane = [&](const std::string& target, const std::string& unit, const std::string& points) {
        lanes += "<Points" + (unit.empty() ? "" : " unit=\"" + unit + "\"") + "><Target parameter=\"" + target + "\"/>" +
                 points + "</Points>";
    };
    lane("v", "normalized", R"(<RealPoint time="0" value="0.5"/><RealPoint time="1" value="0"/>)");
    lane("p", "", R"(<RealPoint time="0" value="0.25"/>)");
    lane("p", "percent", R"(<RealPoint time="0" value="-50"/><RealPoint time="-2" value="100"/>)");
    lane("mu", "", R"(<BoolPoint time="0" value="false"/><BoolPoint time="2" value="true"/>)");
    lane("sv", "decibel", R"(<RealPoint time="0" value="30"/>)");
    lane("mv", "", R"(<RealPoint time="0" value="0.5"/>)");
    lane("master", "", R"(<RealPoint time="0" value="0.5"/>)");
    lane("nothing", "", R"(<RealPoint time="0" value="0.5"/>)");
    // Units a level cannot be in.
    lane("v", "hertz", R"(<RealPoint time="0" value="0.5"/>)");
    lane("mv", "semitones", R"(<RealPoint time="0" value="0.5"/>)");
    ReaderFixture f(song("<Lanes timeUnit=\"seconds\">" + lanes + "</Lanes>"), dir.path);
    f.read_all();
    // Ten lanes go in and six come out; the others have a target or unit that cannot be used.
    ASSERT_EQ(f.reader.mixer_lanes.size(), 6u);
    EXPECT_EQ(f.note_texts(), (std::vector<std::string>{"T: volume, pan or mute automation",
                                                        "Stereo Out: volume, pan or mute automation"}));
    auto values = [&](std::size_t i) {
        std::vector<std::pair<double, double>> out;
        for (const m::AutomationPoint& p : f.reader.mixer_lanes[i].points) out.emplace_back(p.time_sec, p.value);
        return out;
    };
    // Volume is stored in dB: normalized 0.5 is linear 1, so 0 dB, and silence becomes the floor
    // of -120 instead of minus infinity.
    EXPECT_EQ(values(0), (std::vector<std::pair<double, double>>{{0, 0}, {1, -120}}));
    // Pan is stored from -1 to 1, so 0.25 in a range of 0 to 1 becomes 0.25 * 2 - 1 = -0.5.
    EXPECT_EQ(values(1), (std::vector<std::pair<double, double>>{{0, -0.5}}));
    // Percent is already signed, so -50 is -0.5. The point at -2 is moved to 0 and stays behind
    // the other one, as in the file.
    EXPECT_EQ(values(2), (std::vector<std::pair<double, double>>{{0, -0.5}, {0, 1}}));
    // A switch must not ramp, so the old value is repeated at the moment of change: 0 at 2 s, then
    // 1 at 2 s.
    EXPECT_EQ(values(3), (std::vector<std::pair<double, double>>{{0, 0}, {2, 0}, {2, 1}}));
    // 30 dB is above the highest level kept and is held to 24.
    EXPECT_EQ(values(4), (std::vector<std::pair<double, double>>{{0, 24}}));

    // The build puts each lane where it belongs: the second pan lane replaces the first, a send
    // lane needs its send, the master keeps volume only.
    f.reader.tracks[0].sends.push_back({m::TrackId{2}, 0.0f, false, false});
    // Needs the lanes gathered by read_all() and the send to track 2 added just above; without
    // that send its lane would have nowhere to go.
    apply_mixer_lanes(f.reader);
    const m::Track& track = f.reader.tracks[0];
    // The second pan lane has two points and the first has one, so a size of 2 shows a
    // replacement; merging would give 3.
    EXPECT_EQ(track.automation.at(m::MixerParam::pan()).size(), 2u);
    EXPECT_EQ(track.automation.at(m::MixerParam::send(m::TrackId{2}))[0].value, 24.0);
    // Volume, pan, mute and one send: five lanes, with the two for pan sharing a key.
    EXPECT_EQ(track.automation.size(), 4u);
    ASSERT_EQ(f.reader.master_automation.size(), 1u);
    // Linear 0.5 is 20 * log10(0.5), about -6.0206 dB.
    EXPECT_NEAR(f.reader.master_automation[0].value, -6.0206, 1e-4);
}

TEST(DawprojectAutomation, PluginLanesKeepTheirValuesAndTheFirst10000Points) {
    TempFolder dir;
    std::string many;
    // Written from the latest time to the earliest, so the test can tell whether points are sorted
    // before the list is cut.
    for (int i = 12000; i > 0; --i) many += "<RealPoint time=\"" + std::to_string(i) + "\" value=\"0.5\"/>";
    ReaderFixture f(R"(<Structure><Track id="t" name="T"><Channel role="regular"><Devices>
        <ClapPlugin deviceName="Bright" deviceRole="audioFX"><Parameters><RealParameter id="q" parameterID="3"/>
        <RealParameter id="r" parameterID="4"/></Parameters></ClapPlugin></Devices></Channel></Track></Structure>
        <Arrangement><Lanes timeUnit="seconds"><Points><Target parameter="q"/><Point time="0" value="true"/>
        <Point time="1" value="false"/></Points><Points><Target parameter="r"/>)" + many + R"(</Points></Lanes></Arrangement>)",
                    dir.path, {}, {daw::interchange::testing::installed(m::PluginFormat::Clap, "/b.clap", "x", "Bright")});
    f.read_all();
    // Maps a track's id to its position in f.reader.tracks, which apply_plugin_automation() takes
    // alongside the reader.
    std::map<m::TrackId, std::size_t> index{{m::TrackId{1}, 0}};
    apply_plugin_automation(f.reader, index);
    const m::PluginInsert& insert = f.reader.tracks[0].inserts[0];
    // Automation is keyed by the parameterID, here 3, and not by the id "q" that the lane's target
    // uses.
    const auto& stepped = insert.automation.at(3);
    // Two points become three, as true must hold until 1 s before it drops: (0, 1), (1, 1), (1,
    // 0).
    ASSERT_EQ(stepped.size(), 3u);
    EXPECT_EQ(stepped[0].value, 1.0);
    EXPECT_EQ(stepped[1].time_sec, 1.0);
    EXPECT_EQ(stepped[1].value, 1.0);
    EXPECT_EQ(stepped[2].value, 0.0);
    ASSERT_EQ(insert.automation.at(4).size(), 10000u);
    // Sorting first keeps times 1 to 10000. Cutting the list in file order would have kept 12000
    // down to 2001.
    EXPECT_EQ(insert.automation.at(4).back().time_sec, 10000.0);
}

}  // namespace
