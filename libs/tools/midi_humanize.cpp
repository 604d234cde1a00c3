/*
 * Shifts note starts and velocities by seeded pseudo-random amounts. humanize_midi_op checks the
 * settings, lets humanize_notes work on a copy of the clip's notes and stores the copy as one
 * edit, so a failure before that leaves the clip alone. Draws follow the notes' positions in the
 * list.
 */
#include "tools/midi_humanize.hpp"

#include <algorithm>

#include "script/midi_clip_ops.hpp"

namespace daw::tools {

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr double kEndGap = 0.0001;

// The SplitMix64 finaliser, as a uniform number in [0, 1).
double uniform(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fill a double's precision exactly; the largest result is 1 - 2^-53, so 1 is
    // never returned.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

}  // namespace

std::size_t humanize_notes(std::vector<model::MidiNote>& notes, double clip_duration, const HumanizeSettings& settings) {
    std::uint64_t state = settings.seed ^ kGolden;
    std::size_t changed = 0;
    for (model::MidiNote& note : notes) {
        double u[4];
        for (int k = 0; k < 4; ++k) u[k] = uniform(state + static_cast<std::uint64_t>(k + 1) * kGolden);
        state += 4 * kGolden;
        if (!settings.keys.empty() && std::find(settings.keys.begin(), settings.keys.end(), note.key) == settings.keys.end())
            continue;
        ++changed;
        // The difference of two uniform draws centres on 0 and favours small shifts: 0.75 and 0.25
        // with a timing of 0.02 move the note 0.01 s later. The inner max keeps the upper bound at
        // 0 for a clip shorter than the gap.
        note.start_sec = std::min(std::max(note.start_sec + (u[0] - u[1]) * settings.timing, 0.0),
                                  std::max(clip_duration - kEndGap, 0.0));
        // The floor of 1/127 matters because a MIDI note-on with velocity 0 means note-off.
        note.velocity = static_cast<float>(
            std::min(std::max(static_cast<double>(note.velocity) + (u[2] - u[3]) * settings.velocity, 1.0 / 127.0), 1.0));
    }
    return changed;
}

script::AppResult<std::size_t> humanize_midi_op(script::ScriptSession& session, model::ClipId clip,
                                                const HumanizeSettings& settings) {
    if (!(settings.timing >= 0.0 && settings.timing <= 0.1 && settings.velocity >= 0.0 && settings.velocity <= 1.0))
        return std::unexpected(script::AppError::invalid("timing_ms is 0..100 and velocity 0..1"));
    auto found = script::find_midi_clip_or_fail(session, clip);
    if (!found) return std::unexpected(found.error());
    std::vector<model::MidiNote> notes((*found)->notes.begin(), (*found)->notes.end());
    const std::size_t changed = humanize_notes(notes, (*found)->duration_sec, settings);
    if (auto set = script::set_midi_notes_op(session, clip, std::move(notes)); !set) return std::unexpected(set.error());
    return changed;
}

}  // namespace daw::tools
