/*
 * Pins the exact JSON text that model records turn into, and how writing ends at a path that is
 * not UTF-8. Successful records go through one helper that returns the whole text, while the bad
 * path is tried on both the whole-text call and the streaming call. Key order, number form and the
 * choice between null and a left-out key all count in the comparisons.
 */
#include <gtest/gtest.h>

#include "script/record_json.hpp"

namespace daw::script {
namespace {

namespace m = daw::model;

std::string json(const auto& record) {
    auto text = record_json(record);
    // EXPECT_TRUE does not end the test, so a failed record goes on as empty text instead of
    // reading a missing value.
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

TEST(RecordJson, ValueForms) {
    // A curve of 0.0 is left out of the text; the -0.5 below is written.
    EXPECT_EQ(json(m::AutomationPoint{1.0, -6.0, 0.0}), R"({"time_sec":1.0,"value":-6.0})");
    EXPECT_EQ(json(m::AutomationPoint{1.0, -6.0, -0.5}), R"({"time_sec":1.0,"value":-6.0,"curve":-0.5})");
    EXPECT_EQ(json(m::PitchFollow{m::ClipId{4}, 0.5}), R"({"guide":4,"strength":0.5})");

    m::PluginInsert insert;
    insert.id = m::InsertId{3};
    insert.plugin = m::PluginRef{m::PluginFormat::Vst3, "/fx.vst3", "id", "Fx"};
    // Given as 10 then 9 but expected as 9 then 10: IDs are ordered as numbers, since as text "10"
    // would sort first.
    insert.params = {{10, 1.0}, {9, 0.25}};
    EXPECT_EQ(json(insert),
              R"({"id":3,"plugin":{"format":"Vst3","path":"/fx.vst3","id":"id","name":"Fx"},"bypass":false,)"
              R"("params":{"9":0.25,"10":1.0},"state":null})");
    insert.state = m::PluginState{std::vector<std::uint8_t>{1, 2, 3}};
    EXPECT_NE(json(insert).find(R"("state":"AQID")"), std::string::npos);

    m::Track t = m::track_new(m::TrackId{7}, "Vox");
    const std::string plain = json(t);
    EXPECT_TRUE(plain.starts_with(R"({"id":7,"name":"Vox","gain_db":0.0,"pan":0.0,"muted":false,"soloed":false,)"
                                  R"("clips":[],"effects":{"equalizer":{"enabled":false,"bands":[{"frequency_hz":120.0,)"))
        << plain;
    // An unset colour drops its key, while an unset instrument keeps its key with null.
    EXPECT_EQ(plain.find("color"), std::string::npos);
    EXPECT_NE(plain.find(R"("instrument":null)"), std::string::npos);
    t.color = m::Color{255, 128, 0};
    t.roles.push_back(m::TrackRole{m::Role::other("Choir"), std::string("Verse")});
    t.roles.push_back(m::TrackRole{m::Role::fixed(m::RoleKind::LeadVocal), std::nullopt});
    t.automation[m::MixerParam::pan()] = m::AutomationLane{{0.0, 0.5, 0.0}};
    t.automation[m::MixerParam::send(m::TrackId{5})] = m::AutomationLane{{0.0, -3.0, 0.0}};
    const std::string full = json(t);
    EXPECT_NE(full.find(R"("color":[255,128,0])"), std::string::npos);
    EXPECT_NE(full.find(R"("roles":[{"role":{"Other":"Choir"},"part":"Verse"},{"role":"LeadVocal"}])"),
              std::string::npos);
    // The x delimiter is needed because the text holds )" after Send(5, which would end a plain
    // raw string early.
    EXPECT_NE(full.find(R"x("automation":{"Pan":[{"time_sec":0.0,"value":0.5}],"Send(5)":[)x"), std::string::npos)
        << full;
    EXPECT_EQ(json(t), full);  // the same record always gives the same bytes
}

TEST(RecordJson, PathsMustBeUnicode) {
    m::PluginRef ref{m::PluginFormat::Clap, std::filesystem::path("/bad\xff.clap"), "id", "Fx"};
    auto text = record_json(ref);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
    std::string streamed;
    auto failed = write_record_json(ref, [&](std::string_view s) { streamed += s; });
    EXPECT_FALSE(failed);
    // Text already passed to the sink is not taken back: the key "path" is out before its value
    // fails, so a caller must discard the output on failure.
    EXPECT_EQ(streamed, R"({"format":"Clap","path":)");
}

}  // namespace
}  // namespace daw::script
