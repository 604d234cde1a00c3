#include "video/export.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <malloc.h>
#include <sys/prctl.h>

#include "core/thread_name.hpp"

#include "video/import.hpp"
#include "video/media_writer.hpp"
#include "video/picture.hpp"
#include "video/run_rate.hpp"
#include "video/sound_export.hpp"

namespace daw::video {
namespace {

// Gives the heap's freed pages back to the system. Under the address sanitizer the heap is the
// sanitizer's own, and the C library's trim would walk arenas nothing ever set up.
#if defined(__SANITIZE_ADDRESS__)
#define DAW_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DAW_SANITIZER_HEAP 1
#endif
#endif
void give_back_freed_memory() {
#ifndef DAW_SANITIZER_HEAP
    malloc_trim(0);
#endif
}

using OpenedSources = std::map<std::uint64_t, OpenedVideo>;  // clip ID: opened only while the clip shows

// The lone opaque clip of a frame when its media file's pictures fill the frame as they are: no
// drawing is needed, so the picture goes to the encoder in the layout it was decoded to.
MediaReader* filling_media(OpenedSources& sources, const std::vector<VideoLayer>& layers, std::uint32_t width,
                           std::uint32_t height) {
    if (layers.size() != 1 || !(layers[0].weight >= 1.0f)) return nullptr;
    auto* media = std::get_if<MediaReader>(&sources.at(layers[0].clip_id));
    if (!media || media->width() != width || media->height() != height) return nullptr;
    return media;
}

// A reader of the export feeds one encoder, which takes pictures more slowly than two decoding
// threads make them; but a run that starts after a key picture of its source first decodes the
// pictures since that key picture while its encoder waits, and on four threads that wait is
// about a third shorter, so the runs end closer together, for a few more decoded pictures held.
constexpr int kExportDecoderThreads = 4;

// A frame ready for the encoder: as decoded, or drawn in RGBA.
using ReadyPicture = std::variant<std::shared_ptr<const YuvPicture>, VideoPicture>;

VideoResult<ReadyPicture> picture_for(OpenedSources& sources, const model::Project& project, double t,
                                      std::uint32_t width, std::uint32_t height) {
    const std::vector<VideoLayer> layers = video_layers_at(project, t);
    std::erase_if(sources, [&](const auto& entry) {
        return std::none_of(layers.begin(), layers.end(), [&](const VideoLayer& l) { return l.clip_id == entry.first; });
    });
    for (const VideoLayer& layer : layers) {
        if (sources.contains(layer.clip_id)) continue;
        auto opened =
            open_video_source_fitted(*layer.source, true, width, height, PictureLayout::Yuv420, kExportDecoderThreads);
        if (!opened) return std::unexpected(opened.error());
        sources.emplace(layer.clip_id, std::move(*opened));
    }
    if (MediaReader* media = filling_media(sources, layers, width, height)) {
        auto shown = media->yuv_frame_at(layers[0].source_time);
        if (!shown) return std::unexpected(shown.error());
        if (*shown) return ReadyPicture(std::move(*shown));
    }
    VideoPicture picture = black_picture(width, height);
    for (const VideoLayer& layer : layers) {
        auto shown = picture_at(sources.at(layer.clip_id), layer.source_time);
        if (!shown) return std::unexpected(shown.error());
        if (*shown) compose_frame(picture, **shown, layer.weight);
    }
    return ReadyPicture(std::move(picture));
}

// An export of at least two runs of kShortestRun pictures is cut into runs of equal length that
// encode at once, each from a key picture of its own: shorter runs would spend much of their time
// starting and draining an encoder. The runs are as long as they may be, so that few encoders are
// opened (each costs the stream a key picture, and the kernel clears its pictures' memory anew),
// but at most kLongestRun (20 s at 30 a second): the file takes the runs in order, and one done
// early waits encoded until those before it are written. The runs come in whole rounds of the
// encoders, so that none waits alone for the last.
constexpr std::uint64_t kShortestRun = 150;
constexpr std::uint64_t kLongestRun = 600;

// A run after the first starts where its reader must first decode from a key picture before
// it while its encoder waits: two runs of 450 pictures of a 1080p clip, the second 200 past a
// key picture, ended 0.4 s apart, some 20 pictures of an encoder's. So such a run starts later
// by a tenth of the pictures on its way in, and the run before it, whose encoder starts at
// once, takes them instead, so that both end together.
constexpr double kLeadInCost = 0.2;  // of a picture encoded, for one decoded on the way in

// Or it starts at the key picture after its even share when that lies at most half as far
// ahead as the one before lies behind: the pictures on the way in are then decoded by the run
// before alone, which takes the few up to the key picture. A source whose key pictures are
// 8 s apart and made mostly of P pictures, cut into four runs, had its readers decode 600 of
// its 900 pictures twice, a seventh of the export's processor time.
constexpr double kKeyAheadReach = 0.5;  // of the way back to the key picture before

// How much later than its even share each run starts, found once for each run from the
// sources shown at its start; safe to ask from several threads.
class RunDelays {
public:
    RunDelays(const model::Project& project, double start_sec, std::uint32_t n, std::uint32_t d)
        : project_(project), start_sec_(start_sec), n_(n), d_(d) {}

