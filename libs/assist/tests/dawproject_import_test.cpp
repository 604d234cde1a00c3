#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "assist/dawproject_import.hpp"
#include "dawproject_fixture.hpp"
#include "model/queries.hpp"
#include "testsupport/script_fixture.hpp"
#include "catalog_fixture.hpp"

namespace {

using namespace daw;
using namespace daw::assist;
using assist::testing::project_xml;
using assist::testing::wav_bytes;
using assist::testing::write_zip;
using assist::testing::ZipEntry;
using script::testing::TempFolder;
namespace fs = std::filesystem;
namespace m = daw::model;

std::vector<std::string> texts(const std::vector<ImportNote>& notes) {
    std::vector<std::string> out;
    for (const ImportNote& note : notes) out.push_back(note.text());
    return out;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DawprojectImport, BrokenFilesAreRefusedWithTheirReason) {
    TempFolder dir;
    std::string deep = "<Structure>";
    for (int i = 0; i < 300; ++i) deep += "<Track>";
    for (int i = 0; i < 300; ++i) deep += "</Track>";
    deep += "</Structure>";
    const std::string utf16("\xff\xfe<\0P\0", 6);
    std::ofstream(dir.path / "text.dawproject") << "just text";
    write_zip(dir.path / "empty.dawproject", {{"metadata.xml", "<MetaData/>"}});
    write_zip(dir.path / "utf16.dawproject", {{"project.xml", utf16}});
    write_zip(dir.path / "doctype.dawproject",
              {{"project.xml", "<?xml version=\"1.0\"?><!DOCTYPE Project [<!ENTITY a \"b\">]><Project/>"}});
    write_zip(dir.path / "syntax.dawproject", {{"project.xml", "<Project><Track></Project>"}});
    write_zip(dir.path / "meta.dawproject", {{"project.xml", "<MetaData/>"}});
    write_zip(dir.path / "deep.dawproject", {{"project.xml", project_xml(deep)}});
    // A bomb: the central directory claims 4 GiB for a few packed bytes.
    write_zip(dir.path / "bomb.dawproject", {{"project.xml", project_xml("")}});
    std::string bomb = file_text(dir.path / "bomb.dawproject");
    const std::size_t central = bomb.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    for (int i = 0; i < 4; ++i) bomb[central + 24 + i] = static_cast<char>(0xF0 | (i ? 0xFF : 0));
    std::ofstream(dir.path / "bomb.dawproject", std::ios::binary) << bomb;
    write_zip(dir.path / "stored.dawproject", {{"project.xml", project_xml(""), ZIP_CM_STORE}});
    // The same entry marked as packed with bzip2, in its local header and in the central directory.
    std::string bzip2 = file_text(dir.path / "stored.dawproject");
    const std::size_t directory = bzip2.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    bzip2[8] = bzip2[directory + 10] = static_cast<char>(ZIP_CM_BZIP2);
    std::ofstream(dir.path / "bzip2.dawproject", std::ios::binary) << bzip2;

    struct Case { std::string file; std::string message; };
    for (const Case& c : std::vector<Case>{
             {"missing.dawproject", (dir.path / "missing.dawproject").string() + ": No such file or directory"},
             {"text.dawproject", "not a DAWproject file: Not a zip archive"},
             {"empty.dawproject", "the DAWproject has no project.xml"},
             {"bzip2.dawproject", "the DAWproject's project.xml is compressed with bzip2, which cannot be unpacked (only "
                                  "stored and deflate entries can)"},
             {"utf16.dawproject", "project.xml is not UTF-8"},
             {"doctype.dawproject", "project.xml: a document type declaration is not allowed"},
             {"syntax.dawproject", "project.xml: Start-end tags mismatch at byte 18"},
             {"meta.dawproject", "project.xml has no Project"},
             {"deep.dawproject", "project.xml: elements nest deeper than 256 levels"},
         }) {
        auto imported = import_dawproject(dir.path / c.file);
        ASSERT_FALSE(imported.has_value()) << c.file;
        EXPECT_EQ(imported.error().message(), c.message) << c.file;
    }
    auto bombed = import_dawproject(dir.path / "bomb.dawproject");
    ASSERT_FALSE(bombed.has_value());
    EXPECT_TRUE(bombed.error().message().starts_with("not a DAWproject file: project.xml claims 4294967280 bytes from "))
        << bombed.error().message();
    EXPECT_TRUE(import_dawproject(dir.path / "stored.dawproject").has_value());
}

TEST(DawprojectImport, AnEmptyProjectTakesTheFileNameAndTheTransport) {
    TempFolder dir;
    write_zip(dir.path / "Song.dawproject",
              {{"project.xml", project_xml("<Transport><Tempo value=\"97\"/><TimeSignature numerator=\"6\" "
                                           "denominator=\"8\"/></Transport>")}});
    auto imported = import_dawproject(dir.path / "Song.dawproject");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    const m::Project& p = imported->session.project();
    EXPECT_EQ(p.name, "Song");
    EXPECT_EQ(p.sample_rate, 48000u);
    EXPECT_EQ(p.tempo_bpm, 97.0);
    EXPECT_EQ(p.time_signature, (m::TimeSignature{6, 8}));
    EXPECT_TRUE(p.tracks.empty());
    EXPECT_TRUE(imported->notes.empty());
    EXPECT_EQ(imported->session.base_folder, dir.path);
}

TEST(DawprojectImport, AudioIsWrittenBesideTheArchiveOnceAndMissingFilesBecomeNotes) {
    TempFolder dir;
    const std::string kick = wav_bytes(44100, 4410);
    std::string clips;
    for (const char* path : {"audio/Kick.wav", "other/Kick.wav", "missing.wav", "third/Kick.wav", "damaged.wav",
                             "link.wav", "../up/Kick.wav", "outside.wav"})
        clips += std::string("<Clip time=\"0\" duration=\"0.05\"><Audio sampleRate=\"44100\" channels=\"1\" duration=\"0.1\">") +
                 "<File path=\"" + path + "\"" + (std::string(path) == "outside.wav" ? " external=\"true\"" : "") +
                 "/></Audio></Clip>";
    std::string damaged = wav_bytes(44100, 4410, 1, 3.0f);
    const std::string body = R"(<Structure><Track id="t" name="Kick"><Channel role="regular"/></Track></Structure>
        <Arrangement><Lanes timeUnit="seconds" track="t"><Clips>)" + clips + "</Clips></Lanes></Arrangement>";
    write_zip(dir.path / "kit.dawproject",
              {{"project.xml", project_xml(body)},
               {"audio/Kick.wav", kick},
               {"other/Kick.wav", wav_bytes(44100, 2205)},
               {"third/Kick.wav", wav_bytes(44100, 1000), ZIP_CM_STORE},
               {"damaged.wav", damaged},
               {"link.wav", kick, ZIP_CM_DEFLATE, true},
               {"../up/Kick.wav", wav_bytes(44100, 500)}});
    // Damage the deflated bytes of damaged.wav inside the archive.
    std::string archive = file_text(dir.path / "kit.dawproject");
    const std::size_t at = archive.find("damaged.wav") + 200;
    archive[at] = static_cast<char>(~archive[at]);
    std::ofstream(dir.path / "kit.dawproject", std::ios::binary) << archive;
    fs::create_directories(dir.path / "Audio");
    std::ofstream(dir.path / "Audio" / "Kick (3).wav") << "someone else's file";
    std::ofstream(dir.path / "outside.wav", std::ios::binary) << wav_bytes(44100, 4410);

