#pragma once
// The phase vocoder's per-bin phase work in forms the compiler can vectorise: no library calls,
// no branches, rounding by the 1.5 x 2^52 trick (exact for |x| < 2^51, ties to even). Each is
// within a few units in the last place of the library function over the ranges the vocoder
// feeds it. (Vectorising also needs -fno-trapping-math and -fno-math-errno on the caller.)
#include <cmath>
#include <numbers>

namespace daw::dsp {

inline constexpr double kRoundMagic = 6755399441055744.0;

inline double round_to_integer(double x) { return (x + kRoundMagic) - kRoundMagic; }

inline double floor_of(double x) {
    const double r = round_to_integer(x);
    return r > x ? r - 1.0 : r;
}

// Maps to [-pi, pi). The half-open end matters: the edge bins' phases are often exactly 0 or pi.
inline double princarg(double x) {
    constexpr double kPi = std::numbers::pi, kTwoPi = 2.0 * std::numbers::pi;
    return x - kTwoPi * floor_of((x + kPi) / kTwoPi);
}

// Sine and cosine for |x| below about 1e6: reduction by pi/2 in two parts, then the minimax
// polynomials of the Cephes library on [-pi/4, pi/4].
inline void sin_cos(double x, double& sine, double& cosine) {
    constexpr double kPio2High = 1.57079632673412561417e+00;  // first 33 bits of pi/2
    constexpr double kPio2Low = 6.07710050650619224932e-11;   // pi/2 - kPio2High
    const double q = round_to_integer(x * (2.0 / std::numbers::pi));
    const double r = (x - q * kPio2High) - q * kPio2Low;
    const double z = r * r;
    const double sp = ((((( 1.58962301576546568060e-10 * z - 2.50507477628578072866e-8) * z + 2.75573136213857245213e-6) *
                          z - 1.98412698295895385996e-4) * z + 8.33333333332211858878e-3) * z - 1.66666666666666307295e-1);
    const double cp = (((((-1.13585365213876817300e-11 * z + 2.08757008419747316778e-9) * z - 2.75573141792967388112e-7) *
                          z + 2.48015872888517045348e-5) * z - 1.38888888888730564116e-3) * z + 4.16666666666665929218e-2);
    const double s = r + r * z * sp;
    const double c = 1.0 - 0.5 * z + z * z * cp;
    // The quadrant q mod 4 as -2..2 (-2 and 2 are the same quadrant).
    const double n = q - 4.0 * round_to_integer(q * 0.25);
    const bool odd = n == 1.0 || n == -1.0;
    const double a = odd ? c : s;
    const double b = odd ? s : c;
    sine = (n == -1.0 || n == 2.0 || n == -2.0) ? -a : a;
    cosine = (n == 1.0 || n == 2.0 || n == -2.0) ? -b : b;
}

// atan2(y, x) for finite arguments, through atan of min/max on [0, 1]: the Cephes rational
// approximation on [0, 0.66] and the (t - 1) / (t + 1) reduction above; signed zeros give
// atan2's +-0 and +-pi.
inline double phase_of(double y, double x) {
    constexpr double kPi = std::numbers::pi;
    constexpr double kMoreBits = 6.123233995736765886130e-17;  // pi/4 - its double
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double hi = ax > ay ? ax : ay, lo = ax > ay ? ay : ax;
    const double a = lo / (hi > 0.0 ? hi : 1.0);  // both divisions are safe in every lane
    const bool reduced = a > 0.66;
    const double folded = (a - 1.0) / (a + 1.0);
    const double t = reduced ? folded : a;
    const double z = t * t;
    const double p = (((-8.750608600031904122785e-1 * z - 1.615753718733365076637e1) * z - 7.500855792314704667340e1) * z -
                      1.228866684490136173410e2) * z - 6.485021904942025371773e1;
    const double q = ((((z + 2.485846490142306297962e1) * z + 1.650270098316988542046e2) * z + 4.328810604912902668951e2) *
                      z + 4.853903996359136964868e2) * z + 1.945506571482613964425e2;
    double r = t + t * z * p / q;
    r = reduced ? r + (kPi / 4.0 + 0.5 * kMoreBits) : r;
    r = ay > ax ? kPi / 2.0 - r : r;
    r = std::copysign(1.0, x) < 0.0 ? kPi - r : r;  // -0 counts as negative, as in atan2
    return std::copysign(r, y);
}

}  // namespace daw::dsp
