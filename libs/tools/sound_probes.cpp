/*
 * Turns script arguments into play targets, chords and options, then renders sound and measures
 * it. A played probe gives each chord an equal slot of hold plus tail, renders all the slots in
 * one pass on a copy of the project, and cuts the result back into one sound per slot. A recorded
 * file skips the render and goes straight from loading to profiling. Comparing with a sample joins
 * the two paths: one note is played by the first, then profiled like a recording. Errors travel
 * back as values, so each step tests the one before it. The session does change in one respect: a
 * temporary instrument uses up an insert ID.
 */
#include "tools/sound_probes.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "tools/builtin_instruments.hpp"
#include "tools/plugin_inserts.hpp"
#include "measure/render_layer.hpp"
#include "core/atomic_file.hpp"
#include "core/utf8.hpp"
#include "graph/wav_writer.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/midi_args.hpp"
#include "script/plugin_instances.hpp"
#include "script/script_args.hpp"
#include "script/session_edits.hpp"

namespace daw::tools {

namespace m = model;
namespace fs = std::filesystem;
using script::invalid;

namespace {

// Used in three places that must agree: where the clip starts, where the render ends and where
// each sound is cut out.
constexpr double kProbeLead = 0.1;  // seconds of silence before the first note

// The pointer refers into the map, so it is good only while the map lives and is unchanged. Null
// means that the key is absent.
const rhai::Value* option(const rhai::Map& options, std::string_view key) {
    auto it = options.find(key);
    return it == options.end() ? nullptr : &it->second;
}

// There are three outcomes: an error for a value that does not read as a number, an empty optional
// for an absent key, and the number. Callers therefore test twice and read the number with two
// dereferences.
AppResult<std::optional<double>> number_option(const rhai::Map& options, std::string_view key) {
    const rhai::Value* v = option(options, key);
    if (!v) return std::optional<double>{};
    auto number = script::number_arg(*v);
    if (!number) return std::unexpected(number.error());
    return std::optional<double>{*number};
}

// An integer is a track ID and a string an instrument name; the name is not looked up here.
// Negative integers are refused before the cast to unsigned, which would turn -1 into
// 18446744073709551615.
AppResult<PlayTarget> read_target(const rhai::Value& value, std::string_view other_message) {
    const rhai::Value& v = value.flat();
    if (v.is_int()) {
        if (v.as_int() < 0) return invalid("track ID must be positive");
        return PlayTarget{m::TrackId{static_cast<std::uint64_t>(v.as_int())}};
    }
    if (v.is_string()) return PlayTarget{v.as_string()};
    return invalid(std::string(other_message));
}

// Both ends of a slot go through this one conversion, so the end of one slot and the start of the
// next land on the same frame when their times are equal.
std::size_t to_frame(double seconds, std::uint32_t rate) {
    return static_cast<std::size_t>(measure::seconds_to_frames(seconds, static_cast<double>(rate)));
}

// A range beyond the samples gives a shorter or empty vector, never an out-of-bounds read. With
// 100 samples, 90 to 120 gives the last 10 and 130 to 140 gives none. `from` has to be limited
// first, because std::clamp needs its lower bound to be no greater than its upper one.
std::vector<float> slice(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    from = std::min(from, samples.size());
    to = std::clamp(to, from, samples.size());
    return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(from),
                              samples.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace

// Twelve keys double the frequency: key 57 gives 220 Hz, 69 gives 440 Hz and 81 gives 880 Hz. The
// result serves as the expected pitch when a single note is profiled.
double key_frequency(std::uint8_t key) { return 440.0 * std::pow(2.0, (static_cast<double>(key) - 69.0) / 12.0); }

// Stops at the first key it does not know and lists the allowed names in the order the caller gave
// them. Values are not looked at; the readers below check those.
AppResult<void> check_option_keys(const rhai::Map& options, std::span<const std::string_view> allowed) {
    for (const auto& [key, value] : options) {
        if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
        std::string listed;
        for (std::string_view name : allowed) listed += (listed.empty() ? "" : ", ") + std::string(name);
        return invalid(fmt::format("unknown option {}; the options are {}", key, listed));
    }
    return {};
}

AppResult<PlayTarget> resolve_play_target(const rhai::Value& value) {
    return read_target(value, "play on a track ID or an instrument name like \"builtin:synth:bass\"");
}

AppResult<PlayTarget> resolve_probe_target(const rhai::Value& value) {
    return read_target(value, "a track ID or an instrument name");
}

// Checks types only. The ranges of hold, tail and velocity are checked in audition_notes, so a
// value such as a hold of 0 passes through here, which lets probe_against_sample take it as a
// request to work out the hold itself.
AppResult<ProbePlayOptions> read_probe_play_options(const rhai::Map& options, double default_hold) {
    ProbePlayOptions play;
    play.hold = default_hold;
    auto velocity = number_option(options, "velocity");
    if (!velocity) return std::unexpected(velocity.error());
    // Velocity comes on two scales. Anything above 1 is taken as a MIDI velocity, so 100 becomes
    // about 0.79, while 0.5 stays as it is and exactly 1 means full velocity, not the softest MIDI
    // step.
    if (*velocity) play.velocity = static_cast<float>(**velocity > 1.0 ? **velocity / 127.0 : **velocity);
    auto hold = number_option(options, "hold");
    if (!hold) return std::unexpected(hold.error());
    if (*hold) play.hold = **hold;
    auto tail = number_option(options, "tail");
    if (!tail) return std::unexpected(tail.error());
    if (*tail) play.tail = **tail;
    if (const rhai::Value* chain = option(options, "chain")) {
        if (!chain->flat().is_bool()) return invalid("chain is true or false");
        play.chain = chain->flat().as_bool();
    }
    return play;
}

AppResult<ProbeRange> read_probe_range(const rhai::Map& options) {
    ProbeRange range;
    auto start = number_option(options, "start");
    if (!start) return std::unexpected(start.error());
    range.start = start->value_or(0.0);
    auto end = number_option(options, "end");
    if (!end) return std::unexpected(end.error());
    auto length = number_option(options, "length");
    if (!length) return std::unexpected(length.error());
    // An explicit end wins over a length. The length counts from the start, so start 2 with length
    // 3 ends at 5 s. With neither, the end stays empty and probe_sound_profile reads to the end of
    // the file.
    if (*end) range.end = *end;
    else if (*length) range.end = range.start + **length;
    return range;
}

AppResult<std::optional<fs::path>> read_probe_save_path(const rhai::Map& options) {
    const rhai::Value* save = option(options, "save");
    if (!save) return std::optional<fs::path>{};
    if (!save->flat().is_string()) return invalid("save is a path to a .wav file");
    return std::optional<fs::path>{fs::path(save->flat().as_string())};
}

// Only a string holding a plus sign or a space is split here; a number or a single note name goes
// to note_key_arg. The first name that does not parse fails the whole chord.
AppResult<Chord> note_or_chord_arg(const rhai::Value& value) {
    const rhai::Value& v = value.flat();
    if (v.is_string() && v.as_string().find_first_of("+ ") != std::string::npos) {
        Chord chord;
        const std::string& text = v.as_string();
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t end = text.find_first_of("+ ", at);
            if (end == std::string::npos) end = text.size();
            // Empty pieces are skipped, so "C4 + E4" gives two keys although three separators
            // stand between them. A string of nothing but separators gives an empty chord, which
            // audition_notes refuses.
            if (end > at) {
                auto key = script::parse_note_key(std::string_view(text).substr(at, end - at));
                if (!key) return std::unexpected(key.error());
                chord.push_back(*key);
            }
            // After the last piece this moves one past the text's size, which is what ends the
            // loop.
            at = end + 1;
        }
        return chord;
    }
    auto key = script::note_key_arg(v);
    if (!key) return std::unexpected(key.error());
    return Chord{*key};
}

// Works in a fixed order: check the range, copy the project, add the temporary track if there is
// one, reduce the target to the given notes, then prepare and render. Every edit goes to the copy
// and has to be finished before prepare_render_input reads it.
AppResult<measure::StereoPair> render_audition(ScriptSession& session, const measure::RenderOptions& options, const AuditionSetup& setup) {
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());
    measure::RenderProgressScope progress(session, "audition");
    measure::RenderCopy copy = measure::project_copy_for_render(session);
    m::Project& p = copy.project;

