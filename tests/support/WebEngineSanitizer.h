#pragma once

// The web engine's own code (Chromium) fails AddressSanitizer's checks as it loads a page (it frees
// objects with a sized delete of another type than it made), so the tests that load pages in it skip
// in the sanitizer build, and only there.
namespace TestSupport {

#ifdef __SANITIZE_ADDRESS__
inline constexpr bool webEngineCannotRunHere = true;
#else
inline constexpr bool webEngineCannotRunHere = false;
#endif
inline constexpr const char* webEngineSkipReason =
    "the web engine's own code fails AddressSanitizer's checks (new-delete-type-mismatch inside Chromium)";

} // namespace TestSupport
