#include "graph/import_probe.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <new>
#include <system_error>
#include <unistd.h>

#include "core/thread_pool.hpp"
#include "core/utf8.hpp"
#include "dsp/resample.hpp"
#include "graph/decode_detail.hpp"
#include "graph/decode_stream.hpp"
#include "graph/piece_reader.hpp"

#include <fmt/format.h>

namespace daw::graph {
namespace {

// The decoders a long file that seeks straight is counted by at once, beside the threads
// hashing its bytes and summing its samples.
std::size_t piece_decoders() {
    static const std::size_t available = core::available_parallelism();
    return std::min<std::size_t>(available > 3 ? available - 2 : 0, 8);
}

// Past this a sample might convert to one that is not finite, which the conversion refuses.
constexpr double kSafeConvertedPeak = 1e30;

// What Decoder::count gives of a long compressed file, its pieces decoded by several decoders
// at once, with the checks of reading it from start to end (FLAC's checksum among them).
// Nothing when the file is not read so or anything about it is not plain (a failure, a packet
// that could not be decoded, a limit reached, a sample the conversion might refuse): one decoder
// then gives the answer, the failure's text included (a file whose header says it is past the
// decoded budget: at once, from its first audio). One whose plain pieces pass the budget is
// refused here, as that decoder would refuse it there.
std::optional<AudioResult<CachedAudio>> count_in_pieces(const AudioCache& cache, const std::filesystem::path& path,
                                                        std::uint32_t sample_rate) {
    auto stream = AudioStream::open(path, ChannelUse::MonoOrStereo, cache.max_decoded_bytes);
    if (!stream || !stream->decoded()) return std::nullopt;
    const std::uint64_t budget = cache.max_decoded_bytes / (stream->channels() * 4);
    std::optional<FlacSum> sum;
    if (const auto record = stream->flac_sum()) {
        sum = FlacSum::start(*record);
        if (!sum) return std::nullopt;
    }
    auto pieces = PieceReader::open(path, *stream, 0, piece_decoders(), std::move(sum));
    if (!pieces) return std::nullopt;
    const std::uint32_t rate = stream->sample_rate();
    const bool converting = rate != sample_rate;
    float peak = 0.0f;
    const auto frames = pieces->each_piece(
        [&](std::span<const std::vector<float>> samples) {
            if (!converting) return;
            for (const auto& channel : samples)
                for (const float sample : channel) peak = std::max(peak, std::fabs(sample));
        },
        budget);
    if (frames && *frames > budget) return std::unexpected(detail::decoded_past_room());
    if (!frames || !pieces->sum_matches() || !(peak <= kSafeConvertedPeak)) return std::nullopt;
    const auto converted = dsp::convert_frame_count(*frames, rate, sample_rate);
    if (*frames > budget || !converted || *converted > budget || (converting && *converted == 0)) return std::nullopt;
    DecodedAudio audio{std::vector<std::vector<float>>(stream->channels()), sample_rate};
    audio.whole_frames = *converted;
    CachedAudio result;
    result.audio = std::make_shared<const DecodedAudio>(std::move(audio));
    result.source_frames = *frames;
    result.source_sample_rate = rate;
    return AudioResult<CachedAudio>(std::move(result));
}

// Hashing and decoding read the file apart, each through its own descriptor, at the same time:
// together they take about as long as the slower of the two. A file the decoder refuses (more
// than two channels, a damaged first frame) is refused without reading the rest of it.
AudioResult<ImportFacts> probe_opened(const AudioCache& cache, OpenedAudioFile opened, std::uint32_t sample_rate) {
    if (opened.stamp.size > cache.max_file_bytes)
        return std::unexpected(AudioError::invalid("file exceeds import byte limit"));
    if (auto loaded = detail::load_codecs(); !loaded) return std::unexpected(std::move(loaded.error()));
    FileHandle second(::dup(opened.file.get()));
    if (second.get() < 0) return std::unexpected(AudioError::io(std::error_code(errno, std::system_category())));

    std::optional<AudioResult<std::string>> key;
    std::optional<AudioResult<CachedAudio>> counted;
    std::atomic<bool> refused{false};
    const auto work = [&](std::size_t index) {
        if (index == 0) {
            key = detail::content_key_of_file(opened.file.get(), refused);
            return;
        }
        if (auto quick = count_in_pieces(cache, opened.canonical, sample_rate)) {
            counted = std::move(*quick);
            if (!*counted) refused = true;
            return;
        }
        detail::Decoder decoder(cache.max_decoded_bytes, detail::file_bytes(std::move(second), opened.stamp.size),
                                opened.canonical);
        counted = decoder.count(sample_rate);
        if (!*counted) refused = true;
    };
    if (auto ran = core::parallel_for("import", 2, 2, work); !ran) return std::unexpected(AudioError::invalid(ran.error().message()));
    opened.file.close();
    // A failure to read the file comes first, as it would when the file is read before decoding,
    // unless the hashing stopped before it came to it.
    if (!*key) return std::unexpected(std::move(key->error()));
    if (!*counted) return std::unexpected(std::move(counted->error()));

    auto again = open_audio_file(opened.canonical);
    if (!again) return std::unexpected(std::move(again.error()));
    if (!again->stamp.same_file_state(opened.stamp)) return std::unexpected(AudioError::invalid("the file changed while it was read"));

    const CachedAudio& audio = **counted;
    ImportFacts facts;
    facts.path = std::move(opened.canonical);
    facts.content_key = std::move(**key);
    facts.source_frames = audio.source_frames;
    facts.source_sample_rate = audio.source_sample_rate;
    facts.channels = static_cast<std::uint16_t>(audio.audio->channels.size());
    facts.frames = audio.audio->length();
    facts.sample_rate = sample_rate;
    facts.warning = audio.warning;
    return facts;
}

}  // namespace

AudioResult<ImportFacts> probe_audio_file(const AudioCache& cache, const std::filesystem::path& path,
                                          std::uint32_t sample_rate) {
    if (!dsp::convert_frame_count(1, sample_rate, sample_rate))
        return std::unexpected(AudioError::invalid("unsupported project sample rate"));
    try {
        auto opened = open_audio_file(path);
        if (!opened) return std::unexpected(std::move(opened.error()));
        return probe_opened(cache, std::move(*opened), sample_rate);
    } catch (const std::bad_alloc&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    } catch (const std::length_error&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    }
}

AudioResult<ImportFacts> probe_one_file(const AudioCache& cache, const std::filesystem::path& path,
                                        std::uint32_t sample_rate) {
    auto facts = probe_audio_file(cache, path, sample_rate);
    if (!facts) facts.error().text = fmt::format("{}: {}", core::display_path(path), facts.error().text);
    return facts;
}

}  // namespace daw::graph
