/*
 * Renders several variants of one project range, matches their loudness to the first, and plays
 * them from a looping audition graph. A script call parses its options, locks the session, and for
 * each variant opens a batch, applies the changes, renders and rolls back. The renders then go
 * through measuring and gain matching into the session's A/B state. Playback and the status calls
 * read that same state. A set has to be stored before a variant can be played or selected, and
 * storing a new one stops the running audition first.
 */
#include "measure/ab_compare.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "analysis/loudness.hpp"
#include "analysis/measurement_json.hpp"
#include "measure/fn_measure.hpp"
#include "measure/item_compare.hpp"
#include "measure/measure_compare.hpp"
#include "measure/render_layer.hpp"
#include "measure/report_frame.hpp"
#include "graph/decode.hpp"
#include "graph/source_prep_graph.hpp"
#include "graph/wav_writer.hpp"
#include "model/edit.hpp"
#include "script/batch.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "script/versions.hpp"
#include "core/start_up.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;
namespace fs = std::filesystem;

AppError invalid(std::string text) { return AppError::invalid(std::move(text)); }

// Accepts an empty list and keeps duplicates as they come. One entry of the wrong kind or below
// zero fails the whole list, since a negative number would wrap to a huge ID in the unsigned cast.
AppResult<std::vector<std::uint64_t>> read_id_list(const rhai::Value& value, std::string_view label) {
    const rhai::Value& v = value.flat();
    const auto bad = [&] { return std::unexpected(invalid(fmt::format("{} is a list of IDs", label))); };
    if (!v.is_array()) return bad();
    std::vector<std::uint64_t> ids;
    for (const rhai::Value& item : v.as_array()) {
        const rhai::Value& i = item.flat();
        if (!i.is_int() || i.as_int() < 0) return bad();
        ids.push_back(static_cast<std::uint64_t>(i.as_int()));
    }
    return ids;
}

// Returns an empty string when the text is blank. For "  Mix A " first is 2 and last is 6, so 6 -
// 2 + 1 = 5 characters are kept: "Mix A".
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// A NaN channel is passed over in favour of the other one, because std::max would give an answer
// that depends on argument order. With both NaN the result is NaN, and a later test for a peak
// above 0 is then false.
double larger_peak(const analysis::Measurement& m) {
    if (std::isnan(m.true_peak_right_dbtp)) return m.true_peak_left_dbtp;
    if (std::isnan(m.true_peak_left_dbtp)) return m.true_peak_right_dbtp;
    return std::max(m.true_peak_left_dbtp, m.true_peak_right_dbtp);
}

// The folder's files, one per variant: "{folder}/{nn} {name}.wav"; nothing may exist there yet.
AppResult<std::vector<fs::path>> check_ab_files_free(const script::ScriptSession& session, const std::string& folder,
                                                     const std::vector<std::string>& names) {
    return numbered_item_paths(session.base_folder, folder, names);
}

// Every pitch note of every clip made neutral, inside a batch of its own.
AppResult<void> neutralise_all_pitch_notes(script::ScriptSession& session) {
    // New maps are collected first and applied after the loops, so the project's tracks and clips
    // are not edited while they are being iterated.
    std::vector<std::pair<model::ClipId, model::PitchMap>> changes;
    for (const model::Track& t : session.project().tracks)
        for (const model::Clip& c : t.clips) {
            model::PitchMap map = c.pitch_map;
            bool changed = false;
            for (std::size_t i = 0; i < map.notes.size(); ++i) {
                // The const access is for reading; the mutable one further down is reached only
                // for a note that really changes. The reference must not be used after that
                // assignment, which overwrites the note it points to.
                const model::PitchNote& old = std::as_const(map.notes)[i];
                // Timing, detected pitch and voice stay as they were; the rest goes to fixed
                // values. The initialiser is positional, so it has to follow the field order of
                // PitchNote.
                model::PitchNote neutral{old.start_sec, old.end_sec, old.pitch_midi, 0.0, old.voice_id, 0.0, 1.0,
                                         0.0, 0.0, 0.0, {}};
                if (neutral == old) continue;
                map.notes[i] = std::move(neutral);
                changed = true;
            }
            if (changed) changes.emplace_back(c.id, std::move(map));
        }
    // With nothing to change no edit is applied, so a project without altered pitch notes passes
    // through untouched.
    if (changes.empty()) return {};
    model::edits::Batch batch;
    for (auto& [clip, map] : changes) batch.edits.push_back(model::edits::SetClipPitchMap{clip, std::move(map)});
    return script::apply_session_edit(session, std::move(batch));
}