    std::uint64_t delay(std::uint64_t run, std::uint64_t even_first, std::uint64_t most) {
        {
            std::lock_guard lock(mutex_);
            if (auto found = found_.find(run); found != found_.end()) return found->second;
        }
        // Found outside the lock, so that the runs' readers look for their starts at once: one
        // after another, each opening its source, the last of four started a third of a second
        // after the first.
        const std::uint64_t later = find(even_first, most);
        std::lock_guard lock(mutex_);
        if (found_.size() > 64) found_.erase(found_.begin());  // runs long written
        return found_.try_emplace(run, later).first->second;
    }

private:
    std::uint64_t find(std::uint64_t even_first, std::uint64_t most) const {
        const double t = start_sec_ + static_cast<double>(even_first) * d_ / n_;
        const std::vector<VideoLayer> layers = video_layers_at(project_, t);
        double lead = 0.0;  // pictures decoded before the run's first
        std::optional<KeyPictures> only;  // of a single layer's source, for the key picture ahead
        for (const VideoLayer& layer : layers) {
            if (!layer.source || is_video_document(layer.source->path)) continue;
            auto keys = KeyPictures::open(layer.source->path);
            if (!keys) continue;
            if (auto key = keys->at(layer.source_time))
                lead = std::max(lead, (layer.source_time - *key) * layer.source->frame_rate);
            if (layers.size() == 1) only = std::move(*keys);
        }
        double later = std::round(lead * kLeadInCost / 2.0);
        if (only && lead > 0.0)
            if (const auto ahead = pictures_to_key_ahead(layers[0], *only, lead)) later = *ahead;
        return static_cast<std::uint64_t>(std::clamp(later, 0.0, static_cast<double>(most)));
    }

    // The export's pictures from the layer's time to its source's next key picture, when that
    // is within reach.
    std::optional<double> pictures_to_key_ahead(const VideoLayer& layer, KeyPictures& keys, double lead) const {
        if (!(layer.source->frame_rate > 0.0)) return {};
        const double reach = lead * kKeyAheadReach / layer.source->frame_rate;
        auto key = keys.at(layer.source_time + reach);
        if (!key || !(*key > layer.source_time)) return {};
        // The first picture shown at or after the key picture's time: started a hair before
        // it, the reader would decode from the key picture before.
        return std::ceil((*key - layer.source_time) * n_ / d_ - 1e-6);
    }

    const model::Project& project_;
    const double start_sec_;
    const std::uint32_t n_, d_;
    std::mutex mutex_;
    std::map<std::uint64_t, std::uint64_t> found_;
};

// The runs of an export, each found from its number rather than listed: a long range holds
// very many.
struct Runs {
    std::uint64_t frames = 0, count = 1;
    std::shared_ptr<RunDelays> delays;  // none: each run starts at its even share

