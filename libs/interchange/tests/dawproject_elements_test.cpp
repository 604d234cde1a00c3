/*
 * Checks how single XML elements are turned into the units of the project: seconds, decibels, pan
 * from -1 to 1, and colours. Most tests parse a one-element document and pass its node straight to
 * a read function, with a LaneContext where times depend on the lane's unit and offset. The others
 * set counters or sample rates on a reader directly and check what is reported or chosen at the
 * end. Input that cannot be used must give a default or no value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dawproject_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
using namespace daw::interchange;
using interchange::testing::ReaderFixture;
using script::testing::TempFolder;
namespace m = daw::model;

// The first element of a one-element document.
struct Element {
    // A failed parse is recorded but does not stop the constructor, so the node may then be empty.
    explicit Element(const std::string& xml) {
        EXPECT_TRUE(document.load_string(xml.c_str()));
        node = document.document_element();
    }
    // Owns the tree that node only points into, so a node is valid only as long as its Element.
    // The tests use Element(...).node within one call, where the temporary lives until the full
    // expression ends.
    pugi::xml_document document;
    pugi::xml_node node;
};

TEST(DawprojectElements, TransportKeepsOnlyUsableTempoAndSignature) {
    TempFolder dir;
    struct Case { std::string transport; double tempo; m::TimeSignature signature; std::vector<std::string> notes; };
    // A tempo that is zero, negative, infinite or not a number falls back to 120 without a note,
    // while 0.5 is kept. A missing denominator counts as 4 and a fraction is cut off, so 4.9 over
    // 8 becomes 4/8. Refused signatures are noted with the number as read: 300 must not appear as
    // 44, which is what eight bits would leave of it.
    for (const Case& c : std::vector<Case>{
             {"<Tempo value=\"0\"/>", 120, {4, 4}, {}},
             {"<Tempo value=\"-120\"/>", 120, {4, 4}, {}},
             {"<Tempo value=\"inf\"/>", 120, {4, 4}, {}},
             {"<Tempo value=\"abc\"/>", 120, {4, 4}, {}},
             {"<Tempo value=\"0.5\"/>", 0.5, {4, 4}, {}},
             {"<TimeSignature numerator=\"7\"/>", 120, {7, 4}, {}},
             {"<TimeSignature numerator=\"6\" denominator=\"6\"/>", 120, {4, 4}, {"time signature 6/6"}},
             {"<TimeSignature numerator=\"33\" denominator=\"4\"/>", 120, {4, 4}, {"time signature 33/4"}},
             {"<TimeSignature numerator=\"300\" denominator=\"4\"/>", 120, {4, 4}, {"time signature 300/4"}},
             {"<TimeSignature numerator=\"4.9\" denominator=\"8\"/>", 120, {4, 8}, {}},
         }) {
        ReaderFixture f("<Transport>" + c.transport + "</Transport>", dir.path);
        EXPECT_EQ(f.reader.tempo_bpm, c.tempo) << c.transport;
        EXPECT_EQ(f.reader.time_signature, c.signature) << c.transport;
        EXPECT_EQ(f.note_texts(), c.notes) << c.transport;
    }
}

TEST(DawprojectElements, LevelsPansAndColoursComeInTheProjectsUnits) {
    struct Level { std::string xml; float db; };
    // Without a unit the value is a linear factor, so 0.5 gives 20 * log10(0.5), about -6.02 dB,
    // and 0 gives the floor of -120. Decibels are taken as they are, up to 24. A missing value or
    // a missing element means 0 dB.
    for (const Level& c : std::vector<Level>{
             {"<Volume value=\"0.5\"/>", -6.0206f},
             {"<Volume value=\"0\"/>", -120.0f},
             {"<Volume value=\"2\" unit=\"decibel\"/>", 2.0f},
             {"<Volume value=\"40\" unit=\"decibel\"/>", 24.0f},
             {"<Volume/>", 0.0f},
         })
        EXPECT_NEAR(read_dawproject_volume(Element(c.xml).node), c.db, 1e-4) << c.xml;
    EXPECT_EQ(read_dawproject_volume(pugi::xml_node()), 0.0f);

    struct PanCase { std::string xml; float pan; };
    // The range defaults to 0 to 1 and is stretched to -1 to 1: -50 between -100 and 100 lies a
    // quarter of the way along, which gives -0.5. A range of zero width gives the centre, as there
    // is nothing to divide by, and 7 is clamped to the right edge.
    for (const PanCase& c : std::vector<PanCase>{
             {"<Pan value=\"0.5\"/>", 0.0f},
             {"<Pan value=\"1\"/>", 1.0f},
             {"<Pan value=\"0.25\" min=\"0\" max=\"0\"/>", 0.0f},
             {"<Pan value=\"-50\" min=\"-100\" max=\"100\"/>", -0.5f},
             {"<Pan value=\"7\"/>", 1.0f},
         })
        EXPECT_FLOAT_EQ(read_dawproject_pan(Element(c.xml).node), c.pan) << c.xml;

    struct ColourCase { std::string value; std::optional<m::Color> colour; };
    // An alpha pair is accepted and ignored, and a pair such as +F is read as 15. The last literal
    // is split in two because the hex escape would otherwise swallow the digits after it.
    for (const ColourCase& c : std::vector<ColourCase>{
             {"#FF8000", m::Color{255, 128, 0}},
             {"#ff8000aa", m::Color{255, 128, 0}},
             {"#+F+F+F", m::Color{15, 15, 15}},
             {"#FF80", std::nullopt},
             {"FF8000", std::nullopt},
             {"#GG8000", std::nullopt},
             {"#\xc3\xa9" "8000", std::nullopt},
         })
        EXPECT_EQ(read_dawproject_color(Element("<T color=\"" + c.value + "\"/>").node), c.colour) << c.value;
}

TEST(DawprojectElements, NotesWarpsAndPointsFollowTheLaneUnitAndOffset) {
    TempFolder dir;
    // No transport is given, so the tempo stays at 120 BPM and one beat lasts 0.5 s in the cases
    // below.
    ReaderFixture f("", dir.path);
    LaneContext beats;
    beats.offset_sec = 2.0;

    struct NoteCase { std::string xml; std::optional<ReadNote> note; };
    // Time 1 becomes 0.5 s plus the offset of 2, hence 2.5. Key and channel are clamped to 127 and
    // 15, and velocity to between 1/127 and 1, with 0.8 if absent. A note without length, key or a
    // finite time is dropped.
    for (const NoteCase& c : std::vector<NoteCase>{
             {"<Note time=\"1\" duration=\"0.5\" key=\"130.7\"/>", ReadNote{2.5, 0.25, 127, 0, 0.8f}},
             {"<Note time=\"0\" duration=\"1\" key=\"60\" vel=\"0\" channel=\"20\"/>", ReadNote{2.0, 0.5, 60, 15, 1.0f / 127}},
             {"<Note time=\"0\" duration=\"1\" key=\"60\" vel=\"2\"/>", ReadNote{2.0, 0.5, 60, 0, 1.0f}},
             {"<Note time=\"0\" duration=\"0\" key=\"60\"/>", std::nullopt},
             {"<Note time=\"0\" duration=\"1\"/>", std::nullopt},
             {"<Note time=\"nan\" duration=\"1\" key=\"60\"/>", std::nullopt},
         }) {
        auto note = read_dawproject_note(f.reader, beats, Element(c.xml).node);
        ASSERT_EQ(note.has_value(), c.note.has_value()) << c.xml;
        if (!note) continue;
        EXPECT_DOUBLE_EQ(note->start_sec, c.note->start_sec);
        EXPECT_DOUBLE_EQ(note->length_sec, c.note->length_sec);
        EXPECT_EQ(note->key, c.note->key);
        EXPECT_EQ(note->channel, c.note->channel);
        EXPECT_FLOAT_EQ(note->velocity, c.note->velocity);
    }

    // The argument true makes the content time seconds, so 3 stays 3.0 and gets no offset; the
    // time on the lane is 2 beats, or 1 s, plus the offset of 2.
    auto warp = read_dawproject_warp(f.reader, beats, true, Element("<Warp time=\"2\" contentTime=\"3\"/>").node);
    ASSERT_TRUE(warp.has_value());
    EXPECT_DOUBLE_EQ(warp->time_sec, 3.0);
    EXPECT_DOUBLE_EQ(warp->content_sec, 3.0);
    EXPECT_FALSE(read_dawproject_warp(f.reader, beats, true, Element("<Warp time=\"2\"/>").node).has_value());

    LaneContext seconds;
    seconds.seconds = true;
    struct PointCase { std::string xml; std::optional<ReadPoint> point; };
    // A BoolPoint holds its value even without an interpolation attribute. A negative time moves
    // to 0, but a missing time or an unusable value drops the point.
    for (const PointCase& c : std::vector<PointCase>{
             {"<RealPoint time=\"1\" value=\"true\"/>", ReadPoint{1, 1, false}},
             {"<RealPoint time=\"1\" value=\"0.5\" interpolation=\"hold\"/>", ReadPoint{1, 0.5, true}},
             {"<BoolPoint time=\"1\" value=\"false\"/>", ReadPoint{1, 0, true}},
             {"<RealPoint time=\"-3\" value=\"2\"/>", ReadPoint{0, 2, false}},
             {"<RealPoint time=\"1\" value=\"on\"/>", std::nullopt},
             {"<RealPoint time=\"1\" value=\"inf\"/>", std::nullopt},
             {"<RealPoint value=\"1\"/>", std::nullopt},
         }) {
        auto point = read_dawproject_point(f.reader, seconds, Element(c.xml).node);
        ASSERT_EQ(point.has_value(), c.point.has_value()) << c.xml;
        if (!point) continue;
        EXPECT_DOUBLE_EQ(point->time_sec, c.point->time_sec) << c.xml;
        EXPECT_DOUBLE_EQ(point->value, c.point->value) << c.xml;
        EXPECT_EQ(point->hold, c.point->hold) << c.xml;
    }
}

TEST(DawprojectElements, FinishedNotesEndWithTheCountsThatAreNotZero) {
    TempFolder dir;
    ReaderFixture f("", dir.path);
    f.reader.faded_clips = 3;
    f.reader.marker_count = 2;
    // While a marker with a position is held, the marker count is not reported; once the list is
    // cleared, the same count of 2 gives a note.
    f.reader.markers.push_back({0.0, "Intro"});
    EXPECT_EQ(finish_dawproject_reader(f.reader), std::vector<ImportNote>{ImportNote::counted(ImportNote::Kind::Fades, 3)});
    f.reader.markers.clear();
    f.reader.disabled_clips = 1;
    f.reader.looped_clips = 4;
    std::vector<std::string> texts;
    // Three fades are reported again, so finishing does not reset the counters.
    for (const ImportNote& note : finish_dawproject_reader(f.reader)) texts.push_back(note.text());
    EXPECT_EQ(texts, (std::vector<std::string>{"fades on 3 clip(s)", "repeats of 4 looped clip(s)", "1 muted clip(s)",
                                              "2 marker(s)"}));
}

TEST(DawprojectElements, SampleRateIsTheMostCommonDeclaredOne) {
    TempFolder dir;
    ReaderFixture f("", dir.path);
    struct Case { std::map<std::uint32_t, std::uint64_t> rates; std::uint32_t chosen; };
    // Each map goes from a rate to how often it was declared. On a tie the higher rate wins, and
    // the winner is clamped to 8000 to 384000 Hz.
    for (const Case& c : std::vector<Case>{
             {{}, 48000},
             {{{44100, 2}, {48000, 2}}, 48000},
             {{{22050, 3}, {48000, 1}}, 22050},
             {{{400000, 1}}, 384000},
             {{{0, 1}}, 8000},
         }) {
        f.reader.sample_rates = c.rates;
        EXPECT_EQ(choose_import_sample_rate(f.reader), c.chosen);
    }
}

TEST(DawprojectElements, FaderPositionsBecomeDecibels) {
    // Unity gain lies at 100/127 of the travel and the top at 4.15 dB. NaN ends at the floor like
    // zero and negative positions, so it cannot spread into a gain.
    EXPECT_EQ(fader_to_db(100.0f / 127.0f), 0.0);
    EXPECT_EQ(fader_to_db(1.0f), 4.15);
    EXPECT_EQ(fader_to_db(0.0f), -120.0);
    EXPECT_EQ(fader_to_db(-1.0f), -120.0);
    EXPECT_EQ(fader_to_db(std::nanf("")), -120.0);
}

}  // namespace
