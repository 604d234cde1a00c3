#pragma once
// The writer of an audio recording: a thread that drains the input capture's record buffer into
// a 32-bit float WAV file every 10 ms, keeps a coarse peak preview for the window, and rewrites
// the file's header every second, so that a program that dies mid-take leaves a readable
// temporary file beside the destination. The file gets its name only when the recording ends.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graph/live_input.hpp"
#include "model/ids.hpp"

namespace daw::script {

inline constexpr std::size_t kPreviewFrames = 256;

// Shared between the writer thread and the window.
struct RecordingPreview {
    std::mutex lock;
    // Per 256 frames written: minimum and maximum left, minimum and maximum right.
    std::vector<std::array<float, 4>> peaks;
    model::TrackId track;
    std::uint16_t channels = 2;
};

struct AudioRecorder {
    std::filesystem::path path;
    std::shared_ptr<RecordingPreview> preview;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    model::TrackId track;
    // Written by the writer thread before it ends: frames written, or its error.
    std::shared_ptr<std::optional<std::expected<std::uint64_t, std::string>>> outcome =
        std::make_shared<std::optional<std::expected<std::uint64_t, std::string>>>();
    std::thread writer;

    AudioRecorder() = default;
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;
    // A session that ends mid-take still finishes the file.
    ~AudioRecorder();
};

// Starts the writer thread ("daw-recorder") for `channels` (1: the left input alone) at `rate`.
std::expected<std::shared_ptr<AudioRecorder>, std::string> start_audio_recorder(
    std::filesystem::path path, graph::SharedInputCapture capture, std::uint32_t rate, std::uint16_t channels,
    model::TrackId track);

// Stops the writer and waits for it: the frames written (the file then has its name), or
// "the recording writer failed" / "cannot write the recording: {}".
std::expected<std::uint64_t, std::string> finish_audio_recorder(AudioRecorder& recorder);

}  // namespace daw::script
