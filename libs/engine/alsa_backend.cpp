// The ALSA host: every PCM that ALSA's name hints list (hardware devices, the "default" PCM and
// the PipeWire and PulseAudio plug-ins). A stream owns its PCM, opened non-blocking, and a thread
// that waits on it, calls the data callback once per period and moves the samples in or out.
#include <alsa/asoundlib.h>

#include "engine/alsa_library.hpp"
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "core/thread_name.hpp"
#include "core/thread_priority.hpp"
#include "engine/alsa_quiet.hpp"
#include "engine/audio_host.hpp"
#include "engine/pulse_capture.hpp"
#include "engine/pulse_output.hpp"

namespace daw::engine {
namespace {

std::string alsa_text(int error) { return alsa().snd_strerror(error); }

snd_pcm_stream_t alsa_stream(Direction direction) {
    return direction == Direction::Output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

snd_pcm_format_t alsa_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::U8: return SND_PCM_FORMAT_U8;
        case SampleFormat::I16: return SND_PCM_FORMAT_S16;
        case SampleFormat::U16: return SND_PCM_FORMAT_U16;
        case SampleFormat::I24: return SND_PCM_FORMAT_S24;
        case SampleFormat::I32: return SND_PCM_FORMAT_S32;
        case SampleFormat::F32: return SND_PCM_FORMAT_FLOAT;
        case SampleFormat::F64: return SND_PCM_FORMAT_FLOAT64;
    }
    return SND_PCM_FORMAT_FLOAT;
}

// Above every ordinary thread, below the kernel's interrupt threads and a sound server's own.
constexpr int kStreamPriority = 70;

constexpr SampleFormat kProbedFormats[] = {SampleFormat::F32, SampleFormat::I16, SampleFormat::I32,
                                           SampleFormat::U16, SampleFormat::I24, SampleFormat::U8};
constexpr unsigned kMaxListedChannels = 8;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const {
        if (pcm != nullptr) alsa().snd_pcm_close(pcm);
    }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParams {
    snd_pcm_hw_params_t* p = nullptr;
    HwParams() { alsa().snd_pcm_hw_params_malloc(&p); }
    ~HwParams() { alsa().snd_pcm_hw_params_free(p); }
    HwParams(const HwParams&) = delete;
    HwParams& operator=(const HwParams&) = delete;
};

struct Caps {
    unsigned min_channels = 0, max_channels = 0;
    unsigned min_rate = 0, max_rate = 0;
    std::optional<BufferRange> buffer;
    std::vector<SampleFormat> formats;
};

std::expected<Pcm, std::string> open_pcm(const std::string& name, Direction direction) {
    silence_alsa_errors();
    snd_pcm_t* pcm = nullptr;
    if (int err = alsa().snd_pcm_open(&pcm, name.c_str(), alsa_stream(direction), SND_PCM_NONBLOCK); err < 0) {
        return std::unexpected(alsa_text(err));
    }
    return Pcm(pcm);
}

std::expected<Caps, std::string> query_caps(const std::string& name, Direction direction) {
    auto pcm = open_pcm(name, direction);
    if (!pcm) return std::unexpected(pcm.error());
    HwParams hw;
    if (int err = alsa().snd_pcm_hw_params_any(pcm->get(), hw.p); err < 0) return std::unexpected(alsa_text(err));
    Caps caps;
    alsa().snd_pcm_hw_params_get_channels_min(hw.p, &caps.min_channels);
    alsa().snd_pcm_hw_params_get_channels_max(hw.p, &caps.max_channels);
    int dir = 0;
    alsa().snd_pcm_hw_params_get_rate_min(hw.p, &caps.min_rate, &dir);
    alsa().snd_pcm_hw_params_get_rate_max(hw.p, &caps.max_rate, &dir);
    snd_pcm_uframes_t bmin = 0, bmax = 0;
    if (alsa().snd_pcm_hw_params_get_buffer_size_min(hw.p, &bmin) >= 0 &&
        alsa().snd_pcm_hw_params_get_buffer_size_max(hw.p, &bmax) >= 0) {
        caps.buffer = BufferRange{static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(bmin, UINT32_MAX)),
                                  static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(bmax, UINT32_MAX))};
    }
    for (SampleFormat format : kProbedFormats) {
        if (alsa().snd_pcm_hw_params_test_format(pcm->get(), hw.p, alsa_format(format)) == 0)
            caps.formats.push_back(format);
    }
    if (caps.formats.empty() || caps.max_channels == 0) return std::unexpected(std::string("no usable sample format"));
    return caps;
}