    auto imported = import_dawproject(dir.path / "kit.dawproject");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    EXPECT_EQ(texts(imported->notes), (std::vector<std::string>{"audio file missing.wav is missing",
                                                               "audio file damaged.wav is missing",
                                                               "audio file link.wav is missing"}));
    const m::Project& p = imported->session.project();
    EXPECT_EQ(p.sample_rate, 44100u);
    std::vector<std::pair<std::uint64_t, fs::path>> sources;
    for (const m::AudioSource& s : p.audio_sources) sources.emplace_back(s.id.value, s.path);
    EXPECT_EQ(sources, (std::vector<std::pair<std::uint64_t, fs::path>>{
                           {1, dir.path / "Audio" / "Kick.wav"},
                           {2, dir.path / "Audio" / "Kick (2).wav"},
                           {4, dir.path / "Audio" / "Kick (4).wav"},
                           {7, dir.path / "Audio" / "Kick (5).wav"},
                           {8, dir.path / "outside.wav"}}));
    EXPECT_EQ(file_text(dir.path / "Audio" / "Kick.wav"), kick);
    EXPECT_EQ(file_text(dir.path / "Audio" / "Kick (3).wav"), "someone else's file");
    EXPECT_FALSE(fs::exists(dir.path / "Audio" / "damaged.wav"));
    EXPECT_FALSE(fs::exists(dir.path / "Audio" / "damaged.partial"));
    EXPECT_FALSE(fs::exists(dir.path / "up"));
    EXPECT_EQ(p.tracks[0].clips.size(), 5u);

    // A second import finds every file in place and writes nothing.
    const auto stamp = fs::last_write_time(dir.path / "Audio" / "Kick (2).wav");
    auto again = import_dawproject(dir.path / "kit.dawproject");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->session.project().audio_sources.size(), 5u);
    EXPECT_EQ(fs::last_write_time(dir.path / "Audio" / "Kick (2).wav"), stamp);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "Audio"), fs::directory_iterator()), 5);
}

