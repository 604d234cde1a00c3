#pragma once
// A picture of how the spectrum of the mix, or of one track, moves over a stretch of the song:
// time across, frequency upwards on a log scale from 30 Hz, brightness the level within 80 dB
// below the loudest cell, with faint lines at 100 Hz, 1, 3 and 10 kHz and every 10 s of song time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "measure/measure_project.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::tools {

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

// Width is clamped into 64 .. 8192 pixels, height into 32 .. 2048; `start` is the song time of
// the first sample, for the time lines. "nothing to draw" for an empty signal.
script::AppResult<RgbImage> draw_spectrogram(const measure::StereoPair& audio, std::uint32_t sample_rate, std::uint32_t width,
                                             std::uint32_t height, double start);

// Renders the mix (or the track as heard, without the master's processing) over the range and
// writes its spectrogram as a PNG; a relative path lands in the session's base folder, missing
// folders are made. Returns the written path.
script::AppResult<std::filesystem::path> save_spectrogram_op(script::ScriptSession& session, std::string_view path,
                                                             std::optional<model::TrackId> track,
                                                             const measure::RenderOptions& options, std::uint32_t width,
                                                             std::uint32_t height);

}  // namespace daw::tools