    // The first picture of run r (of none past the last: the end).
    std::uint64_t first(std::uint64_t r) const {
        const std::uint64_t even = even_first(r);
        if (!delays || r == 0 || r >= count) return even;
        return even + delays->delay(r, even, frames / count / 2);
    }
    // Whether picture i, of run r or later, is of run r. The end is looked for only near it, so
    // that a run starts at once while the one after it finds its start.
    bool within(std::uint64_t r, std::uint64_t i) const { return i < even_first(r + 1) || i < first(r + 1); }

private:
    std::uint64_t even_first(std::uint64_t r) const {
        const std::uint64_t length = frames / count, longer = frames % count;  // the first `longer` get one more
        return std::min(r, count) * length + std::min(r, longer);
    }
};

Runs export_runs(std::uint64_t frames, std::size_t encoders) {
    const std::uint64_t round = std::max<std::size_t>(encoders, 1);
    const std::uint64_t rounds = (frames / kLongestRun + (frames % kLongestRun != 0) + round - 1) / round;
    return {frames, std::clamp<std::uint64_t>(rounds * round, 1, std::max<std::uint64_t>(frames / kShortestRun, 1)), {}};
}

// Makes the export's pictures on a thread of its own, a few frames ahead of the encoder, so
// decoding and drawing run while the encoder works. A failure is the last picture it hands out.
class PictureMaker {
public:
    // The pictures of runs first_run, first_run + run_step... in that order; picture i shows the
    // song at start_sec + i / rate.
    struct Frames {
        double start_sec = 0.0;
        std::uint32_t rate_numerator = 30, rate_denominator = 1;
        Runs runs;
        std::uint64_t first_run = 0, run_step = 1;
        std::uint32_t width = 0, height = 0;
    };
    static VideoResult<std::unique_ptr<PictureMaker>> start(const model::Project& project, Frames frames) {
        std::unique_ptr<PictureMaker> maker(new PictureMaker(project, std::move(frames)));
        try {
            maker->thread_ = std::thread([m = maker.get()] { m->run(); });
        } catch (const std::system_error& e) {
            return std::unexpected(VideoError::message(e.what()));
        }
        return maker;
    }
    ~PictureMaker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // The next picture in the runs' order; call it at most once for each of their pictures.
    VideoResult<ReadyPicture> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty(); });
        VideoResult<ReadyPicture> picture = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return picture;
    }

private:
    static constexpr std::size_t kAhead = 4;

    PictureMaker(const model::Project& project, Frames frames) : project_(project), frames_(std::move(frames)) {}

    void run() {
        core::set_current_thread_name("sonavel-video-export");
        OpenedSources sources;  // used on this thread only
        const double n = frames_.rate_numerator, d = frames_.rate_denominator;
        for (std::uint64_t r = frames_.first_run; r < frames_.runs.count; r += frames_.run_step) {
            const std::uint64_t first = frames_.runs.first(r);
            for (std::uint64_t i = first; frames_.runs.within(r, i); ++i) {
                const double t = frames_.start_sec + static_cast<double>(i) * d / n;
                VideoResult<ReadyPicture> picture = picture_on_this_thread(sources, t);
                const bool failed = !picture;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stopping_ || ready_.size() < kAhead; });
                    if (stopping_) return;
                    ready_.push_back(std::move(picture));
                }
                changed_.notify_all();
                if (failed) return;
            }
        }
    }

    // Nothing may leave this thread as an exception: a picture too large for the memory at hand
    // ends the export with an error, as it did on the caller's thread.
    VideoResult<ReadyPicture> picture_on_this_thread(OpenedSources& sources, double t) {
        try {
            return picture_for(sources, project_, t, frames_.width, frames_.height);
        } catch (const std::bad_alloc&) {
            return std::unexpected(VideoError::message("not enough memory for a picture of the export"));
        } catch (const std::length_error&) {
            return std::unexpected(VideoError::message("not enough memory for a picture of the export"));
        }
    }

    const model::Project& project_;
    const Frames frames_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<VideoResult<ReadyPicture>> ready_;
    bool stopping_ = false;
    std::thread thread_;
};

// While an export runs, memory the process touches for the first time comes in small pages. The
// H.264 encoder asks for huge pages for its pictures and touches nearly all of that memory once,
// while its lookahead fills and before it encodes anything; clearing a fresh huge page costs far
// more than clearing its small pages does on a virtual machine (2.7 s a gigabyte against 0.6 s
// here), which ran the encoders' first second on a few cores and doubled the export's system time.
// The process's setting is put back when the last export ends.
class SmallPagesWhileExporting {
public:
    SmallPagesWhileExporting() {
        std::lock_guard lock(state().mutex);
        if (state().exports++ == 0)
            state().set = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 0 && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
    }
    ~SmallPagesWhileExporting() {
        std::lock_guard lock(state().mutex);
        if (--state().exports == 0 && state().set) prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
    }
    SmallPagesWhileExporting(const SmallPagesWhileExporting&) = delete;
    SmallPagesWhileExporting& operator=(const SmallPagesWhileExporting&) = delete;

private:
    struct State {
        std::mutex mutex;
        std::size_t exports = 0;
        bool set = false;  // by the first export, so the last one clears it
    };
    static State& state() {
        static State s;
        return s;
    }
};