// Stops at the first edit that fails and leaves the earlier ones in place; undoing them is left to
// the caller's batch rollback. It must therefore run inside a batch. Tuning comes last, and only a
// variant with tuning set to false touches the pitch notes.
AppResult<void> apply_variant_changes(script::ScriptSession& session, const AbVariant& v) {
    for (std::uint64_t id : v.bypass)
        if (auto done = script::apply_session_edit(session, model::edits::SetPluginBypass{model::InsertId{id}, true}); !done)
            return done;
    for (std::uint64_t id : v.mute)
        if (auto done = script::apply_session_edit(session, model::edits::SetTrackMuted{model::TrackId{id}, true}); !done)
            return done;
    if (!v.tuning) return neutralise_all_pitch_notes(session);
    return {};
}

// Renders the project as it stands at the time of the call, so the variant's edits must already be
// applied and not yet rolled back. The project copy is made first because both the graph
// preparation and the cached render work from it.
AppResult<StereoPair> render_ab_range(script::ScriptSession& session, const RenderOptions& options) {
    RenderProgressScope progress(session, "A/B");
    RenderCopy copy = project_copy_for_render(session);
    auto graph = prepare_render_input(session, copy, options);
    if (!graph) return std::unexpected(graph.error());
    auto rendered = render_memory_cached(session, copy, *graph, options);
    if (!rendered) return std::unexpected(rendered.error());
    return std::move(rendered->audio);
}

// Closes every batch the variant left open, its own last; a batch committed by the edit function
// cannot take the variant's changes with it, since commits of the variant's level are refused.
AppResult<void> roll_back_to(script::ScriptSession& session, std::size_t depth) {
    // The edit function may have opened batches of its own, so there can be more than one to
    // close. Starting from depth 0 with one left open, the depth is 2 and the loop runs twice. It
    // ends early if a rollback fails.
    while (session.controller.batch_depth() > depth)
        if (auto done = script::rollback_batch_in_session(session); !done) return done;
    return {};
}

}  // namespace

std::string_view ab_loudness_name(AbLoudness mode) {
    switch (mode) {
        case AbLoudness::Integrated: return "integrated";
        case AbLoudness::ShortTermMax: return "short_term_max";
        case AbLoudness::Rms: return "rms";
        case AbLoudness::None: return "none";
    }
    return "none";
}

// The target, each matching gain and the reported level before matching are all taken from here,
// so they stay comparable within a mode.
std::optional<double> ab_level(AbLoudness mode, const analysis::Measurement& m) {
    switch (mode) {
        case AbLoudness::Integrated: return m.integrated_lufs;
        case AbLoudness::ShortTermMax: return m.short_term_max_lufs;
        case AbLoudness::Rms: {
            // The channels are averaged as power, not as decibels. With left at -20 dB and right
            // silent at minus infinity this is (0.01 + 0) * 0.5 = 0.005, which gives about -23 dB.
            const double p = (std::pow(10.0, m.rms_left_db / 10.0) + std::pow(10.0, m.rms_right_db / 10.0)) * 0.5;
            // Written as a negated test so that NaN is caught along with zero; the logarithm of
            // zero would give minus infinity as a level.
            if (!(p > 0.0)) return std::nullopt;
            return 10.0 * std::log10(p);
        }
        case AbLoudness::None: return std::nullopt;
    }
    return std::nullopt;
}

