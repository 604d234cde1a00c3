#pragma once
// The names of the drag-and-drop payloads that travel between views, so the view that offers one
// and the view that takes it agree without depending on each other.
namespace daw::shell {

// One file from the audio browser: its path as UTF-8 bytes (no terminating zero).
inline constexpr const char* kBrowserFilePayload = "browser-file";

}  // namespace daw::shell