    // Audio and MIDI clips share one ID type, so both kinds are searched for the largest ID. The
    // audition clip takes the next one and cannot clash with a clip in the copy.
    std::uint64_t largest = 0;
    for (const m::Track& t : std::as_const(p.tracks)) {
        for (const m::Clip& c : t.clips) largest = std::max(largest, c.id.value);
        for (const m::MidiClip& c : t.midi_clips) largest = std::max(largest, c.id.value);
    }
    // The track is added before the loop below, which then finds it by its ID and treats it like a
    // track of the project. setup.track must therefore be an ID that no other track has.
    if (setup.instrument) {
        m::Track track = m::track_new(setup.track, "audition");
        track.instrument = *setup.instrument;
        p.tracks.push_back(std::move(track));
    }
    for (std::size_t i = 0; i < p.tracks.size(); ++i) {
        const bool target = std::as_const(p.tracks)[i].id == setup.track;
        // Leaves the target as the only soloed track and unmutes it. A track that already has the
        // right state is read through std::as_const and not touched through the mutable access.
        if (std::as_const(p.tracks)[i].soloed != target || (target && std::as_const(p.tracks)[i].muted)) {
            p.tracks[i].soloed = target;
            if (target) p.tracks[i].muted = false;
        }
        if (!target) continue;
        m::Track& track = p.tracks[i];
        m::MidiClip clip;
        clip.id = m::ClipId{largest + 1};
        clip.name = "audition";
        // Note times count from the clip's start, so a note at 0 sounds at 0.1 s in the render.
        clip.timeline_start_sec = kProbeLead;
        clip.duration_sec = setup.span;
        clip.notes = setup.notes;
        // The track's own clips and its automation would sound along with the notes or change
        // them, so they are dropped. The same goes for the instrument's automation and bypass
        // below: a bypassed instrument would give nothing to measure.
        track.clips = {};
        track.midi_clips = {};
        track.midi_clips.push_back(std::move(clip));
        track.automation = {};
        if (track.instrument) {
            track.instrument->automation.clear();
            track.instrument->bypass = false;
        }
        if (!setup.chain) measure::make_track_dry(track);
    }
    // Applied whatever `chain` says; that option only decides whether the track itself is made
    // dry.
    measure::neutral_master(p);

