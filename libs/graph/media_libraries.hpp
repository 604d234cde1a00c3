#pragma once
// The media libraries (containers, codecs, resampling and scaling) are opened by the program
// itself rather than by the loader at start: they and the hundred libraries they pull in cost
// more to load than the rest of a program that may never decode a compressed file.
#include <expected>
#include <string>

namespace daw::graph {

// Opens the five media libraries and looks up every function the system calls in them, once per
// process; every later call gives the first call's result. Safe from any thread: a call made
// while another thread loads waits for that load. Every entry point that decodes, probes or
// encodes through them calls this first and hands its error on: "the media libraries could not
// be loaded: {the loader's reason}".
std::expected<void, std::string> load_media_libraries();

}  // namespace daw::graph
