/*
 * Turns a rendered WAV file into the sound file of an export. export_encoded_audio reads the WAV,
 * settles the sample rate, and has the samples mixed down, resampled and normalized in memory. It
 * then cuts them into blocks, which go into a WAV file written here or to an encoder behind
 * SoundWriter. Integer output of both paths goes through pcm_bytes, with one dither state and one
 * clip count carried across the blocks. Errors and cancellation come back as VideoError values,
 * before the output is committed or finished.
 */
#include "video/sound_export.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/resample.hpp"
#include "graph/wav_writer.hpp"
#include "video/media_writer.hpp"

namespace daw::video {
namespace {

// Also the step of progress and cancellation: at 48000 Hz a block is about 0.17 s of sound.
constexpr std::size_t kBlockFrames = 8192;

// The largest rate of `allowed` that is a multiple of the family base (44100 when `rate` is a
// multiple of 11025, else 48000) and not above max(rate, base); 48000 when none is.
std::uint32_t rate_in_family(std::uint32_t rate, std::initializer_list<std::uint32_t> allowed) {
    for (std::uint32_t a : allowed)
        if (a == rate) return rate;
    // For 22050 the base is 44100, and max(rate, base) lets that base be taken though it lies
    // above the rate. 192000 is no multiple of 11025, so with FLAC's list it gives 96000.
    const std::uint32_t base = rate % 11025 == 0 ? 44100 : 48000;
    std::uint32_t best = 0;
    for (std::uint32_t a : allowed)
        if (a % base == 0 && a <= std::max(rate, base)) best = std::max(best, a);
    // Both lists passed in this file hold 44100 and 48000, so the base itself is found at the
    // least.
    return best ? best : 48000;
}

// The frames that all channels have, 0 without channels. Loops that index the channels side by
// side must stop here, as the channels may differ in length.
std::size_t shortest(const std::vector<std::vector<float>>& channels) {
    if (channels.empty()) return 0;
    std::size_t n = channels[0].size();
    for (const auto& c : channels) n = std::min(n, c.size());
    return n;
}

}  // namespace

// WAV keeps whatever rate is asked for; the coded kinds are moved to a rate of their list, so the
// result can differ from the user's setting.
std::uint32_t export_sample_rate(ExportKind kind, bool use_rate, std::uint32_t rate, std::uint32_t project_rate) {
    const std::uint32_t r = use_rate ? rate : project_rate;
    switch (kind) {
        case ExportKind::Wav: return r;
        case ExportKind::Mp3:
        case ExportKind::M4a: return rate_in_family(r, {44100, 48000});
        case ExportKind::Flac: return rate_in_family(r, {44100, 48000, 88200, 96000});
    }
    return r;
}

VideoResult<SoundChannels> read_wav_channels(const std::filesystem::path& path) {
    auto sound = read_sound_channels(path);
    // A file error passes through as it is; other kinds are wrapped so that the message carries
    // the path.
    if (!sound && sound.error().kind != VideoError::Kind::File)
        return std::unexpected(VideoError::file(path, sound.error().message()));
    return sound;
}

// Silence or no samples gives minus infinity (log10 of 0), which callers must expect. 1.0 is 0 dB
// and 0.5 about -6.02; NaN samples are skipped.
double peak_dbfs(const std::vector<std::vector<float>>& channels) {
    float peak = 0.0f;
    for (const auto& c : channels)
        for (float v : c)
            if (!std::isnan(v)) peak = std::max(peak, std::abs(v));
    return 20.0 * std::log10(static_cast<double>(peak));
}

// The order matters: averaging channels and resampling both change the peak, so normalizing comes
// last and measures the samples that will be written.
VideoResult<SoundChannels> resample_video_sound(SoundChannels sound, std::uint32_t rate, bool mono, bool normalize,
                                                double peak_db) {
    // Only stereo is mixed down; other channel counts stay as they are. The half keeps two
    // full-scale channels at 1.0 instead of 2.0.
    if (mono && sound.channels.size() == 2) {
        std::vector<float>& left = sound.channels[0];
        const std::vector<float>& right = sound.channels[1];
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) left[i] = (left[i] + right[i]) * 0.5f;
        sound.channels.pop_back();
    }
    if (rate != sound.rate && !sound.channels.empty() && !sound.channels[0].empty()) {
        // The resampler takes equally long channels: a longer first channel (mono mixdown of
        // unequal channels) is cut to the shortest here.
        const std::size_t n = shortest(sound.channels);
        for (auto& c : sound.channels) c.resize(n);
        auto converted = dsp::resample_audio(sound.channels, sound.rate, rate, std::numeric_limits<std::uint64_t>::max());
        if (!converted)
            return std::unexpected(VideoError::message("cannot resample the mix: " + dsp::resample_error_text(converted.error())));
        sound.channels = std::move(*converted);
        sound.rate = rate;
    } else {
        // Either the rate already matches or the first channel has no samples to convert, so
        // setting the number is enough.
        sound.rate = rate;
    }
    if (normalize) {
        const double peak = peak_dbfs(sound.channels);
        // The peak of silence is minus infinity; the gain would be infinite and turn zeros into
        // NaN, so silence is left alone.
        if (std::isfinite(peak)) {
            // A peak of 0.5 (-6.02 dB) with a target of -1 dB gives a gain of about 1.78 and a new
            // peak of about 0.89.
            const auto gain = static_cast<float>(std::pow(10.0, (peak_db - peak) / 20.0));
            for (auto& c : sound.channels)
                for (float& v : c) v *= gain;
        }
    }
    return sound;
}

