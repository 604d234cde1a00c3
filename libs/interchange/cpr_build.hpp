#pragma once
// The project built from a walked Cubase arrangement: the sample rate chosen from its audio
// files, and its tracks with audio clips cut so that later clips lie on top, placed on the
// prepared sources; MIDI clips as read; plug-in slots matched against the installed plug-ins.
#include <cstdint>
#include <vector>

#include "interchange/cpr_walk.hpp"
#include "interchange/interchange_import.hpp"

namespace daw::interchange {

// The most frequent rate (whole Hz) of the files found, the higher one between equals, within
// 8000..384000; 48000 when no file was found.
std::uint32_t cpr_sample_rate(const CprImport& import);

// Replaces the project's tracks by the walked ones (taken out of the import); notes on plug-ins
// that are not installed or do not fit go to the import's notes.
void build_project_from_cpr(CprImport& import, model::Project& project, const SourceTable& sources,
                            const std::vector<tools::PluginDescriptor>& catalog);

}  // namespace daw::interchange
