// transform: time-stretch and pitch-shift a mono recording into a new mono float WAV file.
#include "orvo/commands.hpp"

#include "core/number_parse.hpp"
#include "core/number_text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "dsp/time_pitch.hpp"
#include "dsp/voice.hpp"
#include "dsp/resample.hpp"
#include "graph/decode_stream.hpp"
#include "graph/wav_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <optional>

namespace orvo {
namespace {

using daw::core::shortest_text;
namespace model = daw::model;

// Passed to the library as the cap in TimePitchParams and quoted by transform_error_text, so the
// limit enforced and the limit reported stay one number.
constexpr std::uint64_t kFrameLimit = 16777216;

// The library's words for a file past the limit say only that it is; what the limit is, in time
// at the rate asked for, and what to do about it follow.
std::string transform_error_text(const daw::dsp::TimePitchError& error, std::uint32_t rate) {
    std::string text = error.message();
    if (error.kind != daw::dsp::TimePitchError::Kind::TooLarge) return text;
    // At 48000 Hz, 16777216 / 48000 is 349.5, cut to 349 and shown as 5 min 49 s. The zero guard
    // is needed because cmd_transform tries the parameters before it checks the rate, so
    // `--sample-rate 0` can arrive here, and converting an infinite quotient to an integer is
    // undefined.
    const auto seconds = rate > 0 ? static_cast<std::uint64_t>(static_cast<double>(kFrameLimit) / rate) : 0;
    return fmt::format("{}: transform takes at most {} frames (2^24, {} min {} s at {} Hz), the output after the "
                       "stretch counted as well as the input; cut the file into shorter pieces and transform each, "
                       "or stretch less",
                       text, kFrameLimit, seconds / 60, seconds % 60, rate);
}

// An empty field means the option was not given. read_options relies on that to detect repeats,
// and cmd_transform to fill in defaults, so a default value placed here would make the first use
// of that option look like a second.
struct TransformOptions {
    std::optional<double> stretch, semitones;
    std::optional<std::uint32_t> sample_rate;
    std::optional<model::ClipAlgorithm> algorithm;
};

// Expects the two paths at indexes 0 and 1, which cmd_transform has checked, and walks the rest as
// name and value pairs. Numbers are only parsed here; their ranges are judged later by
// cmd_transform.
std::expected<TransformOptions, std::string> read_options(const Args& args) {
    TransformOptions o;
    for (std::size_t i = 2; i < args.size(); i += 2) {
        const std::string& name = args[i];
        const bool known = name == "--stretch" || name == "--semitones" || name == "--sample-rate" ||
                           name == "--algorithm";
        // The name is judged before its value is looked for, so an unknown word at the very end is
        // reported as unknown and not as lacking a value.
        if (!known) return std::unexpected(unknown_option_error("transform", name, "unknown transform option"));
        if (i + 1 == args.size())
            return std::unexpected(usage_error("transform", fmt::format("transform options need a flag and value: '{}' has no value", name)));
        const std::string& value = args[i + 1];
        const bool seen = (name == "--stretch" && o.stretch) || (name == "--semitones" && o.semitones) ||
                          (name == "--sample-rate" && o.sample_rate) || (name == "--algorithm" && o.algorithm);
        // Comes before the value is parsed: `--stretch 2 --stretch x` is reported as a repeat, not
        // as a bad number.
        if (seen) return std::unexpected(repeated_option_error(name, "duplicate transform option"));
        if (!daw::core::is_valid_utf8(value)) return std::unexpected(std::string("transform values must be valid text"));
        if (name == "--stretch" || name == "--semitones") {
            auto v = daw::core::parse_f64(value);
            if (!v) return std::unexpected(number_argument_error(name, value, v.error()));
            (name == "--stretch" ? o.stretch : o.semitones) = *v;
        } else if (name == "--sample-rate") {
            auto v = daw::core::parse_u32(value);
            if (!v) return std::unexpected(number_argument_error(name, value, v.error()));
            o.sample_rate = *v;
        } else if (value == "spectral") {
            // Reached only for --algorithm, the one known name the branches above leave over. The
            // match is exact, so "Spectral" is refused.
            o.algorithm = model::ClipAlgorithm::Spectral;
        } else if (value == "voice") {
            o.algorithm = model::ClipAlgorithm::Voice;
        } else {
            return std::unexpected(fmt::format("algorithm must be spectral or voice, not '{}'", value));
        }
    }
    return o;
}

// The text after the last dot of the file name; a name whose only dot is its first character
// has none.
bool has_wav_extension(const std::string& path) {
    // "take.WAV" passes, while ".wav", "take" and "take.wav.tmp" do not; "take." gives an empty
    // extension and fails too.
    std::string name = std::filesystem::path(path).filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return daw::core::equal_ascii_nocase(std::string_view(name).substr(dot + 1), "wav");
}

// In frames per channel, for the decoding in MonoReader as well as for the counting pass in
// converted_length.
constexpr std::size_t kReadBlock = 16384;

// The recording read block by block at the transform's rate, exactly as importing it converts it,
// so that neither the file nor its audio is ever held whole. Errors read as importing gives them.
class MonoReader {
public:
    // The file is opened twice: converted_length uses up a stream of its own, which may run to the
    // end, and the second stream starts at the first frame. Because the length comes first, a file
    // of several channels is refused before the one-channel converter and buffers are set up.
    static std::expected<MonoReader, std::string> open(const std::filesystem::path& path, std::uint32_t rate) {
        auto length = converted_length(path, rate);
        if (!length) return std::unexpected(length.error());
        auto stream = daw::graph::AudioStream::open(path);
        if (!stream) return std::unexpected(about(path, std::move(stream.error())));
        MonoReader reader(path, std::move(*stream), *length, rate);
        // Without a converter, decode_more passes the decoded frames straight through. The rate is
        // asked of the reader's own stream because the local one has been moved from.
        if (reader.stream_.sample_rate() != rate) {
            auto made = daw::dsp::ResampleStream::create(reader.stream_.sample_rate(), rate, 1);
            if (!made) return std::unexpected(about(path, daw::graph::AudioError::resample(std::move(made.error()))));
            reader.converter_ = std::move(*made);
        }
        return reader;
    }

