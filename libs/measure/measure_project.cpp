/*
 * Turns time ranges of the open project, and audio files named relative to it, into loudness
 * measurements. A project measurement checks the track and the range, edits a copy of the project,
 * renders that copy and hands the two channels to analysis::measure_loudness, either whole or cut
 * into one slice per song part. Whole-mix renders for reports can also be answered from a memo in
 * the session's render cache, which is the state shared between calls. Files skip the render: they
 * are imported at the project rate and sliced, or measured block by block when importing refuses
 * their channel count.
 */
#include "measure/measure_project.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "analysis/loudness.hpp"
#include "measure/measure_file.hpp"
#include "measure/render_cache.hpp"
#include "measure/render_layer.hpp"
#include "core/float_cast.hpp"
#include "graph/audio_import.hpp"
#include "graph/decode_stream.hpp"
#include "graph/export.hpp"
#include "graph/measure_source.hpp"
#include "script/session_import.hpp"
#include "script/session_sources.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;

// Infinity passes v >= 0.0, so isfinite is what turns it away; NaN fails both tests.
bool from_zero(double v) { return std::isfinite(v) && v >= 0.0; }

}  // namespace

// One finished whole-mix render together with what it was made from: the session state in source
// and the frame range in plan. The mix may be reused only while both still match.
struct MixRenderMemo {
    MemoSource source;
    graph::ExportSettings plan;
    StereoPair mix;

    // The range comparisons come first, so the session is asked only when the range already
    // matches.
    bool holds(const script::ScriptSession& session, const graph::ExportSettings& wanted) const {
        return plan.start == wanted.start && plan.frames == wanted.frames && plan.pre_roll == wanted.pre_roll &&
               source.holds(session);
    }
};

// At 48000 Hz, 0.5 s gives 24000 frames and 0.00001 s (0.48 of a frame) gives 0, so two different
// times can fall on the same frame.
std::uint64_t seconds_to_frames(double seconds, double rate) {
    return core::saturating_cast<std::uint64_t>(std::round(seconds * rate));
}

// No track means the whole mix, which passes without looking at the project.
AppResult<void> check_measure_track(const model::Project& project, std::optional<model::TrackId> track) {
    if (!track) return {};
    for (const model::Track& t : project.tracks)
        if (t.id == *track) return {};
    return std::unexpected(AppError::invalid(fmt::format("track {} not found", track->value)));
}

// The end must lie strictly above the start, so an empty range is refused here; a NaN end fails as
// well. Without an end only the other three values are checked.
AppResult<void> check_render_range(const RenderOptions& o) {
    bool ok = from_zero(o.start) && from_zero(o.pre_roll) && from_zero(o.tail);
    if (o.end) ok = ok && std::isfinite(*o.end) && o.start < *o.end;
    if (!ok) return std::unexpected(AppError::invalid(std::string(kRenderRangeText)));
    return {};
}

// Flags are written only where they differ. With track A soloed and B wanted, A loses its solo and
// B gains one and is unmuted, while A's own mute stays as it was. An id that matches no track
// would clear every solo and leave the whole mix sounding, so callers check the track beforehand.
void solo_in_copy(model::Project& project, model::TrackId track) {
    auto& tracks = project.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const bool selected = tracks[i].id == track;
        if (std::as_const(tracks)[i].soloed != selected) tracks[i].soloed = selected;
        if (selected && std::as_const(tracks)[i].muted) tracks[i].muted = false;
    }
}

