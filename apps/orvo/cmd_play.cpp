// play: plays a project through an output device, to its end under a finish watchdog or under
// the interactive transport console that reads commands from standard input.
#include "orvo/commands.hpp"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fmt/format.h>
#include <iostream>
#include <mutex>
#include <thread>
#include <variant>

#include "core/float_cast.hpp"
#include "core/number_parse.hpp"
#include "core/utf8.hpp"
#include "core/wait_clock.hpp"
#include "engine/devices.hpp"
#include "engine/output_stream.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_playback.hpp"

namespace orvo {
namespace {

using daw::engine::PlaybackState;
using daw::engine::TransportCommand;
using daw::script::PlaybackLink;
using daw::script::ScriptSession;

// Turns the arguments into options, opens the project and an output, starts the transport and
// stays in one of two loops until playback ends. The loop that waits for the end and the console
// loop run the same checks each pass: stream, render, callback progress, plug-in latencies. In the
// console a second thread reads lines and hands them over through a bounded channel, so blocking
// input does not hold up the checks. Errors travel as text in std::expected. Once playback is
// open, the result is held back until playback has been closed again.
constexpr std::string_view kUnknownPlayOption = "unknown or duplicate playback option: {}";
constexpr std::string_view kTransportUsage =
    "Transport: play | pause | stop | seek <seconds> | loop <start> <end> | loop off | tempo <BPM> | status | quit";
constexpr std::string_view kTimeError = "time must be finite, nonnegative and fit in project frames";
// The sleep between passes while waiting for the end, and the longest wait for a line in the
// console. An idle loop thus checks its health up to 50 times a second.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// The error text in callbacks() spells this out as 5 seconds, so the two must change together.
constexpr auto kCallbackSilence = std::chrono::seconds(5);

// Flushed at once, so a program reading the output through a pipe sees each line when it is
// written rather than when the buffer fills.
void print_out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void print_err(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// An empty optional means the option was not given. The parser also uses that to notice a second
// use of the same option.
struct PlayOptions {
    std::string path;
    std::optional<std::uint64_t> device;
    std::optional<std::uint32_t> buffer;
    std::optional<double> duration;
    bool interactive = false;
};

// args[0] is skipped and args[1] is the project path, so options start at index 2.
std::expected<PlayOptions, std::string> parse_play_options(const Args& args) {
    if (auto misplaced = misplaced_option("play", Args(args.begin() + 1, args.end()), 1))
        return std::unexpected(*misplaced);
    if (args.size() < 2) return std::unexpected(missing_arguments("play", 0));
    PlayOptions options;
    options.path = args[1];
    // The loop header does not advance i; each branch does, by 1 for a flag and by 2 for an option
    // with a value. For "--buffer 512 --interactive" i goes 2, 4, 5.
    for (std::size_t i = 2; i < args.size();) {
        const std::string& word = args[i];
        if (!daw::core::is_valid_utf8(word)) return std::unexpected(std::string("invalid UTF-8 option"));
        if (word == "--interactive") {
            if (options.interactive) return std::unexpected(std::string("duplicate --interactive"));
            options.interactive = true;
            ++i;
            continue;
        }
        const bool known = word == "--duration" || word == "--device" || word == "--buffer";
        if (!known) return std::unexpected(unknown_option_error("play", word, kUnknownPlayOption));
        // The next word is taken as the value whatever it looks like: in "--buffer --interactive"
        // the second word goes to the number parser.
        if (i + 1 >= args.size() || !daw::core::is_valid_utf8(args[i + 1]))
            return std::unexpected(fmt::format("option requires a value: {}", word));
        const std::string& value = args[i + 1];
        i += 2;
        // The pattern is checked by fmt at run time here, so it must not gain a second
        // placeholder: with one argument, formatting would then throw.
        const auto duplicate = [&] { return std::unexpected(fmt::format(fmt::runtime(kUnknownPlayOption), word)); };
        if (word == "--duration" && !options.duration) {
            auto seconds = daw::core::parse_f64(value);
            if (!seconds) return std::unexpected(number_argument_error(word, value, seconds.error()));
            if (!std::isfinite(*seconds) || !(*seconds > 0.0)) {
                return std::unexpected(std::string("duration must be finite and positive"));
            }
            options.duration = *seconds;
        } else if (word == "--device" && !options.device) {
            auto index = daw::core::parse_u64(value);
            if (!index) return std::unexpected(number_argument_error(word, value, index.error()));
            options.device = *index;
        } else if (word == "--buffer" && !options.buffer) {
            auto frames = daw::core::parse_u32(value);
            if (!frames) return std::unexpected(number_argument_error(word, value, frames.error()));
            // The message states the bounds in digits, so it has to follow kMaxFixedBuffer if that
            // changes.
            if (*frames < 1 || *frames > daw::engine::kMaxFixedBuffer) {
                return std::unexpected(std::string("buffer must be in 1..=65536 frames"));
            }
            options.buffer = *frames;
        } else {
            // Unknown words were refused above, so what arrives here is a known option whose field
            // is already filled, such as the second --buffer in "--buffer 256 --buffer 512".
            return duplicate();
        }
    }
    return options;
}

// Seconds to frames at `rate`, rounded half away from zero.
std::expected<std::uint64_t, std::string> seconds_to_frames(double seconds, std::uint32_t rate) {
    // NaN, infinities and negative times are refused; -0 passes, as it is not below 0.
    if (!std::isfinite(seconds) || seconds < 0.0) return std::unexpected(std::string(kTimeError));
    // 1.5 s at 48000 Hz gives 72000 frames; 0.00001 s gives 0.48, which rounds to 0.
    const double frames = std::round(seconds * static_cast<double>(rate));
    // A finite time can still overflow in the product. The limit is 2^64 itself, because
    // UINT64_MAX has no exact double, and converting a double of 2^64 or more to the integer type
    // is undefined.
    if (!std::isfinite(frames) || frames >= 18446744073709551616.0) return std::unexpected(std::string(kTimeError));
    return static_cast<std::uint64_t>(frames);
}

std::string_view format_word(daw::engine::SampleFormat format) {
    switch (format) {
        case daw::engine::SampleFormat::I16: return "I16";
        case daw::engine::SampleFormat::I32: return "I32";
        case daw::engine::SampleFormat::U16: return "U16";
        default: return "F32";
    }
}

// The checks both loops run at every pass; the callback watchdog reads `clock`.
class HealthChecks {
public:
    // The silence is counted from construction, so a device that has not yet called back gets the
    // full 5 seconds for its first callback.
    HealthChecks(PlaybackLink& playback, daw::core::WaitClock& clock)
        : playback_(playback), clock_(clock), changed_(clock.now()) {}

    std::expected<void, std::string> stream() const {
        if (daw::engine::device_failed(playback_.device)) {
            return std::unexpected(std::string("audio device reported a stream error; reconnect it and reopen playback"));
        }
        return {};
    }

    // Reads one snapshot of the transport for the whole pass and turns a failed render into an
    // error, so callers need not look at that flag themselves.
    std::expected<PlaybackState, std::string> state() {
        PlaybackState state = daw::engine::read_transport_state(*playback_.device.controller);
        if (state.render_failed) return std::unexpected(std::string("audio render failed; playback stopped"));
        return state;
    }

    // Takes the snapshot the caller already holds and restarts the timer whenever the callback
    // count differs from the last one seen. A count stuck since 10.0 s passes at 15.0 s and fails
    // at 15.1 s. The console runs this while paused too, so the count has to keep moving then.
    std::expected<void, std::string> callbacks(const PlaybackState& state) {
        const auto now = clock_.now();
        if (state.callbacks != last_callbacks_) {
            last_callbacks_ = state.callbacks;
            changed_ = now;
        } else if (now - changed_ > kCallbackSilence) {
            return std::unexpected(std::string("audio callback stopped responding for 5 seconds"));
        }
        return {};
    }

private:
    // Borrowed, like the clock: the session's playback must not be closed while these checks are
    // in use.
    PlaybackLink& playback_;
    daw::core::WaitClock& clock_;
    std::uint64_t last_callbacks_ = 0;
    daw::core::WaitClock::time_point changed_;
};

// Position is worked out from the frame and the current tempo alone, as if that tempo had held
// since frame 0. Frame 240000 at 48000 Hz is 5 s; at 120 BPM that is 10 beats, shown as bar 3 beat
// 3.000. After a tempo change the same frame shows another bar.
std::string status_line(const PlaybackState& s) {
    const double seconds = static_cast<double>(s.frame) / static_cast<double>(s.sample_rate);
    const double beats = seconds / 60.0 * s.tempo;
    const std::uint64_t bars = daw::core::saturating_cast<std::uint64_t>(std::floor(beats / 4.0));
    // Bars are shown from 1. A saturated count is left as it is, since adding 1 would wrap it to
    // 0.
    const std::uint64_t bar = bars == UINT64_MAX ? bars : bars + 1;
    const double beat = std::fmod(beats, 4.0) + 1.0;
    return fmt::format(
        "playing={} | {:.3f} s | frame {} | bar {} beat {:.3f} (4/4, {} BPM) | peaks {:.4f}/{:.4f} | clipped {} | "
        "callback {} frames | fade {} frames left\n",
        s.playing, seconds, s.frame, bar, beat, s.tempo, s.peak_left, s.peak_right, s.clipped_samples, s.buffer_frames,
        s.transition_remaining_frames);
}

// A hosted plug-in whose latency changes while it plays gets its compensation at once.
std::expected<void, std::string> follow_latencies(ScriptSession& session) {
    if (auto followed = daw::script::follow_plugin_latencies(session); !followed)
        return std::unexpected(followed.error().message());
    return {};
}

// Returns success once the transport has stopped at the end frame and the output has had time to
// drain; a failed check ends it earlier with that check's text.
std::expected<void, std::string> watch_until_finished(ScriptSession& session, daw::core::WaitClock& clock) {
    HealthChecks checks(*session.playback, clock);
    while (checks.stream()) {
        auto state = checks.state();
        if (!state) return std::unexpected(state.error());
        if (auto alive = checks.callbacks(*state); !alive) return alive;
        if (auto followed = follow_latencies(session); !followed) return followed;
        // Both conditions are needed: a transport standing at the end frame but still marked as
        // playing has not finished.
        if (state->frame == state->end_frame && !state->playing) {
            // Waits two device buffers, and at least 0.25 s, so audio already rendered can still
            // be heard. 1024 frames at 48000 Hz make 0.043 s, raised to 0.25 s; 16384 frames make
            // 0.683 s.
            const double drain = 2.0 * static_cast<double>(state->buffer_frames) / static_cast<double>(state->sample_rate);
            clock.sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(std::max(drain, 0.25))));
            // The device or the render may fail during the drain, so both are checked again, and
            // the summary uses this later snapshot.
            if (auto ok = checks.stream(); !ok) return ok;
            auto last = checks.state();
            if (!last) return std::unexpected(last.error());
            print_out(fmt::format("Finished at {:.3f} s ({} frames), clipped samples: {}\n",
                                  static_cast<double>(last->frame) / static_cast<double>(last->sample_rate), last->frame,
                                  last->clipped_samples));
            return {};
        }
        // Sleeping through the given clock keeps this loop's waits on the same time as the
        // watchdog.
        clock.sleep_for(kPollInterval);
    }
    // Reached when the loop condition saw a stream error; the condition dropped the text, so it is
    // asked for again here.
    return checks.stream();
}

// Lines (or read errors) from the standard-input reader; at most 64 wait at a time.
class LineChannel {
public:
    // With error set, text holds the message to show instead of a line typed by the user.
    struct Item {
        std::string text;
        bool error = false;
    };

