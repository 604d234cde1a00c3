#include "measure/measure_compare.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/loudness.hpp"
#include "analysis/measurement_json.hpp"
#include "core/float_cast.hpp"
#include "graph/wav_writer.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;
namespace fs = std::filesystem;

AppError invalid(std::string text) { return AppError::invalid(std::move(text)); }

AppResult<bool> bool_option(const rhai::Map& extra, const char* key, bool fallback) {
    auto it = extra.find(key);
    if (it == extra.end()) return fallback;
    const rhai::Value& v = it->second.flat();
    if (!v.is_bool()) return std::unexpected(invalid(fmt::format("{} is true or false", key)));
    return v.as_bool();
}

void scale(std::vector<float>& samples, float gain) {
    for (float& x : samples) x *= gain;
}

double larger(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

nlohmann::json difference(std::optional<double> a, std::optional<double> b) {
    if (!a || !b) return nullptr;
    return analysis::rounded_3(*a - *b);
}

nlohmann::json difference(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return nullptr;
    return analysis::rounded_3(a - b);
}

}  // namespace

nlohmann::json measurement_difference_json(const analysis::Measurement& mix, const analysis::Measurement& ref) {
    nlohmann::json d = nlohmann::json::object();
    d["correlation"] = difference(mix.correlation, ref.correlation);
    d["crest_db"] = difference(mix.crest_db, ref.crest_db);
    d["integrated_lu"] = difference(mix.integrated_lufs, ref.integrated_lufs);
    d["loudness_range_lu"] = difference(mix.loudness_range_lu, ref.loudness_range_lu);
    d["short_term_max_lu"] = difference(mix.short_term_max_lufs, ref.short_term_max_lufs);
    d["side_to_mid_db"] = difference(mix.side_to_mid_db, ref.side_to_mid_db);
    nlohmann::json spectrum = nlohmann::json::array();
    const std::size_t n = std::min(mix.spectrum.size(), ref.spectrum.size());
    for (std::size_t i = 0; i < n; ++i)
        spectrum.push_back(nlohmann::json::array(
            {mix.spectrum[i].centre_hz, difference(mix.spectrum[i].level_db, ref.spectrum[i].level_db)}));
    d["spectrum"] = std::move(spectrum);
    d["true_peak_db"] = difference(larger(mix.true_peak_left_dbtp, mix.true_peak_right_dbtp),
                                   larger(ref.true_peak_left_dbtp, ref.true_peak_right_dbtp));
    return d;
}

namespace {

// The gain that brings the reference to the mix's integrated loudness; 0 without both figures.
double matching_gain(const analysis::Measurement& mix, const analysis::Measurement& ref) {
    if (!mix.integrated_lufs || !ref.integrated_lufs) return 0.0;
    return *mix.integrated_lufs - *ref.integrated_lufs;
}

// Writes the pair as a new stereo float WAV: a unique temporary file beside the destination,
// removed on any failure, renamed without replacing anything once complete.
}  // namespace

AppResult<void> write_stereo_float_wav(const fs::path& destination, const StereoPair& pair, std::uint32_t rate) {
    std::error_code ec;
    if (!destination.parent_path().empty()) {
        fs::create_directories(destination.parent_path(), ec);
        if (ec)
            return std::unexpected(AppError::io(
                fmt::format("{}: {}", script::display_path(destination.parent_path()), ec.message()), ec.value()));
    }
    auto writer = graph::WavWriter::create(destination, ".orvo-compare-", 2, rate, graph::RenderFormat::Float32);
    if (!writer) return std::unexpected(invalid(writer.error().message()));
    const std::size_t frames = std::min(pair.left.size(), pair.right.size());
    const float* channels[2] = {pair.left.data(), pair.right.data()};
    if (auto written = writer->write_planar(channels, frames); !written)
        return std::unexpected(invalid(written.error().message()));
    if (auto done = writer->finish(); !done) return std::unexpected(invalid(done.error().message()));
    return {};
}

namespace {

AppResult<void> refuse_existing(const fs::path& joined) {
    std::error_code ec;
    if (fs::symlink_status(joined, ec).type() != fs::file_type::not_found && !ec)
        return std::unexpected(
            invalid(fmt::format("{} already exists; choose another name", script::display_path(joined))));
    return {};
}

}  // namespace