namespace {

// The render of render_for_measurement; with `keep_mix` the whole mix is kept for the next report.
AppResult<StereoPair> measurement_render(script::ScriptSession& session, const RenderOptions& options,
                                         std::optional<model::TrackId> track, std::string_view status,
                                         TrackSound sound, const std::function<void(model::Project&)>& edit_copy,
                                         bool keep_mix) {
    // Held for the whole function, so the progress record is closed on every return, the early
    // ones included.
    RenderProgressScope scope(session, status);
    // The session's project stays as it is; solo and mute change only in the copy rendered.
    RenderCopy copy = project_copy_for_render(session);
    // The dry sound applies only to a given track; for the whole mix, sound has no effect.
    if (track) {
        solo_in_copy(copy.project, *track);
        if (sound == TrackSound::Dry) {
            auto& tracks = copy.project.tracks;
            for (std::size_t i = 0; i < tracks.size(); ++i)
                if (std::as_const(tracks)[i].id == *track) make_track_dry(tracks[i]);
            neutral_master(copy.project);
        }
    }
    // Runs after the solo and dry edits, so it sees and can override them, and before the graph is
    // prepared, so that its changes reach the render.
    if (edit_copy) edit_copy(copy.project);
    auto graph = prepare_render_input(session, copy, options);
    if (!graph) return std::unexpected(graph.error());
    RenderCache& cache = session_render_cache(session);
    // The memo records neither a track nor an edit, so only the unaltered whole mix may be stored
    // in it or answered from it.
    keep_mix = keep_mix && !track && !edit_copy && cache.enabled;
    // The plan needs the graph's sample rate and end frame, which is why the memo is consulted
    // only after the graph has been prepared.
    const graph::ExportSettings plan = render_plan(options, graph->sample_rate, graph->end_frame);
    // Hands out a copy, so the caller may change its pair without touching the kept one.
    if (keep_mix && cache.mix_memo && cache.mix_memo->holds(session, plan)) return cache.mix_memo->mix;
    auto rendered = render_memory_cached(session, copy, *graph, options);
    if (!rendered) return std::unexpected(rendered.error());
    // The audio is copied into the memo before the return below moves it out; the other way round
    // the memo would keep an emptied pair.
    if (keep_mix)
        cache.mix_memo = std::make_shared<const MixRenderMemo>(MixRenderMemo{MemoSource::of(session), plan, rendered->audio});
    return std::move(rendered->audio);
}

}  // namespace

AppResult<StereoPair> render_for_measurement(script::ScriptSession& session, const RenderOptions& options,
                                             std::optional<model::TrackId> track, std::string_view status,
                                             TrackSound sound, const std::function<void(model::Project&)>& edit_copy) {
    // With keep_mix false the memo is neither read nor replaced, whatever the arguments.
    return measurement_render(session, options, track, status, sound, edit_copy, false);
}

AppResult<StereoPair> render_mix_for_reports(script::ScriptSession& session, const RenderOptions& options,
                                             std::string_view status) {
    // No track and no edit are passed, which is what lets measurement_render use the memo.
    return measurement_render(session, options, std::nullopt, status, TrackSound::AsHeard, {}, true);
}

