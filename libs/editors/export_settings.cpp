/*
 * Turns the export window's settings into numbers, texts and finally the command that starts an
 * export. export_spans measures the project, export_range picks the span to write, and
 * render_length adds the tail for the size estimate. export_command takes that range and builds
 * either a mix or a video command. The helpers for the sample rate, the MP3 bit rate and dither
 * are shared, so the summary, the estimate and the command follow the same rules.
 */
#include "editors/export_settings.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/float_cast.hpp"
#include "editors/small_routines.hpp"
#include "shell/translation.hpp"
#include "video/sound_export.hpp"

namespace daw::editors {

const FormatInfo& format_info(ExportFormat format) {
    // Indexed by the value of ExportFormat, so the rows must stay in the enum's order.
    static const FormatInfo kInfo[] = {
        {"WAV", "uncompressed", "WAV", "wav"},      {"FLAC", "lossless", "FLAC", "flac"},
        {"MP3", "plays anywhere", "MP3", "mp3"},    {"M4A", "AAC", "M4A (AAC)", "m4a"},
        {"MP4", "video + sound", "MP4 (video)", "mp4"},
    };
    // A value beyond the enum gets the last row instead of reading past the table.
    return kInfo[std::min<std::size_t>(static_cast<std::size_t>(format), 4)];
}

std::uint32_t export_rate(const ExportSettings& settings, std::uint32_t project_rate) {
    // Mp4 has the value 4 and is lowered to 3, the value of M4a, so a video's sound follows the
    // same rate rule as an M4A file. The cast relies on ExportKind numbering the sound formats in
    // the same order.
    const auto kind = static_cast<video::ExportKind>(std::min<std::uint8_t>(static_cast<std::uint8_t>(settings.format), 3));
    return video::export_sample_rate(kind, settings.sample_rate.has_value(), settings.sample_rate.value_or(0),
                                     project_rate);
}

std::vector<std::uint32_t> offered_rates(ExportFormat format) {
    switch (format) {
        case ExportFormat::Wav: return {44100, 48000, 88200, 96000, 192000};
        case ExportFormat::Flac: return {44100, 48000, 88200, 96000};
        case ExportFormat::Mp3:
        case ExportFormat::M4a: return {44100, 48000};
        // An empty list means that there is no rate to choose for a video.
        case ExportFormat::Mp4: return {};
    }
    return {};
}

std::uint32_t effective_mp3_kbps(const ExportSettings& settings) {
    // In mono, 320 becomes 128, while 96 stays 96. The setting itself is untouched, so switching
    // back to stereo restores the chosen rate.
    return settings.mono ? std::min<std::uint32_t>(settings.mp3_kbps, 128) : settings.mp3_kbps;
}

bool dither_applies(const ExportSettings& settings) {
    switch (settings.format) {
        case ExportFormat::Wav: return settings.wav_sample_format == WavSampleFormat::Pcm16;
        case ExportFormat::Flac: return settings.flac_bits == 16;
        case ExportFormat::Mp3:
        // The compressed formats answer true whatever their bit rate.
        case ExportFormat::M4a: return true;
        case ExportFormat::Mp4: return false;
    }
    return false;
}

// Takes the latest clip end over all tracks. Without clips both ends stay at 0, which export_range
// reads as nothing to export.
ExportSpans export_spans(const model::Project& project, std::optional<std::pair<double, double>> locators) {
    ExportSpans spans;
    spans.locators = locators;
    for (const model::Track& track : project.tracks) {
        for (const auto& clip : track.clips)
            spans.song_end = std::max(spans.song_end, clip.timeline_start_sec + clip.duration_sec);
        for (const auto& clip : track.midi_clips)
            spans.song_end = std::max(spans.song_end, clip.timeline_start_sec + clip.duration_sec);
        for (const auto& clip : track.video_clips) {
            // A video clip counts towards the song's end as well, so the song range is never
            // shorter than the video range.
            spans.song_end = std::max(spans.song_end, clip.timeline_start_sec + clip.duration_sec);
            spans.video_end = std::max(spans.video_end, clip.timeline_start_sec + clip.duration_sec);
        }
    }
    return spans;
}

std::optional<std::pair<double, double>> export_range(const ExportSettings& settings, const ExportSpans& spans) {
    switch (settings.range) {
        case ExportRange::Song:
            // The song and video ranges start at 0, not at the first clip, so leading silence is
            // kept.
            if (spans.song_end > 0.0) return std::make_pair(0.0, spans.song_end);
            return std::nullopt;
        case ExportRange::Video:
            if (spans.video_end > 0.0) return std::make_pair(0.0, spans.video_end);
            return std::nullopt;
        case ExportRange::Locators:
            // Locators that coincide or stand in reverse order give no range.
            if (spans.locators && spans.locators->second > spans.locators->first) return spans.locators;
            return std::nullopt;
    }
    return std::nullopt;
}

double render_length(const ExportSettings& settings, const ExportSpans& spans) {
    const auto range = export_range(settings, spans);
    if (!range) return 0.0;
    // Locators at 10 and 25 s with a tail of 2 s give 17 s for a sound file and 15 s for an MP4.
    const double tail = settings.format == ExportFormat::Mp4 ? 0.0 : settings.tail;
    return range->second - range->first + tail;
}

video::VideoExportSettings video_export_params(const ExportSettings& settings, const model::Project& project) {
    video::VideoExportSettings params = video::video_export_size(project, settings.picture_short_side.has_value(),
                                                                 settings.picture_short_side.value_or(0));
    // Has to come before the bit rate, because video_bitrate works from the final frame rate.
    if (settings.frame_rate) params.frame_rate = *settings.frame_rate;
    if (settings.picture_bitrate_mbps)
        params.video_bit_rate = core::saturating_cast<std::uint32_t>(*settings.picture_bitrate_mbps * 1e6);
    else
        params.video_bit_rate = video::video_bitrate(params.width, params.height, params.frame_rate);
    params.sound_bit_rate_kbps = settings.aac_kbps;
    // The peak level is not passed on here; export_command hands it over separately.
    params.normalize = false;
    return params;
}

std::uint64_t wav_file_bytes(WavSampleFormat format, std::uint16_t channels, std::uint64_t frames) {
    // The writer's headers: plain PCM for 16 bits, the extensible form otherwise.
    const std::uint64_t header = format == WavSampleFormat::Pcm16 ? 44 : 68;
    const std::uint64_t bytes = format == WavSampleFormat::Pcm16 ? 2 : format == WavSampleFormat::Pcm24 ? 3 : 4;
    // One second of 24-bit stereo at 48000 Hz takes 68 + 48000 * 2 * 3 = 288068 bytes.
    return header + frames * channels * bytes;
}

double export_size_estimate(const ExportSettings& settings, double length_sec, std::uint32_t project_rate,
                            const video::VideoExportSettings& video) {
    const double channels = settings.mono ? 1.0 : 2.0;
    const double rate = export_rate(settings, project_rate);
    switch (settings.format) {
        case ExportFormat::Wav: {
            // Rounded to whole frames, since a file cannot hold part of one.
            const auto frames = core::saturating_cast<std::uint64_t>(std::round(length_sec * rate));
            return static_cast<double>(
                wav_file_bytes(settings.wav_sample_format, static_cast<std::uint16_t>(channels), frames));
        }
        // Estimates the file at 60 percent of the uncompressed size; the real figure depends on
        // the sound. The division is in integers: 16 bits give 2 bytes and 24 bits give 3.
        case ExportFormat::Flac: return length_sec * rate * channels * (settings.flac_bits / 8) * 0.6;
        // One kbit/s is 125 bytes per second, so a minute at 320 comes to 60 * 320 * 125 = 2400000
        // bytes.
        case ExportFormat::Mp3: return length_sec * effective_mp3_kbps(settings) * 125.0;
        case ExportFormat::M4a: return length_sec * settings.aac_kbps * 125.0;
        // The sound rate is in kbit/s but the video rate in bit/s, hence the two different
        // factors.
        case ExportFormat::Mp4: return length_sec * (settings.aac_kbps * 125.0 + video.video_bit_rate * 0.125);
    }
    return 0.0;
}

std::string format_size_text(double bytes) {
    // Units are decimal: a GB is 1e9 bytes and a MB 1e6.
    if (bytes >= 1e9) return shell::tr_format("{} GB", fmt::format("{:.2f}", bytes / 1e9));
    return shell::tr_format("{} MB", fmt::format("{:.1f}", bytes / 1e6));
}

std::string format_rate_text(std::uint32_t hz) {
    // 44100 reads 44.1 kHz, while 48000 has no fraction and reads 48 kHz.
    if (hz % 1000 != 0) return shell::tr_format("{} kHz", fmt::format("{:.1f}", hz / 1000.0));
    return shell::tr_format("{} kHz", hz / 1000);
}

std::string format_frame_rate(double fps) { return three_decimal_text(fps); }

std::string export_summary_text(const ExportSettings& settings, std::uint32_t project_rate,
                                const video::VideoExportSettings& own_picture) {
    if (settings.format == ExportFormat::Mp4) {
        std::uint32_t width = own_picture.width, height = own_picture.height;
        if (settings.picture_short_side) {
            // The chosen size applies to the shorter side, so a portrait picture scales by its
            // width.
            const double s = *settings.picture_short_side / static_cast<double>(std::min(width, height));
            auto even = [&](std::uint32_t v) {
                // Clearing the lowest bit keeps both sides even. 1920×1080 at a short side of 480
                // gives a width of 853.33, rounded to 853 and lowered to 852.
                return core::saturating_cast<std::uint32_t>(std::max(std::round(v * s), 0.0)) & ~1u;
            };
            width = even(own_picture.width);
            height = even(own_picture.height);
        }
        return shell::tr_format("{}×{} · {} fps · AAC {} kbit/s", width, height,
                           format_frame_rate(settings.frame_rate.value_or(own_picture.frame_rate)), settings.aac_kbps);
    }
    std::string detail;
    switch (settings.format) {
        case ExportFormat::Wav:
            detail = settings.wav_sample_format == WavSampleFormat::Float32
                         ? std::string(shell::tr("32-bit float"))
                         : shell::tr_format("{} bit", settings.wav_sample_format == WavSampleFormat::Pcm16 ? "16" : "24");
            break;
        case ExportFormat::Flac: detail = shell::tr_format("{} bit", settings.flac_bits == 16 ? "16" : "24"); break;
        case ExportFormat::Mp3: detail = shell::tr_format("{} kbit/s", effective_mp3_kbps(settings)); break;
        // Only M4A gets here, as MP4 has returned above.
        default: detail = shell::tr_format("{} kbit/s", settings.aac_kbps); break;
    }
    return fmt::format("{} · {} · {}", format_rate_text(export_rate(settings, project_rate)), detail,
                       shell::tr(settings.mono ? "mono" : "stereo"));
}

std::vector<std::uint32_t> picture_size_choices(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t side : {1080u, 720u, 480u})
        if (side < std::min(width, height)) out.push_back(side);
    return out;
}

