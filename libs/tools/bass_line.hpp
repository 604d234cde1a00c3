#pragma once
// A MIDI bass line from a bass player's DI track: every clear attack becomes a note at the pitch
// played, its velocity from how hard it was played, pulled onto the beat grid; a note outside the
// song's key lengthens the note before it. The notes go to a new track or into the first MIDI
// clip of a given track, as one undo step. Callers hold the session lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure/render_options.hpp"
#include "model/midi.hpp"
#include "script/session.hpp"

namespace daw::tools {

struct BassLineOptions {
    measure::RenderOptions range;
    std::optional<model::TrackId> onto;
    std::string name = "Bass MIDI";
    std::optional<std::string> key;  // a scale name; none: the chord map's key
    double lean_ms = 0.0;
    double longest_bars = 1.0;
    std::int32_t octave = 0;
    std::uint32_t subdivision = 4;  // grid steps per beat, 0: no quantising
};

struct BassLineResult {
    std::vector<model::MidiNote> notes;  // project seconds
    std::optional<std::string> key;
    model::TrackId track;
    std::size_t attacks = 0, unclear = 0, joined = 0;
    double tuning_cents = 0.0;
};

script::AppResult<BassLineResult> bass_from_di_op(script::ScriptSession& session, model::TrackId di,
                                                  const BassLineOptions& options);
// The summary sentence of the script result.
std::string bass_line_text(const BassLineResult& result);

}  // namespace daw::tools
