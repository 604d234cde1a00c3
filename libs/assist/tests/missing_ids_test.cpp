// Every script function that takes an ID answers one that names nothing as its row says: the
// lookup's "{kind} {id} not found", or the project model's "{kind} {id} was not found" where an
// edit names it. The table holds the functions whose answer is another.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assist/tests/engine_fixture.hpp"

namespace {

using namespace daw;

std::string argument(rhai::Kind k) {
    switch (k) {
    case rhai::Kind::Int: return "9999";
    case rhai::Kind::Float: return "1.0";
    case rhai::Kind::Bool: return "false";
    case rhai::Kind::String: return "\"x\"";
    case rhai::Kind::Array: return "[]";
    case rhai::Kind::Map: return "#{}";
    case rhai::Kind::Any: return "1";
    default: return "()";
    }
}

// The call of a form with every integer an ID that names nothing.
std::string missing_id_call(const std::string& name, const std::vector<rhai::Kind>& kinds) {
    std::vector<std::string> args;
    for (rhai::Kind k : kinds) args.push_back(argument(k));
    return fmt::format("{}({})", name, fmt::join(args, ", "));
}

// Forms whose integers are not all IDs, or whose row answers a missing ID otherwise.
const std::map<std::string, std::string>& other_answers() {
    // the arguments' own rules come first, then the lookup (and some reads answer for any ID);
    // "*" marks the end of a text that names a file of the test's folder
    static const std::map<std::string, std::string> answers = {
        {"ab_play(9999)", "there is no A/B set; make one with ab_compare"},
        {"ab_select(9999)", "there is no A/B set"},
        {"add_mixer_point(9999, \"x\", 1, 1)", "mixer control x: use \"volume\", \"pan\" or \"mute\" (sends: automate_send)"},
        {"align(9999, 9999)", "a clip cannot be aligned to itself"},
        {"align(9999, 9999, 1)", "a clip cannot be aligned to itself"},
        {"align_all(9999, [])", "choose at least one dub"},
        {"align_all(9999, [], 1)", "choose at least one dub"},
        {"automate_mixer(9999, \"x\", [])", "mixer control x: use \"volume\", \"pan\" or \"mute\" (sends: automate_send)"},
        {"automation_read(9999)", "<no error>"},
        {"automation_write(9999)", "<no error>"},
        {"clear_mixer_automation(9999, \"x\")", "mixer control x: use \"volume\", \"pan\" or \"mute\" (sends: automate_send)"},
        {"clip_fades(9999)", "clip 9999 is not an audio clip"},
        {"clip_roles(9999)", "<no error>"},
        {"compare_version(9999)", "there is no version 9999"},
        {"compare_version(9999, 9999)", "there is no version 9999"},
        {"follow_level(9999, 9999)", "a clip cannot follow itself"},
        {"follow_level(9999, 9999, 1)", "a clip cannot follow itself"},
        {"follow_pitch(9999, 9999)", "a clip cannot follow itself"},
        {"follow_pitch(9999, 9999, 1)", "a clip cannot follow itself"},
        {"import_video_to(9999, \"x\", 1, false)", "*x: cannot open: No such file or directory"},
        {"master_to_lufs(9999)", "the target is a loudness from -70 to 0 LUFS"},
        {"master_to_lufs(9999, #{})", "the target is a loudness from -70 to 0 LUFS"},
        {"mixer_automation(9999, \"x\")", "mixer control x: use \"volume\", \"pan\" or \"mute\" (sends: automate_send)"},
        {"open_audio_input(1, 9999, 9999)", "inputs are counted from 1 and one or two are captured"},
        {"open_playback(9999, 9999)", "output device index does not exist"},
        {"open_playback(9999, 9999, 1)", "output device index does not exist"},
        {"plugin_editor_open(9999)", "<no error>"},
        {"plugin_params(9999, 1)", "plugin_params takes a list of names or IDs, or text in the names"},
        {"quantize_pitch(9999, \"x\", 1)", "unknown scale \"x\"; use e.g. \"A minor\", \"F# major\", \"E minor pentatonic\" or \"chromatic\""},
        {"remove_mixer_point(9999, \"x\", 9999)", "mixer control x: use \"volume\", \"pan\" or \"mute\" (sends: automate_send)"},
        {"restore_version(9999)", "there is no version 9999"},
        {"restore_version(9999, false)", "there is no version 9999"},
        {"separate(9999)", "no audio clip 9999"},
        {"separate(9999, #{})", "no audio clip 9999"},
        {"set_automation_read(9999, false)", "track 9999 does not exist"},
        {"set_automation_write(9999, false)", "track 9999 does not exist"},
        {"set_clip_algorithm(9999, \"x\")", "algorithm must be spectral or voice"},
        {"set_clip_color(9999, \"x\")", "colour \"x\" is not \"#rrggbb\""},
        {"set_eq(9999, 9999, 1, 1, 1)", "EQ band must be 1 to 8"},
        {"set_plugin_params(9999, 1)", "parameter values are #{name: value} or [[name or ID, value], ...]"},
        {"set_time_signature(9999, 9999)", "a time signature is 1..32 notes of 1/2..1/32"},
        {"set_track_color(9999, \"x\")", "colour \"x\" is not \"#rrggbb\""},
        {"set_warp(9999, [])", "warp needs 2..4097 points including both endpoints"},
        {"unmap_midi_gain(9999)", "<no error>"},
        {"unmap_midi_pan(9999)", "<no error>"},
        {"unmap_midi_param(9999, 1)", "<no error>"},
        {"vocal_ride(9999)", "track 9999 is neither a track with clips nor a group bus of an instrument"},
        {"vocal_ride(9999, #{})", "track 9999 is neither a track with clips nor a group bus of an instrument"},
        {"wait_for_sync(9999)", "playback is not open"},
        {"wait_ms(9999)", "playback is not open"},
    };
    return answers;
}

TEST(ScriptFunctions, EveryFunctionAnswersAMissingIdAsItsRowSays) {
    assist::testing::EngineFixture f;
    f.start(script::testing::two_tracks());
    const std::regex missing(R"((track|clip|MIDI clip|video clip|source|plugin insert) 9999 (was )?not found)");
    std::vector<std::string> wrong;
    std::size_t checked = 0;
    for (const auto& [name, kinds] : f.engine->function_forms()) {
        if (std::find(kinds.begin(), kinds.end(), rhai::Kind::Int) == kinds.end()) continue;
        if (name == "sleep_ms") continue;  // a time, and only a time
        const std::string call = missing_id_call(name, kinds);
        f.start(script::testing::two_tracks());
        const std::string error = f.error_of(call);
        auto it = other_answers().find(call);
        bool right = std::regex_match(error, missing);
        if (it != other_answers().end())
            right = it->second.starts_with('*') ? error.ends_with(it->second.substr(1)) : error == it->second;
        if (!right) wrong.push_back(fmt::format("{{\"{}\", \"{}\"}},", call, error));
        ++checked;
    }
    EXPECT_GT(checked, 0u);
    EXPECT_TRUE(wrong.empty()) << fmt::format("{}", fmt::join(wrong, "\n"));
}

}  // namespace
