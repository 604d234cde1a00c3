// The settings window (language, where the playhead goes on stop, colour themes, overlapping
// clips) and the versions window (save, list and restore versions, tidy the project's files).
#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "script/versions.hpp"
#include "shell/screen_paint.hpp"
#include "shell/screens.hpp"
#include "shell/settings.hpp"
#include "shell/theme_style.hpp"
#include "shell/start_model.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::shell {
namespace fs = std::filesystem;

namespace {

// State of the versions window between frames, held by the window state's ext store: the label
// being typed and the last listing. The listing stands for the pair listed_at and listed_folder,
// and draw_versions takes a new one as soon as either differs from the current update.
struct VersionsRecord {
    std::string label;
    std::vector<script::VersionEntry> versions;
    // Starts at the largest 64-bit value, so any other count differs from it and the first draw
    // makes a listing.
    std::uint64_t listed_at = ~std::uint64_t{0};  // the finished-command count of the listing
    fs::path listed_folder;
};

// Hover progress of the theme cards, kept between frames and keyed by ImGui item ID.
struct SettingsUi {
    Animations hover;
};

// The window's one record: a copy of its own would write its stale fields over what other views
// saved since (the metronome, the devices).
Settings& window_settings(WindowState& state) { return state.settings; }

void section_heading(FrameContext& ctx, std::string_view text) {
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const ImVec2 at = ImGui::GetCursorScreenPos();
    paint.list->AddLine(ImVec2(at.x, at.y + 7), ImVec2(at.x + 10, at.y + 7), im(Roles{ctx.palette}.accent()), 2);
    paint.text(at.x + 16, at.y + 7, FontFamily::Proportional, 10, Roles{ctx.palette}.text_secondary(), text);
    ctx.a11y.publish(Role::Heading, text, text, NodeRect{at.x, at.y, 200, 14});
    // Painting on the draw list does not move ImGui's cursor; this empty item reserves the
    // heading's 14 pixels, without which the next widget would be drawn over it.
    ImGui::Dummy(ImVec2(1, 14));
}

// A button drawn lit while its choice is in force.
bool choice_button(FrameContext& ctx, std::string_view label, bool lit) {
    if (lit) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(im(scaled(Roles{ctx.palette}.accent(), 22))));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(Roles{ctx.palette}.accent())));
    }
    // The toggle gets a copy, so its own flip is dropped: what is lit is decided by the caller's
    // setting, read again on the next frame.
    bool on = lit;
    const bool clicked = ui::toggle(std::string(label), on);
    // Tests the untouched parameter and not the copy the toggle may have flipped, so the two pops
    // always match the two pushes.
    if (lit) ImGui::PopStyleColor(2);
    // A click on the choice already in force returns false, so callers neither apply nor save it
    // again.
    return clicked && !lit;
}

// Draws one theme as a small sample in its own colours, while the outline comes from the theme now
// in use. The index goes into the palette table unchecked; the caller keeps it below kThemeCount.
void theme_card(FrameContext& ctx, Settings& settings, unsigned index) {
    const Roles now{ctx.palette};
    const Roles theme{theme_palettes()[index]};
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const ImVec2 at = ImGui::GetCursorScreenPos(), end(at.x + 104, at.y + 70);
    // Every card's button has the same label, "theme"; the index makes their IDs distinct, and
    // with them the hover progress stored per ID.
    ImGui::PushID(static_cast<int>(index));
    const bool clicked = ImGui::InvisibleButton("theme", ImVec2(104, 70));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // GetItemID means the item submitted last, so this has to stay after the button and before any
    // other widget. The result blends the outline from the border colour to the strong line
    // colour.
    const float t = ctx.state.ext<SettingsUi>().hover.step(ImGui::GetItemID(), hovered, float(ctx.dt));
    ImGui::PopID();
    const bool current = current_theme() == index;
    // The name of theme 0 is shown as it stands; the others go through translation.
    const std::string name = index == 0 ? std::string(theme_display_name(index)) : std::string(tr(theme_display_name(index)));
    ctx.a11y.publish(Role::Toggle, "theme " + std::string(theme_name(index)), name, NodeRect{at.x, at.y, 104, 70},
                     current ? tr("on") : tr("off"), current ? node_state::kChecked : 0);
    paint.box(at, end, 10, theme.window(), current ? now.accent() : mix(now.border(), now.line_strong(), t),
              current ? 2.0f : 1.0f);
    const float x0 = at.x + 7, y0 = at.y + 7, x1 = end.x - 7;
    paint.box(ImVec2(x0, y0), ImVec2(x1, y0 + 30), 6, theme.card(), theme.border());
    paint.list->AddRectFilled(ImVec2(x0 + 7, y0 + 8), ImVec2(x0 + 41, y0 + 13), im(theme.text()), 2.5f);
    paint.list->AddRectFilled(ImVec2(x0 + 7, y0 + 17), ImVec2(x0 + 29, y0 + 21), im(theme.text_weak()), 2);
    paint.list->AddRectFilled(ImVec2(x1 - 30, y0 + 9), ImVec2(x1 - 7, y0 + 21), im(theme.accent()), 6);
    for (int i = 0; i < 4; ++i)
        paint.list->AddCircleFilled(ImVec2(x0 + 5 + 11.0f * i, y0 + 39), 3.5f, im(theme.track_colour(std::size_t(i))), 12);
    paint.text(x0, end.y - 7 - 7, FontFamily::Proportional, 11.5f, theme.text_secondary(), name);
    // The live theme and ImGui's style change first, then the record is updated and written, so
    // the choice shows at once and is there on the next start.
    if (clicked && !current) {
        set_current_theme(index);
        apply_theme();
        settings.theme = index;
        save_settings(settings);
    }
}

