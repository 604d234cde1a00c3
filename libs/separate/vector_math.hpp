#pragma once
// The element-by-element functions of the network over whole rows, written so that the compiler
// turns each loop into vector instructions: the library functions work one value at a time and
// took a quarter of a separation. exp, tanh and the gate stay within a few units in the last
// place of float of the library functions, the GELU within 1e-6 of its size (of 1 where smaller).
#include <cstddef>

namespace daw::separate {

// Each row of `count` values turned into its softmax.
void softmax_rows(float* rows, std::size_t row_count, std::size_t count);

// The exact GELU, x (1 + erf(x / sqrt 2)) / 2, in place.
void gelu(float* values, std::size_t count);

// tanh, in place.
void tanh_in_place(float* values, std::size_t count);

// out[i] = a[i] x sigmoid(b[i]).
void gated(const float* a, const float* b, float* out, std::size_t count);

// The scalar forms, for single values and for checking the rows.
float exp_approx(float x);
float erf_approx(float x);
float tanh_approx(float x);

}  // namespace daw::separate