TEST(DawprojectImport, TheBuildRoutesPlacesClipsAndMakesParts) {
    TempFolder dir;
    const std::string body = R"(<Transport><Tempo value="120"/></Transport><Structure>
        <Track id="a" name="A"><Channel id="ac" role="regular" destination="mb">
            <Sends>)" + [] {
        std::string sends;
        for (int i = 0; i < 9; ++i) sends += "<Send destination=\"" + std::string(i % 2 ? "fx" : "fx2") + "\"><Volume value=\"0.5\"/></Send>";
        return sends;
    }() + R"xml(<Send destination="mb"/><Send destination="ac"/><Send destination="master"/></Sends></Channel></Track>
        <Channel role="master" id="master"><Volume value="0.5"/></Channel>
        <Channel role="submix" id="mb" name="Master Bus" comment="Sonavel: the Stereo Out plugins (Cubase imports none onto its Stereo Out)">
            <Devices><ClapPlugin deviceRole="audioFX" deviceName="Bright"/></Devices></Channel>
        <Channel role="effect" id="fx" name="FX" destination="fx2"/>
        <Channel role="effect" id="fx2" name="FX2" destination="fx"/>
        </Structure><Arrangement><Lanes timeUnit="seconds" track="a"><Clips>
          <Clip time="1" duration="10"><Audio sampleRate="48000" channels="1" duration="5"><File path="a.wav"/></Audio></Clip>
          <Clip time="0" duration="1" playStart="5"><Audio sampleRate="48000" channels="1" duration="6"><File path="a.wav"/></Audio></Clip>
          <Clip time="3" duration="2"><Warps contentTimeUnit="seconds"><Warp time="0" contentTime="0"/><Warp time="0.1" contentTime="0.05"/>
             <Warp time="1" contentTime="0.5"/><Audio sampleRate="48000" channels="1" duration="1"><File path="a.wav"/></Audio></Warps></Clip>
        </Clips><Notes><Note time="0" duration="30" key="60"/></Notes></Lanes>
        <Markers timeUnit="seconds"><Marker time="0" name="Chorus"/><Marker time="0.0000005"/><Marker time="10" name="Chorus"/>
            <Marker time="12"/></Markers></Arrangement>)xml";
    write_zip(dir.path / "mix.dawproject", {{"project.xml", project_xml(body)}, {"a.wav", wav_bytes(48000, 4800)}});
    ImportOptions options;
    options.catalog = std::vector<PluginDescriptor>{daw::assist::testing::installed(m::PluginFormat::Clap, "/b.clap", "com.x.bright", "Bright")};
    auto imported = import_dawproject(dir.path / "mix.dawproject", options);
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    const m::Project& p = imported->session.project();

    // The master bus of this program's own export is gone again, its plug-in on the master; of
    // the two buses that feed each other, the second's output would close the loop and is left
    // out, and the rest of the routing stays.
    ASSERT_EQ(p.tracks.size(), 3u);
    EXPECT_EQ(p.master_inserts.size(), 1u);
    EXPECT_NEAR(p.master_gain_db, -6.0206f, 1e-4);
    std::vector<std::string> routes;
    for (const m::Track& t : p.tracks) {
        if (t.output) routes.push_back(t.name + " > " + m::project_track_by_id(p, *t.output)->name);
        for (const m::TrackSend& send : t.sends) routes.push_back(t.name + " send " + m::project_track_by_id(p, send.target)->name);
    }
    EXPECT_EQ(routes, (std::vector<std::string>{"A send FX2", "A send FX", "FX > FX2"}));
    const m::Track& a = p.tracks[0];
    ASSERT_EQ(a.clips.size(), 2u);
    EXPECT_DOUBLE_EQ(a.clips[0].timeline_start_sec, 1.0);
    EXPECT_DOUBLE_EQ(a.clips[0].duration_sec, 0.1);  // shortened to the file
    EXPECT_DOUBLE_EQ(a.clips[1].timeline_start_sec, 3.0);
    // The warp points past the file's end are left out; the clip ends at the last one inside.
    ASSERT_EQ(a.clips[1].warp_map.points.size(), 2u);
    EXPECT_NEAR(a.clips[1].duration_sec, 0.1, 1e-12);
    EXPECT_EQ(a.clips[0].id, m::ClipId{2});
    EXPECT_EQ(a.midi_clips.size(), 1u);

    std::vector<std::tuple<std::string, double, double>> parts;
    for (const m::SongPart& part : p.parts) parts.emplace_back(part.name, part.start_sec, part.end_sec);
    EXPECT_EQ(parts, (std::vector<std::tuple<std::string, double, double>>{
                         {"Chorus", 0, 10}, {"Chorus 2", 10, 12}, {"Part 3", 12, 30}}));
}

