/*
 * Moves a track's built-in sound shaping into outside plug-ins in three separate steps. Planning
 * only reads the project and turns its settings into lists of parameter names and value texts.
 * Capturing puts those lists into real inserts within one session batch, copies the project while
 * they exist and rolls the batch back. Handing over then edits that copy, going by the flags of
 * what was really inserted, so a setting whose plug-in was absent stays with the built-in
 * processing.
 */
#include "tools/channel_plugins.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "tools/plugin_inserts.hpp"
#include "tools/plugin_params.hpp"
#include "core/number_text.hpp"
#include "script/batch.hpp"
#include "script/errors.hpp"
#include "script/parts_ops.hpp"
#include "script/plugin_instances.hpp"

namespace daw::tools {

namespace m = model;
using script::AppError;
using script::AppResult;

namespace {

// 20·log10(2): the highest fader level a DAWproject reader is known to take.
constexpr double kFaderLimitDb = 6.020599913279624;
constexpr double kLeastExcessDb = 0.001;

// configure puts one of these on each insert. The equalizer and the gain stage use the same
// plug-in, and the note tells them apart.
constexpr const char* kEqualizerNote = "Sonavel: встроенные срезы и EQ этого канала";
constexpr const char* kCompressorNote = "Sonavel: встроенный компрессор этого канала";
constexpr const char* kGainStageNote = "Sonavel: уровень фейдера выше +6 дБ (фейдер Cubase выше не поднимается)";

// The unit brings its own leading space where one is wanted: " Hz" has it, ":1" does not.
std::string with_unit(double value, std::string_view unit) { return core::shortest_text(value) + std::string(unit); }

// The names lack the "Band n " prefix, because a band's number is known only once equalizer_params
// has collected them all.
ParamTexts cut_band(const char* shape, double frequency_hz, double slope_db) {
    return {{"Shape", shape},
            {"Frequency", with_unit(frequency_hz, " Hz")},
            {"Slope", with_unit(slope_db, " dB/oct")},
            {"Q", "1"}};
}

const char* shape_text(m::BandShape shape) {
    switch (shape) {
        case m::BandShape::LowShelf: return "Low Shelf";
        case m::BandShape::HighShelf: return "High Shelf";
        case m::BandShape::Peak: break;
    }
    return "Bell";
}

// Bands are numbered in the order they are pushed: mono low end, high pass, low pass, then the EQ
// bands. The cuts do not depend on equalizer.enabled, so a track with its EQ off can still need
// the plug-in.
std::optional<ParamTexts> equalizer_params(const m::TrackEffects& effects) {
    const m::SignalPrep& prep = effects.prep;
    std::vector<ParamTexts> bands;
    // A low cut on the side signal alone removes the difference between left and right below the
    // frequency, which leaves mono there.
    if (prep.mono_below_hz) {
        ParamTexts band = cut_band("Low Cut", *prep.mono_below_hz, 24);
        band.emplace_back("Stereo Placement", "Side");
        bands.push_back(std::move(band));
    }
    // The plug-in's steepest slope stands in for anything above 36 dB per octave.
    const auto slope = [](const m::CutFilter& f) { return f.slope_db > 36 ? 48.0 : static_cast<double>(f.slope_db); };
    if (prep.high_pass) bands.push_back(cut_band("Low Cut", prep.high_pass->frequency_hz, slope(*prep.high_pass)));
    if (prep.low_pass) bands.push_back(cut_band("High Cut", prep.low_pass->frequency_hz, slope(*prep.low_pass)));
    if (effects.equalizer.enabled)
        for (const m::EqBand& b : effects.equalizer.bands) {
            // A band without gain changes nothing and takes no number. The negated test also drops
            // a NaN gain.
            if (!(std::fabs(b.gain_db) > 1e-6)) continue;
            // The built-in and the plug-in measure a band's width differently.
            const double k = b.shape == m::BandShape::Peak ? std::numbers::sqrt2 : 2.0 * b.q;
            // A peak's Q is multiplied by the square root of 2, so 1 becomes 1.4142. A shelf's k
            // already holds q, so its result is 2q²: 0.5 gives 0.5 and 2 gives 8. A shelf with q 5
            // would give 50 and is held at 40.
            bands.push_back({{"Shape", shape_text(b.shape)},
                             {"Frequency", with_unit(b.frequency_hz, " Hz")},
                             {"Gain", with_unit(b.gain_db, " dB")},
                             {"Q", fmt::format("{:.4f}", std::clamp(b.q * k, 0.025, 40.0))}});
        }
    // Only a flip of both sides maps to the plug-in's single output switch. One inverted side is
    // not planned here and stays in the built-in settings.
    const bool both_inverted = prep.invert_left && prep.invert_right;
    if (bands.empty() && !both_inverted) return std::nullopt;
    ParamTexts out;
    for (std::size_t n = 1; n <= bands.size(); ++n) {
        out.emplace_back(fmt::format("Band {} Used", n), "Used");
        out.emplace_back(fmt::format("Band {} Enabled", n), "Enabled");
        for (auto& [name, value] : bands[n - 1]) out.emplace_back(fmt::format("Band {} {}", n, name), std::move(value));
    }
    if (both_inverted) out.emplace_back("Output Invert Phase", "Inverted");
    return out;
}

// Attack and release are raised to a floor: 0 ms attack is sent as 0.005 ms, 0.5 ms release as 1
// ms. Knee, range, lookahead, stereo link and auto gain are the same for every track.
std::optional<ParamTexts> compressor_params(const m::CompressorSettings& c) {
    if (!c.enabled) return std::nullopt;
    return ParamTexts{{"Style", "Clean"},
                      {"Threshold", with_unit(c.threshold_db, " dB")},
                      {"Ratio", with_unit(c.ratio, ":1")},
                      {"Attack", with_unit(c.attack_ms <= 0.005 ? 0.005 : c.attack_ms, " ms")},
                      {"Release", with_unit(c.release_ms <= 1.0 ? 1.0 : c.release_ms, " ms")},
                      {"Knee", "0 dB"},
                      {"Range", "60 dB"},
                      {"Lookahead", "0 ms"},
                      {"Stereo Link", "100%"},
                      {"Auto Gain", "Off"},
                      {"Output Level", with_unit(c.makeup_db, " dB")}};
}

// The fader's own level counts even when a volume lane exists. With the fader at +8 dB and a
// highest point of +10 dB the excess is about 3.979 dB. NaN points are passed over, and a NaN
// fader level ends as 0 because the last comparison fails.
double fader_excess(const m::Track& track) {
    double highest = track.gain_db;
    if (auto lane = track.automation.find(m::MixerParam::volume()); lane != track.automation.end())
        for (const m::AutomationPoint& p : lane->second)
            if (!std::isnan(p.value)) highest = std::max(highest, p.value);
    const double excess = highest - kFaderLimitDb;
    return excess > 0.0 ? excess : 0.0;
}

AppResult<void> configure(script::ScriptSession& session, m::InsertId insert, const ParamTexts& params,
                          const char* note) {
    std::vector<std::pair<ParamSelector, ParamValue>> entries;
    for (const auto& [name, text] : params) entries.emplace_back(ParamSelector(name), ParamValue(text));
    // What the plug-in clamped is its own business: the texts are in its units.
    if (auto set = set_plugin_params_op(session, insert, entries); !set) return std::unexpected(set.error());
    return script::set_plugin_note(session, insert, note);
}

}  // namespace

std::vector<OutsidePluginPlan> plan_outside_plugins(const m::Project& project) {
    std::vector<OutsidePluginPlan> plans;
    for (const m::Track& track : project.tracks) {
        if (track.folder) continue;
        OutsidePluginPlan plan{track.id, equalizer_params(track.effects), compressor_params(track.effects.compressor),
                               fader_excess(track)};
        if (plan.equalizer || plan.compressor || plan.fader_excess_db >= kLeastExcessDb) plans.push_back(std::move(plan));
    }
    return plans;
}

AppResult<std::optional<OutsidePluginCapture>> capture_outside_plugins(script::ScriptSession& session,
                                                                       const std::vector<OutsidePluginPlan>& plans) {
    if (plans.empty()) return std::nullopt;
    const bool equalizer = !plugin_name_unavailable(session, kOutsideEqualizer);
    const bool compressor = !plugin_name_unavailable(session, kOutsideCompressor);
    // Returns before the batch is opened, so there is nothing to roll back.
    if (!equalizer && !compressor) return std::nullopt;

    script::begin_session_batch(session);
    // The rollback's own result is dropped so that the caller gets the error that stopped the
    // work.
    const auto undo = [&](AppError error) -> AppResult<std::optional<OutsidePluginCapture>> {
        (void)script::rollback_batch_in_session(session);
        return std::unexpected(std::move(error));
    };
    const auto insert = [&](m::TrackId track, std::string_view name, std::optional<std::size_t> position,
                            const ParamTexts& params, const char* note) -> AppResult<void> {
        auto id = add_plugin_insert(session, track, name, std::nullopt, position);
        if (!id) return std::unexpected(id.error());
        return configure(session, *id, params, note);
    };
    OutsidePluginCapture out;
    for (const OutsidePluginPlan& plan : plans) {
        OutsideInserts done{plan.track};
        if (plan.equalizer && equalizer) {
            // The equalizer goes to position 0 and the compressor right behind it, or to 0 itself
            // when no equalizer went in.
            if (auto ok = insert(plan.track, kOutsideEqualizer, 0, *plan.equalizer, kEqualizerNote); !ok)
                return undo(ok.error());
            done.equalizer = true;
        }
        if (plan.compressor && compressor) {
            if (auto ok = insert(plan.track, kOutsideCompressor, done.equalizer ? 1 : 0, *plan.compressor,
                                 kCompressorNote);
                !ok)
                return undo(ok.error());
            done.compressor = true;
        }
        // Without the equalizer plug-in the flag stays false, and hand_over_to_outside_plugins
        // then leaves the fader as it is.
        if (plan.fader_excess_db >= kLeastExcessDb && equalizer) {
            const ParamTexts level{{"Output Level", fmt::format("{:.3f} dB", plan.fader_excess_db)}};
            if (auto ok = insert(plan.track, kOutsideEqualizer, std::nullopt, level, kGainStageNote); !ok)
                return undo(ok.error());
            done.gain_stage = true;
        }
        if (done.equalizer || done.compressor || done.gain_stage) out.inserted.push_back(done);
    }
    // Has to come before the rollback, which takes the new inserts away again.
    out.project = script::sync_plugin_states(session);
    if (auto rolled = script::rollback_batch_in_session(session); !rolled) return std::unexpected(rolled.error());
    return out;
}

// Returns at the first track it cannot find, with the tracks before it already changed.
AppResult<void> hand_over_to_outside_plugins(m::Project& copy, const std::vector<OutsidePluginPlan>& plans,
                                             const std::vector<OutsideInserts>& inserted) {
    for (const OutsideInserts& done : inserted) {
        const auto at = std::ranges::find_if(copy.tracks, [&](const m::Track& t) { return t.id == done.track; });
        const auto plan = std::ranges::find(plans, done.track, &OutsidePluginPlan::track);
        if (at == copy.tracks.end() || plan == plans.end())
            return script::not_found("track", done.track.value);
        m::Track& track = copy.tracks[static_cast<std::size_t>(at - copy.tracks.begin())];
        m::TrackEffects& effects = track.effects;
        if (done.equalizer) {
            effects.prep.high_pass.reset();
            effects.prep.low_pass.reset();
            effects.prep.mono_below_hz.reset();
            if (effects.prep.invert_left && effects.prep.invert_right)
                effects.prep.invert_left = effects.prep.invert_right = false;
            effects.equalizer.enabled = false;
        }
        if (done.compressor) effects.compressor.enabled = false;
        if (done.gain_stage) {
            // Fader and lane drop by the same amount, which the gain stage adds back. With an
            // excess of 3.979 dB, a fader at +8 goes to about 4.021 and a point at +10 to 6.021.
            // Points under the limit move too, so the lane keeps its shape.
            track.gain_db = static_cast<float>(track.gain_db - plan->fader_excess_db);
            if (auto lane = track.automation.find(m::MixerParam::volume()); lane != track.automation.end())
                for (m::AutomationPoint& p : lane->second) p.value -= plan->fader_excess_db;
        }
    }
    return {};
}

}  // namespace daw::tools