    std::uint64_t length() const { return length_; }

    // The same recording from its start, for another pass.
    std::expected<MonoReader, std::string> reopen() const { return open(path_, rate_); }
    const std::optional<std::string>& failure() const { return failure_; }

    // The next frames, all of `into`; false (with the failure kept) when the file cannot give them.
    bool read(std::span<float> into) {
        // All or nothing: with 100 frames unread and 5000 wanted, blocks are decoded until 5000
        // are waiting, and nothing is consumed if that fails. A request reaching past the end
        // therefore fails instead of giving a short block.
        while (ready_.size() - used_ < into.size()) {
            if (ended_ || !decode_more()) {
                // When decode_more failed it has already stored the cause, which this general text
                // must not overwrite.
                if (!failure_) failure_ = about(path_, daw::graph::AudioError::invalid("audio ended before its stated length"));
                return false;
            }
        }
        std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(used_), into.size(), into.begin());
        used_ += into.size();
        return true;
    }

    // Reads on to the end of the file, where decoding makes its checks on the whole file.
    bool finish() {
        // Having read length() frames does not mean the end was seen: ended_ is set only by a
        // decode that returns zero frames, so at least one more decode may be due.
        while (!ended_)
            if (!decode_more()) return false;
        return true;
    }

private:
    MonoReader(std::filesystem::path path, daw::graph::AudioStream stream, std::uint64_t length, std::uint32_t rate)
        : path_(std::move(path)), stream_(std::move(stream)), length_(length), rate_(rate), block_(kReadBlock) {}

    // The path is put in front of the error's text before message() builds the final wording,
    // hence the error taken by value.
    static std::string about(const std::filesystem::path& path, daw::graph::AudioError error) {
        error.text = fmt::format("{}: {}", daw::core::display_path(path), error.text);
        return error.message();
    }

    // The frames the file gives at `rate`: from the header when it states them, else counted.
    static std::expected<std::uint64_t, std::string> converted_length(const std::filesystem::path& path,
                                                                      std::uint32_t rate) {
        auto stream = daw::graph::AudioStream::open(path);
        if (!stream) return std::unexpected(about(path, std::move(stream.error())));
        // A stereo file is refused once decoding it found nothing wrong, as importing it would.
        const bool stereo = stream->channels() > 1;
        std::optional<std::uint64_t> frames = stream->header_frames();
        if (!frames || stereo) {
            // The samples are thrown away; each read overwrites the same buffers, one per channel,
            // and only the position reached is kept.
            std::vector<std::vector<float>> scratch(stream->channels(), std::vector<float>(kReadBlock));
            const std::vector<std::span<float>> into(scratch.begin(), scratch.end());
            for (;;) {
                auto got = stream->read(into);
                if (!got) return std::unexpected(about(path, std::move(got.error())));
                if (*got == 0) break;
            }
            frames = stream->position();
        }
        if (stereo) return std::unexpected(mono_only_error(path, stream->channels(), "time/pitch processing currently accepts mono audio only"));
        // The channel count is settled before the rate, so a stereo file gets the mono refusal
        // even where its length could not be converted.
        auto converted = daw::dsp::convert_frame_count(*frames, stream->sample_rate(), rate);
        if (!converted) return std::unexpected(about(path, daw::graph::AudioError::resample(std::move(converted.error()))));
        return *converted;
    }

