#include "measure/intake_report.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

#include <fmt/format.h>

#include "analysis/mix_description.hpp"
#include "analysis/stereo.hpp"
#include "measure/diag_names.hpp"
#include "measure/direct_input.hpp"
#include "measure/intake_fixes.hpp"
#include "measure/level_helpers.hpp"
#include "measure/measure_project.hpp"
#include "measure/render_layer.hpp"
#include "measure/deferred_tap.hpp"
#include "measure/report_frame.hpp"
#include "core/thread_pool.hpp"
#include "model/queries.hpp"
#include "script/batch.hpp"
#include "script/session_edits.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;

// A take needs this many pitch windows before its tuning counts.
constexpr std::uint64_t kTunedWindows = 12;

bool any_word(std::string_view name, std::initializer_list<std::string_view> wanted) {
    const std::vector<std::string> words = name_words(name);
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
        return std::find(wanted.begin(), wanted.end(), w) != wanted.end();
    });
}

bool well_tuned(const TrackIntake& e) {
    return e.tuning && e.tuning->windows >= kTunedWindows && e.tuning->high - e.tuning->low <= 30.0;
}

// Cents of a take against a tuning, wrapped into [-50, 50).
double wrapped_cents(double cents, double band) {
    double m = std::fmod(cents - band + 50.0, 100.0);
    if (m < 0.0) m += 100.0;
    return m - 50.0;
}

double sign_of(double v) { return v < 0.0 ? -1.0 : 1.0; }

std::vector<model::TrackId> listed_tracks(const model::Project& project, const RenderOptions& options) {
    if (!options.tracks.empty()) return options.tracks;
    std::vector<model::TrackId> ids;
    for (const model::Track& t : project.tracks)
        if (!t.folder && !t.bus && !t.clips.empty()) ids.push_back(t.id);
    return ids;
}

// Rendered alone and dry, but keeping the take's own polarity, channel delays and filters.
AppResult<StereoPair> render_take(script::ScriptSession& session, const RenderOptions& options, const model::Track& take) {
    const model::SignalPrep prep = take.effects.prep;
    const model::TrackId id = take.id;
    return render_for_measurement(session, options, id, "intake", TrackSound::Dry, [&](model::Project& copy) {
        for (std::size_t i = 0; i < copy.tracks.size(); ++i)
            if (std::as_const(copy.tracks)[i].id == id) copy.tracks[i].effects.prep = prep;
    });
}

TrackIntake examine_take(const model::Project& project, const model::Track& take, const StereoPair& pair) {
    const std::uint32_t rate = project.sample_rate;
    TrackIntake entry;
    entry.name = take.name;
    entry.track = take.id;
    if (plays_mono(project, take)) {
        const std::vector<float> raised = scale_by_sqrt2(pair.left);
        entry.levels = analysis::intake_compare(raised, raised, rate);
    } else {
        entry.levels = analysis::intake_compare(pair.left, pair.right, rate);
    }
    if (entry.levels.silent) {
        entry.part = "silent";
        entry.warnings.push_back("digital silence: the part is missing (its MIDI, if any, plays it)");
        return entry;
    }
    const analysis::MixDescription description = analysis::describe_mix(pair.left, pair.right, rate);
    entry.part = description.guesses.empty() ? "unknown" : description.guesses.front().part;

    if (auto reason = direct_input_reason(entry.name, entry.part, entry.levels.level_db, entry.levels.crest_db,
                                          entry.levels.above_5k_db)) {
        const double gain = -10.0 - entry.levels.peak_db;
        entry.warnings.push_back(fmt::format("DI ({}): amp it, clip gain {:+.0f} dB to peaks at {:.0f} dBFS", *reason,
                                             gain, -10.0));
        entry.di = TakeDi{std::move(*reason), gain};
    }

    if (description.tonal || description.tonality_upper >= 0.3) {
        const std::size_t n = std::min(pair.left.size(), pair.right.size());
        std::vector<float> mono(n);
        for (std::size_t i = 0; i < n; ++i) mono[i] = (pair.left[i] + pair.right[i]) * 0.5f;
        const auto [low_hz, high_hz] = pitch_search_band(entry.name, entry.part);
        if (auto pitch = analysis::intake_take_check(mono, rate, low_hz, high_hz)) {
            entry.tuning = TakeTuning{pitch->frames.size(), pitch->classes,      pitch->cents_median,
                                      pitch->cents_low,     pitch->cents_high, std::move(pitch->frames)};
        }
    }
    if (entry.tuning && entry.tuning->windows >= kTunedWindows && is_lead_or_strings(entry.name, entry.part) &&
        entry.tuning->high - entry.tuning->low >= 12.0) {
        const TakeTuning& t = *entry.tuning;
        entry.warnings.push_back(fmt::format(
            "the line wanders: half its notes between {:+.0f} and {:+.0f} cents ({:.0f} apart): detect_notes + "
            "quantize_pitch",
            t.low, t.high, t.high - t.low));
    }

    if (description.side_to_mid_db > -40.0) {
        if (auto stereo = analysis::stereo_analysis(pair.left, pair.right, rate)) {
            TakeChannels c{stereo->delay_ms,     stereo->peak_correlation,     stereo->zero_lag_correlation,
                           stereo->mono_gain_db, stereo->aligned_mono_gain_db, false};
            c.apart = c.low_sum_aligned_db - c.low_sum_db >= 3.0 && std::fabs(c.lag_ms) >= 0.2;
            if (c.apart)
                entry.warnings.push_back(fmt::format(
                    "channels apart: right {:+.2f} ms against left, under 500 Hz the mono sum is {:+.1f} dB, lined up "
                    "{:+.1f} dB{} (set_channel_delay_ms({}, {:+.3f}))",
                    c.lag_ms, c.low_sum_db, c.low_sum_aligned_db, c.correlation < 0.0 ? ", one channel upside down" : "",
                    take.id.value, -c.lag_ms));
            entry.channels = c;
        }
    }
    return entry;
}

