// The export window and the script console.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "editors/export_settings.hpp"
#include "editors/register.hpp"
#include "editors/views.hpp"
#include "shell/fonts.hpp"
#include "shell/screens.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

namespace fs = std::filesystem;

using shell::tr;
using shell::tr_format;
namespace ui = shell::ui;

// ---- the script console

struct ConsoleState {
    std::string script = "// Shared session: GUI changes are visible here.\nprint(track_ids());\n// set_gain(1, -6.0);";
};

void console_body(shell::FrameContext& ctx) {
    ConsoleState& console = ctx.state.ext<ConsoleState>();
    const bool busy = !shell::worker_caught_up(ctx.state);
    ImGui::TextDisabled("%s", std::string(tr("Current project · track_ids(), clip_ids(track), get_gain(track)")).c_str());
    ctx.fonts.push(shell::FontFamily::Monospace, 12.5f);
    text_area("Script", console.script, 7);
    ctx.fonts.pop();
    // Ctrl+Enter anywhere in the window belongs to the console while it is shown.
    const bool key_run = ctx.input.take_key(shell::KeyChord{GLFW_KEY_ENTER, shell::kModCtrl});
    const bool clicked = ui::button(tr("Run · Ctrl+Enter"), 0, 0, !busy);
    if ((clicked || key_run) && !busy) ctx.send(gui::cmd::RunScript{console.script});
    ImGui::SameLine();
    if (busy) {
        ImGui::TextUnformatted("…");
        ImGui::SameLine();
    }
    ImGui::TextDisabled("%s", std::string(tr("Each run has a fresh variable scope")).c_str());
    ImGui::BeginChild("console-log", ImVec2(0, 150), true);
    ctx.fonts.push(shell::FontFamily::Monospace, 12.5f);
    if (const auto& lines = ctx.update().console_lines) {
        for (const std::string& line : *lines) {
            const bool error = line.starts_with("Error:");
            ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(error ? ctx.palette.warning : ctx.palette.accent));
            ImGui::TextUnformatted(line.c_str());
            ImGui::PopStyleColor();
            ui::publish_last_item(shell::Role::Label, line);
        }
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) ImGui::SetScrollHereY(1.0f);
    }
    ctx.fonts.pop();
    ImGui::EndChild();
}

// ---- the export window

struct ExportState {
    ExportSettings settings;
};

// Asks for the file in the save dialog, starting in the project's folder with the suggested name,
// and hands the export to the worker once a file is chosen (and, when it exists, replacing it is
// confirmed). The settings of this moment go with it.
void ask_for_export_file(shell::FrameContext& ctx, const model::Project& project, const ExportSettings& settings,
                         std::pair<double, double> range) {
    if (!(range.first < range.second)) return;
    const auto& u = ctx.update();
    const std::string name = suggested_export_name(project.name, settings, range);
    shell::open_dialog(ctx.state,
                       export_file_dialog_spec(name, settings.format, shell::save_start(u.project_path, u.second_path)),
                       [settings, range](shell::FrameContext& c, std::vector<fs::path> chosen) {
                           const model::Project* now = c.project();
                           if (chosen.empty() || !now) return;
                           c.send(export_command(settings, range, *now, chosen.front()));
                       });
}

template <class T>
void choice_row(const char* label, std::initializer_list<std::pair<std::string, T>> options, T& field,
                std::function<bool(const T&)> enabled = {}) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(130);
    int i = 0;
    for (const auto& [text, value] : options) {
        if (i++ > 0) ImGui::SameLine();
        bool on = field == value;
        const std::string id = text + "##" + label;
        if (ui::toggle(id, on, !enabled || enabled(value))) field = value;
    }
}

