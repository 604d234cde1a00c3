#include "core/fft.hpp"

#include <fftw3.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace daw::core {
namespace {

enum class Kind { ComplexForward, ComplexInverse, RealForward, RealInverse };

std::mutex g_plan_lock;

// FFTW's planner is not thread-safe; every plan is made here, under the one lock. Plans are made
// with FFTW_UNALIGNED so they can run on any arrays through the new-array execute functions.
template <class T>
void* cached_plan(Kind kind, std::size_t n, bool in_place) {
    using Key = std::tuple<int, std::size_t, bool>;
    static std::map<Key, void*> plans;
    std::lock_guard lock(g_plan_lock);
    Key key{static_cast<int>(kind), n, in_place};
    if (auto it = plans.find(key); it != plans.end()) return it->second;
    const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
    const int len = static_cast<int>(n);
    void* plan = nullptr;
    if constexpr (std::is_same_v<T, double>) {
        std::vector<fftw_complex> a(n + 1), b(n + 1);
        std::vector<double> r(n + 1);
        switch (kind) {
            case Kind::ComplexForward:
                plan = fftw_plan_dft_1d(len, a.data(), in_place ? a.data() : b.data(), FFTW_FORWARD, flags);
                break;
            case Kind::ComplexInverse:
                plan = fftw_plan_dft_1d(len, a.data(), in_place ? a.data() : b.data(), FFTW_BACKWARD, flags);
                break;
            case Kind::RealForward: plan = fftw_plan_dft_r2c_1d(len, r.data(), a.data(), flags | FFTW_PRESERVE_INPUT); break;
            case Kind::RealInverse: plan = fftw_plan_dft_c2r_1d(len, a.data(), r.data(), flags | FFTW_PRESERVE_INPUT); break;
        }
    } else {
        std::vector<fftwf_complex> a(n + 1), b(n + 1);
        std::vector<float> r(n + 1);
        switch (kind) {
            case Kind::ComplexForward:
                plan = fftwf_plan_dft_1d(len, a.data(), in_place ? a.data() : b.data(), FFTW_FORWARD, flags);
                break;
            case Kind::ComplexInverse:
                plan = fftwf_plan_dft_1d(len, a.data(), in_place ? a.data() : b.data(), FFTW_BACKWARD, flags);
                break;
            case Kind::RealForward: plan = fftwf_plan_dft_r2c_1d(len, r.data(), a.data(), flags | FFTW_PRESERVE_INPUT); break;
            case Kind::RealInverse: plan = fftwf_plan_dft_c2r_1d(len, a.data(), r.data(), flags | FFTW_PRESERVE_INPUT); break;
        }
    }
    plans.emplace(key, plan);
    return plan;
}

template <class T>
void run_complex(void* const* plans, const std::complex<T>* in, std::complex<T>* out) {
    void* plan = plans[in == out ? 1 : 0];
    if constexpr (std::is_same_v<T, double>) {
        fftw_execute_dft(static_cast<fftw_plan>(plan), reinterpret_cast<fftw_complex*>(const_cast<std::complex<T>*>(in)),
                         reinterpret_cast<fftw_complex*>(out));
    } else {
        fftwf_execute_dft(static_cast<fftwf_plan>(plan),
                          reinterpret_cast<fftwf_complex*>(const_cast<std::complex<T>*>(in)),
                          reinterpret_cast<fftwf_complex*>(out));
    }
}

}  // namespace

template <class T>
ComplexFft<T>::ComplexFft(std::size_t n) : n_(n) {
    for (int ip = 0; ip < 2; ++ip) {
        fwd_[ip] = n ? cached_plan<T>(Kind::ComplexForward, n, ip == 1) : nullptr;
        inv_[ip] = n ? cached_plan<T>(Kind::ComplexInverse, n, ip == 1) : nullptr;
    }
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
      inv_(n ? cached_plan<T>(Kind::RealInverse, n, false) : nullptr) {}

template <class T>
void RealFft<T>::forward(const T* in, std::complex<T>* out) const {
    if (!n_) return;
    if constexpr (std::is_same_v<T, double>) {
        fftw_execute_dft_r2c(static_cast<fftw_plan>(fwd_), const_cast<double*>(in), reinterpret_cast<fftw_complex*>(out));
    } else {
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(fwd_), const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
    }
}

template <class T>
void RealFft<T>::inverse(const std::complex<T>* in, T* out) const {
    if (!n_) return;
    if constexpr (std::is_same_v<T, double>) {
        fftw_execute_dft_c2r(static_cast<fftw_plan>(inv_),
                             reinterpret_cast<fftw_complex*>(const_cast<std::complex<T>*>(in)), out);
    } else {
        fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inv_),
                              reinterpret_cast<fftwf_complex*>(const_cast<std::complex<T>*>(in)), out);
    }
}

template class ComplexFft<float>;
template class ComplexFft<double>;
template class RealFft<float>;
template class RealFft<double>;

void fft_forward(std::span<std::complex<double>> d) { ComplexFft<double>(d.size()).forward(d.data(), d.data()); }
void fft_inverse(std::span<std::complex<double>> d) { ComplexFft<double>(d.size()).inverse(d.data(), d.data()); }
void fft_forward(std::span<std::complex<float>> d) { ComplexFft<float>(d.size()).forward(d.data(), d.data()); }
void fft_inverse(std::span<std::complex<float>> d) { ComplexFft<float>(d.size()).inverse(d.data(), d.data()); }

}  // namespace daw::core
