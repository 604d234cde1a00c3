// The export window and the script console.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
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
#include "shell/icons.hpp"
#include "shell/paint.hpp"
#include "shell/project_actions.hpp"
#include "shell/screen_paint.hpp"
#include "shell/skin.hpp"
#include "shell/skin_widgets.hpp"
#include "shell/themes.hpp"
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

// The script a new console starts with, its comment in the interface language.
std::string first_console_script() {
    // The translated sentence sits on a comment line of the script, so it has to stay a single
    // line. The gain call is commented out too, so running the script unchanged only prints the
    // track ids.
    return "// " + std::string(tr("Shared session: GUI changes are visible here.")) +
           "\nprint(track_ids());\n// set_gain(1, -6.0);";
}

// Kept in the shell state between frames. The console's body writes it, and the frame hook in
// register_tool_windows reads keys_held_until.
struct ConsoleState {
    std::string script = first_console_script();
    bool editing = false;               // the editor held the keyboard in the last frame
    std::uint64_t keys_held_until = 0;  // the frame up to which the editor gets the keys back
};

// Draws the editor, the run row and the log. Nothing is executed here: a run sends the text as a
// RunScript command, and the log shows whatever lines the current update carries.
void console_body(shell::FrameContext& ctx) {
    ConsoleState& console = ctx.state.ext<ConsoleState>();
    const bool busy = !shell::worker_caught_up(ctx.state);
    // A project action waiting for its answer may replace the project the script would run on.
    const bool waiting = ctx.state.prompt.has_value();
    // This stops the widgets only. The key chord below is taken from the shell's input and not
    // from a widget, so the run has to test `waiting` again.
    ImGui::BeginDisabled(waiting);
    ImGui::TextDisabled("%s", std::string(tr("Current project · track_ids(), clip_ids(track), get_gain(track)")).c_str());
    // Ctrl+Enter anywhere in the window belongs to the console while it is shown. The editor is
    // kept from its Enter, which it would take as a new line where the Ctrl key was let go within
    // the same frame; and as the toolkit lets go of the editor on the run all the same (its next
    // keys would then reach the window's shortcuts), the editor is made active again at once, its
    // cursor where it was (a focus request would miss it: its lines are a child window of their
    // own). The next frame's keys, read before the toolkit knows it edits again, are kept from
    // the shortcuts.
    const bool key_run = ctx.input.take_key(shell::KeyChord{GLFW_KEY_ENTER, shell::kModCtrl});
    if (key_run) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[GLFW_KEY_ENTER] = false;
        // ImGui tells a new press by this duration: 0 means pressed in this frame and a negative
        // value means up. Clearing KeysDown alone would still let the editor see the Enter.
        io.KeysDownDuration[GLFW_KEY_ENTER] = -1.0f;
    }
    ctx.fonts.push(shell::FontFamily::Monospace, 12.5f);
    text_area("Script", console.script, 7);
    ctx.fonts.pop();
    // Must come right after the editor, as IsItemActive asks about the last item. The exchange
    // stores this frame's answer and returns the last frame's, which is the one needed below,
    // since the editor may already have let go in the frame of the run.
    const bool was_editing = std::exchange(console.editing, ImGui::IsItemActive());
    // A run started while the editor did not have the keyboard must not pull the cursor into it.
    if (key_run && was_editing) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // The id has to be the one the text area above gives its field, so the name \"Script\"
        // must change in both places together.
        const ImGuiID editor = window->GetID("##Script");
        ImGui::SetActiveID(editor, window);
        ImGui::SetFocusID(editor, window);
        console.editing = true;
        // A run in frame 100 holds the keys through frame 101. The frame hook does the holding,
        // because by the time this body runs again a shortcut could already have had the key.
        console.keys_held_until = ctx.state.frame + 1;
    }
    const bool clicked = ui::button(tr("Run · Ctrl+Enter"), 0, 0, !busy);
    // The chord does not pass through the disabled button, so the same conditions are tested here.
    // A chord pressed while the worker is busy is taken and dropped; it is not queued for later.
    if ((clicked || key_run) && !busy && !waiting) {
        // An open track rename is committed before the script is sent, so the two keep the order
        // in which the user made them.
        shell::commit_track_rename(ctx.state);
        ctx.send(gui::cmd::RunScript{console.script});
    }
    ImGui::SameLine();
    if (busy) {
        ImGui::TextUnformatted("…");
        ImGui::SameLine();
    }
    ImGui::TextDisabled("%s", std::string(tr("Each run has a fresh variable scope")).c_str());
    ImGui::BeginChild("console-log", ImVec2(0, 150), true);
    ctx.fonts.push(shell::FontFamily::Monospace, 12.5f);
    if (const auto& lines = ctx.update().console_lines) {
        // An error line opens with the frame of the language it was written in.
        const std::string_view error_frame = tr("Error: {}");
        // For the English frame this is \"Error: \". A translation without the placeholder gives
        // npos, and the whole text then serves as the opening.
        const std::string_view error_opening = error_frame.substr(0, error_frame.find("{}"));
        for (const std::string& line : *lines) {
            // The English opening is tested as well as the current one, so English error lines
            // stay marked after the interface language changes.
            const bool error = line.starts_with("Error: ") || line.starts_with(error_opening);
            ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(error ? ctx.palette.warning : ctx.palette.accent));
            ImGui::TextUnformatted(line.c_str());
            ImGui::PopStyleColor();
            ui::publish_last_item(shell::Role::Label, line);
        }
        // The log follows new lines only while it is scrolled to within a point of its end.
        // Someone reading further up is left where they are. It has to run after the loop, so that
        // the cursor is below the last line.
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) ImGui::SetScrollHereY(1.0f);
    }
    ctx.fonts.pop();
    ImGui::EndChild();
    ImGui::EndDisabled();
}

