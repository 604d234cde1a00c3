// Every script function that takes an ID answers one that names nothing as its row says: the
// lookup's "{kind} {id} not found", or the project model's "{kind} {id} was not found" where the
// row lets an edit name it. The table holds the functions whose answer is another.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assist/tests/engine_fixture.hpp"
#include "testsupport/audio_fixture.hpp"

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
    const std::regex missing(R"((track|clip|MIDI clip|video clip|source|plugin insert) 9999 not found)");
    // the edits whose rows leave the answer to the project model ("... was not found"); every
    // other function looks the ID up itself ("... not found")
    const std::regex edited(R"((track|clip|plugin insert) 9999 was not found)");
    const std::set<std::string> model_answers = {
        "add_clip", "bring_clip_to_front", "move_clip", "remove_clip", "remove_track", "rename_track", "set_clip_fades",
        "set_clip_mute", "set_gain", "set_mute", "set_pan", "set_solo", "set_pitch_map", "unfollow_level", "unfollow_pitch",
        "set_compressor", "set_clip_gain", "set_clip_color", "set_track_color", "set_clip_role", "clear_clip_role",
        "set_warp", "set_clip_algorithm", "move_plugin"};
    std::vector<std::string> wrong;
    std::size_t checked = 0;
    for (const auto& [name, kinds] : f.engine->function_forms()) {
        if (std::find(kinds.begin(), kinds.end(), rhai::Kind::Int) == kinds.end()) continue;
        if (name == "sleep_ms") continue;  // a time, and only a time
        const std::string call = missing_id_call(name, kinds);
        f.start(script::testing::two_tracks());
        const std::string error = f.error_of(call);
        auto it = other_answers().find(call);
        bool right = std::regex_match(error, model_answers.contains(name) ? edited : missing);
        if (it != other_answers().end())
            right = it->second.starts_with('*') ? error.ends_with(it->second.substr(1)) : error == it->second;
        if (!right) wrong.push_back(fmt::format("{{\"{}\", \"{}\"}},", call, error));
        ++checked;
    }
    EXPECT_GT(checked, 0u);
    EXPECT_TRUE(wrong.empty()) << fmt::format("{}", fmt::join(wrong, "\n"));
}

// A project where every kind of ID names something, and the calls of the functions that take
// them: each placeholder in turn names nothing ({9}), and a clip placeholder names a clip of the
// other kind (an audio clip's a MIDI clip, a MIDI clip's an audio clip).
struct Named {
    std::map<char, std::int64_t> ids;
    // The text with each placeholder {x} written as its ID, and {9} as 9999.
    std::string fill(const std::string& form) const {
        std::string out;
        for (std::size_t i = 0; i < form.size(); ++i) {
            const bool placeholder = form[i] == '{' && i + 2 < form.size() && form[i + 2] == '}';
            if (!placeholder) {
                out += form[i];
                continue;
            }
            out += form[i + 1] == '9' ? "9999" : std::to_string(ids.at(form[i + 1]));
            i += 2;
        }
        return out;
    }
};

// Track 1 holds insert 500, audio clip {c} with two analysed notes and a send to bus {b}; track
// 2 holds audio clip {d} and MIDI clip {m} with a note and a controller change; {f} is a folder.
Named name_everything(assist::testing::EngineFixture& f) {
    model::Project p = script::testing::two_tracks();
    model::PluginInsert insert;
    insert.id = model::InsertId{500};
    insert.plugin = {.path = "none.clap", .id = "com.example.none", .name = "None"};
    p.tracks[0].inserts.push_back(insert);
    script::testing::write_test_wav(f.dir.path / "tone.wav", 48000, 48000);
    f.start(p);
    auto made = f.engine->eval(R"(
        let s = import_audio("tone.wav");
        let c = add_clip(1, s, "lead", 0, 1);
        let d = add_clip(2, s, "bass", 0, 1);
        set_pitch_map(c, [[0.1, 0.3, 60.0, 0.0], [0.4, 0.6, 62.0, 0.0]]);
        let m = add_midi_clip(2, 0, 4);
        add_midi_note(m, 0, 1, 60, 100);
        add_midi_control(m, 0, 7, 64);
        let b = add_group_track("Bus");
        set_send(1, b, -6.0);
        [s, c, d, m, b, add_folder_track("Folder")]
    )");
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message);
    Named n{{{'t', 1}, {'u', 2}, {'i', 500}, {'n', 0}, {'k', 0}}};
    const std::string keys = "scdmbf";
    for (std::size_t k = 0; k < keys.size() && made; ++k) n.ids[keys[k]] = made->as_array()[k].as_int();
    return n;
}