// Interleaved little-endian integers of frames `first` up to but not including `end`; each channel
// must have at least `end` samples. For 16 bits, 0.5 becomes 16383.5, rounds to 16384 and is
// stored as 00 40.
std::vector<std::uint8_t> pcm_bytes(const std::vector<std::vector<float>>& channels, std::size_t first,
                                    std::size_t end, std::uint16_t bits, bool dither, DitherState& state,
                                    graph::ClipCount* clips) {
    const double full = bits == 24 ? 8388607.0 : 32767.0;
    const std::size_t width = bits == 24 ? 3 : 2;
    std::vector<std::uint8_t> out;
    // Unsigned subtraction would wrap to a huge reservation if `end` lay before `first`.
    out.reserve((end > first ? end - first : 0) * channels.size() * width);
    for (std::size_t f = first; f < end; ++f)
        for (const auto& channel : channels) {
            // Written as a negated test so that NaN counts as a clip too. `f` is the frame's place
            // in the whole sound, not in the block.
            if (clips && !(std::fabs(channel[f]) <= 1.0f)) clips->add(f);
            double v = static_cast<double>(channel[f]) * full;
            if (bits == 16 && dither) {
                // Two draws in separate statements keep their order fixed, which within one
                // expression it would not be. Their difference stays within one 16-bit step either
                // way; the clamp below catches what this pushes past full scale.
                const double u1 = state.next() / 4294967295.0;
                const double u2 = state.next() / 4294967295.0;
                v += u1 - u2;
            }
            // NaN samples become 0 (clamp leaves NaN, the comparison below catches it).
            const double r = std::clamp(std::round(v), -(full + 1.0), full);
            const auto i = static_cast<std::int32_t>(std::isnan(r) ? 0.0 : r);
            out.push_back(static_cast<std::uint8_t>(i));
            out.push_back(static_cast<std::uint8_t>(i >> 8));
            if (width == 3) out.push_back(static_cast<std::uint8_t>(i >> 16));
        }
    return out;
}

