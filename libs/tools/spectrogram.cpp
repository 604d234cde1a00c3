/*
 * Draws audio as a picture with time across, pitch upwards on a logarithmic scale and loudness as
 * colour, and saves it as a PNG. The audio is mixed to mono, each column takes one Fourier
 * transform around its centre, and each row takes the loudest bin of its band. Colours are
 * relative to the loudest cell of the picture, so all cells must be known before the first pixel
 * is drawn.
 */
#include "tools/spectrogram.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "measure/render_layer.hpp"
#include "core/atomic_file.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"
#include "core/png.hpp"
#include "script/errors.hpp"

namespace daw::tools {

namespace {

using script::AppError;
using script::AppResult;

// At 48000 Hz this is about 171 ms of sound and 5.9 Hz per bin. A longer frame separates low notes
// better but blurs fast changes.
constexpr std::size_t kFrame = 8192;
constexpr double kLowestHz = 30.0;
constexpr double kRangeDb = 80.0;
constexpr double kEmptyBandDb = -200.0;
constexpr std::uint8_t kGridFloor = 90;
constexpr std::array<double, 4> kGridHz{100.0, 1000.0, 3000.0, 10000.0};

// The positions must rise from 0 to 1. colour_of repeats the inner ones as thresholds, so a moved
// stop has to be changed there too.
struct Stop {
    double position;
    std::array<double, 3> colour;
};
constexpr std::array<Stop, 5> kStops{{{0.0, {0, 0, 0}},
                                      {0.3, {60, 15, 110}},
                                      {0.6, {200, 50, 90}},
                                      {0.85, {250, 150, 40}},
                                      {1.0, {255, 250, 200}}}};

// Expects a value in 0..1 and blends between the stops on either side. 0.45 lies halfway between
// 0.3 and 0.6 and gives roughly red 130, green 33, blue 100.
std::array<std::uint8_t, 3> colour_of(double v) {
    std::size_t segment = 0;
    if (v >= 0.85) segment = 3;
    else if (v >= 0.6) segment = 2;
    else if (v >= 0.3) segment = 1;
    const Stop& lower = kStops[segment];
    const Stop& upper = kStops[segment + 1];
    const double t = (v - lower.position) / (upper.position - lower.position);
    std::array<std::uint8_t, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double value = std::round(lower.colour[c] + (upper.colour[c] - lower.colour[c]) * t);
        out[c] = core::saturating_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    return out;
}

// The loudest bin of each band per column, in dB; cells[column * height + band].
std::vector<double> band_maxima(const std::vector<float>& mono, std::uint32_t rate, std::uint32_t width,
                                std::uint32_t height, double fmax) {
    std::vector<double> edges(height + 1);
    // The edges grow by a constant ratio, so each row covers the same musical interval. With a top
    // of 16000 Hz and 256 rows, each edge is about 2.5% above the last.
    for (std::uint32_t i = 0; i <= height; ++i)
        edges[i] = kLowestHz * std::pow(fmax / kLowestHz, static_cast<double>(i) / height);
    const double bin_hz = static_cast<double>(rate) / kFrame;
    std::vector<std::pair<std::size_t, std::size_t>> bins(height);
    for (std::uint32_t m = 1; m <= height; ++m) {
        // Rounding outwards gives even a band narrower than one bin something to read. At 48000
        // Hz, a band from 30 to 30.7 Hz reads bin 5, and its neighbours may read the same bin.
        std::size_t lo = core::saturating_cast<std::size_t>(std::floor(edges[m - 1] / bin_hz));
        std::size_t hi = core::saturating_cast<std::size_t>(std::ceil(edges[m] / bin_hz));
        hi = std::max(hi, lo + 1);
        // Stays in the lower half of the spectrum, since the upper half mirrors it for real input.
        // A band left with no bins gets kEmptyBandDb.
        bins[m - 1] = {std::min(lo, kFrame / 2), std::min(hi, kFrame / 2)};
    }

    std::array<float, kFrame> window{};
    // A Hann window fades the frame out at both ends, which keeps a loud tone from smearing over
    // distant rows.
    for (std::size_t i = 0; i < kFrame; ++i)
        window[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kFrame);
    const core::ComplexFft<float> fft(kFrame);
    std::vector<std::complex<float>> frame(kFrame);
    std::vector<double> cells(std::size_t(width) * height);
    const std::size_t n = mono.size();
    for (std::uint32_t k = 0; k < width; ++k) {
        const auto centre = static_cast<std::int64_t>((k + 0.5) / width * static_cast<double>(n));
        for (std::size_t i = 0; i < kFrame; ++i) {
            // Signed, because the frame of an early column starts before the audio. Samples
            // outside the audio count as zero.
            const std::int64_t at = centre - static_cast<std::int64_t>(kFrame / 2) + static_cast<std::int64_t>(i);
            const float sample = at >= 0 && at < static_cast<std::int64_t>(n) ? mono[static_cast<std::size_t>(at)] : 0.0f;
            frame[i] = {sample * window[i], 0.0f};
        }
        fft.forward(frame.data(), frame.data());
        for (std::uint32_t m = 0; m < height; ++m) {
            const auto [lo, hi] = bins[m];
            double& cell = cells[std::size_t(k) * height + m];
            if (lo == hi) {
                cell = kEmptyBandDb;
                continue;
            }
            double power = 0.0;
            // Takes the maximum, not the sum, so that the high bands do not look louder just for
            // holding more bins.
            for (std::size_t b = lo; b < hi; ++b) power = std::max(power, static_cast<double>(std::norm(frame[b])));
            // The floor avoids the logarithm of zero and comes out at -200 dB, the same as an
            // empty band.
            cell = 10.0 * std::log10(std::max(power, 1e-20));
        }
    }
    return cells;
}

}  // namespace

AppResult<RgbImage> draw_spectrogram(const measure::StereoPair& audio, std::uint32_t sample_rate, std::uint32_t width,
                                     std::uint32_t height, double start) {
    width = std::clamp<std::uint32_t>(width, 64, 8192);
    height = std::clamp<std::uint32_t>(height, 32, 2048);
    const std::size_t n = std::min(audio.left.size(), audio.right.size());
    if (n == 0 || sample_rate == 0) return script::invalid("nothing to draw");
    std::vector<float> mono(n);
    for (std::size_t i = 0; i < n; ++i) mono[i] = (audio.left[i] + audio.right[i]) * 0.5f;

    // Stays below half the sample rate. At 22050 Hz the top is 9922.5 Hz, so the 10000 Hz grid
    // line is left out.
    const double fmax = std::min(0.45 * sample_rate, 16000.0);
    const std::vector<double> cells = band_maxima(mono, sample_rate, width, height, fmax);
    double reference = -std::numeric_limits<double>::infinity();
    for (double cell : cells)
        if (!std::isnan(cell)) reference = std::max(reference, cell);

    // Rows are counted from the bottom band.
    std::vector<bool> grid_row(height, false);
    for (double hz : kGridHz) {
        if (!(hz < fmax)) continue;
        // The inverse of the band edges: with a top of 16000 Hz and 256 rows, 1000 Hz falls in row
        // 142 from the bottom.
        const auto row = static_cast<std::size_t>(std::log(hz / kLowestHz) / std::log(fmax / kLowestHz) * height);
        if (row < height) grid_row[row] = true;
    }
    const double seconds = static_cast<double>(n) / sample_rate;
    std::vector<bool> grid_column(width, false);
    for (std::uint32_t k = 0; k < width; ++k)
        grid_column[k] = std::floor((k * seconds / width + start) / 10.0) !=
                         std::floor(((k + 1) * seconds / width + start) / 10.0);

    RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y) {
        // Image rows run from the top down and bands from the bottom up.
        const std::uint32_t band = height - 1 - y;
        for (std::uint32_t k = 0; k < width; ++k) {
            const double cell = cells[std::size_t(k) * height + band];
            // The loudest cell gives 1, a cell 40 dB below it 0.5, and anything 80 dB or more
            // below it 0, which is black.
            const double v = std::clamp(1.0 - (reference - cell) / kRangeDb, 0.0, 1.0);
            std::array<std::uint8_t, 3> pixel = colour_of(v);
            // Only lifts dark channels to the grid's grey, so bright sound still shows through a
            // line.
            if (grid_row[band] || grid_column[k])
                for (std::uint8_t& c : pixel) c = std::max(c, kGridFloor);
            std::copy(pixel.begin(), pixel.end(), image.rgb.begin() + static_cast<std::ptrdiff_t>((std::size_t(y) * width + k) * 3));
        }
    }
    return image;
}