std::vector<double> frame_rate_choices(double own_rate) {
    std::vector<double> out;
    for (double rate : {24.0, 25.0, 30.0, 50.0, 60.0})
        if (!(std::abs(rate - own_rate) <= 0.01)) out.push_back(rate);
    return out;
}

// The range is taken as given, so the caller must have got one from export_range first. The
// project matters only for a video, whose size and rates depend on it.
gui::GuiCommand export_command(const ExportSettings& settings, std::pair<double, double> range,
                               const model::Project& project, const std::filesystem::path& path) {
    // An empty value stands for no normalizing, so the command needs no separate flag.
    const std::optional<double> normalize =
        settings.normalize ? std::optional<double>(settings.normalize_peak_db) : std::nullopt;
    if (settings.format == ExportFormat::Mp4) {
        video::VideoExportSettings params = video_export_params(settings, project);
        gui::cmd::VideoExportSettings video{params.width, params.height, params.frame_rate, params.video_bit_rate,
                                            params.sound_bit_rate_kbps, normalize};
        return gui::GuiCommand{gui::cmd::ExportVideo{{range.first, range.second}, video, path}};
    }
    using Options = gui::cmd::MixExportOptions;
    Options o;
    o.start_sec = range.first;
    o.end_sec = range.second;
    o.tail_sec = settings.tail;
    // This cast and the next carry over the bare number, so both pairs of enums must keep the same
    // order. Mp4 cannot reach this point.
    o.kind = static_cast<Options::Kind>(settings.format);
    o.wav_format = static_cast<Options::WavFormat>(settings.wav_sample_format);
    o.flac_bits = settings.flac_bits;
    // Uses the limited MP3 rate, so the file matches what the summary and the estimate show. WAV
    // and FLAC also get the AAC figure here.
    o.kbps = settings.format == ExportFormat::Mp3 ? effective_mp3_kbps(settings) : settings.aac_kbps;
    o.sample_rate = settings.sample_rate;
    o.mono = settings.mono;
    o.normalize_peak_db = normalize;
    // The setting is on by default, so it is masked here for formats where dither does not apply.
    o.dither = settings.dither && dither_applies(settings);
    return gui::GuiCommand{gui::cmd::ExportMix{o, path}};
}

