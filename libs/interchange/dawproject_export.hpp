#pragma once
// Exporting the session's project as a DAWproject archive: project.xml, metadata.xml, the plug-in
// state files and the audio the clips play, written under "<name>.dawproject.partial" beside the
// destination and renamed over it only when complete. The session's project is not changed.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "interchange/dawproject_writer.hpp"
#include "interchange/interchange_notes.hpp"
#include "script/session.hpp"

namespace daw::interchange {

// The copy of the session's project that is written: its plug-ins' states as the running
// plug-ins give them now (each plug-in that can run is started), the built-in channel effects
// and a fader's excess carried by the outside plug-ins where they are installed (see
// channel_plugins.hpp), and channel delays turned into later clip starts; with the notes on what
// the copy cannot carry. An error of inserting or configuring those plug-ins is returned.
struct ExportCopy {
    model::Project project;
    std::vector<ExportNote> notes;
};
script::AppResult<ExportCopy> export_native_as_outside_plugins(script::ScriptSession& session);

// The format has no per-part track levels: the copy carries each track's part levels in its
// volume lane instead, and no track keeps part levels of its own.
model::Project export_project_copy(const model::Project& project);

// The parameter ranges of the plug-ins that have automation, as their running instances report
// them; a plug-in that cannot run is passed over.
ParamRanges collect_param_ranges(script::ScriptSession& session, const model::Project& project);

// `export_dawproject(path)`: the path joined to the base folder must end in ".dawproject" (any
// ASCII case). Returns the notes on what the export changed or left out.
script::AppResult<std::vector<ExportNote>> export_dawproject_op(script::ScriptSession& session,
                                                                const std::filesystem::path& path);

// A RIFF WAVE file of 32-bit float samples (extensible format) of the channels, each sample
// multiplied by the gain; shorter channels are padded with silence.
script::AppResult<std::string> encode_float_wav(const std::vector<std::vector<float>>& channels,
                                                std::uint32_t sample_rate, float gain);

}  // namespace daw::interchange