unsigned machine_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// The pictures a trial of the rate encodes: enough after the key picture for a mean, few enough
// to be made while the runs' readers make the pictures their encoders hold before they start
// (0.3 s to decode six noisy 1080p pictures and 0.7 s to encode them at both settings).
constexpr std::uint64_t kTrialPictures = 6;

// One encoder keeps about seven cores busy, its picture threads waiting on each other and on its
// lookahead, so a large machine encodes runs of their own on several. Two left 3 to 4 of 16 cores
// idle while their picture threads waited, and most of the first second while their lookaheads
// filled. On a noisy 1080p clip three on six threads each kept 13 to 15 threads ready on 16
// cores, four on four threads each 15 to 16, for a sixth less time at load 24 (its readers'
// starts moved to the source's key pictures, whose runs are then as short as its last one).
// Each holds pictures of its own (a quarter of a gigabyte at 1080p with the lookahead it is
// opened with), so there are no more than four.
std::size_t run_encoders() {
    const unsigned cores = machine_cores();
    return cores >= 16 ? 4 : cores >= 8 ? 2 : 1;
}

// Each encoder takes a thread for each core of its share of the machine. Every picture thread
// narrows the motion the others may search and delays what the rate control learns of the
// pictures before: on a noisy 1080p clip at the export's rate one encoder gave 35.2 dB on 10
// threads, 34.7 on 24 and 34.3 on 32; three runs 34.3 dB on 10 threads each and 34.7 on 6, and
// on a noisier one 27.90 dB on 6 and 27.98 on 4.
int encoder_threads(std::size_t encoders) {
    return static_cast<int>(std::max<std::size_t>(1, machine_cores() / std::max<std::size_t>(encoders, 1)));
}

// Runs of clean pictures take half as many threads again, as one encoder of its own choice does:
// their picture threads wait on each other more, and where the machine is shared the scheduler
// gives a process cores by its threads ready to run. Beside other builds (load 32 to 40) a clean
// 4K pan took 20 s on six threads a run against 27 to 32 s on four, for the same processor time
// and PSNR.
int run_threads(std::size_t encoders, bool for_noise) {
    const int share = encoder_threads(encoders);
    return for_noise || share < 2 ? share : share * 3 / 2;
}

// Encodes an export's runs on several encoders at once, each fed by a picture maker of its own,
// and hands them out in time order. Encoder w takes runs w, w + E, w + 2E...; a run starts only
// while fewer than two rounds of runs wait encoded, which bounds what is held.
class RunEncoding {
public:
    RunEncoding(const model::Project& project, const std::filesystem::path& path, const VideoStreamSettings& stream,
                PictureMaker::Frames frames, std::size_t encoders)
        : project_(project), path_(path), stream_(stream), frames_(std::move(frames)), encoders_(encoders),
          rate_(std::make_shared<RunRate>(static_cast<double>(stream.bit_rate) / 8.0 * stream.rate_denominator /
                                          std::max<std::uint32_t>(stream.rate_numerator, 1))) {}
    ~RunEncoding() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (trial_.joinable()) trial_.join();
        for (std::thread& t : workers_)
            if (t.joinable()) t.join();
    }

    VideoResult<void> start() {
        try {
            trial_ = std::thread([this] { trial(); });
        } catch (const std::system_error&) {
            rate_->begin({}, {});
        }
        try {
            for (std::size_t w = 0; w < encoders_; ++w) workers_.emplace_back([this, w] { work(w); });
        } catch (const std::system_error& e) {
            return std::unexpected(VideoError::message(e.what()));
        }
        return {};
    }

    // The next run in time order once it is encoded, telling `progress` the pictures encoded
    // so far while it waits; false from it cancels.
    VideoResult<EncodedRun> next(const std::function<bool(std::uint64_t)>& progress) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (auto found = done_.find(taken_); found != done_.end()) {
                VideoResult<EncodedRun> run = std::move(found->second);
                done_.erase(found);
                ++taken_;
                lock.unlock();
                changed_.notify_all();
                return run;
            }
            const std::uint64_t seen = encoded_;
            lock.unlock();
            if (progress && !progress(seen)) return std::unexpected(VideoError::cancelled());
            lock.lock();
            changed_.wait(lock, [&] { return done_.contains(taken_) || encoded_ != seen; });
        }
    }

