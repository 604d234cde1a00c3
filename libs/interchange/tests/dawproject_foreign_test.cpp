// DAWproject archives as other programs write them: the master as a track of its own, audio
// written to a pipe, files outside the archive, and archives damaged on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "dawproject_fixture.hpp"
#include "interchange/dawproject_import.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
using namespace daw::interchange;
using interchange::testing::file_text;
using interchange::testing::project_xml;
using interchange::testing::texts;
using interchange::testing::wav_bytes;
using interchange::testing::write_zip;
using script::testing::TempFolder;
namespace fs = std::filesystem;
namespace m = daw::model;

// One track "Take" playing each file from 0 s.
std::string clips_xml(const std::vector<std::pair<std::string, bool>>& files) {
    // The bool of each pair decides whether the File element carries external="true". Paths go
    // into the XML unescaped, so a name used here must hold no quote, ampersand or angle bracket.
    // All clips start at 0 s and lie over each other on the one track. They keep the order of
    // `files`, and the expected warnings and notes further down rely on that order.
    std::string clips;
    for (const auto& [file, external] : files)
        clips += "<Clip time=\"0\" duration=\"0.25\"><Audio sampleRate=\"48000\" channels=\"1\" duration=\"0.5\"><File "
                 "path=\"" + file + "\"" + (external ? " external=\"true\"" : "") + "/></Audio></Clip>";
    // The lanes count in seconds, so a clip's 0.25 is a quarter of a second whatever the project's
    // tempo is.
    return project_xml(R"(<Structure><Track id="t" name="Take"><Channel role="regular"/></Track></Structure>
        <Arrangement><Lanes timeUnit="seconds" track="t"><Clips>)" + clips + "</Clips></Lanes></Arrangement>");
}

// The layout of the format's own example and of most archives: every channel, the master's too,
// inside a Track, the tracks' channels naming the master channel as their destination.
TEST(ForeignDawproject, TheMasterTrackOfTheFormatsExampleIsTheProjectsMaster) {
    TempFolder dir;
    // The ids tie the parts together: id15 is the master channel the audio track feeds, id18 that
    // channel's volume and id21 the plug-in's parameter, and the two Points lanes reach those last
    // two by id alone. The lanes sit on track id14, which the finished project does not list as a
    // track, so their points have to end up with the project's master instead.
    const std::string body = R"(<Transport><Tempo unit="bpm" value="120"/></Transport><Structure>
        <Track contentType="audio" loaded="true" id="id0" name="Audio" color="#a2eabf">
          <Channel audioChannels="2" destination="id15" role="regular" solo="false" id="id1">
            <Mute value="false" id="id3" name="Mute"/>
            <Pan max="1.0" min="0.0" unit="normalized" value="0.5" id="id2" name="Pan"/>
            <Volume max="2.0" min="0.0" unit="linear" value="0.659140" id="id4" name="Volume"/>
          </Channel>
        </Track>
        <Track contentType="audio notes" loaded="true" id="id14" name="Master">
          <Channel audioChannels="2" role="master" solo="false" id="id15">
            <Devices>
              <ClapPlugin deviceID="com.x.bright" deviceName="Bright" deviceRole="audioFX" loaded="true" id="id19" name="Bright">
                <Parameters><RealParameter parameterID="3" id="id21" name="Drive" min="0" max="1" value="0.5"/></Parameters>
                <Enabled value="true" id="id20" name="On/Off"/>
                <State path="plugins/bright.clap-preset"/>
              </ClapPlugin>
            </Devices>
            <Mute value="false" id="id17" name="Mute"/>
            <Pan max="1.0" min="0.0" unit="normalized" value="0.5" id="id16" name="Pan"/>
            <Volume max="2.0" min="0.0" unit="linear" value="0.5" id="id18" name="Volume"/>
          </Channel>
        </Track>
      </Structure>
      <Arrangement id="id22"><Lanes timeUnit="beats" id="id23">
        <Lanes track="id14" id="id24">
          <Points unit="linear" id="id25"><Target parameter="id18"/><RealPoint time="0.0" value="0.5"/><RealPoint time="4.0" value="1.0"/></Points>
          <Points id="id26"><Target parameter="id21"/><RealPoint time="0.0" value="0.25"/><RealPoint time="4.0" value="0.75"/></Points>
        </Lanes>
        <Lanes track="id0" id="id27"><Notes id="id28"><Note time="0" duration="1" key="60" vel="0.8"/></Notes></Lanes>
      </Lanes></Arrangement>)";
    // The entry name matches the State path in the XML exactly; that path is the only link between
    // the device and its saved state.
    write_zip(dir.path / "example.dawproject",
              {{"project.xml", project_xml(body)}, {"plugins/bright.clap-preset", "bright state"}});
    // The catalog entry has the same format and the same ID, com.x.bright, as the device in the
    // XML, so the plug-in counts as installed and no note about it is expected at the end.
    ImportOptions options;
    options.catalog = std::vector<tools::PluginDescriptor>{
        interchange::testing::installed(m::PluginFormat::Clap, "/c/bright.clap", "com.x.bright", "Bright")};
    auto imported = import_dawproject(dir.path / "example.dawproject", options);
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    const m::Project& p = imported->session.project();

    ASSERT_EQ(p.tracks.size(), 1u) << "no track for the master";
    EXPECT_EQ(p.tracks[0].name, "Audio");
    // The channel names id15, the master, as its destination. An output left empty is how the
    // project says "to the master", so an id here would point at a track that does not exist.
    EXPECT_FALSE(p.tracks[0].output.has_value());
    EXPECT_EQ(p.tracks[0].midi_clips.size(), 1u);
    // The file gives volume as a linear factor and the project holds decibels: 20 * log10(0.5) is
    // about -6.0206.
    EXPECT_NEAR(p.master_gain_db, -6.0206f, 1e-4);
    ASSERT_EQ(p.master_inserts.size(), 1u);
    const m::PluginInsert& bright = p.master_inserts[0];
    EXPECT_EQ(bright.plugin.name, "Bright");
    ASSERT_TRUE(bright.state.has_value());
    // The state is compared byte for byte with the archive's entry, because a plug-in's state is
    // opaque data that the import must hand on unchanged.
    EXPECT_EQ(std::string(bright.state->vec().begin(), bright.state->vec().end()), "bright state");
    ASSERT_EQ(p.master_automation.size(), 2u);
    // Points on the master's volume are converted like the fader itself: linear 0.5 becomes
    // -6.0206 dB and linear 1.0 becomes 0 dB.
    EXPECT_NEAR(p.master_automation[0].value, -6.0206, 1e-4);
    EXPECT_NEAR(p.master_automation[1].value, 0.0, 1e-9);
    // The automation is filed under the plug-in's own number, parameterID="3", and not under the
    // XML id id21 that the lane's Target names.
    ASSERT_TRUE(bright.automation.contains(3));
    EXPECT_EQ(bright.automation.at(3).size(), 2u);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(imported->notes.empty()) << texts(imported->notes).front();
}