void draw_settings(FrameContext& ctx) {
    Settings& settings = window_settings(ctx.state);
    const Roles p{ctx.palette};
    section_heading(ctx, tr("LANGUAGE"));
    ImGui::Dummy(ImVec2(1, 4));
    ui::label(tr("Interface language"));
    ImGui::Dummy(ImVec2(1, 8));
    // Read once for both buttons, and the choice is applied only after both are drawn, so the pair
    // agrees on one language within a frame. Their labels are not translated: each language stays
    // readable to those who know only that one.
    const bool russian = language() == Language::Russian;
    std::optional<Language> chosen;
    if (choice_button(ctx, "Русский", russian)) chosen = Language::Russian;
    ImGui::SameLine();
    if (choice_button(ctx, "English", !russian)) chosen = Language::English;
    if (chosen) {
        set_language(*chosen);
        settings.language = *chosen;
        save_settings(settings);
    }
    ImGui::Dummy(ImVec2(1, 8));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(p.text_weak())));
    ui::label(tr("Applies at once and is remembered for the next start."));
    ImGui::PopStyleColor();

    ImGui::Dummy(ImVec2(1, 14));
    section_heading(ctx, tr("STOP (SPACE)"));
    ImGui::Dummy(ImVec2(1, 4));
    if (choice_button(ctx, tr("Back to where it started"), settings.stop_returns)) {
        settings.stop_returns = true;
        save_settings(settings);
    }
    ImGui::SameLine();
    if (choice_button(ctx, tr("Stays where it stopped"), !settings.stop_returns)) {
        settings.stop_returns = false;
        save_settings(settings);
    }

    ImGui::Dummy(ImVec2(1, 14));
    section_heading(ctx, tr("COLOUR THEME"));
    ImGui::Dummy(ImVec2(1, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    for (unsigned i = 0; i < kThemeCount; ++i) {
        // Three cards to a row: indices 0 and 3 start a new one, the rest stay on the line. A row
        // takes 3 × 104 + 2 × 8 = 328 pixels of the window's 380.
        if (i % 3 != 0) ImGui::SameLine();
        theme_card(ctx, settings, i);
    }
    ImGui::PopStyleVar();

    ImGui::Dummy(ImVec2(1, 14));
    section_heading(ctx, tr("OVERLAPPING CLIPS"));
    ImGui::Dummy(ImVec2(1, 4));
    ui::label(tr("Clips under others"));
    ImGui::SameLine();
    float value = settings.overlap_opacity;
    ImGui::SetNextItemWidth(160);
    // The slider reads it as a printf format: the percent sign is written doubled.
    const std::string shown = fmt::format("{:.0f} %%", double(value) * 100);
    const bool changed = ui::slider("##overlap", value, 0.0f, 1.0f, shown.c_str(), tr("Clips under others"));
    // The record follows the slider during the drag, while the file is written only when the drag
    // ends, not on each frame of it.
    if (changed) settings.overlap_opacity = value;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(tr("How visible the hidden parts of clips under others are: only the clip on top plays")).c_str());
    // Saved when a drag ends, or at once for a value that came without one (a screen reader's).
    if (ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive())) save_settings(settings);
    // While a card's hover is still moving, the next frame is asked for in 16 ms, about 60 a
    // second.
    if (ctx.state.ext<SettingsUi>().hover.take_moving()) ctx.state.repaint_after(std::chrono::milliseconds(16));
}