    // Decodes one block and converts it; at the end of the file, the conversion's tail.
    bool decode_more() {
        // Dropping the consumed front first keeps the buffer from growing with the file, and means
        // that everything left in ready_ below is unread.
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ = 0;
        const std::span<float> into[] = {block_};
        auto got = stream_.read(into);
        if (!got) return fail(std::move(got.error()));
        const std::span<const float> decoded(block_.data(), *got);
        // Must be set before the converter is chosen below. Both callers stop once it is true, so
        // the converter's finish runs at most once.
        ended_ = *got == 0;
        if (!converter_) {
            ready_.insert(ready_.end(), decoded.begin(), decoded.end());
            return true;
        }
        std::vector<std::vector<float>> out(1);
        // The converter appends to a vector of channels, so ready_ is lent to it by swap instead
        // of being copied. It has to be swapped back before the error check, or the unread frames
        // would be lost with `out`.
        out[0].swap(ready_);
        const std::size_t before = out[0].size();
        // The limit covers the whole buffer, waiting frames included: with 100 unread, length_
        // 48000 and given_ 40000 it is 100 + 8000 = 8100. The unsigned subtraction depends on
        // given_ never passing length_.
        const std::uint64_t limit = out[0].size() + (length_ - given_);
        const std::span<const float> channels[] = {decoded};
        auto converted = ended_ ? converter_->finish(out, limit) : converter_->push(channels, out, limit);
        ready_.swap(out[0]);
        const std::size_t added = ready_.size() - before;
        if (!converted) return fail(daw::graph::AudioError::resample(std::move(converted.error())));
        // Just the frames added by this call; those before them were checked when they were added.
        const std::span<const float> fresh(ready_.data() + ready_.size() - added, added);
        if (!daw::dsp::all_finite(fresh))
            return fail(daw::graph::AudioError::resample({daw::dsp::ResampleAudioError::Kind::InvalidBuffer, {}}));
        given_ += added;
        return true;
    }

    bool fail(daw::graph::AudioError error) {
        failure_ = about(path_, std::move(error));
        return false;
    }

    std::filesystem::path path_;
    daw::graph::AudioStream stream_;
    std::optional<daw::dsp::ResampleStream> converter_;
    // Counted at rate_, not at the file's own rate.
    std::uint64_t length_;
    std::uint32_t rate_;
    // Advanced only when there is a converter; its one use is the limit given to that converter.
    std::uint64_t given_ = 0;  // converted frames so far
    // block_ takes the file's samples at the file's rate; ready_ holds frames at rate_ until
    // read() hands them out.
    std::vector<float> block_, ready_;
    std::size_t used_ = 0;  // of ready_
    bool ended_ = false;
    // Stays set once a step fails, since the callbacks can pass on no more than false;
    // run_transform reads the cause from here.
    std::optional<std::string> failure_;
};

// The result written block by block into a temporary file renamed into place at the end; the
// file is made with the first block, so that refusals of the input come first.
struct TransformOutput {
    std::string path;
    std::uint32_t rate;
    // Empty until the first write, so cmd_transform must make sure a block was written before it
    // calls finish on it.
    std::optional<daw::graph::WavWriter> writer;
    std::optional<std::string> failure;
    float peak = 0.0f;

    bool write(std::span<const float> block) {
        if (!writer) {
            auto made = daw::graph::WavWriter::create(path, ".orvo-transform-", 1, rate, daw::graph::RenderFormat::Float32);
            if (!made) return fail(made.error().message());
            writer = std::move(*made);
        }
        // Largest absolute sample so far, so a block reaching -0.8 raises a peak of 0.5 to 0.8.
        for (float s : block) peak = std::max(peak, std::fabs(s));
        if (auto w = writer->write_interleaved(block.data(), block.size()); !w) return fail(w.error().message());
        return true;
    }