// A WAV file written to a pipe keeps a placeholder length in its header; its audio is all there.
TEST(ForeignDawproject, APipedWavClipIsImportedWithAWarning) {
    TempFolder dir;
    const fs::path piped = dir.path / "piped.wav";
    // Going through cat makes sox's output a pipe, where it cannot seek back to fill in the length
    // once the audio is written. Half a second of 16-bit mono at 48000 Hz is 24000 frames, or
    // 48000 bytes, the figure the warning below gives for what the file really holds.
    const std::string command =
        "sox -n -r 48000 -c 1 -b 16 -t wav - synth 0.5 sine 440 2>/dev/null | cat > '" + piped.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A float file whose header claims 1073739776 bytes, as a recorder stopped mid-take leaves it.
    std::string claimed = wav_bytes(48000, 24000);
    const std::uint32_t size = 1073739776;
    // In a WAV file the four bytes after the "data" tag hold that chunk's length, lowest byte
    // first. Only those are overwritten, so the file keeps its real size and its samples. The
    // check that the tag was found has to come before the loop, which would otherwise write at a
    // meaningless position.
    const std::size_t data = claimed.find("data");
    ASSERT_NE(data, std::string::npos);
    for (int i = 0; i < 4; ++i) claimed[data + 4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    write_zip(dir.path / "take.dawproject", {{"project.xml", clips_xml({{"audio/piped.wav", false}, {"audio/claimed.wav", false}})},
                                             {"audio/piped.wav", file_text(piped)},
                                             {"audio/claimed.wav", claimed}});
    auto imported = import_dawproject(dir.path / "take.dawproject");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    const m::Project& p = imported->session.project();
    // A wrong length loses nothing from the song, so it belongs in the session's warnings and not
    // in the notes, which list what was not carried over.
    EXPECT_TRUE(imported->notes.empty()) << texts(imported->notes).front();
    ASSERT_EQ(p.audio_sources.size(), 2u);
    // Both lengths come from the bytes present and not from the header: 48000 / 2 and 96000 / 4
    // each give 24000 frames.
    EXPECT_EQ(p.audio_sources[0].duration_frames, 24000u);
    EXPECT_EQ(p.audio_sources[1].duration_frames, 24000u);
    ASSERT_EQ(p.tracks.size(), 1u);
    EXPECT_EQ(p.tracks[0].clips.size(), 2u);
    EXPECT_EQ(imported->session.warnings,
              (std::vector<std::string>{"audio/piped.wav: the WAV header gives 2147479552 bytes of audio but the file "
                                        "holds 48000; the 24000 whole frames there were read",
                                        "audio/claimed.wav: the WAV header gives 1073739776 bytes of audio but the "
                                        "file holds 96000; the 24000 whole frames there were read"}));

    // A script that loads the archive sees what the import noticed.
    TempFolder other;
    // One clip has audio with a wrong length and the other names a file that is not in the
    // archive, so the load yields both a warning and a note.
    write_zip(other.path / "song.dawproject", {{"project.xml", clips_xml({{"audio/piped.wav", false}, {"gone.wav", false}})},
                                               {"audio/piped.wav", file_text(piped)}});
    // The session already holds a project and works in other.path, which is where the bare name
    // "song.dawproject" is looked up.
    script::ScriptSession session = script::testing::make_session(m::project_new("Current", 48000, 120.0), other.path);
    ASSERT_TRUE(import_project_file(session, "song.dawproject").has_value());
    // A script has only the session to look at, so the import's notes join the warnings here. The
    // file's own warning comes first and stays as it was; the note follows with the archive's name
    // and "not carried over" in front.
    EXPECT_EQ(session.warnings,
              (std::vector<std::string>{"audio/piped.wav: the WAV header gives 2147479552 bytes of audio but the file "
                                        "holds 48000; the 24000 whole frames there were read",
                                        "song.dawproject: not carried over: audio file gone.wav is missing"}));
}

// Files marked external play from where they are; those outside the archive's folder are named.
TEST(ForeignDawproject, ExternalFilesOutsideTheFolderAreNoted) {
    // The archive lies in dir/song. That makes Samples/in.wav a file inside its folder, while
    // up.wav and abs.wav one level higher are outside it.
    TempFolder dir;
    fs::create_directories(dir.path / "song" / "Samples");
    for (const fs::path& file : {dir.path / "up.wav", dir.path / "song" / "Samples" / "in.wav", dir.path / "abs.wav"})
        std::ofstream(file, std::ios::binary) << wav_bytes(48000, 4800);
    const std::string absolute = (dir.path / "abs.wav").string();
    // The four paths cover a step upwards, a path inside the folder, an absolute path, and one
    // that begins inside and climbs out: song/Samples/../../up.wav is dir/up.wav again. A check of
    // only the start of the path would miss the last one.
    write_zip(dir.path / "song" / "song.dawproject",
              {{"project.xml", clips_xml({{"../up.wav", true}, {"Samples/in.wav", true}, {absolute, true},
                                          {"Samples/../../up.wav", true}})}});
    auto imported = import_dawproject(dir.path / "song" / "song.dawproject");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    // Each path as written gets its own source, even though the first and the fourth lead to the
    // same file.
    EXPECT_EQ(imported->session.project().audio_sources.size(), 4u);
    // Three of the references leave the folder but only two notes are expected, since notes go by
    // the resolved file and up.wav is named once. Samples/in.wav gets none.
    EXPECT_EQ(texts(imported->notes),
              (std::vector<std::string>{
                  "audio file " + (dir.path / "up.wav").string() + " is used from outside the project's folder",
                  "audio file " + absolute + " is used from outside the project's folder"}));
}

// An archive damaged on the way says which file it is and what in it is wrong.
TEST(ForeignDawproject, ADamagedArchiveNamesItselfAndTheFault) {
    TempFolder dir;
    // project.xml is written first, and the offsets worked out below count on it being the first
    // entry, with its local header at byte 0.
    write_zip(dir.path / "good.dawproject", {{"project.xml", project_xml("")}, {"metadata.xml", "<MetaData/>"}});
    const std::string good = file_text(dir.path / "good.dawproject");
    // PK 05 06 opens a zip's end record and PK 01 02 an entry of its central directory. The end
    // record is searched from the back because it closes the file; the search from the front finds
    // the first directory entry, the one for project.xml.
    const std::size_t end = good.rfind("PK\x05\x06");
    const std::size_t directory = good.find("PK\x01\x02");
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(directory, std::string::npos);
    // Returns a copy of the good archive with one 4-byte field replaced, lowest byte first as zip
    // stores it. `good` itself stays as it was, so each case below has exactly one fault.
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    // A directory entry has 46 fixed bytes before its name. Reading the 11 letters of
    // "project.xml" there proves that the patches below hit the entry they mean to hit.
    const std::string first_entry = good.substr(directory + 46, 11);
    ASSERT_EQ(first_entry, "project.xml");
    const std::uint32_t directory_bytes = static_cast<std::uint32_t>(end - directory);
    // The casts to unsigned char matter: where char is signed, a byte of 0x80 or more would
    // otherwise turn negative and spoil the sum.
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(good[at]) | static_cast<unsigned char>(good[at + 1]) << 8);
    };
    // A local header has 30 fixed bytes, with the length of the name at byte 26 and of the extra
    // field at byte 28. The 11-letter name and no extra field would put the data at byte 41.
    const std::size_t data_at = 30 + u16(26) + u16(28);  // the first entry's packed bytes
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // Offsets 12 and 16 of the end record hold the directory's size and position; offsets 20, 24
    // and 42 of a directory entry hold the packed size, the unpacked size and the local header's
    // position. The first five cases contradict the layout of the file and are refused as "not a
    // DAWproject file". The last two still fit the layout, and it is the unpacked content that
    // gives them away, so their messages name only the archive and the entry.
    for (const Case& c : std::vector<Case>{
             {"directory offset moved", patched(end + 16, static_cast<std::uint32_t>(directory - 7)),
              fmt::format("not a DAWproject file: bad.dawproject: its end record places the central directory at byte "
                          "{}, but none starts there",
                          directory - 7)},
             {"directory offset past the end", patched(end + 16, 0x7FFFFFF0),
              fmt::format("not a DAWproject file: bad.dawproject: its end record places a central directory of {} "
                          "bytes at byte 2147483632, which runs past the end record at byte {}",
                          directory_bytes, end)},
             {"directory size too large", patched(end + 12, directory_bytes + 40),
              fmt::format("not a DAWproject file: bad.dawproject: its end record places a central directory of {} "
                          "bytes at byte {}, which runs past the end record at byte {}",
                          directory_bytes + 40, directory, end)},
             {"local header offset moved", patched(directory + 42, 5),
              "not a DAWproject file: bad.dawproject: project.xml: no local header at byte 5, where the central "
              "directory places it"},
             {"packed size too large", patched(directory + 20, 100000),
              fmt::format("not a DAWproject file: bad.dawproject: project.xml: its 100000 packed bytes from byte {} "
                          "run past the start of the central directory at byte {}",
                          data_at, directory)},
             {"packed size too small", patched(directory + 20, 3), "bad.dawproject: project.xml: CRC error"},
             {"unpacked size too small", patched(directory + 24, 20),
              "bad.dawproject: project.xml holds more than the 20 bytes its directory entry declares"},
         }) {
        SCOPED_TRACE(c.what);
        // The same name is used for every case because the messages contain it; trunc clears the
        // case before. The unnamed stream is closed at the end of the statement, so the bytes are
        // in the file before the import opens it.
        std::ofstream(dir.path / "bad.dawproject", std::ios::binary | std::ios::trunc) << c.bytes;
        auto imported = import_dawproject(dir.path / "bad.dawproject");
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(imported.error().message(), c.message);
    }
}

