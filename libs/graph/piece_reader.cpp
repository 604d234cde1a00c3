#include "graph/piece_reader.hpp"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <system_error>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/thread_name.hpp"

namespace daw::graph {
namespace {

// Frames of a piece: a decoder's seek costs about one FLAC frame of decoding, so pieces many
// times longer keep that small, and a few of them in flight per decoder stay a few megabytes.
constexpr std::uint64_t kPieceFrames = std::uint64_t{1} << 18;
// Pieces decoded ahead of the one being handed on, beyond one per decoder. Six instead of two
// measured no faster once the decoders were woken one at a time, in 11 MiB more.
constexpr std::size_t kAhead = 2;

using Samples = std::vector<std::vector<float>>;

struct Piece {
    Samples samples;
    std::vector<std::uint8_t> packed;  // the samples as the checksum takes them
    bool done = false;
};

}  // namespace

struct PieceReader::Shared {
    std::filesystem::path path;
    std::uint32_t rate = 0;
    std::size_t channels = 0;
    std::uint64_t start = 0, end = 0;
    bool open_end = false;  // `end` bounds the length, which the last piece finds by reading on
    std::vector<Piece> pieces;
    std::size_t window = 0;
    // Buffers of pieces handed on, for the next ones: a few megabytes allocated once, instead of
    // fresh pages to fault in, fill and give back for every piece.
    std::vector<Samples> spare_samples;
    std::vector<std::vector<std::uint8_t>> spare_packed;

    // Each waiter has its own condition and is woken only for what it waits for: a thread woken
    // takes the processor of the one that woke it when the machine is busy, and the checksum's
    // chain, which sets the pace, loses its turn each time it wakes a decoder.
    std::mutex lock;
    std::condition_variable room;        // decoders, for a piece to take
    std::condition_variable sum_ready;   // the checksum, for the piece it sums next
    std::condition_variable read_ready;  // the reader, for the piece it hands on next
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t sum_waits_for = kNone, read_waits_for = kNone;
    std::size_t idle_decoders = 0;
    std::size_t room_told = 0;  // handed() when the decoders were last told of room
    std::size_t next = 0;       // the next piece a decoder takes
    std::size_t consumed = 0;   // pieces handed on whole
    bool failed = false, stopping = false;
    std::vector<std::thread> decoders;
    // The checksum's own chain: the pieces' packed samples digested in order.
    std::optional<FlacSum> sum;
    std::size_t summed = 0;
    bool sum_failed = false;
    std::thread summer;

    void sum_pieces() {
        core::set_current_thread_name("flac-checksum");
        sum_in_order();
    }

    // Ends at the first piece that fails or is never decoded: the checksum cannot match then.
    void sum_in_order() {
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            Piece& piece = pieces[index];
            {
                std::unique_lock held(lock);
                sum_waits_for = index;
                sum_ready.wait(held, [&] { return piece.done || failed || stopping; });
                sum_waits_for = kNone;
                if (!piece.done) return;
            }
            const bool ok = sum->add_packed(piece.packed);
            bool tell = false, last = false;
            {
                std::lock_guard held(lock);
                summed = index + 1;
                sum_failed = sum_failed || !ok;
                spare_packed.push_back(std::move(piece.packed));
                piece.packed = {};
                tell = room_to_tell();
                last = summed == pieces.size() && read_waits_for == pieces.size();
            }
            if (tell) room.notify_one();
            if (last) read_ready.notify_one();
        }
    }

    // Whether decoders wait and enough room has been freed since they were last told to make
    // waking them worth it: half the window at once, so the chain wakes one decoder a few times
    // a window rather than all of them once a piece. Under the lock.
    bool room_to_tell() {
        const std::size_t now = handed();
        if (idle_decoders == 0 || now < room_told + std::max<std::size_t>(window / 2, 1)) return false;
        room_told = now;
        return true;
    }

    // Tells every waiter that a piece failed or the reading stops.
    void tell_all() {
        room.notify_all();
        sum_ready.notify_all();
        read_ready.notify_all();
    }