AppResult<CompareOptions> parse_compare_options(const rhai::Map& extra) {
    CompareOptions out;
    if (auto it = extra.find("shift"); it != extra.end()) {
        const rhai::Value& v = it->second.flat();
        if (v.is_float()) out.shift = v.as_float();
        else if (v.is_int()) out.shift = static_cast<double>(v.as_int());
        else return std::unexpected(invalid("shift is a number of seconds"));
    }
    auto align = bool_option(extra, "align", true);
    if (!align) return std::unexpected(align.error());
    out.align = *align;
    if (auto it = extra.find("search"); it != extra.end()) {
        auto search = parse_search_option(it->second);
        if (!search) return std::unexpected(search.error());
        out.search = *search;
    }
    auto match = bool_option(extra, "match_loudness", true);
    if (!match) return std::unexpected(match.error());
    out.match_loudness = *match;
    if (auto it = extra.find("write"); it != extra.end()) {
        const rhai::Value& v = it->second.flat();
        out.write = v.is_string() ? v.as_string() : v.to_display();
    }
    return out;
}

AppResult<Alignment> compare_to_reference(script::ScriptSession& session, const fs::path& path,
                                          const CompareOptions& options, double mix_start, const StereoPair& mix) {
    auto reference = load_audio_relative(session, path, 0.0, std::nullopt);
    if (!reference) return std::unexpected(reference.error());
    const std::uint32_t rate = session.project().sample_rate;
    const double r = static_cast<double>(rate);

    Alignment out;
    ShiftEstimate& e = out.estimate;
    const auto fixed = [&](AlignStatus status, double shift) {
        e.status = status;
        e.found = true;
        e.shift = shift;
        e.confidence = 1.0;
        e.spread_ms = 0.0;
    };
    if (options.shift) {
        if (!std::isfinite(*options.shift)) return std::unexpected(invalid("shift is a number of seconds"));
        fixed(AlignStatus::Manual, *options.shift);
    } else if (!options.align) {
        fixed(AlignStatus::Off, 0.0);
    } else {
        const auto confirmed = confirmed_reference_shift(session, path.string());
        if (confirmed && !options.search) {
            fixed(AlignStatus::Confirmed, *confirmed);
        } else {
            std::optional<std::pair<double, double>> window;
            if (options.search) {
                auto w = search_window(*options.search, confirmed.value_or(0.0));
                if (!w) return std::unexpected(w.error());
                window = *w;
            }
            const std::vector<float> mono_mix = mono_of(mix.left, mix.right);
            const std::vector<float> mono_ref = mono_of(reference->left, reference->right);
            std::vector<AnchorMatch> anchors;
            for (const Excerpt& excerpt : cut_excerpts(mix_start, mono_mix, rate))
                anchors.push_back(locate_anchor(excerpt, mono_ref, rate, window));
            e = choose_alignment(std::move(anchors));
        }
    }
    if (!e.found) return out;

    const std::int64_t start = core::saturating_cast<std::int64_t>(std::round(r * (mix_start + e.shift)));
    out.start_frame = start;
    const auto cut = [&](const std::vector<float>& channel) {
        std::vector<float> aligned(mix.left.size(), 0.0f);
        // The part of the reference under [start, start + length); silence elsewhere.
        const __int128 from = std::max<__int128>(start, 0);
        const __int128 to = std::min<__int128>(static_cast<__int128>(start) + static_cast<__int128>(aligned.size()),
                                               static_cast<__int128>(channel.size()));
        if (from < to)
            std::copy(channel.begin() + static_cast<std::ptrdiff_t>(from), channel.begin() + static_cast<std::ptrdiff_t>(to),
                      aligned.begin() + static_cast<std::ptrdiff_t>(from - start));
        return aligned;
    };
    out.aligned = StereoPair{cut(reference->left), cut(reference->right)};
    return out;
}