// Clip contents the project cannot hold are each named in the notes, and the rest of the clip
// and of the song comes in as before.
TEST(ForeignDawproject, VideoAndUnheldExpressionsAreNamedAndTheRestImports) {
    // Builds one lane with a single point for the given expression, aimed at key 60 like the
    // clip's note. Every call adds exactly one lane, which is the unit the notes count in.
    const auto lane = [](const char* expression) {
        return fmt::format(R"(<Points><Target expression="{}" channel="0" key="60"/><RealPoint time="0.5" value="0.5"/></Points>)",
                           expression);
    };
    const std::string video = R"(<Clip time="1" duration="1"><Video duration="1"><File path="video/take.mp4"/></Video></Clip>)";
    // The same video sits one level deeper here, inside Warps, and has to be counted just like the
    // plain one.
    const std::string warped_video = R"(<Clip time="1" duration="1"><Warps contentTimeUnit="seconds"><Warp time="0" contentTime="0"/>
        <Warp time="1" contentTime="2"/><Video duration="2"><File path="video/take.mp4"/></Video></Warps></Clip>)";
    struct Case {
        const char* what;
        std::string midi_lanes;  // beside the clip's notes and its controller lane
        std::string audio_clips;  // beside the audio clip
        std::vector<std::string> notes;
    };
    // The last case mixes everything to fix how the notes are put together: one line for each kind
    // with its total, in a set order. Program change comes first in the XML yet third in the
    // notes, the two poly pressure lanes make "2 lane(s)", and the plain and the warped video add
    // up to 2.
    const std::vector<Case> cases = {
        {"video", "", video, {"1 video clip(s)"}},
        {"warped video", "", warped_video, {"1 video clip(s)"}},
        {"poly pressure", lane("polyPressure"), "", {"poly pressure of 1 lane(s)"}},
        {"note expression", lane("noteExpression"), "", {"note expressions of 1 lane(s)"}},
        {"program change", lane("programChange"), "", {"program changes of 1 lane(s)"}},
        {"all four", lane("programChange") + lane("polyPressure") + lane("noteExpression") + lane("polyPressure"),
         video + warped_video,
         {"2 video clip(s)", "poly pressure of 2 lane(s)", "program changes of 1 lane(s)", "note expressions of 1 lane(s)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        // The MIDI clip and the audio clip always hold something the project can keep. The extras
        // go in right beside it, so that an import which gave up a whole clip over one unknown
        // part would fail the checks at the end.
        const std::string body = R"(<Structure><Track id="k" name="Keys"><Channel role="regular"/></Track>
            <Track id="t" name="Take"><Channel role="regular"/></Track></Structure>
            <Arrangement><Lanes timeUnit="seconds">
            <Lanes track="k"><Clips><Clip time="0" duration="2"><Lanes>
              <Notes><Note time="0" duration="1" key="60"/></Notes>
              <Points><Target expression="channelController" controller="7"/><RealPoint time="0.25" value="0.5"/></Points>)" +
                                 c.midi_lanes + R"(</Lanes></Clip></Clips></Lanes>
            <Lanes track="t"><Clips><Clip time="0" duration="0.25"><Audio sampleRate="48000" channels="1" duration="0.5">
              <File path="audio/a.wav"/></Audio></Clip>)" +
                                 c.audio_clips + "</Clips></Lanes></Lanes></Arrangement>";
        // The video file is in the archive, so the note about it cannot come from a missing file.
        write_zip(dir.path / "song.dawproject",
                  {{"project.xml", project_xml(body)}, {"audio/a.wav", wav_bytes(48000, 24000)}, {"video/take.mp4", "not played"}});
        auto imported = import_dawproject(dir.path / "song.dawproject");
        ASSERT_TRUE(imported.has_value()) << imported.error().message();
        // The whole list is compared, so an additional note about the note, the controller lane or
        // the audio would fail too.
        EXPECT_EQ(texts(imported->notes), c.notes);
        const m::Project& p = imported->session.project();
        ASSERT_EQ(p.tracks.size(), 2u);
        ASSERT_EQ(p.tracks[0].midi_clips.size(), 1u);
        const m::MidiClip& clip = p.tracks[0].midi_clips[0];
        EXPECT_EQ(clip.notes.size(), 1u);
        // The controller lane comes through with its time 0.25, controller 7 and value 0.5, and
        // none of the unheld lanes has left a point among the controls.
        EXPECT_EQ(clip.controls, (std::vector<m::MidiControl>{{0.25, 7, 0.5f, 0}}));
        EXPECT_EQ(p.tracks[1].clips.size(), 1u);
        EXPECT_EQ(p.audio_sources.size(), 1u);
    }
}

