/*
 * Finds the plug-in gain that brings the mix to a target loudness by rendering, measuring and
 * correcting. fit_master_loudness picks a parameter through gain_param_of, then calls
 * probe_master_gain for the present gain and for each corrected one. A probe writes the gain into
 * a render copy, so the project itself changes once, through set_plugin_params_op after the loop.
 * Both functions hold a KeepInStep guard: the probe's acts when the probe fails, the fit's on each
 * way out once tries begin.
 */
#include "tools/loudness_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "analysis/loudness.hpp"
#include "measure/measure_project.hpp"
#include "tools/plugin_params.hpp"
#include "measure/render_layer.hpp"
#include "core/unicode.hpp"
#include "plugin/units.hpp"
#include "script/plugin_instances.hpp"

namespace daw::tools {

namespace {

using script::AppError;
using script::AppResult;

// In order of preference: gain_param_of tries one name on the whole parameter list before the
// next, so a "Gain" listed last still wins over an "Input Gain" listed first.
constexpr std::array<const char*, 4> kGainNames = {"Gain", "Input Gain", "Input", "Input Level"};

AppError client_error(const plugin::PluginClientError& e) { return AppError::invalid(e.message()); }

struct GainParam {
    model::InsertId insert;
    std::uint32_t id = 0;
    std::string name;
    double before_db = 0.0;
};

// Accepts only text with a dB unit, which keeps a gain shown in percent or as a bare number out of
// a search that reckons in decibels.
std::optional<double> decibels_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto q = plugin::parse_quantity(*text);
    if (!q || q->unit != "db") return std::nullopt;
    return q->value;
}

// An empty result means there is no gain to turn here and lets the search go on to the next
// insert; an error from reading the parameters ends the search.
AppResult<std::optional<GainParam>> gain_param_of(script::ScriptSession& session, model::InsertId insert) {
    auto running = running_plugin_insert(session, insert);
    if (!running) return std::optional<GainParam>{};  // not running: passed over
    auto params = (*running)->refresh_params();
    if (!params) return std::unexpected(client_error(params.error()));
    for (const char* wanted : kGainNames) {
        for (const plugin::ParamInfo& p : *params) {
            if (p.read_only || !core::equal_ascii_nocase(p.name, wanted)) continue;
            if (auto db = decibels_of(p.text)) return GainParam{insert, p.id, p.name, *db};
        }
    }
    return std::optional<GainParam>{};
}

// A try's render brings the running plug-in to the tried gain while the project keeps its own:
// unless disarmed, the running plug-in is brought back in step with the project, so that a failed
// fit never leaves the limiter playing at a gain the project does not show.
class KeepInStep {
public:
    KeepInStep(script::ScriptSession& session, model::InsertId insert) : session_(session), insert_(insert) {}
    ~KeepInStep() {
        if (armed_) (void)script::ensure_plugin_instance(session_, insert_);
    }
    KeepInStep(const KeepInStep&) = delete;
    KeepInStep& operator=(const KeepInStep&) = delete;
    void disarm() { armed_ = false; }

private:
    script::ScriptSession& session_;
    model::InsertId insert_;
    bool armed_ = true;
};

}  // namespace

AppResult<MasterProbe> probe_master_gain(script::ScriptSession& session, plugin::PluginHostClient& client,
                                         model::InsertId insert, std::uint32_t param, const measure::RenderOptions& options,
                                         double gain_db) {
    auto value = client.parse_param_text(param, fmt::format("{:.2f} dB", gain_db));
    if (!value) return std::unexpected(client_error(value.error()));
    // The value goes back through the plug-in's own text because the plug-in may round or limit
    // it. The fit must reckon slopes from the gain that was rendered, not from the one asked for.
    auto texts = client.param_texts(param, {*value});
    if (!texts) return std::unexpected(client_error(texts.error()));
    double shown = gain_db;
    if (!texts->empty() && texts->back())
        if (auto number = plugin::parse_number_prefix(plugin::normalize_value_text(*texts->back())))
            shown = number->number;
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());
    // Declared before the render objects, so on a failed return they are destroyed first and the
    // guard acts last.
    KeepInStep restore(session, insert);

    measure::RenderProgressScope scope(session, "master_to_lufs");
    measure::RenderCopy copy = measure::project_copy_for_render(session);
    bool set = false;
    const auto tune = [&](model::PluginInsert& i) {
        if (set || i.id != insert) return;
        i.params[param] = *value;
        set = true;
    };
    for (std::size_t t = 0; t < copy.project.tracks.size() && !set; ++t) {
        model::Track& track = copy.project.tracks[t];
        if (track.instrument) tune(*track.instrument);
        for (std::size_t k = 0; k < track.inserts.size() && !set; ++k) tune(track.inserts[k]);
    }
    for (std::size_t k = 0; k < copy.project.master_inserts.size() && !set; ++k) tune(copy.project.master_inserts[k]);
    auto graph = measure::prepare_render_input(session, copy, options);
    if (!graph) return std::unexpected(graph.error());
    auto rendered = measure::render_memory_cached(session, copy, *graph, options);
    if (!rendered) return std::unexpected(rendered.error());
    const analysis::Measurement m =
        analysis::measure_loudness(rendered->audio.left, rendered->audio.right, session.project().sample_rate);
    // Silence has no integrated loudness to fit against. The guard is still armed on this return.
    if (!m.integrated_lufs)
        return std::unexpected(AppError::invalid("the mix is silent over that range: nothing to measure"));
    // On success the running plug-in may stay at the tried gain: bringing it back is left to the
    // caller, which in the fit holds a guard of its own across all tries.
    restore.disarm();
    return MasterProbe{*value, shown, *m.integrated_lufs, std::max(m.true_peak_left_dbtp, m.true_peak_right_dbtp)};
}

