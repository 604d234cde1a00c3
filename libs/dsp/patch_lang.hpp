#pragma once
// The patch language: a patch text compiles into a flat program of numbered single-precision
// slots that a voice evaluates once per sample. Compiling is a pure function of the text.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dsp/patch_tables.hpp"

namespace daw::dsp {

struct PatchError {
    std::string message;
    std::uint64_t line = 0;    // from 1; 0 when the error has no position
    std::uint64_t column = 0;  // from 1, in characters

    std::string to_string() const;  // "line {}, column {}: {}"
    bool operator==(const PatchError&) const = default;
};

struct PatchParam {
    std::string name;
    double default_value = 0;  // within 0..1

    bool operator==(const PatchParam&) const = default;
};

// Result slot = code(a, b, c); operands the operation does not take are 0.
struct PatchOperation {
    PatchOpCode code{};
    std::uint16_t dest = 0;
    std::uint16_t a = 0, b = 0, c = 0;

    bool operator==(const PatchOperation&) const = default;
};

// A stateful node (oscillator, envelope, filter, slew, comb) reading up to four input slots in
// argument order; inputs it does not take are 0.
struct PatchNode {
    PatchNodeKind kind{};
    std::uint16_t dest = 0;
    std::array<std::uint16_t, 4> inputs{};
    std::uint16_t node_index = 0;

    bool operator==(const PatchNode&) const = default;
};

using PatchInstruction = std::variant<PatchOperation, PatchNode>;

struct PatchConstant {
    std::uint16_t slot = 0;
    float value = 0;

    bool operator==(const PatchConstant&) const = default;
};

struct CompiledPatch {
    std::string source;
    std::vector<PatchParam> params;  // knob k drives macro slot 9 + k
    std::vector<PatchInstruction> program;
    std::vector<PatchConstant> constants;
    std::vector<PatchNodeKind> node_kinds;
    std::vector<std::uint64_t> node_offsets;  // a comb's start in the voice's comb buffer, else 0
    std::uint64_t voices = 8;
    double glide = 0;
    double bend_range = 2;
    std::uint64_t slot_count = 0;
    std::uint64_t comb_buffer_len = 0;
    std::uint16_t left = 0;
    std::uint16_t right = 0;

    bool operator==(const CompiledPatch&) const = default;
};

std::expected<CompiledPatch, PatchError> compile_patch(std::string_view text);

// The language reference shown to users, built from the language's tables.
std::string patch_help_text();

// The text of an example patch (saws, pluck, bell, sub, wide_pad, kick), its name matched
// forgivingly (Wide Pad finds wide_pad); nothing for an unknown name.
std::optional<std::string> builtin_patch_text(std::string_view name);

// The example used where a patch instrument has no text of its own.
inline constexpr std::string_view kDefaultPatchExample = "saws";

}  // namespace daw::dsp
