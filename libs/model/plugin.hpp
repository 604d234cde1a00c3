#pragma once
// Plug-in inserts and automation points. Field names are the keys of the project file, in file
// order; the comments give each key's default when missing from a file and when it is left out.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/cow.hpp"
#include "model/ids.hpp"

namespace daw::model {

// Written as the bare name ("Clap", "Vst3"); reading is case-sensitive.
enum class PluginFormat : std::uint8_t { Clap, Vst3 };

// Which plug-in an insert holds. All four keys always written and required, missing ones
// reported in the order format, path, id, name.
struct PluginRef {
    PluginFormat format = PluginFormat::Clap;
    std::filesystem::path path;  // the bundle; written as text
    std::string id;              // the plug-in's identifier inside the bundle
    std::string name;            // display name; may be empty
    friend bool operator==(const PluginRef& a, const PluginRef& b);
};

// The side-chain input of an insert. Both keys always written.
struct Sidechain {
    TrackId source;          // required
    bool pre_fader = true;   // missing: true (not false)
    bool operator==(const Sidechain&) const = default;
};

// One point of any automation lane (plug-in parameter lanes, track mixer lanes, master gain).
struct AutomationPoint {
    double time_sec = 0.0;  // required
    double value = 0.0;     // required
    double curve = 0.0;     // missing: 0; left out when == 0 (-0 too; NaN is written)
    bool operator==(const AutomationPoint&) const = default;
};

// A lane: points in time order (two may share a time). Kept in shared blocks, so that a lane
// grown point by point under an undo history costs what each step changed.
using AutomationLane = CowSeq<AutomationPoint>;

// A plug-in's saved state, opaque to the model; base64 text in the file.
using PluginState = CowVec<std::uint8_t>;

// One plug-in slot: a track insert, a track's instrument or a master insert.
struct PluginInsert {
    InsertId id;                          // required (checked before `plugin`); always written
    PluginRef plugin;                     // required; always written
    bool bypass = false;                  // missing: false; always written
    std::map<std::uint32_t, double> params;  // missing: empty; always written (also empty); a repeated
                                             // parameter ID in a file keeps the later value
    std::optional<PluginState> state;     // missing: absent; always written ("None" or Some(base64));
                                          // Some("") is a present, empty state
    std::map<std::uint32_t, AutomationLane> automation;  // missing: empty; left out when empty
    std::optional<Sidechain> sidechain;   // missing: absent; left out when absent
    std::string note;                     // missing: empty; left out when empty
    bool operator==(const PluginInsert&) const = default;
};

// The lane's value at a time, reading it as straight segments (curves ignored). The lane must
// hold at least one point.
double lane_value_at(std::span<const AutomationPoint> points, double time);
namespace detail {
double lane_value_at(const AutomationLane& lane, double time);
}
template <std::same_as<AutomationLane> Lane>  // a template, so a std::vector argument picks the span form
double lane_value_at(const Lane& lane, double time) {
    return detail::lane_value_at(lane, time);
}

// A song part's extent and the level a track adds while it plays.
struct PartLevelSpan {
    double start_sec = 0.0;
    double end_sec = 0.0;
    double level = 0.0;
};

// The lane's value (or `fallback` without a lane) plus the part levels, each faded in and out
// around its part's edges.
double lane_value_with_part_levels(const AutomationLane* lane, double fallback,
                                   std::span<const PartLevelSpan> part_levels, double time);

}  // namespace daw::model