std::string format_time_position(double seconds, double step) {
    // Written as a negated test so that NaN becomes 0 along with negative times.
    if (!(seconds > 0.0)) seconds = 0.0;
    int decimals = 0;
    // Counts the decimals needed to show the step, at most 3: 0.1 gives 1 and 0.01 gives 2. The
    // 1e-9 allows for a product that lands just under 1 through rounding.
    for (double s = step; decimals < 3 && s < 1.0 - 1e-9 && s > 0.0; s *= 10.0) ++decimals;
    // Rounded once at the shown precision, so 59.96 s at 0.1 reads 1:00.0.
    const double scale = std::pow(10.0, decimals);
    const double total = std::round(seconds * scale) / scale;
    const auto whole = core::saturating_cast<std::uint64_t>(std::floor(total));
    const double fraction = total - static_cast<double>(whole);
    std::string secs = fmt::format("{:02}", whole % 60);
    // Drops the leading zero of the fraction: 65.3 s at a step of 0.1 gives "05" and "0.3", joined
    // as "05.3". As the total is already rounded, the fraction cannot turn into "1.0" here.
    if (decimals > 0) secs += fmt::format("{:.{}f}", fraction, decimals).substr(1);
    if (whole >= 3600) return fmt::format("{}:{:02}:{}", whole / 3600, (whole / 60) % 60, secs);
    return fmt::format("{}:{}", whole / 60, secs);
}

