#pragma once
// What an import of another program's project did not carry over, and what an export to a
// DAWproject archive changed or left out. Each note is a kind with its payload; its text is what
// the window lists and what scripts receive.
#include <cstdint>
#include <string>

#include "core/placeholders.hpp"

namespace daw::interchange {

struct ImportNote {
    // The order is the order of the kind numbers 0 to 24.
    enum class Kind : std::uint8_t {
        PluginNotInstalled,        // track, device
        DeviceCannotRun,           // track, device
        ForeignBuiltIn,            // track, device
        TooManyPlugins,            // track
        BusChannel,                // channel or track
        SendsNotCarried,           // track
        MixAutomation,             // track
        MissingAudio,              // the file's path or name
        Fades,                     // count
        LoopRepeats,               // count
        MutedClips,                // count
        TempoChanges,              // the tempo kept
        UnsupportedTimeSignature,  // numerator, denominator
        UnreadMarkers,             // count
        StretchedClips,            // count
        OutsideAudio,              // the file's path as the project now holds it
        MasterClips,               // count
        UnplacedClips,             // count
        UnconvertedParameter,      // track, parameter with its unit
        TooLargeAudio,             // the entry's path
        LoneControls,              // count
        VideoClips,                // count
        PolyPressure,              // count of lanes
        ProgramChanges,            // count of lanes
        NoteExpressions,           // count of lanes
    };

    Kind kind = Kind::MissingAudio;
    std::string first;   // track, channel or file
    std::string second;  // device
    std::uint64_t count = 0;        // counts; the numerator of a time signature
    std::uint64_t denominator = 0;
    double tempo_bpm = 0.0;

    static ImportNote named(Kind kind, std::string first, std::string second = {});
    static ImportNote counted(Kind kind, std::uint64_t count);
    static ImportNote tempo_changes(double kept_bpm);
    static ImportNote time_signature(std::uint32_t numerator, std::uint32_t denominator);

    // The line as a template and its values (the window translates the template), and filled.
    core::TemplateText parts() const;
    std::string text() const;
    bool operator==(const ImportNote&) const = default;
};

struct ExportNote {
    // The order is the order of the kind numbers 0 to 8.
    enum class Kind : std::uint8_t {
        RenderedClips,           // count
        FaderCapped,             // track
        SplitAudioAndMidi,       // track
        DefaultPluginState,      // channel, plug-in
        MidiLearnLeftOut,        // count
        BuiltInAsPlugins,        // count
        BuiltInLeftOut,          // track, missing plug-ins (kept for its number: nothing raises it now)
        ChannelFeaturesLeftOut,  // track
        VideoLeftOut,            // track
    };

    Kind kind = Kind::RenderedClips;
    std::string first;
    std::string second;
    std::uint64_t count = 0;

    static ExportNote named(Kind kind, std::string first, std::string second = {});
    static ExportNote counted(Kind kind, std::uint64_t count);

    core::TemplateText parts() const;
    std::string text() const;
    bool operator==(const ExportNote&) const = default;
};

}  // namespace daw::interchange