    // Pieces both handed on and summed: those whose buffers are free again. Under the lock.
    std::size_t handed() const { return sum ? std::min(consumed, summed) : consumed; }

    // The piece's frames, checked as reading the file from the start checks them: the last
    // piece ends where the header says, with the checks at the end of the file passed.
    bool decode(std::optional<AudioStream>& stream, std::size_t index, Piece& piece) {
        if (!stream) {
            auto opened = AudioStream::open(path);
            if (!opened || opened->sample_rate() != rate || opened->channels() != channels) return false;
            stream.emplace(std::move(*opened));
        }
        const std::uint64_t first = start + index * kPieceFrames;
        const bool last = index + 1 == pieces.size();
        const std::uint64_t frames = last ? end - first : kPieceFrames;
        if (stream->position() != first)
            if (auto moved = stream->seek(first); !moved) return false;
        // A spare buffer has the length of a whole piece already, so the sizing fills nothing.
        piece.samples.resize(channels);
        for (auto& channel : piece.samples) channel.resize(static_cast<std::size_t>(frames));
        const std::vector<std::span<float>> into(piece.samples.begin(), piece.samples.end());
        auto read = stream->read(into);
        if (!read || (*read != frames && !(last && open_end))) return false;
        for (auto& channel : piece.samples) channel.resize(*read);
        if (sum) FlacSum::pack(sum->bits(), into, 0, *read, piece.packed);
        if (last) {
            std::vector<std::vector<float>> probe(channels, std::vector<float>(1));
            const std::vector<std::span<float>> more(probe.begin(), probe.end());
            auto after = stream->read(more);
            if (!after || *after != 0) return false;
        }
        return stream->failed_packets() == 0 && !stream->stamps_jumped();
    }

    void run() {
        core::set_current_thread_name("decode-pieces");
        std::optional<AudioStream> stream;
        for (;;) {
            std::size_t index = 0;
            bool wake_next = false;
            Piece piece;
            {
                std::unique_lock held(lock);
                ++idle_decoders;
                room.wait(held, [&] { return stopping || failed || next >= pieces.size() || next < handed() + window; });
                --idle_decoders;
                if (stopping || failed || next >= pieces.size()) return;
                index = next++;
                // Decoders wake one another in turn while there is room: the one that freed it
                // woke a single decoder.
                wake_next = idle_decoders > 0 && next < pieces.size() && next < handed() + window;
                if (!spare_samples.empty()) {
                    piece.samples = std::move(spare_samples.back());
                    spare_samples.pop_back();
                }
                if (!spare_packed.empty()) {
                    piece.packed = std::move(spare_packed.back());
                    spare_packed.pop_back();
                }
            }
            if (wake_next) room.notify_one();
            bool ok = false;
            try {
                ok = decode(stream, index, piece);
            } catch (const std::bad_alloc&) {
            } catch (const std::length_error&) {
            }
            bool tell_sum = false, tell_read = false;
            {
                std::lock_guard held(lock);
                if (ok) {
                    pieces[index].samples = std::move(piece.samples);
                    pieces[index].packed = std::move(piece.packed);
                    pieces[index].done = true;
                    tell_sum = sum_waits_for == index;
                    tell_read = read_waits_for == index;
                } else {
                    failed = true;
                }
            }
            if (!ok) {
                tell_all();
                return;
            }
            if (tell_sum) sum_ready.notify_one();
            if (tell_read) read_ready.notify_one();
        }
    }
};

