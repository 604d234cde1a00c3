#include "measure/measure_file.hpp"

#include "analysis/loudness.hpp"
#include "core/float_cast.hpp"
#include "core/utf8.hpp"
#include "dsp/resample.hpp"
#include "graph/decode_stream.hpp"
#include "graph/measure_source.hpp"
#include "graph/piece_reader.hpp"
#include "core/thread_pool.hpp"

#include <cmath>
#include <system_error>
#include <thread>
#include <fmt/format.h>

namespace daw::measure {
namespace {

// Frames per block: long enough that handing a block over costs little, short enough that the
// blocks in measuring stay a few megabytes and there are many of them to share out.
constexpr std::size_t kBlockFrames = std::size_t{1} << 16;

std::uint64_t frames_at(double seconds, std::uint32_t rate) {
    return core::saturating_cast<std::uint64_t>(std::round(seconds * static_cast<double>(rate)));
}

// The length of `frames` at `rate` converted to the import rate, or the conversion's refusal,
// made without converting.
std::expected<std::uint64_t, graph::AudioError> imported_frames(std::uint64_t frames, std::uint32_t rate,
                                                                std::uint32_t import_rate) {
    auto converted = dsp::convert_frame_count(frames, rate, import_rate);
    if (!converted) return std::unexpected(graph::AudioError::resample(converted.error()));
    if (rate != import_rate && *converted == 0)
        return std::unexpected(
            graph::AudioError::resample(dsp::ResampleAudioError{dsp::ResampleAudioError::Kind::TooLarge, {}}));
    return *converted;
}

// Importing names the file in front of each of its refusals.
MeasureFileError file_error(const std::filesystem::path& path, graph::AudioError error) {
    error.text = fmt::format("{}: {}", core::display_path(path), error.text);
    return MeasureFileError{std::move(error), std::nullopt};
}

// The file opened for reading block by block. Importing refuses a file of more than two
// channels; measuring reads all of them and decodes every frame before the range as well, as
// the assistants that load such a file whole do, so that the checks on the whole file (FLAC's
// checksum among them) see all of it there too.
struct OpenedFile {
    graph::AudioStream stream;
    bool decode_before_range = false;
};

graph::AudioResult<OpenedFile> open_file(const std::filesystem::path& path) {
    auto stream = graph::AudioStream::open(path);
    if (stream) return OpenedFile{std::move(*stream)};
    if (!graph::refused_for_channel_count(stream.error())) return std::unexpected(std::move(stream.error()));
    auto all = graph::AudioStream::open(path, graph::ChannelUse::All);
    if (!all) return std::unexpected(std::move(all.error()));
    return OpenedFile{std::move(*all), true};
}

// Feeds the meter the frames [start, end) of what `read` gives, block by block, the blocks'
// first frame counted from `position` on (which ends where the reading ended). `read` fills the
// buffers it is lent as AudioStream::read does; its first failure ends the feeding and is given.
template <class Read>
graph::AudioResult<void> feed_meter(analysis::LoudnessMeter& meter, std::size_t channels, std::uint64_t& position,
                                    std::uint64_t start, std::uint64_t end, bool measuring, Read&& read) {
    graph::AudioResult<void> decoded;
    std::size_t got = 0;
    // Decodes a block into the meter's buffers and names the frames of it in the range.
    const auto fill = [&](std::span<const std::span<float>> buffers) -> analysis::LoudnessMeter::Filled {
        const std::uint64_t first = position;
        auto frames = read(buffers);
        if (!frames) {
            decoded = std::unexpected(std::move(frames.error()));
            got = 0;
            return {};
        }
        got = *frames;
        position += got;
        const std::uint64_t from = std::max(first, start), to = std::min(first + got, end);
        if (!measuring || to <= from) return {};
        return {static_cast<std::size_t>(from - first), static_cast<std::size_t>(to - first)};
    };
    do {
        meter.add_filled(channels, kBlockFrames, fill);
        if (!decoded) return decoded;
    } while (got > 0);
    return {};
}

// The decoders a long file that seeks straight is read by at once, beside the meter's threads.
std::size_t piece_decoders() {
    static const std::size_t available = core::available_parallelism();
    return std::min<std::size_t>(available > 2 ? available / 2 : 0, 8);
}

// The measurement of [start, end) of a long compressed file, its pieces decoded
// by several decoders at once and measured in order, exactly as reading it with one decoder
// measures it; the checksum a FLAC file records is checked when the reading starts at its start,
// as that reading checks it. Nothing when the file is not read so, or anything about it failed:
// reading it with one decoder then gives the answer, the failure's text included.
std::optional<analysis::Measurement> measure_in_pieces(const std::filesystem::path& path, const graph::AudioStream& stream,
                                                       std::uint64_t start, std::uint64_t end, std::uint32_t import_rate) {
    // Files a codec decodes (FLAC, MP3, Ogg Vorbis), whose decoding is what a measurement waits
    // for, are read so; files of plain samples are read faster than the meter measures them.
    if (!stream.decoded()) return std::nullopt;
    const std::optional<graph::FlacSumRecord> record = stream.flac_sum();
    std::optional<graph::FlacSum> sum;
    if (record && start == 0) {
        sum = graph::FlacSum::start(*record);
        if (!sum) return std::nullopt;
    }
    auto pieces = graph::PieceReader::open(path, stream, start, piece_decoders(), std::move(sum));
    if (!pieces) return std::nullopt;
    analysis::LoudnessMeter meter(stream.sample_rate(), loudness_weights(stream.roles()));
    std::uint64_t position = start;
    const auto read = [&](std::span<const std::span<float>> buffers) -> graph::AudioResult<std::size_t> {
        const std::optional<std::size_t> got = pieces->read(buffers);
        if (!got) return std::unexpected(graph::AudioError::invalid("a piece failed"));
        return *got;
    };
    if (!feed_meter(meter, stream.channels(), position, start, end, true, read) || !pieces->sum_matches())
        return std::nullopt;
    if (!imported_frames(position, stream.sample_rate(), import_rate) || start >= std::min(position, end)) return std::nullopt;
    return meter.finish();
}

}  // namespace

std::vector<double> loudness_weights(std::span<const graph::ChannelRole> roles) {
    std::vector<double> weights;
    weights.reserve(roles.size());
    for (graph::ChannelRole role : roles) {
        switch (role) {
            case graph::ChannelRole::Front: weights.push_back(1.0); break;
            case graph::ChannelRole::Surround: weights.push_back(1.41); break;
            case graph::ChannelRole::LowFrequency: weights.push_back(0.0); break;
        }
    }
    return weights;
}

std::string MeasureFileError::message() const {
    if (const auto* audio = std::get_if<graph::AudioError>(&error)) return audio->message();
    return std::get<std::string>(error);
}

std::expected<analysis::Measurement, MeasureFileError> measure_audio_file(const std::filesystem::path& path,
                                                                          double start_sec,
                                                                          std::optional<double> end_sec,
                                                                          std::uint32_t import_rate,
                                                                          std::vector<std::string>* warnings) {
    // The meter's transform is planned while the file is opened (for a compressed file, while
    // the media libraries load), not after it.
    std::jthread planning;
    try {
        planning = std::jthread([] {
            try {
                analysis::prepare_loudness_meter();
            } catch (...) {  // the meter plans it again and reports what fails
            }
        });
    } catch (const std::system_error&) {
    }
    // The file is decoded once, at its own rate, block by block, into the meter's buffers: each
    // block is measured while the next ones are decoded, and no buffer grows with the file.
    auto opened = open_file(path);
    if (!opened) return std::unexpected(file_error(path, opened.error()));
    graph::AudioStream& stream = opened->stream;
    const std::uint32_t rate = stream.sample_rate();
    const bool start_valid = std::isfinite(start_sec) && start_sec >= 0.0;
    const std::uint64_t start = frames_at(start_sec, rate);
    const std::uint64_t end = end_sec ? frames_at(*end_sec, rate) : std::numeric_limits<std::uint64_t>::max();
    const bool measuring = start_valid && start < end;

    try {
        // Frames before the range are skipped, not measured (a file of more than two channels
        // decodes them on the way); from there the file is decoded to its end, so that damage
        // after the range fails as it does when imported.
        if (measuring && !opened->decode_before_range)
            if (auto measured = measure_in_pieces(path, stream, start, end, import_rate)) return *measured;
        if (measuring && start > 0)
            if (auto moved = opened->decode_before_range ? stream.seek_decoding(start) : stream.seek(start); !moved)
                return std::unexpected(file_error(path, moved.error()));
        analysis::LoudnessMeter meter(rate, loudness_weights(stream.roles()));
        std::uint64_t position = stream.position();
        const auto read = [&](std::span<const std::span<float>> buffers) { return stream.read(buffers); };
        if (auto fed = feed_meter(meter, stream.channels(), position, start, end, measuring, read); !fed)
            return std::unexpected(file_error(path, fed.error()));

        const std::uint64_t length = stream.position();
        const auto imported = imported_frames(length, rate, import_rate);
        if (!imported) return std::unexpected(file_error(path, imported.error()));
        if (!measuring || start >= std::min(length, end))
            return std::unexpected(MeasureFileError{fmt::format("{} has nothing in that range", path.string()),
                                                    static_cast<double>(*imported) / import_rate});
        if (auto note = stream.damage_note(); note && warnings) warnings->push_back(std::move(*note));
        return meter.finish();
    } catch (const std::bad_alloc&) {
        return std::unexpected(file_error(path, graph::AudioError::invalid("not enough memory to decode the file")));
    } catch (const std::length_error&) {
        return std::unexpected(file_error(path, graph::AudioError::invalid("not enough memory to decode the file")));
    }
}

}  // namespace daw::measure
