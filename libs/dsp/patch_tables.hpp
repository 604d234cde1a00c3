#pragma once
// The fixed vocabulary of the patch language: inputs, settings, units, functions, operation codes
// and node kinds. The reference text, the compiler and the voice runtime all read these tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace daw::dsp {

enum class PatchOpCode : std::uint8_t {
    Neg = 0, Add, Sub, Mul, Div, Pow, Abs, Tanh, Exp, Sqrt,
    Floor, Db, St, Min, Max, Gt, Lt, Drive, Clamp, Mix,
};

enum class PatchNodeKind : std::uint8_t {
    Sine = 0, Saw, Square, Tri, Phasor, Noise, Adsr, Ar, Ad, Decay,
    Lp, Hp, Bp, Notch, Lp24, Hp24, Slew, Comb,
};

inline constexpr std::size_t kPatchFixedSlots = 17;  // inputs 0..8, macros 9..16
inline constexpr std::uint16_t kPatchFirstMacroSlot = 9;
inline constexpr std::size_t kPatchMaxSlots = 65535;
inline constexpr std::size_t kPatchMaxInstructions = 4096;
inline constexpr std::size_t kPatchMaxNodes = 256;
inline constexpr std::size_t kPatchMaxCombs = 8;
inline constexpr std::size_t kPatchMaxParams = 8;
inline constexpr std::uint64_t kPatchCombSamples = 19204;  // each comb's share of the voice buffer

struct PatchInput {
    std::string_view name;
    std::string_view description;
};

struct PatchSetting {
    std::string_view name;
    double smallest;
    double largest;
    double default_value;
    std::string_view description;
};

struct PatchUnit {
    std::string_view name;
    std::string_view description;
};

struct PatchArg {
    std::string_view name;
    std::optional<double> default_value;  // absent: required
};

struct PatchFunction {
    std::string_view name;
    std::array<PatchArg, 4> args;
    std::uint8_t arg_count;
    bool is_node;
    std::uint8_t code;  // PatchNodeKind when is_node, else PatchOpCode
    std::string_view description;

    std::span<const PatchArg> arguments() const { return {args.data(), arg_count}; }
    std::size_t required_count() const {
        std::size_t n = 0;
        while (n < arg_count && !args[n].default_value) ++n;
        return n;
    }
};

// The nine per-note inputs in slot order (slots 0..8).
std::span<const PatchInput> patch_inputs();
// voices, glide, bend_range.
std::span<const PatchSetting> patch_settings();
// The units in the order messages and the reference text list them.
std::span<const PatchUnit> patch_units();
// The 34 functions in reference order.
std::span<const PatchFunction> patch_functions();

const PatchFunction* find_patch_function(std::string_view name);
const PatchSetting* find_patch_setting(std::string_view name);

// The value of `x` written with `unit` (matched case-insensitively; `k` is kilohertz), or
// nothing for an unknown unit.
std::optional<double> apply_patch_unit(std::string_view unit, double x);

// "ms, s, hz, khz, db, st, ct, %"
std::string_view patch_unit_list();

// "freq, pm = 0": the argument list as the reference text and the messages write it.
std::string patch_argument_text(const PatchFunction& function);

// The formula of one operation. The compiler folds constants with T = double; the voice runtime
// evaluates with T = float.
template <class T>
T apply_patch_op(PatchOpCode code, T a, T b, T c) {
    using std::isnan;
    const auto max_of = [](T x, T y) { return (x > y || isnan(y)) ? x : y; };
    switch (code) {
        case PatchOpCode::Neg: return -a;
        case PatchOpCode::Add: return a + b;
        case PatchOpCode::Sub: return a - b;
        case PatchOpCode::Mul: return a * b;
        case PatchOpCode::Div: return std::abs(b) < T(1e-12) ? T(0) : a / b;
        case PatchOpCode::Pow: return std::pow(a, b);
        case PatchOpCode::Abs: return std::abs(a);
        case PatchOpCode::Tanh: return std::tanh(a);
        case PatchOpCode::Exp: return std::exp(a < T(80) ? a : T(80));
        case PatchOpCode::Sqrt: return std::sqrt(a > T(0) ? a : T(0));
        case PatchOpCode::Floor: return std::floor(a);
        case PatchOpCode::Db: return std::pow(T(10), (a < T(120) ? a : T(120)) / T(20));
        case PatchOpCode::St: {
            const T st = a < T(-240) ? T(-240) : (a > T(240) ? T(240) : a);
            return std::pow(T(2), st / T(12));
        }
        case PatchOpCode::Min: return (a < b || isnan(b)) ? a : b;
        case PatchOpCode::Max: return max_of(a, b);
        case PatchOpCode::Gt: return a > b ? T(1) : T(0);
        case PatchOpCode::Lt: return a < b ? T(1) : T(0);
        case PatchOpCode::Drive: {
            const T t = b < T(0) ? T(0) : (b > T(1) ? T(1) : b);
            if (t == T(0)) return a;
            const T k = T(8) * t + T(1);
            return std::tanh(a * k) / std::tanh(k);
        }
        case PatchOpCode::Clamp: {
            const T m = max_of(a, b);
            return (isnan(c) || m < c) ? m : c;
        }
        case PatchOpCode::Mix: return (b - a) * c + a;
    }
    return T(0);
}

}  // namespace daw::dsp
