// The fields that rename a track over its header and a song part in its own window.
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "arrange/menu_entries.hpp"
#include "arrange/track_menu.hpp"
#include "core/white_space.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "shell/a11y.hpp"
#include "shell/file_drop.hpp"
#include "shell/screen_paint.hpp"
#include "shell/small_panels.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange::view_parts {

// The "Part" window: the new name of a song part; OK or Enter sends it, Cancel or Escape closes.
// The field over a header's name: it commits when it loses the focus, unless Escape was pressed or
// the trimmed name is empty or unchanged.
void header_rename_field(Frame& fr) {
    if (!fr.s.header_rename) return;
    ArrangeState::HeaderRename& r = *fr.s.header_rename;
    const model::Track* track = model::project_track_by_id(fr.p, r.track);
    if (!track || r.rect.empty()) {  // the track went, or its row is out of sight
        fr.s.header_rename.reset();
        return;
    }
    ImGui::SetCursorScreenPos({float(r.rect.left), float(r.rect.top)});
    ImGui::SetNextItemWidth(float(r.rect.width()));
    const bool focus = r.focus;
    if (focus) ImGui::SetKeyboardFocusHere();
    r.focus = false;
    ImGui::InputText(fmt::format("##header-rename-{}", r.track.value).c_str(), &r.text);
    fr.publish(Role::TextField, "header-rename", gui::tr("Rename track"), r.rect, r.text, ImGui::IsItemActive() ? shell::node_state::kFocused : 0);
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    if (ImGui::IsItemDeactivated() || (!focus && !ImGui::IsItemActive())) {
        const std::string name{core::trim_white_space(r.text)};
        const model::TrackId id = r.track;
        fr.s.header_rename.reset();
        if (escape || name.empty() || name == track->name) return;
        fr.f.send(cmd::RenameTrack{name, id});
        if (fr.f.window && fr.f.selected_track == id) fr.f.window->rename_buffer = fr.f.window->rename_committed = name;
    }
    r.rect = {};  // the header sets it again while the row is drawn
}

void part_rename_window(Frame& fr) {
    if (!fr.s.part_rename) return;
    ArrangeState::PartRename& r = *fr.s.part_rename;
    // The old name identifies the part: once no part has it (removed, undone, renamed elsewhere)
    // there is nothing left to rename.
    if (std::none_of(fr.p.parts.begin(), fr.p.parts.end(), [&](const model::SongPart& p) { return p.name == r.old_name; })) {
        fr.s.part_rename.reset();
        return;
    }
    using shell::DialogAnswer;
    bool open = true;
    DialogAnswer answer = DialogAnswer::Open;
    ImGui::SetNextWindowSize({320, 0}, ImGuiCond_Appearing);
    if (ui::begin_window(gui::tr("Part") + "##part-rename", &open, ImGuiWindowFlags_NoCollapse)) {
        if (r.focus) ImGui::SetKeyboardFocusHere();
        r.focus = false;
        const std::string hint = gui::tr("Part name");
        ImGui::SetNextItemWidth(220);
        if (ImGui::InputTextWithHint("##part-name", hint.c_str(), &r.buffer, ImGuiInputTextFlags_EnterReturnsTrue))
            answer = DialogAnswer::Ok;
        shell::ui::publish_last_item(Role::TextField, hint, r.buffer, ImGui::IsItemActive() ? shell::node_state::kFocused : 0);
        shell::ok_cancel_row(fr.pal, answer);
        // Escape is read after Enter, so it wins when both come in one frame.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) answer = DialogAnswer::Cancel;
    }
    ui::end_window();
    if (!open) answer = DialogAnswer::Cancel;
    if (answer == DialogAnswer::Ok)
        if (auto name = part_rename_result(r.old_name, r.buffer)) fr.f.send(cmd::RenamePart{r.old_name, std::move(*name)});
    if (answer != DialogAnswer::Open) fr.s.part_rename.reset();
}

}  // namespace daw::arrange::view_parts
