#include "assist/measure_file.hpp"

#include "analysis/loudness.hpp"
#include "core/float_cast.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"

#include <cmath>
#include <fmt/format.h>

namespace daw::assist {
namespace {

std::uint64_t frames_at(double seconds, std::uint32_t rate) {
    return core::saturating_cast<std::uint64_t>(std::round(seconds * static_cast<double>(rate)));
}

}  // namespace

std::string MeasureFileError::message() const {
    if (const auto* audio = std::get_if<graph::AudioError>(&error)) return audio->message();
    return std::get<std::string>(error);
}

std::expected<analysis::Measurement, MeasureFileError> measure_audio_file(const std::filesystem::path& path,
                                                                          double start_sec,
                                                                          std::optional<double> end_sec) {
    graph::AudioCache cache = graph::open_audio_cache();
    // The first import tells the file's own rate; the measurement always runs at that rate, so
    // a file at another rate is decoded again without conversion (the cache keeps the bytes' key).
    auto imported = graph::import_one_file(cache, 1, path, 48000);
    if (!imported) return std::unexpected(MeasureFileError{imported.error()});
    if (imported->source_sample_rate != 48000) {
        imported = graph::import_one_file(cache, 1, path, imported->source_sample_rate);
        if (!imported) return std::unexpected(MeasureFileError{imported.error()});
    }
    const graph::DecodedAudio& audio = *imported->audio;
    const std::uint32_t rate = audio.sample_rate;
    const std::vector<float>& left = audio.channels.at(0);
    const std::vector<float>& right = audio.channels.size() > 1 ? audio.channels[1] : left;
    const std::uint64_t start = frames_at(start_sec, rate);
    std::uint64_t end = left.size();
    if (end_sec) end = std::min(end, frames_at(*end_sec, rate));
    if (!std::isfinite(start_sec) || start_sec < 0.0 || start >= end)
        return std::unexpected(MeasureFileError{fmt::format("{} has nothing in that range", path.string())});
    const auto from = static_cast<std::size_t>(start);
    const auto count = static_cast<std::size_t>(end - start);
    return analysis::measure_loudness(std::span<const float>(left).subspan(from, count),
                                      std::span<const float>(right).subspan(from, count), rate);
}

}  // namespace daw::assist
