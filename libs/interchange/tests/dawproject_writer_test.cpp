#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "interchange/dawproject_writer.hpp"
#include "tools/vst3_preset.hpp"
#include "dawproject_fixture.hpp"

namespace {

using namespace daw;
using namespace daw::interchange;
using namespace daw::tools;
namespace m = daw::model;
using interchange::testing::clip_of;
using interchange::testing::source_of;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of the text that contain `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (contains(line, part)) out.push_back(line);
        start = end + 1;
    }
    return out;
}

std::string document(const m::Project& project, DawprojectWriter* keep = nullptr) {
    DawprojectWriter writer(project, {});
    std::string xml = write_project_xml(writer);
    interchange::testing::expect_schema_valid(xml, "Project.xsd");
    if (keep) {
        keep->export_notes = writer.export_notes;
        keep->audio_files = writer.audio_files;
        keep->rendered_audio = writer.rendered_audio;
        keep->plugin_files = writer.plugin_files;
    }
    return xml;
}

m::PluginInsert insert(std::uint64_t id, m::PluginFormat format, const std::string& name) {
    m::PluginInsert out;
    out.id = m::InsertId{id};
    out.plugin = m::PluginRef{format, "/p", format == m::PluginFormat::Vst3 ? "0123456789ABCDEF0011223344556677" : "com.x", name};
    return out;
}

TEST(DawprojectWriter, TextsNumbersAndNames) {
    struct Escape { std::string in; std::string out; };
    for (const Escape& c : std::vector<Escape>{
             {"A & \"B\" <C>", "A &amp; &quot;B&quot; &lt;C&gt;"},
             {"it's", "it's"},
             {"a\nb\tc\rd", "a&#10;b&#9;c&#13;d"},
             {std::string("a\0b", 3) + "\xc2\x85" + "c", "a b c"},
         }) {
        std::string out;
        write_escaped(out, c.in);
        EXPECT_EQ(out, c.out);
    }
    struct Number { double value; std::string text; };
    for (const Number& c : std::vector<Number>{{120, "120"}, {0.5, "0.5"}, {1e-7, "0.0000001"},
                                               {1e21, "1000000000000000000000"}, {-2.25, "-2.25"}, {-0.0, "0"},
                                               {133.333, "133.333"}, {std::nan(""), "0"}, {-INFINITY, "0"}})
        EXPECT_EQ(format_number(c.value), c.text);

    m::Project project = m::project_new("x", 48000, 120);
    DawprojectWriter writer(project, {});
    EXPECT_EQ(next_xml_id(writer), "id1");
    struct Name { std::string wanted; std::string path; };
    for (const Name& c : std::vector<Name>{{"take.wav", "audio/take.wav"},
                                           {"take.wav", "audio/take (2).wav"},
                                           {".wav", "audio/.wav"},
                                           {".wav", "audio/.wav (2)"},
                                           {" a/b:c?.wav. ", "audio/a_b_c_.wav"},
                                           {"...", "audio/file"}})
        EXPECT_EQ(unique_archive_path(writer, "audio", c.wanted), c.path);

    interchange::testing::expect_schema_valid(write_metadata_xml("Song & Co"), "MetaData.xsd");
    EXPECT_EQ(write_metadata_xml("Song & Co"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetaData>\n\t<Title>Song &amp; Co</Title>\n\t<Artist />\n"
              "\t<Album />\n\t<OriginalArtist />\n\t<Songwriter />\n\t<Producer />\n\t<Year />\n\t<Genre />\n"
              "\t<Copyright />\n\t<Comment />\n</MetaData>\n");
}

TEST(DawprojectWriter, AnEmptyProjectHasOnlyItsMasterChannel) {
    const std::string xml = document(m::project_new("x", 48000, 120));
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">\n"));
    EXPECT_TRUE(contains(xml, "\t<Transport>\n\t\t<Tempo unit=\"bpm\" value=\"120\" />\n"
                              "\t\t<TimeSignature numerator=\"4\" denominator=\"4\" />\n\t</Transport>\n"));
    EXPECT_TRUE(contains(xml, "\t<Structure>\n\t\t<Channel role=\"master\" audioChannels=\"2\" id=\"id1\" name=\"Stereo Out\">\n"
                              "\t\t\t<Mute value=\"false\" name=\"Mute\" id=\"id2\" />\n"));
    EXPECT_TRUE(contains(xml, "\t\t<Lanes timeUnit=\"seconds\">\n\t\t</Lanes>\n\t</Arrangement>\n"));
    EXPECT_FALSE(contains(xml, "Markers"));
}

TEST(DawprojectWriter, TracksSplitCapAndNest) {
    m::Project p = m::project_new("x", 48000, 120);
    p.audio_sources.push_back(source_of(1, "/nowhere/m.wav", 48000, 1, 48000));
    const m::Clip clip = clip_of(1, "c", 1, 0, 0, 1);

    m::Track folder = m::track_new(m::TrackId{1}, "Outer");
    folder.folder = true;
    folder.muted = true;
    m::Track inner = m::track_new(m::TrackId{2}, "Inner");
    inner.folder = true;
    inner.parent = m::TrackId{1};
    m::Track keys = m::track_new(m::TrackId{3}, "Keys");
    keys.parent = m::TrackId{2};
    keys.instrument = insert(1, m::PluginFormat::Clap, "Synth");
    keys.clips.push_back(clip);
    keys.gain_db = 6.03f;
    m::Track voice = m::track_new(m::TrackId{4}, "Voice");
    voice.clips.push_back(clip);
    voice.gain_db = 6.0206f;
    voice.parent = m::TrackId{3};  // not a folder: stays at the top
    m::Track bus = m::track_new(m::TrackId{5}, "Verb");
    bus.bus = m::BusKind::Effect;
    bus.parent = m::TrackId{1};
    voice.sends.push_back({m::TrackId{5}, -120.0f, false, true});
    voice.sends.push_back({m::TrackId{4}, 0.0f, false, false});
    for (const m::Track& t : {folder, inner, keys, voice, bus}) p.tracks.push_back(t);
    p.master_inserts.push_back(insert(9, m::PluginFormat::Clap, "Limiter"));

    DawprojectWriter kept(p, {});
    const std::string xml = document(p, &kept);
    // id1 is the master bus, id2 the effect bus, id3 the Stereo Out; the tree follows.
    EXPECT_EQ(lines_with(xml, "name=\"Master Bus\"").size(), 1u);
    EXPECT_TRUE(contains(xml, "<Channel role=\"submix\" audioChannels=\"2\" id=\"id1\" name=\"Master Bus\" destination=\"id3\""));
    EXPECT_TRUE(contains(xml, "<Channel role=\"master\" audioChannels=\"2\" id=\"id3\" name=\"Stereo Out\">"));
    EXPECT_TRUE(contains(xml, "\t\t<Track contentType=\"tracks\" loaded=\"true\" id=\"id4\" name=\"Outer\">\n"
                              "\t\t\t<Track contentType=\"tracks\" loaded=\"true\" id=\"id5\" name=\"Inner\">\n"
                              "\t\t\t\t<Track contentType=\"audio\" loaded=\"true\" id=\"id6\" name=\"Keys\">\n"));
    EXPECT_TRUE(contains(xml, "<Track contentType=\"notes\" loaded=\"true\" id=\"id"));
    EXPECT_EQ(lines_with(xml, "name=\"Keys MIDI\"").size(), 2u);
    EXPECT_TRUE(contains(lines_with(xml, "id=\"id7\" name=\"Keys\"")[0], "audioChannels=\"1\""));
    EXPECT_TRUE(contains(lines_with(xml, "name=\"Keys MIDI\" destination")[0], "audioChannels=\"2\""));
    // Muted through the folder above (both parts of Keys, the bus inside it, and Voice through
    // Keys); the instrument goes with the notes part only.
    EXPECT_EQ(lines_with(xml, "<Mute value=\"true\"").size(), 4u);
    EXPECT_EQ(lines_with(xml, "deviceName=\"Synth\"").size(), 1u);
    EXPECT_EQ(lines_with(xml, "deviceRole=\"instrument\"").size(), 1u);
    EXPECT_EQ(lines_with(xml, "<Volume value=\"2\"").size(), 2u);
    // The send to a bus is written, muted and without a floor; the one to a plain track is not.
    EXPECT_TRUE(contains(xml, "<Send type=\"post\" destination=\"id2\""));
    EXPECT_TRUE(contains(xml, "<Enable value=\"false\""));
    EXPECT_TRUE(contains(xml, "<Volume value=\"0.000001\" unit=\"linear\""));
    EXPECT_EQ(lines_with(xml, "<Send ").size(), 1u);
    // The bus inside a folder is written only as a bus channel after the master.
    EXPECT_LT(xml.find("name=\"Stereo Out\""), xml.find("name=\"Verb\""));

    std::vector<std::string> notes;
    for (const ExportNote& note : kept.export_notes) notes.push_back(note.text());
    EXPECT_EQ(notes, (std::vector<std::string>{"Keys: audio and MIDI clips, split into two tracks",
                                               "Keys: fader above +6 dB, set to +6 dB",
                                               "Keys: fader above +6 dB, set to +6 dB",
                                               "Keys: Synth opens with its default settings",
                                               "Master Bus: Limiter opens with its default settings"}));
}

TEST(DawprojectWriter, ClipsAreCopiedConvertedWarpedOrRendered) {
    m::Project p = m::project_new("x", 44100, 120);
    const m::AudioSource source = source_of(3, "/nowhere/Take.mp3", 44100, 2, 441000);
    p.audio_sources.push_back(source);
    m::Track t = m::track_new(m::TrackId{1}, "T");
    auto clip = [&](std::uint64_t id, double offset) {
        m::Clip c = clip_of(id, "Take", 3, 1, offset, 4);
        c.warp_map = {};
        return c;
    };
    m::Clip plain = clip(10, 1.5);
    plain.muted = true;
    m::Clip warped = clip(11, 1);
    warped.warp_map.points = std::vector<m::WarpPoint>{{0, 0}, {2, 4}};
    m::Clip diagonal = clip(12, 0);
    diagonal.warp_map.points = std::vector<m::WarpPoint>{{0, 0}, {4, 4}};
    m::Clip loud = clip(13, 0);
    loud.gain_db = 0.5f;
    m::Clip quiet = clip(14, 0);
    quiet.gain_db = 0.00005f;
    m::Clip missing = clip(15, 0);
    missing.source_id = m::AudioSourceId{99};
    for (const m::Clip& c : {plain, warped, diagonal, loud, quiet, missing}) t.clips.push_back(c);
    p.tracks.push_back(t);
    p.clip_colors[m::ClipId{11}] = m::Color{0, 128, 255};

    DawprojectWriter kept(p, {});
    const std::string xml = document(p, &kept);
    EXPECT_TRUE(contains(xml, "<Clip time=\"1\" duration=\"4\" playStart=\"1.5\" fadeTimeUnit=\"seconds\" name=\"Take\" enable=\"false\">"));
    EXPECT_TRUE(contains(xml, "<Clip time=\"1\" duration=\"4\" playStart=\"2\" fadeTimeUnit=\"seconds\" name=\"Take\" "
                              "enable=\"true\" color=\"#0080ffff\">"));
    EXPECT_TRUE(contains(xml, "<Clip contentTimeUnit=\"seconds\" time=\"0\" duration=\"6\">\n"));
    EXPECT_TRUE(contains(xml, "<Warp time=\"0\" contentTime=\"0\" />\n"));
    EXPECT_TRUE(contains(xml, "<Warp time=\"2\" contentTime=\"1\" />\n"));
    EXPECT_TRUE(contains(xml, "<Warp time=\"6\" contentTime=\"3\" />\n"));
    EXPECT_EQ(lines_with(xml, "<Warps ").size(), 1u);
    EXPECT_EQ(lines_with(xml, "path=\"audio/Take.wav\"").size(), 4u);
    EXPECT_TRUE(contains(xml, "path=\"audio/Take (Sonavel 13).wav\""));

    ASSERT_EQ(kept.audio_files.size(), 1u);
    const ExportAudioFile& file = kept.audio_files.at(source.id);
    EXPECT_FALSE(file.copy_source_file);
    EXPECT_EQ(file.sample_rate, 44100u);
    EXPECT_DOUBLE_EQ(file.duration_sec, 10.0);
    ASSERT_EQ(kept.rendered_audio.size(), 1u);
    EXPECT_FLOAT_EQ(kept.rendered_audio.at(m::ClipId{13}).gain, std::pow(10.0f, 0.5f / 20.0f));
}

TEST(DawprojectWriter, AutomationNotesAndDevices) {
    m::Project p = m::project_new("x", 48000, 120);
    m::Track t = m::track_new(m::TrackId{1}, "T");
    m::PluginInsert vst = insert(5, m::PluginFormat::Vst3, "Bright/Filter:");
    vst.params[3] = 10010;
    vst.automation[7] = std::vector<m::AutomationPoint>{{0, 15000, 0}};
    vst.automation[3] = std::vector<m::AutomationPoint>{{0, 5000, 0}, {1, 30000, 0}};
    vst.bypass = true;
    vst.note = "eq";
    vst.state = std::vector<std::uint8_t>{'P', 'V', '3', 'S', 1, 0, 0, 0, 42, 0, 0, 0, 0};
    m::PluginInsert clap = insert(9, m::PluginFormat::Clap, "Bright/Filter:");
    clap.state = std::vector<std::uint8_t>{1, 2, 3};
    clap.automation[0xFFFFFFFF] = std::vector<m::AutomationPoint>{{0, 0.25, 0}};
    m::PluginInsert broken = insert(11, m::PluginFormat::Vst3, "Broken");
    broken.state = std::vector<std::uint8_t>{1, 2};
    t.inserts.push_back(vst);
    t.inserts.push_back(clap);
    t.inserts.push_back(broken);
    t.automation[m::MixerParam::mute()] = std::vector<m::AutomationPoint>{{0, 0.49, 0}, {1, 0.5, 0}};
    t.automation[m::MixerParam::volume()] = std::vector<m::AutomationPoint>{{0, 6, 0}, {1, -130, 0}};
    m::MidiClip midi;
    midi.id = m::ClipId{1};
    midi.name = "M";
    midi.duration_sec = 2;
    midi.notes = std::vector<m::MidiNote>{{0, 1, 60, 0.8f, 0}};
    midi.controls = std::vector<m::MidiControl>{{0, 7, 0.5f, 1}, {0.5, 7, 0.25f, 0}, {1, 1, 1.0f, 3}, {1, 129, 0.5f, 0}};
    t.midi_clips.push_back(midi);
    p.tracks.push_back(t);

    DawprojectWriter writer(p, {{{m::InsertId{5}, 3}, {20, 20000}}, {{m::InsertId{5}, 7}, {5, 5}}});
    const std::string xml = write_project_xml(writer);
    interchange::testing::expect_schema_valid(xml, "Project.xsd");
    EXPECT_TRUE(contains(xml, "<Vst3Plugin id=\"id7\" deviceRole=\"audioFX\" deviceName=\"Bright/Filter:\" "
                              "deviceID=\"0123456789ABCDEF0011223344556677\" comment=\"eq\">\n"));
    EXPECT_TRUE(contains(xml, "<RealParameter id=\"id8\" parameterID=\"3\" unit=\"normalized\" min=\"0\" max=\"1\" value=\"0.5\" />"));
    EXPECT_TRUE(contains(xml, "<RealParameter id=\"id9\" parameterID=\"7\" unit=\"normalized\" min=\"0\" max=\"1\" value=\"1\" />"));
    EXPECT_TRUE(contains(xml, "parameterID=\"-1\""));
    EXPECT_TRUE(contains(xml, "<Enabled value=\"false\" />"));
    EXPECT_TRUE(contains(xml, "<State path=\"plugins/Bright_Filter_ 5.vstpreset\" external=\"false\" />"));
    EXPECT_TRUE(contains(xml, "<State path=\"plugins/Bright_Filter_ 9.clap-preset\" external=\"false\" />"));
    ASSERT_EQ(writer.plugin_files.size(), 2u);
    EXPECT_EQ(vst3_preset_to_state(writer.plugin_files[0].second)->size(), 13u);
    // The preset names the class as the device does, in the text order of the plug-in's own files.
    const std::vector<std::uint8_t>& preset = writer.plugin_files[0].second;
    EXPECT_EQ(std::string(preset.begin() + 8, preset.begin() + 40), "0123456789ABCDEF0011223344556677");
    EXPECT_EQ(writer.export_notes, std::vector<ExportNote>{ExportNote::named(ExportNote::Kind::DefaultPluginState, "T", "Broken")});

    // A VST3 parameter of a range above 1 steps; values within the range become 0..1.
    EXPECT_TRUE(contains(xml, "<RealPoint time=\"1\" value=\"1\" interpolation=\"hold\" />"));
    EXPECT_TRUE(contains(xml, "<RealPoint time=\"0\" value=\"0.24924924924924924\" interpolation=\"hold\" />"));
    EXPECT_TRUE(contains(xml, "<RealPoint time=\"0\" value=\"1\" interpolation=\"linear\" />"));
    EXPECT_TRUE(contains(xml, "<RealPoint time=\"0\" value=\"1.9952623149688795\" interpolation=\"linear\" />"));
    EXPECT_TRUE(contains(xml, "<RealPoint time=\"1\" value=\"0\" interpolation=\"linear\" />"));
    EXPECT_TRUE(contains(xml, "<BoolPoint time=\"0\" value=\"false\" />"));
    EXPECT_TRUE(contains(xml, "<BoolPoint time=\"1\" value=\"true\" />"));

    EXPECT_TRUE(contains(xml, "<Note time=\"0\" duration=\"1\" channel=\"0\" key=\"60\" vel=\"0.800000011920929\" rel=\"0\" />"));
    const std::size_t cc1 = xml.find("controller=\"1\"");
    const std::size_t cc7a = xml.find("channel=\"0\" controller=\"7\"");
    const std::size_t cc7b = xml.find("channel=\"1\" controller=\"7\"");
    EXPECT_LT(xml.find("<Notes>"), cc1);
    EXPECT_LT(cc1, cc7a);
    EXPECT_LT(cc7a, cc7b);
    EXPECT_TRUE(contains(xml, "<Target expression=\"pitchBend\" channel=\"0\" />"));
}

}  // namespace