TEST(DawprojectImport, AProjectThatCannotOpenLeavesNoFilesBehind) {
    TempFolder dir;
    // Audio on an effect bus breaks the project's rules, after the file was written out.
    const std::string body = R"(<Structure><Channel role="effect" id="fx" name="FX"/></Structure>
        <Arrangement><Lanes timeUnit="seconds" track="fx"><Clips><Clip time="0" duration="0.05">
        <Audio sampleRate="44100" channels="1" duration="0.1"><File path="audio/hit.wav"/></Audio></Clip>
        </Clips></Lanes></Arrangement>)";
    write_zip(dir.path / "bus.dawproject", {{"project.xml", project_xml(body)}, {"audio/hit.wav", wav_bytes(44100, 4410)}});
    auto imported = import_dawproject(dir.path / "bus.dawproject");
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().message(), "invalid project: a bus track holds no clips or instrument and is not a folder");
    EXPECT_FALSE(fs::exists(dir.path / "Audio"));

    // A folder that was there before stays, with what it held.
    fs::create_directories(dir.path / "Audio");
    std::ofstream(dir.path / "Audio" / "mine.wav") << "mine";
    ASSERT_FALSE(import_dawproject(dir.path / "bus.dawproject").has_value());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "Audio"), fs::directory_iterator()), 1);
}

TEST(DawprojectImport, EightSendsOfTheFirstAreKept) {
    TempFolder dir;
    std::string buses, sends;
    for (int i = 0; i < 9; ++i) {
        buses += "<Channel role=\"effect\" id=\"fx" + std::to_string(i) + "\" name=\"FX\"/>";
        sends += "<Send destination=\"fx" + std::to_string(i) + "\" type=\"" + (i == 0 ? "pre" : "post") +
                 "\"><Enable value=\"" + (i == 1 ? "false" : "true") + "\"/><Volume value=\"0.5\"/></Send>";
    }
    const std::string body = "<Structure><Track name=\"A\"><Channel role=\"regular\" destination=\"fx8\"><Sends>" +
                             sends + "</Sends></Channel></Track>" + buses + "</Structure>";
    write_zip(dir.path / "sends.dawproject", {{"project.xml", project_xml(body)}});
    auto imported = import_dawproject(dir.path / "sends.dawproject");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    const m::Track& a = imported->session.project().tracks[0];
    ASSERT_EQ(a.sends.size(), 8u);
    EXPECT_EQ(a.output, m::TrackId{10});
    EXPECT_TRUE(a.sends[0].pre_fader);
    EXPECT_TRUE(a.sends[1].muted);
    EXPECT_EQ(a.sends[7].target, m::TrackId{9});
    EXPECT_NEAR(a.sends[0].gain_db, -6.0206f, 1e-4);
}


// Automation comes in as 0..1: a stepped parameter takes the step the value falls in, the top
// value the last step; any other parameter is scaled into its range.
TEST(DawprojectImport, ImportedPluginAutomationFindsItsParameterValue) {
    const ParamScale stepped{0.0, 3.0, true};
    std::vector<double> steps;
    for (double v : {0.0, 0.25, 0.5, 0.74, 0.75, 1.0, -0.5, 2.0}) steps.push_back(imported_param_value(v, stepped));
    EXPECT_EQ(steps, (std::vector<double>{0, 1, 2, 2, 3, 3, 0, 3}));
    EXPECT_EQ(imported_param_value(0.25, ParamScale{0.0, 4.0, false}), 1.0);
    EXPECT_EQ(imported_param_value(0.25, ParamScale{2.0, 2.0, true}), 0.25) << "an empty range keeps the value";

    m::Project p = m::project_new("x", 48000, 120.0);
    m::Track t = m::track_new(m::TrackId{1}, "A");
    m::PluginInsert insert;
    insert.id = m::InsertId{4};
    insert.automation[7] = std::vector<m::AutomationPoint>{{0, 0.5, 0}, {1, 1.0, 0}};
    insert.automation[8] = std::vector<m::AutomationPoint>{{0, 0.5, 0}};
    t.inserts.push_back(insert);
    p.tracks.push_back(t);
    scale_imported_automation(p, {{{m::InsertId{4}, 7}, stepped}});
    EXPECT_EQ(p.tracks[0].inserts[0].automation.at(7)[0].value, 2.0);
    EXPECT_EQ(p.tracks[0].inserts[0].automation.at(7)[1].value, 3.0);
    EXPECT_EQ(p.tracks[0].inserts[0].automation.at(8)[0].value, 0.5) << "a parameter nobody reported stays";
}

}  // namespace