    auto graph = measure::prepare_render_input(session, copy, options);
    if (!graph) return std::unexpected(graph.error());
    auto rendered = measure::render_memory_cached(session, copy, *graph, options);
    if (!rendered) return std::unexpected(rendered.error());
    return std::move(rendered->audio);
}

AppResult<void> render_sound_probe(const fs::path& path, std::span<const float> left, std::span<const float> right,
                                   std::uint32_t sample_rate) {
    std::error_code ec;
    // A bare file name has an empty parent path, and there is no directory to create for it.
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(script::io_error(path.parent_path(), ec));
    }
    // If the channels differ in length, the extra samples of the longer one are left out.
    const std::size_t frames = std::min(left.size(), right.size());
    // A frame is 2 channels of 4 bytes, so one second at 48000 Hz takes 384000 bytes. The limit is
    // checked before the size is narrowed to 32 bits for the header.
    if (frames * 8 > graph::WavWriter::kMaxDataBytes) return invalid("the probe is too long for a WAV file");
    const auto header = graph::wav_header(graph::RenderFormat::Float32, 2, sample_rate,
                                          static_cast<std::uint32_t>(frames * 8));
    std::string bytes(header.begin(), header.end());
    bytes.reserve(bytes.size() + frames * 8);
    for (std::size_t i = 0; i < frames; ++i) {
        // Left and right alternate, each sample copied as the 4 bytes it has in memory.
        bytes.append(reinterpret_cast<const char*>(&left[i]), 4);
        bytes.append(reinterpret_cast<const char*>(&right[i]), 4);
    }
    // A unique temporary name beside the file, renamed over it only when complete.
    if (auto written = core::write_file_atomic(path, bytes, core::Replace::Allow); !written)
        return std::unexpected(script::AppError::io(written.error().text, written.error().error_number));
    return {};
}

