// The start screen: the brand and navigation on the left, the welcome with its cards and recent
// projects (or the new-project wizard) in the middle, the start picture on the right.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>
#include <GLFW/glfw3.h>

#include "core/utf8.hpp"

#include "gui/handler.hpp"
#include "shell/artwork.hpp"
#include "shell/frame_logic.hpp"
#include "shell/paint.hpp"
#include "shell/screen_paint.hpp"
#include "shell/skin_widgets.hpp"
#include "shell/screens.hpp"
#include "shell/start_model.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::shell {
namespace fs = std::filesystem;

namespace {

// Shared by the three columns. NoBringToFrontOnFocus keeps a click in a column from raising it
// over windows drawn above it, and NoSavedSettings is there because position and size are set anew
// each frame.
constexpr ImGuiWindowFlags kColumnFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
// Widths in pixels of the side columns; the centre takes what is left, so a view 1280 wide leaves
// 1280 - 270 - 340 = 670 for it.
constexpr float kLeftWidth = 270, kRightWidth = 340;

// Hover fades for the navigation rows and the cards, kept with the window between frames. Both
// step them by ImGui item id, and draw_start_screen asks once at the end of the frame whether one
// is still moving.
struct StartUi {
    Animations hover;
};

// The window's recent list, read on the first call of window_recent. The frame hook compares
// last_project with the current path, so that a project is added when the path changes and not on
// every frame.
struct RecentSlot {
    bool loaded = false;
    RecentProjects list;
    std::optional<fs::path> last_project;  // the project path last added
};

// A project counts as open once it has a file path or at least one track. An unsaved session
// without tracks does not count, which is why "Empty session" can then simply switch screens.
bool project_open(const WindowState& state) {
    const model::Project* project = shown_project(state);
    return state.update.project_path.has_value() || (project && !project->tracks.empty());
}

// While this holds, draw_start_screen draws everything disabled: a question is waiting for its
// answer, the worker is behind, or a sent command has put the window on the Waiting screen.
bool busy(const WindowState& state) {
    return state.prompt.has_value() || !worker_caught_up(state) || state.screen == Screen::Waiting;
}

// Goes to the first step and asks for the cursor in the name field. The name typed so far and the
// chosen folder stay; only start_record resets those.
void open_wizard(StartScreenRecord& s) {
    s.wizard_open = true;
    s.wizard_step = 0;
    s.focus_name = true;
}

// Made when the start screen appears; kept while it shows.
StartScreenRecord& start_record(WindowState& state) {
    StartScreenRecord& s = state.ext<StartScreenRecord>();
    // The frame hook clears live while the project screen shows, so the first call after coming
    // back fills the record again and later calls return it untouched.
    if (!s.live) {
        s.live = true;
        const RecentProjects& recent = window_recent(state);
        s.rows = start_rows(recent);
        s.project_name.clear();
        s.folder = new_projects_folder(recent);
        // With no recent projects there is nothing to list, so the wizard opens at once instead of
        // the welcome.
        s.wizard_open = recent.projects.empty();
        s.wizard_step = 0;
        // Set even when the welcome shows first: the flag simply waits until the wizard's first
        // step is drawn.
        s.focus_name = true;
    }
    return s;
}

// NodeRect takes a width and a height, not a second corner, unlike most of the drawing calls here.
NodeRect rect_of(ImVec2 min, ImVec2 size) { return NodeRect{min.x, min.y, size.x, size.y}; }

// A clickable area with the pointing hand while hovered.
bool hot_area(const char* id, ImVec2 size, bool& hovered) {
    // The button becomes ImGui's last item, so callers may ask for its id or hover state right
    // afterwards. It also moves the layout cursor, so a caller that paints over the area must read
    // the cursor position before the call.
    const bool clicked = ImGui::InvisibleButton(id, size);
    hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

// The start screen's buttons: the shell's bar buttons, primary or plain, keyed by their English id.
bool icon_text_button(FrameContext& ctx, const char* id, std::uint8_t icon, std::string_view text, bool primary,
                      float height = 30, bool enabled = true) {
    return icon_button(ctx, icon, std::string(text) + "##" + id, primary ? ButtonTone::Primary : ButtonTone::Plain,
                       height, enabled);
}

// "Choose folder…" of the wizard's second step, which the keyboard reaches with Tab as the step's
// announcement says (the toolkit's own Tab goes only from text field to text field); Enter or
// Space then presses it. Tab again, or a chosen folder, gives the keyboard up, so that the next
// Enter creates the project.
bool choose_folder_button(FrameContext& ctx, StartScreenRecord& s) {
    // While a text field wants the keys or an item is held down, Tab, Enter and Space are left
    // alone.
    const bool typing = ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive();
    if (!typing && ctx.input.take_key({GLFW_KEY_TAB, 0})) s.folder_focus = !s.folder_focus;
    // focus_create is set on entering the second step and after a folder was chosen. It is read
    // and cleared in one go, after the Tab check, so it wins over a Tab in the same frame.
    if (std::exchange(s.focus_create, false)) s.folder_focus = false;
    const bool clicked = icon_text_button(ctx, "Choose folder", 1, tr("Choose folder…"), false);
    if (!s.folder_focus) return clicked;
    // The button has just published its node, so the last node in the list is taken as its own.
    // Publishing anything between the button and this line would mark the wrong node as focused.
    if (!ctx.a11y.nodes().empty())
        if (A11yNode* node = ctx.a11y.node(ctx.a11y.nodes().back().id)) node->state |= node_state::kFocused;
    // The focus ring lies 2 pixels outside the button. Its corner radius is half the height plus
    // 2, so it follows the round ends: 17 for a button 30 high.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), im(Roles{ctx.palette}.accent()),
                                        (b.y - a.y) / 2 + 2, 0, 2.0f);
    // Taking Enter here, before draw_wizard asks for it further down, is what makes the key open
    // the folder dialog instead of creating the project.
    const bool pressed = !typing && (ctx.input.take_key({GLFW_KEY_ENTER, 0}) || ctx.input.take_key({GLFW_KEY_SPACE, 0}));
    return clicked || pressed;
}

// Lays the brand and the navigation out from the top with the layout cursor, then places the
// version line and the session buttons at fixed distances from the bottom. Clicks act at once,
// either on the record or through the request functions.
void draw_left_column(FrameContext& ctx, StartScreenRecord& s, ImVec2 origin, float height) {
    const Roles p{ctx.palette};
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize(ImVec2(kLeftWidth, height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(im(p.overlay_soft())));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 24));
    if (ImGui::Begin("##start-left", nullptr, kColumnFlags)) {
        Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
        paint.list->AddLine(ImVec2(origin.x + kLeftWidth - 1, origin.y), ImVec2(origin.x + kLeftWidth - 1, origin.y + height),
                            im(p.border()));
        // Brand header: the mark over a glow, then the names.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Draw lists paint in call order, so the wide faint circle comes first, then the solid
        // one, then the icon.
        paint.list->AddCircleFilled(ImVec2(at.x + 28, at.y + 28), 30, im(scaled(p.accent(), 14)), 48);
        paint.list->AddCircleFilled(ImVec2(at.x + 28, at.y + 28), 18, im(p.accent()), 48);
        paint.icon(ImVec2(at.x + 18, at.y + 18), 20, 12, p.on_accent());
        paint.text(at.x + 68, at.y + 20, FontFamily::Display, 17, p.text(), "Plovatek");
        paint.text(at.x + 68, at.y + 40, FontFamily::Proportional, 12.5f, p.text_secondary(), "Sonavel");
        // Painting does not move the layout cursor. This empty item reserves the 56 pixels of the
        // header and 30 below it, without which the first row would land on the brand.
        ImGui::Dummy(ImVec2(56, 56 + 30));

        struct Nav {
            // Serves as the ImGui id, the accessibility id and the key for tr(), so the row keeps
            // its identity when the language changes.
            const char* label;
            std::uint8_t icon;
            bool selected;
            const char* hover;  // none: no hover text
        };
        // The order matters: the loop below picks the gap, the hover text and the action by index.
        // The first two rows switch the middle column and exclude each other through wizard_open;
        // the last two open something else.
        const Nav rows[] = {{"Recent projects", 19, !s.wizard_open, nullptr},
                            {"New project", 0, s.wizard_open, "Ctrl+N"},
                            {"Open other…", 1, false, "Open a .orvo project · Ctrl+O"},
                            {"Settings", 21, ctx.state.window_open("settings"), "Ctrl+,"}};
        for (int i = 0; i < 4; ++i) {
            if (i == 2) ImGui::Dummy(ImVec2(1, 6));
            const std::string_view label = tr(rows[i].label);
            // Read before hot_area moves the cursor, as the painting and the accessibility
            // rectangle need the row's own corner.
            const ImVec2 row = ImGui::GetCursorScreenPos();
            const float w = ImGui::GetContentRegionAvail().x;
            bool hovered = false;
            const bool clicked = hot_area(rows[i].label, ImVec2(w, 40), hovered);
            // GetItemID still means the row's invisible button here; another item in between would
            // step the wrong fade.
            const float t = ctx.state.ext<StartUi>().hover.step(ImGui::GetItemID(), hovered, float(ctx.dt));
            if (rows[i].selected || t > 0)
                paint.box(row, ImVec2(row.x + w, row.y + 40), 10,
                          rows[i].selected ? scaled(p.accent(), 14) : scaled(p.hover(), 50 * t), Colour{0, 0, 0, 0}, 0);
            const Colour c = rows[i].selected ? p.accent() : mix(p.text_secondary(), p.text(), t);
            paint.icon(ImVec2(row.x + 12, row.y + 12), 16, rows[i].icon, c);
            paint.text(row.x + 40, row.y + 20, FontFamily::Proportional, 14, rows[i].selected ? p.text() : c, label);
            ctx.a11y.publish(Role::ListRow, rows[i].label, label, rect_of(row, ImVec2(w, 40)), {},
                             rows[i].selected ? node_state::kSelected : 0);
            // Only the third row's hover text holds words to translate; the others are bare key
            // names and are shown as they stand.
            if (hovered && rows[i].hover) ui::hover_text(ctx.a11y, i == 2 ? tr(rows[i].hover) : std::string_view(rows[i].hover));
            if (!clicked) continue;
            if (i == 0) {
                s.wizard_open = false;
                // s.rows is a snapshot, so returning to the list rebuilds it from the window's
                // recent projects.
                s.rows = start_rows(window_recent(ctx.state));
            } else if (i == 1) {
                open_wizard(s);
            } else if (i == 2) {
                open_project_dialog(ctx.state);
            } else {
                ctx.state.set_window_open("settings", !ctx.state.window_open("settings"));
            }
        }

        // From the bottom up: the version line, "Empty session", "Back to {}".
        const bool open = project_open(ctx.state);
        // y climbs from the column's bottom edge. With that edge at 1000 it starts at 964, "Empty
        // session" takes 924 to 954, and "Back to" takes 890 to 920.
        float y = origin.y + height - 24 - 12;
        paint.text(origin.x + 18, y + 6, FontFamily::Proportional, 9.5f, p.text_weak(), "Plovatek Sonavel v0.1");
        y -= 10 + 30;
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 18, y));
        if (icon_text_button(ctx, "Empty session", 255, tr("Empty session"), false)) {
            // An open project has to be replaced by the worker, possibly after a question about
            // unsaved changes. With none open there is nothing to replace, and showing the project
            // screen is enough.
            if (open) request_new_session(ctx.state);
            else ctx.state.screen = Screen::Project;
        }
        // The text goes through "%s" so that a percent sign in a translation is not read as a
        // format, and through std::string because a string_view need not end in a null.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Start without a project file (save it later with Ctrl+S)")).c_str());
        // project_open can be true on the file path alone, while shown_project returns null; the
        // second test protects the name lookup below.
        if (open && shown_project(ctx.state)) {
            y -= 4 + 30;
            ImGui::SetCursorScreenPos(ImVec2(origin.x + 18, y));
            const std::string back = tr_format("Back to {}", cut_text(shown_project(ctx.state)->name, 22));
            if (icon_text_button(ctx, "Back to", 255, back, false)) ctx.state.screen = Screen::Project;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Return to the open project · Esc")).c_str());
        }
    }
    // ImGui wants End after every Begin, even one that returned false, so it stands outside the
    // if. The style pushes are undone in the same unconditional way.
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