// ---- the export window

struct ExportState {
    // Shared by the window's body, the Ctrl+Alt+E shortcut and the video export action. The last
    // two may change it just before they open the window, and the body then corrects what does not
    // fit the project.
    ExportSettings settings;
    shell::Animations animations;  // the cards' and buttons' hover and chosen fractions
};

// Asks for the file in the save dialog, starting in the project's folder with the suggested name,
// and hands the export to the worker once a file is chosen (and, when it exists, replacing it is
// confirmed). The settings of this moment go with it.
void ask_for_export_file(shell::FrameContext& ctx, const model::Project& project, const ExportSettings& settings,
                         std::pair<double, double> range) {
    // Written as a negation so that a NaN bound is turned away along with an empty or reversed
    // range.
    if (!(range.first < range.second)) return;
    const auto& u = ctx.update();
    const std::string name = suggested_export_name(project.name, settings, range);
    shell::open_dialog(ctx.state,
                       export_file_dialog_spec(name, settings.format, shell::save_start(u.project_path, u.second_path)),
                       [settings, range](shell::FrameContext& c, std::vector<fs::path> chosen) {
                           // The answer comes in a later frame, when the project passed to this
                           // function may have been replaced. The callback therefore captures only
                           // the settings and the range, by value, and asks for the project again.
                           const model::Project* now = c.project();
                           // With no file chosen, or no project open any more, the export ends
                           // here without a message.
                           if (chosen.empty() || !now) return;
                           c.send(export_command(settings, range, *now, chosen.front()));
                       });
}

// The 130-point label column of a card's row, in the normal text colour.
void row_label(const char* label) {
    // Lowers the text to the line of the framed widgets that follow it on the same row.
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(shell::palette().colour(13)));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    ImGui::SameLine(130);
}

// The unit after a row of bitrates, small and weak.
void kbits_unit(shell::FrameContext& ctx) {
    ImGui::SameLine();
    ctx.fonts.push(shell::FontFamily::Proportional, 11.5f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour_vec(ctx.palette.colour(14)), "kbit/s");
    ctx.fonts.pop();
}

// A row of toggles that acts as one choice: each is on while the field equals its value, and a
// click writes that value. Clicking the chosen one therefore leaves it chosen. An empty label
// leaves out the label column, and an empty `enabled` allows every option.
template <class T>
void choice_row(const char* label, std::initializer_list<std::pair<std::string, T>> options, T& field,
                std::function<bool(const T&)> enabled = {}) {
    if (*label) row_label(label);
    int i = 0;
    for (const auto& [text, value] : options) {
        if (i++ > 0) ImGui::SameLine();
        bool on = field == value;
        // The part after ## is not displayed. It keeps equal texts in different rows, such as two
        // entries reading \"128\", from sharing an id.
        const std::string id = text + "##" + label;
        if (ui::toggle(id, on, !enabled || enabled(value))) field = value;
    }
}