// Resolving has three outcomes: an error, no built-in match, which hands the name to
// make_instrument_insert, or a built-in choice filled in below. The caller supplies the ID and
// must see to it that it is unused.
AppResult<m::PluginInsert> make_audition_instrument(ScriptSession& session, m::InsertId id, std::string_view reference) {
    auto choice = resolve_builtin_instrument(reference);
    if (!choice) return std::unexpected(choice.error());
    // Outside instruments resolve as set_instrument resolves them; a built-in one needs no scan.
    if (!*choice) return make_instrument_insert(session, id, reference, std::nullopt);
    const dsp::InstrumentEntry& instrument = *(*choice)->instrument;
    m::PluginInsert insert;
    insert.id = id;
    insert.plugin.format = m::PluginFormat::Clap;
    insert.plugin.path = "orvo_instruments.clap";
    insert.plugin.id = instrument.plugin_id;
    insert.plugin.name = instrument.display_name;
    // The patch instrument carries its sound as compiled state, made from the chosen example or
    // the default one. The other built-in instruments carry a preset as plain parameter values;
    // the preset's name is not kept.
    if (instrument.key == "patch") {
        const std::string text =
            *dsp::builtin_patch_text((*choice)->preset.value_or(std::string(dsp::kDefaultPatchExample)));
        auto compiled = dsp::compile_patch(text);
        if (!compiled) return invalid(format_patch_error(text, compiled.error()));
        insert.state = m::PluginState(make_patch_state(*compiled, -6.0));
    } else if ((*choice)->preset) {
        for (const dsp::NamedEntry& preset : instrument.presets)
            if (preset.name == *(*choice)->preset)
                for (const auto& [param, value] : preset.values) insert.params[param] = value;
    }
    return insert;
}

