/*
 * Brings the master to a loudness target and writes a plug-in's parameter reference file, both on
 * script request. For master_to_lufs, lufs_options first turns the arguments into a LufsOptions,
 * and lufs_body then runs the fit with it and reports the outcome; register_report ties the two
 * together. save_param_reference is one function with an optional path and is registered directly.
 */
#include "tools/fn_loudness.hpp"

#include "tools/loudness_fit.hpp"
#include "tools/param_reference.hpp"
#include "measure/report_frame.hpp"
#include "script/script_args.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using script::AppError;
using script::AppResult;
using script::ScriptArgs;
using script::ScriptSession;

struct LufsOptions {
    double target = 0.0;
    measure::RenderOptions range;
    std::optional<model::InsertId> insert;
    double tolerance = 0.1;
};

AppResult<LufsOptions> lufs_options(ScriptArgs args) {
    LufsOptions o;
    const rhai::Value& target = args[0].flat();
    // Only Int and Float overloads are registered, so a target that is not an integer can be read
    // as a float.
    o.target = target.is_int() ? static_cast<double>(target.as_int()) : target.as_float();
    const rhai::Map& map = measure::options_at(args, 1);
    DAW_TRY_ASSIGN(range, measure::parse_render_options(map, std::vector<std::string>{"insert", "tolerance"}));
    // The range parser also reads a track selection, so it has to be refused here: the fit works
    // on the whole mix.
    if (!range.tracks.empty())
        return std::unexpected(AppError::invalid("master_to_lufs measures the whole mix (no tracks option)"));
    o.range = std::move(range);
    // Read from the script's own map, not from range, which has been moved from by now.
    if (auto it = map.find("insert"); it != map.end()) {
        const rhai::Value& v = it->second.flat();
        if (!v.is_int() || v.as_int() < 0) return std::unexpected(AppError::invalid("insert is a plugin insert ID"));
        o.insert = model::InsertId{static_cast<std::uint64_t>(v.as_int())};
    }
    if (auto it = map.find("tolerance"); it != map.end()) {
        const rhai::Value& v = it->second.flat();
        if (!v.is_int() && !v.is_float()) return std::unexpected(AppError::invalid("tolerance is a number of LU"));
        o.tolerance = v.is_int() ? static_cast<double>(v.as_int()) : v.as_float();
    }
    return o;
}

AppResult<rhai::Value> lufs_body(ScriptSession& s, ScriptArgs, const LufsOptions& o) {
    DAW_TRY_ASSIGN(fit, fit_master_loudness(s, o.target, o.range, o.insert, o.tolerance));
    rhai::Array tries;
    // Each try becomes a pair [gain, lufs], in the order of fit.tries.
    for (const auto& [gain, lufs] : fit.tries) tries.push_back(rhai::Value(rhai::Array{rhai::Value(gain), rhai::Value(lufs)}));
    rhai::Map m;
    m.insert_or_assign("gain_before_db", rhai::Value(fit.gain_before_db));
    m.insert_or_assign("gain_db", rhai::Value(fit.gain_db));
    m.insert_or_assign("insert", rhai::Value(static_cast<std::int64_t>(fit.insert.value)));
    m.insert_or_assign("lufs", rhai::Value(fit.lufs));
    m.insert_or_assign("param", rhai::Value(fit.param));
    m.insert_or_assign("reached", rhai::Value(fit.reached));
    m.insert_or_assign("tries", rhai::Value(std::move(tries)));
    m.insert_or_assign("true_peak_dbtp", rhai::Value(fit.true_peak_dbtp));
    return rhai::Value(std::move(m));
}

AppResult<rhai::Value> save_param_reference_fn(ScriptSession& s, ScriptArgs a) {
    auto id = script::id_arg(a[0].flat().as_int());
    if (!id) return std::unexpected(id.error());
    std::optional<std::filesystem::path> path;
    // Without a second argument path stays empty and the choice of file is left to
    // write_param_reference, so the report returns the path that was written.
    if (a.size() > 1) path = std::filesystem::path(a[1].flat().as_string());
    auto written = write_param_reference(s, model::InsertId{*id}, path);
    if (!written) return std::unexpected(written.error());
    rhai::Map m;
    m.insert_or_assign("path", rhai::Value(written->first.string()));
    m.insert_or_assign("params", rhai::Value(static_cast<std::int64_t>(written->second)));
    return rhai::Value(std::move(m));
}

}  // namespace

DAW_START_UP void register_loudness_functions(script::Registrar& r) {
    // A script number is an Int or a Float and an overload matches one kind, so -14 and -14.0 each
    // need their own registration.
    for (rhai::Kind number : {rhai::Kind::Float, rhai::Kind::Int}) {
        measure::register_report(r, "master_to_lufs", {number}, lufs_options, lufs_body);
        measure::register_report(r, "master_to_lufs", {number, rhai::Kind::Map}, lufs_options, lufs_body);
    }
    r.locked("save_param_reference", {rhai::Kind::Int}, save_param_reference_fn);
    r.locked("save_param_reference", {rhai::Kind::Int, rhai::Kind::String}, save_param_reference_fn);
}

}  // namespace daw::tools
