// Core script functions: output, assertions, file checks, sleeping and the undo history.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/wait_clock.hpp"
#include "script/errors.hpp"
#include "script/progress.hpp"
#include "script/script_frame.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;

namespace {

void write_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The sleep holds the session lock, so it is a long operation like a render: the window's cancel
// and the run's time limit end it within a slice. The engine then reports the time limit itself.
// Holding the lock, it keeps up what the window's cycle would: a graph left waiting behind the one
// the audio side has not taken yet (the live track chosen just after the input was opened) is
// handed over once it has, so the input is heard while the script sleeps.
AppResult<void> sleep_in_session(ScriptSession& session, std::chrono::milliseconds span) {
    const std::chrono::milliseconds slice{session.playback ? 5 : 100};
    TaskProgress& progress = *session.progress;
    core::WaitClock& clock = progress.clock ? *progress.clock : core::steady_wait_clock();
    struct Active {
        TaskProgress& progress;
        ~Active() { finish_progress(progress); }
    } active{progress};
    start_progress(progress, 1, "sleep_ms");
    const auto end = clock.now() + span;
    for (;;) {
        if (stop_requested(progress)) return invalid("sleep_ms was cancelled");
        const auto now = clock.now();
        if (auto followed = follow_plugin_latencies(session); !followed) return followed;
        if (now >= end) return {};
        clock.sleep_for(std::min<std::chrono::nanoseconds>(end - now, slice));
    }
}

}  // namespace

DAW_START_UP void register_core_functions(Registrar& r) {
    r.free("say", {Kind::String}, [](ScriptArgs a) -> AppResult<Value> {
        write_line(a[0].flat().as_string());
        return Value();
    });
    r.free("assert", {Kind::Bool}, [](ScriptArgs a) -> AppResult<Value> {
        if (!a[0].flat().as_bool()) return invalid("script assertion failed");
        return Value();
    });
    r.free("assert", {Kind::Bool, Kind::String}, [](ScriptArgs a) -> AppResult<Value> {
        if (!a[0].flat().as_bool()) return invalid(a[1].flat().as_string());
        return Value();
    });
    r.locked("sleep_ms", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        const std::int64_t ms = a[0].flat().as_int();
        if (ms < 0 || ms > 600000) return invalid("sleep_ms takes 0..600000 milliseconds");
        if (auto slept = sleep_in_session(s, std::chrono::milliseconds(ms)); !slept) return std::unexpected(slept.error());
        return Value();
    });
}

DAW_START_UP void register_history_functions(Registrar& r) {
    r.locked("undo", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        if (s.in_batch()) return invalid("undo waits until the batch ends");
        return Value(session_undo(s));
    });
    r.locked("redo", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        if (s.in_batch()) return invalid("redo waits until the batch ends");
        return Value(session_redo(s));
    });
    r.locked("can_undo", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> { return Value(s.controller.can_undo()); });
    r.locked("can_redo", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> { return Value(s.controller.can_redo()); });
    r.locked("file_exists", {Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        const std::filesystem::path path = resolve_session_path(s, a[0].flat().as_string());
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            return std::unexpected(io_error(path, ec));
        return Value(std::filesystem::exists(status));
    });
}

}  // namespace daw::script
