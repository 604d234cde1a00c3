#pragma once
// Measurement of a time range of the open project, rendered offline as the listener hears it,
// and of an audio file named relative to the project folder. The range check and the render are
// shared with the reference comparison and the gain change report.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/measurement.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::measure {

inline constexpr std::string_view kRenderRangeText =
    "a render range needs 0 <= start < end and pre-roll and tail from 0 s";

// Seconds to frames: rounded to the nearest frame; negative or NaN gives 0, too large the
// largest count.
std::uint64_t seconds_to_frames(double seconds, double rate);

// The given track must belong to the project: "track {} not found".
script::AppResult<void> check_measure_track(const model::Project& project, std::optional<model::TrackId> track);
// Start, pre-roll and tail finite and from 0; an end finite and above the start.
script::AppResult<void> check_render_range(const RenderOptions& options);

struct StereoPair {
    std::vector<float> left;
    std::vector<float> right;
};

// How a track rendered alone sounds: as the listener hears it, or dry (its own gain, pan, signal
// preparation, EQ, compressor, inserts, sends, bus routing and automation made neutral and the
// master's processing left out), as the timing and harmony analyses want it.
enum class TrackSound { AsHeard, Dry };

// Renders a copy of the project over the range (the given track soloed and unmuted) with the
// session's progress record showing `status`. The pair holds the range plus the tail, without
// the pre-roll. The session's project is never changed; the progress record ends inactive.
script::AppResult<StereoPair> render_for_measurement(script::ScriptSession& session, const RenderOptions& options,
                                                     std::optional<model::TrackId> track,
                                                     std::string_view status,
                                                     TrackSound sound = TrackSound::AsHeard,
                                                     const std::function<void(model::Project&)>& edit_copy = {});

// The whole mix as render_for_measurement renders it, kept for the next report that measures the
// same frames of the same project (the project, its plug-ins' states and the range unchanged).
script::AppResult<StereoPair> render_mix_for_reports(script::ScriptSession& session, const RenderOptions& options,
                                                     std::string_view status);

// In a render copy: the track soloed and unmuted, every other track's solo cleared.
void solo_in_copy(model::Project& project, model::TrackId track);

// The track check, the range check, the render, then the measurement at the project rate.
script::AppResult<analysis::Measurement> measure_range(script::ScriptSession& session, const RenderOptions& options,
                                                       std::optional<model::TrackId> track);

// One song part's measurement over its slice of the rendered range.
struct PartEntry {
    analysis::Measurement measurement;
    std::optional<analysis::Measurement> reference;  // filled only by the reference comparison
    std::string name;
    double start = 0.0;
    double end = 0.0;
};

// Every song part in project order with its own bounds, once one of them overlaps [start, start +
// length) (touching it is not enough); a part outside the range is measured over no frames. None
// overlapping: "the range has no song parts; add them with add_part".
script::AppResult<std::vector<model::SongPart>> song_parts_in_range(const std::vector<model::SongPart>& parts,
                                                                    const RenderOptions& options,
                                                                    double rendered_seconds);

// Renders as measure_range does, then measures every song part inside the rendered range.
script::AppResult<std::vector<PartEntry>> measure_parts(script::ScriptSession& session, const RenderOptions& options,
                                                        std::optional<model::TrackId> track);

// A file named relative to the project folder, decoded at the project rate through the session's
// audio cache, from the start up to its end or the given end. Mono files give two equal channels.
// Each part's slice of the pair rendered from `start` measured, and of the reference when given.
std::vector<PartEntry> measure_slices(const std::vector<model::SongPart>& parts, double start, std::uint32_t rate,
                                      const StereoPair& mix, const StereoPair* reference);

script::AppResult<StereoPair> load_audio_relative(script::ScriptSession& session,
                                                  const std::filesystem::path& path, double start_sec,
                                                  std::optional<double> end_sec);

script::AppResult<analysis::Measurement> measure_file(script::ScriptSession& session,
                                                      const std::filesystem::path& path, double start_sec,
                                                      std::optional<double> end_sec);

}  // namespace daw::measure