    // False when nobody receives any more.
    bool send(Item item) {
        std::unique_lock lock(mutex_);
        // A full channel holds the reader back. The wait must also end when the receiver leaves,
        // or the reader would sleep forever with nobody left to make room.
        space_.wait(lock, [&] { return items_.size() < kCapacity || receiver_gone_; });
        if (receiver_gone_) return false;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }
    // Lines already queued are kept: after "pause", "status" and the end of input, the console
    // still gets both lines before it sees the end.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_one();
    }
    // Wakes a sender waiting for room, whose send() then returns false and drops its item.
    void receiver_left() {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        space_.notify_all();
    }
    // An item, nothing within the wait (nullopt), or the end of input (closed and drained).
    std::variant<std::monostate, Item, bool> receive(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, wait, [&] { return !items_.empty() || closed_; });
        // Items are looked at before closed_, so closing the channel loses no line.
        if (!items_.empty()) {
            Item item = std::move(items_.front());
            items_.pop_front();
            space_.notify_one();
            return item;
        }
        // The bool alternative by itself marks the end of input; the console tests which
        // alternative is held, not its value.
        if (closed_) return true;
        return std::monostate{};
    }

private:
    static constexpr std::size_t kCapacity = 64;
    // Guards the queue and both flags. ready_ signals an item or the end of input, space_ signals
    // room or a departed receiver; the flags go from false to true and are not reset.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable space_;
    std::deque<Item> items_;
    bool closed_ = false;
    bool receiver_gone_ = false;
};

