// transform: time-stretch and pitch-shift a mono recording into a new mono float WAV file.
#include "orvo/commands.hpp"

#include "core/number_parse.hpp"
#include "core/number_text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "dsp/time_pitch.hpp"
#include "dsp/voice.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/wav_writer.hpp"

#include <cmath>
#include <cstdio>
#include <fmt/format.h>

namespace orvo {
namespace {

using daw::core::shortest_text;
namespace model = daw::model;

constexpr std::uint64_t kFrameLimit = 16777216;

struct TransformOptions {
    std::optional<double> stretch, semitones;
    std::optional<std::uint32_t> sample_rate;
    std::optional<model::ClipAlgorithm> algorithm;
};

std::expected<TransformOptions, std::string> read_options(const Args& args) {
    TransformOptions o;
    for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        const bool known = name == "--stretch" || name == "--semitones" || name == "--sample-rate" ||
                           name == "--algorithm";
        if (!known || !daw::core::is_valid_utf8(name)) return std::unexpected(std::string("unknown transform option"));
        const bool seen = (name == "--stretch" && o.stretch) || (name == "--semitones" && o.semitones) ||
                          (name == "--sample-rate" && o.sample_rate) || (name == "--algorithm" && o.algorithm);
        if (seen) return std::unexpected(std::string("duplicate transform option"));
        if (!daw::core::is_valid_utf8(value)) return std::unexpected(std::string("transform values must be valid text"));
        if (name == "--stretch" || name == "--semitones") {
            auto v = daw::core::parse_f64(value);
            if (!v) return std::unexpected(v.error());
            (name == "--stretch" ? o.stretch : o.semitones) = *v;
        } else if (name == "--sample-rate") {
            auto v = daw::core::parse_u32(value);
            if (!v) return std::unexpected(v.error());
            o.sample_rate = *v;
        } else if (value == "spectral") {
            o.algorithm = model::ClipAlgorithm::Spectral;
        } else if (value == "voice") {
            o.algorithm = model::ClipAlgorithm::Voice;
        } else {
            return std::unexpected(std::string("algorithm must be spectral or voice"));
        }
    }
    return o;
}

// The text after the last dot of the file name; a name whose only dot is its first character
// has none.
bool has_wav_extension(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return daw::core::equal_ascii_nocase(std::string_view(name).substr(dot + 1), "wav");
}

}  // namespace

CommandResult cmd_transform(const Args& args) {
    if (args.size() < 2) return std::unexpected(std::string(usage_text()));
    if (args.size() % 2 != 0) return std::unexpected(std::string("transform options need a flag and value"));
    auto options = read_options(args);
    if (!options) return std::unexpected(options.error());
    const daw::dsp::TimePitchParams params{options->stretch.value_or(1.0), options->semitones.value_or(0.0),
                                           kFrameLimit};
    const std::uint32_t rate = options->sample_rate.value_or(48000);
    const model::ClipAlgorithm algorithm = options->algorithm.value_or(model::ClipAlgorithm::Spectral);

    if (auto check = daw::dsp::time_pitch_output_frames(48000, params); !check)
        return std::unexpected(check.error().message());
    if (rate < 8000 || rate > 384000) return std::unexpected(std::string("sample rate must be 8000..=384000 Hz"));
    const std::string& output = args[1];
    if (!has_wav_extension(output)) return std::unexpected(std::string("transform output must be .wav"));
    std::error_code ec;
    (void)std::filesystem::symlink_status(output, ec);
    if (!ec) return std::unexpected(std::string("destination already exists; choose another output filename"));
    if (ec != std::errc::no_such_file_or_directory)
        return std::unexpected(fmt::format("{}: {}", daw::core::display_path(output), ec.message()));

    daw::graph::AudioCache cache = daw::graph::open_audio_cache();
    auto imported = daw::graph::import_one_file(cache, 1, args[0], rate);
    if (!imported) return std::unexpected(imported.error().message());
    const daw::graph::DecodedAudio& audio = *imported->audio;
    if (audio.channels.size() > 1)
        return std::unexpected(std::string("time/pitch processing currently accepts mono audio only"));
    auto processed = daw::dsp::time_pitch_with_algorithm(audio.channels.at(0), rate, params, algorithm);
    if (!processed) return std::unexpected(processed.error().message());
    float peak = 0.0f;
    for (float s : *processed) peak = std::max(peak, std::fabs(s));

    auto writer = daw::graph::WavWriter::create(output, ".orvo-transform-", 1, rate, daw::graph::RenderFormat::Float32);
    if (!writer) return std::unexpected(writer.error().message());
    if (auto w = writer->write_interleaved(processed->data(), processed->size()); !w)
        return std::unexpected(w.error().message());
    if (auto f = writer->finish(); !f) return std::unexpected(f.error().message());

    std::string line = fmt::format(
        "Transformed {}: mono float32, {} frames at {} Hz; stretch {}, semitones {}, {}; peak {:.6f}\n", output,
        processed->size(), rate, shortest_text(params.time_ratio), shortest_text(params.semitones),
        algorithm == model::ClipAlgorithm::Voice ? "Voice" : "Spectral", peak);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

}  // namespace orvo
