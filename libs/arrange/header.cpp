#include "arrange/header.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "arrange/clips.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"

namespace daw::arrange {

std::string track_number_text(std::size_t index) { return fmt::format("{:02}", index + 1); }

std::string pan_text(double pan) {
    if (!(std::abs(pan) >= 0.01)) return "C";
    return fmt::format("{}{}", pan < 0 ? 'L' : 'R', std::lround(std::abs(pan) * 100.0));
}

std::string volume_text(double gain_db) { return gui::tr_format("{} dB", signed_one_decimal(gain_db)); }

shell::Colour header_card_fill(const shell::ThemePalette& palette, bool selected, float hover) {
    if (selected) return palette.colour(5);
    return shell::mix_colour(palette.colour(4), palette.colour(6), std::clamp(0.5f * hover, 0.0f, 1.0f));
}

std::vector<HeaderButton> header_buttons(const model::Track& track) {
    std::vector<HeaderButton> buttons{HeaderButton::Mute};
    if (track.video) return buttons;
    buttons.push_back(HeaderButton::Solo);
    if (track.folder) return buttons;
    for (HeaderButton b : {HeaderButton::Read, HeaderButton::Write, HeaderButton::Lane}) buttons.push_back(b);
    const bool regular = !track.bus;
    if (regular && !track.instrument && track.midi_clips.empty()) buttons.push_back(HeaderButton::Mono);
    if (regular && !track.clips.empty()) buttons.push_back(HeaderButton::Takes);
    return buttons;
}

ButtonLayout layout_header_buttons(const std::vector<HeaderButton>& buttons, float x0, float right, float card_top,
                                   float card_bottom) {
    ButtonLayout layout;
    float x = x0 + 12, y = card_top + 31;
    layout.next_x = x;
    if (card_bottom - card_top < 52) return layout;
    for (HeaderButton b : buttons) {
        if (x + 20 > right - 20) {
            x = x0 + 12;
            y += 24;
            layout.wrapped = true;
            if (y + 20 > card_bottom - 2) break;
        }
        layout.slots.push_back({b, x, y});
        x += 22;
    }
    layout.next_x = x;
    return layout;
}

bool meter_is_single(const model::Project& project, const model::Track& track) {
    if (track.mono) return true;
    if (track.bus || track.instrument) return false;
    for (const model::Clip& c : track.clips) {
        auto source = std::find_if(project.audio_sources.begin(), project.audio_sources.end(),
                                   [&](const model::AudioSource& s) { return s.id == c.source_id; });
        if (source == project.audio_sources.end() || source->channels != 1) return false;
    }
    return true;
}

float take_lane_height_after(float lane_height, float dy, std::size_t lanes) {
    return std::clamp(lane_height + dy / static_cast<float>(std::max<std::size_t>(lanes, 1)), 22.0f, 200.0f);
}

std::optional<gui::GuiCommand> header_drop_command(const model::Project& project, model::TrackId dragged,
                                                   std::optional<model::TrackId> onto) {
    const model::Track* track = model::project_track_by_id(project, dragged);
    if (!track || onto == dragged) return std::nullopt;
    if (!onto) {
        if (model::folder_depth(project, *track) == 0) return std::nullopt;
        return gui::cmd::SetTrackFolder{std::nullopt, dragged};
    }
    const model::Track* target = model::project_track_by_id(project, *onto);
    if (!target) return std::nullopt;
    if (target->folder) return gui::cmd::SetTrackFolder{target->id, dragged};
    return gui::cmd::MoveTrackBelow{dragged, target->id};
}

}  // namespace daw::arrange