// One large card of the welcome, returning whether it was clicked. The invisible button stays the
// last item, since the rest is only painted, and draw_welcome relies on that to show a tooltip
// after the call.
bool start_card(FrameContext& ctx, const char* id, ImVec2 size, std::uint8_t icon, std::string_view title,
                std::string_view subtitle, Colour accent, bool primary) {
    const Roles p{ctx.palette};
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const ImVec2 at = ImGui::GetCursorScreenPos();
    bool hovered = false;
    const bool clicked = hot_area(id, size, hovered);
    const float t = ctx.state.ext<StartUi>().hover.step(ImGui::GetItemID(), hovered, float(ctx.dt));
    ctx.a11y.publish(Role::Button, id, std::string(title) + ", " + std::string(subtitle), rect_of(at, size));
    // Share of the highlight colour mixed into the card. A primary card goes from 0.2 at rest to
    // 0.28 at t = 1, a plain one from 0.15 to 0.65; the clamp keeps the share within what a mix
    // can take.
    const double k = std::clamp(primary ? 0.08 * t + 0.2 : 0.5 * t + 0.15, 0.0, 1.0);
    const Colour fill = scaled(mix(p.card(), primary ? accent : p.hover(), k), 95);
    const Colour stroke = mix(p.border(), accent, std::clamp(0.4 * t + (primary ? 0.5 : 0.1), 0.0, 1.0));
    const ImVec2 end(at.x + size.x, at.y + size.y);
    paint.box(at, end, 14, fill, stroke);
    // The light line along the top edge. The half pixel centres it on a pixel row so it stays
    // sharp, and the inset of 18 keeps it clear of the corners, whose radius is 14.
    paint.list->AddLine(ImVec2(at.x + 18, at.y + 0.5f), ImVec2(end.x - 18, at.y + 0.5f), im(scaled(accent, 30 * t + 35)));
    const float mid = at.y + size.y / 2;
    // Circle and icon share a centre: the icon is 20 wide and starts at 24, so its middle is at 34
    // as well.
    paint.list->AddCircleFilled(ImVec2(at.x + 34, mid), 20, im(scaled(accent, primary ? 90 : 18)), 40);
    paint.icon(ImVec2(at.x + 24, mid - 10), 20, icon, primary ? p.on_accent() : accent);
    paint.text(at.x + 66, mid - 9, FontFamily::Display, 15, p.text(), title, Align::Left, end.x - 12);
    paint.text(at.x + 66, mid + 11, FontFamily::Proportional, 12, p.text_secondary(), subtitle, Align::Left, end.x - 12);
    return clicked;
}

