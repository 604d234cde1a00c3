#include "interchange/interchange_notes.hpp"

#include <fmt/format.h>
#include <utility>

#include "core/number_text.hpp"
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

std::string ImportNote::text() const {
    switch (kind) {
        case Kind::PluginNotInstalled: return fmt::format("{}: plugin {} is not installed", first, second);
        case Kind::DeviceCannotRun: return fmt::format("{}: {} cannot run here (VST2, AU or note effect)", first, second);
        case Kind::ForeignBuiltIn: return fmt::format("{}: the other DAW's built-in {}", first, second);
        case Kind::TooManyPlugins: return fmt::format("{}: plugins beyond the first 16", first);
        case Kind::BusChannel: return fmt::format("FX/group channel {} (no buses yet)", first);
        case Kind::SendsNotCarried: return fmt::format("{}: sends (no buses yet)", first);
        case Kind::MixAutomation: return fmt::format("{}: volume, pan or mute automation", first);
        case Kind::MissingAudio: return fmt::format("audio file {} is missing", first);
        case Kind::Fades: return fmt::format("fades on {} clip(s)", count);
        case Kind::LoopRepeats: return fmt::format("repeats of {} looped clip(s)", count);
        case Kind::MutedClips: return fmt::format("{} muted clip(s)", count);
        case Kind::TempoChanges: return fmt::format("tempo changes (kept {} BPM)", core::shortest_text(tempo_bpm));
        case Kind::UnsupportedTimeSignature: return fmt::format("time signature {}/{}", count, denominator);
        case Kind::UnreadMarkers: return fmt::format("{} marker(s)", count);
        case Kind::StretchedClips:
            return fmt::format("{} clip(s) transposed beyond an octave or stretched beyond 0.5\u20132\u00d7", count);
        case Kind::OutsideAudio: return fmt::format("audio file {} is used from outside the project's folder", first);
        case Kind::MasterClips: return fmt::format("{} clip(s) on the master track", count);
        case Kind::UnplacedClips: return fmt::format("{} clip(s) on tracks not carried over", count);
        case Kind::UnconvertedParameter: return fmt::format("{}: {} cannot be converted", first, second);
        case Kind::TooLargeAudio:
            return fmt::format("audio file {} is larger than the {} an archive's entry may unpack to", first,
                               core::byte_size_text(kMaxAudioEntryBytes));
    }
    return {};
}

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

std::string ExportNote::text() const {
    switch (kind) {
        case Kind::RenderedClips:
            return fmt::format("{} clip(s) with note edits, transposition or event volume, as rendered audio", count);
        case Kind::FaderCapped: return fmt::format("{}: fader above +6 dB, set to +6 dB", first);
        case Kind::SplitAudioAndMidi: return fmt::format("{}: audio and MIDI clips, split into two tracks", first);
        case Kind::DefaultPluginState: return fmt::format("{}: {} opens with its default settings", first, second);
        case Kind::MidiLearnLeftOut: return fmt::format("{} MIDI learn assignment(s)", count);
        case Kind::BuiltInAsPlugins:
            // `second`: the outside plug-ins that carry them; none: the format's own devices.
            if (!second.empty()) return fmt::format("built-in filters, EQ and compressor of {} track(s) as {}", count, second);
            return fmt::format("built-in filters, EQ and compressor of {} track(s) as DAWproject Equalizer and "
                               "Compressor devices",
                               count);
        case Kind::BuiltInLeftOut:
            return fmt::format("{}: built-in EQ or compressor left out ({} not installed)", first, second);
        case Kind::ChannelFeaturesLeftOut:
            return fmt::format("{}: bus delay, right channel delay, polarity or mono low end left out", first);
    }
    return {};
}

}  // namespace daw::interchange