// An audio entry too large to decode is dropped, and its note says why.
TEST(ForeignDawproject, AnAudioEntryOverOneGibibyteIsNotedTooLarge) {
    TempFolder dir;
    // The zeros alone are 4096 bytes over 1 GiB, and the number still fits the 32-bit length field
    // of a WAV header. The header therefore tells the truth, and size is the only thing wrong with
    // the entry.
    const std::uint64_t data = (1ull << 30) + 4096;
    const auto sized = graph::wav_header(graph::RenderFormat::Float32, 1, 48000, static_cast<std::uint32_t>(data));
    // The helper takes a name, the first bytes and a count of zeros to follow, so the test never
    // holds a gibibyte in memory as a string of its own. project.xml has no zeros after it.
    interchange::testing::write_zero_zip(dir.path / "big.dawproject",
                                         {{"project.xml", clips_xml({{"take.wav", false}}), 0},
                                          {"take.wav", std::string(sized.begin(), sized.end()), data}});
    auto imported = import_dawproject(dir.path / "big.dawproject");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    // The import as a whole succeeds. The note gives the size as the reason, where a file that is
    // not there would be called missing.
    EXPECT_EQ(texts(imported->notes),
              std::vector<std::string>{"audio file take.wav is larger than the 1 GiB an archive's entry may unpack to"});
    // With its only audio file turned away, the import leaves no empty folder behind.
    EXPECT_FALSE(fs::exists(dir.path / "Audio"));
}

}  // namespace