// Draws the rows that belong to the chosen format and writes each choice straight into the
// settings. `picture` and `video_bps` matter to MP4 alone, which in turn has neither a rate row
// nor a channels row.
void export_quality_rows(shell::FrameContext& ctx, ExportSettings& s, std::uint32_t project_rate,
                         const video::VideoExportSettings& picture, std::uint32_t video_bps) {
    ui::heading(s.format == ExportFormat::Mp4 ? tr("PICTURE AND SOUND") : tr("QUALITY"));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);  // 6 points under the heading; the rows keep 4
    using Rate = std::optional<std::uint32_t>;
    auto rate_row = [&] {
        row_label(std::string(tr("Rate")).c_str());
        // The first toggle has to name the rate the project setting would give, even while another
        // rate is chosen. So the rate is worked out on a copy with the choice removed.
        ExportSettings project = s;
        project.sample_rate.reset();
        bool on = !s.sample_rate.has_value();
        if (ui::toggle(tr_format("Project · {}", format_rate_text(export_rate(project, project_rate))) + "##rate", on))
            s.sample_rate.reset();
        for (std::uint32_t r : offered_rates(s.format)) {
            ImGui::SameLine();
            // Compared as optionals: with no rate chosen none of these is on, and the project
            // toggle is the one lit.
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
            kbits_unit(ctx);
            // Only a note. With mono and 192 chosen, mp3_kbps stays at 192, so going back to
            // stereo finds the earlier choice again.
            if (s.mono && s.mp3_kbps > 128) {
                ImGui::SameLine();
                ctx.fonts.push(shell::FontFamily::Proportional, 11.0f);
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(colour_vec(ctx.palette.colour(14)), "%s", tr("mono MP3: up to 128 kbit/s").data());
                ui::publish_last_item(shell::Role::Label, tr("mono MP3: up to 128 kbit/s"));
                ctx.fonts.pop();
            }
            channels_row();
            break;
        case ExportFormat::M4a:
            rate_row();
            choice_row<std::uint32_t>(tr("Bitrate").data(), {{"96", 96}, {"128", 128}, {"160", 160}, {"192", 192}}, s.aac_kbps);
            kbits_unit(ctx);
            channels_row();
            break;
        case ExportFormat::Mp4: {
            // The video's own size and rate first, then the smaller sizes and the other rates.
            auto option_row = [](const char* label, auto& field, const auto& options) {
                row_label(label);
                bool first = true;
                for (const auto& [text, value] : options) {
                    if (!first) ImGui::SameLine();
                    first = false;
                    // Both sides are optionals, and two empty ones compare equal. That is what
                    // lights the first option, the video's own value, while nothing else is
                    // chosen.
                    bool on = field == value;
                    if (ui::toggle(text + "##" + label, on)) field = value;
                }
            };
            std::vector<std::pair<std::string, std::optional<std::uint32_t>>> sizes{
                {fmt::format("{}×{}", picture.width, picture.height), std::nullopt}};
            // The short side is both the name and the stored value, so a side of 720 reads
            // \"720p\" and is kept as 720.
            for (std::uint32_t side : picture_size_choices(picture.width, picture.height))
                sizes.emplace_back(fmt::format("{}p", side), side);
            option_row(tr("Picture").data(), s.picture_short_side, sizes);
            std::vector<std::pair<std::string, std::optional<double>>> rates{
                {tr_format("As the video · {}", format_frame_rate(picture.frame_rate)), std::nullopt}};
            for (double rate : frame_rate_choices(picture.frame_rate)) rates.emplace_back(format_frame_rate(rate), rate);
            option_row(tr("Frame rate").data(), s.frame_rate, rates);
            row_label(tr("Picture bitrate").data());
            bool automatic = !s.picture_bitrate_mbps.has_value();
            // Bits to megabits per second: 8,000,000 becomes 8.0.
            const double auto_mbps = video_bps / 1e6;
            // The toggle has already flipped `automatic` when the branch reads it. Turning Auto
            // off starts the manual value at the rate shown until then, so the bitrate does not
            // jump.
            if (ui::toggle(tr("Auto"), automatic)) {
                if (automatic) s.picture_bitrate_mbps.reset();
                else s.picture_bitrate_mbps = auto_mbps;
            }
            ImGui::SameLine();
            // Tested after the toggle, so the drag field and the plain label change places in the
            // same frame as the click.
            if (s.picture_bitrate_mbps) {
                ImGui::SetNextItemWidth(140);
                // ImGui takes the limits by address, and their type has to match
                // ImGuiDataType_Double. AlwaysClamp holds numbers typed into the field to them as
                // well.
                const double lo = 0.5, hi = 60.0;
                const std::string format = "%.1f" + std::string(tr(" Mbit/s"));
                ImGui::DragScalar("##picture-bitrate", ImGuiDataType_Double, &*s.picture_bitrate_mbps, 0.1f, &lo, &hi,
                                  format.c_str(), ImGuiSliderFlags_AlwaysClamp);
                ui::publish_last_item(shell::Role::Slider, tr("Picture bitrate"), fmt::format("{:.1f}", *s.picture_bitrate_mbps));
            } else {
                ctx.fonts.push(shell::FontFamily::Proportional, 12.0f);
                ImGui::AlignTextToFramePadding();
                ui::label(fmt::format("{:.1f} Mbit/s", auto_mbps));
                ctx.fonts.pop();
            }
            // The same field as the M4A bitrate, so a choice made for one format shows up in the
            // other.
            choice_row<std::uint32_t>(tr("Sound").data(), {{"96", 96}, {"128", 128}, {"160", 160}, {"192", 192}}, s.aac_kbps);
            kbits_unit(ctx);
            break;
        }
    }
}

