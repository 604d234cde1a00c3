/*
 * Checks how project bytes become tempo points, a time signature, tracks and channel settings, and
 * which notes are left for material that is dropped. Tests of the track list write an object
 * stream and send it through walk(), which parses the container and reads the root. Tests of
 * channel settings skip the bytes: they assemble member lists in memory and hand them to
 * read_cpr_channel through channel_track(). Both paths collect their notes in a CprImport, whose
 * texts are compared in order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "interchange/cpr_walk.hpp"
#include "cpr_walk_fixture.hpp"

namespace {

using namespace daw::interchange;
using namespace cpr_test;
namespace m = daw::model;
using K = ImportNote::Kind;

// A plain audio track with a name and nothing else.
void named_track(ObjectStream& s, std::string_view name, std::string_view cls = "MAudioTrackEvent") {
    // The list node has no entries, so it is closed in the same expression that opens it; the
    // track object around it must be closed last.
    const std::size_t h = s.begin(cls);
    s.end(begin_list_node(s, name, 0));
    s.end(h);
}

std::vector<std::string> note_texts(const CprImport& import) {
    // Keeps the order in which the notes were added, so comparing the result also checks the
    // order.
    std::vector<std::string> texts;
    for (const ImportNote& note : import.notes) texts.push_back(note.text());
    return texts;
}

TEST(CprWalk, WithoutRootOrTrackListThereAreNoTracks) {
    // Runs once with no root object at all and once with a root whose contents hold no track list;
    // both must end in the same error.
    for (bool with_root : {false, true}) {
        ObjectStream s;
        const std::size_t a = s.begin("PArrangement");
        if (with_root) s.object("MRoot", "xyz");
        s.end(a);
        // The archive borrows these bytes, so they need a variable that outlives both the archive
        // and the import made from it.
        Bytes bytes = project_file(s);
        auto archive = parse_cpr_container(bytes);
        ASSERT_TRUE(archive);
        CprImport import = new_cpr_import(std::move(*archive), "/");
        EXPECT_EQ(read_cpr_root(import).error().message(), "the Cubase project has no tracks");
    }
}

TEST(CprWalk, TempoMapFromTheTempoTrack) {
    struct Case {
        const char* what;
        // An event holds seconds per beat and a position in ticks, while the fixed tempo and the
        // resulting map are in BPM: 0.5 becomes 120 and 1.0 becomes 60.
        std::vector<TempoEvent> events;
        float fixed;
        std::uint16_t flag;
        std::uint32_t promised;
        std::vector<CprTempoPoint> map;
        std::vector<std::string> notes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fixed tempo has two roles: with the flag at 1 it overrides the events, and with the flag
    // at 0 it stands in when no event is usable. A count larger than the events held discards the
    // fixed tempo as well, leaving 120. In the sorted case the event at -5 moves to 0 with 60 BPM,
    // so tick 1920, four beats later, falls at 4.0 s.
    for (const Case& c : std::vector<Case>{
             {"events out of range, fixed tempo", {{0.0f, 0.0}, {100.0f, 0.0}}, 100.0f, 0, UINT32_MAX, {{0, 0, 100, false}}, {}},
             {"events out of range, no fixed tempo", {{0.0f, 0.0}}, nan, 0, UINT32_MAX, {{0, 0, 120, false}}, {}},
             {"more events promised than held", {{0.5f, 0.0}}, 90.0f, 1, 3, {{0, 0, 120, false}}, {}},
             {"fixed tempo switched on wins", {{0.5f, 0.0}, {1.0f, 960.0}}, 90.0f, 1, UINT32_MAX, {{0, 0, 90, false}}, {}},
             {"sorted, the earliest moved to 0, a negative position is 0",
              {{0.5f, 1920.0}, {1.0f, -5.0}},
              90.0f,
              0,
              UINT32_MAX,
              {{0, 0, 60, false}, {1920, 4.0, 120, false}},
              {"tempo changes (kept 60 BPM)"}},
             {"changes of at most 0.001 BPM are no change",
              {{0.6f, 0.0}, {static_cast<float>(60.0 / 100.0005), 480.0}},
              0.0f,
              0,
              UINT32_MAX,
              {{0, 0, 60.0 / 0.6f, false}, {480, 0.6f, 60.0 / static_cast<float>(60.0 / 100.0005), false}},
              {}},
         }) {
        Walked w = walk(1, [&](ObjectStream& s) { tempo_track(s, c.events, c.fixed, c.flag, c.promised); });
        ASSERT_TRUE(w.import) << c.what;
        ASSERT_EQ(w.import->tempo_map.size(), c.map.size()) << c.what;
        // Positions must match exactly, but times are sums of products of floating-point numbers
        // and get a small tolerance.
        for (std::size_t i = 0; i < c.map.size(); ++i) {
            EXPECT_EQ(w.import->tempo_map[i].position, c.map[i].position) << c.what;
            EXPECT_NEAR(w.import->tempo_map[i].time, c.map[i].time, 1e-9) << c.what;
            EXPECT_DOUBLE_EQ(w.import->tempo_map[i].tempo, c.map[i].tempo) << c.what;
        }
        EXPECT_EQ(note_texts(*w.import), c.notes) << c.what;
    }
    // 100, 100.0005 and 100.002 BPM: only the last differs from the first by more than 0.001.
    Walked w = walk(1, [](ObjectStream& s) {
        tempo_track(s, {{0.6f, 0.0}, {static_cast<float>(60.0 / 100.0005), 480.0}, {static_cast<float>(60.0 / 100.002), 960.0}},
                    0.0f, 0);
    });
    EXPECT_EQ(note_texts(*w.import), std::vector<std::string>{"tempo changes (kept 100 BPM)"});
}

TEST(CprWalk, SecondsAtAPositionWithAndWithoutRamp) {
    // The tempo falls from 120 to 60 over 1920 ticks, or four beats, which is -15 BPM per beat.
    // The time along a ramp is 60 / slope * ln(tempo / start tempo), so the second point lies at
    // -4 * ln(0.5), about 2.77 s.
    const std::vector<CprTempoPoint> ramp{{0, 0, 120, true}, {1920, 60.0 / -15.0 * std::log(0.5), 60, false}};
    EXPECT_NEAR(cpr_seconds_at(ramp, 1920), 2.7725887, 1e-6);
    // 480 ticks past the last point are one beat at its 60 BPM, hence one more second.
    EXPECT_NEAR(cpr_seconds_at(ramp, 2400), 2.7725887 + 1.0, 1e-6);
    // One beat into the ramp the tempo is 105 BPM, so the logarithm is taken of 105 / 120.
    EXPECT_NEAR(cpr_seconds_at(ramp, 480), 60.0 / -15.0 * std::log((1 * -15.0 + 120) / 120), 1e-9);
    const std::vector<CprTempoPoint> steady{{0, 0, 120, false}, {1920, 2.0, 60, false}};
    EXPECT_DOUBLE_EQ(cpr_seconds_at(steady, 1920), 2.0);
    EXPECT_DOUBLE_EQ(cpr_seconds_at(steady, -480), -0.5);  // before the first point: its tempo
    // The first 1920 ticks take 2 s at 120 BPM, and the remaining 960, two beats at 60 BPM, take
    // another 2 s.
    EXPECT_DOUBLE_EQ(cpr_seconds_at(steady, 2880), 4.0);
}

TEST(CprWalk, TimeSignatureOfferedToTheModel) {
    struct Case {
        std::uint16_t numerator, denominator;
        m::TimeSignature kept;
        std::vector<std::string> notes;
    };
    // Two kinds of refusal both leave 4/4. A denominator of 0 or 6 and a numerator of 65 are
    // dropped silently, whereas 40/4, 3/512 and 3/1 are noted with the values found in the
    // project.
    for (const Case& c : std::vector<Case>{
             {7, 8, {7, 8}, {}},
             {5, 6, {4, 4}, {}},
             {65, 4, {4, 4}, {}},
             {3, 0, {4, 4}, {}},
             {40, 4, {4, 4}, {"time signature 40/4"}},
             {3, 512, {4, 4}, {"time signature 3/512"}},
             {3, 1, {4, 4}, {"time signature 3/1"}},
         }) {
        Walked w = walk(1, [&](ObjectStream& s) { signature_track(s, c.numerator, c.denominator); });
        EXPECT_EQ(w.import->time_signature, c.kept) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(note_texts(*w.import), c.notes) << c.numerator << "/" << c.denominator;
    }
}

TEST(CprWalk, TracksFoldersAndChannelsNamedInTheList) {
    // Both settings of wide must lead to the same tracks and notes.
    for (bool wide : {false, true}) {
        // The 5 counts only the top level: Drums, two folders, the FX channel and the marker
        // track. The tracks inside a folder belong to the count in that folder's own list.
        Walked w = walk(
            5,
            [](ObjectStream& s) {
                named_track(s, "Drums");
                // A folder holding only a VCA channel is dropped; its ID goes to the next track.
                const std::size_t empty = s.begin("MFolderTrack");
                const std::size_t empty_list = s.begin("MTrackList");
                s.str("Empty").zeros(14).u32(1);
                named_track(s, "VCA 1", "MVCATrackEvent");
                s.end(empty_list);
                s.end(empty);
                // A folder with one track inside, coloured.
                const std::size_t folder = s.begin("MFolderTrack");
                const std::size_t list = s.begin("MTrackList");
                s.str("Band").zeros(14).u32(1);
                named_track(s, "Bass", "MInstrumentTrackEvent");
                s.end(list);
                // Written after the inner list is closed and before the folder is, so the colour
                // belongs to the folder and not to Bass. The index counts from 0, so 1 selects
                // {200, 100, 50}. The colour table itself comes later in the bytes, after the
                // whole track list.
                colour_index(s, 1);
                s.end(folder);
                // An FX channel without a name, and a marker track with 3 markers.
                const std::size_t fx = s.begin("MFXChannelTrackEvent");
                // Closed without any contents, so there is no name to read and the note shows a
                // question mark instead.
                s.end(fx);
                const std::size_t markers = s.begin("MMarkerTrackEvent");
                s.end(begin_list_node(s, "Markers", 3));
                s.end(markers);
            },
            [](ObjectStream& s) { colour_set(s, {{1, 2, 3}, {200, 100, 50}}); }, wide);
        ASSERT_TRUE(w.import) << w.error;
        const auto& tracks = w.import->tracks;
        // Of everything written only Drums, Band and Bass become tracks; the VCA channel, the FX
        // channel and the markers survive as notes alone.
        ASSERT_EQ(tracks.size(), 3u);
        EXPECT_EQ(tracks[0].track.name, "Drums");
        EXPECT_EQ(tracks[0].track.id, m::TrackId{1});
        EXPECT_EQ(tracks[1].track.name, "Band");
        EXPECT_EQ(tracks[1].track.id, m::TrackId{2});
        EXPECT_TRUE(tracks[1].track.folder);
        EXPECT_EQ(tracks[1].track.color, (m::Color{200, 100, 50}));
        EXPECT_EQ(tracks[2].track.name, "Bass");
        // IDs run without gaps in list order, and a folder gets its ID before its children. Band
        // therefore has 2, the number the dropped folder gave back, and Bass has 3 with 2 as its
        // parent.
        EXPECT_EQ(tracks[2].track.id, m::TrackId{3});
        EXPECT_EQ(tracks[2].track.parent, m::TrackId{2});
        EXPECT_EQ(note_texts(*w.import),
                  (std::vector<std::string>{"FX/group channel VCA 1 (no buses yet)", "FX/group channel ? (no buses yet)",
                                            "3 marker(s)"}));
    }
}

TEST(CprWalk, TrackColourIndexMustBeInTheTableAndNear) {
    struct Case {
        std::size_t padding;
        std::uint64_t index;
        std::optional<m::Color> colour;
    };
    // The table holds one colour, so index 0 is valid and index 1 is past its end. The padding
    // pins how far behind the list node the index may lie: 250 bytes are still accepted, 251 are
    // not, and then the track has no colour rather than a wrong one.
    for (const Case& c : std::vector<Case>{{0, 0, m::Color{9, 8, 7}}, {250, 0, m::Color{9, 8, 7}}, {0, 1, std::nullopt}, {251, 0, std::nullopt}}) {
        Walked w = walk(
            1,
            [&](ObjectStream& s) {
                const std::size_t h = s.begin("MAudioTrackEvent");
                s.end(begin_list_node(s, "T", 0));
                s.zeros(c.padding);
                colour_index(s, c.index);
                s.end(h);
            },
            [](ObjectStream& s) { colour_set(s, {{9, 8, 7}}); });
        EXPECT_EQ(w.import->tracks.at(0).track.color, c.colour) << c.padding << " " << c.index;
    }
}

// A channel list built in memory, as the attribute reader gives it.
CprMember int_member(std::string name, std::int64_t v) {
    // The kind is left at its default, which the reader takes as an integer; the other builders
    // have to set theirs.
    CprMember member{std::move(name), {}};
    member.value.integer = v;
    return member;
}
CprMember float_member(std::string name, double v) {
    CprMember member{std::move(name), {}};
    member.value.kind = CprValue::Kind::Float;
    member.value.number = v;
    return member;
}
// Holds one nested list, as for Volume or Plugin. Repeated entries such as slots and bands need
// lists_member, which sets a different kind and fills a different field.
CprMember list_member(std::string name, CprMembers members) {
    CprMember member{std::move(name), {}};
    member.value.kind = CprValue::Kind::List;
    member.value.members = std::move(members);
    return member;
}
CprMember lists_member(std::string name, std::vector<CprMembers> lists) {
    CprMember member{std::move(name), {}};
    member.value.kind = CprValue::Kind::ListArray;
    member.value.lists = std::move(lists);
    return member;
}
CprMember string_member(std::string name, std::string text) {
    CprMember member{std::move(name), {}};
    member.value.kind = CprValue::Kind::String;
    member.value.text = std::move(text);
    return member;
}
CprMember bytes_member(std::string name, const std::vector<std::uint8_t>& bytes) {
    CprMember member{std::move(name), {}};
    member.value.kind = CprValue::Kind::Bytes;
    member.value.bytes = bytes;
    return member;
}

// Starts from a fresh track for each call, so settings cannot leak from one case to the next. The
// notes do add up in the import that is passed in, and they carry the track name Keys as their
// prefix.
CprTrack channel_track(const CprMembers& channel, CprImport& import) {
    CprTrack track;
    track.track = m::track_new(m::TrackId{1}, "Keys");
    read_cpr_channel(import, track, channel);
    return track;
}

TEST(CprWalk, ChannelVolumePanAndSwitches) {
    struct Case {
        double value;
        float db;
    };
    // The scale is not linear: halving 18688 to 9344 costs about 12.04 dB, a quarter of the
    // amplitude and not half. Results are held between -120 and 24 dB, with zero and negative
    // values at the lower end.
    for (const Case& c : std::vector<Case>{{25856, 0.0f},
                                           {18688, -6.0206f},
                                           {9344, -18.0618f},
                                           {50000, 13.0523f},
                                           {128477, 24.0f},
                                           {1e9, 24.0f},
                                           {0, -120.0f},
                                           {-5, -120.0f}}) {
        CprImport import;
        CprTrack track = channel_track({list_member("Volume", {float_member("Value", c.value)})}, import);
        EXPECT_NEAR(track.track.gain_db, c.db, 1e-3) << c.value;
    }
    CprImport import;
    // An integer is accepted as well as a float and gives the same level. In the check after this
    // one, the first member named Volume decides: the proper list behind it is not used as a
    // replacement, so the gain stays at 0 dB.
    EXPECT_NEAR(channel_track({list_member("Volume", {int_member("Value", 18688)})}, import).track.gain_db, -6.0206, 1e-3);
    // A Volume member that is not a list is no volume.
    EXPECT_EQ(channel_track({float_member("Volume", 1.0), list_member("Volume", {float_member("Value", 18688)})}, import)
                  .track.gain_db,
              0.0f);

    // Packs the pan position the way a channel stores it, as the four bytes of a float with the
    // lowest byte first.
    auto pan_of = [&](float u) {
        std::vector<std::uint8_t> bytes(4);
        const auto bits = std::bit_cast<std::uint32_t>(u);
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        // An extra byte shows that only the first four are read and that longer data is no error.
        bytes.push_back(0xAA);
        return channel_track({list_member("Panner", {bytes_member("audioComponent", bytes)})}, import).track.pan;
    };
    // Positions 0 to 1 map to -1 to 1 by 2 * u - 1, so 0.75 gives 0.5. A finite value outside is
    // clamped, while infinity gives the centre instead of an edge.
    EXPECT_EQ(pan_of(0.75f), 0.5f);
    EXPECT_EQ(pan_of(0.0f), -1.0f);
    EXPECT_EQ(pan_of(2.0f), 1.0f);
    EXPECT_EQ(pan_of(std::numeric_limits<float>::infinity()), 0.0f);

    // The flag is a bit field: bit 0 mutes and bit 1 solos, so 3 does both.
    for (auto [flag, muted, soloed] : {std::tuple{3, true, true}, {2, false, true}, {1, true, false}}) {
        CprTrack track = channel_track({int_member("SoloFlag", flag)}, import);
        EXPECT_EQ(track.track.muted, muted) << flag;
        EXPECT_EQ(track.track.soloed, soloed) << flag;
    }
}

TEST(CprWalk, ChannelSlotsAndNotesOnWhatIsLeftBehind) {
    auto slot = [](std::int64_t state, std::string name) {
        return CprMembers{int_member("State", state),
                          list_member("Plugin", {list_member("Plugin UID", {string_member("GUID", "G-" + name)}),
                                                 string_member("Plugin Name", name)})};
    };
    // This slot is recognised by its type, not its name: no note mentions Channel EQ, and together
    // with the enabled band in the EQ list there is just one EQ note.
    CprMembers eq_slot = slot(1, "Channel EQ");
    eq_slot.push_back(string_member("Plugin isA", "VstCtrlEQ"));
    const CprMembers channel{
        list_member("InsertFolder", {lists_member("Slot", {slot(1, "Verb"), slot(0, "Off"), slot(1, "Delay")})}),
        list_member("Synth Slot", slot(0, "Synth")),
        list_member("EQ", {lists_member("Band", {{int_member("Enable", 0)}, {int_member("Enable", 1)}})}),
        list_member("StripFolder", {lists_member("Slot", {slot(1, "Gate"), eq_slot, slot(0, "Off"), slot(1, "Comp")})}),
        list_member("SendFolder", {lists_member("Slot", {{list_member("Output", {int_member("Value", 0)})},
                                                         {list_member("Output", {int_member("Value", 7)})},
                                                         {list_member("Output", {int_member("Value", 8)})}})}),
    };
    CprImport import;
    CprTrack track = channel_track(channel, import);
    std::vector<std::string> slots;
    for (const CprPluginSlot& s : track.slots) slots.push_back(s.name + (s.instrument ? " (instrument)" : ""));
    // Inserts with State 0 are left out, but the instrument is kept although its State is 0, and
    // it comes after the inserts.
    EXPECT_EQ(slots, (std::vector<std::string>{"Verb", "Delay", "Synth (instrument)"}));
    // Built-in processors are noted one by one if switched on, so the strip slot named Off leaves
    // nothing. The three sends share a single note.
    EXPECT_EQ(note_texts(import), (std::vector<std::string>{"Keys: the other DAW's built-in EQ", "Keys: the other DAW's built-in Gate",
                                                            "Keys: the other DAW's built-in Comp", "Keys: sends (no buses yet)"}));

    CprImport bypassed;
    // Bypass on the whole EQ outweighs an enabled band: nothing audible is lost, so nothing is
    // noted.
    channel_track({list_member("EQ", {int_member("Bypass", 1), lists_member("Band", {{int_member("Enable", 1)}})})}, bypassed);
    EXPECT_TRUE(bypassed.notes.empty());
}

TEST(CprWalk, ChannelReadFromTheTrackObject) {
    Walked w = walk(2, [](ObjectStream& s) {
        for (std::string_view cls : {"MMidiTrack", "MInstrumentTrack"}) {
            const std::size_t h = s.begin("MMidiTrackEvent");
            s.end(begin_list_node(s, cls, 0));
            // The instrument channel is preferred over the MIDI one, whatever their order.
            const std::size_t midi = begin_channel(s, 1, "MMidiTrack");
            member_int(s, "SoloFlag", 2);
            s.end(midi);
            if (cls == "MInstrumentTrack") {
                // Gives the instrument channel a different flag from the MIDI one, 1 against 2, so
                // the track shows which of the two was read.
                const std::size_t instrument = begin_channel(s, 1, "MInstrumentTrack");
                member_int(s, "SoloFlag", 1);
                s.end(instrument);
            }
            s.end(h);
        }
    });
    ASSERT_TRUE(w.import) << w.error;
    EXPECT_TRUE(w.import->tracks[0].track.soloed);
    // Muted but not soloed means that the instrument channel alone was applied; merging both
    // channels would have set the solo too.
    EXPECT_TRUE(w.import->tracks[1].track.muted);
    EXPECT_FALSE(w.import->tracks[1].track.soloed);
}

}  // namespace