AppResult<LoudnessFit> fit_master_loudness(script::ScriptSession& session, double target, const measure::RenderOptions& options,
                                           std::optional<model::InsertId> insert, double tolerance) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(target >= -70.0 && target <= 0.0))
        return std::unexpected(AppError::invalid("the target is a loudness from -70 to 0 LUFS"));
    std::vector<model::InsertId> candidates;
    if (insert) {
        candidates.push_back(*insert);
    } else {
        for (const model::PluginInsert& i : session.project().master_inserts) candidates.push_back(i.id);
    }
    std::optional<GainParam> chosen;
    for (model::InsertId id : candidates) {
        auto found = gain_param_of(session, id);
        if (!found) return std::unexpected(found.error());
        if ((chosen = *found)) break;
    }
    if (!chosen)
        return std::unexpected(AppError::invalid(
            "no plugin on the master with a gain in dB (such as Pro-L 2's Gain); name the limiter with #{insert: \u2026}"));
    auto running = running_plugin_insert(session, chosen->insert);
    if (!running) return std::unexpected(running.error());
    plugin::PluginHostClient& client = **running;
    KeepInStep restore(session, chosen->insert);

    auto first = probe_master_gain(session, client, chosen->insert, chosen->id, options, chosen->before_db);
    if (!first) return std::unexpected(first.error());
    MasterProbe current = *first;
    std::vector<std::pair<double, double>> tries{{current.shown_gain_db, current.integrated_lufs}};
    tolerance = std::clamp(tolerance, 0.01, 3.0);
    for (;;) {
        const double error = target - current.integrated_lufs;
        // The first probe counts as a try, so at most five corrections follow it.
        if (std::fabs(error) <= tolerance || tries.size() >= 6) break;
        // With a single try, one dB of gain is taken to give one LU. Later the slope comes from
        // the last two tries: for a target of -14, 0 dB measuring -20 leads to 6 dB; if that
        // measures -15, the slope is 5/6 and the next gain is 7.2 dB.
        double slope = 1.0;
        if (tries.size() >= 2) {
            const auto& [g1, l1] = tries[tries.size() - 2];
            const auto& [g2, l2] = tries.back();
            if (std::fabs(g2 - g1) > 0.001) slope = (l2 - l1) / (g2 - g1);
        }
        // A limiter gives back less loudness the harder it is driven, so the slope may fall below
        // 1. The floor of 0.2 keeps a step within five times the error and rules out a zero or
        // negative divisor.
        slope = std::min(std::max(slope, 0.2), 1.0);
        auto next = probe_master_gain(session, client, chosen->insert, chosen->id, options,
                                      error / slope + current.shown_gain_db);
        if (!next) return std::unexpected(next.error());
        // The plug-in shows the same gain again, as at the end of its range, so more tries would
        // not help; the last accepted try stands.
        if (std::fabs(next->shown_gain_db - current.shown_gain_db) < 0.001) break;
        current = *next;
        tries.emplace_back(current.shown_gain_db, current.integrated_lufs);
    }
    // Sets the plug-in's own value from the accepted try, not its dB figure, so the project gets
    // exactly what was rendered. This also happens when the target was not reached, which
    // `reached` reports.
    if (auto set = set_plugin_params_op(session, chosen->insert, {{ParamSelector{chosen->id}, ParamValue{current.param_value}}});
        !set)
        return std::unexpected(set.error());
    LoudnessFit fit;
    fit.tries = std::move(tries);
    fit.param = chosen->name;
    fit.insert = chosen->insert;
    fit.gain_before_db = chosen->before_db;
    fit.gain_db = current.shown_gain_db;
    fit.lufs = current.integrated_lufs;
    fit.true_peak_dbtp = current.true_peak_dbtp;
    fit.reached = std::fabs(target - current.integrated_lufs) <= tolerance;
    return fit;
}

}  // namespace daw::tools