// Keys may come in any order, and one that is not known is an error, so a misspelt key cannot be
// silently ignored. Keys left out keep the defaults of AbVariant: nothing bypassed or muted, and
// tuning on.
AppResult<AbVariant> read_ab_variant(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    if (!v.is_map()) return std::unexpected(invalid("a variant is #{name, edit, bypass, mute, tuning}"));
    AbVariant out;
    for (const auto& [key, entry] : v.as_map()) {
        const rhai::Value& e = entry.flat();
        if (key == "bypass") {
            auto ids = read_id_list(e, "bypass");
            if (!ids) return std::unexpected(ids.error());
            out.bypass = std::move(*ids);
        } else if (key == "edit") {
            if (!e.is_fn_ptr()) return std::unexpected(invalid("edit is a function"));
            out.edit = e.as_fn_ptr();
        } else if (key == "mute") {
            auto ids = read_id_list(e, "mute");
            if (!ids) return std::unexpected(ids.error());
            out.mute = std::move(*ids);
        } else if (key == "name") {
            // A name that is not a string is taken in its display form, so the number 3 becomes
            // "3".
            out.name = e.is_string() ? e.as_string() : e.to_display();
        } else if (key == "tuning") {
            if (!e.is_bool()) return std::unexpected(invalid("tuning is true or false"));
            out.tuning = e.as_bool();
        } else {
            return std::unexpected(
                invalid(fmt::format("unknown variant key {} (name, edit, bypass, mute, tuning)", key)));
        }
    }
    // Catches a missing name as well as a blank one. Trimming serves this test only; the name is
    // stored with its spaces.
    if (trimmed(out.name).empty()) return std::unexpected(invalid("a variant needs a name"));
    return out;
}

// Creates the state on first use, so callers need no null check. The reference stays good while
// the session holds this same state object.
AbState& session_ab_state(script::ScriptSession& session) {
    if (!session.ab_state) session.ab_state = std::make_shared<AbState>();
    return *session.ab_state;
}

AppResult<const AbSet*> store_ab_comparison(script::ScriptSession& session, const RenderOptions& options,
                                            std::vector<std::pair<std::string, StereoPair>> renders, AbLoudness mode,
                                            const std::optional<std::string>& folder) {
    // Checked here as well as in the script call, since this function can be called directly and
    // the code below takes the first variant without testing for an empty list.
    if (renders.size() < 2 || renders.size() > kMaxAbVariants)
        return std::unexpected(invalid(fmt::format("an A/B set has 2 to {} variants", kMaxAbVariants)));
    std::vector<fs::path> paths;
    // The file names are settled before any measuring, so a taken path fails the call before work
    // is done or a file is written. The paths keep the order of the renders, which lets the later
    // loop pair them by index.
    if (folder) {
        std::vector<std::string> names;
        for (const auto& r : renders) names.push_back(r.first);
        auto free = check_ab_files_free(session, *folder, names);
        if (!free) return std::unexpected(free.error());
        paths = std::move(*free);
    }
    const std::uint32_t rate = session.project().sample_rate;
    AbSet set;
    set.loudness = mode;
    set.sample_rate = rate;
    set.start = options.start;
    for (auto& [name, pair] : renders) {
        AbVariantResult v;
        v.name = name;
        // Measuring has to come before the two moves, which empty the pair's channels.
        v.before = analysis::measure_loudness(pair.left, pair.right, rate);
        v.left = std::make_shared<const std::vector<float>>(std::move(pair.left));
        v.right = std::make_shared<const std::vector<float>>(std::move(pair.right));
        set.variants.push_back(std::move(v));
    }
    // The first variant sets the target, so its own gain comes out as 0 dB. In the None mode the
    // target is reported as 0. If the first variant has no level, the target stays absent and no
    // variant is adjusted.
    const std::optional<double> first = ab_level(mode, set.variants.front().before);
    if (mode == AbLoudness::None) set.target = 0.0;
    else set.target = first;
    const bool matching = mode != AbLoudness::None && set.target.has_value();
    for (std::size_t i = 0; i < set.variants.size(); ++i) {
        AbVariantResult& v = set.variants[i];
        // With the target at -14 and this variant at -20 the gain is +6 dB. At -60 the difference
        // would be 46 dB, which is cut to 24. A variant without a level keeps a gain of 0.
        const auto level = ab_level(mode, v.before);
        // A near-silent variant would otherwise be raised without limit.
        if (matching && level) v.gain_db = std::clamp(*set.target - *level, kMinAbGainDb, kMaxAbGainDb);
        // Converts decibels to an amplitude factor: +6 dB gives about 2.0 and the upper limit of
        // +24 dB about 15.8.
        const float factor = std::pow(10.0f, static_cast<float>(v.gain_db) / 20.0f);
        // The gain is applied to copies, because the stored renders stay raw: the player applies
        // gain_db itself, and scaling them here would count it twice.
        std::vector<float> left(*v.left), right(*v.right);
        for (float& x : left) x *= factor;
        for (float& x : right) x *= factor;
        v.after = analysis::measure_loudness(left, right, rate);
        if (folder) {
            const StereoPair matched{std::move(left), std::move(right)};
            if (auto written = write_stereo_float_wav(paths[i], matched, rate); !written)
                return std::unexpected(written.error());
            v.file = paths[i];
        }
    }
    // The end follows from the rendered length, not from the requested range. A render of 96000
    // frames at 48000 Hz starting at 10 s ends at 12 s.
    set.end = set.start + static_cast<double>(set.variants.front().left->size()) / static_cast<double>(rate);
    // Reached only once everything has been measured and written, so a failure above leaves the
    // earlier set and its audition alone. The player goes first because its index refers to the
    // set about to be replaced.
    stop_ab_audition(session);
    AbState& state = session_ab_state(session);
    state.set = std::move(set);
    // The pointer leads into the session's state and is good only until the set is replaced or
    // cleared.
    return &*state.set;
}