private:
    // Encodes the export's first pictures at the rate's two trial settings, while the runs' own
    // readers make their first pictures: for where the runs start, and how they quantize.
    void trial() {
        core::set_current_thread_name("sonavel-video-trial");
        RunRate::TrialPictures low, high;
        try {
            PictureMaker::Frames frames = frames_;
            frames.runs = Runs{std::min(kTrialPictures, frames_.runs.frames), 1, {}};
            frames.first_run = 0;
            frames.run_step = 1;
            const std::uint64_t count = frames.runs.frames;
            if (auto maker = PictureMaker::start(project_, std::move(frames))) {
                std::vector<ReadyPicture> pictures;
                for (std::uint64_t i = 0; i < count; ++i) {
                    auto picture = (*maker)->next();
                    if (!picture) break;
                    pictures.push_back(std::move(*picture));
                }
                // Only pictures as decoded are compared for their PSNR.
                std::vector<std::shared_ptr<const YuvPicture>> decoded;
                for (const ReadyPicture& p : pictures)
                    if (const auto* yuv = std::get_if<std::shared_ptr<const YuvPicture>>(&p)) decoded.push_back(*yuv);
                if (decoded.size() != pictures.size()) decoded.clear();
                // The two settings at once, each on the threads of two runs' encoders: the runs'
                // encoders take only their first pictures meanwhile.
                std::thread other([&] { high = trial_encoding(pictures, decoded, RunRate::kTrialHigh); });
                low = trial_encoding(pictures, decoded, RunRate::kTrialLow);
                other.join();
            }
        } catch (const std::exception&) {
            low = high = {};  // the runs start at a guess
        }
        rate_->begin(low, high);
    }
    RunRate::TrialPictures trial_encoding(const std::vector<ReadyPicture>& pictures,
                                          std::span<const std::shared_ptr<const YuvPicture>> decoded, double quality) {
        auto encoder = VideoRunEncoder::open(path_, stream_, 2 * encoder_threads(encoders_), RunRate::fixed(quality));
        if (!encoder) return {};
        for (std::size_t i = 0; i < pictures.size(); ++i)
            if (!std::visit([&](const auto& p) { return encoder->write_frame(p, i); }, pictures[i])) return {};
        auto run = std::move(*encoder).finish();
        if (!run) return {};
        return {run->mean_bytes_after_key(), decoded.empty() ? 0.0 : run->psnr_after_key(decoded)};
    }

    void work(std::size_t w) {
        core::set_current_thread_name("sonavel-video-encode");
        PictureMaker::Frames frames = frames_;
        frames.first_run = w;
        frames.run_step = encoders_;
        std::uint64_t j = w;
        try {
            auto maker = PictureMaker::start(project_, std::move(frames));
            if (!maker) return finished(j, std::unexpected(maker.error()));
            for (; j < frames_.runs.count; j += encoders_) {
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stopping_ || j < taken_ + 2 * encoders_; });
                    if (stopping_) return;
                }
                // An encoder closes after its run is handed on: giving back its memory takes a
                // while, and the file may take the run meanwhile.
                std::optional<VideoRunEncoder> encoder;
                VideoResult<EncodedRun> run = encode_run(**maker, j, encoder);
                const bool failed = !run;
                finished(j, std::move(run));
                if (failed) return;
            }
        } catch (const std::bad_alloc&) {
            finished(j, std::unexpected(VideoError::message("not enough memory for a picture of the export")));
        } catch (const std::system_error& e) {
            finished(j, std::unexpected(VideoError::message(e.what())));
        }
    }

    VideoResult<EncodedRun> encode_run(PictureMaker& maker, std::uint64_t run, std::optional<VideoRunEncoder>& encoder) {
        const std::uint64_t first = frames_.runs.first(run);
        std::uint64_t i = first;
        if (auto started = start_encoder(maker, run, i, encoder); !started) return std::unexpected(started.error());
        for (; frames_.runs.within(run, i); ++i) {
            auto picture = maker.next();
            if (!picture) return std::unexpected(picture.error());
            if (auto sent = send(*encoder, *picture, i); !sent) return std::unexpected(sent.error());
        }
        return std::move(*encoder).finish();
    }

    // Until the trial has chosen how the runs quantize, a run's encoder opens as for pictures
    // that are not mostly noise, as most are, and its lookahead weighs its first pictures while
    // the trial runs. They stay held here too, no more than the encoder holds before it starts
    // encoding and as much memory again as its lookahead takes: should the trial find noise,
    // the encoder is opened anew and given them again, and what the first gave is not counted
    // in the bits spent: on a noisy 4K pan, counted, the pictures it encoded at the guess made
    // the file 11 % smaller than the rate asked. A drawn picture, in RGBA at over twice the
    // size, is not held: its run's encoder stays as it opened and keeps weighing its
    // coefficients.
    VideoResult<void> start_encoder(PictureMaker& maker, std::uint64_t run, std::uint64_t& i,
                                    std::optional<VideoRunEncoder>& encoder) {
        const std::uint64_t first = i;
        if (auto opened = open_encoder(encoder); !opened) return opened;
        std::vector<std::shared_ptr<const YuvPicture>> held;
        const std::size_t most = VideoRunEncoder::held_before_encoding(run_threads(encoders_, false));
        while (!rate_->begun() && held.size() < most && frames_.runs.within(run, i)) {
            auto picture = maker.next();
            if (!picture) return std::unexpected(picture.error());
            const auto* yuv = std::get_if<std::shared_ptr<const YuvPicture>>(&*picture);
            if (yuv) held.push_back(*yuv);
            if (auto sent = send(*encoder, *picture, i++); !sent) return std::unexpected(sent.error());
            if (!yuv) {
                encoder->count_in_rate();
                return {};
            }
        }
        rate_->wait_for_begin();
        if (rate_->codes_noise() == encoder->codes_noise()) {
            encoder->count_in_rate();
        } else {
            encoder.reset();
            if (auto opened = open_encoder(encoder); !opened) return opened;
            for (std::size_t k = 0; k < held.size(); ++k) {
                ReadyPicture picture(std::exchange(held[k], nullptr));
                if (auto sent = send(*encoder, picture, first + k, false); !sent) return sent;
            }
        }
        // A held picture's memory, freed on the reader's heap, would otherwise stay with the
        // process to its end: 280 MB of a 1080p export.
        if (!held.empty()) {
            held.clear();
            give_back_freed_memory();
        }
        return {};
    }
    VideoResult<void> open_encoder(std::optional<VideoRunEncoder>& encoder) {
        auto opened = VideoRunEncoder::open(path_, stream_, run_threads(encoders_, rate_->codes_noise()), rate_);
        if (!opened) return std::unexpected(opened.error());
        encoder.emplace(std::move(*opened));
        return {};
    }

    // `counted`: a picture sent anew to a reopened encoder was counted when first sent.
    VideoResult<void> send(VideoRunEncoder& encoder, ReadyPicture& picture, std::uint64_t i, bool counted = true) {
        auto written = std::visit([&](auto& p) { return encoder.write_frame(std::move(p), i); }, picture);
        if (!written) return written;
        std::lock_guard lock(mutex_);
        if (stopping_) return std::unexpected(VideoError::cancelled());
        if (counted) ++encoded_;
        changed_.notify_all();
        return {};
    }

    void finished(std::uint64_t j, VideoResult<EncodedRun> run) {
        {
            std::lock_guard lock(mutex_);
            done_.insert_or_assign(j, std::move(run));
        }
        changed_.notify_all();
    }

    const model::Project& project_;
    const std::filesystem::path path_;
    const VideoStreamSettings stream_;
    const PictureMaker::Frames frames_;
    const std::size_t encoders_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, VideoResult<EncodedRun>> done_;  // encoded, not yet taken
    std::uint64_t taken_ = 0;
    std::uint64_t encoded_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    const std::shared_ptr<RunRate> rate_;
    std::thread trial_;
};

