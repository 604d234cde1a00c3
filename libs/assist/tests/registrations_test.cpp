#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assist/registrations.hpp"
#include "script/script_engine.hpp"
#include "script/script_frame.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

// The script functions of the mix diagnostics and the assistants.
constexpr const char* kAssistantFunctions[] = {
    "audibility", "vocal_ride", "band_owners", "cc_to_volume", "master_to_lufs", "stereo_report", "ab_set",
    "ab_play", "ab_select", "ab_stop", "ab_clear", "ab_status", "ab_compare", "find_tempo", "confirm_grid",
    "grid", "auto_tempo", "set_time_signature", "timing_report", "align_to_grid", "reference_dynamics",
    "wait_for_sound", "drum_map", "humanize_midi", "noise_report", "set_patch", "patch", "set_patch_param",
    "check_patch", "patch_reference", "patch_examples", "set_role", "remove_role", "clear_roles", "roles",
    "roles_at", "tracks_with_role", "set_clip_role", "clear_clip_role", "clip_roles", "role_names", "audition",
    "sound_profile", "sound_compare", "describe_file", "describe_track", "describe_tracks", "save_spectrogram",
    "hit_compare", "ducking_report", "part_presence", "chain_report", "note_details", "chord_map",
    "bass_from_di", "align_reference", "confirm_reference", "forget_reference", "reference_shift",
    "references", "add_part", "remove_part", "rename_part", "parts", "part_at", "set_part_level", "part_level",
    "part_levels", "clear_part_levels", "set_note", "note", "set_plugin_note", "plugin_note", "notes",
    "smear_report", "harshness_report", "reference_stems",
};

// A session of two tracks, with the assistants' functions installed for every engine.
struct Fixture {
    Fixture() { std::call_once(installed(), assist::install_script_functions); }
    static std::once_flag& installed() {
        static std::once_flag flag;
        return flag;
    }
    script::testing::TempFolder dir;
    script::SharedSession shared =
        script::share_session(script::testing::make_session(script::testing::two_tracks(), dir.path));
};

// Registering a form again silently replaces the first, and two modules registering one name
// make one of them unreachable or its forms mixed with another's: every name has one module.
TEST(ScriptFunctions, EveryNameBelongsToOneModuleAndNoFormIsRegisteredTwice) {
    const Fixture f;
    const script::SharedSession& shared = f.shared;

    std::map<std::string, std::size_t> owner;
    std::vector<std::string> in_two_modules, registered_again;
    const std::vector<script::EngineRegistration> modules = script::script_function_modules();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        rhai::Engine engine;
        script::Registrar r{engine, shared};
        modules[i](r);
        for (const std::string& name : engine.replaced_functions()) registered_again.push_back(name);
        for (const std::string& name : engine.function_names())
            if (!owner.emplace(name, i).second) in_two_modules.push_back(name);
    }
    EXPECT_TRUE(in_two_modules.empty()) << fmt::format("{}", fmt::join(in_two_modules, ", "));
    EXPECT_TRUE(registered_again.empty()) << fmt::format("{}", fmt::join(registered_again, ", "));
    EXPECT_TRUE(script::build_script_engine(shared)->replaced_functions().empty());

    // The assistants' functions, each under the one name kept where two were given.
    std::vector<std::string> missing;
    for (const char* name : kAssistantFunctions)
        if (!owner.contains(name)) missing.push_back(name);
    EXPECT_TRUE(missing.empty()) << fmt::format("{}", fmt::join(missing, ", "));
}

// After a failure while the session was held, every assistant function answers with the lock
// text before it reads the project; calls that must refuse their arguments first keep doing so.
TEST(ScriptFunctions, AssistantsAnswerThatTheSessionLockIsPoisoned) {
    const Fixture f;
    const script::SharedSession& shared = f.shared;
    auto engine = script::build_script_engine(shared);
    try {
        auto guard = shared.lock();
        throw std::runtime_error("fault while holding the session");
    } catch (const std::runtime_error&) {
    }
    std::vector<std::string> other;
    for (const char* call : {
             "audibility()", "vocal_ride(1)", "band_owners()", "cc_to_volume(1)", "master_to_lufs(-14)",
             "stereo_report()", "ab_set()", "ab_status()", "ab_compare([#{name: \"a\"}, #{name: \"b\"}], #{})",
             "find_tempo()", "confirm_grid(120.0, 0.0)", "grid()", "auto_tempo()", "set_time_signature(6, 8)",
             "timing_report(1)", "align_to_grid(1)", "reference_dynamics(\"r.wav\")", "drum_map(1)",
             "humanize_midi(1, #{})", "noise_report()", "set_patch(1, \"saws\")", "patch(1)",
             "set_patch_param(1, \"cutoff\", 0.5)", "set_role(1, \"Lead Vocal\")", "roles(1)", "roles_at(1, 0.0)",
             "tracks_with_role(\"Lead Vocal\")", "clip_roles(1)", "audition(1, \"C4\")", "sound_compare(1, \"x.wav\")",
             "describe_track(1)", "describe_tracks()", "hit_compare(1, \"r.wav\")", "ducking_report(1)",
             "part_presence(1, \"r.wav\")", "chain_report(1)", "note_details(1)", "chord_map()", "bass_from_di(1)",
             "align_reference(\"r.wav\")", "confirm_reference(\"r.wav\", 0.0)", "forget_reference(\"r.wav\")",
             "reference_shift(\"r.wav\")", "references()", "add_part(\"Verse\", 0.0, 4.0)", "parts()", "part_at(1.0)",
             "set_part_level(1, \"Verse\", 2.0)", "part_levels()", "set_note(1, \"x\")", "note(1)", "notes()",
             "smear_report()", "harshness_report()", "reference_stems(\"r.wav\")",
             "wait_for_sound(\"builtin:drums\", 36)", "describe_file(\"a.wav\")", "save_spectrogram(\"x.png\")",
         }) {
        auto r = engine->eval(call);
        if (r || r.error().message != "session lock is poisoned")
            other.push_back(fmt::format("{}: {}", call, r ? std::string("no error") : r.error().message));
    }
    EXPECT_TRUE(other.empty()) << fmt::format("{}", fmt::join(other, "\n"));
}

}  // namespace