class AlsaStream final : public Stream {
public:
    AlsaStream(Pcm pcm, Direction direction, StreamParams params, snd_pcm_uframes_t period, OutputCallback output,
               InputCallback input, ErrorCallback error)
        : pcm_(std::move(pcm)),
          direction_(direction),
          params_(params),
          period_(period),
          output_(std::move(output)),
          input_(std::move(input)),
          error_(std::move(error)),
          storage_((period * params.channels * sample_bytes(params.format)) / sizeof(double) + 1, 0.0) {}

    ~AlsaStream() override {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        alsa().snd_pcm_drop(pcm_.get());
        output_ = nullptr;
        input_ = nullptr;
        error_ = nullptr;
    }

    std::expected<void, std::string> play() override {
        if (thread_.joinable()) return {};
        if (direction_ == Direction::Input) {
            if (int err = alsa().snd_pcm_start(pcm_.get()); err < 0) return std::unexpected(alsa_text(err));
        }
        return start_stream_thread(thread_, [this] { run(); });
    }

private:
    double frames_to_seconds(snd_pcm_sframes_t frames) const {
        return static_cast<double>(frames) / static_cast<double>(params_.sample_rate);
    }

    // Recovers from under- and overruns; other errors end the stream through the error callback.
    bool recover(int err) {
        if (err == -EAGAIN) return true;
        if (alsa().snd_pcm_recover(pcm_.get(), err, 1) >= 0) {
            if (direction_ == Direction::Input) alsa().snd_pcm_start(pcm_.get());
            return true;
        }
        if (error_) error_(alsa_text(err));
        return false;
    }

    void run() {
        core::set_current_thread_name("daw-alsa-stream");
        (void)request_realtime_scheduling();
        const std::size_t samples = period_ * params_.channels;
        const std::size_t frame_bytes = params_.channels * sample_bytes(params_.format);
        SampleBuffer buffer{storage_.data(), samples, params_.format};
        auto* bytes = reinterpret_cast<unsigned char*>(storage_.data());
        while (!stop_.load()) {
            if (direction_ == Direction::Output) {
                snd_pcm_sframes_t delay = 0;
                if (alsa().snd_pcm_delay(pcm_.get(), &delay) < 0) delay = 0;
                const Instant now = std::chrono::steady_clock::now();
                const auto ahead = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(frames_to_seconds(std::max<snd_pcm_sframes_t>(delay, 0))));
                output_(buffer, OutputTimes{now, now + ahead});
                std::size_t done = 0;
                while (done < period_ && !stop_.load()) {
                    const snd_pcm_sframes_t n =
                        alsa().snd_pcm_writei(pcm_.get(), bytes + done * frame_bytes, period_ - done);
                    if (n >= 0) {
                        done += static_cast<std::size_t>(n);
                    } else if (n == -EAGAIN) {
                        alsa().snd_pcm_wait(pcm_.get(), 50);
                    } else if (!recover(static_cast<int>(n))) {
                        return;
                    }
                }
            } else {
                std::size_t done = 0;
                while (done < period_ && !stop_.load()) {
                    const snd_pcm_sframes_t n =
                        alsa().snd_pcm_readi(pcm_.get(), bytes + done * frame_bytes, period_ - done);
                    if (n >= 0) {
                        done += static_cast<std::size_t>(n);
                    } else if (n == -EAGAIN) {
                        alsa().snd_pcm_wait(pcm_.get(), 50);
                    } else if (!recover(static_cast<int>(n))) {
                        return;
                    }
                }
                if (done < period_) return;
                snd_pcm_sframes_t delay = 0;
                if (alsa().snd_pcm_delay(pcm_.get(), &delay) < 0) delay = 0;
                const Instant now = std::chrono::steady_clock::now();
                const auto behind = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                    frames_to_seconds(static_cast<snd_pcm_sframes_t>(period_) + std::max<snd_pcm_sframes_t>(delay, 0))));
                input_(ConstSampleBuffer{buffer.data, buffer.samples, buffer.format}, InputTimes{now, now - behind});
            }
        }
    }

    Pcm pcm_;
    Direction direction_;
    StreamParams params_;
    snd_pcm_uframes_t period_;
    OutputCallback output_;
    InputCallback input_;
    ErrorCallback error_;
    std::vector<double> storage_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

