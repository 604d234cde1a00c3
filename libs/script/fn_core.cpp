// Core script functions: output, assertions, file checks, sleeping and the undo history.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "script/errors.hpp"
#include "script/script_frame.hpp"
#include "script/session_edits.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;

namespace {

void write_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

void register_core_functions(Registrar& r) {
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
    r.locked("sleep_ms", {Kind::Int}, [](ScriptSession&, ScriptArgs a) -> AppResult<Value> {
        const std::int64_t ms = a[0].flat().as_int();
        if (ms < 0 || ms > 600000) return invalid("sleep_ms takes 0..600000 milliseconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return Value();
    });
}

void register_history_functions(Registrar& r) {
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
