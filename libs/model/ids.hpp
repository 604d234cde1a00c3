#pragma once
// Identifiers through which the records of a project refer to one another. Each kind is its own
// type wrapping one 64-bit number, so a ClipId is never accepted where a TrackId is expected.
// In the project file an identifier is its decimal number in parentheses, e.g. "(7)"; the
// reader also accepts the type's own name in front ("ClipId(7)").
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace daw::model {

// Names a track. Track identifier 0 stands for the master and is never carried by a track.
struct TrackId {
    std::uint64_t value = 0;
    static constexpr std::string_view kTypeName = "TrackId";
    constexpr auto operator<=>(const TrackId&) const = default;
};

// Names an audio, MIDI or video clip: the three kinds share one set of identifiers.
struct ClipId {
    std::uint64_t value = 0;
    static constexpr std::string_view kTypeName = "ClipId";
    constexpr auto operator<=>(const ClipId&) const = default;
};

// Names an audio source.
struct AudioSourceId {
    std::uint64_t value = 0;
    static constexpr std::string_view kTypeName = "AudioSourceId";
    constexpr auto operator<=>(const AudioSourceId&) const = default;
};

// Names a video source.
struct VideoSourceId {
    std::uint64_t value = 0;
    static constexpr std::string_view kTypeName = "VideoSourceId";
    constexpr auto operator<=>(const VideoSourceId&) const = default;
};

// Names a plug-in insert: a track's instrument, a track insert or a master insert.
struct InsertId {
    std::uint64_t value = 0;
    static constexpr std::string_view kTypeName = "InsertId";
    constexpr auto operator<=>(const InsertId&) const = default;
};

template <class Id>
concept ModelId = std::same_as<Id, TrackId> || std::same_as<Id, ClipId> ||
                  std::same_as<Id, AudioSourceId> || std::same_as<Id, VideoSourceId> ||
                  std::same_as<Id, InsertId>;

// Diagnostic text: the type name followed by the number in parentheses, e.g. "TrackId(12)".
template <ModelId Id>
std::string debug_text(Id id) {
    return std::string(Id::kTypeName) + "(" + std::to_string(id.value) + ")";
}

// A colour of three 8-bit components; written in the file as the tuple (red, green, blue).
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    constexpr bool operator==(const Color&) const = default;
};

}  // namespace daw::model

template <daw::model::ModelId Id>
struct std::hash<Id> {
    std::size_t operator()(Id id) const noexcept { return std::hash<std::uint64_t>{}(id.value); }
};