void find_layers(IntakeReport& report, std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
    auto& entries = report.tracks;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            if (!entries[i].tuning || !entries[j].tuning) continue;
            auto cmp = analysis::compare_take_tuning(entries[i].tuning->frames, entries[j].tuning->frames);
            if (!cmp || cmp->shared_frames < 20) continue;
            if (static_cast<double>(cmp->same_class_frames) / static_cast<double>(cmp->shared_frames) < 0.6) continue;
            pairs.emplace_back(i, j);
            LayerPair layer{entries[i].name, entries[j].name, "",       cmp->shared_frames, cmp->same_class_frames,
                            cmp->median,     cmp->low,        cmp->high};
            if (std::fabs(layer.cents) >= 8.0) {
                layer.verdict = "off";
                report.warnings.push_back(fmt::format(
                    "{} and {} play the same notes ({} of {} windows) {:+.0f} cents apart: a spare take? ask before "
                    "using both",
                    layer.first, layer.second, layer.same, layer.shared, layer.cents));
            } else if (layer.high - layer.low >= 20.0) {
                layer.verdict = "apart";
                report.warnings.push_back(fmt::format(
                    "{} and {} play the same notes ({} of {} windows) but wander apart: half the time {:+.0f}..{:+.0f} "
                    "cents, out of tune with each other \u2014 a spare take? ask before using both, or tune both",
                    layer.first, layer.second, layer.same, layer.shared, layer.low, layer.high));
            } else if (std::fabs(layer.cents) <= 4.0) {
                layer.verdict = "in tune";
            } else {
                layer.verdict = "near";
            }
            report.layers.push_back(std::move(layer));
        }
    }
}

// Likeness of each tuned take's notes with the notes of the takes it does not double.
void key_likeness(IntakeReport& report, const std::vector<std::pair<std::size_t, std::size_t>>& layers) {
    auto& entries = report.tracks;
    const auto counted = [&](std::size_t k) { return entries[k].tuning && entries[k].tuning->windows >= kTunedWindows; };
    const auto layered = [&](std::size_t a, std::size_t b) {
        return std::any_of(layers.begin(), layers.end(), [&](const auto& p) {
            return (p.first == a && p.second == b) || (p.first == b && p.second == a);
        });
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!counted(i)) continue;
        analysis::PitchClassProfile sum{};
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (j == i || !counted(j) || layered(i, j)) continue;
            const analysis::PitchClassProfile p = analysis::pitch_class_profile(entries[j].tuning->notes);
            for (std::size_t k = 0; k < 12; ++k) sum[k] += p[k];
        }
        if (std::none_of(sum.begin(), sum.end(), [](double v) { return v > 0.0; })) continue;
        entries[i].key = analysis::semitone_likeness(analysis::pitch_class_profile(entries[i].tuning->notes), sum);
    }
}

