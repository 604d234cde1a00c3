/*
 * Checks the texts of model errors, the lookup of track roles and the rules for effects, MIDI
 * clips, automation lanes, warp maps, plugin inserts and gains. Typically a test takes a valid
 * value, breaks it and compares the rule that is named, which also fixes the order of the checks
 * inside a validator. Three tests run tables of edits on long sequences: each edit goes to a copy,
 * and the change check, which also gets the earlier value, must name the same rule as the check of
 * the whole value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/effects.hpp"
#include "model/element_checks.hpp"
#include "model/error.hpp"
#include "model/roles.hpp"
#include "model_fixture.hpp"

namespace daw::model {
namespace {

// NaN compares unequal to everything, itself included, and false in ordered comparisons, so a
// range check has to be written in a way that fails for it.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives the bare text, without the "invalid project: " that message() puts before an invalid
// error. That is why the rules expected below have no prefix.
std::string text(const Result<void>& r) { return r ? std::string("ok") : r.error().text; }

TEST(Errors, DisplayTexts) {
    EXPECT_EQ(ProjectModelError::not_found("track", 12).message(), "track 12 was not found");
    EXPECT_EQ(ProjectModelError::not_found("plugin insert", 0).message(), "plugin insert 0 was not found");
    EXPECT_EQ(ProjectModelError::invalid("pan must be between -1 and 1").message(),
              "invalid project: pan must be between -1 and 1");
    EXPECT_EQ(ProjectModelError::unsupported_version(31).message(), "unsupported .orvo version 31");
    // The two numbers go before the text when they are given; without them the text stands alone.
    EXPECT_EQ(ProjectModelError::decode("expected a value", 3, 14).message(), "3:14: expected a value");
    EXPECT_EQ(ProjectModelError::decode("expected a value").message(), "expected a value");
    EXPECT_EQ(ProjectModelError::encode("path contains invalid UTF-8 characters").message(),
              "path contains invalid UTF-8 characters");
    // The system's wording differs between platforms, so it is compared with what the same error
    // code says.
    auto io = ProjectModelError::io(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(io.message(), std::make_error_code(std::errc::no_such_file_or_directory).message());
    // An I/O error keeps its underlying cause; the invalid and decode errors below have none.
    EXPECT_TRUE(io.source());
    EXPECT_FALSE(ProjectModelError::invalid("x").source());
    EXPECT_FALSE(ProjectModelError::decode("x", 1, 1).source());
    EXPECT_EQ(ProjectModelError::not_found("track", 12).debug_text(), "NotFound { kind: \"track\", id: 12 }");
}

TEST(Roles, ByKeyAndAliases) {
    struct Case {
        std::string_view text;
        RoleKind kind;
    };
    // The lookup ignores letter case, Cyrillic included, drops outer spaces and treats a hyphen,
    // an underscore and a run of spaces alike, so "lead-vocal" and "lead   vocal" are the same
    // key.
    for (const Case& c : std::vector<Case>{
             {"LEAD_VOCAL", RoleKind::LeadVocal},
             {"lead-vocal", RoleKind::LeadVocal},
             {"  lead_vocal  ", RoleKind::LeadVocal},
             {"lead   vocal", RoleKind::LeadVocal},
             {"ОСНОВНОЙ ВОКАЛ", RoleKind::LeadVocal},
             {"bVs", RoleKind::BackingVocal},
             {"БЭК-ВОКАЛ", RoleKind::BackingVocal},
             {"ad-lib", RoleKind::AdLib},
             {"ad lib", RoleKind::AdLib},
             {"AdLib", RoleKind::AdLib},
             {"ДИ", RoleKind::Di},
             {"Mic", RoleKind::Mic},
             {"Reference", RoleKind::Reference},
         }) {
        EXPECT_EQ(role_by_key(c.text), Role::fixed(c.kind)) << c.text;
    }
    // Words are not split at capitals: AdLib is found because "adlib" is itself a key, but
    // LeadVocal lacks its separator and becomes a custom role.
    EXPECT_EQ(role_by_key("LeadVocal"), Role::other("LeadVocal"));
    EXPECT_EQ(role_by_key("lead guitar"), Role::other("lead guitar"));
    // A custom name loses its outer whitespace, while its capitals and the double space inside
    // stay as typed.
    EXPECT_EQ(role_by_key("  Lead  Guitar \n"), Role::other("Lead  Guitar"));
    // Blank text gives a custom role with an empty name and no error; refusing a blank name is
    // left to check_role_name.
    EXPECT_EQ(role_by_key("   "), Role::other(""));
    // role_by_key accepts several spellings of a role, but role_key has to give back exactly this
    // one, underscore included.
    for (std::string_view key : {"lead_vocal", "double", "harmony", "backing_vocal", "adlib", "di", "mic", "reference"})
        EXPECT_EQ(role_key(role_by_key(key)), key);
    EXPECT_EQ(role_key(Role::other("Choir")), "Choir");
}

TEST(Roles, CustomNames) {
    // 64 of these letters are 128 bytes in UTF-8, so the name passes because characters are
    // counted and not bytes.
    std::string cyrillic64;
    for (int i = 0; i < 64; ++i) cyrillic64 += "ж";
    EXPECT_EQ(text(check_role_name(Role::other(cyrillic64))), "ok");
    EXPECT_EQ(text(check_role_name(Role::other(cyrillic64 + "ж"))), "a role's name has 1 to 64 characters");
    // Two spaces would satisfy a plain length check; they are refused because outer blanks do not
    // count.
    EXPECT_EQ(text(check_role_name(Role::other("  "))), "a role's name has 1 to 64 characters");
    EXPECT_EQ(text(check_role_name(Role::fixed(RoleKind::Mic))), "ok");
}

TEST(Effects, Checks) {
    struct Case {
        const char* what;
        std::function<void(TrackEffects&)> change;
        std::string message;
    };
    // At 48000 Hz Nyquist is 24000 Hz and one second is 48000 samples, so a right delay of -48000
    // is the last one accepted. The Nyquist rule for EQ bands applies while the EQ is enabled, but
    // ranges hold in a disabled section too, as the compressor ratio of 0.5 shows. When several
    // values are wrong, frequency is named before gain and Q, and the EQ before the compressor.
    for (const Case& c : std::vector<Case>{
             {"defaults", [](TrackEffects&) {}, "ok"},
             {"no bands", [](TrackEffects& e) { e.equalizer.bands.clear(); }, "the EQ has 1 to 8 bands"},
             {"nine bands", [](TrackEffects& e) { e.equalizer.bands.assign(9, EqBand{1000, 0, 1}); }, "the EQ has 1 to 8 bands"},
             {"24 kHz while disabled", [](TrackEffects& e) { e.equalizer.bands[0].frequency_hz = 24000; }, "ok"},
             {"24 kHz while enabled", [](TrackEffects& e) { e.equalizer.enabled = true; e.equalizer.bands[0].frequency_hz = 24000; },
              "enabled EQ frequency must be below Nyquist"},
             {"23999.9 Hz while enabled", [](TrackEffects& e) { e.equalizer.enabled = true; e.equalizer.bands[0].frequency_hz = 23999.9; }, "ok"},
             {"5 Hz before gain and Q", [](TrackEffects& e) { e.equalizer.bands[0] = EqBand{5, 99, 99}; },
              "EQ frequency must be between 10 and 100000 Hz"},
             {"gain", [](TrackEffects& e) { e.equalizer.bands[1].gain_db = 25; }, "EQ gain must be between -24 and 24 dB"},
             {"q", [](TrackEffects& e) { e.equalizer.bands[1].q = 0.05; }, "EQ Q must be between 0.1 and 18"},
             {"NaN delay", [](TrackEffects& e) { e.prep.delay_samples = kNan; }, "the delay must be between 0 samples and one second"},
             {"right delay -48000", [](TrackEffects& e) { e.prep.right_delay_samples = -48000; }, "ok"},
             {"right delay -48001", [](TrackEffects& e) { e.prep.right_delay_samples = -48001; },
              "the right channel's delay must be within one second either way"},
             {"mono below 600", [](TrackEffects& e) { e.prep.mono_below_hz = 600; }, "mono below must be 20 to 500 Hz"},
             {"high-pass 10 Hz, 12 dB", [](TrackEffects& e) { e.prep.high_pass = CutFilter{10, 12}; }, "ok"},
             {"slope 15", [](TrackEffects& e) { e.prep.high_pass = CutFilter{100, 15}; },
              "a cut filter's slope is 6, 12, 18, 24, 30, 36, 42 or 48 dB per octave"},
             {"slope 0", [](TrackEffects& e) { e.prep.low_pass = CutFilter{100, 0}; },
              "a cut filter's slope is 6, 12, 18, 24, 30, 36, 42 or 48 dB per octave"},
             {"both filters wrong: high-pass reported", [](TrackEffects& e) {
                  // Both filters break a rule: 5 Hz is below 10 Hz, and 50 is not an allowed
                  // slope. The text for the high-pass must win.
                  e.prep.high_pass = CutFilter{5, 12};
                  e.prep.low_pass = CutFilter{100, 50};
              }, "a cut filter's frequency must be from 10 Hz to below Nyquist"},
             {"disabled compressor ratio 0.5", [](TrackEffects& e) { e.compressor.ratio = 0.5; }, "compressor ratio must be between 1 and 20"},
             {"EQ before compressor", [](TrackEffects& e) { e.compressor.ratio = 0.5; e.equalizer.bands.clear(); }, "the EQ has 1 to 8 bands"},
             {"threshold", [](TrackEffects& e) { e.compressor.threshold_db = 1; }, "compressor threshold must be between -60 and 0 dB"},
             {"attack", [](TrackEffects& e) { e.compressor.attack_ms = -1; }, "compressor attack must be between 0 and 1000 ms"},
             {"release", [](TrackEffects& e) { e.compressor.release_ms = 6000; }, "compressor release must be between 0 and 5000 ms"},
             {"makeup", [](TrackEffects& e) { e.compressor.makeup_db = 30; }, "compressor makeup must be between -24 and 24 dB"},
         }) {
        // Made anew for each case, so one case's change cannot reach the next.
        TrackEffects effects;
        c.change(effects);
        EXPECT_EQ(text(check_effect_settings(effects, 48000)), c.message) << c.what;
    }
    SignalPrep prep;
    // -0.0 equals 0.0, so a negative zero still counts as no delay. NaN does not equal 0, so below
    // it must not pass for a neutral setting.
    prep.delay_samples = -0.0;
    EXPECT_TRUE(prep_is_neutral(prep));
    prep.delay_samples = kNan;
    EXPECT_FALSE(prep_is_neutral(prep));
}

TEST(ElementChecks, MidiClip) {
    // Builds a clip that passes, lets the caller change it and returns the text of the rule it
    // then breaks. Since the start is valid, the text can be traced to the change.
    auto with = [](auto change) {
        MidiClip m;
        // Negative zero is not below 0 and must pass as a start.
        m.timeline_start_sec = -0.0;
        m.duration_sec = 1;
        m.notes = {MidiNote{0, 5, 60, 0.5f, 0}, MidiNote{0, 1, 62, 0.5f, 0}};  // notes may reach past the clip
        // The highest accepted controller, value and channel together, which shows that these
        // three limits are inclusive.
        m.controls = {MidiControl{0, 129, 1.0f, 15}};
        change(m);
        return text(validate_midi_clip(m));
    };
    EXPECT_EQ(with([](MidiClip&) {}), "ok");
    // A velocity of 0 would mean note-off in MIDI, so the range leaves 0 out.
    EXPECT_EQ(with([](MidiClip& m) { m.notes[1].velocity = 0; }), "MIDI velocity must be above 0 and at most 1");
    // This start is also earlier than the first note's 0 s, so the range rule has to be checked
    // ahead of the order rule.
    EXPECT_EQ(with([](MidiClip& m) { m.notes[1].start_sec = -0.001; }), "MIDI notes need a start from 0 s and a positive duration");
    EXPECT_EQ(with([](MidiClip& m) { m.notes[0].start_sec = 0.001; }), "MIDI notes must be in start order");
    EXPECT_EQ(with([](MidiClip& m) { m.notes[0].key = 128; }), "MIDI keys are 0..127 and channels 0..15");
    EXPECT_EQ(with([](MidiClip& m) { m.controls[0].controller = 130; }),
              "MIDI controllers are 0..127, 128 (aftertouch) or 129 (pitch bend); channels 0..15");
    EXPECT_EQ(with([](MidiClip& m) { m.controls[0].value = 1.5f; }), "MIDI controller values are 0..1");
    // A time of -1 also lies before the change at 0 s, and again the range is named and not the
    // order.
    EXPECT_EQ(with([](MidiClip& m) { m.controls.push_back(MidiControl{-1, 1, 0, 0}); }), "MIDI controller changes need a time from 0 s");
    EXPECT_EQ(with([](MidiClip& m) { m.controls = {MidiControl{1, 1, 0, 0}, MidiControl{0.5, 1, 0, 0}}; }),
              "MIDI controller changes must be in time order");
    EXPECT_EQ(with([](MidiClip& m) { m.duration_sec = 0; }), "clip duration must be positive");
    EXPECT_EQ(with([](MidiClip& m) { m.timeline_start_sec = kInf; }), "invalid clip start");
}

// A long valid clip changed in one place: the check of the change names the rule the whole
// clip's check names, also where only the order with an unchanged neighbour breaks.
TEST(ElementChecks, MidiClipChangeFailsAsTheWholeClip) {
    MidiClip before;
    before.duration_sec = 20;
    std::vector<MidiNote> notes;
    // Note i starts at i * 0.01 s, so an insert at index 500 lands between 4.99 s and 5.00 s:
    // 4.995 fits, 4.0 is too early for the note before it and 6.0 too late for the note after it.
    for (int i = 0; i < 1000; ++i) notes.push_back(MidiNote{i * 0.01, 0.5, 60, 0.5f, 0});
    before.notes = notes;
    std::vector<MidiControl> controls;
    // Index 250 is at 5.0 s, so a change at 1.0 s inserted there breaks the order.
    for (int i = 0; i < 500; ++i) controls.push_back(MidiControl{i * 0.02, 1, 0.5f, 0});
    before.controls = controls;
    // The change check gets this clip as its earlier state, so the clip has to be valid itself.
    ASSERT_EQ(text(validate_midi_clip(before)), "ok");
    const std::string order = "MIDI notes must be in start order";
    // The edits capture nothing, so plain function pointers can hold them. "A bad key out of
    // order" breaks two rules at once, and both checks must name the key.
    const struct {
        const char* name;
        void (*edit)(MidiClip&);
        std::string expected;
    } cases[] = {
        {"a note in its place", [](MidiClip& m) { m.notes.insert_at(500, MidiNote{4.995, 1, 64, 1.0f, 0}); }, "ok"},
        {"a note erased", [](MidiClip& m) { m.notes.erase_at(700); }, "ok"},
        {"a note early in the middle", [](MidiClip& m) { m.notes.insert_at(500, MidiNote{4.0, 1, 64, 1.0f, 0}); }, order},
        {"a note late in the middle", [](MidiClip& m) { m.notes.insert_at(500, MidiNote{6.0, 1, 64, 1.0f, 0}); }, order},
        {"a late note first", [](MidiClip& m) { m.notes.insert_at(0, MidiNote{0.5, 1, 64, 1.0f, 0}); }, order},
        {"an early note last", [](MidiClip& m) { m.notes.push_back(MidiNote{9.0, 1, 64, 1.0f, 0}); }, order},
        {"a moved note out of order", [](MidiClip& m) { m.notes[300].start_sec = 3.02; }, order},
        {"a bad key out of order", [](MidiClip& m) { m.notes[300] = MidiNote{3.02, 1, 128, 1.0f, 0}; },
         "MIDI keys are 0..127 and channels 0..15"},
        {"an early controller change", [](MidiClip& m) { m.controls.insert_at(250, MidiControl{1.0, 1, 0, 0}); },
         "MIDI controller changes must be in time order"},
        {"a bad controller value", [](MidiClip& m) { m.controls[499].value = 2.0f; }, "MIDI controller values are 0..1"},
        {"no length", [](MidiClip& m) { m.duration_sec = 0; }, "clip duration must be positive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Edits a copy, because before is needed unchanged for the comparison and for the next
        // case.
        MidiClip after = before;
        c.edit(after);
        EXPECT_EQ(text(validate_midi_clip(after)), c.expected);
        EXPECT_EQ(text(validate_midi_clip_change(after, before)), c.expected);
    }
}

// A long valid lane changed in one place, also as a lane built anew: the check of the change
// names the rule the whole lane's check names, also where only the order with an unchanged
// neighbour breaks, and so does the check of an insert holding the lane.
TEST(ElementChecks, AutomationLaneChangeFailsAsTheWholeLane) {
    std::vector<AutomationPoint> points;
    for (int i = 0; i < 1000; ++i) points.push_back(AutomationPoint{i * 0.01, -6.0 + i % 5, 0.0});
    const AutomationLane before = points;
    ASSERT_EQ(text(validate_automation_lane(before)), "ok");
    const std::string order = "automation points must be in time order";
    const std::string finite = "automation points need finite values at times from 0 s";
    const std::string count = "an automation lane holds 1 to 10000 points";
    // Equal times are allowed in a lane, so a point at 5.0 s in front of the one already there
    // passes. A lane may begin after 0 s, so the first point can be erased. For a point broken in
    // two ways, the finite-value and curve rules come before the order. The loop for one point too
    // many stops at kMaxLanePoints + 1; its points share the time 20 s, so the order holds and the
    // count alone is wrong.
    const struct {
        const char* name;
        void (*edit)(AutomationLane&);
        std::string expected;
    } cases[] = {
        {"a point in its place", [](AutomationLane& l) { l.insert_at(500, {4.995, 3, 0.5}); }, "ok"},
        {"a point at the time of the next", [](AutomationLane& l) { l.insert_at(500, {5.0, 3, 0}); }, "ok"},
        {"a point erased", [](AutomationLane& l) { l.erase_at(700); }, "ok"},
        {"the first point erased", [](AutomationLane& l) { l.erase_at(0); }, "ok"},
        {"a point early in the middle", [](AutomationLane& l) { l.insert_at(500, {4.0, 3, 0}); }, order},
        {"a point late in the middle", [](AutomationLane& l) { l.insert_at(500, {6.0, 3, 0}); }, order},
        {"a late point first", [](AutomationLane& l) { l.insert_at(0, {0.5, 3, 0}); }, order},
        {"an early point last", [](AutomationLane& l) { l.push_back({9.0, 3, 0}); }, order},
        {"a moved point out of order", [](AutomationLane& l) { l[300].time_sec = 3.02; }, order},
        {"a bad value out of order", [](AutomationLane& l) { l[300] = {3.02, kInf, 0}; }, finite},
        {"a bad curve out of order", [](AutomationLane& l) { l[300] = {3.02, 0, 2}; }, "an automation curve is between -1 and 1"},
        {"a negative time last", [](AutomationLane& l) { l[999].time_sec = -1; }, finite},
        {"every point erased", [](AutomationLane& l) { l.clear(); }, count},
        {"one point too many", [](AutomationLane& l) { while (l.size() <= kMaxLanePoints) l.push_back({20, 0, 0}); }, count},
        {"built anew alike", [](AutomationLane& l) { l = AutomationLane(l.to_vector()); }, "ok"},
        {"built anew with a point early", [](AutomationLane& l) {
             // Goes through a fresh vector instead of editing in place. Point 600 moves from 6.0 s
             // to 5.5 s, before point 599 at 5.99 s.
             std::vector<AutomationPoint> v = l.to_vector();
             v[600].time_sec = 5.5;
             l = AutomationLane(std::move(v));
         }, order},
    };
    // Holds the same lane inside an insert, whose checks must pass the lane's text on unchanged.
    PluginInsert insert_before = testing::test_insert(1);
    insert_before.automation[7] = before;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutomationLane after = before;
        c.edit(after);
        EXPECT_EQ(text(validate_automation_lane(after)), c.expected);
        EXPECT_EQ(text(validate_automation_lane_change(after, before)), c.expected);
        // The edited lane goes under the same key 7, so the insert's change check has an earlier
        // lane to compare it with.
        PluginInsert insert_after = insert_before;
        insert_after.automation[7] = after;
        EXPECT_EQ(text(validate_plugin_insert(insert_after)), c.expected);
        EXPECT_EQ(text(validate_plugin_insert_change(insert_after, insert_before)), c.expected);
    }
    PluginInsert with_new_lane = insert_before;  // a lane the earlier insert lacked is read whole
    // The second point at 0.5 s comes before the first at 1 s. Lane 7 is unchanged and valid, so
    // the error can come only from the new lane.
    with_new_lane.automation[9] = std::vector<AutomationPoint>{{1, 0, 0}, {0.5, 0, 0}};
    EXPECT_EQ(text(validate_plugin_insert_change(with_new_lane, insert_before)), order);
}

// A long valid warp map changed at its start, in its middle and at its end: the check of the
// change names the rule the whole map's check names, also where only the order with an unchanged
// neighbour breaks.
TEST(ElementChecks, WarpMapChangeFailsAsTheWholeMap) {
    using Points = CowSeq<WarpPoint>;
    std::vector<WarpPoint> points;
    // Both coordinates rise by 0.01 a point, and odd points get 0.002 more in the second, so the
    // map is not a straight line. Point 1 is (0.01, 0.012); the last point is (10, 10) and matches
    // kLength.
    for (int i = 0; i <= 1000; ++i) points.push_back(WarpPoint{i * 0.01, i * 0.01 + (i % 2) * 0.002 * (i < 1000)});
    const Points before = points;
    constexpr double kLength = 10.0;
    ASSERT_EQ(text(validate_warp_map(before, kLength)), "ok");
    const std::string order = "warp points must increase strictly";
    const std::string invalid = "invalid warp point";
    const std::string end = "warp endpoint must match clip duration";
    // Both coordinates must increase strictly, and several inserts break just one of them: {0.015,
    // 0.004} passes the next point's 0.01 in the first, while {4.995, 5.0} merely equals the next
    // point's 5.0 in the second. An unusable value is named before the order. An empty map is
    // allowed, but a single point is not.
    const struct {
        const char* name;
        void (*edit)(Points&);
        std::string expected;
    } cases[] = {
        {"a point in its place at the start", [](Points& w) { w.insert_at(1, {0.005, 0.004}); }, "ok"},
        {"a point in its place in the middle", [](Points& w) { w.insert_at(500, {4.995, 4.996}); }, "ok"},
        {"a point in its place at the end", [](Points& w) { w.insert_at(1000, {9.995, 9.996}); }, "ok"},
        {"a point erased in the middle", [](Points& w) { w.erase_at(700); }, "ok"},
        {"a point moved within its neighbours", [](Points& w) { w[300] = {3.001, 3.0015}; }, "ok"},
        {"a point too early at the start", [](Points& w) { w.insert_at(1, {0.015, 0.004}); }, order},
        {"a point on its neighbour's time", [](Points& w) { w.insert_at(500, {4.995, 5.0}); }, order},
        {"a point late in the middle", [](Points& w) { w.insert_at(500, {6.0, 6.0}); }, order},
        {"a point early at the end", [](Points& w) { w.insert_at(1000, {9.0, 9.995}); }, order},
        {"a moved point past the next", [](Points& w) { w[300].timeline_sec = 3.02; }, order},
        {"a bad point out of order", [](Points& w) { w[300] = {3.02, std::numeric_limits<double>::quiet_NaN()}; }, invalid},
        {"a negative point last", [](Points& w) { w[1000].source_sec = -1; }, invalid},
        {"the first point erased", [](Points& w) { w.erase_at(0); }, "warp must start at zero"},
        {"the first point moved", [](Points& w) { w[0].timeline_sec = 0.001; }, "warp must start at zero"},
        {"a point past the end", [](Points& w) { w.push_back({10.5, 10.5}); }, end},
        {"the last point erased", [](Points& w) { w.erase_at(1000); }, end},
        {"one point left", [](Points& w) { w = Points{{0, 0}}; }, "warp map needs at least two points"},
        {"every point erased", [](Points& w) { w.clear(); }, "ok"},
        {"built anew alike", [](Points& w) { w = Points(w.to_vector()); }, "ok"},
        {"built anew with a point early", [](Points& w) {
             // One coordinate of point 600 goes back from 6.0 to 5.5, below that of point 599,
             // while the other still rises.
             std::vector<WarpPoint> v = w.to_vector();
             v[600].source_sec = 5.5;
             w = Points(std::move(v));
         }, order},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Points after = before;
        c.edit(after);
        EXPECT_EQ(text(validate_warp_map(after, kLength)), c.expected);
        // The length is passed here as well, since the rule for the last point depends on the clip
        // and not on the points alone.
        EXPECT_EQ(text(validate_warp_map_change(after, before, kLength)), c.expected);
    }
}

TEST(ElementChecks, WarpLanesInsertsAndGains) {
    using W = std::vector<WarpPoint>;
    EXPECT_EQ(text(validate_warp_map(W{}, 2)), "ok");
    EXPECT_EQ(text(validate_warp_map(W{{0, 0}, {2, 2}}, 2)), "ok");
    // A gap of 2e-9 s already fails, so the end has to match far more closely than one audio
    // sample.
    EXPECT_EQ(text(validate_warp_map(W{{0, 0}, {2, 2}}, 2.000000002)), "warp endpoint must match clip duration");
    EXPECT_EQ(text(validate_warp_map(W{{0, 0.5}, {2, 2}}, 2)), "warp must start at zero");
    EXPECT_EQ(text(validate_warp_map(W{{-0.0, 0}, {2, 2}}, 2)), "ok");
    // The second coordinate stands still at 1, which is enough to break the strict rise.
    EXPECT_EQ(text(validate_warp_map(W{{0, 0}, {1, 1}, {2, 1}}, 1)), "warp points must increase strictly");
    EXPECT_EQ(text(validate_warp_map(W{{0, 0}, {kNan, 1}}, 1)), "invalid warp point");

    using L = std::vector<AutomationPoint>;
    // Two points may share a time; the order rule forbids going back, not standing still.
    EXPECT_EQ(text(validate_automation_lane(L{{1, 0, 0}, {1, 1, 0}})), "ok");
    EXPECT_EQ(text(validate_automation_lane(L{})), "an automation lane holds 1 to 10000 points");
    EXPECT_EQ(text(validate_automation_lane(L(10001, AutomationPoint{}))), "an automation lane holds 1 to 10000 points");
    // The second point's curve of 2 is wrong too, but the first point's infinite value is what
    // gets named.
    EXPECT_EQ(text(validate_automation_lane(L{{0, kInf, 0}, {1, 0, 2}})), "automation points need finite values at times from 0 s");
    // NaN is neither below -1 nor above 1 and still has to fail the curve range.
    EXPECT_EQ(text(validate_automation_lane(L{{0, 0, kNan}})), "an automation curve is between -1 and 1");
    EXPECT_EQ(text(validate_automation_lane(L{{1, 0, 0}, {0.5, 0, 0}})), "automation points must be in time order");

    PluginInsert insert = testing::test_insert(1);
    insert.plugin.id.clear();
    EXPECT_EQ(text(validate_plugin_insert(insert)), "a plugin insert needs a plugin ID and bundle path");
    // Starts again from a valid insert, which otherwise would still lack its ID in the lane checks
    // that follow.
    insert = testing::test_insert(1);
    insert.automation[2] = {{0, 1e9, 0}};  // plug-in lane values are not range-checked
    EXPECT_EQ(text(validate_plugin_insert(insert)), "ok");
    // Creates lane 3 without points. An empty lane inside an insert is an error, unlike having no
    // such lane.
    insert.automation[3] = {};
    EXPECT_EQ(text(validate_plugin_insert(insert)), "an automation lane holds 1 to 10000 points");

    for (float ok : {-120.0f, 24.0f}) EXPECT_EQ(text(check_gain_db(ok)), "ok");
    // NaN and infinity get the same text as values just outside the range, whose two ends are
    // themselves accepted.
    for (float bad : {-120.5f, 24.01f, std::nanf(""), INFINITY})
        EXPECT_EQ(text(check_gain_db(bad)), "gain must be finite and between -120 and 24 dB");
}

}  // namespace
}  // namespace daw::model