// Runs on its own thread. The shared pointer is taken by value so the channel outlives the console
// if this thread is still blocked in getline when the console returns.
void read_standard_input(std::shared_ptr<LineChannel> channel) {
    std::string line;
    while (std::getline(std::cin, line)) {
        // Lines ending in CR LF keep the CR after getline, and it would otherwise travel with the
        // text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line that is not valid UTF-8 becomes an error item in its place in the queue; reading
        // goes on with the next line.
        LineChannel::Item item = daw::core::is_valid_utf8(line)
                                     ? LineChannel::Item{line, false}
                                     : LineChannel::Item{"stream did not contain valid UTF-8", true};
        if (!channel->send(std::move(item))) return;
    }
    channel->close();
}

// The views point into `line`, whose text must outlive them. "  seek   12.5 " gives "seek" and
// "12.5"; a blank line gives no words.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < line.size()) {
        while (i < line.size() && space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !space(line[i])) ++i;
        // The word is empty only when trailing white space brought i to the end of the line.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

enum class LineOutcome { Next, Quit };

// One console line: a transport command, the status line, quit, or an answer on the error stream.
LineOutcome console_line(ScriptSession& session, std::string_view line) {
    daw::engine::TransportController& controller = *session.playback->device.controller;
    const std::vector<std::string_view> w = words_of(line);
    const auto usage = [] { print_err(fmt::format("Transport: {}\n", kTransportUsage)); };
    const auto refused = [](const std::string& text) { print_err(fmt::format("Transport: {}\n", text)); };
    // Typed times are converted at the controller's rate, the one its frame positions count in.
    const std::uint32_t rate = controller.sample_rate;
    const auto time_of = [&](std::string_view text) -> std::expected<std::uint64_t, std::string> {
        auto seconds = daw::core::parse_f64(text);
        if (!seconds) return std::unexpected(seconds.error());
        return seconds_to_frames(*seconds, rate);
    };

    // Stays empty when no form matches, which leads to the usage text. The word count is part of
    // each match, so "play now" or "loop 5" ends there.
    std::optional<TransportCommand> command;
    if (w.size() == 1 && (w[0] == "quit" || w[0] == "exit")) return LineOutcome::Quit;
    if (w.size() == 1 && w[0] == "status") {
        print_out(status_line(daw::engine::read_transport_state(controller)));
        return LineOutcome::Next;
    }
    if (w.size() == 1 && w[0] == "play") command = TransportCommand::play();
    else if (w.size() == 1 && w[0] == "pause") command = TransportCommand::pause();
    else if (w.size() == 1 && w[0] == "stop") command = TransportCommand::stop();
    else if (w.size() == 2 && w[0] == "seek") {
        auto frame = time_of(w[1]);
        if (!frame) {
            refused(frame.error());
            return LineOutcome::Next;
        }
        command = TransportCommand::seek(*frame);
    } else if (w.size() == 2 && w[0] == "loop" && w[1] == "off") {
        command = TransportCommand::loop_off();
    } else if (w.size() == 3 && w[0] == "loop") {
        auto start = time_of(w[1]);
        if (!start) {
            refused(start.error());
            return LineOutcome::Next;
        }
        auto end = time_of(w[2]);
        if (!end) {
            refused(end.error());
            return LineOutcome::Next;
        }
        // Start and end are not compared here: "loop 4 2" at 48000 Hz is sent as 192000 and 96000,
        // and any refusal comes from sending the command.
        command = TransportCommand::set_loop(*start, *end);
    } else if (w.size() == 2 && w[0] == "tempo") {
        auto bpm = daw::core::parse_f64(w[1]);
        if (!bpm) {
            refused(bpm.error());
            return LineOutcome::Next;
        }
        command = TransportCommand::set_tempo(*bpm);
    }
    if (!command) {
        usage();
        return LineOutcome::Next;
    }
    // A refused command is reported on the error stream and playback carries on.
    if (auto sent = daw::script::send_transport_command(session, *command); !sent) refused(sent.error().message());
    return LineOutcome::Next;
}

