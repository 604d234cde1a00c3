#include "arrange/track_menu.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "gui/text.hpp"
#include "model/queries.hpp"

namespace daw::arrange {

namespace cmd = gui::cmd;

std::string_view add_track_label(TrackKind kind) {
    switch (kind) {
    case TrackKind::Audio: return "Add Audio Track";
    case TrackKind::Instrument: return "Add Instrument Track";
    case TrackKind::Folder: return "Add Folder Track";
    case TrackKind::Group: return "Add Group Channel";
    case TrackKind::Fx: return "Add FX Channel";
    case TrackKind::Video: return "Add Video Track";
    }
    return "";
}

std::string_view track_base_name(TrackKind kind) {
    switch (kind) {
    case TrackKind::Audio: return "Audio";
    case TrackKind::Instrument: return "Instrument";
    case TrackKind::Folder: return "Folder";
    case TrackKind::Group: return "Group";
    case TrackKind::Fx: return "FX";
    case TrackKind::Video: return "Video";
    }
    return "";
}

std::optional<std::uint32_t> track_number_after(std::string_view base, std::string_view name) {
    if (!name.starts_with(base)) return std::nullopt;
    std::string_view rest = name.substr(base.size());
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = rest.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::nullopt;
    rest = rest.substr(first, rest.find_last_not_of(kSpace) - first + 1);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    return n;
}

std::string next_track_name(const model::Project& project, std::string_view base) {
    std::uint64_t largest = 0;
    for (const model::Track& t : project.tracks)
        if (auto n = track_number_after(base, t.name)) largest = std::max<std::uint64_t>(largest, *n);
    return fmt::format("{} {:02}", base, largest + 1);
}

gui::GuiCommand add_track_command(TrackKind kind, std::optional<TrackId> anchor, std::string name) {
    switch (kind) {
    case TrackKind::Video: return cmd::AddVideoTrack{anchor, std::move(name)};
    case TrackKind::Group:
    case TrackKind::Fx: return cmd::AddBusTrack{anchor, std::move(name), kind == TrackKind::Fx};
    case TrackKind::Audio:
    case TrackKind::Instrument:
    case TrackKind::Folder: break;
    }
    return cmd::AddTrack{anchor, std::move(name), kind == TrackKind::Folder};
}

gui::GuiCommand add_track_of_kind_command(const model::Project& project, TrackKind kind, std::optional<TrackId> anchor) {
    const std::string base = kind == TrackKind::Fx ? std::string(track_base_name(kind)) : gui::tr(track_base_name(kind));
    return add_track_command(kind, anchor, next_track_name(project, base));
}

std::vector<TrackId> folder_choices(const model::Project& project, const model::Track& track) {
    std::vector<TrackId> folders;
    for (const model::Track& f : project.tracks) {
        if (!f.folder || f.id == track.id || f.id == track.parent) continue;
        const auto above = model::folder_ancestors(project, f);
        if (std::any_of(above.begin(), above.end(), [&](const model::Track* a) { return a->id == track.id; })) continue;
        folders.push_back(f.id);
    }
    return folders;
}

namespace {

MenuItem item(MenuItem::Kind kind, std::string label = {}) {
    MenuItem m;
    m.kind = kind;
    m.label = std::move(label);
    return m;
}

}  // namespace

std::vector<MenuItem> track_menu_items(const model::Project& project, std::optional<TrackId> track,
                                       const std::vector<TrackId>& pinned) {
    using Kind = MenuItem::Kind;
    std::vector<MenuItem> items;
    for (TrackKind kind : kAddTrackOrder) {
        MenuItem add = item(Kind::AddTrack, std::string(add_track_label(kind)));
        add.add_kind = kind;
        items.push_back(std::move(add));
    }
    const model::Track* t = track ? model::project_track_by_id(project, *track) : nullptr;
    if (!t) return items;
    items.push_back(item(Kind::Separator));
    if (std::find(pinned.begin(), pinned.end(), t->id) != pinned.end()) {
        items.push_back(item(Kind::Unpin, "Unpin from the top"));
    } else {
        MenuItem pin = item(Kind::Pin, "Pin to the top");
        pin.enabled = pinned.size() < kMaxPinnedTracks;
        if (!pin.enabled) pin.hover = "Three tracks are pinned already";
        items.push_back(std::move(pin));
    }
    items.push_back(item(Kind::Colour, "Track Color"));
    MenuItem into = item(Kind::MoveIntoFolder, "Move into Folder");
    into.folders = folder_choices(project, *t);
    into.enabled = !into.folders.empty();
    items.push_back(std::move(into));
    if (t->parent) items.push_back(item(Kind::TakeOutOfFolder, "Take out of Folder"));
    items.push_back(item(Kind::Role, "Role"));
    if (!t->folder) items.push_back(item(Kind::Automation, "Automation"));
    items.push_back(item(Kind::Separator));
    items.push_back(item(Kind::Delete, t->folder ? "Delete Folder (keeps its tracks)" : "Delete Track"));
    return items;
}

}  // namespace daw::arrange
