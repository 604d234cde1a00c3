#pragma once
// Renders that write more than one range to one file: numbered previews, one file per track
// (stems), and a render that only measures where the time goes.
#include <string_view>
#include <vector>

#include "measure/render_layer.hpp"
#include "rhai/value.hpp"

namespace daw::tools {

// "Previews/preview {n}.wav" in the base folder, n the smallest free number from 1.
script::AppResult<measure::RenderOutcome> render_preview_op(script::ScriptSession& session, const measure::RenderOptions& options);

// One "{:02} {name}.wav" per track into the folder (relative to the base folder), soloed from
// one shared render copy; no tracks given: every track that is neither folder nor bus and holds a
// clip. Nothing is rendered when a stem file exists; a cancel keeps the files already written.
script::AppResult<std::vector<measure::RenderOutcome>> render_stems_op(script::ScriptSession& session, std::string_view folder,
                                                              const std::vector<model::TrackId>& tracks,
                                                              const measure::RenderOptions& options, bool master);

// A variant's file, "{folder}/{name}.wav" with the name made safe, in the base folder; "{} already
// exists; choose another name" when it exists, else its folder is made.
script::AppResult<std::filesystem::path> prepare_variant_output(script::ScriptSession& session,
                                                                std::string_view folder, std::string_view name);

// The range rendered into memory for its timings alone.
script::AppResult<measure::RenderProfile> profile_render_op(script::ScriptSession& session, const measure::RenderOptions& options);

// The script map of one written file, its profile included.
rhai::Value render_result_map(const measure::RenderOutcome& outcome);

}  // namespace daw::tools