// The export window's own look: the badge, the format cards, the stats and its two buttons are
// painted here; the rows inside the cards are the shell's widgets.
constexpr float kPanelWidth = 620.0f, kCardWidth = 117.6f, kCardHeight = 66.0f, kSideCardWidth = 304.0f;

// Item spacing is 6 points on each side of a gap; a gap of `points` between two rows.
void gap(float points) {
    // The empty item has spacing above and below it, and only the rest becomes its height. With a
    // spacing of 6, gap(14) adds 2 and gap(12) adds 0. The item of height 0 is still needed, as it
    // brings the second spacing.
    const float extra = points - 2 * ImGui::GetStyle().ItemSpacing.y;
    if (extra >= 0) ImGui::Dummy(ImVec2(0, extra));
}

// A card of the panel; one narrower than the panel is at least 120 points high.
void export_card(std::string_view id, float width, const std::function<void(float)>& body) {
    ui::framed_card(id, width, 14, 12, [&](float inner) {
        const float top = ImGui::GetCursorScreenPos().y;
        body(inner);
        if (width < kPanelWidth) {
            // Taken from the last item drawn, so a body has to end with its lowest item. If the
            // content used 70 of the 96 points wanted, the filler is 96 - 70 - 6 = 20, because the
            // spacing before it counts too.
            const float used = ImGui::GetItemRectMax().y - top;
            if (used < 120 - 24) ImGui::Dummy(ImVec2(inner, 120 - 24 - used - ImGui::GetStyle().ItemSpacing.y));
        }
    });
}

// Painted at fixed positions from the starting cursor, outside ImGui's layout. `close` is only
// ever set here and never cleared, so an Escape the caller has already noted is kept.
void export_header(shell::FrameContext& ctx, const std::string& project_name, bool& close) {
    const shell::ThemePalette& p = ctx.palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const shell::Painter pt{dl, ctx.fonts};
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const ImVec2 centre(o.x + 19, o.y + 19);
    shell::paint_glow(dl, centre.x, centre.y, 22, shell::scale_colour(p.colour(16), 0.10f));
    dl->AddCircleFilled(centre, 19, shell::scale_colour(p.colour(16), 0.16f).packed(), 32);
    pt.icon(ImVec2(centre.x - 9, centre.y - 9), 18, kExportIcon, p.colour(17));
    const std::string title(tr("Export"));
    const ImVec2 title_size = pt.measure(shell::FontFamily::Display, 20, title);
    const ImVec2 name_size = pt.measure(shell::FontFamily::Proportional, 12, project_name);
    const float column = title_size.y + 1 + name_size.y;
    // The row is as high as its tallest part: the badge, the two lines of text or the button. With
    // a column of 40, the button of 26 starts 7 points down.
    const float height = std::max({38.0f, column, 26.0f});
    const float cx = o.x + 38 + 8, top = o.y + (height - column) / 2;
    pt.text(cx, top + title_size.y / 2, shell::FontFamily::Display, 20, p.colour(12), title);
    pt.text(cx, top + title_size.y + 1 + name_size.y / 2, shell::FontFamily::Proportional, 12, p.colour(14), project_name);
    ui::publish_last_item(shell::Role::Heading, title, project_name);
    const std::string close_label(tr("Close"));
    // Measured before drawing, because the button is placed by its right edge, which meets the
    // panel's.
    const float close_width =
        shell::icon_button_metrics(false, pt.measure(shell::FontFamily::Proportional, 12.5f, close_label).x, 26).width;
    ImGui::SetCursorScreenPos(ImVec2(o.x + kPanelWidth - close_width, o.y + (height - 26) / 2));
    if (skin_button(ctx, close_label, shell::ButtonTone::Plain, 26, true)) close = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Esc");
    // Painting does not move the layout along and the button left the cursor elsewhere. Going back
    // and reserving the whole block puts the next row below the header.
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(kPanelWidth, height));
}