void draw_recent_rows(FrameContext& ctx, StartScreenRecord& s, float width) {
    const Roles p{ctx.palette};
    const auto now = std::chrono::system_clock::now();
    // The loop only notes what was clicked, and the action follows after it. Removing an entry
    // rebuilds s.rows, which would leave the row reference and the running loop on freed data.
    std::optional<std::size_t> open_row, remove_row;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const StartRow& row = s.rows[i];
        const std::string name = project_display_name(row.path);
        const AgeText age = time_ago(row.modified, now);
        // A missing file outranks its age. Otherwise the age is either a key to translate with its
        // count or, when not translated, text that is ready to show.
        const std::string age_text = !row.exists ? std::string(tr("Not found"))
                                     : age.translated ? tr_format(age.key, age.count)
                                                      : age.key;
        // Every row uses the same item ids, "row" and "recent-remove"; the pushed index keeps them
        // apart.
        ImGui::PushID(static_cast<int>(i));
        Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
        const ImVec2 at = ImGui::GetCursorScreenPos(), size(width, 60), end(at.x + width, at.y + 60);
        // The remove button over the row's right end, laid down first so that it, not the row,
        // takes the pointer over it. It stays while it is held: pressed, it is the active item,
        // which would otherwise keep the list from counting as hovered and drop the click.
        const ImVec2 cross(end.x - 22, at.y + 30);
        bool over_remove = false, removed = false;
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && ImGui::IsMouseHoveringRect(at, end)) {
            ImGui::SetCursorScreenPos(ImVec2(cross.x - 12, cross.y - 12));
            removed = hot_area("recent-remove", ImVec2(24, 24), over_remove);
            // Back to the row's corner, so that the row's own area starts there and not below the
            // remove button.
            ImGui::SetCursorScreenPos(at);
        }
        bool hovered = false;
        const bool clicked = hot_area("row", size, hovered);
        // With the pointer on the remove button the row itself does not count as hovered, so that
        // case is added to keep the row lit and the cross visible.
        const bool lit = hovered || over_remove || ImGui::IsMouseHoveringRect(at, end);
        paint.box(at, end, 12, lit ? scaled(p.hover(), 75) : scaled(p.card(), 85),
                  lit ? (row.exists ? scaled(p.accent(), 55) : p.border()) : p.border());
        // The colour comes from the name, so a project keeps its badge from frame to frame; a
        // missing file gets the weak text colour instead.
        const Colour badge = row.exists ? p.track_colour(start_badge_colour(name) - 1) : p.text_weak();
        paint.list->AddCircleFilled(ImVec2(at.x + 32, at.y + 30), 18, im(scaled(badge, 22)), 36);
        paint.list->AddCircle(ImVec2(at.x + 32, at.y + 30), 18, im(scaled(badge, 70)), 36, 1);
        paint.text(at.x + 32, at.y + 30, FontFamily::Display, 15, badge, start_badge_letters(name), Align::Centre);
        // A lit row moves the age left to make room for the cross, which reaches 34 pixels in from
        // the right edge. In a row 600 wide with an age 40 wide, the age ends at 550 and the name
        // must stop at 494; unlit, these are 582 and 526.
        const float age_right = end.x - (lit ? 50 : 18);
        const float age_width = paint.measure(FontFamily::Proportional, 12, age_text).x;
        paint.text(at.x + 62, at.y + 20, FontFamily::Proportional, 15.5f, row.exists ? p.text() : p.text_secondary(), name,
                   Align::Left, age_right - age_width - 16);
        paint.text(at.x + 62, at.y + 42, FontFamily::Monospace, 10.5f, p.text_weak(),
                   core::display_path(row.path.parent_path()), Align::Left, age_right - 8);
        paint.text(age_right, at.y + 30, FontFamily::Proportional, 12, row.exists ? p.text_secondary() : p.error(), age_text,
                   Align::Right);
        if (lit) {
            paint.list->AddCircleFilled(cross, 12, im(over_remove ? scaled(p.error(), 25) : p.raised()), 24);
            const Colour c = over_remove ? p.error() : p.text_secondary();
            paint.list->AddLine(ImVec2(cross.x - 4, cross.y - 4), ImVec2(cross.x + 4, cross.y + 4), im(c), 1.5f);
            paint.list->AddLine(ImVec2(cross.x - 4, cross.y + 4), ImVec2(cross.x + 4, cross.y - 4), im(c), 1.5f);
            ctx.a11y.publish(Role::Button, "recent-remove", tr_format("Remove {} from the list", name),
                             NodeRect{cross.x - 12, cross.y - 12, 24, 24});
            if (over_remove) ui::hover_text(ctx.a11y, tr("Remove from the list (the files stay)"));
        }
        // Marked disabled when the file is missing, matching the click below, which such a row
        // ignores.
        ctx.a11y.publish(Role::ListRow, "recent", name + ", " + age_text, rect_of(at, size), {},
                         row.exists ? 0 : node_state::kDisabled);
        if (hovered && !over_remove)
            ui::hover_text(ctx.a11y, row.exists ? core::display_path(row.path)
                                                : tr_format("{}\nThe file was moved or deleted.", core::display_path(row.path)));
        // Removal comes first and works for missing files too, while opening needs the file to
        // exist.
        if (removed) remove_row = i;
        else if (clicked && row.exists) open_row = i;
        // Moves 4 pixels below the row. Setting the cursor alone does not enlarge the scrolling
        // area, so the empty item after it records the new extent; without it the last row could
        // be cut short.
        ImGui::SetCursorScreenPos(ImVec2(at.x, end.y + 4));
        ImGui::Dummy(ImVec2(1, 0));
        ImGui::PopID();
    }
    // At most one action per frame. The path is read from s.rows before the rows are rebuilt, and
    // the list is saved at once so the entry does not return at the next start.
    if (remove_row) {
        RecentProjects& recent = window_recent(ctx.state);
        remove_recent_entry(recent.projects, s.rows[*remove_row].path);
        save_recent_projects(recent);
        s.rows = start_rows(recent);
    } else if (open_row) {
        request_open_project(ctx.state, s.rows[*open_row].path);
    }
}

