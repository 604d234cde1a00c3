/*
 * Builds DAWproject zip archives in temporary folders, imports them, and checks the project, the
 * notes and the files left on disk. Most tests go through import_dawproject, which either returns
 * an error or a session plus notes on what was left out. The test of simultaneous imports drives
 * the steps beneath it by hand: open an archive, extract an entry under a hidden name, then keep
 * it under its final name. What imports share is the "Audio" folder beside the archive, so many
 * checks count its entries or expect it to be gone. The last test scales plug-in automation
 * without any archive.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/atomic_file.hpp"
#include "interchange/dawproject_import.hpp"
#include "dawproject_fixture.hpp"
#include "model/queries.hpp"
#include "testsupport/script_fixture.hpp"
#include "catalog_fixture.hpp"

namespace {

using namespace daw;
using namespace daw::interchange;
using interchange::testing::entries_in;
using interchange::testing::file_text;
using interchange::testing::in_child;
using interchange::testing::mount_own_disk;
using interchange::testing::project_xml;
using interchange::testing::texts;
using interchange::testing::wav_bytes;
using interchange::testing::write_zero_zip;
using interchange::testing::write_zip;
using interchange::testing::ZeroEntry;
using interchange::testing::ZipEntry;
using script::testing::TempFolder;
namespace fs = std::filesystem;
namespace m = daw::model;

// Each archive has one defect, so every message can be matched in full. They stop at different
// stages: opening the file, reading the zip, finding and unpacking project.xml, and parsing it.
TEST(DawprojectImport, BrokenFilesAreRefusedWithTheirReason) {
    TempFolder dir;
    // 300 nested tracks pass the limit of 256 levels while the XML stays well formed, so depth is
    // the only reason to refuse it.
    std::string deep = "<Structure>";
    for (int i = 0; i < 300; ++i) deep += "<Track>";
    for (int i = 0; i < 300; ++i) deep += "</Track>";
    deep += "</Structure>";
    // The length of 6 has to be given, since the text contains zero bytes and would otherwise end
    // at the first. FF FE is the mark that opens little-endian UTF-16.
    const std::string utf16("\xff\xfe<\0P\0", 6);
    std::ofstream(dir.path / "text.dawproject") << "just text";
    write_zip(dir.path / "empty.dawproject", {{"metadata.xml", "<MetaData/>"}});
    write_zip(dir.path / "utf16.dawproject", {{"project.xml", utf16}});
    write_zip(dir.path / "doctype.dawproject",
              {{"project.xml", "<?xml version=\"1.0\"?><!DOCTYPE Project [<!ENTITY a \"b\">]><Project/>"}});
    // The mismatch is reported at byte 18: <Project> takes 9 bytes and <Track> 7, and after the
    // "</" at bytes 16 and 17 the wrong name begins.
    write_zip(dir.path / "syntax.dawproject", {{"project.xml", "<Project><Track></Project>"}});
    write_zip(dir.path / "meta.dawproject", {{"project.xml", "<MetaData/>"}});
    write_zip(dir.path / "deep.dawproject", {{"project.xml", project_xml(deep)}});
    // A bomb: the central directory claims 4 GiB for a few packed bytes.
    write_zip(dir.path / "bomb.dawproject", {{"project.xml", project_xml("")}});
    std::string bomb = file_text(dir.path / "bomb.dawproject");
    const std::size_t central = bomb.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The unpacked size is at byte 24 of the directory entry, lowest byte first. The loop writes
    // F0 FF FF FF, which is 0xFFFFFFF0 or 4294967280, the number in the expected message.
    for (int i = 0; i < 4; ++i) bomb[central + 24 + i] = static_cast<char>(0xF0 | (i ? 0xFF : 0));
    std::ofstream(dir.path / "bomb.dawproject", std::ios::binary) << bomb;
    // This archive is itself sound and is imported at the end, so the refusal of its bzip2 twin
    // can only come from the changed method.
    write_zip(dir.path / "stored.dawproject", {{"project.xml", project_xml(""), ZIP_CM_STORE}});
    // The same entry marked as packed with bzip2, in its local header and in the central directory.
    std::string bzip2 = file_text(dir.path / "stored.dawproject");
    const std::size_t directory = bzip2.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    // The method is at byte 8 of the local header, which starts the file, and at byte 10 of the
    // directory entry. Both are changed so that the two agree and the entry is refused for its
    // method and not for a contradiction.
    bzip2[8] = bzip2[directory + 10] = static_cast<char>(ZIP_CM_BZIP2);
    std::ofstream(dir.path / "bzip2.dawproject", std::ios::binary) << bzip2;

    struct Case { std::string file; std::string message; };
    // A file that cannot be opened is reported with its full path and the system's reason, while a
    // file that opens but is no usable archive is reported by its name alone.
    for (const Case& c : std::vector<Case>{
             {"missing.dawproject", (dir.path / "missing.dawproject").string() + ": No such file or directory"},
             {"text.dawproject", "not a DAWproject file: text.dawproject: Not a zip archive"},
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
    // The bomb is checked apart from the table because only the start of its message is fixed
    // here; the text after "from" is left open. The refusal rests on the claimed size, since the
    // few packed bytes could never yield 4 GiB.
    auto bombed = import_dawproject(dir.path / "bomb.dawproject");
    ASSERT_FALSE(bombed.has_value());
    EXPECT_TRUE(bombed.error().message().starts_with("not a DAWproject file: bomb.dawproject: project.xml claims 4294967280 bytes from "))
        << bombed.error().message();
    EXPECT_TRUE(import_dawproject(dir.path / "stored.dawproject").has_value());
}

// With no tracks and no audio, everything the project has must come from the archive's file name,
// the Transport element or a default.
TEST(DawprojectImport, AnEmptyProjectTakesTheFileNameAndTheTransport) {
    TempFolder dir;
    write_zip(dir.path / "Song.dawproject",
              {{"project.xml", project_xml("<Transport><Tempo value=\"97\"/><TimeSignature numerator=\"6\" "
                                           "denominator=\"8\"/></Transport>")}});
    auto imported = import_dawproject(dir.path / "Song.dawproject");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    const m::Project& p = imported->session.project();
    EXPECT_EQ(p.name, "Song");
    // There is no audio to take a rate from, so 48000 is the default; the test after this one gets
    // 44100 from its files.
    EXPECT_EQ(p.sample_rate, 48000u);
    EXPECT_EQ(p.tempo_bpm, 97.0);
    EXPECT_EQ(p.time_signature, (m::TimeSignature{6, 8}));
    EXPECT_TRUE(p.tracks.empty());
    EXPECT_TRUE(imported->notes.empty());
    // The session works in the archive's folder, so relative paths used later start from there.
    EXPECT_EQ(imported->session.base_folder, dir.path);
}

// Eight clips try the ways a file can be named: four entries called Kick.wav in different folders,
// one missing, one damaged, one link and one external file. Five can be used; the other three
// become notes and the import still succeeds.
TEST(DawprojectImport, AudioIsWrittenBesideTheArchiveOnceAndMissingFilesBecomeNotes) {
    TempFolder dir;
    const std::string kick = wav_bytes(44100, 4410);
    std::string clips;
    // The order matters, as ids, numbered names and notes all follow it. Only outside.wav is
    // marked external, so it alone is looked for beside the archive and not inside it.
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
    // The first place the name appears readable is the entry's local header, since project.xml is
    // deflated. 200 bytes further on is past the name and inside the packed audio.
    const std::size_t at = archive.find("damaged.wav") + 200;
    // Inverting the byte is certain to change it, and the archive keeps its length, so all other
    // entries stay where the directory says they are.
    archive[at] = static_cast<char>(~archive[at]);
    std::ofstream(dir.path / "kit.dawproject", std::ios::binary) << archive;
    fs::create_directories(dir.path / "Audio");
    // A file of someone else's occupies the number 3, which the import has to step over without
    // touching it.
    std::ofstream(dir.path / "Audio" / "Kick (3).wav") << "someone else's file";
    std::ofstream(dir.path / "outside.wav", std::ios::binary) << wav_bytes(44100, 4410);

    auto imported = import_dawproject(dir.path / "kit.dawproject");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    // The damaged entry and the link are in the archive but give no usable file, so they are
    // reported in the same words as the one that is absent.
    EXPECT_EQ(texts(imported->notes), (std::vector<std::string>{"audio file missing.wav is missing",
                                                               "audio file damaged.wav is missing",
                                                               "audio file link.wav is missing"}));
    const m::Project& p = imported->session.project();
    EXPECT_EQ(p.sample_rate, 44100u);
    std::vector<std::pair<std::uint64_t, fs::path>> sources;
    for (const m::AudioSource& s : p.audio_sources) sources.emplace_back(s.id.value, s.path);
    // The ids 3, 5 and 6 are skipped because the three unusable files used them up. Names are
    // numbered apart from that: the third Kick.wav finds (3) taken and becomes (4), and the one
    // from ../up becomes (5). The external file keeps its own path and is not copied.
    EXPECT_EQ(sources, (std::vector<std::pair<std::uint64_t, fs::path>>{
                           {1, dir.path / "Audio" / "Kick.wav"},
                           {2, dir.path / "Audio" / "Kick (2).wav"},
                           {4, dir.path / "Audio" / "Kick (4).wav"},
                           {7, dir.path / "Audio" / "Kick (5).wav"},
                           {8, dir.path / "outside.wav"}}));
    EXPECT_EQ(file_text(dir.path / "Audio" / "Kick.wav"), kick);
    EXPECT_EQ(file_text(dir.path / "Audio" / "Kick (3).wav"), "someone else's file");
    EXPECT_FALSE(fs::exists(dir.path / "Audio" / "damaged.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "Audio"), fs::directory_iterator{}), 5)
        << "the four files taken and the one that was there, nothing more";
    // The entry ../up/Kick.wav gives only its last part to the new name. Unpacked by its full path
    // from within "Audio", it would have made this folder.
    EXPECT_FALSE(fs::exists(dir.path / "up"));
    EXPECT_EQ(p.tracks[0].clips.size(), 5u);

    // A second import finds every file in place and writes nothing.
    const auto stamp = fs::last_write_time(dir.path / "Audio" / "Kick (2).wav");
    // To find its files again, the second import must compare contents, since three of them no
    // longer have the entry's name. Going by name alone would add Kick (6).wav and so on. An
    // unchanged write time shows that the file was not even written again with the same bytes.
    auto again = import_dawproject(dir.path / "kit.dawproject");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->session.project().audio_sources.size(), 5u);
    EXPECT_EQ(fs::last_write_time(dir.path / "Audio" / "Kick (2).wav"), stamp);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "Audio"), fs::directory_iterator()), 5);
}

// An entry named like the program's own temporaries takes another name: under its own, the next
// writer in the folder would sweep the project's audio away as a killed import's file.
TEST(DawprojectImport, AnEntryNamedLikeAnOwnTemporaryIsKeptUnderAnotherName) {
    TempFolder dir;
    const std::string kick = wav_bytes(44100, 4410);
    // The archive is named after the length of the entry's name, which differs between the two
    // calls, so the second archive does not replace the first.
    const auto archive = [&](const std::string& entry) {
        const std::string body = R"(<Structure><Track id="t" name="Kick"><Channel role="regular"/></Track></Structure>
            <Arrangement><Lanes timeUnit="seconds" track="t"><Clips><Clip time="0" duration="0.05">
            <Audio sampleRate="44100" channels="1" duration="0.1"><File path=")" + entry +
                                 R"("/></Audio></Clip></Clips></Lanes></Arrangement>)";
        const fs::path path = dir.path / (std::to_string(entry.size()) + ".dawproject");
        write_zip(path, {{"project.xml", project_xml(body)}, {entry, kick}});
        return path;
    };
    // The name combines the import's hidden prefix, six made-up characters and the tag that marks
    // the program's temporaries, so it looks exactly like a file a killed import left.
    const std::string own = ".orvo-import-Ab12Cd" + std::string(core::kOwnTemporaryTag);
    auto imported = import_dawproject(archive("audio/" + own));
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    ASSERT_EQ(imported->session.project().audio_sources.size(), 1u);
    const fs::path kept = imported->session.project().audio_sources[0].path;
    // The number goes in before the tag, the way it goes before an extension elsewhere. That is
    // enough for the name to stop matching the pattern of a temporary.
    EXPECT_EQ(kept, dir.path / "Audio" / (".orvo-import-Ab12Cd (2)" + std::string(core::kOwnTemporaryTag)));
    // The second import writes into the same folder and so triggers the sweep. Only after it does
    // the comparison below prove that the first import's file survives.
    ASSERT_TRUE(import_dawproject(archive("audio/snare.wav")).has_value());
    EXPECT_EQ(file_text(kept), kick);
}

// Two imports into one "Audio" folder at the same moment, in the order that meets: both write
// their files under hidden names, and one takes the final name first.
TEST(DawprojectImport, ImportsAtTheSameMomentShareOrNumberTheirFiles) {
    TempFolder dir;
    // Both files have the same size and different bytes, so an import that compared sizes alone
    // would take one for the other.
    const std::string first = wav_bytes(48000, 4800, 1, 1.0f), second = wav_bytes(48000, 4800, 1, 2.0f);
    ASSERT_EQ(first.size(), second.size());
    ASSERT_NE(first, second);
    write_zip(dir.path / "one.dawproject", {{"audio/a.wav", first}});
    write_zip(dir.path / "same.dawproject", {{"audio/a.wav", first}});
    write_zip(dir.path / "other.dawproject", {{"sounds/a.wav", second}});
    auto one = DawprojectArchive::open(dir.path / "one.dawproject");
    auto same = DawprojectArchive::open(dir.path / "same.dawproject");
    auto other = DawprojectArchive::open(dir.path / "other.dawproject");
    ASSERT_TRUE(one && same && other);
    const fs::path audio = dir.path / "Audio";
    AudioExtraction a(*one, dir.path), b(*same, dir.path), c(*other, dir.path);
    // extract returns two layers: the outer one fails on an error, the inner one is empty when
    // there is no usable file. Both are tested before the file is used.
    auto from_a = a.extract({"audio/a.wav"});
    auto from_b = b.extract({"audio/a.wav"});  // its folder's sweep leaves a's waiting file alone
    auto from_c = c.extract({"sounds/a.wav"});
    ASSERT_TRUE(from_a && *from_a && from_b && *from_b && from_c && *from_c);
    // All three still plan to use a.wav, because none has taken the name yet. The clash is settled
    // only in keep, which is why final_name is a plan and keep returns the path that was really
    // used.
    for (const auto* file : {&**from_a, &**from_b, &**from_c}) EXPECT_EQ(file->final_name, audio / "a.wav");

    // An unrelated write into the folder meanwhile sweeps nothing of theirs either.
    {
        // The file is given up at the end of the block without being finished, so mix.wav never
        // appears. It is there to make another writer run its sweep while three files wait under
        // hidden names.
        auto render = core::AtomicFile::create_random(audio / "mix.wav", ".orvo-export-");
        ASSERT_TRUE(render);
    }
    // The order decides the outcome: a takes the free name, b finds its own bytes already there
    // and shares the file, and c finds other bytes and moves on to "a (2).wav".
    auto kept_a = a.keep(**from_a);
    auto kept_b = b.keep(**from_b);
    auto kept_c = c.keep(**from_c);
    ASSERT_TRUE(kept_a && kept_b && kept_c) << (kept_b ? kept_c.error().message() : kept_b.error().message());
    EXPECT_EQ(*kept_a, audio / "a.wav");
    EXPECT_EQ(*kept_b, audio / "a.wav") << "the same bytes: one file";
    EXPECT_EQ(*kept_c, audio / "a (2).wav") << "other bytes: the next free name";
    EXPECT_EQ(file_text(audio / "a.wav"), first);
    EXPECT_EQ(file_text(audio / "a (2).wav"), second);
    EXPECT_EQ(std::distance(fs::directory_iterator(audio), fs::directory_iterator{}), 2) << "no temporary left";

    // One after the other, a file of the same size but other bytes is not taken for the entry.
    write_zip(dir.path / "third.dawproject", {{"x/a (2).wav", wav_bytes(48000, 4800, 1, 3.0f)}});
    auto third = DawprojectArchive::open(dir.path / "third.dawproject");
    ASSERT_TRUE(third);
    AudioExtraction d(*third, dir.path);
    auto from_d = d.extract({"x/a (2).wav"});
    ASSERT_TRUE(from_d && *from_d);
    // The entry's name already ends in a number, but it is treated as plain text: another "(2)" is
    // added and the existing one is not counted up to 3.
    EXPECT_EQ((*from_d)->final_name, audio / "a (2) (2).wav");
    auto from_again = AudioExtraction(*other, dir.path).extract({"sounds/a.wav"});
    ASSERT_TRUE(from_again && *from_again);
    EXPECT_EQ((*from_again)->path, audio / "a (2).wav");
    // A file already in place comes back with its path and no final_name, which tells the caller
    // that there is nothing left to keep.
    EXPECT_FALSE((*from_again)->final_name);
}

// One song collects the places where the file allows more than the project: repeated sends, sends
// to the master or to itself, buses in a loop, clips longer than their audio, and markers without
// names or with the same one.
TEST(DawprojectImport, TheBuildRoutesPlacesClipsAndMakesParts) {
    TempFolder dir;
    const std::string body = R"(<Transport><Tempo value="120"/></Transport><Structure>
        <Track id="a" name="A"><Channel id="ac" role="regular" destination="mb">
            <Sends>)" + [] {
        // Nine sends go by turns to fx2 and fx, fx2 first. They come out as one send for each bus,
        // in the order the buses first appear. The sends to mb, to the track's own channel and to
        // the master come to nothing.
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
    // The device in the XML gives a name and no deviceID, so "Bright" is what can match it to this
    // entry.
    options.catalog = std::vector<tools::PluginDescriptor>{daw::interchange::testing::installed(m::PluginFormat::Clap, "/b.clap", "com.x.bright", "Bright")};
    auto imported = import_dawproject(dir.path / "mix.dawproject", options);
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    const m::Project& p = imported->session.project();

    // The master bus of this program's own export is gone again, its plug-in on the master; of
    // the two buses that feed each other, the second's output would close the loop and is left
    // out, and the rest of the routing stays.
    ASSERT_EQ(p.tracks.size(), 3u);
    EXPECT_EQ(p.master_inserts.size(), 1u);
    EXPECT_NEAR(p.master_gain_db, -6.0206f, 1e-4);
    // Routing is flattened to text so that one comparison covers what is there and what is not. A
    // track without an output adds no ">" line, so the absence of one for A shows that its bus was
    // dissolved into the master.
    std::vector<std::string> routes;
    for (const m::Track& t : p.tracks) {
        if (t.output) routes.push_back(t.name + " > " + m::project_track_by_id(p, *t.output)->name);
        for (const m::TrackSend& send : t.sends) routes.push_back(t.name + " send " + m::project_track_by_id(p, send.target)->name);
    }
    EXPECT_EQ(routes, (std::vector<std::string>{"A send FX2", "A send FX", "FX > FX2"}));
    const m::Track& a = p.tracks[0];
    // The file holds 4800 frames at 48000 Hz, which is 0.1 s. The clip that starts playing at 5 s
    // lies wholly behind that end and is dropped, leaving two of three.
    ASSERT_EQ(a.clips.size(), 2u);
    EXPECT_DOUBLE_EQ(a.clips[0].timeline_start_sec, 1.0);
    EXPECT_DOUBLE_EQ(a.clips[0].duration_sec, 0.1);  // shortened to the file
    EXPECT_DOUBLE_EQ(a.clips[1].timeline_start_sec, 3.0);
    // The warp points past the file's end are left out; the clip ends at the last one inside.
    ASSERT_EQ(a.clips[1].warp_map.points.size(), 2u);
    // The warp points map 0.1 s of the clip to 0.05 s of the file and 1 s to 0.5 s. Only the last
    // lies past the file's 0.1 s, so the clip is cut from 2 s to 0.1 s.
    EXPECT_NEAR(a.clips[1].duration_sec, 0.1, 1e-12);
    EXPECT_EQ(a.clips[0].id, m::ClipId{2});
    EXPECT_EQ(a.midi_clips.size(), 1u);

    std::vector<std::tuple<std::string, double, double>> parts;
    for (const m::SongPart& part : p.parts) parts.emplace_back(part.name, part.start_sec, part.end_sec);
    // Each part runs to the next marker and the last one to the end of the song, 30 s, where the
    // long note stops. The marker half a microsecond after the first makes no part of its own. The
    // second Chorus gets a number, and the unnamed marker is called after its place, Part 3.
    EXPECT_EQ(parts, (std::vector<std::tuple<std::string, double, double>>{
                         {"Chorus", 0, 10}, {"Chorus 2", 10, 12}, {"Part 3", 12, 30}}));
}

// The rule is broken only once the project is put together, after extraction, so the import has to
// take back files it has already written.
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
    // The folder was made by this import, so it goes together with the file in it.
    EXPECT_FALSE(fs::exists(dir.path / "Audio"));

    // A folder that was there before stays, with what it held.
    fs::create_directories(dir.path / "Audio");
    std::ofstream(dir.path / "Audio" / "mine.wav") << "mine";
    ASSERT_FALSE(import_dawproject(dir.path / "bus.dawproject").has_value());
    // The single entry is mine.wav: hit.wav was taken away again, and the folder was spared
    // because the import had not made it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "Audio"), fs::directory_iterator()), 1);
}

// A project.xml with one audio clip on one track for each embedded file.
std::string clips_xml(const std::vector<std::string>& files) {
    // The clips keep the order of `files`. The size test depends on it, because the entry its
    // error names is the first one in that order that no longer fits.
    std::string clips;
    for (const std::string& file : files)
        clips += "<Clip time=\"0\" duration=\"0.05\"><Audio sampleRate=\"48000\" channels=\"1\" duration=\"0.1\"><File path=\"" +
                 file + "\"/></Audio></Clip>";
    return project_xml(R"(<Structure><Track id="t" name="Take"><Channel role="regular"/></Track></Structure>
        <Arrangement><Lanes timeUnit="seconds" track="t"><Clips>)" + clips + "</Clips></Lanes></Arrangement>");
}

// A silent float WAV file of `bytes` in all: its header, then zeros.
ZeroEntry silent_wav(const std::string& name, std::uint64_t bytes) {
    // The header is made once with length 0 just to learn its size, then again with the real
    // length, counting on both being equally long. `bytes` must be at least the header's size, or
    // the unsigned subtraction wraps round, and the data must fit a 32-bit length.
    const auto header = graph::wav_header(graph::RenderFormat::Float32, 1, 48000, 0);
    const std::uint64_t data = bytes - header.size();
    const auto sized = graph::wav_header(graph::RenderFormat::Float32, 1, 48000, static_cast<std::uint32_t>(data));
    return {name, std::string(sized.begin(), sized.end()), data};
}

// Two limits meet here and end differently. An entry above 1 GiB is left out with a note, while
// audio that is too much in total for the archive stops the import with an error.
TEST(DawprojectImport, AudioIsCheckedAndBoundedBeforeItIsWritten) {
    constexpr std::uint64_t kGiB = 1ull << 30, kMiB = 1ull << 20;
    const std::string kText = "these bytes are not the start of any audio file";
    struct Case {
        std::string what;
        std::vector<ZeroEntry> audio;
        std::string error;  // empty: the import succeeds with the file noted
        std::string note = "audio file take.wav is missing";
    };
    // silent_wav(kGiB) is exactly 1 GiB with its header, so it passes the limit for one entry and
    // fails on the total. The text followed by 1 GiB of zeros is over by the length of the text
    // and gets the note. For the four of 20 MiB, 60 MiB is still accepted and 80 MiB is not. The
    // bare header is small enough, but no audio can be read from it.
    for (const Case& c : std::vector<Case>{
             {"a 1 GiB deflate bomb", {silent_wav("take.wav", kGiB)}, "take.wav would take it past"},
             {"four of them", {silent_wav("a.wav", kGiB), silent_wav("b.wav", kGiB), silent_wav("c.wav", kGiB),
                               silent_wav("d.wav", kGiB)}, "a.wav would take it past"},
             // Each fits, together they do not: the first three are written, and taken away again.
             {"four smaller ones", {silent_wav("a.wav", 20 * kMiB), silent_wav("b.wav", 20 * kMiB),
                                    silent_wav("c.wav", 20 * kMiB), silent_wav("d.wav", 20 * kMiB)},
              "d.wav would take it past"},
             {"a bomb that is not audio", {{"take.wav", kText, kGiB}}, "",
              "audio file take.wav is larger than the 1 GiB an archive's entry may unpack to"},
             {"a WAV header and nothing it promises", {{"take.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), 4096}}, ""},
         }) {
        TempFolder dir;
        std::vector<ZeroEntry> entries = c.audio;
        std::vector<std::string> names;
        for (const ZeroEntry& entry : c.audio) names.push_back(entry.name);
        // project.xml goes in front with no zeros after it, and its clips name exactly the entries
        // that follow.
        entries.insert(entries.begin(), ZeroEntry{"project.xml", clips_xml(names), 0});
        write_zero_zip(dir.path / "take.dawproject", entries);
        // This makes sure the archive really is tiny beside what it unpacks to, as little as 8 MiB
        // against 4 GiB; without it the cases would not test a bomb.
        ASSERT_LT(fs::file_size(dir.path / "take.dawproject"), 8 * kMiB) << c.what;

        auto imported = import_dawproject(dir.path / "take.dawproject");
        if (c.error.empty()) {
            ASSERT_TRUE(imported.has_value()) << c.what << ": " << imported.error().message();
            EXPECT_EQ(texts(imported->notes), std::vector<std::string>{c.note}) << c.what;
        } else {
            ASSERT_FALSE(imported.has_value()) << c.what;
            EXPECT_TRUE(imported.error().message().starts_with("the DAWproject's audio unpacks to more than a "))
                << imported.error().message();
            EXPECT_NE(imported.error().message().find(c.error), std::string::npos) << imported.error().message();
        }
        // This holds for every case, including the one where three files had been written before
        // the fourth went too far.
        EXPECT_FALSE(fs::exists(dir.path / "Audio")) << c.what;
    }
}

TEST(DawprojectImport, AudioIsWrittenOnlyIntoARealFolder) {
    TempFolder dir;
    write_zip(dir.path / "take.dawproject", {{"project.xml", clips_xml({"take.wav"})}, {"take.wav", wav_bytes(48000, 4800)}});
    fs::create_directories(dir.path / "elsewhere");
    // A link and a plain file in the folder's place are refused in the same words, so one expected
    // text serves both.
    const std::string refused = (dir.path / "Audio").string() + ": not a folder (a link or a file); files are only written into a real folder";
    fs::create_directory_symlink(dir.path / "elsewhere", dir.path / "Audio");
    auto linked = import_dawproject(dir.path / "take.dawproject");
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error().message(), refused);
    // The link leads to a real, writable folder, so only a check of the link itself keeps the
    // audio from landing there.
    EXPECT_EQ(entries_in(dir.path / "elsewhere"), 0u);
    // Removing a link takes away the link and leaves the folder it leads to, which the later
    // checks still need.
    fs::remove(dir.path / "Audio");
    std::ofstream(dir.path / "Audio") << "a file";
    auto file = import_dawproject(dir.path / "take.dawproject");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().message(), refused);

    // A link inside the folder under the entry's name is never written through.
    fs::remove(dir.path / "Audio");
    fs::create_directories(dir.path / "Audio");
    // The link's target does not exist. A check that follows links would call the name free, and
    // opening it would create the file in the other folder, so the entry has to move on to "take
    // (2).wav".
    fs::create_symlink(dir.path / "elsewhere" / "a", dir.path / "Audio" / "take.wav");
    auto imported = import_dawproject(dir.path / "take.dawproject");
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    EXPECT_EQ(imported->session.project().audio_sources[0].path, dir.path / "Audio" / "take (2).wav");
    EXPECT_EQ(file_text(dir.path / "Audio" / "take (2).wav"), wav_bytes(48000, 4800));
    EXPECT_EQ(entries_in(dir.path / "elsewhere"), 0u);
    EXPECT_EQ(entries_in(dir.path / "Audio"), 2u);  // the link and the file
}

// Puts the result and the state of the folder into one string, because that is what a child
// process hands back to the test. A refused import that cleaned up reads "<message> | 0 no Audio";
// an empty folder left behind would read "0 in Audio".
std::string import_outcome(const fs::path& archive, const fs::path& folder) {
    auto imported = import_dawproject(archive);
    const std::string left = std::to_string(entries_in(folder / "Audio")) + (fs::exists(folder / "Audio") ? " in Audio" : " no Audio");
    return (imported ? std::string("imported") : imported.error().message()) + " | " + left;
}

// Both halves make writing fail in a different way: the first in the middle of a write, the second
// at a check of the free space beforehand. In each the small file comes first, so there may
// already be something to take away.
TEST(DawprojectImport, AFullDiskIsAnErrorAndLeavesNothing) {
    TempFolder dir;
    const fs::path archive = dir.path / "take.dawproject";
    write_zero_zip(archive, {{"project.xml", clips_xml({"small.wav", "take.wav"}), 0},
                             silent_wav("small.wav", 4096), silent_wav("take.wav", 2u << 20)});

    // A write that fails below the writer: the file size limit stands for the disk that is full.
    const std::string limited = in_child([&] {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with "File too large", an error the import can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 256 << 10 is 262144 bytes: small.wav with its 4096 fits, take.wav with 2097152 does not.
        const rlimit limit{256 << 10, 256 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return import_outcome(archive, dir.path);
    });
    EXPECT_EQ(limited, (dir.path / "Audio" / "take.wav").string() + ": File too large | 0 no Audio");

    // A disk too small for what the archive holds, when this test may mount one.
    const fs::path disk = dir.path / "disk";
    fs::create_directories(disk);
    const std::string small = in_child([&] {
        if (!mount_own_disk(disk, "size=1m")) return std::string("cannot mount");
        // The archive is copied onto the small disk because audio is written beside the archive.
        // It fits into 1 MiB since its zeros pack to very little, while the 2 MiB they unpack to
        // cannot.
        fs::copy_file(archive, disk / "take.dawproject");
        return import_outcome(disk / "take.dawproject", disk);
    });
    // Mounting needs rights that not every machine gives. By now the first half has been checked,
    // so only the second is skipped.
    if (small == "cannot mount") GTEST_SKIP() << "no tmpfs can be mounted here";
    // The message states the bytes needed, so the shortage is noticed before take.wav is written.
    // The free space after "needed" varies and is left out of the comparison.
    EXPECT_TRUE(small.starts_with((disk / "Audio").string() + ": no space left for audio file take.wav (2097152 bytes needed, "))
        << small;
    EXPECT_TRUE(small.ends_with(" | 0 no Audio")) << small;
}

// The file has nine sends to nine buses and the project keeps eight, so the ninth, to fx8, is
// dropped while the track's output to that same bus stays.
TEST(DawprojectImport, EightSendsOfTheFirstAreKept) {
    TempFolder dir;
    std::string buses, sends;
    for (int i = 0; i < 9; ++i) {
        // The first send is the only one before the fader and the second the only one switched
        // off, so each can be recognised in the result by its place.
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
    // Track A gets id 1 and the buses fx0 to fx8 get 2 to 10. The output is thus fx8, and the
    // eighth send goes to id 9, which is fx7.
    EXPECT_EQ(a.output, m::TrackId{10});
    EXPECT_TRUE(a.sends[0].pre_fader);
    // A send that is switched off is kept and muted, so its level and target are not lost.
    EXPECT_TRUE(a.sends[1].muted);
    EXPECT_EQ(a.sends[7].target, m::TrackId{9});
    EXPECT_NEAR(a.sends[0].gain_db, -6.0206f, 1e-4);
}


// Automation comes in as 0..1: a stepped parameter takes the step the value falls in, the top
// value the last step; any other parameter is scaled into its range.
TEST(DawprojectImport, ImportedPluginAutomationFindsItsParameterValue) {
    // The range 0 to 3 has four steps, each with a quarter of 0..1. So 0.74 * 4 = 2.96 gives step
    // 2 and 0.75 gives step 3, while 1.0 would give 4 and is held at 3. Values outside 0..1 go to
    // the nearest end. Plain scaling would turn 0.25 into 0.75, which is no step at all.
    const ParamScale stepped{0.0, 3.0, true};
    std::vector<double> steps;
    for (double v : {0.0, 0.25, 0.5, 0.74, 0.75, 1.0, -0.5, 2.0}) steps.push_back(imported_param_value(v, stepped));
    EXPECT_EQ(steps, (std::vector<double>{0, 1, 2, 2, 3, 3, 0, 3}));
    // Without steps the value is placed in the range in proportion: 0 + 0.25 * 4 = 1.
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
    // The scales are looked up by insert id and parameter number together, and only parameter 7 of
    // insert 4 is listed. Its points 0.5 and 1.0 become steps 2 and 3. Parameter 8 has no scale,
    // so its range is unknown and its value is left alone.
    scale_imported_automation(p, {{{m::InsertId{4}, 7}, stepped}});
    EXPECT_EQ(p.tracks[0].inserts[0].automation.at(7)[0].value, 2.0);
    EXPECT_EQ(p.tracks[0].inserts[0].automation.at(7)[1].value, 3.0);
    EXPECT_EQ(p.tracks[0].inserts[0].automation.at(8)[0].value, 0.5) << "a parameter nobody reported stays";
}

}  // namespace
