/*
 * Records captured input to a WAV file on a thread of its own and hands the result back to the
 * caller. start_audio_recorder builds the shared state and starts the thread, write_recording
 * loops there until it sees the stop flag, and finish_audio_recorder sets the flag, joins and
 * reads the outcome. No lock covers the outcome, so it may be read only after the join. Preview
 * peaks are appended under preview.lock while the thread runs.
 */
#include "script/audio_recorder.hpp"

#include <chrono>
#include <limits>
#include <pthread.h>

#include <fmt/format.h>

#include "graph/wav_writer.hpp"

namespace daw::script {

namespace {

// Initial capacity of the two sample buffers, not a limit: a larger drain makes the vectors grow.
constexpr std::size_t kDrainSamples = 65536;

// The infinities make the first sample replace both the low and the high of its side.
struct Extremes {
    float low_left = std::numeric_limits<float>::infinity(), high_left = -std::numeric_limits<float>::infinity();
    float low_right = std::numeric_limits<float>::infinity(), high_right = -std::numeric_limits<float>::infinity();
    std::size_t frames = 0;
};

std::expected<std::uint64_t, std::string> write_recording(const std::filesystem::path& path,
                                                          graph::InputCapture& capture, std::uint32_t rate,
                                                          std::uint16_t channels, std::atomic<bool>& stop,
                                                          RecordingPreview& preview) {
    auto writer = graph::WavWriter::create(path, "." + path.filename().string() + ".recording-", channels, rate,
                                           graph::RenderFormat::Float32);
    if (!writer) return std::unexpected(writer.error().text);
    std::vector<float> drained;
    drained.reserve(kDrainSamples);
    std::vector<float> frame_samples;
    frame_samples.reserve(kDrainSamples);
    std::vector<std::array<float, 4>> batch;
    Extremes run;
    std::uint64_t frames = 0, since_checkpoint = 0;
    for (;;) {
        // The flag is read before the drain, so the pass that sees it still collects what was
        // captured before the stop. Read after the drain, samples arriving in between would be
        // lost.
        const bool stopping = stop.load(std::memory_order_acquire);
        drained.clear();
        graph::drain_input_capture(capture, drained);
        // The capture delivers left and right interleaved, whatever the channel count of the file.
        const std::size_t pairs = drained.size() / 2;
        frame_samples.clear();
        for (std::size_t i = 0; i < pairs; ++i) {
            const float left = drained[2 * i], right = drained[2 * i + 1];
            frame_samples.push_back(left);
            // A mono file takes the left sample alone, while the preview below still follows both
            // sides.
            if (channels == 2) frame_samples.push_back(right);
            run.low_left = std::min(run.low_left, left);
            run.high_left = std::max(run.high_left, left);
            run.low_right = std::min(run.low_right, right);
            run.high_right = std::max(run.high_right, right);
            // The run carries over from one drain to the next: drains of 200 and 100 frames give
            // one entry at frame 256 and leave 44 frames in the run.
            if (++run.frames == kPreviewFrames) {
                batch.push_back({run.low_left, run.high_left, run.low_right, run.high_right});
                run = Extremes{};
            }
        }
        if (pairs > 0) {
            if (auto w = writer->write_interleaved(frame_samples.data(), pairs); !w) return std::unexpected(w.error().text);
            frames += pairs;
            since_checkpoint += pairs;
        }
        // Peaks are gathered without the lock and appended in one go, so a reader of the preview
        // waits for the insert at most.
        if (!batch.empty()) {
            std::lock_guard guard(preview.lock);
            preview.peaks.insert(preview.peaks.end(), batch.begin(), batch.end());
            batch.clear();
        }
        if (stopping) break;
        // Counted in frames, so rate frames are one second of audio: at 48000, a checkpoint
        // follows once 48000 frames were written since the last.
        if (since_checkpoint >= rate) {
            if (auto c = writer->checkpoint(); !c) return std::unexpected(c.error().text);
            since_checkpoint = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (auto f = writer->finish(); !f) return std::unexpected(f.error().text);
    return frames;
}

}  // namespace

AudioRecorder::~AudioRecorder() {
    // Nothing is left to do once finish_audio_recorder has joined. A std::thread destroyed while
    // joinable would end the program.
    if (!writer.joinable()) return;
    stop->store(true, std::memory_order_release);
    writer.join();
}

std::expected<std::shared_ptr<AudioRecorder>, std::string> start_audio_recorder(
    std::filesystem::path path, graph::SharedInputCapture capture, std::uint32_t rate, std::uint16_t channels,
    model::TrackId track) {
    auto recorder = std::make_shared<AudioRecorder>();
    recorder->path = path;
    recorder->track = track;
    recorder->preview = std::make_shared<RecordingPreview>();
    recorder->preview->track = track;
    recorder->preview->channels = channels;
    try {
        // The thread gets copies of the shared pointers and never touches the recorder object
        // itself.
        recorder->writer = std::thread([path, capture, rate, channels, stop = recorder->stop,
                                        preview = recorder->preview, outcome = recorder->outcome] {
            pthread_setname_np(pthread_self(), "daw-recorder");
            // Anything thrown leaves no outcome: the finish reports the writer as failed.
            try {
                *outcome = write_recording(path, *capture, rate, channels, *stop, *preview);
            } catch (...) {
            }
        });
    } catch (const std::system_error& e) {
        // The thread did not start, so writer is not joinable and the recorder's destructor
        // returns at once.
        return std::unexpected(std::string(e.what()));
    }
    return recorder;
}

std::expected<std::uint64_t, std::string> finish_audio_recorder(AudioRecorder& recorder) {
    recorder.stop->store(true, std::memory_order_release);
    if (recorder.writer.joinable()) recorder.writer.join();
    // The outcome has two layers: an empty optional means the writer threw, and a filled one holds
    // the frame count or the error. A second call skips the join and reports the same outcome.
    if (!*recorder.outcome) return std::unexpected(std::string("the recording writer failed"));
    if (!**recorder.outcome) return std::unexpected(fmt::format("cannot write the recording: {}", (*recorder.outcome)->error()));
    return ***recorder.outcome;
}

}  // namespace daw::script
