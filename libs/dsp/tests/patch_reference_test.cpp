/*
 * Holds a full copy of the patch language's help text and compares it with what patch_help_text()
 * returns. Any change to a function, default, range or unit in the help must therefore be made
 * here as well. Several of the same facts appear in the error messages pinned by
 * patch_errors_test.cpp, for example the comb signature with feedback = 0.9 and the range voices
 * 1..16, so a changed default can touch both tests.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "dsp/patch_lang.hpp"

namespace daw::dsp {
namespace {

// The text starts directly after the opening bracket, so there is no leading newline, and it ends
// with exactly one because the closing )ref" stands on its own line. Indentation and the non-ASCII
// dashes and dots are part of the comparison. Values in the examples are rounded: -6 dB is
// 10^(-6/20) = 0.501, shown as 0.5, and 7 semitones are 2^(7/12) = 1.498.
constexpr std::string_view kReference = R"ref(A patch is lines of `name = expression` (+ - * / ^, brackets, calls); # starts a comment.
out = … is the voice's sound (or left = … and right = …).
param name = 0.3 declares a knob 0..1 (Macro 1, 2, … in that order; m1..m8 also work).

Inputs:
  pitch — the note's frequency in Hz, with pitch bend and glide
  key — the note's MIDI key with pitch bend and glide (69 = A4)
  vel — velocity 0..1
  gate — 1 while the key (or the sustain pedal) holds the note, then 0
  time — seconds since the note began
  mod — mod wheel (CC 1) 0..1
  at — aftertouch 0..1
  bend — pitch bend -1..1
  rnd — a random number 0..1 drawn for each note
  m1..m8 — the macro knobs 0..1
  pi

Settings (numbers):
  voices = 8 (1..16) — how many notes sound at once; 1 is mono legato
  glide = 0 (0..5) — seconds a mono voice takes to slide to a new note
  bend_range = 2 (0..24) — semitones of a full pitch bend

Functions:
  sine(freq, pm = 0) — sine; pm shifts the phase in cycles (FM)
  lfo(freq, pm = 0) — the same as sine, for slow modulation
  saw(freq) — band-limited saw -1..1
  square(freq, width = 0.5) — band-limited pulse, width 0.01..0.99
  tri(freq) — triangle -1..1
  phasor(freq) — ramp 0..1 (the raw phase)
  noise() — white noise -1..1, its own sequence for each note
  adsr(attack, decay, sustain, release) — envelope 0..1 on the gate: linear attack, decay to sustain and release falling 60 dB in their times
  ar(attack, release) — envelope 0..1: attack while the gate is on, release after
  ad(attack, decay) — envelope 0..1 from the note's start, whatever the gate: attack, then a 60 dB fall in decay
  decay(time) — 1 at the note's start, falling 60 dB in time
  lp(input, cutoff, res = 0) — 12 dB/oct low-pass; res 0..1 (0 Butterworth, 1 Q 30)
  hp(input, cutoff, res = 0) — 12 dB/oct high-pass
  bp(input, cutoff, res = 0) — band-pass, peak 0 dB at Q 0.7
  notch(input, cutoff, res = 0) — band-stop
  lp24(input, cutoff, res = 0) — 24 dB/oct low-pass
  hp24(input, cutoff, res = 0) — 24 dB/oct high-pass
  slew(input, time) — smooths the input with a time constant (s)
  comb(input, freq, feedback = 0.9, damp = 0.2) — feedback delay of 1/freq (down to 10 Hz); damp 0..1 darkens the repeats; noise into it plucks a string
  abs(x) — absolute value
  tanh(x) — soft clipping
  drive(x, amount) — soft clipping that keeps full scale: amount 0 is clean, 1 is hard
  exp(x) — e to the x
  sqrt(x) — square root (0 below 0)
  floor(x) — round down
  db(x) — decibels to gain: db(-6) = 0.5
  st(x) — semitones to a frequency ratio: st(12) = 2
  min(a, b) — the smaller
  max(a, b) — the larger
  pow(a, b) — a to the b
  gt(a, b) — 1 when a > b, else 0
  lt(a, b) — 1 when a < b, else 0
  clamp(x, low, high) — x kept within low..high
  mix(a, b, t) — a at t = 0, b at t = 1

Number units:
  ms — milliseconds, as seconds: 5ms = 0.005
  s — seconds
  hz — hertz
  khz — kilohertz: 2khz = 2000 (also 2k)
  db — decibels as a gain: -6db = 0.5
  st — semitones as a ratio: 7st = 1.498
  ct — cents as a ratio
  % — percent: 30% = 0.3
)ref";

// Compares content, so a single different space or dash fails the test.
TEST(PatchReference, MatchesThePublishedText) { EXPECT_EQ(patch_help_text(), kReference); }

}  // namespace
}  // namespace daw::dsp