// Shows the three cards and, under them, the recent projects or an invitation to create the first
// one. Nothing here changes the project directly: clicks go to the wizard, the open dialog or
// request_open_project.
void draw_welcome(FrameContext& ctx, StartScreenRecord& s) {
    const Roles p{ctx.palette};
    ctx.fonts.push(FontFamily::Display, 30);
    ui::heading(tr("Welcome back"));
    ctx.fonts.pop();
    ImGui::Dummy(ImVec2(1, 4));
    ctx.fonts.push(FontFamily::Proportional, 14);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(p.text_secondary())));
    ImGui::TextUnformatted(std::string(tr("Pick up a project or start a new one")).c_str());
    ImGui::PopStyleColor();
    ctx.fonts.pop();
    ImGui::Dummy(ImVec2(1, 22));

    // Three cards with two gaps of 12 share at most 860 pixels. At 574 available each card is (574
    // - 24) / 3, about 183 wide; at the cap it is about 279. The recent rows use the same width
    // and so line up with the cards.
    const float avail = std::min(ImGui::GetContentRegionAvail().x, 860.0f);
    const ImVec2 card((avail - 24) / 3, 84);
    const std::optional<StartRow> candidate = continue_candidate(s.rows);
    // Each card is placed from this corner, so "New project" and "Open…" keep their places when
    // there is nothing to continue. The first place then stays empty and "New project" becomes the
    // primary card.
    const ImVec2 row_start = ImGui::GetCursorScreenPos();
    if (candidate) {
        const auto now = std::chrono::system_clock::now();
        const AgeText age = time_ago(candidate->modified, now);
        if (start_card(ctx, "continue", card, 12, tr("Continue"), cut_text(project_display_name(candidate->path), 24),
                       p.accent(), true))
            request_open_project(ctx.state, candidate->path);
        // The card cuts the name to fit, so the tooltip gives the full path along with the age.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", core::display_path(candidate->path).c_str(),
                              (age.translated ? tr_format(age.key, age.count) : age.key).c_str());
    }
    ImGui::SetCursorScreenPos(ImVec2(row_start.x + card.x + 12, row_start.y));
    if (start_card(ctx, "new", card, 0, tr("New project"), tr("A name, then its folder"), p.violet(), !candidate))
        open_wizard(s);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Ctrl+N");
    ImGui::SetCursorScreenPos(ImVec2(row_start.x + 2 * (card.x + 12), row_start.y));
    if (start_card(ctx, "open", card, 1, tr("Open…"), tr("A project or an import"), p.blue(), false))
        open_project_dialog(ctx.state);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Ctrl+O");

    ImGui::SetCursorScreenPos(ImVec2(row_start.x, row_start.y + card.y + 30));
    ctx.fonts.push(FontFamily::Display, 18);
    ui::heading(tr("Recent projects"));
    ctx.fonts.pop();
    ImGui::Dummy(ImVec2(1, 12));
    if (!s.rows.empty()) {
        // A child of size 0, 0 fills the rest of the column and scrolls by itself, so the cards
        // and headings stay put while a long list moves.
        ImGui::BeginChild("##recent", ImVec2(0, 0), false);
        draw_recent_rows(ctx, s, avail);
        ImGui::EndChild();
    } else {
        Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = std::min(ImGui::GetContentRegionAvail().x, 834.0f) + 24;
        // The height adds up the contents painted and laid out on top: 24 of padding, 20 for the
        // label, a gap of 10 and a button of 30, 84 in all. A change to one of them must be made
        // here too.
        paint.box(at, ImVec2(at.x + w, at.y + 24 + 20 + 10 + 30), 12, scaled(p.card(), 92), p.border());
        ImGui::SetCursorScreenPos(ImVec2(at.x + 12, at.y + 12));
        ctx.fonts.push(FontFamily::Proportional, 14);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(p.text_secondary())));
        ui::label(tr("No projects yet."));
        ImGui::PopStyleColor();
        ctx.fonts.pop();
        ImGui::SetCursorScreenPos(ImVec2(at.x + 12, ImGui::GetCursorScreenPos().y + 10));
        if (icon_text_button(ctx, "Create a new project", 0, tr("Create a new project"), true)) open_wizard(s);
    }
}