void band_findings(IntakeReport& report) {
    std::vector<double> first;
    for (const TrackIntake& e : report.tracks)
        if (well_tuned(e)) first.push_back(e.tuning->cents);
    const std::optional<double> estimate = median_value(first);
    if (!estimate) return;
    std::vector<double> kept;
    for (const TrackIntake& e : report.tracks)
        if (well_tuned(e) && !semitone_shift_decision(e, *estimate)) kept.push_back(e.tuning->cents);
    report.band_cents = median_value(kept);
    if (!report.band_cents) return;
    const double band = *report.band_cents;
    for (TrackIntake& e : report.tracks) {
        if (!well_tuned(e)) continue;
        const std::optional<int> shift = semitone_shift_decision(e, band);
        const double against = wrapped_cents(e.tuning->cents, band);
        e.against_band = against;
        if (shift && e.key) {
            const double transpose = static_cast<double>(*shift) - against / 100.0;
            e.transpose = transpose;
            e.warnings.push_back(fmt::format(
                "plays a semitone off the band's notes (likeness {:.2f} as it is, {:.2f} a semitone {}) and {:+.0f} "
                "cents: set_clip_transpose(clip, {:+.2f}) with the spectral algorithm",
                (*e.key)[1], *shift > 0 ? (*e.key)[2] : (*e.key)[0], *shift > 0 ? "up" : "down", against, transpose));
        } else if (std::fabs(against) >= 25.0) {
            e.warnings.push_back(fmt::format(
                "{:+.0f} cents against the band ({:+.0f} to A440, band {:+.0f}), between two notes: "
                "set_clip_transpose(clip, {:+.2f}) to its own or {:+.2f} to the next \u2014 ask which the song wants",
                against, e.tuning->cents, band, -against / 100.0, sign_of(against) - against / 100.0));
        } else if (std::fabs(against) >= 6.0) {
            e.warnings.push_back(fmt::format(
                "{:+.0f} cents against the band ({:+.0f} to A440, band {:+.0f}): tune it (detect_notes + "
                "quantize_pitch) or set_clip_transpose(clip, {:+.2f})",
                against, e.tuning->cents, band, -against / 100.0));
        }
    }
}

AppResult<void> apply_channel_fixes(script::ScriptSession& session, IntakeReport& report) {
    std::vector<IntakeChannelEntry> entries;
    for (const TrackIntake& e : report.tracks) {
        std::optional<ChannelOffsetCheck> check;
        if (e.channels) check = ChannelOffsetCheck{e.channels->apart, e.channels->lag_ms, e.channels->correlation};
        entries.push_back({e.name, e.track, check});
    }
    const std::uint32_t rate = session.project().sample_rate;
    const std::vector<IntakeChannelFix> fixes = intake_channel_fixes(entries, rate, session.project());
    if (fixes.empty()) return {};
    script::begin_session_batch(session);
    for (const IntakeChannelFix& fix : fixes) {
        const model::Track* track = model::project_track_by_id(session.project(), fix.track);
        AppResult<void> done;
        if (!track) {
            done = std::unexpected(AppError::invalid(fmt::format("track {} not found", fix.track.value)));
        } else {
            model::SignalPrep prep = track->effects.prep;
            prep.right_delay_samples = fix.right_delay_samples;
            if (fix.flip_polarity) prep.invert_right = !prep.invert_left;
            if (!(prep == track->effects.prep))
                done = script::apply_session_edit(session, model::edits::SetSignalPrep{fix.track, prep});
        }
        if (!done) {
            if (auto rolled = script::rollback_batch_in_session(session); !rolled) return rolled;
            return done;
        }
        report.applied.emplace_back(fix.name,
                                    fmt::format("right channel {:+.3f} ms{}", 1000.0 * fix.right_delay_samples / rate,
                                                fix.flip_polarity ? ", polarity flipped" : ""));
    }
    if (auto committed = script::commit_batch_in_session(session); !committed)
        return std::unexpected(committed.error());
    return {};
}

nlohmann::json number_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

nlohmann::json optional_number(const std::optional<double>& v) {
    return v ? number_or_null(*v) : nlohmann::json(nullptr);
}

constexpr std::array<const char*, 12> kPitchNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                      "F#", "G",  "G#", "A",  "A#", "B"};