// {t} {u} tracks, {b} a bus, {f} a folder, {c} {d} audio clips, {m} a MIDI clip, {s} a source,
// {i} an insert, {n} an analysed note of {c}, {k} an index or position that is there.
const std::vector<std::string>& forms_with_ids() {
    static const std::vector<std::string> forms = {
        "add_clip({t}, {s}, \"x\", 0, 1)", "source_duration({s})",
        "set_output({t}, {b})", "set_track_folder({t}, {f})", "move_track_below({t}, {u})",
        "set_send({t}, {b}, -3)", "set_send_muted({t}, {b}, true)", "remove_send({t}, {b})",
        "automate_send({t}, {b}, [])", "send_automation({t}, {b})",
        "remove_mixer_point({t}, \"volume\", {k})",
        "move_clip({c}, {u}, 0)", "remove_clip({c})", "set_clip_mute({c}, true)", "clip_muted({c})",
        "bring_clip_to_front({c})", "make_clip_mono({c})", "set_clip_fades({c}, 0, 0)", "clip_fades({c})",
        "set_clip_gain({c}, 1)", "set_clip_color({c}, \"#102030\")", "split_clip({c}, 0.5)",
        "size_clip({c}, 0, 2)", "trim_clip({c}, 0, 0, 0.5)", "crossfade_video({c})",
        "warp_points({c})", "set_warp({c}, [[0, 0], [1, 1]])", "reset_warp({c})", "stretch_clip({c}, 1.5)",
        "add_warp_point({c}, 0.5, 0.5)", "set_warp_point({c}, {k}, 0, 0)", "remove_warp_point({c}, {k})",
        "set_clip_pitch({c}, 1)", "set_pitch_map({c}, [])", "set_clip_algorithm({c}, \"voice\")",
        "clip_algorithm({c})", "set_clip_transpose({c}, 1)", "set_clip_transpose({c}, 1, 1)", "clip_transpose({c})",
        "detect_notes({c})", "detect_voices({c})", "pitch_notes({c})", "quantize_pitch({c}, \"A minor\", 0.5)",
        "straighten({c}, 0.5)", "vibrato({c}, 1)", "shift_formants({c}, 10)", "tilt_notes({c}, 1)",
        "notes_gain({c}, -1)", "reset_notes({c}, [{n}])",
        "shift_note({c}, {n}, 10)", "set_note_shift({c}, {n}, 10)", "split_note({c}, {n}, 0.2)",
        "merge_notes({c}, {n})", "move_note({c}, {n}, 0.01)", "set_note_start({c}, {n}, 0.01)",
        "set_note_duration({c}, {n}, 0.2)", "note_timeline({c}, {n})", "straighten_note({c}, {n}, 0.5)",
        "note_vibrato({c}, {n}, 1)", "note_formants({c}, {n}, 10)", "note_tilt({c}, {n}, 1)",
        "note_gain({c}, {n}, -1)", "draw_note({c}, {n}, [])", "note_drawing({c}, {n})",
        "align({c}, {d})", "align_all({c}, [{d}])", "match_pitch({c}, {d})",
        "follow_level({c}, {d})", "unfollow_level({c})", "level_follow({c})",
        "follow_pitch({c}, {d})", "unfollow_pitch({c})", "pitch_follow({c})",
        "extract_midi({c})", "extract_midi({c}, [{n}])", "quantize_to_midi({c}, {u}, 0.5)",
        "quantize_to_midi({c}, {u}, 0.5, [{n}])",
        "midi_clip_info({m})", "move_midi_clip({m}, {t}, 0)", "resize_midi_clip({m}, 2)", "remove_midi_clip({m})",
        "add_midi_note({m}, 1, 1, 60, 1)", "set_midi_notes({m}, [])", "midi_notes({m})", "remove_midi_note({m}, {k})",
        "add_midi_control({m}, 1, 7, 1)", "set_midi_controls({m}, [])", "midi_controls({m})",
        "remove_midi_control({m}, {k})", "export_midi_clip({m}, \"one.mid\")",
        "add_plugin({t}, \"x\", {k})", "move_plugin({i}, {u}, {k})", "set_sidechain({i}, {u})",
        "remove_automation_point({i}, 0, {k})",
    };
    return forms;
}

