#pragma once
// One FFT for the whole system, over FFTW: f32 and f64, complex and real, any length.
// Transforms are unnormalised in both directions (inverse(forward(x)) == n * x).
// Plans are made once per (precision, kind, length) under one lock and kept for the life of the
// process; executing a plan object never allocates or locks, so it may run in the audio callback.
#include <complex>
#include <cstddef>
#include <span>

namespace daw::core {

template <class T>
class ComplexFft {
public:
    explicit ComplexFft(std::size_t n);  // plans (or takes from the cache) outside real-time code
    std::size_t size() const { return n_; }
    // in and out hold size() values; they may be the same array.
    void forward(const std::complex<T>* in, std::complex<T>* out) const;
    void inverse(const std::complex<T>* in, std::complex<T>* out) const;

private:
    std::size_t n_;
    void* fwd_[2];  // [out of place, in place]
    void* inv_[2];
};

template <class T>
class RealFft {
public:
    explicit RealFft(std::size_t n);
    std::size_t size() const { return n_; }
    std::size_t spectrum_size() const { return n_ / 2 + 1; }
    // in: size() samples; out: spectrum_size() bins. The input is left untouched.
    void forward(const T* in, std::complex<T>* out) const;
    // in: spectrum_size() bins (left untouched); out: size() samples.
    void inverse(const std::complex<T>* in, T* out) const;

private:
    std::size_t n_;
    void* fwd_;
    void* inv_;
};

extern template class ComplexFft<float>;
extern template class ComplexFft<double>;
extern template class RealFft<float>;
extern template class RealFft<double>;

// Conveniences for offline code.
void fft_forward(std::span<std::complex<double>> data);
void fft_inverse(std::span<std::complex<double>> data);
void fft_forward(std::span<std::complex<float>> data);
void fft_inverse(std::span<std::complex<float>> data);

}  // namespace daw::core