void export_quality_rows(ExportSettings& s, std::uint32_t project_rate, const video::VideoExportSettings& picture,
                         std::uint32_t video_bps) {
    ImGui::TextUnformatted(s.format == ExportFormat::Mp4 ? tr("PICTURE AND SOUND").data() : tr("QUALITY").data());
    using Rate = std::optional<std::uint32_t>;
    auto rate_row = [&] {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(std::string(tr("Rate")).c_str());
        ImGui::SameLine(130);
        ExportSettings project = s;
        project.sample_rate.reset();
        bool on = !s.sample_rate.has_value();
        if (ui::toggle(tr_format("Project · {}", format_rate_text(export_rate(project, project_rate))) + "##rate", on))
            s.sample_rate.reset();
        for (std::uint32_t r : offered_rates(s.format)) {
            ImGui::SameLine();
            bool chosen = s.sample_rate == Rate(r);
            if (ui::toggle(format_rate_text(r) + "##rate", chosen)) s.sample_rate = r;
        }
    };
    auto channels_row = [&] {
        choice_row<bool>(tr("Channels").data(), {{std::string(tr("Stereo")), false}, {std::string(tr("Mono")), true}}, s.mono);
    };
    switch (s.format) {
        case ExportFormat::Wav:
            rate_row();
            choice_row<WavSampleFormat>(tr("Bits").data(), {{"16", WavSampleFormat::Pcm16}, {"24", WavSampleFormat::Pcm24},
                                                        {std::string(tr("32 float")), WavSampleFormat::Float32}},
                                        s.wav_sample_format);
            channels_row();
            break;
        case ExportFormat::Flac:
            rate_row();
            choice_row<std::uint16_t>(tr("Bits").data(), {{"16", 16}, {"24", 24}}, s.flac_bits);
            channels_row();
            break;
        case ExportFormat::Mp3:
            rate_row();
            choice_row<std::uint32_t>(tr("Bitrate").data(), {{"128", 128}, {"160", 160}, {"192", 192}, {"256", 256}, {"320", 320}},
                                      s.mp3_kbps);
            if (s.mono && s.mp3_kbps > 128) ImGui::TextDisabled("%s", tr("mono MP3: up to 128 kbit/s").data());
            channels_row();
            break;
        case ExportFormat::M4a:
            rate_row();
            choice_row<std::uint32_t>(tr("Bitrate").data(), {{"96", 96}, {"128", 128}, {"160", 160}, {"192", 192}}, s.aac_kbps);
            channels_row();
            break;
        case ExportFormat::Mp4: {
            // The video's own size and rate first, then the smaller sizes and the other rates.
            auto option_row = [](const char* label, auto& field, const auto& options) {
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(label);
                ImGui::SameLine(130);
                bool first = true;
                for (const auto& [text, value] : options) {
                    if (!first) ImGui::SameLine();
                    first = false;
                    bool on = field == value;
                    if (ui::toggle(text + "##" + label, on)) field = value;
                }
            };
            std::vector<std::pair<std::string, std::optional<std::uint32_t>>> sizes{
                {fmt::format("{}×{}", picture.width, picture.height), std::nullopt}};
            for (std::uint32_t side : picture_size_choices(picture.width, picture.height))
                sizes.emplace_back(fmt::format("{}p", side), side);
            option_row(tr("Picture").data(), s.picture_short_side, sizes);
            std::vector<std::pair<std::string, std::optional<double>>> rates{
                {tr_format("As the video · {}", format_frame_rate(picture.frame_rate)), std::nullopt}};
            for (double rate : frame_rate_choices(picture.frame_rate)) rates.emplace_back(format_frame_rate(rate), rate);
            option_row(tr("Frame rate").data(), s.frame_rate, rates);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr("Picture bitrate").data());
            ImGui::SameLine(130);
            bool automatic = !s.picture_bitrate_mbps.has_value();
            const double auto_mbps = video_bps / 1e6;
            if (ui::toggle(tr("Auto"), automatic)) {
                if (automatic) s.picture_bitrate_mbps.reset();
                else s.picture_bitrate_mbps = auto_mbps;
            }
            ImGui::SameLine();
            if (s.picture_bitrate_mbps) {
                ImGui::SetNextItemWidth(140);
                const double lo = 0.5, hi = 60.0;
                ImGui::DragScalar("##picture-bitrate", ImGuiDataType_Double, &*s.picture_bitrate_mbps, 0.1f, &lo, &hi,
                                  "%.1f Mbit/s", ImGuiSliderFlags_AlwaysClamp);
                ui::publish_last_item(shell::Role::Slider, tr("Picture bitrate"), fmt::format("{:.1f}", *s.picture_bitrate_mbps));
            } else {
                ImGui::TextUnformatted(fmt::format("{:.1f} Mbit/s", auto_mbps).c_str());
            }
            choice_row<std::uint32_t>(tr("Sound").data(), {{"96", 96}, {"128", 128}, {"160", 160}, {"192", 192}}, s.aac_kbps);
            break;
        }
    }
}