bool request_realtime_scheduling() noexcept { return core::request_fifo_priority(kStreamPriority).has_value(); }

namespace {

class AlsaDevice final : public Device {
public:
    AlsaDevice(std::string pcm_name, std::string description, bool input, bool output)
        : pcm_name_(std::move(pcm_name)), description_(std::move(description)), input_(input), output_(output) {}

    bool offers(Direction direction) const { return direction == Direction::Output ? output_ : input_; }
    const std::string& pcm_name() const { return pcm_name_; }

    std::expected<std::string, std::string> name() const override {
        if (description_.empty() || description_ == pcm_name_) return pcm_name_;
        return description_ + " (" + pcm_name_ + ")";
    }

    std::expected<StreamConfig, std::string> default_config(Direction direction) const override {
        if (!offers(direction)) return std::unexpected(std::string("the device does not offer this direction"));
        auto caps = query_caps(pcm_name_, direction);
        if (!caps) return std::unexpected(caps.error());
        StreamConfig config;
        config.format = caps->formats.front();
        config.channels = static_cast<std::uint16_t>(
            std::clamp(2u, caps->min_channels, std::min<unsigned>(caps->max_channels, UINT16_MAX)));
        config.sample_rate = 48000;
        if (config.sample_rate < caps->min_rate || config.sample_rate > caps->max_rate) {
            config.sample_rate = (44100 >= caps->min_rate && 44100 <= caps->max_rate) ? 44100 : caps->max_rate;
        }
        config.buffer_range = caps->buffer;
        return config;
    }

    std::expected<std::vector<ConfigRange>, std::string> supported_configs(Direction direction) const override {
        if (!offers(direction)) return std::vector<ConfigRange>{};
        auto caps = query_caps(pcm_name_, direction);
        if (!caps) return std::unexpected(caps.error());
        std::vector<ConfigRange> ranges;
        const unsigned top = std::min(caps->max_channels, std::max(caps->min_channels, kMaxListedChannels));
        for (SampleFormat format : caps->formats) {
            for (unsigned channels = std::max(caps->min_channels, 1u); channels <= top; ++channels) {
                ranges.push_back({static_cast<std::uint16_t>(channels), caps->min_rate, caps->max_rate, caps->buffer, format});
            }
        }
        return ranges;
    }

    // The sound server's PCMs play through its own interface while a server answers (see
    // pulse_output.hpp), and through ALSA otherwise.
    std::expected<StreamBox, std::string> build_output_stream(const StreamParams& params, OutputCallback data,
                                                              ErrorCallback error) override {
        if (sound_server_pcm())
            if (auto served = build_pulse_output_stream(params, data, error)) return served;
        return build(Direction::Output, params, std::move(data), nullptr, std::move(error));
    }
    std::expected<StreamBox, std::string> build_input_stream(const StreamParams& params, InputCallback data,
                                                             ErrorCallback error) override {
        return build(Direction::Input, params, nullptr, std::move(data), std::move(error));
    }
    // The sound server's monitor of its default output stands for the outputs routed to it.
    std::expected<StreamBox, std::string> build_loopback_stream(const StreamParams& params, InputCallback data,
                                                                ErrorCallback error) override {
        if (!sound_server_pcm()) {
            return std::unexpected(std::string("only outputs of the sound server (PipeWire or PulseAudio) can be recorded"));
        }
        return build_pulse_input_stream(kDefaultMonitor, params, std::move(data), std::move(error));
    }

private:
    bool sound_server_pcm() const { return pcm_name_ == "default" || pcm_name_ == "pulse" || pcm_name_ == "pipewire"; }