nlohmann::json track_json(const TrackIntake& e) {
    nlohmann::json t = nlohmann::json::object();
    t["track"] = e.track.value;
    t["name"] = e.name;
    t["part"] = e.part;
    t["silent"] = e.levels.silent;
    t["levels"] = {{"peak_db", number_or_null(e.levels.peak_db)},
                   {"rms_db", number_or_null(e.levels.level_db)},
                   {"crest_db", number_or_null(e.levels.crest_db)},
                   {"high_db", number_or_null(e.levels.above_2k_db)},
                   {"air_db", number_or_null(e.levels.above_5k_db)}};
    t["di"] = e.di ? nlohmann::json{{"reason", e.di->reason}, {"clip_gain_db", number_or_null(e.di->clip_gain_db)}}
                   : nlohmann::json(nullptr);
    if (e.tuning) {
        nlohmann::json notes = nlohmann::json::array();
        for (std::size_t i = 0; i < e.tuning->notes.size() && i < 6; ++i)
            notes.push_back({{"note", kPitchNames[e.tuning->notes[i].first % 12]}, {"windows", e.tuning->notes[i].second}});
        t["tuning"] = {{"cents", number_or_null(e.tuning->cents)},
                       {"low", number_or_null(e.tuning->low)},
                       {"high", number_or_null(e.tuning->high)},
                       {"windows", e.tuning->windows},
                       {"notes", std::move(notes)}};
    } else {
        t["tuning"] = nullptr;
    }
    t["against_band"] = optional_number(e.against_band);
    t["key"] = e.key ? nlohmann::json{{"down", number_or_null((*e.key)[0])},
                                      {"now", number_or_null((*e.key)[1])},
                                      {"up", number_or_null((*e.key)[2])}}
                     : nlohmann::json(nullptr);
    t["transpose"] = optional_number(e.transpose);
    t["channels"] = e.channels ? nlohmann::json{{"lag_ms", number_or_null(e.channels->lag_ms)},
                                                {"correlation", number_or_null(e.channels->correlation)},
                                                {"correlation_now", number_or_null(e.channels->correlation_now)},
                                                {"low_sum_db", number_or_null(e.channels->low_sum_db)},
                                                {"low_sum_aligned_db", number_or_null(e.channels->low_sum_aligned_db)},
                                                {"apart", e.channels->apart}}
                               : nlohmann::json(nullptr);
    t["warnings"] = e.warnings;
    return t;
}

}  // namespace

std::pair<double, double> pitch_search_band(std::string_view name, std::string_view part) {
    if (any_word(name, {"low", "sub", "bass", "бас"}) || part == "bass" || part == "kick") return {30.0, 400.0};
    return {60.0, 4000.0};
}

bool is_lead_or_strings(std::string_view name, std::string_view part) {
    if (part == "lead") return true;
    return any_word(name, {"str", "vln", "lead", "viola", "cello", "string", "strings", "violin", "violins", "альт",
                           "скрипка", "скрипки", "виолончель"});
}

std::optional<int> semitone_shift_decision(const TrackIntake& entry, double band_cents) {
    if (!entry.key || !entry.tuning) return std::nullopt;
    const double x = wrapped_cents(entry.tuning->cents, band_cents) / 100.0;
    const std::array<double, 3>& key = *entry.key;
    std::optional<int> found;
    double best = -1e300;
    std::vector<std::pair<int, double>> candidates;
    for (int k : {-1, 1}) {
        const double likeness = k < 0 ? key[0] : key[2];
        if (std::fabs(k - x) <= 1.15 && likeness - key[1] >= 0.15) {
            candidates.emplace_back(k, likeness);
            best = std::max(best, likeness);
        }
    }
    const double threshold = best - 0.1;
    for (const auto& [k, likeness] : candidates) {
        if (likeness < threshold) continue;
        if (!found || std::fabs(k - x) < std::fabs(*found - x)) found = k;
    }
    return found;
}

