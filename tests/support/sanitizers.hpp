#pragma once

namespace vemra::test {

// Whether this build runs under a sanitizer. The slow end-to-end cases run
// in the plain build only; what they prove about threads and memory is
// proved under the sanitizers by faster tests of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
inline constexpr bool sanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool sanitized = false;
#endif

// Whether this build runs under ThreadSanitizer, whose processes run many
// times slower than a parent would wait for.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool threadSanitized = true;
#elif defined(__has_feature)
inline constexpr bool threadSanitized = __has_feature(thread_sanitizer);
#else
inline constexpr bool threadSanitized = false;
#endif

} // namespace vemra::test
