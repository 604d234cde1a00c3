/*
 * Registers the stem separation script functions and turns their arguments into calls on the
 * separation operations. The clip and file bodies read their options into plain values first, then
 * run the operation on the session and return its summary as a script value. Listing and
 * downloading models go through the free registration and take no session. Errors from a reader or
 * an operation are passed back to the script.
 */
#include "tools/fn_separation.hpp"

#include <fmt/format.h>

#include "measure/fn_measure.hpp"
#include "tools/separation_ops.hpp"
#include "separate/store.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using rhai::Kind;
using rhai::Value;
using script::AppError;
using script::ScriptArgs;

// The text option `key`, absent when not given ("{key} is text" when it is not text).
AppResult<std::optional<std::string>> text_option(const rhai::Map& options, const std::string& key) {
    auto it = options.find(key);
    if (it == options.end()) return std::nullopt;
    const Value& v = it->second.flat();
    if (!v.is_string()) return std::unexpected(AppError::invalid(fmt::format("{} is text", key)));
    return v.as_string();
}

// The one-argument and two-argument overloads share a body through this: without a second argument
// it returns a static empty map, so the reference stays valid after the call. The registered kinds
// make the second argument a map.
const rhai::Map& options_of(ScriptArgs a) {
    static const rhai::Map none;
    return a.size() > 1 ? a[1].flat().as_map() : none;
}

AppResult<Value> separate_body(script::ScriptSession& s, ScriptArgs a) {
    const std::int64_t id = a[0].flat().as_int();
    // Checked before the cast to unsigned, where -1 would become 18446744073709551615 and look
    // like a real ID.
    if (id < 0) return std::unexpected(AppError::invalid("clip is a clip ID"));
    const rhai::Map& options = options_of(a);
    // Two layers: the outer result holds a wrong-type error, the inner optional is empty when the
    // script named no model, and that empty optional is passed on as it is.
    auto model = text_option(options, "model");
    if (!model) return std::unexpected(model.error());
    bool keep = false;
    if (auto it = options.find("keep"); it != options.end()) {
        if (!it->second.flat().is_bool()) return std::unexpected(AppError::invalid("keep is true or false"));
        keep = it->second.flat().as_bool();
    }
    auto result = separate_clip_op(s, model::ClipId{static_cast<std::uint64_t>(id)}, *model, keep);
    if (!result) return std::unexpected(result.error());
    return measure::json_to_dynamic(separation_summary(*result));
}

AppResult<Value> separate_file_body(script::ScriptSession& s, ScriptArgs a) {
    const rhai::Map& options = options_of(a);
    auto model = text_option(options, "model");
    if (!model) return std::unexpected(model.error());
    auto out = text_option(options, "out");
    if (!out) return std::unexpected(out.error());
    auto result = separate_file_op(s, a[0].flat().as_string(), *model, *out);
    if (!result) return std::unexpected(result.error());
    return measure::json_to_dynamic(separation_summary(*result));
}

AppResult<Value> download_model_body(ScriptArgs a) {
    const std::string id = a[0].flat().as_string();
    // The ID must match a catalogue row exactly. The first match returns from inside the loop, so
    // reaching the end means that no row had it.
    for (const separate::CatalogueModel& row : separate::model_catalogue()) {
        if (row.id != id) continue;
        auto installed = separate::install_catalogue_model(row, [](std::uint64_t, std::uint64_t) { return true; });
        if (!installed) return std::unexpected(AppError::invalid(installed.error().message()));
        return measure::json_to_dynamic(nlohmann::json{
            {"id", installed->id}, {"name", installed->info.name}, {"folder", stem_path_text(installed->folder)}});
    }
    return std::unexpected(AppError::invalid(fmt::format("{} is not in the catalogue (separation_models() lists it)", id)));
}

}  // namespace

DAW_START_UP void register_separation_functions(script::Registrar& r) {
    r.free("separation_models", {}, [](ScriptArgs) -> AppResult<Value> { return measure::json_to_dynamic(list_separation_models()); });
    r.free("download_model", {Kind::String}, download_model_body);
    r.locked("separate", {Kind::Int}, separate_body);
    r.locked("separate", {Kind::Int, Kind::Map}, separate_body);
    r.locked("separate_file", {Kind::String}, separate_file_body);
    r.locked("separate_file", {Kind::String, Kind::Map}, separate_file_body);
}

}  // namespace daw::tools