// Draws the two numbered steps. On step 1 the first circle is outlined with a tick and the second
// is filled with a 2; on step 0 the first is filled with a 1 and the second is only outlined.
void draw_step_indicator(FrameContext& ctx, std::uint8_t step) {
    const Roles p{ctx.palette};
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const ImVec2 at = ImGui::GetCursorScreenPos();
    float x = at.x;
    const char* names[] = {"Name", "Location"};
    for (int i = 0; i < 2; ++i) {
        const ImVec2 c(x + 12, at.y + 12);
        const bool current = i == step, done = i < step;
        if (current) paint.list->AddCircleFilled(c, 12, im(p.accent()), 32);
        else paint.list->AddCircle(c, 11.5f, im(done ? p.accent() : p.line_strong()), 32, 1);
        paint.text(c.x, c.y, FontFamily::Proportional, 12, current ? p.on_accent() : done ? p.accent() : p.text_weak(),
                   done ? "✓" : (i == 0 ? "1" : "2"), Align::Centre);
        const std::string_view label = tr(names[i]);
        paint.text(x + 34, c.y, FontFamily::Proportional, 13.5f, current ? p.text() : p.text_secondary(), label);
        // The label starts 34 pixels in and its width depends on the language, so it is measured
        // to find where the next part begins. The connecting line then takes 36 and a gap of 10.
        x += 34 + paint.measure(FontFamily::Proportional, 13.5f, label).x + 10;
        if (i == 0) {
            paint.list->AddLine(ImVec2(x, c.y), ImVec2(x + 36, c.y), im(p.line_strong()));
            x += 46;
        }
    }
    // Gives the painted indicator its place in the layout, as wide as x has travelled.
    ImGui::Dummy(ImVec2(x - at.x, 24));
}

void announce(FrameContext& ctx, std::string text) { ctx.toast(std::move(text)); }