AppResult<IntakeReport> intake_report(script::ScriptSession& session, const RenderOptions& options, bool apply) {
    const bool range_ok = static_cast<bool>(check_render_range(options));
    IntakeReport report;
    const std::vector<model::TrackId> ids = listed_tracks(session.project(), options);
    // Renders run one after another under the session lock; the takes of each batch are then
    // measured side by side. A batch bounds the rendered audio held at once.
    const std::size_t batch = std::min<std::size_t>(analysis_worker_count(ids.size(), options.threads), 8);
    for (std::size_t begin = 0; begin < ids.size(); begin += batch) {
        std::vector<model::Track> takes;
        std::vector<StereoPair> pairs;
        for (std::size_t i = begin; i < std::min(ids.size(), begin + batch); ++i) {
            const model::Track* found = model::project_track_by_id(session.project(), ids[i]);
            if (!found) return std::unexpected(AppError::invalid(fmt::format("track {} not found", ids[i].value)));
            if (!range_ok) return std::unexpected(AppError::invalid(std::string(kRenderRangeText)));
            takes.push_back(*found);
            auto pair = render_take(session, options, takes.back());
            if (!pair) return std::unexpected(pair.error());
            pairs.push_back(std::move(*pair));
        }
        std::vector<TrackIntake> entries(takes.size());
        const model::Project& project = session.project();
        auto measured = core::parallel_for("intake", batch, takes.size(), [&](std::size_t k) {
            entries[k] = examine_take(project, takes[k], pairs[k]);
        });
        if (!measured) return std::unexpected(AppError::invalid(measured.error().message()));
        for (TrackIntake& e : entries) report.tracks.push_back(std::move(e));
    }
    std::vector<std::pair<std::size_t, std::size_t>> layers;
    find_layers(report, layers);
    key_likeness(report, layers);
    band_findings(report);
    if (apply)
        if (auto done = apply_channel_fixes(session, report); !done) return std::unexpected(done.error());
    return report;
}

std::string intake_report_text(const IntakeReport& report) {
    std::string text;
    const auto line = [&](const std::string& s) { text += s + '\n'; };
    if (report.band_cents) line(fmt::format("band tuning {:+.1f} cents to A440", *report.band_cents));
    for (const TrackIntake& e : report.tracks) {
        std::string row = e.levels.silent
                              ? fmt::format("{}: silent", e.name)
                              : fmt::format("{}: {}, peak {:.1f} dBFS, rms {:.1f}, crest {:.1f}, >2k {:.0f} dB, >5k {:.0f} dB",
                                            e.name, e.part, e.levels.peak_db, e.levels.level_db, e.levels.crest_db,
                                            e.levels.above_2k_db, e.levels.above_5k_db);
        if (e.tuning)
            row += fmt::format("; tuning {:+.1f} c ({:+.0f}..{:+.0f}, {} windows)", e.tuning->cents, e.tuning->low,
                               e.tuning->high, e.tuning->windows);
        if (e.channels) row += fmt::format("; R {:+.2f} ms, low sum {:+.1f} dB", e.channels->lag_ms, e.channels->low_sum_db);
        line(row);
        for (const std::string& w : e.warnings) line("  " + w);
    }
    if (!report.layers.empty()) {
        line("layers:");
        for (const LayerPair& l : report.layers)
            line(fmt::format("  {} / {}: same notes in {} of {} windows, {:+.1f} cents ({:+.0f}..{:+.0f}) \u2014 {}",
                             l.first, l.second, l.same, l.shared, l.cents, l.low, l.high, l.verdict));
    }
    for (const std::string& w : report.warnings) line(w);
    if (!report.applied.empty()) {
        line("applied:");
        for (const auto& [name, change] : report.applied) line(fmt::format("  {}: {}", name, change));
    }
    return text;
}

nlohmann::json intake_report_json(const IntakeReport& report) {
    nlohmann::json out = nlohmann::json::object();
    out["band_cents"] = optional_number(report.band_cents);
    out["tracks"] = nlohmann::json::array();
    for (const TrackIntake& e : report.tracks) out["tracks"].push_back(track_json(e));
    out["layers"] = nlohmann::json::array();
    for (const LayerPair& l : report.layers)
        out["layers"].push_back({{"a", l.first},
                                 {"b", l.second},
                                 {"shared", l.shared},
                                 {"same", l.same},
                                 {"cents", number_or_null(l.cents)},
                                 {"low", number_or_null(l.low)},
                                 {"high", number_or_null(l.high)},
                                 {"verdict", l.verdict}});
    out["warnings"] = report.warnings;
    out["applied"] = nlohmann::json::array();
    for (const auto& [name, change] : report.applied) out["applied"].push_back({{"track", name}, {"change", change}});
    return out;
}

}  // namespace daw::measure
