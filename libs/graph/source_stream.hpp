#pragma once
// Long sources played straight from their files by offline renders, so that a render holds a few
// seconds of each source instead of every source whole. A source is checked against the
// project's record when the render's audio is loaded; each clip piece that plays it then reads
// its own stretch block by block, at the project's rate, exactly as decoding and converting the
// whole file gives it. What reading finds later (a file changed since, a broken packet, a wrong
// length) fails the render with the text loading the source whole would have given.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "dsp/resample.hpp"
#include "graph/audio_cache.hpp"
#include "graph/decode.hpp"
#include "graph/decode_stream.hpp"
#include "model/project.hpp"

namespace daw::graph {

struct RenderGraph;

class StreamedSource {
public:
    struct Origin {
        model::AudioSource record;          // as the project stores it
        std::filesystem::path base_folder;  // resolves the record's relative path
        FileStamp stamp;                    // the file's state when it was checked
        std::uint32_t rate = 0;             // the project rate it plays at
        std::uint64_t length = 0;           // its frames at that rate
        std::size_t order = 0;              // its place among the project's sources
        std::uint64_t max_decoded_bytes = kDefaultMaxDecodedBytes;  // the budget its reads are held to
    };

    explicit StreamedSource(Origin origin) : origin_(std::move(origin)) {}

    const Origin& origin() const { return origin_; }
    std::filesystem::path path() const { return origin_.base_folder / origin_.record.path; }

    // The first failure a read met, with the source named as loading it whole names it.
    std::optional<AudioError> failure() const;
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // A decoding failure (named here) or a file that no longer matches the record.
    void fail(AudioError error);
    void fail_changed();

    // Some read reached the end of the file, and the checks on the whole file passed there.
    bool checked() const { return checked_.load(std::memory_order_acquire); }
    void mark_checked() { checked_.store(true, std::memory_order_release); }

    // Opens the file when it is still in the state it was checked in, with the record's rate and
    // channels; a failure is recorded and gives nothing.
    std::optional<AudioStream> open_stream();
    // After its last frame: the file read to its end gave the record's frame count and is
    // still the one checked. Records a failure and says whether all was well.
    bool confirm_end(AudioStream& stream);
    // Makes the checks on the whole file unless a read already did (reading only what lies
    // after the frames: directly for PCM in WAV, else by decoding).
    void finish();

private:
    Origin origin_;
    mutable std::mutex lock_;
    std::optional<AudioError> failure_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> checked_{false};
};

using SharedStreamedSource = std::shared_ptr<StreamedSource>;

// The frames a reader holds from a requested frame on: `count` of them, zeros after.
struct HeldFrames {
    const float* left = nullptr;
    const float* right = nullptr;  // the left channel again for a mono source
    std::size_t count = 0;
};

// One clip piece's reader of a streamed source: source frames [first, end) at the project rate.
// Reads move forward; a read before what is held starts decoding again from there.
class SourceReader {
public:
    // Frames decoded beyond a request once decoding is needed at all, so that the readers of a
    // render decode in a few large rounds rather than every block.
    static constexpr std::uint64_t kReadAhead = 65536;

    SourceReader(SharedStreamedSource source, std::uint64_t first, std::uint64_t end);
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;
    ~SourceReader();

    const StreamedSource& source() const { return *source_; }
    // Whether reading [from, to) would have to decode.
    bool needs(std::uint64_t from, std::uint64_t to) const;
    // Decodes so that [from, to) is held (within the piece and the source), then up to
    // kReadAhead frames more; frames before `from` are let go.
    void fill(std::uint64_t from, std::uint64_t to);
    // fill(from, from + count), then what is held from `from` on.
    HeldFrames read(std::uint64_t from, std::size_t count);
    // Lets go of the file and every frame held.
    void release();

private:
    std::uint64_t held_end() const { return window_start_ + (window_.empty() ? 0 : window_[0].size()); }
    bool restart(std::uint64_t from);
    bool decode_until(std::uint64_t target);
    bool read_input(std::size_t frames, std::size_t& got);
    bool at_end();
    void fail(AudioError error);

    SharedStreamedSource source_;
    std::uint64_t first_ = 0, end_ = 0;
    std::optional<AudioStream> stream_;
    std::optional<dsp::ResampleStream> converter_;
    std::vector<std::vector<float>> window_;  // frames [window_start_, held_end()) per channel
    std::vector<std::vector<float>> input_;   // a block at the file's rate, for conversion
    std::uint64_t window_start_ = 0;
    bool input_ended_ = false;
    bool failed_ = false;
};

// The streamed sources a graph's clip pieces play, each once, in the project's source order.
std::vector<SharedStreamedSource> graph_streamed_sources(const RenderGraph& graph);
// The first failure among them in that order.
std::optional<AudioError> streamed_failure(std::span<const SharedStreamedSource> sources);
// finish() for each of them, several at once; then the first failure in that order.
std::optional<AudioError> finish_streamed_sources(std::span<const SharedStreamedSource> sources);

}  // namespace daw::graph
