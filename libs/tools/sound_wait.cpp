/*
 * Probes one key again and again until it is heard, the timeout passes or a cancel request
 * arrives. Each round renders a short note under the session lock, then pauses with the lock
 * released so that others can use the session. Time comes from the clock passed in, and the script
 * function supplies the steady one.
 */
#include "tools/sound_wait.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "measure/render_layer.hpp"
#include "measure/report_frame.hpp"
#include "measure/sound_report.hpp"
#include "script/midi_args.hpp"
#include "script/progress.hpp"
#include "script/script_args.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using script::AppError;

constexpr double kHeardLufs = -60.0;
constexpr double kLongestPause = 2.0;
// The pause is cut into slices so that a cancel request ends it soon.
constexpr std::chrono::milliseconds kPauseSlice{100};

double seconds_between(core::WaitClock::time_point from, core::WaitClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Expects at least two arguments; the third, the options map, is optional. Without a timeout in
// it, the default in SoundWait stands.
AppResult<SoundWait> read_sound_wait(script::ScriptArgs args) {
    SoundWait wait;
    auto target = resolve_probe_target(args[0]);
    if (!target) return std::unexpected(target.error());
    wait.target = std::move(*target);
    auto key = script::note_key_arg(args[1]);
    if (!key) return std::unexpected(key.error());
    wait.key = *key;
    const rhai::Map& options = measure::options_at(args, 2);
    if (auto it = options.find("timeout"); it != options.end()) {
        auto timeout = script::number_arg(it->second);
        if (!timeout) return std::unexpected(timeout.error());
        wait.timeout = *timeout;
    }
    // Out-of-range timeouts are moved to the nearest limit, not refused: 0.2 becomes 1 and 900
    // becomes 600.
    wait.timeout = std::min(std::max(wait.timeout, 1.0), kMaxSoundWaitSeconds);
    return wait;
}

}  // namespace

AppResult<double> wait_for_sound(const script::SharedSession& shared, const SoundWait& wait, core::WaitClock& clock) {
    // A hold of 0.1 s and a tail of 0.3 s keep each render, and so each hold on the lock, short:
    // 0.5 s of audio with the lead.
    const ProbePlayOptions probe{0.1, 0.3, 0.8f, false};
    const auto start = clock.now();
    for (;;) {
        // Shared ownership, declared outside the locked block, lets the pause below look for a
        // cancel request after the lock is released.
        std::shared_ptr<script::TaskProgress> progress;
        {
            auto guard = shared.lock();
            if (!guard) return std::unexpected(AppError::invalid(measure::kReportLockPoisoned));
            progress = (*guard)->progress;
            if (script::stop_requested(*progress)) return std::unexpected(AppError::invalid(std::string(measure::kRenderCancelledText)));
            // An instrument given by name becomes a new insert with a new ID at every probe,
            // whereas one on a track keeps its insert. An error from the probe ends the wait at
            // once; only silence leads to another try.
            auto sounds = audition_notes(**guard, wait.target, {Chord{wait.key}}, probe);
            if (!sounds) return std::unexpected(sounds.error());
            const analysis::SoundProfile& heard = sounds->front().profile;
            if (!heard.silent && heard.loudness_lufs && *heard.loudness_lufs > kHeardLufs)
                return seconds_between(start, clock.now());
        }
        const double waited = seconds_between(start, clock.now());
        // Tested after the probe, so at least one probe runs, and a sound heard late still counts
        // as heard.
        if (waited >= wait.timeout)
            return std::unexpected(AppError::invalid(fmt::format(
                "key {} is still silent after {:.0f} s; the instrument may still be loading, or the key plays nothing{}",
                measure::midi_note_name(wait.key), wait.timeout,
                std::holds_alternative<std::string>(wait.target) ? " (put a slow instrument on a track first)" : "")));
        // The pause never runs past the timeout: with a timeout of 5 s and 4.2 s gone it lasts 0.8
        // s, and one last probe follows.
        const auto pause_end = clock.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::duration<double>(std::min(wait.timeout - waited, kLongestPause)));
        // The clock is read again after each slice, so a sleep that overruns shortens the rest of
        // the pause.
        for (auto now = clock.now(); now < pause_end; now = clock.now()) {
            if (script::stop_requested(*progress)) return std::unexpected(AppError::invalid(std::string(measure::kRenderCancelledText)));
            clock.sleep_for(std::min<std::chrono::nanoseconds>(pause_end - now, kPauseSlice));
        }
    }
}

DAW_START_UP void register_sound_wait_function(script::Registrar& r) {
    for (bool with_map : {false, true}) {
        std::vector<rhai::Kind> kinds{rhai::Kind::Any, rhai::Kind::Any};
        if (with_map) kinds.push_back(rhai::Kind::Map);
        r.engine.register_fn("wait_for_sound", std::move(kinds),
                             [shared = r.session](rhai::CallContext&, script::ScriptArgs args) -> rhai::Result<rhai::Value> {
                                 auto wait = read_sound_wait(args);
                                 if (!wait) return std::unexpected(script::script_error_to_runtime(wait.error()));
                                 // Exceptions become script errors here, except running out of
                                 // memory, which is passed on.
                                 try {
                                     auto seconds = wait_for_sound(shared, *wait, core::steady_wait_clock());
                                     if (!seconds) return std::unexpected(script::script_error_to_runtime(seconds.error()));
                                     return rhai::Value(*seconds);
                                 } catch (const std::bad_alloc&) {
                                     throw;
                                 } catch (const std::exception& e) {
                                     return std::unexpected(rhai::Error::runtime(e.what()));
                                 }
                             });
    }
}

}  // namespace daw::tools
