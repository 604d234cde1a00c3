#include "arrange/menu_entries.hpp"

#include <fmt/format.h>

#include "model/queries.hpp"

namespace daw::arrange {

gui::cmd::ColorValue ColourChoice::value() const {
    if (tag != Tag::Colour) return {};
    return {1, color.red, color.green, color.blue};
}

std::vector<AutomationEntry> automation_entries(const model::Project& project, const model::Track& track) {
    std::vector<std::pair<model::MixerParam, std::string>> targets{
        {model::MixerParam::volume(), "Volume"}, {model::MixerParam::pan(), "Pan"}, {model::MixerParam::mute(), "Mute"}};
    for (const model::TrackSend& send : track.sends) {
        const model::Track* bus = model::project_track_by_id(project, send.target);
        targets.emplace_back(model::MixerParam::send(send.target),
                             fmt::format("Send \xE2\x86\x92 {}", bus ? bus->name : std::string("Stereo Out")));
    }
    std::vector<AutomationEntry> entries;
    for (auto& [target, label] : targets) {
        if (track.automation.contains(target)) label += " \xE2\x97\x8F";
        entries.push_back({target, std::move(label)});
    }
    return entries;
}

}  // namespace daw::arrange