// The difference is taken between measurements after matching, so it shows what remains once
// loudness is evened out. For index 0 the variant is compared with itself.
nlohmann::json ab_variant_json(AbLoudness mode, const analysis::Measurement& first_after, std::size_t index,
                               const AbVariantResult& v) {
    nlohmann::json j = nlohmann::json::object();
    j["index"] = index;
    j["name"] = v.name;
    j["level_before"] = analysis::rounded_3(ab_level(mode, v.before));
    j["integrated_before_lufs"] = analysis::rounded_3(v.before.integrated_lufs);
    j["gain_db"] = analysis::rounded_3(v.gain_db);
    const double peak = larger_peak(v.after);
    j["true_peak_after_dbtp"] = analysis::rounded_3(peak);
    // Tested on the peak before rounding, so a tiny overshoot still counts even if the rounded
    // figure reads 0.
    j["over_0_dbtp"] = peak > 0.0;
    j["after"] = analysis::measurement_json(v.after);
    j["difference"] = measurement_difference_json(v.after, first_after);
    j["file"] = v.file ? nlohmann::json(script::display_path(*v.file)) : nlohmann::json();
    return j;
}

// The first variant is looked up only inside the loop, so a set without variants gives an empty
// array.
nlohmann::json ab_result_map(const AbSet& set) {
    nlohmann::json j = nlohmann::json::object();
    j["start"] = set.start;
    j["end"] = set.end;
    j["loudness"] = std::string(ab_loudness_name(set.loudness));
    j["target"] = analysis::rounded_3(set.target);
    nlohmann::json variants = nlohmann::json::array();
    for (std::size_t i = 0; i < set.variants.size(); ++i)
        variants.push_back(ab_variant_json(set.loudness, set.variants.front().after, i, set.variants[i]));
    j["variants"] = std::move(variants);
    return j;
}

// ---- the A/B player

