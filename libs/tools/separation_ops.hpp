#pragma once
// Stem separation for scripts and the window: the list of installed and downloadable models, the
// choice of a model, separating a clip into stem tracks below its own (one undo step) and
// separating a file into stem files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/separation_step.hpp"
#include <nlohmann/json.hpp>
#include "model/ids.hpp"
#include "separate/store.hpp"

namespace daw::tools {

// The installed model (its settings read for the rate it hears), by id or the default one.
AppResult<SeparationModel> choose_separation_model(const std::optional<std::string>& name);
// Installed models first, then the catalogue rows not installed.
nlohmann::json list_separation_models(
    const std::vector<separate::CatalogueModel>& catalogue = separate::model_catalogue());

AppResult<SeparationResult> separate_clip_op(ScriptSession& session, model::ClipId clip,
                                             const std::optional<std::string>& model_name, bool keep,
                                             const SeparationTools& tools = {});
AppResult<SeparationResult> separate_file_op(ScriptSession& session, const std::string& path,
                                             const std::optional<std::string>& model_name,
                                             const std::optional<std::string>& out, const SeparationTools& tools = {});

nlohmann::json separation_summary(const SeparationResult& result);
// The path as text (invalid bytes replaced) without a leading "\\?\".
std::string stem_path_text(const std::filesystem::path& path);

}  // namespace daw::tools
