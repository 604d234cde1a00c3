// The opening-project screen: while the worker opens a project, the central area names it, shows
// what it holds and ticks off the phases of opening with a progress bar.
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "gui/backend.hpp"
#include "gui/status.hpp"
#include "shell/artwork.hpp"
#include "shell/paint.hpp"
#include "shell/screen_paint.hpp"
#include "shell/screens.hpp"
#include "shell/start_model.hpp"
#include "shell/translation.hpp"

namespace daw::shell {
namespace fs = std::filesystem;

namespace {

// Lives in the window state as an extension: note_opening() fills it when an open starts and
// draw_opening() reads it until the state's command no longer matches.
struct OpeningRecord {
    std::optional<std::uint64_t> command;  // the open command the screen waits for
    std::string file_name;
    std::optional<OpeningSummary> summary;
    std::chrono::steady_clock::time_point created;
    // The rows drawn are numbered 1 to 4, so 0 matches none of them and the first frame drawn for
    // such a phase starts the phase timer.
    int timer_phase = 0;  // the phase the phase timer runs for
    std::chrono::steady_clock::time_point phase_started;
    std::array<unsigned, kChaseFrames> frames{};  // the animation's textures, made as they first show
};

// The phase the worker reports (phase 1 with no counts before it reports any).
gui::TaskReading opening_progress(const gui::GuiUpdate& update) {
    // Stays empty when the update carries no indicator; the zero total of the default then keeps
    // draw_opening() from drawing an item line.
    std::optional<gui::TaskReading> reading;
    if (update.task_indicator) reading = gui::task_indicator_read(*update.task_indicator);
    if (!reading) return gui::TaskReading{0, 0, 1, {}};
    return *reading;
}

// Each slot is set to 0 as its texture is deleted, so a second call does nothing and
// frame_texture() can make the frame again. The deletions need a current GL context.
void release_frames(OpeningRecord& r) {
    for (unsigned& texture : r.frames)
        if (texture) delete_texture(std::exchange(texture, 0u));
}

// Makes the texture on first use and keeps it in the record until release_frames(). `index` must
// lie from 0 to kChaseFrames - 1; it is not checked here.
unsigned frame_texture(OpeningRecord& r, int index) {
    unsigned& texture = r.frames[std::size_t(index)];
    if (!texture) {
        const RgbaImage image = chase_frame_image(index);
        texture = make_texture(image.pixels.data(), image.width, image.height);
    }
    return texture;
}

std::string length_text(double seconds) {
    const double step = seconds < 10 ? 0.1 : 1.0;
    const double shown = std::round(seconds / step) * step;
    const auto minutes = static_cast<long long>(shown / 60);
    const double rest = shown - static_cast<double>(minutes) * 60;
    return step < 1 ? fmt::format("{}:{:04.1f}", minutes, rest) : fmt::format("{}:{:02.0f}", minutes, rest);
}

void draw_opening(FrameContext& ctx) {
    OpeningRecord& r = ctx.state.ext<OpeningRecord>();
    // Shown until the worker has done the open, over the start screen or over the project being left.
    if (!r.command || ctx.state.opening_command != r.command) {
        // With the command dropped the screen stays away until note_opening() sets one again.
        // Later idle frames come through here too and find nothing left to free.
        r.command.reset();
        release_frames(r);
        return;
    }
    const Roles p{ctx.palette};
    const ImGuiViewport* view = ImGui::GetMainViewport();
    // The foreground list is drawn over all toolkit windows, so the screen covers the panels
    // without being a window itself.
    ImDrawList* list = ImGui::GetForegroundDrawList();
    Painter paint{list, ctx.fonts};
    const float top = view->Pos.y + ImGui::GetFrameHeight();
    const ImVec2 min(view->Pos.x, top), max(view->Pos.x + view->Size.x, view->Pos.y + view->Size.y);
    list->AddRectFilled(min, max, im(p.window()));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.created).count();
    const float cx = (min.x + max.x) / 2, H = max.y - min.y;
    // The animation's height follows the area's height within limits: H = 780 gives 218.4, H = 400
    // gives 120.
    const float a = std::clamp(0.28f * H, 120.0f, 240.0f);
    // Centres the whole block. What follows the animation, down to the foot of the hint, takes 16
    // + 32 + 30 + 62 + 198 + 30 = 368, and 372 leaves room for it.
    float y = (min.y + max.y) / 2 - (372 + a) / 2;
    // The stage: a glow, the light on the floor and the shadow under the animation.
    const float art_w = 4 * a / 3, bottom = y + a;
    paint_glow(list, cx, y + a / 2 + 0.05f * a, 0.6f * a, scaled(p.accent(), 12));
    draw_filled_ellipse(list, cx, bottom - 0.04f * a, 0.62f * a, 0.07f * a, scaled(p.accent(), 16));
    draw_filled_ellipse(list, cx, bottom - 0.04f * a, 0.26f * a, 0.025f * a, Colour{0, 0, 0, 150});
    list->AddImage(ImTextureID(std::uintptr_t(frame_texture(r, opening_artwork_frame(elapsed)))), ImVec2(cx - art_w / 2, y),
                   ImVec2(cx + art_w / 2, bottom));
    y += a + 16;
    paint.text(cx, y, FontFamily::Monospace, 10.5f, p.accent(), tr("OPENING THE PROJECT"), Align::Centre);
    y += 18 + 14;
    // The summary is optional, so the file name is passed along as the other source; a name still
    // empty after that becomes a general word, and the heading is never blank.
    std::string name = opening_display_name(r.summary ? std::optional(r.summary->project_name) : std::nullopt, r.file_name);
    if (name.empty()) name = tr("Project");
    paint.text(cx, y, FontFamily::Display, 28, p.text(), name, Align::Centre);
    ctx.a11y.publish(Role::Heading, "opening", name, NodeRect{cx - 200, y - 14, 400, 28});
    const float row_top = y - 14 + 44;
    if (r.summary) {
        struct Column {
            std::string value;
            const char* label;
        };
        std::vector<Column> columns{{fmt::format("{}", r.summary->tracks), "tracks"},
                                    {fmt::format("{}", r.summary->plugins), "plugins"},
                                    {fmt::format("{}", r.summary->audio_files), "audio files"}};
        // The videos column appears only when there are some, so the row has five or six columns.
        if (r.summary->videos) columns.push_back({fmt::format("{}", r.summary->videos), "videos"});
        columns.push_back({length_text(r.summary->length_sec), "length"});
        columns.push_back({fmt::format("{:.0f}", r.summary->tempo_bpm), "BPM"});
        // Columns are 86 wide and the row is centred by their number: five start at cx - 215, six
        // at cx - 258. Texts sit at each column's middle, 43 in.
        float x = cx - 86.0f * static_cast<float>(columns.size()) / 2;
        for (std::size_t i = 0; i < columns.size(); ++i, x += 86) {
            paint.text(x + 43, row_top + 10, FontFamily::Display, 18, p.text(), columns[i].value, Align::Centre);
            paint.text(x + 43, row_top + 34, FontFamily::Proportional, 11, p.text_weak(), tr(columns[i].label), Align::Centre);
            if (i > 0) list->AddLine(ImVec2(x, row_top + 4), ImVec2(x, row_top + 36), im(p.border()));
        }
    }
    const gui::TaskReading progress = opening_progress(ctx.update());
    const int phase = progress.state;
    const auto now = std::chrono::steady_clock::now();
    // Restarts the clock whenever the reported phase changes; the progress fraction and the hint
    // below both depend on the time spent in the current phase alone.
    if (r.timer_phase != phase) {
        r.timer_phase = phase;
        r.phase_started = now;
    }
    const double in_phase = std::chrono::duration<double>(now - r.phase_started).count();
    const float panel_top = row_top + 62, left = cx - 220;
    list->AddRectFilled(ImVec2(left, panel_top), ImVec2(cx + 220, panel_top + 198), IM_COL32(24, 27, 34, 235), 14);
    list->AddRect(ImVec2(left, panel_top), ImVec2(cx + 220, panel_top + 198), im(p.border()), 14);
    for (int i = 1; i <= 4; ++i) {
        // The row centres fall 28, 60, 92 and 124 below the panel's top.
        const float cy = panel_top + 18 + 32.0f * static_cast<float>(i - 1) + 10;
        const ImVec2 m(left + 26, cy);
        if (i < phase) {
            list->AddCircleFilled(m, 8, im(scaled(p.done(), 18)), 24);
            const ImVec2 tick[3] = {ImVec2(m.x - 3.5f, m.y), ImVec2(m.x - 1, m.y + 2.8f), ImVec2(m.x + 3.8f, m.y - 2.8f)};
            list->AddPolyline(tick, 3, im(p.done()), ImDrawFlags_None, 1.6f);
        } else if (i == phase) {
            // Swings between 0 and 1 about every 1.6 seconds. The halo grows from radius 6 to 9
            // while its colour fades to nothing, behind a dot of fixed size.
            const float pulse = 0.5f + 0.5f * std::sin(4.0f * static_cast<float>(elapsed));
            list->AddCircleFilled(m, 6 + 3 * pulse, im(scaled(p.accent(), (1 - pulse) * 18)), 24);
            list->AddCircleFilled(m, 5, im(p.accent()), 24);
        } else {
            list->AddCircle(m, 5, im(p.line_strong()), 24, 1.2f);
        }
        const Colour label = i < phase ? p.text_secondary() : i == phase ? p.text() : p.text_weak();
        paint.text(left + 46, cy, FontFamily::Proportional, i == phase ? 13.5f : 13, label, tr(opening_phase(i).label));
        // The plug-in starting, or the audio file being read, and how many of them.
        if (i == phase && (i == 2 || i == 3) && progress.total > 0) {
            const std::string line = opening_item_line(progress.text, static_cast<std::uint32_t>(progress.done),
                                                       static_cast<std::uint32_t>(progress.total));
            paint.text(cx + 220 - 18, cy, FontFamily::Proportional, 12, p.accent_light(), line, Align::Right);
            ctx.a11y.publish(Role::Label, i == 2 ? "opening plugin" : "opening audio", line, NodeRect{cx, cy - 8, 202, 16});
        }
    }
    const double fraction = opening_fraction(phase, static_cast<std::uint32_t>(progress.done),
                                             static_cast<std::uint32_t>(progress.total), in_phase);
    const float bar_top = panel_top + 18 + 4 * 32 + 8;
    list->AddRectFilled(ImVec2(left + 18, bar_top), ImVec2(left + 18 + 404, bar_top + 8), im(p.well()), 4);
    // The filled part is at least 2 % of 404, about 8 pixels, which is the bar's own height and
    // leaves room for its rounded ends. The percentage text still shows the true fraction.
    list->AddRectFilled(ImVec2(left + 18, bar_top), ImVec2(left + 18 + 404 * float(std::max(fraction, 0.02)), bar_top + 8),
                        im(p.accent()), 4);
    paint.text(left + 18, bar_top + 8 + 16, FontFamily::Monospace, 11, p.text_secondary(), opening_elapsed_text(elapsed));
    paint.text(left + 18 + 404, bar_top + 8 + 16, FontFamily::Monospace, 11, p.text_secondary(),
               fmt::format("{:.0f} %", fraction * 100), Align::Right);
    ctx.a11y.publish(Role::ProgressBar, "opening progress", tr(opening_phase(phase).label),
                     NodeRect{left + 18, bar_top, 404, 8}, fmt::format("{:.0f} %", fraction * 100));
    if (opening_hint_shown(phase, in_phase)) {
        const std::string_view hint = tr("Plugins with large libraries (Kontakt, Addictive Drums) take longer to start");
        paint.text(cx, panel_top + 198 + 16 + 6, FontFamily::Proportional, 11.5f, p.text_weak(), hint, Align::Centre);
        ctx.a11y.publish(Role::Label, "opening hint", hint, NodeRect{cx - 220, panel_top + 198 + 16, 440, 14});
    }
    // Asks for the next frame, about 25 a second, so the animation, the pulse and the elapsed time
    // move on without any input.
    ctx.state.repaint_after(std::chrono::milliseconds(40));
}

}  // namespace

// Call it after `opening_command` is set: the command is copied here, and draw_opening() closes
// the screen as soon as the two differ. Frames left from an earlier open are deleted first, which
// needs a current GL context.
void note_opening(WindowState& state, const fs::path& path) {
    OpeningRecord& r = state.ext<OpeningRecord>();
    release_frames(r);
    r.command = state.opening_command;
    r.file_name = project_display_name(path);
    // May be empty; the row of counts is then left out but its space is kept, so the panel stays
    // in the same place.
    r.summary = opening_summary(path);
    r.created = std::chrono::steady_clock::now();
    r.timer_phase = 0;
}

// The overlay stays registered for good; draw_opening() decides by the command whether there is
// anything to show.
void register_opening_screen(ViewHost& host) { host.add_overlay({"opening", 0, draw_opening}); }

}  // namespace daw::shell