PieceReader::PieceReader(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

PieceReader::~PieceReader() {
    {
        std::lock_guard held(shared_->lock);
        shared_->stopping = true;
    }
    shared_->tell_all();
    for (std::thread& thread : shared_->decoders) thread.join();
    if (shared_->summer.joinable()) shared_->summer.join();
}

std::unique_ptr<PieceReader> PieceReader::open(const std::filesystem::path& path, const AudioStream& first,
                                               std::uint64_t start, std::size_t decoders,
                                               std::optional<FlacSum> sum) {
    if (decoders < 2 || !first.seeks_directly()) return nullptr;
    const std::optional<std::uint64_t> stated = first.header_frames();
    const std::optional<std::uint64_t> header = stated ? stated : first.length_bound();
    if (!header || *header <= start || *header - start < 4 * kPieceFrames) return nullptr;
    auto shared = std::make_unique<Shared>();
    shared->path = path;
    shared->rate = first.sample_rate();
    shared->channels = first.channels();
    shared->start = start;
    shared->end = *header;
    shared->open_end = !stated;
    shared->pieces.resize(static_cast<std::size_t>((*header - start + kPieceFrames - 1) / kPieceFrames));
    shared->window = decoders + kAhead;
    std::unique_ptr<PieceReader> reader(new PieceReader(std::move(shared)));
    Shared& s = *reader->shared_;
    s.sum = std::move(sum);
    try {
        if (s.sum) s.summer = std::thread([&s] { s.sum_pieces(); });
        for (std::size_t i = 0; i < decoders; ++i) s.decoders.emplace_back([&s] { s.run(); });
    } catch (const std::system_error&) {
        if (s.decoders.empty() || (s.sum && !s.summer.joinable())) return nullptr;  // else the ones started do the work
    }
    return reader;
}

bool PieceReader::wait_current() {
    Shared& s = *shared_;
    const Piece& piece = s.pieces[at_];
    std::unique_lock held(s.lock);
    s.read_waits_for = at_;
    s.read_ready.wait(held, [&] { return piece.done || s.failed; });
    s.read_waits_for = Shared::kNone;
    return piece.done;
}

void PieceReader::finish_current() {
    Shared& s = *shared_;
    bool tell = false;
    {
        std::lock_guard held(s.lock);
        s.spare_samples.push_back(std::move(s.pieces[at_].samples));
        s.pieces[at_].samples = {};
        s.consumed = ++at_;
        tell = s.room_to_tell();
    }
    offset_ = 0;
    if (tell) s.room.notify_one();
}

std::optional<std::size_t> PieceReader::read(std::span<const std::span<float>> channels) {
    Shared& s = *shared_;
    if (channels.size() != s.channels) return std::nullopt;
    std::size_t want = std::numeric_limits<std::size_t>::max();
    for (const auto& channel : channels) want = std::min(want, channel.size());
    std::size_t done = 0;
    while (done < want && at_ < s.pieces.size()) {
        if (!wait_current()) return std::nullopt;
        const Samples& samples = s.pieces[at_].samples;
        const std::size_t have = samples.front().size() - offset_;
        const std::size_t n = std::min(have, want - done);
        for (std::size_t c = 0; c < channels.size(); ++c)
            std::copy_n(samples[c].begin() + static_cast<std::ptrdiff_t>(offset_), n, channels[c].begin() + static_cast<std::ptrdiff_t>(done));
        offset_ += n;
        done += n;
        if (offset_ == samples.front().size()) finish_current();
    }
    return done;
}

std::optional<std::uint64_t> PieceReader::each_piece(const std::function<void(std::span<const std::vector<float>>)>& take,
                                                     std::uint64_t most) {
    Shared& s = *shared_;
    std::uint64_t frames = 0;
    while (at_ < s.pieces.size() && frames <= most) {
        if (!wait_current()) return std::nullopt;
        const Samples& samples = s.pieces[at_].samples;
        take(samples);
        frames += samples.front().size();
        finish_current();
    }
    return frames;
}

bool PieceReader::sum_matches() {
    Shared& s = *shared_;
    if (!s.sum) return true;
    {
        std::unique_lock held(s.lock);
        s.read_waits_for = s.pieces.size();
        s.read_ready.wait(held, [&] { return s.summed == s.pieces.size() || s.failed; });
        s.read_waits_for = Shared::kNone;
        if (s.failed || s.sum_failed) return false;
    }
    return s.sum->matches();
}

}  // namespace daw::graph
