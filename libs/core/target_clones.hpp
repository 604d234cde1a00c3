#pragma once
// Functions built for several instruction sets, the widest that the processor runs taken at the
// first call. GCC's target_clones would pick by the compiler runtime's model of the processor,
// which that runtime builds at every program start from a dozen CPUID questions; on a virtual
// machine each question is a trip to the hypervisor (4 us here: 60 us of every start). The C
// library has asked them once already, for its own choices, and answers from what it keeps.
//
//   namespace { DAW_ISA_BODY double peak_of(std::span<const float> x) { ... } }
//   double sample_peak(std::span<const float> x) { return core::Avx512OrAvx2<&peak_of>::call(x); }
//
// The body is inlined into each version, so that it, and what it inlines, is compiled for that
// version's instructions.
#include <atomic>
#include <utility>

// The C library's header declares its functions with C's _Bool, which clang refuses in C++; the
// builds by clang (the fuzz targets) keep the baseline.
#if defined(__x86_64__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define DAW_ISA_KNOWN 1
#else
#define DAW_ISA_KNOWN 0
#endif

#define DAW_ISA_BODY [[gnu::always_inline]] inline

namespace daw::core {

#if DAW_ISA_KNOWN
inline bool cpu_runs_avx2() { return CPU_FEATURE_ACTIVE(AVX2); }
inline bool cpu_runs_avx512f() { return CPU_FEATURE_ACTIVE(AVX512F); }
inline bool cpu_runs_x86_64_v3() {
    return CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) &&
           CPU_FEATURE_ACTIVE(F16C) && CPU_FEATURE_ACTIVE(FMA) && CPU_FEATURE_ACTIVE(LZCNT) && CPU_FEATURE_ACTIVE(MOVBE) &&
           CPU_FEATURE_ACTIVE(OSXSAVE);
}
inline bool cpu_runs_x86_64_v4() {
    return cpu_runs_x86_64_v3() && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
           CPU_FEATURE_ACTIVE(AVX512CD) && CPU_FEATURE_ACTIVE(AVX512DQ) && CPU_FEATURE_ACTIVE(AVX512VL);
}
#endif

}  // namespace daw::core

// Name<&body>::call(...) runs `body` as the baseline build has it.
#define DAW_ISA_PLAIN(Name)                                                                         \
    template <auto Body, class = decltype(Body)>                                                    \
    struct Name;                                                                                    \
    template <auto Body, class R, class... A>                                                       \
    struct Name<Body, R (*)(A...)> {                                                                \
        static R call(A... a) { return Body(std::forward<A>(a)...); }                               \
    };

// Name<&body>: the versions of `body` for the WIDE and NARROW instruction sets (or WIDE alone)
// and the baseline; Name<&body>::call(...) runs the widest of them that the processor runs. The
// choice is kept in a word set at the first call: no lock and no allocation, so the audio thread
// may make that call.
#if DAW_ISA_KNOWN
#define DAW_ISA_CHOICE(Name, VERSIONS, choose)                                                      \
    template <auto Body, class = decltype(Body)>                                                    \
    struct Name;                                                                                    \
    template <auto Body, class R, class... A>                                                       \
    struct Name<Body, R (*)(A...)> {                                                                \
        using Fn = R (*)(A...);                                                                     \
        VERSIONS                                                                                    \
        static R base(A... a) { return Body(std::forward<A>(a)...); }                               \
        static R call(A... a) {                                                                     \
            static constinit std::atomic<Fn> chosen{nullptr};                                       \
            Fn fn = chosen.load(std::memory_order_relaxed);                                         \
            if (!fn) {                                                                              \
                fn = choose;                                                                        \
                chosen.store(fn, std::memory_order_relaxed);                                        \
            }                                                                                       \
            return fn(std::forward<A>(a)...);                                                       \
        }                                                                                           \
    };
#define DAW_ISA_VERSION(name, TARGET) \
    [[gnu::target(TARGET)]] static R name(A... a) { return Body(std::forward<A>(a)...); }
#define DAW_ISA_TWO(Name, WIDE, runs_wide, NARROW, runs_narrow)                                     \
    DAW_ISA_CHOICE(Name, DAW_ISA_VERSION(wide, WIDE) DAW_ISA_VERSION(narrow, NARROW),                \
                   runs_wide() ? &wide : runs_narrow() ? &narrow : &base)
#define DAW_ISA_ONE(Name, WIDE, runs_wide) \
    DAW_ISA_CHOICE(Name, DAW_ISA_VERSION(wide, WIDE), runs_wide() ? &wide : &base)
#else
#define DAW_ISA_TWO(Name, WIDE, runs_wide, NARROW, runs_narrow) DAW_ISA_PLAIN(Name)
#define DAW_ISA_ONE(Name, WIDE, runs_wide) DAW_ISA_PLAIN(Name)
#endif

namespace daw::core {
DAW_ISA_PLAIN(Baseline)
DAW_ISA_TWO(Avx512OrAvx2, "avx512f", cpu_runs_avx512f, "avx2", cpu_runs_avx2)
DAW_ISA_ONE(Avx2, "avx2", cpu_runs_avx2)
DAW_ISA_TWO(X86_64_V4OrV3, "arch=x86-64-v4", cpu_runs_x86_64_v4, "arch=x86-64-v3", cpu_runs_x86_64_v3)
}  // namespace daw::core
