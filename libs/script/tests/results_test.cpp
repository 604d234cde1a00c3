/*
 * Checks the helpers on both sides of a script call: those that turn Rhai values into checked
 * model arguments, and those that shape model data and text for scripts. Conversions return either
 * a value or an error, and the tests compare full error messages as well as values, so rewording a
 * message breaks them. The limits are tried on both sides where the edge matters, such as the
 * largest signed 64-bit integer and the number after it.
 */
#include <gtest/gtest.h>

#include "script/script_args.hpp"
#include "script/script_results.hpp"

namespace daw::script {
namespace {

TEST(ScriptResults, NamePatterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A pattern must cover the whole name, and case counts. "dr?m*" fails on "drm" because ? uses
    // up the m and leaves nothing for the pattern's own m. In "?ä" the ? takes one character, and
    // a * inside a name is an ordinary character.
    for (const Case& c : std::vector<Case>{{"dr?m*", "drum loop", true},
                                           {"dr?m*", "dram", true},
                                           {"dr?m*", "drm", false},
                                           {"*loop", "loop", true},
                                           {"*loop", "drum loop", true},
                                           {"Loop", "loop", false},
                                           {"*", "", true},
                                           {"", "", true},
                                           {"", "a", false},
                                           {"a*b*c", "aXbYbZc", true},
                                           {"a*b*c", "aXbYbZ", false},
                                           {"?ä", "xä", true},
                                           {"*b", "*xb", true}}) {
        EXPECT_EQ(track_name_matches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    }
}

TEST(ScriptResults, ShapesAndTexts) {
    const model::AutomationLane lane{{0.0, 1.0, 0.0}, {2.0, 0.5, -0.5}};
    // The first point has curve 0.0 and so no curve key; in the second, keys come out in
    // alphabetical order.
    EXPECT_EQ(rhai::Value(automation_points_array(lane)).to_debug(),
              R"([#{"time": 0.0, "value": 1.0}, #{"curve": -0.5, "time": 2.0, "value": 0.5}])");
    // 2^63 - 1 is the last count that fits; 2^63 is an error rather than a wrap to a negative
    // number. The clip ID below meets the same limit.
    EXPECT_EQ(count_to_script_int(9223372036854775807ull).value(), 9223372036854775807);
    EXPECT_EQ(count_to_script_int(9223372036854775808ull).error().message(),
              "playback counter exceeds Rhai's signed 64-bit range");
    EXPECT_FALSE(extract_midi_result_map(model::TrackId{1}, model::ClipId{9223372036854775808ull}));
    EXPECT_EQ(one_line_text(std::nullopt), "?");
    // Each control character becomes one space, so \r\n leaves two.
    EXPECT_EQ(one_line_text(std::string("a\tb\r\nc")), "a b  c");
    // Texts are five characters wide with the sign shown, and a missing value is padded to the
    // same width so columns line up.
    EXPECT_EQ(signed_tenths_text(2.345), " +2.3");
    EXPECT_EQ(signed_tenths_text(-12.0), "-12.0");
    EXPECT_EQ(signed_tenths_text(std::nullopt), "    .");
}

TEST(ScriptArgs, Conversions) {
    EXPECT_EQ(number_arg(rhai::Value(3)).value(), 3.0);
    // A shared value is unwrapped first; text is refused even when it spells a number.
    EXPECT_EQ(number_arg(rhai::Value::shared(rhai::Value(7))).value(), 7.0);
    EXPECT_EQ(number_arg(rhai::Value("3")).error().message(), "expected a number (integer or float), not the text \"3\"");
    EXPECT_EQ(number_arg(rhai::Value(1.0 / 0.0)).error().message(), "numeric argument must be finite");
    // Integers are scaled by 127, so 100 gives about 0.787, while a float is taken as it is, so
    // 1.0 stays full velocity.
    EXPECT_FLOAT_EQ(velocity_arg(rhai::Value(100)).value(), static_cast<float>(100.0 / 127.0));
    EXPECT_EQ(velocity_arg(rhai::Value(1.0)).value(), 1.0f);
    EXPECT_EQ(midi_channel_arg(rhai::Value(15)).value(), 15);
    // The float 1.0 is refused although its value is in range: a channel has to be an integer.
    for (const rhai::Value& bad : {rhai::Value(16), rhai::Value(-1), rhai::Value(1.0)})
        EXPECT_EQ(midi_channel_arg(bad).error().message(), "a MIDI channel is 0..15");
    // 4294967295 is 2^32 - 1, the largest 32-bit ID; one more, or -1, is refused instead of
    // wrapping.
    EXPECT_EQ(std::get<std::uint32_t>(plugin_param_arg(rhai::Value(std::int64_t{4294967295})).value()), 4294967295u);
    EXPECT_EQ(plugin_param_arg(rhai::Value(std::int64_t{4294967296})).error().message(), "parameter ID must fit 32 bits");
    EXPECT_EQ(plugin_param_arg(rhai::Value(-1)).error().message(), "parameter ID must fit 32 bits");
    EXPECT_EQ(plugin_param_arg(rhai::Value(2.0)).error().message(), "a parameter is named by its ID or name");
    // Case is ignored and "Fader" is another name for volume, but spaces are not trimmed, which is
    // why " pan" shows up in the message with two spaces before it.
    EXPECT_EQ(mixer_target_arg("GAIN").value(), model::MixerParam::volume());
    EXPECT_EQ(mixer_target_arg("Fader").value(), model::MixerParam::volume());
    EXPECT_EQ(mixer_target_arg(" pan").error().message(),
              "mixer control  pan: use \"volume\", \"pan\" or \"mute\" (sends: automate_send)");
    // Leading # signs, outer spaces and letter case make no difference; hex 88 is 136.
    for (const char* text : {"#FF8800", "ff8800", "##ff8800", " #ff8800 "})
        EXPECT_EQ(color_arg(text).value(), (model::Color{255, 136, 0})) << text;
    // The six characters are read as three pairs, and "+f" parses as 15.
    EXPECT_EQ(color_arg("+f+f+f").value(), (model::Color{15, 15, 15}));
    // The conversion succeeds here but holds no colour, unlike "#fff" below, which is an error.
    EXPECT_FALSE(color_arg("").value());
    EXPECT_FALSE(color_arg("#").value());
    EXPECT_EQ(color_arg("#fff").error().message(), "colour \"#fff\" is not \"#rrggbb\"");
    EXPECT_EQ(audio_input_arg(rhai::Value(-2)).value(), "-2");
    EXPECT_EQ(controller_list_arg(rhai::Array{rhai::Value(1), rhai::Value(7), rhai::Value(11)}).value().size(), 3u);
    EXPECT_EQ(controller_list_arg(rhai::Array{rhai::Value(128)}).error().message(), "controllers are 0..127");
}

TEST(ScriptArgs, MapsAndRows) {
    auto map = [](std::initializer_list<std::pair<const char*, rhai::Value>> items) {
        rhai::Map m;
        for (const auto& [k, v] : items) m.emplace(k, v);
        return rhai::Value(std::move(m));
    };
    // Only hz has to be given; the gain defaults to 0.0, q to 1.0 and the shape to Peak.
    const model::EqBand band = eq_band_arg(map({{"hz", rhai::Value(1000)}})).value();
    EXPECT_EQ(band, (model::EqBand{1000.0, 0.0, 1.0, model::BandShape::Peak}));
    // Shape names are matched with their case, unlike the mixer control names.
    EXPECT_EQ(eq_band_arg(map({{"hz", rhai::Value(1)}, {"shape", rhai::Value("LOW_SHELF")}})).error().message(),
              "EQ band shape LOW_SHELF (peak, low_shelf, high_shelf)");
    EXPECT_EQ(eq_band_arg(map({{"db", rhai::Value(1)}})).error().message(), "an EQ band needs hz");
    // This map also has a bad shape and no hz, yet the unknown field is the error reported.
    EXPECT_EQ(eq_band_arg(map({{"gain", rhai::Value(1)}, {"shape", rhai::Value("x")}})).error().message(),
              "unknown EQ band field gain (hz, db, q, shape)");
    EXPECT_EQ(eq_band_arg(rhai::Value(5)).error().message(), "an EQ band is #{hz, db, q, shape}");

    // The integer 1 does not stand in for true.
    EXPECT_EQ(snapshot_options_arg(map({{"midi_notes", rhai::Value(1)}}).as_map()).error().message(),
              "snapshot option midi_notes must be true or false");
    const SnapshotOptions none = snapshot_options_arg({}).value();
    EXPECT_FALSE(none.midi_notes || none.plugin_params);

    // Integers and floats may mix in a row; both come out as doubles. The second argument of
    // points_arg is the length each row must have.
    rhai::Array two{rhai::Value(rhai::Array{rhai::Value(0), rhai::Value(1.5)})};
    EXPECT_EQ(points_arg(two, 2).value(), (std::vector<std::vector<double>>{{0.0, 1.5}}));
    EXPECT_EQ(points_arg(two, 3).error().message(), "each map row needs 3 numbers");
    EXPECT_EQ(points_arg(rhai::Array{rhai::Value(1)}, 2).error().message(), "expected an array of numeric rows");
    // The parentheses make 4097 copies of one row, the largest count accepted; 4098 is refused.
    EXPECT_TRUE(points_arg(rhai::Array(4097, two[0]), 2));
    EXPECT_EQ(points_arg(rhai::Array(4098, two[0]), 2).error().message(), "too many map entries");
}

}  // namespace
}  // namespace daw::script