// Draws one step of the wizard per frame and moves between them through wizard_step. The first
// step returns early, so all that follows its block belongs to the second.
void draw_wizard(FrameContext& ctx, StartScreenRecord& s) {
    const Roles p{ctx.palette};
    ctx.fonts.push(FontFamily::Display, 26);
    ui::heading(tr("New project"));
    ctx.fonts.pop();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(p.text_secondary())));
    ImGui::TextUnformatted(std::string(tr("A folder with the project file, ready for audio")).c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(1, 14));
    draw_step_indicator(ctx, s.wizard_step);
    ImGui::Dummy(ImVec2(1, 26));
    // Worked out on each frame for both steps: the first uses it to hold back "Next" and show the
    // reason, the second as a last check before creating.
    const std::optional<std::string> problem = check_project_name(s.project_name);

    if (s.wizard_step == 0) {
        ctx.fonts.push(FontFamily::Display, 20);
        ImGui::TextUnformatted(std::string(tr("What shall we call it?")).c_str());
        ctx.fonts.pop();
        ImGui::Dummy(ImVec2(1, 12));
        // Asked for once and then cleared. Left set, it would pull the keyboard back into the
        // field on every frame. The call must come right before the field, as it applies to the
        // next item.
        if (s.focus_name) {
            ImGui::SetKeyboardFocusHere();
            s.focus_name = false;
        }
        ctx.fonts.push(FontFamily::Proportional, 17);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 9));
        ImGui::SetNextItemWidth(440);
        const bool enter = ImGui::InputTextWithHint("##project-name", std::string(tr("My new song")).c_str(), &s.project_name,
                                                    ImGuiInputTextFlags_EnterReturnsTrue);
        // Has to be read while the text field is still the last item.
        const bool typing = ImGui::IsItemActive();
        ui::publish_last_item(Role::TextField, tr("Project name"), s.project_name);
        ImGui::PopStyleVar();
        ctx.fonts.pop();
        ImGui::Dummy(ImVec2(1, 8));
        // A name that is empty after trimming gets the neutral hint rather than an error, so a
        // freshly opened wizard does not start with a complaint.
        const bool show_error = problem && !trimmed_project_name(s.project_name).empty();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(show_error ? p.error() : p.text_weak())));
        ui::label(show_error ? tr(*problem) : tr("The project folder and its file get this name."));
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(1, 18));
        // The toolkit misses a press and release that fall between two frames; the queue keeps it.
        const bool enter_key = enter || (typing && ctx.input.take_key({GLFW_KEY_ENTER, 0}));
        const bool next = icon_text_button(ctx, "Next", 255, tr("Next  →"), true, 30, !problem);
        // The greyed button stops only clicks, so the Enter path tests the name itself.
        // focus_create makes sure the second step starts with Enter meaning "create", even if
        // "Choose folder" held the keyboard earlier.
        if (next || (enter_key && !problem)) {
            s.wizard_step = 1;
            s.focus_create = true;
            announce(ctx, tr_format("Where shall we save it? {}. Enter creates the project, Tab reaches Choose folder, "
                                    "Backspace goes back",
                                    core::display_path(s.folder / trimmed_project_name(s.project_name))));
        } else if (enter_key && problem) {
            // Enter on a bad name says why nothing happened instead of being swallowed.
            announce(ctx, std::string(tr(*problem)));
        }
        return;
    }

    ctx.fonts.push(FontFamily::Display, 20);
    ImGui::TextUnformatted(std::string(tr("Where shall we save it?")).c_str());
    ctx.fonts.pop();
    ImGui::Dummy(ImVec2(1, 12));
    {
        Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
        const ImVec2 at = ImGui::GetCursorScreenPos();
        paint.box(at, ImVec2(at.x + 464, at.y + 32), 10, scaled(p.well(), 85), p.border());
        paint.text(at.x + 12, at.y + 16, FontFamily::Proportional, 12, p.text(), core::display_path(s.folder), Align::Left, at.x + 452);
        ctx.a11y.publish(Role::Label, "folder", core::display_path(s.folder), rect_of(at, ImVec2(464, 32)));
        ImGui::Dummy(ImVec2(464, 32));
        ImGui::SameLine();
        if (choose_folder_button(ctx, s)) {
            // The answer arrives through a callback, so it captures nothing and looks the record
            // up again from the context it is given.
            open_dialog(ctx.state, project_folder_dialog_spec(s.folder),
                        [](FrameContext& c, std::vector<fs::path> chosen) {
                            StartScreenRecord& rec = c.state.ext<StartScreenRecord>();
                            // Nothing chosen means the dialog was cancelled, and a record that is
                            // no longer live means the start screen has been left; the folder
                            // stays as it was in both cases.
                            if (chosen.empty() || !rec.live) return;
                            rec.folder = chosen.front();
                            rec.focus_create = true;
                            c.toast(tr_format("Folder: {}. Enter creates the project",
                                              core::display_path(rec.folder / trimmed_project_name(rec.project_name))));
                        });
        }
    }
    // Path and target are derived anew on each frame, so the preview, the status text and the
    // button all follow the current name and folder.
    const fs::path path = new_project_path(s.folder, s.project_name);
    const WizardTarget target = wizard_target(path);
    ImGui::Dummy(ImVec2(1, 18));
    {
        Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = std::min(ImGui::GetContentRegionAvail().x, 834.0f);
        paint.box(at, ImVec2(at.x + w, at.y + 112), 12, scaled(p.card(), 92), p.border());
        paint.list->AddLine(ImVec2(at.x + 12, at.y + 18), ImVec2(at.x + 24, at.y + 18), im(p.accent()), 2);
        paint.text(at.x + 30, at.y + 18, FontFamily::Proportional, 10, p.text_secondary(), tr("WILL BE CREATED"));
        paint.text(at.x + 12, at.y + 42, FontFamily::Proportional, 12, p.text_secondary(), core::display_path(path.parent_path()) + "/",
                   Align::Left, at.x + w - 12);
        const std::string file_line = "    └ " + trimmed_project_name(s.project_name) + ".orvo";
        paint.text(at.x + 12, at.y + 62, FontFamily::Proportional, 12, p.accent(), file_line);
        const Colour status = target == WizardTarget::FileExists ? p.error()
                              : target == WizardTarget::FolderMissing ? p.text_weak()
                                                                      : p.text_secondary();
        paint.text(at.x + 12, at.y + 92, FontFamily::Proportional, 12.5f, status, tr(wizard_target_text(target)));
        ctx.a11y.publish(Role::Label, "will be created", core::display_path(path), rect_of(at, ImVec2(w, 112)),
                         tr(wizard_target_text(target)));
        ImGui::Dummy(ImVec2(w, 112));
    }
    ImGui::Dummy(ImVec2(1, 18));
    // Enter and Backspace act on the step only when no field or item holds the keyboard. This
    // comes after choose_folder_button, which gets the first chance at Enter.
    const bool no_focus = !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive();
    const bool free_enter = no_focus && ctx.input.take_key({GLFW_KEY_ENTER, 0});
    const bool free_back = no_focus && ctx.input.take_key({GLFW_KEY_BACKSPACE, 0});
    const bool back = icon_text_button(ctx, "Back", 255, tr("←  Back"), false);
    ImGui::SameLine();
    // Only an existing project file blocks creation. A missing folder merely changes the status
    // text and its colour.
    const bool can_create = target != WizardTarget::FileExists;
    const bool create = icon_text_button(ctx, "Create project", 2, tr("Create project"), true, 30, can_create);
    // Checked before creating, so going back wins if both happen in one frame. The name and folder
    // are kept for the return.
    if (back || free_back) {
        s.wizard_step = 0;
        s.focus_name = true;
        return;
    }
    // The name and the target are tested again because Enter does not pass through the button and
    // its disabled state.
    if ((create || free_enter) && can_create && !problem) {
        const NewProjectRequest request{path, trimmed_project_name(s.project_name), s.folder};
        RecentProjects& recent = window_recent(ctx.state);
        // Remembers the parent folder the user chose, not the new project's own folder, as the
        // starting point for the next project. It is saved before the request, so it stays even if
        // creation is then put off or fails.
        recent.folder = without_extended_prefix(request.folder);
        save_recent_projects(recent);
        request_create_project(ctx.state, request.path, request.name);
    }
}