void export_body(shell::FrameContext& ctx) {
    ExportState& ex = ctx.state.ext<ExportState>();
    ExportSettings& s = ex.settings;
    if (std::exchange(ctx.state.export_between_locators, false)) s.range = ExportRange::Locators;
    const model::Project* project = ctx.project();
    if (!project) return;
    const bool has_video = std::any_of(project->tracks.begin(), project->tracks.end(),
                                       [](const model::Track& t) { return !t.video_clips.empty(); });
    if (!has_video && s.format == ExportFormat::Mp4) s.format = ExportFormat::Wav;
    const std::optional<std::pair<double, double>> locators =
        ctx.state.locators_active ? std::optional(std::make_pair(ctx.state.locator_left, ctx.state.locator_right))
                                  : std::nullopt;
    if ((s.range == ExportRange::Video && !has_video) || (s.range == ExportRange::Locators && !locators))
        s.range = ExportRange::Song;
    const ExportSpans spans = export_spans(*project, locators);
    const video::VideoExportSettings picture = video::video_export_size(*project, false, 0);

    ImGui::TextUnformatted(std::string(tr("Export")).c_str());
    ImGui::SameLine();
    ImGui::TextDisabled("%s", project->name.c_str());
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 40);
    // Escape closes it as Close does; the settings stay for the next opening.
    if (ui::button(tr("Close")) || ctx.input.take_key({GLFW_KEY_ESCAPE, 0})) ctx.state.set_window_open(kExportWindow, false);

    for (int f = 0; f < 5; ++f) {
        const auto format = static_cast<ExportFormat>(f);
        const FormatInfo& info = format_info(format);
        if (f > 0) ImGui::SameLine();
        bool chosen = s.format == format;
        const bool enabled = format != ExportFormat::Mp4 || has_video;
        const std::string note = format == ExportFormat::Mp4 && !has_video ? "no video" : std::string(info.card_note);
        const std::string label = std::string(info.card_label) + "\n" + std::string(tr(note)) + "##" +
                                  std::string(info.dialog_name);
        ImGui::BeginDisabled(!enabled);
        if (chosen) ImGui::PushStyleColor(ImGuiCol_Button, colour_vec(ctx.palette.accent, 0.35f));
        const bool clicked = ImGui::Button(label.c_str(), ImVec2(112, 56));
        if (chosen) ImGui::PopStyleColor();
        ImGui::EndDisabled();
        ui::publish_last_item(shell::Role::Toggle, info.dialog_name, chosen ? "on" : "off",
                              (chosen ? shell::node_state::kChecked : 0) |
                                  (enabled ? 0 : shell::node_state::kDisabled));
        if (clicked && enabled) {
            s.format = format;
            if (format == ExportFormat::Mp4) s.range = ExportRange::Video;
        }
    }

    choice_row<ExportRange>(tr("RANGE").data(),
                            {{std::string(tr("Song")), ExportRange::Song},
                             {std::string(tr("Locators")), ExportRange::Locators},
                             {std::string(tr("Video")), ExportRange::Video}},
                            s.range, [&](const ExportRange& r) {
                                return r == ExportRange::Song || (r == ExportRange::Locators && locators) ||
                                       (r == ExportRange::Video && has_video);
                            });
    const auto range = export_range(s, spans);
    if (range)
        ImGui::Text("%s  –  %s", format_time_position(range->first, 0.1).c_str(),
                    format_time_position(range->second, 0.1).c_str());
    if (s.format != ExportFormat::Mp4) {
        float tail = static_cast<float>(s.tail);
        if (ui::slider(tr("Tail"), tail, 0.0f, 30.0f, "%.2f s")) s.tail = tail;
    }
    ui::heading(tr("PROCESSING"));
    ui::checkbox(tr("Normalize peak"), s.normalize);
    if (s.normalize) {
        float peak = static_cast<float>(s.normalize_peak_db);
        if (ui::slider(tr("Peak"), peak, -24.0f, 0.0f, "%.2f dBFS")) s.normalize_peak_db = peak;
    }
    if (s.format == ExportFormat::Mp4) ImGui::TextDisabled("%s", tr("The sound goes into the video as AAC").data());
    if (s.format != ExportFormat::Mp4) {
        bool dither = s.dither && dither_applies(s);
        if (ui::checkbox(tr("Dither to 16 bits"), dither, dither_applies(s))) s.dither = dither;
        if (!dither_applies(s)) ImGui::TextDisabled("%s", tr("Only when the file is 16-bit").data());
    }
    ImGui::Separator();
    ui::framed_card("quality", 620, 14, 12, [&](float) {
        export_quality_rows(s, project->sample_rate, picture, video_export_params(s, *project).video_bit_rate);
    });
    ImGui::Separator();

    const double length = render_length(s, spans);
    const std::string length_text = format_time_position(length, 0.1);
    const std::string size_text =
        format_size_text(export_size_estimate(s, length, project->sample_rate, video_export_params(s, *project)));
    const std::string summary = export_summary_text(s, project->sample_rate, picture);
    ImGui::Text("%s", length_text.c_str());
    ui::publish_last_item(shell::Role::Label, "length", length_text);
    ImGui::SameLine();
    ImGui::Text("%s", size_text.c_str());
    ui::publish_last_item(shell::Role::Label, "about", size_text);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", summary.c_str());
    ui::publish_last_item(shell::Role::Label, "summary", summary);

    // The window closes as the dialog opens; the settings stay for the next opening.
    if (ui::button(tr("Export…"), 0, 30, range.has_value())) {
        ask_for_export_file(ctx, *project, s, *range);
        ctx.state.set_window_open(kExportWindow, false);
    }
}

}  // namespace

