#pragma once
// Functions built for several instruction sets, one of them picked at load by an ifunc resolver.
// ThreadSanitizer instruments that resolver, which the loader runs before the sanitizer's runtime
// is up, and the program dies before main: those builds keep the plain version.
#if defined(__SANITIZE_THREAD__)
#define DAW_TARGET_CLONES(...)
#else
#define DAW_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