std::string suggested_export_name(std::string_view project_name, const ExportSettings& settings,
                                  const std::optional<std::pair<double, double>>& range) {
    // A "/" would make the name a path into another folder.
    std::string name(project_name);
    std::replace(name.begin(), name.end(), '/', '-');
    // Without a range there are no times to add, so the plain name is used.
    if (settings.range != ExportRange::Locators || !range) return name;
    std::string times = fmt::format("{}-{}", format_time_position(range->first, 1.0),
                                    format_time_position(range->second, 1.0));
    // Colons are replaced to keep them out of the file name. A project "Demo" with locators at 65
    // and 130 s becomes "Demo 1.05-2.10".
    std::replace(times.begin(), times.end(), ':', '.');
    return fmt::format("{} {}", name, times);
}

std::filesystem::path with_export_extension(const std::filesystem::path& chosen, ExportFormat format) {
    return shell::with_extension(chosen, format_info(format).extension);
}

shell::FileDialogSpec export_file_dialog_spec(std::string_view suggested_name, ExportFormat format,
                                              std::optional<std::filesystem::path> start_folder) {
    const FormatInfo& info = format_info(format);
    shell::FileDialogSpec spec;
    spec.kind = shell::FileDialogKind::Save;
    spec.title = "Export";
    // Only the video's filter name is a translated text; the sound formats' names stand as they are.
    spec.filters = {shell::FileFilter{std::string(info.dialog_name), {std::string(info.extension)}, format == ExportFormat::Mp4}};
    spec.default_name = std::string(suggested_name) + "." + std::string(info.extension);
    spec.start_folder = std::move(start_folder);
    // The format is captured by value, because the dialog can call this after the function has
    // returned.
    spec.save_path = [format](std::filesystem::path chosen) { return with_export_extension(chosen, format); };
    return spec;
}

}  // namespace daw::editors
