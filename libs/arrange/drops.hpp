#pragma once
// A file from the audio browser released over the lanes: the time it starts at and the track it
// goes to (the row under the pointer when that track can hold it, else new tracks).
#include <filesystem>
#include <optional>

#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::arrange {

// Audio clips go onto a track without instrument and MIDI clips; MIDI onto a track that plays MIDI
// (an instrument, MIDI clips, or no audio clips). Folders, video tracks and buses take neither.
bool track_holds_audio(const model::Track& track);
bool track_holds_midi(const model::Track& track);
// By the file's kind: a MIDI file where MIDI goes, any other where audio goes.
bool track_takes_file(const model::Track& track, const std::filesystem::path& file);

// The pointer's time (never before 0) rounded to `step`, or to one sample without a step; the
// unrounded time when the rounding is not finite.
double drop_time(double pointer_time, std::optional<double> step, std::uint32_t sample_rate);

// The import of the dropped file at `time`: onto the row's track when it takes the file, else
// onto new tracks.
gui::GuiCommand browser_drop_command(const model::Project& project, std::optional<model::TrackId> row_track,
                                     const std::filesystem::path& file, double time);

}  // namespace daw::arrange
