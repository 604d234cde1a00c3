#pragma once
// Video sources and video clips. Field names are the keys of the project file, in file order.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "model/ids.hpp"

namespace daw::model {

struct VideoSource {
    VideoSourceId id;                            // required
    std::filesystem::path path;                  // required; written as text
    std::optional<std::filesystem::path> proxy;  // missing: absent; left out when absent
    std::uint32_t width = 0;                     // required
    std::uint32_t height = 0;                    // required
    double frame_rate = 0.0;                     // required
    double duration_sec = 0.0;                   // required
    friend bool operator==(const VideoSource& a, const VideoSource& b);
};

// Note: the fades come before `muted` here, unlike in an audio clip.
struct VideoClip {
    ClipId id;                        // required
    std::string name;                 // required
    VideoSourceId source_id;          // required
    double timeline_start_sec = 0.0;  // required
    double source_offset_sec = 0.0;   // required
    double duration_sec = 0.0;        // required
    double fade_in_sec = 0.0;         // missing: 0; left out when == 0 (-0 too; NaN is written)
    double fade_out_sec = 0.0;        // missing: 0; left out when == 0 (-0 too; NaN is written)
    bool muted = false;               // missing: false; left out when false
    bool operator==(const VideoClip&) const = default;
};

}  // namespace daw::model
