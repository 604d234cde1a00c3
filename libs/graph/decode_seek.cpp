// Moving a decoder to a frame without decoding what lies before it, giving there exactly what
// decoding from the start gives.
#include "graph/decode_detail.hpp"

#include <algorithm>
#include <limits>
#include <list>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace daw::graph::detail {
namespace {

// A frame this close ahead is reached sooner by decoding on than by a seek and its priming.
constexpr std::uint64_t kNearFrames = std::uint64_t{1} << 17;
// MP3: the packets decoded before the one wanted hold at least this many bytes. A frame's audio
// may begin up to 511 bytes back in the packets before it (its bit reservoir), and the decoder
// keeps only what the packets it read left over; at the lowest bit rates a packet holds a few
// bytes of audio beside its header, so a span of bytes primes it where a count of packets would
// not. Twice the reservoir with the headers around it, and a few packets more for the overlap of
// the blocks.
constexpr std::int64_t kMp3PrimingBytes = 4096;
constexpr std::size_t kMp3PrimingPackets = 4;
// Vorbis: the landing stands this many frames before the frame wanted (four of its longest
// blocks), and the first two packets after it only prime the decoder: each block's audio is its
// overlap with the block before.
constexpr std::uint64_t kVorbisLead = 32768;
constexpr int kVorbisPrimingPackets = 2;

// The packets of a few files, kept by the state of each file, so that each file is indexed once
// however many readers seek in it (a render's clip pieces, a measurement's decoders).
constexpr std::size_t kIndexedFiles = 16;

struct IndexEntry {
    std::string path;
    FileStamp stamp;
    std::mutex building;
    std::shared_ptr<const PacketIndex> index;
    bool built = false;
};

struct IndexRegistry {
    std::mutex lock;
    std::list<std::shared_ptr<IndexEntry>> entries;  // the most recently used first

    std::shared_ptr<IndexEntry> entry(const std::string& path, const FileStamp& stamp) {
        std::lock_guard held(lock);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if ((*it)->path == path && (*it)->stamp.same_file_state(stamp)) {
                entries.splice(entries.begin(), entries, it);
                return entries.front();
            }
        auto made = std::make_shared<IndexEntry>();
        made->path = path;
        made->stamp = stamp;
        entries.push_front(made);
        if (entries.size() > kIndexedFiles) entries.pop_back();
        return made;
    }
};

IndexRegistry& registry() {
    static IndexRegistry kept;
    return kept;
}

}  // namespace

void forget_indexed_files() {
    IndexRegistry& kept = registry();
    std::lock_guard held(kept.lock);
    kept.entries.clear();
}

namespace {

// The bytes of another source, read through it.
class BorrowedBytes final : public ByteSource {
public:
    explicit BorrowedBytes(ByteSource& source) : source_(source) {}
    std::uint64_t size() const override { return source_.size(); }
    std::expected<std::size_t, int> read_at(std::uint64_t offset, void* out, std::size_t count) override {
        return source_.read_at(offset, out, count);
    }

private:
    ByteSource& source_;
};

// The media libraries place a jump into PCM by the bit rate the header states, counting a block
// as one frame; where that is not the frames' own rate, or a block holds several frames (mu-law
// whose header calls its samples wider than the byte each one is), the jump lands elsewhere than
// the frame asked for and its time stamps say otherwise, so such a file is read up to the frame
// instead.
bool pcm_jump_lands(const AVCodecParameters& params, std::uint32_t rate, std::uint64_t frame_bytes) {
    return params.block_align > 0 && static_cast<std::uint64_t>(params.block_align) == frame_bytes &&
           params.bit_rate == static_cast<std::int64_t>(rate) * params.block_align * 8;
}

}  // namespace

bool Decoder::can_seek_exact() const {
    const AVRational tb = stream_->time_base;
    if (compressed_seek_)
        // Vorbis trimmed at its start places its packets otherwise; it is decoded up to the frame.
        return !channels_.empty() && tb.num > 0 && tb.den > 0 && (mp3_ || start_skip_ == 0);
    const bool pcm_seeks = pcm_ && packet_step_ != 0 && pcm_jump_lands(*stream_->codecpar, rate(), frame_bytes_);
    return (pcm_seeks || flac_) && tb.num == 1 && tb.den > 0 && static_cast<std::uint32_t>(tb.den) == rate();
}

