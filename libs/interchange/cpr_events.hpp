#pragma once
// The parts and events of a Cubase track: audio parts, MIDI parts and plain audio events become
// the track's audio clips and MIDI clips in seconds; the audio file behind each clip is looked up
// on disk. Positions are ticks (480 to a quarter note), audio lengths samples of the file.
#include <cstdint>
#include <optional>
#include <vector>

#include "interchange/cpr_walk.hpp"

namespace daw::interchange {


// One entry of a track's event list ("MAudioPartEvent", "MMidiPartEvent" or "MAudioEvent");
// entries of other classes are passed over.
void read_cpr_track_event(CprImport& import, CprTrack& track, CprIndex event);

// An audio event whose positions count from `base` ticks.
std::optional<CprAudioClip> read_cpr_audio_event(CprImport& import, CprIndex event, double base);
// The audio file of a "PAudioClip" object, resolved once per clip object.
std::optional<std::size_t> read_cpr_audio_file(CprImport& import, CprIndex clip);
std::vector<CprMidiEvent> read_cpr_midi_events(const CprArchive& archive, CprIndex part);

}  // namespace daw::interchange