AppResult<ReferenceComparison> compare_reference(script::ScriptSession& session, const fs::path& path,
                                                 const RenderOptions& options, std::optional<model::TrackId> track,
                                                 const CompareOptions& compare) {
    std::optional<fs::path> write_path;
    if (compare.write) {
        write_path = script::resolve_session_path(session, fs::path(*compare.write));
        if (auto free = refuse_existing(*write_path); !free) return std::unexpected(free.error());
    }
    if (auto ok = check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    auto mix = render_for_measurement(session, options, track, "reference");
    if (!mix) return std::unexpected(mix.error());
    auto alignment = compare_to_reference(session, path, compare, options.start, *mix);
    if (!alignment) return std::unexpected(alignment.error());
    const std::uint32_t rate = session.project().sample_rate;

    ReferenceComparison out;
    out.mix = analysis::measure_loudness(mix->left, mix->right, rate);
    out.alignment = alignment->estimate;
    if (!alignment->shift_known()) return out;

    StereoPair& aligned = *alignment->aligned;
    analysis::Measurement reference = analysis::measure_loudness(aligned.left, aligned.right, rate);
    const double gain = compare.match_loudness ? matching_gain(out.mix, reference) : 0.0;
    if (gain != 0.0) {
        const float factor = std::pow(10.0f, static_cast<float>(gain) / 20.0f);
        scale(aligned.left, factor);
        scale(aligned.right, factor);
        reference = analysis::measure_loudness(aligned.left, aligned.right, rate);
    }
    out.reference = std::move(reference);
    out.gain_db = gain;
    out.offset_sec = static_cast<double>(*alignment->start_frame) / static_cast<double>(rate);
    if (write_path) {
        if (auto written = write_stereo_float_wav(*write_path, aligned, rate); !written) return std::unexpected(written.error());
        out.ab_file = *write_path;
    }
    return out;
}

AppResult<PartComparison> compare_reference_parts(script::ScriptSession& session, const fs::path& path,
                                                  const RenderOptions& options, std::optional<model::TrackId> track,
                                                  const CompareOptions& compare) {
    if (auto ok = check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    auto mix = render_for_measurement(session, options, track, "reference");
    if (!mix) return std::unexpected(mix.error());
    const std::uint32_t rate = session.project().sample_rate;
    auto parts = song_parts_in_range(session.project().parts, options,
                                     static_cast<double>(mix->left.size()) / static_cast<double>(rate));
    if (!parts) return std::unexpected(parts.error());
    auto alignment = compare_to_reference(session, path, compare, options.start, *mix);
    if (!alignment) return std::unexpected(alignment.error());

    PartComparison out;
    out.alignment = alignment->estimate;
    if (alignment->shift_known() && compare.match_loudness) {
        StereoPair& aligned = *alignment->aligned;
        out.gain_db = matching_gain(analysis::measure_loudness(mix->left, mix->right, rate),
                                    analysis::measure_loudness(aligned.left, aligned.right, rate));
        if (out.gain_db != 0.0) {
            const float factor = std::pow(10.0f, static_cast<float>(out.gain_db) / 20.0f);
            scale(aligned.left, factor);
            scale(aligned.right, factor);
        }
    }
    out.parts = measure_slices(*parts, options.start, rate, *mix,
                               alignment->shift_known() ? &*alignment->aligned : nullptr);
    return out;
}

nlohmann::json comparison_json(const ReferenceComparison& c) {
    const nlohmann::json alignment = alignment_json(c.alignment);
    nlohmann::json j = nlohmann::json::object();
    j["ab_file"] = c.ab_file ? nlohmann::json(script::display_path(*c.ab_file)) : nlohmann::json();
    const AlignStatus s = c.alignment.status;
    j["aligned"] = s == AlignStatus::Found || s == AlignStatus::Manual || s == AlignStatus::Confirmed;
    for (const char* key : {"anchors", "confidence", "shift", "spread_ms", "status"})
        j[key] = alignment.contains(key) ? alignment.at(key) : nlohmann::json();
    j["difference"] = c.reference ? measurement_difference_json(c.mix, *c.reference) : nlohmann::json();
    j["gain_db"] = analysis::rounded_3(c.gain_db);
    j["mix"] = analysis::measurement_json(c.mix);
    j["offset_sec"] = analysis::rounded_number(c.offset_sec, 6);
    j["reference"] = c.reference ? analysis::measurement_json(*c.reference) : nlohmann::json();
    return j;
}

// ---- gain change

AppResult<void> bypass_for_gain_change(model::Project& copy, model::TrackId track, const InsertSelection& selection) {
    using Kind = InsertSelection::Kind;
    if (track.value == 0) {
        if (selection.kind == Kind::Compressor) return std::unexpected(invalid("the master has no built-in compressor"));
        bool seen = false;
        for (std::size_t i = 0; i < copy.master_inserts.size(); ++i) {
            if (selection.kind == Kind::One && copy.master_inserts[i].id != selection.insert) continue;
            copy.master_inserts[i].bypass = true;
            seen = true;
        }
        if (selection.kind == Kind::One && !seen)
            return std::unexpected(
                invalid(fmt::format("plugin insert {} is not on the master", selection.insert.value)));
        return {};
    }
    for (std::size_t t = 0; t < copy.tracks.size(); ++t) {
        if (std::as_const(copy.tracks)[t].id != track) continue;
        model::Track& target = copy.tracks[t];
        if (selection.kind != Kind::One) target.effects.compressor.enabled = false;
        if (selection.kind == Kind::Compressor) return {};
        bool seen = false;
        for (std::size_t i = 0; i < target.inserts.size(); ++i) {
            if (selection.kind == Kind::One && std::as_const(target.inserts)[i].id != selection.insert) continue;
            target.inserts[i].bypass = true;
            seen = true;
        }
        if (selection.kind == Kind::One && !seen)
            return std::unexpected(invalid(
                fmt::format("plugin insert {} is not on track {}", selection.insert.value, track.value)));
        return {};
    }
    return std::unexpected(invalid(fmt::format("track {} not found", track.value)));
}

namespace {

std::vector<double> block_levels(const StereoPair& pair, std::size_t block) {
    const std::size_t left_blocks = (pair.left.size() + block - 1) / block;
    const std::size_t right_blocks = (pair.right.size() + block - 1) / block;
    const std::size_t n = std::min(left_blocks, right_blocks);
    std::vector<double> levels(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t from = k * block;
        const std::size_t to_left = std::min(pair.left.size(), from + block);
        const std::size_t to_right = std::min(pair.right.size(), from + block);
        double sum = 0.0;
        for (std::size_t i = from; i < to_left; ++i) sum += static_cast<double>(pair.left[i]) * pair.left[i];
        for (std::size_t i = from; i < to_right; ++i) sum += static_cast<double>(pair.right[i]) * pair.right[i];
        const double mean = sum / (2.0 * static_cast<double>(to_left - from));
        levels[k] = mean > 0.0 ? 10.0 * std::log10(mean) : -std::numeric_limits<double>::infinity();
    }
    return levels;
}

}  // namespace

AppResult<LevelCurve> gain_change(script::ScriptSession& session, model::TrackId track,
                                  const InsertSelection& selection, const RenderOptions& options) {
    {
        model::Project check = session.project();
        if (auto ok = bypass_for_gain_change(check, track, selection); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    const bool master = track.value == 0;
    // For a track, the master's processing plays no part in either render.
    const auto heard = [&](model::Project& copy) {
        if (master) return;
        for (std::size_t i = 0; i < copy.master_inserts.size(); ++i) copy.master_inserts[i].bypass = true;
        copy.master_automation = {};
        copy.master_gain_db = 0.0f;
    };
    const auto bypassed = [&](model::Project& copy) {
        heard(copy);
        (void)bypass_for_gain_change(copy, track, selection);
    };
    const std::optional<model::TrackId> solo = master ? std::nullopt : std::optional(track);
    auto a = render_for_measurement(session, options, solo, "gain change", TrackSound::AsHeard, heard);
    if (!a) return std::unexpected(a.error());
    auto b = render_for_measurement(session, options, solo, "gain change", TrackSound::AsHeard, bypassed);
    if (!b) return std::unexpected(b.error());

    const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(session.project().sample_rate / 10));
    const std::vector<double> la = block_levels(*a, block), lb = block_levels(*b, block);
    LevelCurve curve;
    for (std::size_t k = 0; k < std::min(la.size(), lb.size()); ++k)
        if (lb[k] > -60.0 && std::isfinite(la[k]))
            curve.points.emplace_back(static_cast<double>(k) * 0.1, la[k] - lb[k]);
    if (curve.points.empty())
        return std::unexpected(invalid("the range has no signal above -60 dBFS to compare"));
    curve.min = curve.max = curve.points.front().second;
    double sum = 0.0;
    for (const auto& [t, d] : curve.points) {
        curve.min = std::min(curve.min, d);
        curve.max = std::max(curve.max, d);
        sum += d;
    }
    curve.average = sum / static_cast<double>(curve.points.size());
    curve.range = curve.max - curve.min;
    return curve;
}

nlohmann::json level_curve_json(const LevelCurve& c) {
    nlohmann::json j = nlohmann::json::object();
    j["average_db"] = analysis::rounded_3(c.average);
    nlohmann::json points = nlohmann::json::array();
    for (const auto& [t, d] : c.points) points.push_back(nlohmann::json::array({analysis::rounded_3(t), analysis::rounded_3(d)}));
    j["curve"] = std::move(points);
    j["max_db"] = analysis::rounded_3(c.max);
    j["min_db"] = analysis::rounded_3(c.min);
    j["range_db"] = analysis::rounded_3(c.range);
    return j;
}

}  // namespace daw::measure