VideoResult<SoundExportResult> export_encoded_audio(const std::filesystem::path& wav_path,
                                                    const std::filesystem::path& output_path,
                                                    const SoundExportSettings& settings, const Progress& progress) {
    auto read = read_wav_channels(wav_path);
    if (!read) return std::unexpected(read.error());
    // Must be settled before the next call, which moves the sound out of `read`.
    const std::uint32_t rate =
        export_sample_rate(settings.kind, settings.use_rate, settings.use_rate ? settings.rate : read->rate, read->rate);
    auto prepared = resample_video_sound(std::move(*read), rate, settings.mono, settings.normalize, settings.peak_db);
    if (!prepared) return std::unexpected(prepared.error());
    const std::vector<std::vector<float>>& channels = prepared->channels;
    // The header and the encoder are given at least one channel, while the result reports the real
    // number, which may be 0.
    const auto count = static_cast<std::uint16_t>(std::max<std::size_t>(channels.size(), 1));
    const std::size_t frames = shortest(channels);
    // False means the user cancelled. Without a callback the export runs on, and the floor of 1
    // avoids 0/0 for an empty mix.
    const auto report = [&](std::size_t done) {
        return !progress || progress(static_cast<double>(done) / static_cast<double>(std::max<std::size_t>(frames, 1)));
    };
    // Lives across the blocks, so the noise runs on instead of repeating from the start every 8192
    // frames.
    DitherState dither;
    SoundExportResult result;
    result.rate = rate;
    result.channels = static_cast<std::uint16_t>(channels.size());
    result.length_sec = static_cast<double>(frames) / rate;
    result.peak_db = peak_dbfs(channels);

    if (settings.kind == ExportKind::Wav) {
        const graph::RenderFormat format = settings.wav_format == 2   ? graph::RenderFormat::Float32
                                           : settings.wav_format == 1 ? graph::RenderFormat::Pcm24
                                                                      : graph::RenderFormat::Pcm16;
        result.bits = settings.wav_format == 2 ? 32 : settings.wav_format == 1 ? 24 : 16;
        // The WAV writer never replaces a file; an export replaces the one the user chose.
        auto file = core::AtomicFile::create(output_path);
        if (!file) return std::unexpected(VideoError::file(output_path, file.error().text));
        // A placeholder with data size 0 that holds the space in front of the samples; the real
        // size is known only after the loop.
        auto header = graph::wav_header(format, count, rate, 0);
        std::uint64_t data_bytes = 0;
        if (auto w = file->write(header.data(), header.size()); !w)
            return std::unexpected(VideoError::file(output_path, w.error().text));
        std::vector<float> interleaved;
        // An empty mix still makes one pass, so progress is reported once. 20000 frames make
        // blocks ending at 8192, 16384 and 20000.
        for (std::size_t start = 0; start < frames || (start == 0 && frames == 0); start += kBlockFrames) {
            const std::size_t end = std::min(frames, start + kBlockFrames);
            std::vector<std::uint8_t> bytes;
            if (format == graph::RenderFormat::Float32) {
                // Float samples are stored as they are: values above 1.0 survive, no dither is
                // added and no clips are counted.
                interleaved.clear();
                for (std::size_t f = start; f < end; ++f)
                    for (const auto& c : channels) interleaved.push_back(c[f]);
                const auto* raw = reinterpret_cast<const std::uint8_t*>(interleaved.data());
                bytes.assign(raw, raw + interleaved.size() * sizeof(float));
            } else {
                bytes = pcm_bytes(channels, start, end, result.bits, settings.dither, dither, &result.clips);
            }
            // Checked before the write, so the total stays within the limit when it is narrowed to
            // the header's 32-bit size.
            if (data_bytes + bytes.size() > graph::WavWriter::kMaxDataBytes)
                return std::unexpected(VideoError::file(output_path, "the mix is too long for a WAV file"));
            if (auto w = file->write(bytes.data(), bytes.size()); !w)
                return std::unexpected(VideoError::file(output_path, w.error().text));
            data_bytes += bytes.size();
            if (!report(end)) return std::unexpected(VideoError::cancelled());
            if (frames == 0) break;
        }
        // Same format as the placeholder, so it overwrites exactly those bytes at offset 0.
        header = graph::wav_header(format, count, rate, static_cast<std::uint32_t>(data_bytes));
        if (auto w = file->write_at(0, header.data(), header.size()); !w)
            return std::unexpected(VideoError::file(output_path, w.error().text));
        // The returns above leave without this call, so a failed or cancelled export is not
        // committed.
        if (auto c = file->commit(); !c) return std::unexpected(VideoError::file(output_path, c.error().text));
        return result;
    }

    // AAC stands for M4A, the one kind left once WAV has returned and FLAC and MP3 are picked
    // below. The lossy codecs are fed 16-bit samples.
    AudioCodec codec = AacCodec{settings.bit_rate_kbps};
    std::uint16_t bits = 16;
    if (settings.kind == ExportKind::Flac) {
        bits = settings.flac_bits == 24 ? 24 : 16;
        codec = FlacCodec{bits};
    } else if (settings.kind == ExportKind::Mp3) {
        codec = Mp3Codec{settings.bit_rate_kbps};
    }
    result.bits = bits;
    auto writer = SoundWriter::create(output_path, codec, rate, count);
    if (!writer) return std::unexpected(writer.error());
    // An empty mix skips the loop, and the writer is still finished.
    for (std::size_t start = 0; start < frames; start += kBlockFrames) {
        const std::size_t end = std::min(frames, start + kBlockFrames);
        const auto bytes = pcm_bytes(channels, start, end, bits, settings.dither && bits == 16, dither, &result.clips);
        if (auto w = writer->write(bytes); !w) return std::unexpected(w.error());
        if (!report(end)) return std::unexpected(VideoError::cancelled());
    }
    // Finishing can fail too, so the result is returned only after it succeeds.
    if (auto done = std::move(*writer).finish(); !done) return std::unexpected(done.error());
    return result;
}

}  // namespace daw::video
