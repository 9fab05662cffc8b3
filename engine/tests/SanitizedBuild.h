// Whether these tests are built with AddressSanitizer or ThreadSanitizer (the sanitizer
// pass). There every run of the machine is several times slower, so the long sweeps take a
// share of their moments; the plain pass takes them all.
#pragma once

namespace testing_support
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif
} // namespace testing_support