AppResult<analysis::Measurement> measure_range(script::ScriptSession& session, const RenderOptions& options,
                                               std::optional<model::TrackId> track) {
    // Both checks come before the render, so a wrong id or range costs no rendering.
    if (auto ok = check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    auto pair = render_for_measurement(session, options, track, "measure");
    if (!pair) return std::unexpected(pair.error());
    return analysis::measure_loudness(pair->left, pair->right, session.project().sample_rate);
}

AppResult<std::vector<model::SongPart>> song_parts_in_range(const std::vector<model::SongPart>& parts,
                                                            const RenderOptions& options, double rendered_seconds) {
    // For a start of 10 s and 20 s rendered, the span is 10 to 30 s: a part from 0 to 10 s does
    // not count, one from 29 to 40 s does. The parts are then returned unfiltered, so later
    // slicing has to cope with those outside.
    const double from = options.start;
    const double to = options.start + rendered_seconds;
    const bool any_inside = std::any_of(parts.begin(), parts.end(), [&](const model::SongPart& part) {
        return part.start_sec < to && part.end_sec > from;
    });
    if (!any_inside) return std::unexpected(AppError::invalid("the range has no song parts; add them with add_part"));
    return parts;
}

AppResult<std::vector<PartEntry>> measure_parts(script::ScriptSession& session, const RenderOptions& options,
                                                std::optional<model::TrackId> track) {
    if (auto ok = check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    auto pair = render_for_measurement(session, options, track, "measure");
    if (!pair) return std::unexpected(pair.error());
    const std::uint32_t rate = session.project().sample_rate;
    // The length comes from the rendered audio rather than from options.end, which may be absent;
    // a part that lies only in the tail therefore counts as inside.
    auto parts = song_parts_in_range(session.project().parts, options,
                                     static_cast<double>(pair->left.size()) / static_cast<double>(rate));
    if (!parts) return std::unexpected(parts.error());
    return measure_slices(*parts, options.start, rate, *pair, nullptr);
}

std::vector<PartEntry> measure_slices(const std::vector<model::SongPart>& parts, double start, std::uint32_t rate,
                                      const StereoPair& mix, const StereoPair* reference) {
    const double r = static_cast<double>(rate);
    const std::size_t length = std::min(mix.left.size(), mix.right.size());
    // Both bounds are clamped to the rendered audio; a reversed pair gives an empty slice.
    const auto frame_at = [&](double seconds) {
        // With a start of 10 s at 48000 Hz, a part from 5 to 12 s becomes frames 0 to 96000: the
        // negative offset saturates to 0. Times past the end of the render become length.
        return static_cast<std::size_t>(std::min<std::uint64_t>(seconds_to_frames(seconds - start, r), length));
    };
    const auto measure = [&](const StereoPair& pair, std::size_t first, std::size_t last) {
        // The reference may be shorter than the mix, so the bounds are clamped again for each
        // pair. Clamping last before first keeps last - first from wrapping below zero; a part
        // beyond the data becomes an empty span.
        last = std::min({last, pair.left.size(), pair.right.size()});
        first = std::min(first, last);
        return analysis::measure_loudness(std::span<const float>(pair.left.data() + first, last - first),
                                          std::span<const float>(pair.right.data() + first, last - first), rate);
    };
    std::vector<PartEntry> entries;
    entries.reserve(parts.size());
    for (const model::SongPart& part : parts) {
        const std::size_t first = frame_at(part.start_sec);
        const std::size_t last = std::max(first, frame_at(part.end_sec));
        std::optional<analysis::Measurement> ref;
        // The same frame bounds are used for both pairs, so the reference must already be lined up
        // with the mix, its frame 0 heard with the mix's frame 0.
        if (reference) ref = measure(*reference, first, last);
        entries.push_back(PartEntry{measure(mix, first, last), std::move(ref), part.name, part.start_sec, part.end_sec});
    }
    return entries;
}

AppResult<StereoPair> load_audio_relative(script::ScriptSession& session, const std::filesystem::path& path,
                                          double start_sec, std::optional<double> end_sec) {
    const std::filesystem::path file = script::resolve_session_path(session, path);
    const std::uint32_t project_rate = session.project().sample_rate;
    // Importing converts to the project rate, so all frame counts below are project frames, not
    // the file's own.
    auto imported = graph::import_for_measuring(script::session_audio_cache(session), file, project_rate);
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
    // For a file of 480000 frames at 48000 Hz, a range from 9 to 12 s is shortened to its last
    // second, while a start at 10 s is refused because first equals the length. Start and end
    // times that round to the same frame are refused too.
    if (!from_zero(start_sec) || first >= last || !end_after_start)
        return std::unexpected(AppError::invalid(fmt::format("{} has nothing between {} s and its end ({} s)",
                                                             script::display_path(file), start_sec,
                                                             static_cast<double>(n) / rate)));
    // The range was checked against the first channel's length only, so each channel is clamped to
    // its own size.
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
    // A file of more than two channels is measured on all of them, at its own rate, as the rate
    // conversion takes two channels at most, and block by block, so that a long surround file
    // takes no more memory than a short one; measuring it makes importing's checks at the
    // project rate.
    const std::filesystem::path file = script::resolve_session_path(session, path);
    // Opening here only probes the channel count. Any other failure to open falls through to
    // load_audio_relative, whose import reports it.
    if (auto stream = graph::AudioStream::open(file); !stream && graph::refused_for_channel_count(stream.error())) {
        auto all = measure_audio_file(file, start_sec, end_sec, session.project().sample_rate);
        if (all) return *all;
        // The error carries seconds only when the range was empty, which separates that case from
        // decoding failures and lets the text match load_audio_relative's.
        if (all.error().seconds)
            return std::unexpected(AppError::invalid(fmt::format("{} has nothing between {} s and its end ({} s)",
                                                                 script::display_path(file), start_sec,
                                                                 *all.error().seconds)));
        return std::unexpected(AppError::make(AppError::Kind::Audio, all.error().message()));
    }
    // Takes the unresolved path, as load_audio_relative resolves it against the session itself.
    auto pair = load_audio_relative(session, path, start_sec, end_sec);
    if (!pair) return std::unexpected(pair.error());
    return analysis::measure_loudness(pair->left, pair->right, session.project().sample_rate);
}

}  // namespace daw::measure