void draw_versions(FrameContext& ctx) {
    VersionsRecord& r = ctx.state.ext<VersionsRecord>();
    const Roles p{ctx.palette};
    const fs::path folder = ctx.update().base_folder;
    if (r.listed_at != ctx.update().finished_commands || r.listed_folder != folder) {
        auto listed = script::list_versions(folder);
        // A failed listing is kept as an empty one and its count and folder are recorded too, so
        // it is not tried again on every frame, only after another command finishes or the folder
        // changes.
        r.versions = listed ? std::move(*listed) : std::vector<script::VersionEntry>{};
        r.listed_at = ctx.update().finished_commands;
        r.listed_folder = folder;
    }
    section_heading(ctx, tr("SAVE A VERSION"));
    ImGui::SetNextItemWidth(250);
    ImGui::InputTextWithHint("##version-label", std::string(tr("label, e.g. rough mix")).c_str(), &r.label);
    ui::publish_last_item(Role::TextField, tr("Version label"), r.label);
    ImGui::SameLine();
    if (ui::button(std::string(tr("Save version")) + "##save-version", 0, 30)) {
        // Takes the typed text and empties the field in one step, so the next version does not
        // start with the old label.
        const std::string label = version_label_to_save(std::exchange(r.label, std::string()));
        ctx.send(gui::cmd::SaveVersion{label});
    }
    ImGui::Dummy(ImVec2(1, 6));
    section_heading(ctx, tr("VERSIONS"));
    if (r.versions.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(p.text_weak())));
        ui::label(tr("No versions yet"));
        ImGui::PopStyleColor();
    }
    // A child of height 0 would fill the window and push the project files below its bottom edge.
    const float rows = std::max(1.0f, std::min(260.0f, 34.0f * static_cast<float>(r.versions.size())));
    // Rows count as 34 pixels each: 3 versions give 102, while 8 would need 272 and are held to
    // 260, the rest being reached by scrolling.
    ImGui::BeginChild("##versions", ImVec2(0, rows), false);
    // Walks from the back, so the last entry of the listing is the top row.
    for (auto it = r.versions.rbegin(); it != r.versions.rend(); ++it) {
        ImGui::PushID(static_cast<int>(it->number));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(p.text_secondary())));
        ImGui::TextUnformatted(version_number_text(it->number).c_str());
        ImGui::PopStyleColor();
        ImGui::SameLine();
        ui::label(it->label);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", script::utc_date_text(it->saved).c_str());
        // The argument is worked out before SameLine moves the cursor, so available width plus
        // cursor position is the right edge of the row. With that edge at 440 the button starts at
        // 350 and, 80 wide, ends 10 pixels short of it.
        ImGui::SameLine(ImGui::GetContentRegionAvail().x + ImGui::GetCursorPosX() - 90);
        if (ui::button(std::string(tr("Restore")) + "##" + version_number_text(it->number), 80, 26))
            ctx.send(gui::cmd::RestoreVersion{it->number});
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", std::string(tr("The project becomes this version (one undo); the state before is saved as a version")).c_str());
        ImGui::PopID();
    }
    // ImGui wants EndChild after every BeginChild, whatever BeginChild returned.
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(1, 6));
    section_heading(ctx, tr("PROJECT FILES"));
    if (ui::button(std::string(tr("Collect files")) + "##collect", 0, 30)) ctx.send(gui::cmd::CollectFiles{});
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(tr("Copy audio from outside the project folder into its Audio folder")).c_str());
    ImGui::SameLine();
    if (ui::button(std::string(tr("Remove unused sources")) + "##unused", 0, 30)) ctx.send(gui::cmd::RemoveUnusedSources{});
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(tr("Sources no clip plays leave the project (their files stay)")).c_str());
}

}  // namespace

// Adds both windows, their menu items and the startup step to the host. The settings window's draw
// function keeps a reference to the host, so the host must outlive it.
void register_settings_windows(ViewHost& host) {
    host.add_tool_window({"settings", "Settings", 380, 560,
                          [&host](FrameContext& ctx) {
                              draw_settings(ctx);
                              // The list is asked for on each draw, so a section added to the host
                              // after this call is shown as well.
                              for (const SettingsSectionView* section : host.settings_sections()) {
                                  ImGui::Dummy(ImVec2(1, 14));
                                  if (!section->heading.empty()) {
                                      section_heading(ctx, tr(section->heading));
                                      ImGui::Dummy(ImVec2(1, 2));
                                  }
                                  section->draw(ctx);
                              }
                          },
                          true});
    host.add_tool_window({kVersionsWindow, "Versions", 460, 520, draw_versions, false});
    // Drawing asks language() and current_theme(), not the record; this step carries the loaded
    // values over to them.
    host.add_startup([](WindowState& state) {
        const Settings& settings = window_settings(state);
        set_language(settings.language);
        set_current_theme(settings.theme);
    });
    host.add_menu_item({"Window", "Settings", "Ctrl+,", 0,
                        [](FrameContext& ctx) { ctx.state.set_window_open("settings", !ctx.state.window_open("settings")); },
                        {}, [](const FrameContext& ctx) { return ctx.state.window_open("settings"); }});
    // The item's action and its tick use the same key the window was added under; a different key
    // would leave the item without effect on it.
    host.add_menu_item({"Window", "Versions", "", 1,
                        [](FrameContext& ctx) { ctx.state.set_window_open(kVersionsWindow, !ctx.state.window_open(kVersionsWindow)); },
                        {}, [](const FrameContext& ctx) { return ctx.state.window_open(kVersionsWindow); }});
}

}  // namespace daw::shell