// The answers that are not "{kind} {id} not found" (or the model's "... was not found").
const std::map<std::string, std::string>& row_answers() {
    static const std::map<std::string, std::string> answers = {
        {"automate_send({t}, {9}, [])", "track {t} has no send to 9999"},
        {"set_send_muted({t}, {9}, true)", "track {t} has no send to 9999"},
        // edits that leave the lookup to the project model
        {"move_clip({c}, {9}, 0)", "track 9999 was not found"},
        {"move_clip({9}, {u}, 0)", "clip 9999 was not found"},
        {"set_clip_gain({9}, 1)", "clip 9999 was not found"},
        {"set_clip_color({9}, \"#102030\")", "clip 9999 was not found"},
        {"move_plugin({9}, {u}, {k})", "plugin insert 9999 was not found"},
        {"move_plugin({i}, {9}, {k})", "track 9999 was not found"},
        // a send that is not there is removed as nothing, and its lane reads as empty
        {"remove_send({t}, {9})", "<no error>"},
        {"send_automation({t}, {9})", "<no error>"},
        {"remove_mixer_point({t}, \"volume\", {9})", "automation point index is out of range"},
        // a MIDI clip is removed, muted, coloured and split as an audio clip is
        {"remove_clip({m})", "<no error>"},
        {"set_clip_mute({m}, true)", "<no error>"},
        {"set_clip_color({m}, \"#102030\")", "<no error>"},
        {"split_clip({m}, 0.5)", "<no error>"},
        {"clip_fades({9})", "clip 9999 is not an audio clip"},
        {"clip_fades({m})", "clip {m} is not an audio clip"},
        {"crossfade_video({9})", "video clip 9999 not found"},
        {"crossfade_video({m})", "video clip {m} not found"},
        {"set_warp_point({c}, {9}, 0, 0)", "warp point index out of range"},
        {"remove_warp_point({c}, {9})", "only interior warp points can be removed"},
        {"remove_midi_note({m}, {9})", "MIDI note index is out of range"},
        {"remove_midi_control({m}, {9})", "MIDI controller change index is out of range"},
        {"add_plugin({t}, \"x\", {9})", "insert position is out of range"},
        {"move_plugin({i}, {u}, {9})", "invalid project: insert position is out of range"},
        {"remove_automation_point({i}, 0, {9})", "automation point index is out of range"},
    };
    return answers;
}

std::string missing_answer(char kind) {
    switch (kind) {
    case 't': case 'u': case 'b': case 'f': return "track 9999( was)? not found";
    case 'c': case 'd': return "clip 9999( was)? not found";
    case 'm': return "MIDI clip 9999 not found";
    case 's': return "source 9999( was)? not found";
    case 'i': return "plugin insert 9999( was)? not found";
    case 'n': return "note 9999 does not exist or is not analysed";
    default: return "(an index has its row's answer)";
    }
}

TEST(ScriptFunctions, EachIdOfACallIsLookedUpForItsOwnKind) {
    assist::testing::EngineFixture f;
    const Named named = name_everything(f);
    std::vector<std::string> wrong;
    for (const std::string& form : forms_with_ids()) {
        for (std::size_t at = form.find('{'); at != std::string::npos; at = form.find('{', at + 1)) {
            const char kind = form[at + 1];
            // the placeholder written instead, and the answer unless the row gives another
            std::vector<std::pair<char, std::string>> variants = {{'9', missing_answer(kind)}};
            // a clip of the other kind is named as such where the function looks the clip up
            // itself; an edit the project model looks up finds no clip of its kind
            if (kind == 'c')
                variants.push_back({'m', fmt::format("clip {0}( was)? not found|clip {0} is not an audio clip",
                                                     named.ids.at('m'))});
            if (kind == 'm') variants.push_back({'c', fmt::format("clip {} is not a MIDI clip", named.ids.at('c'))});
            for (const auto& [with, answer] : variants) {
                std::string variant = form;
                variant[at + 1] = with;
                name_everything(f);
                const std::string error = f.error_of(named.fill(variant));
                auto row = row_answers().find(variant);
                const bool right = row == row_answers().end() ? std::regex_match(error, std::regex(answer))
                                                              : error == named.fill(row->second);
                if (!right) wrong.push_back(fmt::format("{}: {}", variant, error));
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << fmt::format("{}", fmt::join(wrong, "\n"));
}

}  // namespace
