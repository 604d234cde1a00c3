/*
 * Turns device names, controller numbers, roles and tracks into what the window shows. The
 * functions share no state and hand back fresh values the caller owns. Fixed words other than "DI"
 * and "CC" are looked up on each call, while system device names and a role's own text pass
 * through as they are.
 */
#include "shell/display_names.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/utf8.hpp"
#include "shell/translation.hpp"

namespace daw::shell {

std::string device_display_name(std::string_view device) {
    static constexpr std::string_view kLoopback = "Loopback: ";
    if (device == kPcSoundInput || device == kNullDevice) return std::string(tr(device));
    // The rest after the prefix goes through this function again, so a loopback of the null device
    // gets that device's translated name inside the sentence. Each round strips the prefix, so the
    // recursion ends.
    if (device.size() > kLoopback.size() - 1 && device.starts_with(kLoopback)) {
        return tr_format("All that plays on {}", device_display_name(device.substr(kLoopback.size())));
    }
    return std::string(device);
}

std::string midi_controller_name(std::uint8_t controller, std::optional<std::uint8_t> channel) {
    std::string base = controller == 128   ? std::string(tr("Aftertouch"))
                       : controller == 129 ? std::string(tr("Pitch bend"))
                                           : "CC " + std::to_string(controller);
    if (!channel) return base;
    // Channels are stored from 0 and shown from 1: controller 7 on channel 0 reads "CC 7 · ch 1".
    return tr_format("{} · ch {}", base, unsigned(*channel) + 1);
}

std::string shorten_label(std::string_view text, std::size_t limit) {
    if (core::utf8_length(text) <= limit) return std::string(text);
    // The ellipsis counts towards the limit: "Backing" with limit 5 gives "Back…". The test for 0
    // keeps limit - 1 from wrapping round to a huge unsigned number.
    std::string out(text.substr(0, core::utf8_offset(text, limit == 0 ? 0 : limit - 1)));
    out += "…";
    return out;
}

std::string vocal_role_name(const model::Role& role) {
    switch (role.kind) {
        case model::RoleKind::LeadVocal: return std::string(tr("Lead vocal"));
        case model::RoleKind::Double: return std::string(tr("Double"));
        case model::RoleKind::Harmony: return std::string(tr("Harmony"));
        case model::RoleKind::BackingVocal: return std::string(tr("Backing vocal"));
        case model::RoleKind::AdLib: return std::string(tr("Ad-lib"));
        case model::RoleKind::Di: return "DI";
        case model::RoleKind::Mic: return std::string(tr("Mic"));
        case model::RoleKind::Reference: return std::string(tr("Reference"));
        case model::RoleKind::Other: return role.text;
    }
    return role.text;
}

TrackKindMark track_kind_mark(const model::Track& track, float /*left*/, float top, float right, float bottom) {
    if (track.folder || track.bus) return {};
    const float centre = (top + bottom) / 2;
    TrackKindMark mark;
    mark.x = right - 24;
    // A low header pulls the mark up to its middle: from top 100, bottom 160 gives y 115, but
    // bottom 120 gives 110.
    mark.y = std::isnan(centre) ? top + 15 : std::min(top + 15, centre);
    // Video is tested first, so a video track that also has MIDI clips still gets the video mark.
    if (track.video) {
        mark.kind = TrackKindMark::Kind::Video;
    } else if (track.instrument || !track.midi_clips.empty()) {
        mark.kind = TrackKindMark::Kind::Notes;
    } else {
        mark.kind = TrackKindMark::Kind::Audio;
    }
    return mark;
}

}  // namespace daw::shell
