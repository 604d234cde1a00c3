#pragma once
// The parameter tables of the three built-in instruments, how a value is limited, shown as text
// and read back from text. Row i of a table has the parameter id i + 1.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace daw::dsp {

enum class ParamUnit : std::uint8_t { None, Hertz, Seconds, Decibels, Percent, Semitones, Cents, Octaves, Ratio };

inline constexpr std::uint32_t kParamStepped = 1;  // the host's "stepped" flag, in the second byte of `kind`

struct ParamSpec {
    std::string_view name;
    std::string_view group;
    std::span<const std::string_view> value_names;  // names of the values 0, 1, 2...
    double min = 0, max = 0, default_value = 0;
    std::uint32_t id = 0;
    std::uint32_t kind = 0;  // low byte: ParamUnit; second byte: host parameter flags

    ParamUnit unit() const { return static_cast<ParamUnit>(kind & 0xFF); }
    std::uint32_t flags() const { return (kind >> 8) & 0xFF; }
    bool stepped() const { return (flags() & kParamStepped) != 0; }
};

inline constexpr std::size_t kSynthParamCount = 33;
inline constexpr std::size_t kPatchParamCount = 9;
inline constexpr std::size_t kDrumParamCount = 27;

std::span<const ParamSpec> synth_param_table();
std::span<const ParamSpec> patch_param_table();
std::span<const ParamSpec> drum_param_table();

// NaN gives the default; otherwise limited to min..max; stepped rows round halves away from zero.
double clamp_param(const ParamSpec& spec, double x);

// The row's value name, or the number in the unit's layout ("1.50 kHz", "+7 st", "×1.25").
std::string param_value_to_text(const ParamSpec& spec, double x);

// A typed value: a value name, or a number with an optional unit suffix ("1,5 kHz", "250ms",
// "50%"); none when the text is not understood or not finite.
std::optional<double> param_text_to_value(const ParamSpec& spec, std::string_view text);

// The row with this id in a table, or null.
const ParamSpec* find_param(std::span<const ParamSpec> table, std::uint32_t id);

}  // namespace daw::dsp