    bool fail(std::string text) {
        failure = std::move(text);
        return false;
    }
};

// Both algorithms stream; Voice reads the recording twice, once for its period track.
std::expected<void, std::string> run_transform(MonoReader& reader, TransformOutput& output, std::uint32_t rate,
                                               const daw::dsp::TimePitchParams& params,
                                               model::ClipAlgorithm algorithm) {
    const daw::dsp::SampleWriter write = [&](std::span<const float> block) { return output.write(block); };
    const daw::dsp::SampleReader read = [&](std::span<float> into) { return reader.read(into); };
    // Declared out here because the second reader must outlive the Voice branch: its end-of-file
    // check and its failure are consulted afterwards.
    std::optional<MonoReader> again;
    std::optional<std::string> reopen_failure;
    // Two layers: an error is the library's own refusal, while a plain false sends the code below
    // to look for the cause in the readers and the output.
    daw::dsp::TimePitchResult<bool> streamed = false;
    if (algorithm == model::ClipAlgorithm::Spectral) {
        streamed = daw::dsp::time_pitch_stream(reader.length(), rate, params, read, write);
    } else {
        const daw::dsp::SampleReader read_again = [&](std::span<float> into) {
            // Opened on the first request for the second pass, so a refusal before that costs no
            // second opening. The later calls go on from where this reader stands.
            if (!again) {
                auto opened = reader.reopen();
                if (!opened) {
                    reopen_failure = opened.error();
                    return false;
                }
                again = std::move(*opened);
            }
            return again->read(into);
        };
        streamed = daw::dsp::voice_stream(reader.length(), rate, params, read, read_again, write);
    }
    if (!streamed) return std::unexpected(transform_error_text(streamed.error(), rate));
    if (reopen_failure) return std::unexpected(*reopen_failure);
    // One reader is run to its end: the second if it was opened, else the first. The && keeps that
    // from happening after a stopped transform.
    MonoReader& last = again ? *again : reader;
    if (*streamed && last.finish()) return {};
    // Input causes come before output ones, the first reader's before the second's.
    const std::optional<std::string>& failure = reader.failure() ? reader.failure() : last.failure();
    return std::unexpected(failure ? *failure : output.failure.value_or(std::string()));
}

}  // namespace

// The checks run from cheap to costly: arguments, transform parameters, rate and output name are
// all settled before the recording is opened, which may mean decoding it in full just to count its
// frames. The report is printed only once the output has been finished.
CommandResult cmd_transform(const Args& args) {
    // Before the count, so that `transform --stretch` is told about the misplaced option and not
    // about missing arguments.
    if (auto misplaced = misplaced_option("transform", args, 2)) return std::unexpected(*misplaced);
    if (args.size() < 2) return std::unexpected(missing_arguments("transform", args.size()));
    auto options = read_options(args);
    if (!options) return std::unexpected(options.error());
    // Without options the stretch is 1 and the shift 0 semitones, leaving length and pitch as they
    // are; a run can then serve just to change the sample rate.
    const daw::dsp::TimePitchParams params{options->stretch.value_or(1.0), options->semitones.value_or(0.0),
                                           kFrameLimit};
    const std::uint32_t rate = options->sample_rate.value_or(48000);
    const model::ClipAlgorithm algorithm = options->algorithm.value_or(model::ClipAlgorithm::Spectral);

    // A trial with a nominal 48000 frames, whose result is dropped: it brings out unusable
    // parameters while the real length is still unknown.
    if (auto check = daw::dsp::time_pitch_output_frames(48000, params); !check)
        return std::unexpected(transform_error_text(check.error(), rate));
    if (rate < 8000 || rate > 384000) return std::unexpected(fmt::format("sample rate must be 8000..=384000 Hz, not {}", rate));
    const std::string& output = args[1];
    if (!has_wav_extension(output))
        return std::unexpected(fmt::format("{}: transform output must be .wav", output));
    if (auto taken = existing_destination(output, "destination already exists; choose another output filename")) return std::unexpected(*taken);

    auto reader = MonoReader::open(args[0], rate);
    if (!reader) return std::unexpected(reader.error());
    TransformOutput out{output, rate, {}, {}, 0.0f};
    if (auto done = run_transform(*reader, out, rate, params, algorithm); !done) return std::unexpected(done.error());
    // A transform that yielded no block has not created the writer. The empty write makes it, so
    // that a file without frames still comes out and the calls below have a writer to work on.
    if (!out.writer && !out.write({})) return std::unexpected(*out.failure);
    if (auto f = out.writer->finish(); !f) return std::unexpected(f.error().message());
    const std::uint64_t frames = out.writer->frames_written();
    const float peak = out.peak;

    std::string line = fmt::format(
        "Transformed {}: mono float32, {} frames at {} Hz; stretch {}, semitones {}, {}; peak {:.6f}\n", output,
        frames, rate, shortest_text(params.time_ratio), shortest_text(params.semitones),
        algorithm == model::ClipAlgorithm::Voice ? "Voice" : "Spectral", peak);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

}  // namespace orvo
