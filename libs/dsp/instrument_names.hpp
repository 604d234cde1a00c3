#pragma once
// The three built-in instruments, their presets, and forgiving name lookups over them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daw::dsp {

// A preset of an instrument or an example patch. Example patches and default presets carry no
// values; the others name the parameters they set.
struct NamedEntry {
    std::string name;
    std::string description;
    std::vector<std::pair<std::uint32_t, double>> values;  // parameter id, value

    bool operator==(const NamedEntry&) const = default;
};

struct InstrumentEntry {
    std::string key;           // synth, patch, drums
    std::string plugin_id;     // com.plovatek.synth, ...
    std::string display_name;  // Plovatek Synth, ...
    std::string description;
    std::uint32_t param_count = 0;  // size of the instrument's parameter table
    std::vector<NamedEntry> presets;

    bool operator==(const InstrumentEntry&) const = default;
};

// The table of built-in instruments: synth, patch, drums, in that order.
std::span<const InstrumentEntry> builtin_instruments();

// By key or display name (ASCII case ignored) or by plug-in identifier (exact); null when none.
const InstrumentEntry* builtin_instrument_kind(std::string_view name);

// Spaces, hyphens and underscores removed, every other character lower-cased (full Unicode
// mapping, which can yield several characters).
std::string normalise_entry_name(std::string_view name);

struct ParamSpec;
// The instrument's parameter table.
std::span<const ParamSpec> instrument_param_table(const InstrumentEntry& instrument);
// Every parameter of the instrument in table order: the preset's value where it names the
// parameter, else the default (no preset: every default); limited to the range, stepped ones
// rounded.
std::vector<std::pair<std::uint32_t, double>> preset_parameter_values(const InstrumentEntry& instrument,
                                                                      const NamedEntry* preset);

// The first entry whose normalised name equals the normalised query; null when none.
const NamedEntry* find_named_entry(std::span<const NamedEntry> entries, std::string_view name);

// The entries' names in list order, joined by ", ".
std::string join_names(std::span<const NamedEntry> entries);

}  // namespace daw::dsp