AppResult<graph::SharedRenderGraph> build_ab_audition_graph(const AbSet& set, std::size_t selected) {
    model::Project p = model::project_new("A/B", set.sample_rate, 120.0);
    graph::AudioMap audio;
    // Every clip gets the length of the first variant's render.
    const double duration =
        static_cast<double>(set.variants.front().left->size()) / static_cast<double>(set.sample_rate);
    for (std::size_t i = 0; i < set.variants.size(); ++i) {
        const AbVariantResult& v = set.variants[i];
        // Source, track and clip share one number counted from 1, so variant 0 has ID 1 and the
        // hash "ab-1".
        const std::uint64_t n = i + 1;
        model::AudioSource source;
        source.id = model::AudioSourceId{n};
        source.path = v.name + ".wav";
        source.content_hash = fmt::format("ab-{}", n);
        source.channels = 2;
        source.sample_rate = set.sample_rate;
        source.duration_frames = v.left->size();
        p.audio_sources.push_back(source);
        // The graph shares nothing with the player's set: a switch copies the renders once.
        auto decoded = graph::audio_from_channels(set.sample_rate, {*v.left, *v.right});
        if (!decoded) return std::unexpected(invalid(decoded.error().message()));
        audio.emplace(source.id, *decoded);
        model::Track track = model::track_new_owned_name(model::TrackId{n}, std::string(v.name));
        track.muted = i != selected;
        model::Clip clip = script::make_audio_clip(model::ClipId{n}, v.name, source.id, 0.0, 0.0, duration);
        // Repeats the limit used when the set was stored, since this function takes any set and
        // the clip gain must stay within the player's range.
        clip.gain_db = static_cast<float>(std::clamp(v.gain_db, kMinAbGainDb, kMaxAbGainDb));
        track.clips.push_back(std::move(clip));
        p.tracks.push_back(std::move(track));
    }
    auto prepared = graph::prepare_sources(p, audio);
    if (!prepared) return std::unexpected(invalid(prepared.error().message()));
    return std::make_shared<const graph::RenderGraph>(std::move(*prepared));
}

AppResult<void> ab_select_variant(script::ScriptSession& session, std::size_t index) {
    AbState& state = session_ab_state(session);
    if (!state.set) return std::unexpected(invalid("there is no A/B set"));
    if (index >= state.set->variants.size()) return std::unexpected(invalid("no such variant"));
    // Built even when no player is open, so a variant that cannot be prepared is reported either
    // way. Without a player the selection is not remembered; the call only checks it.
    auto graph = build_ab_audition_graph(*state.set, index);
    if (!graph) return std::unexpected(graph.error());
    if (!state.player) return {};
    auto swapped = engine::swap_live_graph(*state.player->owner.controller, *graph, 120.0, std::nullopt);
    if (!swapped) return std::unexpected(invalid(swapped.error().message()));
    // Updated only after the swap has succeeded, so on failure the index still names the variant
    // last put in the player.
    state.player->index = index;
    return {};
}