// The mix of an export as 16-bit interleaved samples, given to the file's sound encoder as far
// as the pictures reach.
struct ExportSound {
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max() / 4;
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;  // 0: no sound track
    std::uint32_t rate_numerator = 30, rate_denominator = 1;  // of the pictures
    std::size_t given = 0;  // samples given to the encoder

    // The sample frames that `pictures` pictures reach.
    std::size_t frames_due(std::uint64_t pictures) const {
        if (channels == 0) return 0;
        const double due = std::floor(static_cast<double>(pictures) * rate_denominator / rate_numerator * rate);
        return std::min(samples.size() / channels, static_cast<std::size_t>(due));
    }
    // The mix as far as `pictures` pictures reach, but at most `most` sample frames more: written
    // beside the pictures, or encoded ahead of them.
    VideoResult<void> give(MediaWriter& writer, std::uint64_t pictures, bool ahead, std::size_t most = kAll) {
        const std::size_t due = std::min(frames_due(pictures) * channels, given + most * channels);
        if (due <= given) return {};
        const auto part = std::span(samples).subspan(given, due - given);
        if (auto w = ahead ? writer.encode_sound_ahead(part) : writer.write_sound(part); !w) return w;
        given = due;
        return {};
    }
};

VideoResult<ExportSound> export_sound(const std::optional<std::filesystem::path>& mix_wav,
                                      const VideoExportSettings& settings, std::uint32_t n, std::uint32_t d) {
    ExportSound sound;
    sound.rate_numerator = n;
    sound.rate_denominator = d;
    if (!mix_wav) return sound;
    auto read = read_wav_channels(*mix_wav);
    if (!read) return std::unexpected(read.error());
    sound.rate = read->rate == 44100 || read->rate == 48000 ? read->rate : read->rate % 11025 == 0 ? 44100 : 48000;
    auto prepared = resample_video_sound(std::move(*read), sound.rate, false, settings.normalize, settings.peak_db);
    if (!prepared) return std::unexpected(prepared.error());
    sound.channels = static_cast<std::uint16_t>(prepared->channels.size());
    std::size_t frames = prepared->channels.empty() ? 0 : prepared->channels[0].size();
    for (const auto& c : prepared->channels) frames = std::min(frames, c.size());
    sound.samples.reserve(frames * sound.channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (const auto& c : prepared->channels) {
            const double v = std::round(std::clamp(static_cast<double>(c[f]), -1.0, 1.0) * 32767.0);
            sound.samples.push_back(static_cast<std::int16_t>(std::clamp(std::isnan(v) ? 0.0 : v, -32768.0, 32767.0)));
        }
    return sound;
}

using Told = std::function<bool(std::uint64_t)>;

VideoResult<void> write_in_order(const model::Project& project, MediaWriter& writer, PictureMaker::Frames pictures,
                                 ExportSound& sound, const Told& told) {
    const std::uint64_t frames = pictures.runs.frames;
    pictures.runs = {frames, 1, {}};
    auto maker = PictureMaker::start(project, std::move(pictures));
    if (!maker) return std::unexpected(maker.error());
    for (std::uint64_t i = 0; i < frames; ++i) {
        auto picture = (*maker)->next();
        if (!picture) return std::unexpected(picture.error());
        auto written = std::visit([&](auto& p) { return writer.write_frame(std::move(p)); }, *picture);
        if (!written) return written;
        if (auto w = sound.give(writer, i + 1, false); !w) return w;
        if (!told(i + 1)) return std::unexpected(VideoError::cancelled());
    }
    return {};
}

// While the runs encode, this thread encodes the sound beside the ones that may be under way, a
// slice at each picture encoded (so that a cancel is heard soon); the file takes it beside each
// run's pictures. Left until a run is written, it would be encoded alone after the last picture.
VideoResult<void> write_runs(RunEncoding& encoding, MediaWriter& writer, const Runs& runs, std::size_t encoders,
                             ExportSound& sound, const Told& told) {
    const std::size_t slice = std::max<std::size_t>(sound.rate / 4, 1);
    const auto beside_run = [&](std::uint64_t pictures_in_file) -> VideoResult<void> {
        if (auto given = sound.give(writer, pictures_in_file, true); !given) return given;
        return writer.write_sound_before(sound.frames_due(pictures_in_file));
    };
    for (std::uint64_t j = 0; j < runs.count; ++j) {
        const std::uint64_t under_way = runs.first(std::min(j + 2 * encoders, runs.count));
        std::optional<VideoError> sound_failed;
        auto run = encoding.next([&](std::uint64_t encoded) {
            if (auto ahead = sound.give(writer, under_way, true, slice); !ahead) {
                sound_failed = ahead.error();
                return false;
            }
            return told(encoded);
        });
        if (sound_failed) return std::unexpected(*sound_failed);
        if (!run) return std::unexpected(run.error());
        if (auto written = writer.write_run(std::move(*run), beside_run); !written) return written;
    }
    return {};
}

}  // namespace