    std::expected<StreamBox, std::string> build(Direction direction, const StreamParams& params, OutputCallback output,
                                                InputCallback input, ErrorCallback error) {
        auto pcm = open_pcm(pcm_name_, direction);
        if (!pcm) return std::unexpected(pcm.error());
        snd_pcm_t* p = pcm->get();
        HwParams hw;
        auto check = [](int err) -> std::expected<void, std::string> {
            if (err < 0) return std::unexpected(alsa_text(err));
            return {};
        };
        std::expected<void, std::string> ok = check(alsa().snd_pcm_hw_params_any(p, hw.p));
        if (ok) ok = check(alsa().snd_pcm_hw_params_set_access(p, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED));
        if (ok) ok = check(alsa().snd_pcm_hw_params_set_format(p, hw.p, alsa_format(params.format)));
        if (ok) ok = check(alsa().snd_pcm_hw_params_set_channels(p, hw.p, params.channels));
        if (ok) ok = check(alsa().snd_pcm_hw_params_set_rate(p, hw.p, params.sample_rate, 0));
        snd_pcm_uframes_t period = params.buffer.value_or(std::max<std::uint32_t>(params.sample_rate / 100, 64));
        snd_pcm_uframes_t buffer_size = period * kDevicePeriods;
        int dir = 0;
        if (ok) ok = check(alsa().snd_pcm_hw_params_set_period_size_near(p, hw.p, &period, &dir));
        if (ok) ok = check(alsa().snd_pcm_hw_params_set_buffer_size_near(p, hw.p, &buffer_size));
        if (ok) ok = check(alsa().snd_pcm_hw_params(p, hw.p));
        if (!ok) return std::unexpected(ok.error());
        alsa().snd_pcm_hw_params_get_period_size(hw.p, &period, &dir);
        alsa().snd_pcm_hw_params_get_buffer_size(hw.p, &buffer_size);
        // A fixed buffer is what every callback gets, whatever period the device settled on.
        if (params.buffer) period = *params.buffer;

        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        ok = check(alsa().snd_pcm_sw_params_current(p, sw));
        if (ok && direction == Direction::Output)
            ok = check(alsa().snd_pcm_sw_params_set_start_threshold(p, sw, buffer_size));
        if (ok) ok = check(alsa().snd_pcm_sw_params_set_avail_min(p, sw, std::min(period, buffer_size)));
        if (ok) ok = check(alsa().snd_pcm_sw_params(p, sw));
        if (ok) ok = check(alsa().snd_pcm_prepare(p));
        if (!ok) return std::unexpected(ok.error());
        return std::make_unique<AlsaStream>(std::move(*pcm), direction, params, period, std::move(output),
                                            std::move(input), std::move(error));
    }

    std::string pcm_name_;
    std::string description_;
    bool input_;
    bool output_;
};

std::string hint_text(void* hint, const char* id) {
    char* text = alsa().snd_device_name_get_hint(hint, id);
    if (text == nullptr) return {};
    std::string result(text);
    std::free(text);
    return result;
}

class AlsaHost final : public Host {
public:
    std::string_view name() const override { return "ALSA"; }

    std::expected<std::vector<SharedDevice>, std::string> devices() override {
        silence_alsa_errors();
        void** hints = nullptr;
        if (int err = alsa().snd_device_name_hint(-1, "pcm", &hints); err < 0) return std::unexpected(alsa_text(err));
        std::vector<SharedDevice> list;
        for (void** h = hints; *h != nullptr; ++h) {
            const std::string pcm = hint_text(*h, "NAME");
            if (pcm.empty() || pcm == "null") continue;
            std::string description = hint_text(*h, "DESC");
            if (auto cut = description.find('\n'); cut != std::string::npos) description.resize(cut);
            const std::string io = hint_text(*h, "IOID");  // empty: both directions
            list.push_back(std::make_shared<AlsaDevice>(pcm, description, io.empty() || io == "Input",
                                                        io.empty() || io == "Output"));
        }
        alsa().snd_device_name_free_hint(hints);
        return list;
    }

    SharedDevice default_output_device() override { return default_device(Direction::Output); }
    SharedDevice default_input_device() override { return default_device(Direction::Input); }

private:
    SharedDevice default_device(Direction direction) {
        // "default" is what the system routes to (PipeWire or PulseAudio when they run).
        if (!open_pcm("default", direction)) return nullptr;
        if (auto listed = devices()) {
            for (auto& device : *listed) {
                if (static_cast<AlsaDevice&>(*device).pcm_name() == "default") return device;
            }
        }
        return std::make_shared<AlsaDevice>("default", "", true, true);
    }
};

}  // namespace

SharedDevice alsa_device(std::string pcm_name) {
    silence_alsa_errors();
    return std::make_shared<AlsaDevice>(pcm_name, "", true, true);
}

SharedHost make_alsa_host() {
    // Device listing prints nothing on the error stream when a card is busy or missing.
    silence_alsa_errors();
    return std::make_shared<AlsaHost>();
}

}  // namespace daw::engine
