#include "assist/measure_project.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "analysis/loudness.hpp"
#include "core/float_cast.hpp"
#include "graph/audio_import.hpp"
#include "graph/export.hpp"
#include "script/session_import.hpp"
#include "script/session_sources.hpp"

namespace daw::assist {

namespace {

using script::AppError;
using script::AppResult;

bool from_zero(double v) { return std::isfinite(v) && v >= 0.0; }

// Leaves the progress record inactive on every way out of a render.
struct ProgressDone {
    std::shared_ptr<script::TaskProgress> progress;
    ~ProgressDone() { script::finish_progress(*progress); }
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void make_track_dry(model::Track& track) {
    track.gain_db = 0.0f;
    track.pan = 0.0f;
    track.effects = model::TrackEffects{};
    track.inserts = {};
    track.sends.clear();
    track.output.reset();
    track.automation.clear();
    track.part_levels.clear();
    track.mono = false;
}

}  // namespace

std::uint64_t seconds_to_frames(double seconds, double rate) {
    return core::saturating_cast<std::uint64_t>(std::round(seconds * rate));
}

AppResult<void> check_measure_track(const model::Project& project, std::optional<model::TrackId> track) {
    if (!track) return {};
    for (const model::Track& t : project.tracks)
        if (t.id == *track) return {};
    return std::unexpected(AppError::invalid(fmt::format("track {} not found", track->value)));
}

AppResult<void> check_render_range(const RenderOptions& o) {
    bool ok = from_zero(o.start) && from_zero(o.pre_roll) && from_zero(o.tail);
    if (o.end) ok = ok && std::isfinite(*o.end) && o.start < *o.end;
    if (!ok) return std::unexpected(AppError::invalid(std::string(kRenderRangeText)));
    return {};
}

AppResult<StereoPair> render_for_measurement(script::ScriptSession& session, const RenderOptions& options,
                                             std::optional<model::TrackId> track, std::string_view status,
                                             TrackSound sound) {
    ProgressDone done{session.progress};
    script::TaskProgress& progress = *done.progress;
    script::start_progress(progress, 1, status);

    // The session's project stays as it is; solo and mute change only in the copy rendered.
    model::Project copy = session.project();
    if (track) {
        for (std::size_t i = 0; i < copy.tracks.size(); ++i) {
            const bool selected = copy.tracks[i].id == *track;
            if (copy.tracks[i].soloed != selected) copy.tracks[i].soloed = selected;
            if (selected && copy.tracks[i].muted) copy.tracks[i].muted = false;
            if (selected && sound == TrackSound::Dry) make_track_dry(copy.tracks[i]);
        }
        if (sound == TrackSound::Dry) {
            copy.master_gain_db = 0.0f;
            copy.master_inserts = {};
            copy.master_automation = {};
        }
    }
    auto graph = script::prepare_project_sources_in_session(session, copy, graph::InsertInstances{});
    if (!graph) return std::unexpected(graph.error());

    const double rate = static_cast<double>(graph->sample_rate);
    const std::uint64_t start_frame = seconds_to_frames(options.start, rate);
    const std::uint64_t end_frames = options.end ? seconds_to_frames(*options.end, rate) : graph->end_frame;
    const std::uint64_t with_tail = saturating_add(end_frames, seconds_to_frames(options.tail, rate));
    const std::uint64_t frames = with_tail > start_frame ? with_tail - start_frame : 0;

    graph::ExportSettings settings;
    settings.frames = frames;
    settings.block_size = 4096;
    settings.start = start_frame;
    settings.pre_roll = seconds_to_frames(options.pre_roll, rate);
    settings.threads = options.threads;
    settings.format = options.format;

    const graph::RenderProgress report = [&progress](std::uint64_t done_frames, std::uint64_t total) {
        progress.step_fraction.store(static_cast<double>(done_frames) /
                                     static_cast<double>(std::max<std::uint64_t>(total, 1)));
        return !script::stop_requested(progress);
    };
    auto rendered = graph::render_project_range(*graph, settings, report, std::nullopt);
    // The timing counters go with the gathered render result, which nothing here keeps.
    session.plugin_sync_seconds = 0.0;
    session.cache_prep_seconds = 0.0;
    session.graph_prep_seconds = 0.0;
    if (!rendered) return std::unexpected(AppError::make(AppError::Kind::Export, rendered.error().message()));
    return StereoPair{std::move(rendered->left), std::move(rendered->right)};
}

AppResult<analysis::Measurement> measure_range(script::ScriptSession& session, const RenderOptions& options,
                                               std::optional<model::TrackId> track) {
    if (auto ok = check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    auto pair = render_for_measurement(session, options, track, "measure");
    if (!pair) return std::unexpected(pair.error());
    return analysis::measure_loudness(pair->left, pair->right, session.project().sample_rate);
}

AppResult<std::vector<model::SongPart>> song_parts_in_range(const std::vector<model::SongPart>& parts,
                                                            const RenderOptions& options, double rendered_seconds) {
    const double from = options.start;
    const double to = options.start + rendered_seconds;
    std::vector<model::SongPart> inside;
    for (const model::SongPart& part : parts) {
        if (!(part.start_sec < to && part.end_sec > from)) continue;
        inside.push_back(model::SongPart{part.name, std::max(part.start_sec, from), std::min(part.end_sec, to)});
    }
    if (inside.empty()) return std::unexpected(AppError::invalid("the range has no song parts; add them with add_part"));
    return inside;
}

AppResult<std::vector<PartEntry>> measure_parts(script::ScriptSession& session, const RenderOptions& options,
                                                std::optional<model::TrackId> track) {
    if (auto ok = check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    auto pair = render_for_measurement(session, options, track, "measure");
    if (!pair) return std::unexpected(pair.error());
    const std::uint32_t project_rate = session.project().sample_rate;
    const double rate = static_cast<double>(project_rate);
    const std::size_t length = std::min(pair->left.size(), pair->right.size());
    auto parts = song_parts_in_range(session.project().parts, options, static_cast<double>(pair->left.size()) / rate);
    if (!parts) return std::unexpected(parts.error());
    // Both bounds are clamped to the rendered audio; a reversed pair gives an empty slice.
    const auto frame_at = [&](double seconds) {
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(seconds_to_frames(seconds - options.start, rate), length));
    };
    std::vector<PartEntry> entries;
    entries.reserve(parts->size());
    for (const model::SongPart& part : *parts) {
        const std::size_t first = frame_at(part.start_sec);
        const std::size_t last = std::max(first, frame_at(part.end_sec));
        const std::span<const float> left(pair->left.data() + first, last - first);
        const std::span<const float> right(pair->right.data() + first, last - first);
        entries.push_back(PartEntry{analysis::measure_loudness(left, right, project_rate), std::nullopt, part.name,
                                    part.start_sec, part.end_sec});
    }
    return entries;
}

AppResult<StereoPair> load_audio_relative(script::ScriptSession& session, const std::filesystem::path& path,
                                          double start_sec, std::optional<double> end_sec) {
    const std::filesystem::path file = script::resolve_session_path(session, path);
    const std::uint32_t project_rate = session.project().sample_rate;
    auto imported = graph::import_one_file(script::session_audio_cache(session), 0, file, project_rate);
    if (!imported) return std::unexpected(AppError::make(AppError::Kind::Audio, imported.error().message()));
    if (!imported->audio || imported->audio->channels.empty())
        return std::unexpected(AppError::invalid("the audio file has no channels"));
    const auto& channels = imported->audio->channels;

    const double rate = static_cast<double>(project_rate);
    const std::size_t n = channels.front().size();
    const std::uint64_t first = seconds_to_frames(start_sec, rate);
    std::uint64_t last = n;
    if (end_sec) last = std::min<std::uint64_t>(last, seconds_to_frames(*end_sec, rate));
    const bool end_after_start = !end_sec || *end_sec > start_sec;
    if (!from_zero(start_sec) || first >= last || !end_after_start)
        return std::unexpected(AppError::invalid(fmt::format("{} has nothing between {} s and its end ({} s)",
                                                             script::display_path(file), start_sec,
                                                             static_cast<double>(n) / rate)));
    const auto slice = [&](const std::vector<float>& c) {
        const std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(last), c.size());
        const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(first), to);
        return std::vector<float>(c.begin() + static_cast<std::ptrdiff_t>(from),
                                  c.begin() + static_cast<std::ptrdiff_t>(to));
    };
    StereoPair pair;
    pair.left = slice(channels.front());
    pair.right = channels.size() > 1 ? slice(channels[1]) : pair.left;
    return pair;
}

AppResult<analysis::Measurement> measure_file(script::ScriptSession& session, const std::filesystem::path& path,
                                              double start_sec, std::optional<double> end_sec) {
    auto pair = load_audio_relative(session, path, start_sec, end_sec);
    if (!pair) return std::unexpected(pair.error());
    return analysis::measure_loudness(pair->left, pair->right, session.project().sample_rate);
}

}  // namespace daw::assist