std::uint32_t video_bitrate(std::uint32_t width, std::uint32_t height, double frame_rate) {
    const double bits = static_cast<double>(width) * height * frame_rate * 0.12;
    if (std::isnan(bits)) return 500000;
    return static_cast<std::uint32_t>(std::clamp(bits, 500000.0, 60000000.0));
}

VideoExportSettings video_export_size(const model::Project& project, bool use_limit, std::uint32_t limit) {
    const double l = use_limit ? limit : 2160.0;
    const double long_side = std::floor(16.0 * l / 9.0) + 2.0;
    double w = 1920.0, h = 1080.0, r = 30.0;
    if (const model::VideoSource* source = first_video_source(project)) {
        w = source->width;
        h = source->height;
        r = source->frame_rate;
    }
    const bool landscape = w >= h;
    const double box_w = landscape ? long_side : l;
    const double box_h = landscape ? l : long_side;
    const double s = std::min({box_w / std::max(w, 1.0), box_h / std::max(h, 1.0), 1.0});
    VideoExportSettings settings;
    std::tie(settings.width, settings.height) = scaled_even_size(w, h, s);
    while (r > 60.0) r *= 0.5;
    settings.frame_rate = r;
    settings.video_bit_rate = video_bitrate(settings.width, settings.height, r);
    settings.sound_bit_rate_kbps = 192;
    settings.normalize = false;
    return settings;
}