void format_cards(shell::FrameContext& ctx, shell::Animations& anim, ExportSettings& s, bool has_video) {
    const shell::ThemePalette& p = ctx.palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const shell::Painter pt{dl, ctx.fonts};
    using shell::mix_colour;
    using shell::scale_colour;
    // The index is cast straight to the format, so the enum has to run from 0 without gaps, and a
    // new format needs the count raised.
    for (int f = 0; f < 5; ++f) {
        const auto format = static_cast<ExportFormat>(f);
        const FormatInfo& info = format_info(format);
        // Five cards of 117.6 and four gaps of 8 make 620, the panel's width, so a change to one
        // of these numbers calls for a change to another.
        if (f > 0) ImGui::SameLine(0, 8);
        const bool enabled = format != ExportFormat::Mp4 || has_video;
        const bool chosen = s.format == format;
        const ImVec2 o = ImGui::GetCursorScreenPos();
        // The cards share the names \"card\", \"hover\" and \"chosen\". The index keeps their ids
        // apart, so the animation ids must be taken before PopID.
        ImGui::PushID(f);
        // The button comes first and the card is painted over it. No other item follows within the
        // pass, so the hover test and the published node both refer to this rectangle.
        const bool clicked = ImGui::InvisibleButton("card", ImVec2(kCardWidth, kCardHeight));
        const bool hovered = enabled && ImGui::IsItemHovered();
        const float h = anim.step(ImGui::GetID("hover"), hovered, static_cast<float>(ctx.dt));
        const float c = anim.step(ImGui::GetID("chosen"), chosen, static_cast<float>(ctx.dt));
        ImGui::PopID();
        const float dim = enabled ? 1.0f : 0.4f;
        const auto look = [&](shell::Colour colour) { return scale_colour(colour, dim); };
        const ImVec2 end(o.x + kCardWidth, o.y + kCardHeight);
        if (c > 0)
            shell::paint_glow(dl, (o.x + end.x) / 2, (o.y + end.y) / 2, 52.92f,
                              look(scale_colour(p.colour(16), 0.06f * c)));
        // The hover colour is mixed first and the chosen colour over it, so on a card that is
        // fully chosen hovering no longer changes the fill.
        const shell::Colour fill = mix_colour(mix_colour(scale_colour(p.colour(5), 0.45f), scale_colour(p.colour(6), 0.70f), h),
                                              scale_colour(p.colour(16), 0.14f), c);
        const shell::Colour outline =
            mix_colour(mix_colour(p.colour(11), p.colour(10), h), scale_colour(p.colour(16), 0.85f), c);
        pt.box(o, end, 12, look(fill), look(outline), chosen ? 1.5f : 1.0f);
        const std::string note = std::string(tr(format == ExportFormat::Mp4 && !has_video ? "no video" : info.card_note));
        pt.text((o.x + end.x) / 2, o.y + 24, shell::FontFamily::Display, 18, look(mix_colour(p.colour(12), p.colour(17), c)),
                info.card_label, shell::Align::Centre);
        pt.text((o.x + end.x) / 2, end.y - 16, shell::FontFamily::Proportional, 11,
                look(mix_colour(p.colour(14), p.colour(13), c)), note, shell::Align::Centre);
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const std::string name = format == ExportFormat::Mp4 ? std::string(tr(info.dialog_name)) : std::string(info.dialog_name);
        ui::publish_last_item(shell::Role::Toggle, name, chosen ? tr("on") : tr("off"),
                              (chosen ? shell::node_state::kChecked : 0) | (enabled ? 0 : shell::node_state::kDisabled));
        // The invisible button reports clicks on a dimmed card too, so MP4 without a video has to
        // be refused here.
        if (clicked && enabled) {
            s.format = format;
            // Choosing MP4 starts from the video's range. It is set only on the click, so another
            // range picked afterwards stays.
            if (format == ExportFormat::Mp4) s.range = ExportRange::Video;
        }
    }
}

// A drag value bound to a field, with its label in the 130-point label column.
bool drag_row(std::string_view label, std::string_view id, double& value, double lo, double hi, float speed,
              const char* format, bool enabled = true) {
    ImGui::AlignTextToFramePadding();
    // Passing the end pointer means the label need not be zero-terminated.
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::SameLine();
    ImGui::BeginDisabled(!enabled);
    ImGui::SetNextItemWidth(120);
    // Writes the value in place, within the limits even when a number is typed in.
    const bool changed = ImGui::DragScalar(std::string(id).c_str(), ImGuiDataType_Double, &value, speed, &lo, &hi, format,
                                           ImGuiSliderFlags_AlwaysClamp);
    ImGui::EndDisabled();
    ui::publish_last_item(shell::Role::Slider, label, fmt::format("{:.2f}", value), enabled ? 0 : shell::node_state::kDisabled);
    return changed;
}

