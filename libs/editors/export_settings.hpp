#pragma once
// What the export window knows about the files it can write: the settings with their defaults,
// the options each quality row offers, the range and length of an export, the size estimate,
// the summary line, and the name the written file gets.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/project.hpp"
#include "shell/file_dialog.hpp"
#include "video/export.hpp"

namespace daw::editors {

enum class ExportFormat : std::uint8_t { Wav, Flac, Mp3, M4a, Mp4 };
enum class ExportRange : std::uint8_t { Song, Locators, Video };
enum class WavSampleFormat : std::uint8_t { Pcm16, Pcm24, Float32 };

struct ExportSettings {
    ExportFormat format = ExportFormat::Wav;
    ExportRange range = ExportRange::Song;
    WavSampleFormat wav_sample_format = WavSampleFormat::Pcm24;
    std::uint16_t flac_bits = 24;
    std::uint32_t mp3_kbps = 320;
    std::uint32_t aac_kbps = 192;
    std::optional<std::uint32_t> sample_rate;  // none: the project's rate
    bool mono = false;
    double tail = 0.0;
    bool normalize = false;
    double normalize_peak_db = -1.0;
    bool dither = true;
    std::optional<double> frame_rate;
    std::optional<double> picture_bitrate_mbps;
    std::optional<std::uint32_t> picture_short_side;
    bool open = false;
};

struct FormatInfo {
    std::string_view card_label, card_note, dialog_name, extension;
};
const FormatInfo& format_info(ExportFormat format);

// The rate the file gets and the rates a format offers.
std::uint32_t export_rate(const ExportSettings& settings, std::uint32_t project_rate);
std::vector<std::uint32_t> offered_rates(ExportFormat format);
std::uint32_t effective_mp3_kbps(const ExportSettings& settings);  // mono MP3 stops at 128
// Dither applies only to files with 16-bit samples.
bool dither_applies(const ExportSettings& settings);

// The time span of the export, none when there is nothing to export.
struct ExportSpans {
    double song_end = 0.0, video_end = 0.0;
    std::optional<std::pair<double, double>> locators;
};
ExportSpans export_spans(const model::Project& project, std::optional<std::pair<double, double>> locators);
std::optional<std::pair<double, double>> export_range(const ExportSettings& settings, const ExportSpans& spans);
double render_length(const ExportSettings& settings, const ExportSpans& spans);  // tail included, not for MP4

// The video parameters of an MP4 export.
video::VideoExportSettings video_export_params(const ExportSettings& settings, const model::Project& project);

// Bytes the file will take. A WAV is exact: the writer's header and the rendered frames.
double export_size_estimate(const ExportSettings& settings, double length_sec, std::uint32_t project_rate,
                            const video::VideoExportSettings& video);
std::uint64_t wav_file_bytes(WavSampleFormat format, std::uint16_t channels, std::uint64_t frames);
std::string format_size_text(double bytes);

std::string format_rate_text(std::uint32_t hz);
std::string format_frame_rate(double fps);
std::string export_summary_text(const ExportSettings& settings, std::uint32_t project_rate,
                                const video::VideoExportSettings& own_picture);

// The picture sizes and frame rates an MP4 export offers beyond the video's own.
std::vector<std::uint32_t> picture_size_choices(std::uint32_t width, std::uint32_t height);
std::vector<double> frame_rate_choices(double own_rate);

// The command that starts the export of a range into `path`: a mix for the sound formats, a
// video for MP4.
gui::GuiCommand export_command(const ExportSettings& settings, std::pair<double, double> range,
                               const model::Project& project, const std::filesystem::path& path);

// "1:05.3", "1:02:03": minutes and seconds, hours from an hour on, decimals as the step asks.
std::string format_time_position(double seconds, double step);
// The file name the dialog suggests: the project's name, with the locators' times for that range.
std::string suggested_export_name(std::string_view project_name, const ExportSettings& settings,
                                  const std::optional<std::pair<double, double>>& range);
// The chosen path with the format's extension appended unless it already ends in it (any case).
std::filesystem::path with_export_extension(const std::filesystem::path& chosen, ExportFormat format);
// The export's save dialog: titled "Export", one filter for the format, the suggested name with the
// format's extension; the chosen name gets the extension, and a file that exists is asked about.
shell::FileDialogSpec export_file_dialog_spec(std::string_view suggested_name, ExportFormat format,
                                              std::optional<std::filesystem::path> start_folder);

}  // namespace daw::editors
