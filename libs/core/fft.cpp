#include "core/fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <new>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "core/shared_library.hpp"

namespace daw::core {
namespace {

// FFTW is opened at the first plan or buffer rather than at start (see shared_library.hpp). Each
// precision is a library of its own, with the same functions under its own prefix.
#define DAW_FFTW_FUNCTIONS(X, p)                                                                               \
    X(p##plan_dft_1d) X(p##plan_dft_r2c_1d) X(p##plan_dft_c2r_1d) X(p##alloc_complex) X(p##free) X(p##execute_dft) \
    X(p##execute_dft_r2c) X(p##execute_dft_c2r)
#define DAW_FFTW_DOUBLE(X) DAW_FFTW_FUNCTIONS(X, fftw_)
#define DAW_FFTW_FLOAT(X) DAW_FFTW_FUNCTIONS(X, fftwf_)

struct DoubleFftw {
    DAW_FFTW_DOUBLE(DAW_LIBRARY_MEMBER)
};
struct FloatFftw {
    DAW_FFTW_FLOAT(DAW_LIBRARY_MEMBER)
};

const DoubleFftw& fftw() {
    static const DoubleFftw table =
        load_library_table<DoubleFftw>("libfftw3.so.3", DAW_LIBRARY_FILL(DoubleFftw, DAW_FFTW_DOUBLE));
    return table;
}

const FloatFftw& fftwf() {
    static const FloatFftw table =
        load_library_table<FloatFftw>("libfftw3f.so.3", DAW_LIBRARY_FILL(FloatFftw, DAW_FFTW_FLOAT));
    return table;
}

enum class Kind { ComplexForward, ComplexInverse, RealForward, RealInverse, ComplexForwardAligned, RealForwardAligned };

std::mutex g_plan_lock;

// FFTW's planner is not thread-safe; every plan is made here, under the one lock. Plans are made
// with FFTW_UNALIGNED so they can run on any arrays through the new-array execute functions,
// except the aligned kinds, made on FFTW's own allocations for FftBuffers only.
template <class T>
void* cached_plan(Kind kind, std::size_t n, bool in_place) {
    using Key = std::tuple<int, std::size_t, bool>;
    static std::map<Key, void*> plans;
    std::lock_guard lock(g_plan_lock);
    Key key{static_cast<int>(kind), n, in_place};
    if (auto it = plans.find(key); it != plans.end()) return it->second;
    const bool aligned = kind == Kind::ComplexForwardAligned || kind == Kind::RealForwardAligned;
    const unsigned flags = FFTW_ESTIMATE | (aligned ? 0u : unsigned{FFTW_UNALIGNED});
    const int len = static_cast<int>(n);
    void* plan = nullptr;
    if constexpr (std::is_same_v<T, double>) {
        std::vector<fftw_complex> a(n + 1), b(n + 1);
        std::vector<double> r(n + 1);
        switch (kind) {
            case Kind::ComplexForward:
                plan = fftw().fftw_plan_dft_1d(len, a.data(), in_place ? a.data() : b.data(), FFTW_FORWARD, flags);
                break;
            case Kind::ComplexInverse:
                plan = fftw().fftw_plan_dft_1d(len, a.data(), in_place ? a.data() : b.data(), FFTW_BACKWARD, flags);
                break;
            case Kind::RealForward: plan = fftw().fftw_plan_dft_r2c_1d(len, r.data(), a.data(), flags | FFTW_PRESERVE_INPUT); break;
            case Kind::RealInverse: plan = fftw().fftw_plan_dft_c2r_1d(len, a.data(), r.data(), flags | FFTW_PRESERVE_INPUT); break;
            case Kind::ComplexForwardAligned: {
                fftw_complex* in = fftw().fftw_alloc_complex(n);
                fftw_complex* out = fftw().fftw_alloc_complex(n);
                plan = fftw().fftw_plan_dft_1d(len, in, out, FFTW_FORWARD, flags);
                fftw().fftw_free(in);
                fftw().fftw_free(out);
                break;
            }
            case Kind::RealForwardAligned: {
                fftw_complex* in = fftw().fftw_alloc_complex(n / 2 + 1);
                fftw_complex* out = fftw().fftw_alloc_complex(n / 2 + 1);
                plan = fftw().fftw_plan_dft_r2c_1d(len, reinterpret_cast<double*>(in), out, flags);
                fftw().fftw_free(in);
                fftw().fftw_free(out);
                break;
            }
        }
    } else {
        std::vector<fftwf_complex> a(n + 1), b(n + 1);
        std::vector<float> r(n + 1);
        switch (kind) {
            case Kind::ComplexForward:
                plan = fftwf().fftwf_plan_dft_1d(len, a.data(), in_place ? a.data() : b.data(), FFTW_FORWARD, flags);
                break;
            case Kind::ComplexInverse:
                plan = fftwf().fftwf_plan_dft_1d(len, a.data(), in_place ? a.data() : b.data(), FFTW_BACKWARD, flags);
                break;
            case Kind::RealForward: plan = fftwf().fftwf_plan_dft_r2c_1d(len, r.data(), a.data(), flags | FFTW_PRESERVE_INPUT); break;
            case Kind::RealInverse: plan = fftwf().fftwf_plan_dft_c2r_1d(len, a.data(), r.data(), flags | FFTW_PRESERVE_INPUT); break;
            case Kind::ComplexForwardAligned: {
                fftwf_complex* in = fftwf().fftwf_alloc_complex(n);
                fftwf_complex* out = fftwf().fftwf_alloc_complex(n);
                plan = fftwf().fftwf_plan_dft_1d(len, in, out, FFTW_FORWARD, flags);
                fftwf().fftwf_free(in);
                fftwf().fftwf_free(out);
                break;
            }
            case Kind::RealForwardAligned: {
                fftwf_complex* in = fftwf().fftwf_alloc_complex(n / 2 + 1);
                fftwf_complex* out = fftwf().fftwf_alloc_complex(n / 2 + 1);
                plan = fftwf().fftwf_plan_dft_r2c_1d(len, reinterpret_cast<float*>(in), out, flags);
                fftwf().fftwf_free(in);
                fftwf().fftwf_free(out);
                break;
            }
        }
    }
    plans.emplace(key, plan);
    return plan;
}

template <class T>
void run_complex(void* const* plans, const std::complex<T>* in, std::complex<T>* out) {
    void* plan = plans[in == out ? 1 : 0];
    if constexpr (std::is_same_v<T, double>) {
        fftw().fftw_execute_dft(static_cast<fftw_plan>(plan), reinterpret_cast<fftw_complex*>(const_cast<std::complex<T>*>(in)),
                         reinterpret_cast<fftw_complex*>(out));
    } else {
        fftwf().fftwf_execute_dft(static_cast<fftwf_plan>(plan),
                          reinterpret_cast<fftwf_complex*>(const_cast<std::complex<T>*>(in)),
                          reinterpret_cast<fftwf_complex*>(out));
    }
}

}  // namespace

template <class T>
FftBuffer<T>::FftBuffer(std::size_t n) : n_(n) {
    if (n == 0) return;
    if constexpr (std::is_same_v<T, double>) {
        data_ = reinterpret_cast<std::complex<T>*>(fftw().fftw_alloc_complex(n));
    } else {
        data_ = reinterpret_cast<std::complex<T>*>(fftwf().fftwf_alloc_complex(n));
    }
    if (!data_) throw std::bad_alloc();
    std::fill_n(data_, n, std::complex<T>{});
}

template <class T>
FftBuffer<T>& FftBuffer<T>::operator=(FftBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(n_, other.n_);
    return *this;
}

template <class T>
FftBuffer<T>::~FftBuffer() {
    if (!data_) return;  // nothing of FFTW's, which may not be open
    if constexpr (std::is_same_v<T, double>) {
        fftw().fftw_free(data_);
    } else {
        fftwf().fftwf_free(data_);
    }
}

template <class T>
ComplexFft<T>::ComplexFft(std::size_t n) : n_(n) {
    for (int ip = 0; ip < 2; ++ip) {
        fwd_[ip] = n ? cached_plan<T>(Kind::ComplexForward, n, ip == 1) : nullptr;
        inv_[ip] = n ? cached_plan<T>(Kind::ComplexInverse, n, ip == 1) : nullptr;
    }
    fwd_aligned_ = n ? cached_plan<T>(Kind::ComplexForwardAligned, n, false) : nullptr;
}

template <class T>
void ComplexFft<T>::forward(const FftBuffer<T>& in, FftBuffer<T>& out) const {
    if (!n_) return;
    if (in.data() == out.data()) return forward(in.data(), out.data());
    void* const plans[2] = {fwd_aligned_, nullptr};
    run_complex<T>(plans, in.data(), out.data());
}

template <class T>
void ComplexFft<T>::forward(const std::complex<T>* in, std::complex<T>* out) const {
    if (n_) run_complex<T>(fwd_, in, out);
}

template <class T>
void ComplexFft<T>::inverse(const std::complex<T>* in, std::complex<T>* out) const {
    if (n_) run_complex<T>(inv_, in, out);
}

template <class T>
RealFft<T>::RealFft(std::size_t n)
    : n_(n),
      fwd_(n ? cached_plan<T>(Kind::RealForward, n, false) : nullptr),
      inv_(n ? cached_plan<T>(Kind::RealInverse, n, false) : nullptr),
      fwd_aligned_(n ? cached_plan<T>(Kind::RealForwardAligned, n, false) : nullptr) {}

template <class T>
RealFft<T>::RealFft(std::size_t n, BuffersOnly)
    : n_(n), fwd_(nullptr), inv_(nullptr), fwd_aligned_(n ? cached_plan<T>(Kind::RealForwardAligned, n, false) : nullptr) {}

template <class T>
void RealFft<T>::forward(const T* in, std::complex<T>* out) const {
    if (!fwd_) return;
    if constexpr (std::is_same_v<T, double>) {
        fftw().fftw_execute_dft_r2c(static_cast<fftw_plan>(fwd_), const_cast<double*>(in), reinterpret_cast<fftw_complex*>(out));
    } else {
        fftwf().fftwf_execute_dft_r2c(static_cast<fftwf_plan>(fwd_), const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
    }
}

template <class T>
void RealFft<T>::forward(const FftBuffer<T>& in, FftBuffer<T>& out) const {
    if (!n_) return;
    T* reals = const_cast<T*>(in.reals());
    if constexpr (std::is_same_v<T, double>) {
        fftw().fftw_execute_dft_r2c(static_cast<fftw_plan>(fwd_aligned_), reals, reinterpret_cast<fftw_complex*>(out.data()));
    } else {
        fftwf().fftwf_execute_dft_r2c(static_cast<fftwf_plan>(fwd_aligned_), reals, reinterpret_cast<fftwf_complex*>(out.data()));
    }
}

template <class T>
void RealFft<T>::inverse(const std::complex<T>* in, T* out) const {
    if (!inv_) return;
    if constexpr (std::is_same_v<T, double>) {
        fftw().fftw_execute_dft_c2r(static_cast<fftw_plan>(inv_),
                             reinterpret_cast<fftw_complex*>(const_cast<std::complex<T>*>(in)), out);
    } else {
        fftwf().fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inv_),
                              reinterpret_cast<fftwf_complex*>(const_cast<std::complex<T>*>(in)), out);
    }
}

template class FftBuffer<float>;
template class FftBuffer<double>;
template class ComplexFft<float>;
template class ComplexFft<double>;
template class RealFft<float>;
template class RealFft<double>;

void fft_forward(std::span<std::complex<double>> d) { ComplexFft<double>(d.size()).forward(d.data(), d.data()); }
void fft_inverse(std::span<std::complex<double>> d) { ComplexFft<double>(d.size()).inverse(d.data(), d.data()); }
void fft_forward(std::span<std::complex<float>> d) { ComplexFft<float>(d.size()).forward(d.data(), d.data()); }
void fft_inverse(std::span<std::complex<float>> d) { ComplexFft<float>(d.size()).inverse(d.data(), d.data()); }

}  // namespace daw::core