// Writes the chosen range into `s`, while `shown` is the caller's copy from just before this card.
// `range` was worked out before the card too, so the caption follows a click one frame later.
void export_range_card(const ExportSettings& shown, ExportSettings& s, const std::optional<std::pair<double, double>>& locators,
                       bool has_video, const std::optional<std::pair<double, double>>& range) {
    export_card("range", kSideCardWidth, [&](float) {
        ui::heading(tr("RANGE"));
        choice_row<ExportRange>("", {{std::string(tr("Song")), ExportRange::Song},
                                     {std::string(tr("Locators")), ExportRange::Locators},
                                     {std::string(tr("Video")), ExportRange::Video}},
                                s.range, [&](const ExportRange& r) {
                                    // These are the conditions under which export_body keeps a
                                    // range. If they differed, a choice could be offered here and
                                    // undone in the next frame.
                                    return r == ExportRange::Song || (r == ExportRange::Locators && locators) ||
                                           (r == ExportRange::Video && has_video);
                                });
        if (range) {
            const std::string caption = fmt::format("{}  –  {}", format_time_position(range->first, 0.1),
                                                    format_time_position(range->second, 0.1));
            ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(shell::palette().colour(13)));
            ui::label(caption);
            ImGui::PopStyleColor();
        }
        // MP4 has no tail row. The tail set for the other formats stays stored and returns with
        // them.
        if (shown.format != ExportFormat::Mp4) {
            drag_row(tr("Tail"), "##tail", s.tail, 0.0, 30.0, 0.05f, ("%.2f" + std::string(tr(" s"))).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("past the end, for reverbs and delays").data());
        }
    });
}

void export_processing_card(ExportSettings& s) {
    export_card("processing", kSideCardWidth, [&](float) {
        ui::heading(tr("PROCESSING"));
        ui::checkbox(tr("Normalize peak"), s.normalize);
        ImGui::SameLine();
        // The level is locked while normalizing is off but keeps its value for when it is turned
        // on again.
        drag_row("", "##peak", s.normalize_peak_db, -24.0, 0.0, 0.05f, "%.2f dBFS", s.normalize);
        const auto note = [](std::string_view text) {
            ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(shell::palette().colour(14)));
            ui::label(text);
            ImGui::PopStyleColor();
        };
        if (s.format == ExportFormat::Mp4) {
            note(tr("The sound goes into the video as AAC"));
            // Leaves only the body of the card. export_card then goes on to fill up its height as
            // usual.
            return;
        }
        // The box shows dither as off where it cannot apply, while the stored wish changes only on
        // a click. With dither on, going from 16 bits to 24 and back to 16 finds it on again.
        bool dither = s.dither && dither_applies(s);
        if (ui::checkbox(tr("Dither to 16 bits"), dither, dither_applies(s))) s.dither = dither;
        if (!dither_applies(s)) note(tr("Only when the file is 16-bit"));
    });
}

// A stat of the footer: a large value over its caption, published under the caption's key.
void footer_stat(shell::FrameContext& ctx, const shell::Painter& pt, ImVec2& at, std::string_view key, std::string_view value, shell::FontFamily value_family,
                 float value_size, std::string_view caption, float caption_size, float height,
                 std::string_view published = {}) {
    const shell::ThemePalette& p = shell::palette();
    const ImVec2 v = pt.measure(value_family, value_size, value);
    const ImVec2 c = pt.measure(shell::FontFamily::Proportional, caption_size, caption);
    // Centres the two lines as one block: a value 24 high over a caption of 14 in a row of 44
    // starts 3 points down.
    const float top = at.y + (height - v.y - c.y) / 2;
    pt.text(at.x, top + v.y / 2, value_family, value_size, p.colour(12), value);
    pt.text(at.x, top + v.y + c.y / 2, shell::FontFamily::Proportional, caption_size, p.colour(14), caption);
    const float width = std::max(v.x, c.x);
    // Painted text is not an ImGui item, so the rectangle is given by hand. The key stays the same
    // in every language, while the caption is translated.
    ctx.a11y.publish(shell::Role::Label, key, caption, shell::NodeRect{at.x, at.y, width, height},
                     published.empty() ? value : published);
    // `at` belongs to the caller and moves on by the wider of the two lines plus 18, which is
    // where the next stat starts.
    at.x += width + 18;
}