AppResult<std::vector<measure::AuditionSound>> audition_notes(ScriptSession& session, const PlayTarget& target,
                                                     const std::vector<Chord>& chords, const ProbePlayOptions& play) {
    if (chords.empty() || std::any_of(chords.begin(), chords.end(), [](const Chord& c) { return c.empty(); }))
        return invalid("audition needs at least one note");
    // The tests are written as negated ranges so that NaN, which fails every comparison, is
    // refused too. The upper limits keep out infinity. A tail of 0 is allowed, a hold or velocity
    // of 0 is not.
    if (!(play.hold > 0.0 && play.hold <= 60.0) || !(std::isfinite(play.tail) && play.tail >= 0.0 && play.tail <= 60.0) ||
        !(play.velocity > 0.0f && play.velocity <= 1.0f))
        return invalid("hold is 0..60 s, tail 0..60 s and velocity 0..1 (or 1..127)");

    AuditionSetup setup;
    setup.chain = play.chain;
    if (const auto* track_id = std::get_if<m::TrackId>(&target)) {
        auto track = script::find_track(session, *track_id);
        if (!track) return std::unexpected(track.error());
        if (!(*track)->instrument)
            return invalid(fmt::format("track {} has no instrument; give it one with set_instrument", track_id->value));
        setup.track = *track_id;
    } else {
        const std::int64_t insert_id = std::max<std::int64_t>(session.next_insert_id, script::max_project_id(session.project()));
        auto insert = make_audition_instrument(session, m::InsertId{static_cast<std::uint64_t>(insert_id)},
                                               std::get<std::string>(target));
        if (!insert) return std::unexpected(insert.error());
        // The temporary insert spends its ID as a real one would, so no later insert reuses it.
        session.next_insert_id = insert_id + 1;
        setup.instrument = std::move(*insert);
        // The temporary track exists only in the render's copy, so its ID just has to differ from
        // those of the project's tracks. Unlike the insert ID, it is not recorded in the session.
        std::uint64_t largest = 0;
        for (const m::Track& t : session.project().tracks) largest = std::max(largest, t.id.value);
        setup.track = m::TrackId{largest + 1};
    }
    // One slot lasts hold plus tail. With hold 1 and tail 2, three chords start at 0, 3 and 6 s in
    // the clip, the span is 9 s and the render ends at 9.1 s.
    const double step = play.hold + play.tail;
    for (std::size_t i = 0; i < chords.size(); ++i)
        for (std::uint8_t key : chords[i])
            setup.notes.push_back(m::MidiNote{static_cast<double>(i) * step, play.hold, key, play.velocity, 0});
    setup.span = static_cast<double>(chords.size()) * step;

    measure::RenderOptions options;
    options.end = setup.span + kProbeLead;
    auto rendered = render_audition(session, options, setup);
    if (!rendered) return std::unexpected(rendered.error());
    const m::InsertId instrument_id =
        setup.instrument ? setup.instrument->id : script::find_track(session, setup.track).value()->instrument->id;
    // A render that succeeds does not prove that the instrument ran. Without this look-up by
    // insert ID, a failed instrument would be measured as if its output were the sound.
    const auto& failed = script::session_plugin_instances(session).failed;
    if (auto failure = failed.find(instrument_id); failure != failed.end())
        return invalid(fmt::format("the instrument cannot run: {}", failure->second.reason));

    const std::uint32_t rate = session.project().sample_rate;
    std::vector<measure::AuditionSound> sounds;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        // Adds the lead that the clip start added, so with 3 s slots the second chord is cut from
        // 3.1 to 6.1 s. The tail belongs to the sound, and whatever still rings after it falls
        // into the next slot.
        const double from = kProbeLead + static_cast<double>(i) * step;
        measure::AuditionSound sound;
        sound.keys = chords[i];
        sound.left = slice(rendered->left, to_frame(from, rate), to_frame(from + step, rate));
        sound.right = slice(rendered->right, to_frame(from, rate), to_frame(from + step, rate));
        analysis::SoundProfileOptions hints;
        hints.hold_s = play.hold;
        // The notes of a chord have no one pitch to find.
        if (chords[i].size() == 1) hints.key_hz = key_frequency(chords[i].front());
        hints.analyse_pitch = chords[i].size() == 1;
        sound.profile = analysis::profile_sound(sound.left, sound.right, rate, hints);
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

AppResult<analysis::SoundProfile> probe_sound_profile(ScriptSession& session, const fs::path& path,
                                                      const ProbeRange& range, const SoundHints& hints) {
    auto audio = measure::load_audio_relative(session, path, 0.0, std::nullopt);
    if (!audio) return std::unexpected(audio.error());
    const std::uint32_t rate = session.project().sample_rate;
    const double length = static_cast<double>(audio->left.size()) / rate;
    const std::size_t from = to_frame(range.start, rate);
    // An end beyond the file is cut to the file's length, so a 2 s file with end 5 is read to its
    // end. A start beyond the file is an error below.
    const std::size_t to = range.end ? std::min(to_frame(*range.end, rate), audio->left.size()) : audio->left.size();
    // The negated test also refuses a NaN start. The second test covers an end at or before the
    // start as well as an empty file.
    if (!(range.start >= 0.0) || from >= to)
        return invalid(fmt::format("{} has nothing between {} s and its end ({} s)", core::display_path(path),
                                   range.start, length));
    analysis::SoundProfileOptions options;
    options.hold_s = hints.key_release;
    options.key_hz = hints.expected_hz;
    options.analyse_pitch = true;
    const std::vector<float> left = slice(audio->left, from, to);
    const std::vector<float> right = slice(audio->right, from, to);
    return analysis::profile_sound(left, right, rate, options);
}

AppResult<SampleProbe> probe_against_sample(ScriptSession& session, const PlayTarget& target,
                                            const analysis::SoundProfile& reference, std::optional<std::uint8_t> note,
                                            ProbePlayOptions play) {
    if (reference.silent) return invalid("the sample is silent there");
    std::uint8_t key = 0;
    if (note) {
        key = *note;
    } else {
        if (!reference.pitch) return invalid("the sample has no clear pitch; say which note to play with #{note: …}");
        // Rounds to the nearest key, so 60.4 plays key 60, and limits the result to 0..127 before
        // the cast to eight bits.
        key = static_cast<std::uint8_t>(std::clamp(std::round(reference.pitch->key), 0.0, 127.0));
    }
    // A hold of 0 or less means that the sample decides: its time to the peak plus its decay, or
    // plus its sounding time when no decay was measured. A peak at 20 ms and a decay of 480 ms
    // give 0.5 s. The limits of 0.05 and 8 s keep the value inside what audition_notes accepts.
    if (!(play.hold > 0.0)) {
        const double body = reference.decay_ms.value_or(reference.sounding_ms);
        play.hold = std::clamp((reference.peak_ms + body) / 1000.0, 0.05, 8.0);
    }
    auto sounds = audition_notes(session, target, {Chord{key}}, play);
    if (!sounds) return std::unexpected(sounds.error());
    SampleProbe probe;
    probe.sound = std::move(sounds->front());
    // Measured again as the sample was, without a key release, so that the two profiles compare.
    analysis::SoundProfileOptions single;
    single.key_hz = key_frequency(key);
    single.analyse_pitch = true;
    probe.sound.profile =
        analysis::profile_sound(probe.sound.left, probe.sound.right, session.project().sample_rate, single);
    probe.difference = analysis::compare_sound_profiles(probe.sound.profile, reference);
    probe.key = key;
    // Returns the hold really used, which may be the one worked out above. `play` is a copy, so
    // the caller's options do not show it.
    probe.hold = play.hold;
    return probe;
}

}  // namespace daw::tools