namespace {

// A device that has not run the play command within this time is reported as not answering.
constexpr std::chrono::seconds kDeviceAnswer{5};

// Polls every millisecond. The state is read before the deadline is tested, so a device that
// already plays is accepted at once. The steady clock keeps the limit independent of changes to
// the system time.
bool wait_until_playing(engine::TransportController& controller) {
    const auto deadline = std::chrono::steady_clock::now() + kDeviceAnswer;
    while (!engine::read_transport_state(controller).playing) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

AppResult<void> ab_play_variant(script::ScriptSession& session, std::size_t index) {
    AbState& state = session_ab_state(session);
    if (!state.set || state.set->variants.empty())
        return std::unexpected(invalid("there is no A/B set; make one with ab_compare"));
    if (index >= state.set->variants.size()) return std::unexpected(invalid("no such variant"));
    // The project's own playback is stopped so that it does not sound together with the audition.
    // Its result is dropped on purpose: the audition goes ahead either way.
    if (session.playback) (void)script::send_transport_command(session, engine::TransportCommand::stop());
    // An open player is reused: the graph is swapped first and play is sent after, so the device
    // is not reopened and the requested variant is the one that starts.
    if (state.player) {
        if (auto selected = ab_select_variant(session, index); !selected) return selected;
        if (auto played = engine::push_transport_command(*state.player->owner.controller,
                                                          engine::TransportCommand::play());
            !played)
            return std::unexpected(invalid(played.error().message()));
        return {};
    }
    auto graph = build_ab_audition_graph(*state.set, index);
    if (!graph) return std::unexpected(graph.error());
    const std::uint64_t length = (*graph)->end_frame;
    auto owner = engine::spawn_device_owner(*graph, 120.0, engine::OutputOptions{});
    if (!owner) return std::unexpected(invalid(owner.error().message()));
    // The loop is set before play is sent, so it is in place from the start. It covers frame 0 to
    // the end of the graph.
    for (const auto& command : {engine::TransportCommand::set_loop(0, length), engine::TransportCommand::play()})
        if (auto pushed = engine::push_transport_command(*owner->controller, command); !pushed) {
            // The owner is still a local here and stop_ab_audition could not find it, so each
            // failure from this point on has to close the device itself.
            engine::close_device_owner(*owner);
            return std::unexpected(invalid(pushed.error().message()));
        }
    // The call returns once the audition is heard, so a status read right after it shows it playing.
    if (!wait_until_playing(*owner->controller)) {
        engine::close_device_owner(*owner);
        return std::unexpected(invalid("the output device did not start playing the audition"));
    }
    // Stored only once playback has been seen, so a failed start leaves no player behind and the
    // next call opens a device afresh.
    state.player = AbPlayer{std::move(*owner), index};
    return {};
}

// Does nothing on an empty slot, so it can be called repeatedly. The transport is stopped before
// the device is closed, and the close goes ahead even if the stop is not confirmed in time.
void close_player(std::optional<AbPlayer>& player) {
    if (!player) return;
    if (player->owner.controller) (void)engine::stop_and_wait(*player->owner.controller, std::chrono::milliseconds(300));
    engine::close_device_owner(player->owner);
    player.reset();
}

void stop_ab_audition(script::ScriptSession& session) { close_player(session_ab_state(session).player); }

// The player is stopped before the set goes, so no audition is left running without a set to
// select from.
void clear_ab_variants(script::ScriptSession& session) {
    stop_ab_audition(session);
    session_ab_state(session).set.reset();
}

std::optional<AbPlayerStatus> ab_player_status(script::ScriptSession& session) {
    AbState& state = session_ab_state(session);
    if (!state.player || !state.player->owner.controller) return std::nullopt;
    const engine::PlaybackState now = engine::read_transport_state(*state.player->owner.controller);
    // The position is in frames of the player's rate: 72000 at 48000 Hz is 1.5 s. A rate of 0
    // gives 0 instead of a division by zero. Since the audition loops, this is a place in the
    // loop, not the time listened.
    const double seconds =
        now.sample_rate > 0 ? static_cast<double>(now.frame) / static_cast<double>(now.sample_rate) : 0.0;
    return AbPlayerStatus{state.player->index, now.playing, seconds};
}

// ---- script functions

namespace {

// Holds the parsed arguments of ab_compare, read in full before the session is locked.
struct AbOptions {
    RenderOptions render;
    AbLoudness loudness = AbLoudness::Integrated;
    std::optional<std::string> folder;
    bool play = false;
    std::vector<AbVariant> variants;
};

// Relies on the registered signature: the first argument is an array and the second a map, so
// neither is checked again here. The three extra keys are handed to the shared render option
// parser and picked up from its extra map afterwards.
AppResult<AbOptions> read_ab_options(script::ScriptArgs args) {
    static const std::vector<std::string> keys{"loudness", "folder", "play"};
    auto render = parse_render_options(args[1].flat().as_map(), keys);
    if (!render) return std::unexpected(render.error());
    AbOptions out;
    out.render = std::move(*render);
    // The range options are shared with other renders, but a track selection is refused here; a
    // variant leaves tracks out through its mute list.
    if (!out.render.tracks.empty()) return std::unexpected(invalid("ab_compare has no tracks option"));
    if (auto ok = check_render_range(out.render); !ok) return std::unexpected(ok.error());
    if (auto it = out.render.extra.find("loudness"); it != out.render.extra.end()) {
        const rhai::Value& v = it->second.flat();
        const std::string text = v.is_string() ? v.as_string() : v.to_display();
        if (text == "integrated") out.loudness = AbLoudness::Integrated;
        else if (text == "short_term_max") out.loudness = AbLoudness::ShortTermMax;
        else if (text == "rms") out.loudness = AbLoudness::Rms;
        else if (text == "none") out.loudness = AbLoudness::None;
        else return std::unexpected(invalid(fmt::format("loudness is integrated, short_term_max, rms or none, not {}", text)));
    }
    if (auto it = out.render.extra.find("folder"); it != out.render.extra.end()) {
        const rhai::Value& v = it->second.flat();
        out.folder = v.is_string() ? v.as_string() : v.to_display();
    }
    if (auto it = out.render.extra.find("play"); it != out.render.extra.end()) {
        if (!it->second.flat().is_bool()) return std::unexpected(invalid("play is true or false"));
        out.play = it->second.flat().as_bool();
    }
    for (const rhai::Value& item : args[0].flat().as_array()) {
        auto variant = read_ab_variant(item);
        if (!variant) return std::unexpected(variant.error());
        out.variants.push_back(std::move(*variant));
    }
    return out;
}

rhai::Result<rhai::Value> runtime(const AppError& e) { return std::unexpected(script::script_error_to_runtime(e)); }

// A script error as the engine prints one: what was raised carries the engine's own prefix. A
// variant's edit is the closure this call made, so the error is told as it arose inside it.
std::string as_engine_shows(const rhai::Error& e) { return e.innermost().language_text(); }

// One variant inside a batch that is always rolled back; the lock stays with this thread.
AppResult<StereoPair> render_variant(rhai::CallContext& ctx, script::ScriptSession& session, const AbVariant& v,
                                     const RenderOptions& options) {
    // The depth on entry marks what belongs to the caller. Called inside an open batch at depth 1,
    // the variant's batch is 2, and only levels above 1 are closed at the end.
    const std::size_t depth = session.controller.batch_depth();
    script::begin_session_batch(session);
    // Marks the variant's level as held while the edit function runs, so that function cannot
    // commit the batch and keep the changes.
    session.held_batches.push_back(script::HeldBatch{depth + 1, "ab_compare", "edit"});
    // The lambda gathers every early error return into one result, so the clean-up below runs for
    // a failed variant as well as for a rendered one.
    AppResult<StereoPair> result = [&]() -> AppResult<StereoPair> {
        if (auto changed = apply_variant_changes(session, v); !changed)
            return std::unexpected(invalid(fmt::format("variant {}: {}", v.name, changed.error().message())));
        // Runs after the bypass, mute and tuning changes, so the function sees them and can alter
        // them further.
        if (v.edit) {
            auto called = ctx.call_fn_ptr(*v.edit, {});
            if (!called) return std::unexpected(invalid(fmt::format("variant {}: {}", v.name, as_engine_shows(called.error()))));
        }
        return render_ab_range(session, options);
    }();
    // The hold is lifted before the rollback, and only for levels opened here; holds of an outer
    // comparison stay.
    std::erase_if(session.held_batches, [&](const script::HeldBatch& h) { return h.depth > depth; });
    // A rollback error takes the place of the render's result, because the project may then still
    // carry the variant's changes.
    if (auto rolled = roll_back_to(session, depth); !rolled) return std::unexpected(rolled.error());
    return result;
}

rhai::Result<rhai::Value> ab_compare_body(const script::SharedSession& shared, rhai::CallContext& ctx,
                                          script::ScriptArgs args) {
    auto options = read_ab_options(args);
    if (!options) return runtime(options.error());
    // Refused before the session is locked and before any variant is rendered.
    if (options->variants.size() < 2 || options->variants.size() > kMaxAbVariants)
        return runtime(invalid(fmt::format("an A/B set has 2 to {} variants", kMaxAbVariants)));
    try {
        auto guard = shared.lock();
        if (!guard) return std::unexpected(rhai::Error::runtime(kReportLockPoisoned));
        script::ScriptSession& session = **guard;
        // Tested ahead of the renders so that a taken file name does not cost the whole rendering
        // time. The store step tests again, as edit functions run in between.
        if (options->folder) {
            std::vector<std::string> names;
            for (const AbVariant& v : options->variants) names.push_back(v.name);
            if (auto free = check_ab_files_free(session, *options->folder, names); !free) return runtime(free.error());
        }
        std::vector<std::pair<std::string, StereoPair>> renders;
        for (const AbVariant& v : options->variants) {
            auto rendered = render_variant(ctx, session, v, options->render);
            // One failing variant ends the call before anything is stored, and the renders made so
            // far are dropped.
            if (!rendered) return runtime(rendered.error());
            renders.emplace_back(v.name, std::move(*rendered));
        }
        auto stored = store_ab_comparison(session, options->render, std::move(renders), options->loudness,
                                          options->folder);
        if (!stored) return runtime(stored.error());
        rhai::Value map = json_to_dynamic(ab_result_map(**stored));
        // The set is already stored at this point, so if playing fails the script gets an error
        // but can still read the set or try to play it again.
        if (options->play)
            if (auto played = ab_play_variant(session, 0); !played) return runtime(played.error());
        return map;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return std::unexpected(rhai::Error::runtime(e.what()));
    }
}

// Refuses a negative index before the cast would turn it into a huge one; the upper bound is
// tested later against the stored set.
AppResult<std::size_t> index_argument(script::ScriptArgs args) {
    const std::int64_t i = args[0].flat().as_int();
    if (i < 0) return std::unexpected(invalid("no such variant"));
    return static_cast<std::size_t>(i);
}

}  // namespace

DAW_START_UP void register_ab_functions(script::Registrar& r) {
    // Registered on the engine directly because it needs the call context to run the variants'
    // edit closures, and it takes the session lock itself.
    r.engine.register_fn("ab_compare", {rhai::Kind::Array, rhai::Kind::Map},
                         [shared = r.session](rhai::CallContext& ctx, script::ScriptArgs args) {
                             return ab_compare_body(shared, ctx, args);
                         });
    register_report(r, "ab_set", {}, no_options,
                    [](script::ScriptSession& s, script::ScriptArgs, NoOptions) -> AppResult<rhai::Value> {
                        // Gives the unit value when there is no set, so a script can test for one
                        // without catching an error.
                        const AbState& state = session_ab_state(s);
                        if (!state.set) return rhai::Value();
                        return json_to_dynamic(ab_result_map(*state.set));
                    });
    const auto void_result = [](AppResult<void> done) -> AppResult<rhai::Value> {
        if (!done) return std::unexpected(done.error());
        return rhai::Value();
    };
    register_report(r, "ab_play", {rhai::Kind::Int}, index_argument,
                    [void_result](script::ScriptSession& s, script::ScriptArgs, std::size_t i) {
                        return void_result(ab_play_variant(s, i));
                    });
    // Without an index it resumes the variant the open player has selected, or starts with the
    // first one when no player is open.
    register_report(r, "ab_play", {}, no_options, [void_result](script::ScriptSession& s, script::ScriptArgs, NoOptions) {
        const AbState& state = session_ab_state(s);
        return void_result(ab_play_variant(s, state.player ? state.player->index : 0));
    });
    register_report(r, "ab_select", {rhai::Kind::Int}, index_argument,
                    [void_result](script::ScriptSession& s, script::ScriptArgs, std::size_t i) {
                        return void_result(ab_select_variant(s, i));
                    });
    register_report(r, "ab_stop", {}, no_options, [](script::ScriptSession& s, script::ScriptArgs, NoOptions) {
        stop_ab_audition(s);
        return AppResult<rhai::Value>(rhai::Value());
    });
    register_report(r, "ab_clear", {}, no_options, [](script::ScriptSession& s, script::ScriptArgs, NoOptions) {
        clear_ab_variants(s);
        return AppResult<rhai::Value>(rhai::Value());
    });
    register_report(r, "ab_status", {}, no_options,
                    [](script::ScriptSession& s, script::ScriptArgs, NoOptions) -> AppResult<rhai::Value> {
                        auto status = ab_player_status(s);
                        // Unit means that no player is open. A player that is open but stopped
                        // still returns a map, with playing set to false.
                        if (!status) return rhai::Value();
                        rhai::Map m;
                        m.insert_or_assign("playing", rhai::Value(status->playing));
                        m.insert_or_assign("selected", rhai::Value(static_cast<std::int64_t>(status->index)));
                        m.insert_or_assign("seconds", rhai::Value(status->seconds));
                        return rhai::Value(std::move(m));
                    });
}

}  // namespace daw::measure