std::expected<void, std::string> run_transport_console(ScriptSession& session, daw::core::WaitClock& clock) {
    print_out(fmt::format("{}\nCommands apply at the next callback. EOF exits playback.\n", kTransportUsage));
    auto channel = std::make_shared<LineChannel>();
    // Detached because a blocked getline cannot be interrupted: joining would hold up the exit
    // until another line or the end of input came.
    std::thread([channel] { read_standard_input(channel); }).detach();  // ends with the input or the process
    // Tells the reader on each way out of this function, errors included, that nobody receives any
    // more.
    struct Leave {
        std::shared_ptr<LineChannel> channel;
        ~Leave() { channel->receiver_left(); }
    } leave{channel};

    HealthChecks checks(*session.playback, clock);
    // Handles at most one line per pass, so a long script piped into standard input cannot keep
    // the health checks from running.
    while (true) {
        if (auto ok = checks.stream(); !ok) return ok;
        auto state = checks.state();
        if (!state) return std::unexpected(state.error());
        if (auto alive = checks.callbacks(*state); !alive) return alive;
        if (auto followed = follow_latencies(session); !followed) return followed;
        // This wait runs in real time on the condition variable, not through `clock`, which here
        // serves the callback watchdog.
        auto received = channel->receive(kPollInterval);
        // The end of input stops playback as a success, even in the middle of the project.
        if (std::holds_alternative<bool>(received)) return {};
        if (auto* item = std::get_if<LineChannel::Item>(&received)) {
            if (item->error) {
                print_err(fmt::format("Transport: {}\n", item->text));
            } else if (console_line(session, item->text) == LineOutcome::Quit) {
                return {};
            }
        }
    }
}

}  // namespace