// Renders, draws and encodes before touching the disk, so a failure in any of these creates no
// directory and leaves an existing file alone. Returns the resolved path, not the one passed in.
AppResult<std::filesystem::path> save_spectrogram_op(script::ScriptSession& session, std::string_view path,
                                                     std::optional<model::TrackId> track, const measure::RenderOptions& options,
                                                     std::uint32_t width, std::uint32_t height) {
    const std::uint32_t rate = session.project().sample_rate;
    auto audio = track ? measure::describe_render(session, *track, options, true) : measure::render_mix_samples(session, options, "spectrogram");
    if (!audio) return std::unexpected(audio.error());
    auto image = draw_spectrogram(*audio, rate, width, height, options.start);
    if (!image) return std::unexpected(image.error());
    auto bytes = core::encode_rgb_png(image->width, image->height, image->rgb);
    if (!bytes) return std::unexpected(script::png_error(bytes.error()));

    const std::filesystem::path joined = script::resolve_session_path(session, std::filesystem::path(path));
    if (joined.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(joined.parent_path(), error);
        if (error) return std::unexpected(script::io_error(joined.parent_path(), error));
    }
    if (auto written = core::write_file_atomic(joined, *bytes); !written)
        return std::unexpected(AppError::io(written.error().text, written.error().error_number));
    return joined;
}

}  // namespace daw::tools
