#pragma once
// The masking analysis shared by the audibility report and the vocal ride: the song rendered once
// with every sounding track tapped, each tap followed through the group buses it is routed to,
// the tracks gathered into report groups (a group bus, a folder, a single track or an effect
// return), each with a class, and the masking model of the whole mix at the listening level.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/audibility.hpp"
#include "analysis/bands.hpp"
#include "measure/render_options.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::measure {

enum class GroupKind { Group, Folder, Track, Member, Return };
enum class TrackClass { LeadVocal, BackingVocal, Rhythm, Other };

std::string_view group_kind_word(GroupKind kind);
std::string_view track_class_word(TrackClass cls);

struct AudibilityGroup {
    std::string name;
    std::vector<std::size_t> members;  // indices into MaskingAnalysis::track_ids
    analysis::BandFrames own_frames;
    analysis::BandFrames masker_frames;
    model::TrackId id;
    TrackClass cls = TrackClass::Other;
    GroupKind kind = GroupKind::Track;
};

struct MaskingAnalysis {
    std::vector<model::TrackId> track_ids;  // tracks with clips, then effect buses
    std::vector<std::string> names;
    std::vector<analysis::BandFrames> own_frames;     // as they leave the group bus
    std::vector<analysis::BandFrames> masker_frames;  // cross-fed and spread
    std::vector<std::size_t> group_of_track;
    std::vector<AudibilityGroup> groups;
    analysis::BandFrames mix_masker_frames;
    analysis::MaskingModel masking;
    double start = 0.0;
    double end = 0.0;
    double hop = 0.1;
    double window_offset = 0.0;  // the centre of the 8192-sample window
    std::size_t frame_count = 0;

    double frame_time(std::size_t p) const { return start + static_cast<double>(p) * hop + window_offset; }
};

script::AppResult<MaskingAnalysis> analyse_track_masking(script::ScriptSession& session, RenderOptions range,
                                                         double listen_db);

// The latest end of any audio or MIDI clip (0 without clips): the end of a report's range when
// the options give none.
double latest_clip_end(const model::Project& project);

// A song part, or "all" over the analysed range when no part overlaps it.
struct Section {
    std::string name;
    double start = 0.0;
    double end = 0.0;
};
std::vector<Section> song_sections(const model::Project& project, double start, double end);

// The frames whose mark is set and whose time lies in [section start, end).
std::vector<std::size_t> section_frames(const MaskingAnalysis& a, const std::vector<bool>& active,
                                        const Section& section);

// `frames` minus `other`, band by band, floored at zero.
analysis::BandFrames frames_minus(const analysis::BandFrames& frames, const analysis::BandFrames& other);

}  // namespace daw::measure