// Paints the panel, lays the three stats from left to right and places the button at the right
// edge. Returns whether the button was pressed; opening the dialog is left to the caller.
bool export_footer(shell::FrameContext& ctx, const std::string& length_text,
                   const std::string& size_text, std::string_view format_name, const std::string& summary, bool can_export) {
    const shell::ThemePalette& p = ctx.palette;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const shell::Painter pt{dl, ctx.fonts};
    const ImVec2 o = ImGui::GetCursorScreenPos();
    constexpr float kRow = 44.0f, kMarginX = 16.0f, kMarginY = 12.0f;
    const ImVec2 end(o.x + kPanelWidth, o.y + kRow + 2 * kMarginY);
    pt.box(o, end, 12, shell::scale_colour(p.colour(7), 0.85f), p.colour(11));
    ImVec2 at(o.x + kMarginX, o.y + kMarginY);
    footer_stat(ctx, pt, at, "length", length_text, shell::FontFamily::Display, 20, tr("length"), 11, kRow);
    footer_stat(ctx, pt, at, "about", size_text, shell::FontFamily::Display, 20, tr("about"), 11, kRow);
    footer_stat(ctx, pt, at, "summary", format_name, shell::FontFamily::Proportional, 13, summary, 11.5f, kRow,
                summary);
    const std::string label(tr("Export…"));
    const float width =
        shell::icon_button_metrics(true, pt.measure(shell::FontFamily::Proportional, 13, label).x, 30).width;
    // 16 + 588 is 604, which is the panel's 620 less the right margin of 16, so the button ends at
    // that margin whatever its label's width.
    ImGui::SetCursorScreenPos(ImVec2(o.x + kMarginX + 588 - width, o.y + kMarginY + (kRow - 30) / 2));
    const bool pressed = skin_button(ctx, label, shell::ButtonTone::Primary, 30, can_export, kExportIcon);
    // As in the header, the block is reserved as a whole once its parts are placed.
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(kPanelWidth, end.y - o.y));
    return pressed;
}

// The order matters: first the settings are brought in line with the project, then the rows are
// drawn and may change them, then the length, size and summary are worked out from the result, and
// only at the end is a button press or a close acted on.
void export_body(shell::FrameContext& ctx) {
    ExportState& ex = ctx.state.ext<ExportState>();
    ExportSettings& s = ex.settings;
    // A request that counts once. The exchange clears it, so the range can be changed freely in
    // the following frames.
    if (std::exchange(ctx.state.export_between_locators, false)) s.range = ExportRange::Locators;
    const model::Project* project = ctx.project();
    if (!project) return;
    const bool has_video = std::any_of(project->tracks.begin(), project->tracks.end(),
                                       [](const model::Track& t) { return !t.video_clips.empty(); });
    // Settings outlive the project they were made for. MP4 gives way to WAV when no track has a
    // video clip, and below, a range whose video or locators are gone becomes the whole song.
    if (!has_video && s.format == ExportFormat::Mp4) s.format = ExportFormat::Wav;
    const std::optional<std::pair<double, double>> locators =
        ctx.state.locators_active ? std::optional(std::make_pair(ctx.state.locator_left, ctx.state.locator_right))
                                  : std::nullopt;
    if ((s.range == ExportRange::Video && !has_video) || (s.range == ExportRange::Locators && !locators))
        s.range = ExportRange::Song;
    const ExportSpans spans = export_spans(*project, locators);
    const video::VideoExportSettings picture = video::video_export_size(*project, false, 0);

    // gap() reads this spacing: with 6 points, gap(12) needs no extra height. It is pushed after
    // the early return, so pushes and pops stay in balance.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    // Escape closes it as Close does; the settings stay for the next opening.
    bool close = ctx.input.take_key({GLFW_KEY_ESCAPE, 0});
    export_header(ctx, project->name, close);
    gap(12);
    format_cards(ctx, ex.animations, s, has_video);
    gap(12);
    // Copied after the format cards, so a format clicked in this frame already decides which rows
    // the range card has.
    const ExportSettings shown = s;
    const auto range = export_range(s, spans);
    const ImVec2 cards = ImGui::GetCursorScreenPos();
    export_range_card(shown, s, locators, has_video, range);
    // Read before the second card is drawn, since GetItemRectMax always speaks of the last item.
    const float left_bottom = ImGui::GetItemRectMax().y;
    // The second column: 304 + 12 + 304 fills the panel's 620.
    ImGui::SetCursorScreenPos(ImVec2(cards.x + kSideCardWidth + 12, cards.y));
    export_processing_card(s);
    // Carries on below the taller of the two cards. The empty item that follows makes the layout
    // take up the moved cursor before the gap is measured.
    ImGui::SetCursorScreenPos(ImVec2(cards.x, std::max(left_bottom, ImGui::GetItemRectMax().y)));
    ImGui::Dummy(ImVec2(kPanelWidth, 0));
    gap(12);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    export_card("quality", kPanelWidth, [&](float) {
        export_quality_rows(ctx, s, project->sample_rate, picture, video_export_params(s, *project).video_bit_rate);
    });
    // Popped before gap(14), which then counts with a spacing of 6 again and adds 2 points.
    ImGui::PopStyleVar();
    gap(14);

    // Worked out after the cards, so the footer shows the choices made in this frame.
    const double length = render_length(s, spans);
    const std::string length_text = format_time_position(length, 0.1);
    const std::string size_text =
        format_size_text(export_size_estimate(s, length, project->sample_rate, video_export_params(s, *project)));
    const std::string summary = export_summary_text(s, project->sample_rate, picture);
    const FormatInfo& info = format_info(s.format);
    const std::string format_name =
        s.format == ExportFormat::Mp4 ? std::string(tr(info.dialog_name)) : std::string(info.dialog_name);
    // The button is enabled only while there is a range, and `*range` below relies on that.
    const bool pressed = export_footer(ctx, length_text, size_text, format_name, summary, range.has_value());
    ImGui::PopStyleVar();
    // While a card is still fading, another frame is asked for in 16 ms, about 60 a second.
    // Without it the fade would stand still until the next input.
    if (ex.animations.take_moving()) ctx.state.repaint_after(std::chrono::milliseconds(16));

    // The window closes as the dialog opens; the settings stay for the next opening.
    if (pressed) {
        // Runs before the window is closed, and takes precedence over a close asked for in the
        // same frame.
        ask_for_export_file(ctx, *project, s, *range);
        ctx.state.set_window_open(kExportWindow, false);
    } else if (close) {
        ctx.state.set_window_open(kExportWindow, false);
    }
}

}  // namespace

