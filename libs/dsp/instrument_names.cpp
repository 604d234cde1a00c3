/*
 * Holds the built-in instruments and their presets as a table built in memory, and answers lookups
 * over it. Preset settings are written as readable text and turned into parameter ids and numbers
 * while the table is built, so later calls compare ids instead of names. A caller usually finds an
 * instrument by name, then a preset in its list, and passes both to preset_parameter_values, which
 * lays the preset over the defaults of the parameter table. The table is constant once built, so
 * pointers and spans into it remain valid until static destruction at program exit.
 */
#include "dsp/instrument_names.hpp"

#include <charconv>
#include <string>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "dsp/instrument_params.hpp"

namespace daw::dsp {
namespace {

// Leaves values empty, which preset_parameter_values turns into the default of every parameter.
NamedEntry entry(std::string name, std::string description) {
    return NamedEntry{std::move(name), std::move(description), {}};
}

// A preset whose settings are written "Name value, Name value" with the parameter names of the
// instrument's table.
NamedEntry entry(std::string name, std::string description, std::span<const ParamSpec> table,
                 std::string_view settings) {
    // Names must equal a ParamSpec name exactly, case included; an item that matches no row adds
    // nothing to the preset. Numbers are stored as written, since limiting to the range happens
    // later in preset_parameter_values.
    NamedEntry out{std::move(name), std::move(description), {}};
    while (!settings.empty()) {
        const std::size_t comma = settings.find(", ");
        const std::string_view item = settings.substr(0, comma);
        // The npos test is what ends the loop: npos + 2 would wrap around to 1 and the tail of the
        // last item would be parsed again.
        settings = comma == std::string_view::npos ? std::string_view() : settings.substr(comma + 2);
        // Splits at the last space because names contain spaces and digits themselves: "Osc 2
        // Semitones -12" gives "Osc 2 Semitones" and "-12".
        const std::size_t space = item.rfind(' ');
        const std::string_view param = item.substr(0, space);
        const std::string_view number = item.substr(space + 1);
        double value = 0.0;
        // from_chars ignores the locale, so the decimal point is a dot everywhere. Text that is
        // not a number leaves value at 0.0.
        std::from_chars(number.data(), number.data() + number.size(), value);
        for (const ParamSpec& spec : table)
            if (spec.name == param) out.values.emplace_back(spec.id, value);
    }
    return out;
}

// The settings strings are adjacent literals joined by the compiler, so each continued line has to
// end in a comma and a space. Without that space, "Voices 8," followed by "Osc 2 Wave 0" would
// form one item named "Voices 8,Osc 2 Wave", and both settings would be lost. The number after
// each description is param_count, written by hand, so it has to change along with the parameter
// table.
std::vector<InstrumentEntry> make_table() {
    std::vector<InstrumentEntry> table;
    table.push_back(InstrumentEntry{
        "synth", "com.plovatek.synth", "Plovatek Synth",
        "Subtractive synthesizer: saw, square, sine and noise, filter, envelopes", 33,
        {
            entry("init", "the defaults: one saw through an open low-pass"),
            entry("bass",
                  "mono saw with a sub square an octave down, 24 dB low-pass with a short envelope "
                  "pluck, a little drive",
                  synth_param_table(),
                  "Voices 1, Glide 0.03, Osc 1 Wave 0, Osc 2 Wave 1, Osc 2 Semitones -12, Osc 2 Level 0.6, "
                  "Filter Slope 1, Cutoff 180, Resonance 0.25, Filter Env Amount 3.5, Key Tracking 0.5, "
                  "Filter Attack 0.001, Filter Decay 0.25, Filter Sustain 0.15, Filter Release 0.1, "
                  "Amp Attack 0.002, Amp Decay 0.3, Amp Sustain 0.85, Amp Release 0.06, Width 0, Drive 0.25, "
                  "Volume -4"),
            entry("lead", "mono legato with glide, two detuned saws, vibrato",
                  synth_param_table(),
                  "Voices 1, Glide 0.06, Osc 2 Wave 0, Osc 2 Fine 9, Osc 2 Level 0.8, Cutoff 2200, "
                  "Resonance 0.3, Filter Env Amount 1.5, Key Tracking 0.6, Filter Decay 0.4, "
                  "Filter Sustain 0.4, Amp Attack 0.01, Amp Decay 0.2, Amp Sustain 0.9, Amp Release 0.2, "
                  "LFO Rate 5.5, LFO to Pitch 12, Width 0.4, Volume -6"),
            entry("pad", "slow, wide detuned saws with a breathing filter",
                  synth_param_table(),
                  "Voices 8, Osc 2 Wave 0, Osc 2 Fine 12, Osc 2 Level 1, Noise Level 0.03, Cutoff 1200, "
                  "Resonance 0.15, Filter Env Amount 1, Key Tracking 0.4, Filter Attack 1.2, Filter Decay 2, "
                  "Filter Sustain 0.5, Filter Release 2, Amp Attack 0.8, Amp Decay 1.5, Amp Sustain 0.85, "
                  "Amp Release 2.5, LFO Rate 0.3, LFO to Cutoff 0.4, Velocity to Level 0.4, Width 0.8, "
                  "Volume -10"),
            entry("stab", "short chord hits: detuned saws, 24 dB low-pass snapped open by the envelope",
                  synth_param_table(),
                  "Voices 8, Osc 2 Wave 0, Osc 2 Fine -10, Osc 2 Level 0.8, Filter Slope 1, Cutoff 600, "
                  "Resonance 0.35, Filter Env Amount 3.5, Velocity to Cutoff 1, Filter Attack 0, "
                  "Filter Decay 0.18, Filter Sustain 0, Amp Attack 0.002, Amp Decay 0.22, Amp Sustain 0, "
                  "Amp Release 0.12, Width 0.5, Volume -8"),
            entry("arp", "a bright pluck for fast arpeggios: narrow square and a saw an octave up",
                  synth_param_table(),
                  "Voices 8, Osc 1 Wave 1, Pulse Width 0.35, Osc 2 Wave 0, Osc 2 Semitones 12, "
                  "Osc 2 Level 0.35, Cutoff 900, Resonance 0.3, Filter Env Amount 3, Key Tracking 0.5, "
                  "Velocity to Cutoff 1.5, Filter Attack 0, Filter Decay 0.15, Filter Sustain 0, "
                  "Amp Attack 0.001, Amp Decay 0.28, Amp Sustain 0, Amp Release 0.15, Width 0.3, Volume -8"),
        }});
    // These entries carry no settings, so preset_parameter_values returns the same defaults for
    // all of them.
    table.push_back(InstrumentEntry{
        "patch", "com.plovatek.patch", "Plovatek Patch",
        "Synthesizer whose voice is written as code: oscillators, filters, envelopes, math", 9,
        {
            entry("saws", "two detuned saws through a low-pass with an envelope"),
            entry("pluck", "plucked string: a burst of noise rings in a tuned comb"),
            entry("bell", "two-operator FM bell"),
            entry("sub", "mono sub bass with glide and drive"),
            entry("wide_pad", "three detuned saws spread left and right, slow swell"),
            entry("kick", "a kick drum on any key: falling sine and a click"),
        }});
    // A preset lists just what differs: "lofi" does not name Kick Tune, so that parameter keeps
    // its default.
    table.push_back(InstrumentEntry{
        "drums", "com.plovatek.drums", "Plovatek Drums",
        "Synthesized drum machine on the General MIDI drum keys", 27,
        {
            entry("classic", "the defaults: a round kick, bright snare, short hats"),
            entry("boom", "a long, low, driven kick for hip-hop and trap; longer clap and open hat",
                  drum_param_table(),
                  "Kick Tune 45, Kick Decay 1.4, Kick Punch 0.7, Kick Click 0.1, Kick Drive 0.3, "
                  "Snare Tune 200, Snare Decay 0.25, Clap Decay 0.35, Closed Hat Decay 0.05, "
                  "Open Hat Decay 0.6, Volume -10"),
            entry("tight", "short and punchy for fast dance and rock patterns",
                  drum_param_table(),
                  "Kick Tune 60, Kick Decay 0.25, Kick Punch 0.4, Kick Click 0.6, Kick Drive 0.15, "
                  "Snare Tune 230, Snare Decay 0.12, Snare Snappy 0.75, Hat Tune 1.2, Closed Hat Decay 0.03, "
                  "Open Hat Decay 0.25, Cymbal Decay 1, Tom Decay 0.25"),
            entry("lofi", "dull, saturated and soft: darker hats, a driven kick, quieter cymbals",
                  drum_param_table(),
                  "Kick Decay 0.4, Kick Click 0.1, Kick Drive 0.5, Snare Snappy 0.4, Snare Decay 0.15, "
                  "Hat Tune 0.8, Hat Level -8, Cymbal Tune 0.8, Cymbal Decay 1.2, Cymbal Level -10, "
                  "Velocity to Level 0.6"),
        }});
    return table;
}

}  // namespace

// Any key other than "synth" and "patch" gets the drum table, so a new instrument needs its own
// branch here.
std::span<const ParamSpec> instrument_param_table(const InstrumentEntry& instrument) {
    if (instrument.key == "synth") return synth_param_table();
    if (instrument.key == "patch") return patch_param_table();
    return drum_param_table();
}

std::vector<std::pair<std::uint32_t, double>> preset_parameter_values(const InstrumentEntry& instrument,
                                                                      const NamedEntry* preset) {
    // Walking the table rather than the preset gives one result per row, and preset ids absent
    // from the table are ignored. Ids are matched by number alone, so the preset has to belong to
    // this instrument.
    std::vector<std::pair<std::uint32_t, double>> out;
    for (const ParamSpec& row : instrument_param_table(instrument)) {
        double value = row.default_value;
        if (preset)
            for (const auto& [id, v] : preset->values)
                if (id == row.id) value = v;
        out.emplace_back(row.id, clamp_param(row, value));
    }
    return out;
}

std::span<const InstrumentEntry> builtin_instruments() {
    // Built on the first call, which allocates; C++ guarantees that concurrent first calls
    // initialise it once.
    static const std::vector<InstrumentEntry> table = make_table();
    return table;
}

// Separators count here, unlike in find_named_entry, which strips them through
// normalise_entry_name.
const InstrumentEntry* builtin_instrument_kind(std::string_view name) {
    for (const InstrumentEntry& e : builtin_instruments()) {
        if (core::equal_ascii_nocase(name, e.key) || core::equal_ascii_nocase(name, e.display_name) ||
            name == e.plugin_id)
            return &e;
    }
    return nullptr;
}

std::string normalise_entry_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        // next_code_point moves pos forward; nothing else in the loop does.
        const char32_t cp = core::next_code_point(name, pos);
        if (cp == U' ' || cp == U'-' || cp == U'_') continue;
        // ASCII is lowered in place; other characters may grow when lowered, so the reserved size
        // is just a starting guess.
        if (cp < 0x80) {
            out.push_back(cp >= 'A' && cp <= 'Z' ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp));
        } else {
            core::append_lower(out, cp);
        }
    }
    return out;
}

// Both sides are normalised, so "Wide Pad" and "wide-pad" both find "wide_pad". Names differing
// just in case or separators count as duplicates, and the earlier one is returned. The result
// points into the caller's entries and lives as long as they do.
const NamedEntry* find_named_entry(std::span<const NamedEntry> entries, std::string_view name) {
    const std::string query = normalise_entry_name(name);
    for (const NamedEntry& e : entries)
        if (normalise_entry_name(e.name) == query) return &e;
    return nullptr;
}

std::string join_names(std::span<const NamedEntry> entries) {
    std::string out;
    for (const NamedEntry& e : entries) {
        // The address test covers an empty first name, when out is still empty at the second
        // entry: "" and "a" give ", a".
        if (!out.empty() || &e != entries.data()) out += ", ";
        out += e.name;
    }
    return out;
}

}  // namespace daw::dsp