AudioResult<bool> Decoder::seek_exact(std::uint64_t frame) {
    if (!can_seek_exact() || frame > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 2) return false;
    if (compressed_seek_) return seek_compressed(frame);
    // Start at a packet boundary of reading from the start, so that every packet after it, the
    // last and perhaps incomplete one too, is the same as there.
    // FLAC's frames decode alike wherever reading starts, but the sum over all samples can no
    // longer be checked.
    const std::uint64_t at = pcm_ ? frame / packet_step_ * packet_step_ : frame;
    const int error = av_seek_frame(format_.get(), stream_->index, static_cast<std::int64_t>(at), AVSEEK_FLAG_BACKWARD);
    if (error < 0) return std::unexpected(AudioError::decode(av_error_text(error)));
    if (flac_) {
        forgo_checksum();
        skipped_checked_ = true;
    }
    read_anew();
    return true;
}

void Decoder::read_anew() {
    avcodec_flush_buffers(codec_.get());
    for (auto& channel : channels_) channel.clear();
    pending_silence_ = 0;
    stamp_lead_.reset();
    last_lead_ = 0;
    resync_ = true;
    seek_missed_ = false;
}

AudioResult<bool> Decoder::seek_compressed(std::uint64_t frame) {
    const std::uint64_t here = taken_ + channels_.front().size();
    if (frame < here + kNearFrames) return false;
    if (mp3_) {
        auto moved = seek_mp3(frame);
        if (!moved || !*moved) return moved;
        warm_packets_ = 0;
    } else {
        const std::uint64_t at = frame - kVorbisLead;
        const std::int64_t time = av_rescale_q(static_cast<std::int64_t>(at), AVRational{1, static_cast<int>(rate_)},
                                               stream_->time_base);
        // The Ogg reader finds the page by bisection on the pages' granule positions.
        const int error = av_seek_frame(format_.get(), stream_->index, time, AVSEEK_FLAG_BACKWARD);
        if (error < 0) return std::unexpected(AudioError::decode(av_error_text(error)));
        warm_packets_ = kVorbisPrimingPackets;
    }
    // Packets passed over are neither counted nor checked.
    skipped_checked_ = true;
    seek_from_ = here;
    read_anew();
    return true;
}

AudioResult<bool> Decoder::seek_mp3(std::uint64_t frame) {
    if (!index_) index_ = index_packets();
    if (!index_ || index_->times.empty()) return false;
    const std::vector<std::int64_t>& times = index_->times;
    const std::vector<std::int64_t>& positions = index_->positions;
    const AVRational frames{1, static_cast<int>(rate_)};
    // The frame a packet's audio starts at, as decoding from the start places it.
    const auto start_of = [&](std::size_t k) {
        return av_rescale_q(times[k], stream_->time_base, frames) - static_cast<std::int64_t>(start_skip_);
    };
    const auto wanted = static_cast<std::int64_t>(frame);
    const auto after = std::partition_point(times.begin(), times.end(), [&](const std::int64_t& time) {
        return start_of(static_cast<std::size_t>(&time - times.data())) <= wanted;
    });
    if (after == times.begin()) return false;
    const auto target = static_cast<std::size_t>(after - times.begin()) - 1;
    std::size_t landing = target;
    while (landing > 0 && (target - landing < kMp3PrimingPackets || positions[target] - positions[landing] < kMp3PrimingBytes))
        --landing;
    if (target - landing < kMp3PrimingPackets || positions[target] - positions[landing] < kMp3PrimingBytes) return false;
    // Only a landing past what was read already: the packets from there on are new to the checks.
    if (start_of(landing) <= static_cast<std::int64_t>(taken_ + channels_.front().size())) return false;
    // The reader lands on an entry of its own index at or before the time asked, here the packet
    // itself, with its time stamp known, as reading from the start stamps it.
    if (av_add_index_entry(stream_, positions[landing], times[landing], 0, 0, AVINDEX_KEYFRAME) < 0) return false;
    const int error = av_seek_frame(format_.get(), stream_->index, times[landing], AVSEEK_FLAG_BACKWARD);
    if (error < 0) return std::unexpected(AudioError::decode(av_error_text(error)));
    expected_landing_ = std::pair{positions[landing], times[landing]};
    return true;
}