// The start picture, decoded and made a texture once: it stays for the life of the window.
unsigned start_picture_texture() {
    // The initialiser of a local static runs on the first call only; later frames get the stored
    // texture id.
    static const unsigned texture = [] {
        const RgbaImage& picture = start_picture();
        return make_texture(picture.pixels.data(), picture.width, picture.height);
    }();
    return texture;
}

// The right column: the start picture over its glow and shadow, and under it the default audio
// devices in a box.
void draw_start_art(FrameContext& ctx, const ViewHost& host, ImVec2 origin, float height) {
    const Roles p{ctx.palette};
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize(ImVec2(kRightWidth, height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 20));
    if (ImGui::Begin("##start-right", nullptr, kColumnFlags & ~ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::Indent(8);
        // The usable width, 340 - 8 - 24 = 308. The picture is centred in it and the device box
        // fills it.
        const float column = kRightWidth - 8 - 24;
        const RgbaImage& picture = start_picture();
        // The 40 taken off the height are the window's padding of 20 above and below.
        const StartPictureSize size = start_picture_size(float(picture.width), float(picture.height), height - 40);
        const ImVec2 at(ImGui::GetCursorScreenPos().x + (column - size.width) / 2, ImGui::GetCursorScreenPos().y);
        ImDrawList* list = ImGui::GetWindowDrawList();
        const float cx = at.x + size.width / 2, g = size.height, bottom = at.y + g;
        // Glow and shadow come before the picture, since what is added later to the draw list
        // covers what is there. Both ellipses sit just above the lower edge, 12 pixels for a
        // picture 400 high, so the picture hides their upper part.
        paint_glow(list, cx, at.y + g / 2 + 0.05f * g, 0.55f * g, scaled(p.accent(), 12));
        draw_filled_ellipse(list, cx, bottom - 0.03f * g, 0.75f * size.width, 0.07f * g, scaled(p.accent(), 16));
        draw_filled_ellipse(list, cx, bottom - 0.03f * g, 0.32f * size.width, 0.025f * g, Colour{0, 0, 0, 150});
        // ImGui's texture handle is wider than the unsigned id on some set-ups, so the id passes
        // through an integer of pointer size.
        list->AddImage(ImTextureID(std::uintptr_t(start_picture_texture())), at, ImVec2(at.x + size.width, bottom));
        ctx.a11y.publish(Role::Image, "start picture", tr("Start picture"), NodeRect{at.x, at.y, size.width, g});
        // The artwork's three waves run across the picture.
        int shade = 60;
        for (const std::vector<graph::PointF>& wave : start_art_waves(at.x, at.y, at.x + size.width, bottom)) {
            std::vector<ImVec2> line;
            for (const graph::PointF& point : wave) line.emplace_back(point.x, point.y);
            list->AddPolyline(line.data(), static_cast<int>(line.size()), im(scaled(p.accent(), shade)), 0, 2.0f);
            // Each wave is fainter than the one before: 60, then 45, then 30.
            shade -= 15;
        }
        // The picture went straight into the draw list, so its room has to be reserved here or the
        // device box would cover it.
        ImGui::Dummy(ImVec2(column, g));
        ImGui::Dummy(ImVec2(1, 10));
        // The box borrows the audio devices section from the settings and lets it draw itself. If
        // the host has no section with that id, the space stays empty.
        for (const SettingsSectionView* section : host.settings_sections())
            if (section->id == kAudioDevicesSection) ui::framed_card("start-devices", column, 12, 12, [&](float) { section->draw(ctx); });
        ImGui::Unindent(8);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

void draw_start_screen(FrameContext& ctx, const ViewHost& host) {
    StartScreenRecord& s = start_record(ctx.state);
    // Read once before drawing, since a click in the left column can send a command and change the
    // answer within the same frame.
    const bool is_busy = busy(ctx.state);
    const ImGuiViewport* view = ImGui::GetMainViewport();
    // Leaves one frame height free at the top; the columns share the rest.
    const float top = view->Pos.y + ImGui::GetFrameHeight();
    const float height = view->Size.y - ImGui::GetFrameHeight();
    ImGui::BeginDisabled(is_busy);
    draw_left_column(ctx, s, ImVec2(view->Pos.x, top), height);
    draw_start_art(ctx, host, ImVec2(view->Pos.x + view->Size.x - kRightWidth, top), height);
    ImGui::SetNextWindowPos(ImVec2(view->Pos.x + kLeftWidth, top));
    ImGui::SetNextWindowSize(ImVec2(view->Size.x - kLeftWidth - kRightWidth, height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(48, 40));
    if (ImGui::Begin("##start-centre", nullptr, kColumnFlags)) {
        // The panel is closed inside the same if, so it holds exactly the nodes of the centre
        // column.
        ctx.a11y.push(Role::Panel, "start", tr("Start screen"),
                      NodeRect{view->Pos.x + kLeftWidth, top, view->Size.x - kLeftWidth - kRightWidth, height});
        if (ctx.state.start_error) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(Roles{ctx.palette}.error())));
            // A wrap position of 0 means the right edge of the content area, so a long message
            // breaks into lines instead of being cut off.
            ImGui::PushTextWrapPos(0);
            ui::label(*ctx.state.start_error);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::Dummy(ImVec2(1, 10));
        }
        if (s.wizard_open) draw_wizard(ctx, s);
        else draw_welcome(ctx, s);
        ctx.a11y.pop();
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    // Another frame is asked for only while a fade is moving, about 60 a second; with the fades at
    // rest the screen requests none.
    if (ctx.state.ext<StartUi>().hover.take_moving()) ctx.state.repaint_after(std::chrono::milliseconds(16));
}

}  // namespace

// Reads the list on first use and then hands out the window's own copy by reference. Callers
// change it in place and call save_recent_projects themselves when the change must last.
RecentProjects& window_recent(WindowState& state) {
    RecentSlot& slot = state.ext<RecentSlot>();
    if (!slot.loaded) {
        slot.list = load_recent_projects();
        slot.loaded = true;
    }
    return slot.list;
}

// Opens the project now, or parks the request as a prompt when changes are unsaved. A worker that
// is still behind is treated the same way, because state.update may not yet show the result of
// what it is doing.
void request_open_project(WindowState& state, const fs::path& path) {
    if (state.update.unsaved || !worker_caught_up(state)) {
        state.prompt = PendingAction{PendingAction::Kind::Open, path, {}};
        return;
    }
    open_project_command(state, path);
}

// Follows the same rule as opening, with the name carried along in the prompt. Once the command is
// sent, the window waits for it on the Waiting screen.
void request_create_project(WindowState& state, const fs::path& path, const std::string& name) {
    if (state.update.unsaved || !worker_caught_up(state)) {
        state.prompt = PendingAction{PendingAction::Kind::Create, path, name};
        return;
    }
    // If the command cannot be sent, the window's notice becomes the start screen's error and the
    // screen does not change, so the user can try again from the wizard.
    if (!send_command(state, gui::cmd::CreateProject{path, name})) {
        state.start_error = state.window_notice;
        return;
    }
    state.start_error.reset();
    state.screen = Screen::Waiting;
    // Taken after the send, so that the count includes the command just sent; read earlier, it
    // would point to the one before.
    state.awaited_command = state.commands_sent;
}

// As for creating, except that a failed send leaves the screen and start_error as they are.
void request_new_session(WindowState& state) {
    if (state.update.unsaved || !worker_caught_up(state)) {
        state.prompt = PendingAction{PendingAction::Kind::New, {}, {}};
        return;
    }
    if (!send_command(state, gui::cmd::NewSession{})) return;
    state.screen = Screen::Waiting;
    state.awaited_command = state.commands_sent;
}

void register_start_screen(ViewHost& host) {
    // The shell's keys (Ctrl+N on either screen) reach the wizard through this action.
    host.add_action(kActionNewProjectWizard, [](FrameContext& ctx) {
        // From the project screen the record is no longer live, so start_record makes a fresh one
        // and open_wizard then overrides its choice of view. On the start screen the live record
        // is reused and a half-typed name survives.
        if (ctx.state.screen == Screen::Project) show_start_screen(ctx.state);
        open_wizard(start_record(ctx.state));
    });
    // Shown on every screen but Project, so it stays visible while Waiting, greyed out through
    // busy().
    host.add_screen({"start", [](const FrameContext& ctx) { return ctx.state.screen != Screen::Project; },
                     [&host](FrameContext& ctx) { draw_start_screen(ctx, host); }});
    // The record is made anew each time the start screen appears.
    host.add_frame_hook([](FrameContext& ctx) {
        if (ctx.state.screen == Screen::Project) ctx.state.ext<StartScreenRecord>().live = false;
        // A project that opened or was saved under a new path goes first in the recent list.
        RecentSlot& slot = ctx.state.ext<RecentSlot>();
        const std::optional<fs::path>& path = ctx.update().project_path;
        // Waits for the worker so that a path still in flux is not recorded. last_project is set
        // before adding, so the same path is not added again on the next frame; going from one
        // project to another and back adds the first one again.
        if (path && path != slot.last_project && worker_caught_up(ctx.state)) {
            slot.last_project = path;
            add_recent_project(window_recent(ctx.state), *path);
        }
    });
}

}  // namespace daw::shell
