/*
 * Turns a pointer target into a short text: a fixed word, then the numbers that tell it from
 * others of its kind. target_identity picks the word by kind and passes header buttons on to a
 * helper that also looks at the button. Nothing is stored, so equal targets give equal names in
 * every frame.
 */
#include "arrange/identities.hpp"

#include <fmt/format.h>

namespace daw::arrange {

namespace {

// Paired buttons share a word and differ in the last digit: for track 3, mute is "track-toggle 3
// 0" and solo "track-toggle 3 1". The digits are written out, so reordering HeaderButton leaves
// the names alone.
std::string header_button_identity(model::TrackId track, HeaderButton button) {
    switch (button) {
    case HeaderButton::Mute: return fmt::format("track-toggle {} 0", track.value);
    case HeaderButton::Solo: return fmt::format("track-toggle {} 1", track.value);
    case HeaderButton::Read: return fmt::format("track-automation {} 0", track.value);
    case HeaderButton::Write: return fmt::format("track-automation {} 1", track.value);
    case HeaderButton::Lane: return fmt::format("track-automation-lane {}", track.value);
    case HeaderButton::Mono: return fmt::format("track-mono {}", track.value);
    case HeaderButton::Takes: return fmt::format("track-takes {}", track.value);
    }
    return {};
}

}  // namespace

// Track and clip ids are read up front, though each kind uses only those it needs. A target of
// kind None gives an empty name.
std::string target_identity(const Target& t) {
    using K = Target::Kind;
    const auto track = t.track.value;
    const auto clip = t.clip.value;
    switch (t.kind) {
    case K::None: return {};
    case K::Lanes: return "lanes";
    // The zone goes in as its enum number, as the fade does below, so reordering those enums
    // changes the names.
    case K::Clip: return fmt::format("clip {} {}", clip, int(t.zone));
    case K::MidiClip: return fmt::format("midi-clip {} {}", clip, int(t.zone));
    case K::VideoClip: return fmt::format("video-clip {} {}", clip, int(t.zone));
    case K::Gain: return fmt::format("clip-gain {}", clip);
    case K::Fade: return fmt::format("clip-fade {} {}", clip, int(t.fade));
    case K::ClipTool: return fmt::format("clip-tool {}", clip);
    case K::Header: return fmt::format("track {}", track);
    case K::HeaderButton: return header_button_identity(t.track, t.button);
    case K::HeaderGrip: return fmt::format("track-height {}", track);
    case K::FolderToggle: return fmt::format("folder-toggle {}", track);
    case K::TrackName: return fmt::format("track-name {}", track);
    case K::TrackPin: return fmt::format("track-pin {}", track);
    case K::Take: return fmt::format("take {}", clip);
    case K::TakesEdge: return fmt::format("takes-edge {}", track);
    case K::RulerSeek: return "ruler-seek";
    case K::RulerGrip: return "ruler-edge";
    case K::Locator: return t.left ? "locator 0" : "locator 1";
    case K::Marker: return fmt::format("part-marker {}", t.index);
    case K::AddMarker: return "add-marker";
    case K::ListEdge: return "track-list-edge";
    case K::TracksEmpty: return "tracks-empty";
    case K::Lane: return fmt::format("automation-lane {}", track);
    // The index repeats from track to track, so the track id is needed as well.
    case K::LanePoint: return fmt::format("automation-point {} {}", track, t.index);
    case K::LaneCurve: return fmt::format("automation-curve {} {}", track, t.index);
    case K::LaneMenu: return fmt::format("automation-menu {}", track);
    case K::LaneHide: return fmt::format("automation-hide {}", track);
    }
    return {};
}

}  // namespace daw::arrange