// Passes everything on to the shell's icon button with the last argument fixed at 8.0, so the
// buttons of the header and the footer get the same one.
bool skin_button(shell::FrameContext& ctx, std::string_view label, shell::ButtonTone tone, float height, bool enabled,
                 std::uint8_t icon) {
    return shell::icon_button(ctx, icon, label, tone, height, enabled, 8.0f);
}

// Connects both windows with the shell: their bodies, the menu entries, the shortcut and the
// action. The entries only mark a window as open; its body does the rest.
void register_tool_windows(shell::ViewHost& host) {
    host.add_tool_window({kConsoleWindow, "Rhai console", 540, 360, console_body});
    host.add_frame_hook([](shell::FrameContext& ctx) {
        // Works for the console whether or not its body has run in this frame. The comparison
        // includes the stored frame itself, so a run in frame 100 also covers frame 101.
        if (ctx.state.frame <= ctx.state.ext<ConsoleState>().keys_held_until) ctx.input.consume_all_keys();
    });
    // 620 + 36 + 14 = 670 points, so the panel of fixed width fits with room at its sides.
    host.add_tool_window({kExportWindow, "Export", kPanelWidth + 2 * 18 + 14, 566, export_body, false,
                          shell::ToolWindowLook{18, 16, 3, 10}});
    host.add_menu_item({"Window", "Rhai console", "", 40,
                        [](shell::FrameContext& ctx) { ctx.state.set_window_open(kConsoleWindow, true); }, {}, {}});
    // The key text here is only displayed. The binding is the shortcut below, and the two have to
    // be changed together.
    host.add_menu_item({"File", "Export mixdown…", "Ctrl+Alt+E", 60,
                        [](shell::FrameContext& ctx) { ctx.state.set_window_open(kExportWindow, true); }, {}, {}});
    host.add_shortcut({"export", shell::KeyChord{GLFW_KEY_E, shell::kModCtrl | shell::kModAlt},
                       [](shell::FrameContext& ctx) {
                           ExportState& ex = ctx.state.ext<ExportState>();
                           // With MP4 still chosen from an earlier opening, the shortcut starts
                           // from the video's range again. The menu entry opens the window with
                           // the settings as they were left.
                           if (ex.settings.format == ExportFormat::Mp4) ex.settings.range = ExportRange::Video;
                           ctx.state.set_window_open(kExportWindow, true);
                       },
                       {}});
    // Sets the format and range without looking for a video. In a project that has none,
    // export_body turns them into WAV and the whole song when it first draws.
    host.add_action(shell::kActionExportVideo, [](shell::FrameContext& ctx) {
        ExportSettings& s = ctx.state.ext<ExportState>().settings;
        s.format = ExportFormat::Mp4;
        s.range = ExportRange::Video;
        ctx.state.set_window_open(kExportWindow, true);
    });
}

}  // namespace daw::editors
