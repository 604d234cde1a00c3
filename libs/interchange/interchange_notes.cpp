#include "interchange/interchange_notes.hpp"

#include <fmt/format.h>
#include <utility>

#include "core/number_text.hpp"
#include "core/placeholders.hpp"
#include "core/read_file.hpp"
#include "interchange/dawproject_archive.hpp"

namespace daw::interchange {

ImportNote ImportNote::named(Kind kind, std::string first, std::string second) {
    ImportNote note;
    note.kind = kind;
    note.first = std::move(first);
    note.second = std::move(second);
    return note;
}

ImportNote ImportNote::counted(Kind kind, std::uint64_t count) {
    ImportNote note;
    note.kind = kind;
    note.count = count;
    return note;
}

ImportNote ImportNote::tempo_changes(double kept_bpm) {
    ImportNote note;
    note.kind = Kind::TempoChanges;
    note.tempo_bpm = kept_bpm;
    return note;
}

ImportNote ImportNote::time_signature(std::uint32_t numerator, std::uint32_t denominator) {
    ImportNote note;
    note.kind = Kind::UnsupportedTimeSignature;
    note.count = numerator;
    note.denominator = denominator;
    return note;
}

core::TemplateText ImportNote::parts() const {
    const auto named = [this](std::string_view pattern, int values) {
        if (values == 1) return core::TemplateText{pattern, {first}};
        return core::TemplateText{pattern, {first, second}};
    };
    const auto counted = [this](std::string_view pattern) { return core::TemplateText{pattern, {std::to_string(count)}}; };
    switch (kind) {
        case Kind::PluginNotInstalled: return named("{}: plugin {} is not installed", 2);
        case Kind::DeviceCannotRun: return named("{}: {} cannot run here (VST2, AU or note effect)", 2);
        case Kind::ForeignBuiltIn: return named("{}: the other DAW's built-in {}", 2);
        case Kind::TooManyPlugins: return named("{}: plugins beyond the first 16", 1);
        case Kind::BusChannel: return named("FX/group channel {} (no buses yet)", 1);
        case Kind::SendsNotCarried: return named("{}: sends (no buses yet)", 1);
        case Kind::MixAutomation: return named("{}: volume, pan or mute automation", 1);
        case Kind::MissingAudio: return named("audio file {} is missing", 1);
        case Kind::Fades: return counted("fades on {} clip(s)");
        case Kind::LoopRepeats: return counted("repeats of {} looped clip(s)");
        case Kind::MutedClips: return counted("{} muted clip(s)");
        case Kind::TempoChanges: return {"tempo changes (kept {} BPM)", {core::shortest_text(tempo_bpm)}};
        case Kind::UnsupportedTimeSignature:
            return {"time signature {}/{}", {std::to_string(count), std::to_string(denominator)}};
        case Kind::UnreadMarkers: return counted("{} marker(s)");
        case Kind::StretchedClips: return counted("{} clip(s) transposed beyond an octave or stretched beyond 0.5\u20132\u00d7");
        case Kind::OutsideAudio: return named("audio file {} is used from outside the project's folder", 1);
        case Kind::MasterClips: return counted("{} clip(s) on the master track");
        case Kind::UnplacedClips: return counted("{} clip(s) on tracks not carried over");
        case Kind::UnconvertedParameter: return named("{}: {} cannot be converted", 2);
        case Kind::TooLargeAudio:
            static_assert(kMaxAudioEntryBytes % (1ull << 30) == 0);
            return {"audio file {} is larger than the {} GiB an archive's entry may unpack to",
                    {first, std::to_string(kMaxAudioEntryBytes >> 30)}};
        case Kind::LoneControls: return counted("controller changes of {} lane(s) beside no notes");
        case Kind::VideoClips: return counted("{} video clip(s)");
        case Kind::PolyPressure: return counted("poly pressure of {} lane(s)");
        case Kind::ProgramChanges: return counted("program changes of {} lane(s)");
        case Kind::NoteExpressions: return counted("note expressions of {} lane(s)");
    }
    return {};
}

std::string ImportNote::text() const { return parts().filled(); }

ExportNote ExportNote::named(Kind kind, std::string first, std::string second) {
    ExportNote note;
    note.kind = kind;
    note.first = std::move(first);
    note.second = std::move(second);
    return note;
}

ExportNote ExportNote::counted(Kind kind, std::uint64_t count) {
    ExportNote note;
    note.kind = kind;
    note.count = count;
    return note;
}

core::TemplateText ExportNote::parts() const {
    const std::string counted = std::to_string(count);
    switch (kind) {
        case Kind::RenderedClips:
            return {"{} clip(s) with note edits, transposition or event volume, as rendered audio", {counted}};
        case Kind::FaderCapped: return {"{}: fader above +6 dB, set to +6 dB", {first}};
        case Kind::SplitAudioAndMidi: return {"{}: audio and MIDI clips, split into two tracks", {first}};
        case Kind::DefaultPluginState: return {"{}: {} opens with its default settings", {first, second}};
        case Kind::MidiLearnLeftOut: return {"{} MIDI learn assignment(s)", {counted}};
        case Kind::BuiltInAsPlugins:
            // `second`: the outside plug-ins that carry them; none: the format's own devices.
            if (!second.empty()) return {"built-in filters, EQ and compressor of {} track(s) as {}", {counted, second}};
            return {"built-in filters, EQ and compressor of {} track(s) as DAWproject Equalizer and Compressor devices",
                    {counted}};
        case Kind::BuiltInLeftOut: return {"{}: built-in EQ or compressor left out ({} not installed)", {first, second}};
        case Kind::ChannelFeaturesLeftOut:
            return {"{}: bus delay, right channel delay, polarity or mono low end left out", {first}};
        case Kind::VideoLeftOut: return {"{}: video clips left out (the format holds no video)", {first}};
    }
    return {};
}

std::string ExportNote::text() const { return parts().filled(); }

}  // namespace daw::interchange