void Decoder::resync_on(const AVPacket& packet) {
    if (!compressed_seek_) {
        if (packet.pts == AV_NOPTS_VALUE || packet.pts < 0) {
            seek_missed_ = true;
            return;
        }
        taken_ = static_cast<std::uint64_t>(packet.pts);  // PCM and FLAC count time in frames
        // Packets passed over are whole ones, which PCM decodes without fail. FLAC's vary in
        // length, so those read from here on count as new.
        next_packet_ = packet_step_ != 0 ? taken_ / packet_step_ : packets_;
        packets_ = std::max(packets_, next_packet_);
        resync_ = false;
        return;
    }
    next_packet_ = packets_;  // every packet from the landing on is new
    if (expected_landing_) {
        seek_missed_ = seek_missed_ || packet.pos != expected_landing_->first || packet.pts != expected_landing_->second;
        expected_landing_.reset();
    }
    if (seek_missed_) return;
    if (warm_packets_ > 0 || packet.pts == AV_NOPTS_VALUE) {
        warm_packets_ = std::max(warm_packets_ - 1, 0);
        discard_ = true;
        return;
    }
    const std::int64_t at = av_rescale_q(packet.pts, stream_->time_base, AVRational{1, static_cast<int>(rate_)}) -
                            static_cast<std::int64_t>(start_skip_);
    // A landing before what was read already would count its packets twice.
    if (at < 0 || static_cast<std::uint64_t>(at) < seek_from_) {
        seek_missed_ = true;
        return;
    }
    taken_ = static_cast<std::uint64_t>(at);
    resync_ = false;
}

void Decoder::check_stamp(const AVPacket& packet) {
    if (!vorbis_ || chained_ || resync_ || discard_ || packet.pts == AV_NOPTS_VALUE || rate_ == 0) return;
    const std::uint64_t before = taken_ + (channels_.empty() ? 0 : channels_.front().size()) + pending_silence_;
    // Until the first audio the decoder is still priming.
    if (before == 0) return;
    const std::int64_t lead = av_rescale_q(packet.pts, stream_->time_base, AVRational{1, static_cast<int>(rate_)}) -
                              static_cast<std::int64_t>(before);
    if (!stamp_lead_) stamp_lead_ = lead;
    last_lead_ = lead;
}

std::optional<std::uint64_t> Decoder::length_bound() {
    if (!mp3_ || channels_.empty()) return std::nullopt;
    if (!index_) index_ = index_packets();
    if (!index_ || index_->times.empty()) return std::nullopt;
    const std::int64_t end = av_rescale_q(index_->end, stream_->time_base, AVRational{1, static_cast<int>(rate_)});
    if (end <= static_cast<std::int64_t>(start_skip_)) return std::nullopt;
    return static_cast<std::uint64_t>(end) - start_skip_;
}

std::shared_ptr<const PacketIndex> Decoder::index_packets() {
    const auto build = [&]() -> std::shared_ptr<const PacketIndex> {
        Decoder reader(max_bytes_, std::make_unique<BorrowedBytes>(*source_), path_, use_);
        if (!reader.open() || !reader.mp3_) return nullptr;
        packet_index_keeping().files_read.fetch_add(1);
        auto index = std::make_shared<PacketIndex>();
        const int stream = reader.stream_->index;
        for (;;) {
            const int error = av_read_frame(reader.format_.get(), reader.packet_.get());
            if (error == AVERROR_EOF) break;
            if (error < 0) return nullptr;
            const std::int64_t position = reader.packet_->pos, time = reader.packet_->pts;
            const std::int64_t duration = reader.packet_->duration;
            const bool audio = reader.packet_->stream_index == stream;
            av_packet_unref(reader.packet_.get());
            if (!audio) continue;
            const bool in_order = position >= 0 && time != AV_NOPTS_VALUE &&
                                  (index->times.empty() || (time > index->times.back() && position > index->positions.back()));
            if (!in_order) return nullptr;  // such a file is read from its start
            index->positions.push_back(position);
            index->times.push_back(time);
            index->end = time + std::max<std::int64_t>(duration, 0);
        }
        return index;
    };
    const FileStamp* stamp = source_->file_stamp();
    if (!stamp) return build();
    const std::string path = path_.string();
    const std::shared_ptr<IndexEntry> entry = registry().entry(path, *stamp);
    std::lock_guard held(entry->building);
    if (!entry->built) {
        // A long file's index is kept on disk for the sessions after this one.
        entry->index = kept_packet_index(path, *stamp);
        if (!entry->index) {
            entry->index = build();
            if (entry->index) keep_packet_index(path, *stamp, *entry->index);
        }
        entry->built = true;
    }
    return entry->index;
}

}  // namespace daw::graph::detail