void register_tool_windows(shell::ViewHost& host) {
    host.add_tool_window({kConsoleWindow, "Rhai console", 540, 360, console_body});
    host.add_tool_window({kExportWindow, "Export", 660, 560, export_body});
    host.add_menu_item({"Window", "Rhai console", "", 40,
                        [](shell::FrameContext& ctx) { ctx.state.set_window_open(kConsoleWindow, true); }, {}, {}});
    host.add_menu_item({"File", "Export mixdown…", "Ctrl+Alt+E", 60,
                        [](shell::FrameContext& ctx) { ctx.state.set_window_open(kExportWindow, true); }, {}, {}});
    host.add_shortcut({"export", shell::KeyChord{GLFW_KEY_E, shell::kModCtrl | shell::kModAlt},
                       [](shell::FrameContext& ctx) {
                           ExportState& ex = ctx.state.ext<ExportState>();
                           if (ex.settings.format == ExportFormat::Mp4) ex.settings.range = ExportRange::Video;
                           ctx.state.set_window_open(kExportWindow, true);
                       },
                       {}});
    host.add_action(shell::kActionExportVideo, [](shell::FrameContext& ctx) {
        ExportSettings& s = ctx.state.ext<ExportState>().settings;
        s.format = ExportFormat::Mp4;
        s.range = ExportRange::Video;
        ctx.state.set_window_open(kExportWindow, true);
    });
}

}  // namespace daw::editors
