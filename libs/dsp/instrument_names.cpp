#include "dsp/instrument_names.hpp"

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace daw::dsp {
namespace {

NamedEntry entry(std::string name, std::string description) {
    return NamedEntry{std::move(name), std::move(description), {}};
}

std::vector<InstrumentEntry> make_table() {
    std::vector<InstrumentEntry> table;
    table.push_back(InstrumentEntry{
        "synth", "com.plovatek.synth", "Plovatek Synth",
        "Subtractive synthesizer: saw, square, sine and noise, filter, envelopes", 33,
        {
            entry("init", "the defaults: one saw through an open low-pass"),
            entry("bass",
                  "mono saw with a sub square an octave down, 24 dB low-pass with a short envelope "
                  "pluck, a little drive"),
            entry("lead", "mono legato with glide, two detuned saws, vibrato"),
            entry("pad", "slow, wide detuned saws with a breathing filter"),
            entry("stab", "short chord hits: detuned saws, 24 dB low-pass snapped open by the envelope"),
            entry("arp", "a bright pluck for fast arpeggios: narrow square and a saw an octave up"),
        }});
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
    table.push_back(InstrumentEntry{
        "drums", "com.plovatek.drums", "Plovatek Drums",
        "Synthesized drum machine on the General MIDI drum keys", 27,
        {
            entry("classic", "the defaults: a round kick, bright snare, short hats"),
            entry("boom", "a long, low, driven kick for hip-hop and trap; longer clap and open hat"),
            entry("tight", "short and punchy for fast dance and rock patterns"),
            entry("lofi", "dull, saturated and soft: darker hats, a driven kick, quieter cymbals"),
        }});
    return table;
}

}  // namespace

std::span<const InstrumentEntry> builtin_instruments() {
    static const std::vector<InstrumentEntry> table = make_table();
    return table;
}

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
        const char32_t cp = core::next_code_point(name, pos);
        if (cp == U' ' || cp == U'-' || cp == U'_') continue;
        if (cp < 0x80) {
            out.push_back(cp >= 'A' && cp <= 'Z' ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp));
        } else {
            core::append_lower(out, cp);
        }
    }
    return out;
}

const NamedEntry* find_named_entry(std::span<const NamedEntry> entries, std::string_view name) {
    const std::string query = normalise_entry_name(name);
    for (const NamedEntry& e : entries)
        if (normalise_entry_name(e.name) == query) return &e;
    return nullptr;
}

std::string join_names(std::span<const NamedEntry> entries) {
    std::string out;
    for (const NamedEntry& e : entries) {
        if (!out.empty() || &e != entries.data()) out += ", ";
        out += e.name;
    }
    return out;
}

}  // namespace daw::dsp