CommandResult cmd_play(const Args& args) { return cmd_play_with_clock(args, daw::core::steady_wait_clock()); }

CommandResult cmd_play_with_clock(const Args& args, daw::core::WaitClock& clock) {
    // Tested before the options are parsed, since the device list needs no project path.
    if (!args.empty() && args[0] == "devices") return cmd_devices(args);
    auto options = parse_play_options(args);
    if (!options) return std::unexpected(options.error());

    auto opened = daw::script::open_project_session(options->path);
    if (!opened) return std::unexpected(opened.error().message());
    ScriptSession session = std::move(*opened);
    std::optional<std::uint64_t> duration;
    if (options->duration) {
        // The length is counted at the project's sample rate; the output has not been opened at
        // this point.
        auto frames = seconds_to_frames(*options->duration, session.project().sample_rate);
        if (!frames) return std::unexpected(frames.error());
        duration = *frames;
    }
    if (auto open = daw::script::open_playback(session, {options->device, duration, options->buffer}); !open)
        return std::unexpected(daw::engine::with_device_hint(open.error().message()));
    // Refers into the session's playback, which exists only after open_playback succeeded and must
    // not be used after close_playback.
    const daw::engine::DeviceOwner& owner = session.playback->device;
    print_out(fmt::format("Output: {} | {} Hz | {} channels | {} | buffer {}\n", owner.device_name, owner.sample_rate,
                          owner.channels, format_word(owner.format),
                          options->buffer ? fmt::format("{} frames requested", *options->buffer)
                                          : std::string("backend default")));
    // From here on errors are stored rather than returned, so that each path reaches
    // close_playback below.
    std::expected<void, std::string> result;
    if (auto played = daw::script::play(session); !played) {
        result = std::unexpected(played.error().message());
    } else {
        // A plug-in host that dies while playing is named as a render names it: what was heard
        // after it passed unprocessed.
        const daw::script::PluginRenderWatch plugins(daw::script::session_plugin_instances(session), session.project());
        result = options->interactive ? run_transport_console(session, clock)
                                      : watch_until_finished(session, clock);
        // Warnings are printed even when the loop ended with an error.
        for (const std::string& warning : plugins.warnings()) fmt::print(stderr, "Warning: {}\n", warning);
        // A plug-in failure replaces a success but not an error the loop already reported.
        if (auto failure = plugins.failure(); failure && result) result = std::unexpected(*failure);
    }
    // Stops the transport, waiting up to 0.5 s, before the stream closes.
    daw::script::close_playback(session);
    return result;
}

}  // namespace orvo
