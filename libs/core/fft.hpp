#pragma once
// One FFT for the whole system, over FFTW: f32 and f64, complex and real, any length.
// Transforms are unnormalised in both directions (inverse(forward(x)) == n * x).
// Plans are made once per (precision, kind, length) under one lock and kept for the life of the
// process; executing a plan object never allocates or locks, so it may run in the audio callback.
#include <complex>
#include <cstddef>
#include <span>

namespace daw::core {

// Values laid out as FFTW's vector code wants them. A transform from one such buffer into
// another runs a plan made for that layout, which works on the data where it lies; on any other
// arrays FFTW first copies them into aligned scratch and back.
template <class T>
class FftBuffer {
public:
    explicit FftBuffer(std::size_t n = 0);
    FftBuffer(FftBuffer&& other) noexcept : data_(other.data_), n_(other.n_) {
        other.data_ = nullptr;
        other.n_ = 0;
    }
    FftBuffer& operator=(FftBuffer&& other) noexcept;
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
    ~FftBuffer();

    std::size_t size() const { return n_; }
    std::complex<T>* data() { return data_; }
    const std::complex<T>* data() const { return data_; }
    // The values as 2 × size() reals, each value's real part and then its imaginary part.
    T* reals() { return reinterpret_cast<T*>(data_); }
    const T* reals() const { return reinterpret_cast<const T*>(data_); }
    std::complex<T>& operator[](std::size_t i) { return data_[i]; }
    const std::complex<T>& operator[](std::size_t i) const { return data_[i]; }

private:
    std::complex<T>* data_ = nullptr;
    std::size_t n_ = 0;
};

template <class T>
class ComplexFft {
public:
    explicit ComplexFft(std::size_t n);  // plans (or takes from the cache) outside real-time code
    std::size_t size() const { return n_; }
    // in and out hold size() values; they may be the same array.
    void forward(const std::complex<T>* in, std::complex<T>* out) const;
    void inverse(const std::complex<T>* in, std::complex<T>* out) const;
    // in and out hold size() values (the same buffer runs in place, with FFTW's copies).
    void forward(const FftBuffer<T>& in, FftBuffer<T>& out) const;

private:
    std::size_t n_;
    void* fwd_[2];  // [out of place, in place]
    void* inv_[2];
    void* fwd_aligned_;  // out of place, between FftBuffers
};

extern template class FftBuffer<float>;
extern template class FftBuffer<double>;

template <class T>
class RealFft {
public:
    explicit RealFft(std::size_t n);
    // Plans only the forward transform between FftBuffers: a third of the planning, for code
    // that calls nothing else (the other calls then do nothing).
    struct BuffersOnly {};
    RealFft(std::size_t n, BuffersOnly);
    std::size_t size() const { return n_; }
    std::size_t spectrum_size() const { return n_ / 2 + 1; }
    // in: size() samples; out: spectrum_size() bins. The input is left untouched.
    void forward(const T* in, std::complex<T>* out) const;
    // in: at least size() samples as in.reals(); out: spectrum_size() bins. Runs a plan made for
    // FftBuffers, which works on them where they lie, several times faster than on other arrays.
    void forward(const FftBuffer<T>& in, FftBuffer<T>& out) const;
    // in: spectrum_size() bins (left untouched); out: size() samples.
    void inverse(const std::complex<T>* in, T* out) const;

private:
    std::size_t n_;
    void* fwd_;
    void* inv_;
    void* fwd_aligned_;  // between FftBuffers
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