VideoResult<void> export_video_file(const model::Project& project, double start_sec, double end_sec,
                                    const std::optional<std::filesystem::path>& mix_wav,
                                    const std::filesystem::path& output_path, const VideoExportSettings& settings,
                                    const Progress& progress) {
    return export_video_file(project, start_sec, end_sec, [&]() -> VideoResult<std::optional<std::filesystem::path>> {
        return mix_wav;
    }, output_path, settings, progress);
}

VideoResult<void> export_video_file(const model::Project& project, double start_sec, double end_sec,
                                    const MixSource& mix, const std::filesystem::path& output_path,
                                    const VideoExportSettings& settings, const Progress& progress) {
    return detail::export_video_file_on(project, start_sec, end_sec, mix, output_path, settings, progress,
                                        run_encoders());
}

VideoResult<void> detail::export_video_file_on(const model::Project& project, double start_sec, double end_sec,
                                               const MixSource& mix, const std::filesystem::path& output_path,
                                               const VideoExportSettings& settings, const Progress& progress,
                                               std::size_t encoders) {
    if (!std::isfinite(start_sec) || !std::isfinite(end_sec) || !(start_sec < end_sec))
        return std::unexpected(VideoError::message("the range to export is empty"));

    const SmallPagesWhileExporting small_pages;
    const auto [n, d] = rational_frame_rate(settings.frame_rate);
    const std::uint32_t width = settings.width & ~1u;
    const std::uint32_t height = settings.height & ~1u;
    const double frames_exact = std::round((end_sec - start_sec) * n / d);
    const std::uint64_t frames = frames_exact >= 1.0 ? static_cast<std::uint64_t>(std::min(frames_exact, 1e12)) : 1;
    PictureMaker::Frames pictures;
    pictures.start_sec = start_sec;
    pictures.rate_numerator = n;
    pictures.rate_denominator = d;
    pictures.width = width;
    pictures.height = height;
    pictures.runs = export_runs(frames, encoders);
    encoders = std::min<std::uint64_t>(pictures.runs.count, encoders);
    if (encoders > 1) pictures.runs.delays = std::make_shared<RunDelays>(project, start_sec, n, d);
    // Runs encode apart from the file, so they start before the mix is made: the pictures need
    // none of it, and the encoders take their first second to fill their lookaheads.
    std::optional<RunEncoding> encoding;
    if (encoders > 1) {
        const VideoStreamSettings stream{width, height, n, d, settings.video_bit_rate};
        encoding.emplace(project, output_path, stream, pictures, encoders);
        if (auto started = encoding->start(); !started) return started;
    }

    auto mix_wav = mix ? mix() : std::optional<std::filesystem::path>{};
    if (!mix_wav) return std::unexpected(mix_wav.error());
    auto sound = export_sound(*mix_wav, settings, n, d);
    if (!sound) return std::unexpected(sound.error());
    std::optional<SoundTrackSettings> track;
    if (sound->channels > 0) track = SoundTrackSettings{sound->rate, sound->channels, settings.sound_bit_rate_kbps};
    auto writer =
        MediaWriter::create(output_path, width, height, n, d, settings.video_bit_rate, track, encoding.has_value());
    if (!writer) return std::unexpected(writer.error());

    const auto told = [&](std::uint64_t pictures) {
        return !progress || progress(static_cast<double>(pictures) / static_cast<double>(frames));
    };
    auto written = encoding ? write_runs(*encoding, *writer, pictures.runs, encoders, *sound, told)
                            : write_in_order(project, *writer, std::move(pictures), *sound, told);
    if (!written) return written;
    if (!told(frames)) return std::unexpected(VideoError::cancelled());
    return std::move(*writer).finish();
}

}  // namespace daw::video
