/*
 * Turns the selected track and the settings' section list into what the inspector displays, with
 * no drawing and no state of its own. Three filters split one ordered list between the header
 * card, the cards below it and the view with no track, each keeping the user's order. The channel
 * strip's switches go round in a loop: prep_switches reduces a preparation to four on/off values,
 * the card edits a copy, and apply_prep_switches writes the differences back. The remaining
 * functions format single lines, with numbers formatted first and then placed in translated
 * patterns.
 */
#include "mixer/inspector_logic.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "model/queries.hpp"
#include "shell/translation.hpp"

namespace daw::mixer {

namespace {

using shell::InspectorSection;

bool in_folder_card_set(Section s) { return s == Section::Editor || s == Section::Note || s == Section::Pool; }

Section section_of(const InspectorSection& entry) { return static_cast<Section>(entry.id); }

// A filter that is off shows the plain name; one that is on shows its values, with the frequency
// rounded to whole hertz: 80.0 and 12 give "High-pass 80 Hz, 12 dB/oct".
std::string cut_label(std::string_view plain, std::string_view filled, const std::optional<model::CutFilter>& filter) {
    if (!filter) return std::string(shell::tr(plain));
    return shell::tr_format(filled, fmt::format("{:.0f}", filter->frequency_hz), filter->slope_db);
}

}  // namespace

std::string inspector_caption(const model::Track& track, std::size_t index) {
    // Folder is tested before bus and bus before the numbered caption, so the first match names
    // the track. The index counts from 0 and is shown from 1.
    if (track.folder) return std::string(shell::tr("FOLDER"));
    if (track.bus) return std::string(shell::tr(*track.bus == model::BusKind::Group ? "GROUP CHANNEL" : "FX CHANNEL"));
    // A track of MIDI clips is an instrument track before an instrument is chosen for it, as its row says.
    const bool instrument = track.instrument || !track.midi_clips.empty();
    return shell::tr_format("TRACK {} · {}", index + 1, shell::tr(instrument ? "INSTRUMENT" : "AUDIO"));
}

std::vector<Section> card_sections(const std::vector<InspectorSection>& list, bool folder) {
    std::vector<Section> out;
    for (const InspectorSection& entry : list) {
        const Section s = section_of(entry);
        // Drops hidden entries and ids past the known sections, so callers can switch over the
        // result without meeting an unknown value.
        if (!entry.shown || entry.id >= shell::kInspectorSectionCount) continue;
        if (s == Section::Routing || s == Section::Level) continue;
        if (folder && !in_folder_card_set(s)) continue;
        out.push_back(s);
    }
    return out;
}

std::vector<Section> header_sections(const std::vector<InspectorSection>& list, bool folder) {
    std::vector<Section> out;
    if (folder) return out;
    for (const InspectorSection& entry : list)
        if (entry.shown && (section_of(entry) == Section::Routing || section_of(entry) == Section::Level))
            out.push_back(section_of(entry));
    return out;
}

std::vector<Section> empty_state_sections(const std::vector<InspectorSection>& list) {
    std::vector<Section> out;
    for (const InspectorSection& entry : list)
        if (entry.shown && (section_of(entry) == Section::Editor || section_of(entry) == Section::Pool))
            out.push_back(section_of(entry));
    return out;
}

// Looks through all ancestors of a track, not just its direct parent, so with folder A holding
// folder B holding one track, A counts 2: B itself and the track in it.
std::size_t tracks_inside_folder(const model::Project& project, model::TrackId folder) {
    return static_cast<std::size_t>(std::count_if(project.tracks.begin(), project.tracks.end(), [&](const model::Track& t) {
        const auto ancestors = model::folder_ancestors(project, t);
        return std::any_of(ancestors.begin(), ancestors.end(), [&](const model::Track* a) { return a->id == folder; });
    }));
}

void move_section_up(std::vector<InspectorSection>& list, std::size_t index) {
    if (index > 0 && index < list.size()) std::swap(list[index - 1], list[index]);
}

void move_section_down(std::vector<InspectorSection>& list, std::size_t index) {
    // Written as index + 1 < size so that an empty list needs no test of its own: size - 1 would
    // wrap round there.
    if (index + 1 < list.size()) std::swap(list[index], list[index + 1]);
}

void set_section_shown(std::vector<InspectorSection>& list, Section section, bool shown) {
    for (InspectorSection& entry : list)
        if (section_of(entry) == section) entry.shown = shown;
}

PrepSwitches prep_switches(const model::SignalPrep& prep) {
    // Polarity reads as on when either side is inverted, so one switch stands for two values.
    return {prep.invert_left || prep.invert_right, prep.high_pass.has_value(), prep.low_pass.has_value(),
            prep.mono_below_hz.has_value()};
}

model::SignalPrep apply_prep_switches(model::SignalPrep prep, const PrepSwitches& to, std::uint32_t sample_rate) {
    // The switches are compared with the state they came from, and only those that differ are
    // written. A high-pass the user set to 120 Hz therefore keeps its value when another switch is
    // turned.
    const PrepSwitches from = prep_switches(prep);
    // Both sides take the new value together: a track with just the left side inverted shows the
    // switch on, and turning it off clears both.
    if (to.polarity != from.polarity) prep.invert_left = prep.invert_right = to.polarity;
    if (to.high_pass != from.high_pass)
        prep.high_pass = to.high_pass ? std::optional<model::CutFilter>(model::CutFilter{80.0, 12}) : std::nullopt;
    if (to.low_pass != from.low_pass) {
        // Keeps the cutoff below half the sample rate: a rate of 32000 gives 14400 Hz, while 48000
        // would give 21600 and is capped at 18000.
        const double hz = std::min(0.45 * static_cast<double>(sample_rate), 18000.0);
        prep.low_pass = to.low_pass ? std::optional<model::CutFilter>(model::CutFilter{hz, 12}) : std::nullopt;
    }
    if (to.mono_low_end != from.mono_low_end)
        prep.mono_below_hz = to.mono_low_end ? std::optional<double>(120.0) : std::nullopt;
    return prep;
}

std::string high_pass_label(const model::SignalPrep& prep) {
    return cut_label("High-pass", "High-pass {} Hz, {} dB/oct", prep.high_pass);
}

std::string low_pass_label(const model::SignalPrep& prep) {
    return cut_label("Low-pass", "Low-pass {} Hz, {} dB/oct", prep.low_pass);
}

std::string mono_label(const model::SignalPrep& prep) {
    if (!prep.mono_below_hz) return std::string(shell::tr("Mono low end"));
    return shell::tr_format("Mono below {} Hz", fmt::format("{:.0f}", *prep.mono_below_hz));
}

std::optional<std::string> delay_line(const model::SignalPrep& prep, std::uint32_t sample_rate) {
    // Negated rather than written as <= 0, so a delay that is not a number is left out as well. A
    // rate of 0 would divide by zero below. With 48 samples at 48000 the line reads 48.00 samples
    // and 1.000 ms.
    if (!(prep.delay_samples > 0.0) || sample_rate == 0) return std::nullopt;
    return shell::tr_format("Delay {} samples ({} ms)", fmt::format("{:.2f}", prep.delay_samples),
                            fmt::format("{:.3f}", 1000.0 * prep.delay_samples / sample_rate));
}

std::optional<std::string> right_delay_line(const model::SignalPrep& prep, std::uint32_t sample_rate) {
    // Unlike the delay above, this one may be negative, so only exactly 0 is left out and the sign
    // is printed: -24 samples at 48000 give -24.00 and -0.500 ms.
    if (prep.right_delay_samples == 0.0 || sample_rate == 0) return std::nullopt;
    return shell::tr_format("Right channel {} samples ({} ms) after the left", fmt::format("{:+.2f}", prep.right_delay_samples),
                            fmt::format("{:+.3f}", 1000.0 * prep.right_delay_samples / sample_rate));
}

std::string eq_band_line(const model::EqBand& band) {
    // The frequency is padded to five characters, so 120 and 12000 take the same number of them,
    // and the gain carries its sign, as in +3.0. Shapes other than the two shelves get no suffix.
    std::string line = shell::tr_format("{} Hz   {} dB", fmt::format("{:>5.0f}", band.frequency_hz), fmt::format("{:+.1f}", band.gain_db));
    if (band.shape == model::BandShape::LowShelf) line += shell::tr(" low shelf");
    else if (band.shape == model::BandShape::HighShelf) line += shell::tr(" high shelf");
    return line;
}

std::string compressor_line(const model::CompressorSettings& compressor) {
    return shell::tr_format("{} dB  /  {}:1", fmt::format("{:.0f}", compressor.threshold_db), fmt::format("{:.1f}", compressor.ratio));
}

std::string clip_span_text(const model::Clip& clip) {
    // The end is worked out from start and length: a clip at 1.50 lasting 2.25 ends at 3.75.
    return shell::tr_format("{}s → {}s", fmt::format("{:.2f}", clip.timeline_start_sec),
                            fmt::format("{:.2f}", clip.timeline_start_sec + clip.duration_sec));
}

std::vector<PoolRow> pool_rows(const model::Project& project) {
    // The track count is the size of the whole list, so folders and bus channels are counted too.
    return {{std::string(shell::tr("Sources")), std::to_string(project.audio_sources.size())},
            {std::string(shell::tr("Tracks")), std::to_string(project.tracks.size())},
            {std::string(shell::tr("Tempo")), fmt::format("{:.1f} BPM", project.tempo_bpm)}};
}

}  // namespace daw::mixer
