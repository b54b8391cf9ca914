#pragma once
// Guards of tests that wait on real work of a real process (a child program starting or ending).
// Sanitizer builds run that work several times slower, ThreadSanitizer most of all, so the
// guards grow with them; a guard only keeps a broken program from passing or hanging, it never
// measures speed.
#include <chrono>

namespace folvin::test {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FOLVIN_TEST_TSAN 1
#endif
#if __has_feature(address_sanitizer)
#define FOLVIN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FOLVIN_TEST_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FOLVIN_TEST_ASAN 1
#endif

// How many times slower than a plain build this build runs real work.
constexpr int sanitizer_slowdown() {
#if defined(FOLVIN_TEST_TSAN)
    return 10;
#elif defined(FOLVIN_TEST_ASAN)
    return 4;
#else
    return 1;
#endif
}

// A guard for a plain build, grown for a sanitizer build.
constexpr std::chrono::milliseconds scaled_limit(std::chrono::milliseconds plain) { return plain * sanitizer_slowdown(); }

}  // namespace folvin::test
