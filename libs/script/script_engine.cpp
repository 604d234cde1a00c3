/*
 * Runs a script text against a shared session and settles what the run leaves behind. Each run
 * builds its own engine, into which every function module registers its functions, then compiles
 * and executes the text under size, operation and optional time limits. The session lock is not
 * held across the run, because the registered functions take it call by call. After the run,
 * whether it succeeded or failed, the collected warnings are printed and open batches rolled back.
 * Modules added from outside must be registered before the engine is built, since an existing
 * engine does not pick them up.
 */
#include "script/script_engine.hpp"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <vector>
#include <system_error>

#include "core/closest_name.hpp"
#include "core/read_file.hpp"
#include "core/utf8.hpp"
#include "model/track_positions.hpp"
#include "script/batch.hpp"
#include "script/errors.hpp"
#include "script/fn_files.hpp"
#include "script/script_frame.hpp"

namespace daw::script {

namespace {

// Writes by length, so the view needs no terminating zero. The flush makes each line appear at
// once even when stdout is a pipe, which is otherwise buffered in blocks.
void write_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The engine's error as the language itself writes it ("Runtime error: ..." and the position),
// with the hint.
AppError script_failure(const rhai::Error& error, const rhai::Engine& engine) {
    // The hint is empty for most kinds of error, and the text then stays exactly the engine's own.
    return AppError::make(AppError::Kind::Rhai, error.language_text() + function_hint(error, engine));
}

std::mutex g_registrations_lock;
// The list is built on first use, so a registration made during another file's static
// initialisation finds it ready. Callers hold g_registrations_lock for as long as they use the
// reference.
std::vector<EngineRegistration>& registrations() {
    static std::vector<EngineRegistration> list;
    return list;
}

}  // namespace

// A function of a name a letter or two off, or, when the name is right, other arguments.
std::string function_hint(const rhai::Error& error, const rhai::Engine& engine) {
    // A failure inside script functions comes wrapped once per call level, so the cause is the
    // innermost error. The pointer only borrows from the caller's error.
    const rhai::Error* e = &error;
    while (e->kind == rhai::ErrorKind::InFunctionCall && e->inner) e = e->inner.get();
    constexpr std::string_view kPrefix = "Function not found: ";
    if (e->kind != rhai::ErrorKind::FunctionNotFound || !e->message.starts_with(kPrefix)) return {};
    const std::string_view rest = std::string_view(e->message).substr(kPrefix.size());
    // The name ends at the first blank, before whatever the message says about the arguments.
    // Without a blank, find gives npos and the whole rest is the name.
    const std::string name(rest.substr(0, rest.find(' ')));
    const std::vector<std::string> names = engine.function_names();
    // The binary search relies on function_names() being sorted. An exact match means the name
    // exists, so the arguments must be what did not fit.
    if (std::binary_search(names.begin(), names.end(), name))
        return fmt::format("; {} is there, but not for these arguments: check their number and kinds", name);
    const auto best = core::closest_name(name, names);
    return best ? fmt::format("; did you mean {}?", names[*best]) : std::string();
}

void add_engine_registration(EngineRegistration registration) {
    std::lock_guard lock(g_registrations_lock);
    // Adding the same function again changes nothing, so repeated set-up does not register a
    // module twice. The first addition fixes its place in the order.
    for (EngineRegistration known : registrations())
        if (known == registration) return;
    registrations().push_back(registration);
}

std::vector<EngineRegistration> script_function_modules() {
    std::vector<EngineRegistration> modules = {
        register_core_functions,       register_playback_functions, register_project_functions,
        register_mixer_functions,      register_history_functions,  register_batch_functions,
        register_file_functions,       register_version_functions,  register_channel_functions,
        register_automation_functions, register_clip_functions,     register_midi_functions,
        register_note_functions,       register_live_functions,
    };
    // The lock covers only the copying, since a concurrent addition could reallocate the list. The
    // modules are later called from the copy without the lock, so one of them may itself add a
    // registration without deadlock.
    std::lock_guard lock(g_registrations_lock);
    modules.insert(modules.end(), registrations().begin(), registrations().end());
    return modules;
}

std::unique_ptr<rhai::Engine> build_script_engine(const SharedSession& session) {
    auto engine = std::make_unique<rhai::Engine>();
    engine->on_print([](std::string_view text) { write_line(text); });
    engine->on_debug([](std::string_view text, std::string_view source, rhai::Position pos) {
        write_line(rhai::debug_line(text, source, pos));
    });
    rhai::Limits limits;
    limits.max_operations = 1'000'000;
    limits.max_call_depth = 64;
    // The limit on strings equals the one on the source text, so no literal in an accepted script
    // can exceed it.
    limits.max_string_size = kScriptSourceLimit;
    limits.max_array_size = 100'000;
    limits.max_map_size = 100'000;
    engine->set_limits(limits);
    // Imports need no resolver: the engine refuses every module path without looking for files.

    Registrar r{*engine, session};
    // The registrar may go away afterwards: functions registered through locked() reach the
    // session by the engine's host data or by a copy they captured.
    for (EngineRegistration registration : script_function_modules()) registration(r);
    return engine;
}

namespace {

// Lends the script's deadline to the session's long operations for the length of one run.
class SessionDeadline {
public:
    SessionDeadline(const SharedSession& session, std::optional<std::chrono::steady_clock::time_point> deadline,
                    core::WaitClock* clock)
        : session_(session) {
        // Without a deadline set_ stays false, and the destructor leaves the session's progress
        // alone.
        if (!deadline) return;
        auto guard = session_.lock();
        // A refused lock is not reported here. The run goes on, and the script functions that need
        // the session refuse with their own error.
        if (!guard) return;
        TaskProgress& progress = *(*guard)->progress;
        // The clock is borrowed, so it must outlive the run.
        progress.clock = clock;
        progress.deadline = *deadline;
        set_ = true;
    }
    // Without this reset, later operations on the same session would inherit an end that has
    // already passed. It takes the lock anew, so the thread must not be holding it.
    ~SessionDeadline() {
        if (!set_) return;
        if (auto guard = session_.lock()) {
            (*guard)->progress->deadline.reset();
            (*guard)->progress->clock = nullptr;
        }
    }
    // A copy would clear the deadline when it was destroyed, while the run still needed it.
    SessionDeadline(const SessionDeadline&) = delete;
    SessionDeadline& operator=(const SessionDeadline&) = delete;

private:
    // Held by reference: the session handle must outlive this object.
    const SharedSession& session_;
    bool set_ = false;
};

// The session's project and the controller's index of it, for finding tracks by their
// identifier without a walk (model/track_positions.hpp) in the calls of one run. Both live as
// long as the session, and the calls read the project only under the session's lock.
class SessionTrackPositions {
public:
    // The lock is needed only while the scope is set up and is released before the script starts;
    // holding it longer would block the script's own calls. If it is refused, no scope is set.
    explicit SessionTrackPositions(const SharedSession& session) {
        if (auto guard = session.lock()) scope_.emplace((*guard)->project(), (*guard)->controller.prepared_checks());
    }

private:
    std::optional<model::TrackPositionScope> scope_;
};

}  // namespace

AppResult<void> run_script_in_session(const SharedSession& session, std::string_view text,
                                      const std::optional<ScriptTimeLimit>& limit) {
    if (text.size() > kScriptSourceLimit) return invalid("script exceeds the 1 MiB source limit");
    // Failures are collected rather than returned at once, so that the warnings and the rollback
    // below are reached on every path.
    std::optional<AppError> failure;
    {
        std::unique_ptr<rhai::Engine> engine = build_script_engine(session);
        std::optional<std::chrono::steady_clock::time_point> end;
        if (limit) {
            // One end for the engine and the operations it calls: an operation that stops at it
            // leaves the engine to say that the time is up.
            end = rhai::deadline_after(*limit->clock, limit->seconds);
            engine->set_clock(*limit->clock);
            engine->limits().max_seconds = limit->seconds;
            engine->limits().deadline = end;
        }
        // This and the next object must be named locals declared before the compile: a temporary
        // would end with its statement. They are destroyed in reverse order at the end of the
        // block, before the engine and before the lock is taken below.
        const SessionDeadline deadline(session, end, limit ? limit->clock : nullptr);
        const SessionTrackPositions positions(session);
        auto ast = engine->compile(text);
        if (!ast) {
            failure = script_failure(ast.error(), *engine);
        } else {
            try {
                if (auto result = engine->run(*ast); !result) failure = script_failure(result.error(), *engine);
            } catch (const std::exception& e) {
                // An exception that escapes the engine carries no rhai::Error, so there is no
                // position or hint to add.
                failure = AppError::make(AppError::Kind::Rhai, e.what());
            }
        }
    }
    if (auto guard = session.lock()) {
        // The warnings are taken out of the session so that a later run does not print them again.
        // The clear() that follows is needed because a moved-from vector has no guaranteed
        // content.
        std::vector<std::string> warnings = std::move((*guard)->warnings);
        (*guard)->warnings.clear();
        for (const std::string& warning : warnings) write_line("Warning: " + warning);
    }
    // The outcome of this rollback is dropped: the script's own failure is the one to report.
    if (failure) {
        (void)rollback_open_batches(session, std::string());
        return std::unexpected(std::move(*failure));
    }
    // A script that ran without error still fails here if the rollback returns a text, which
    // becomes the error.
    if (auto outcome = rollback_open_batches(session, std::nullopt)) return invalid(std::move(*outcome));
    return {};
}

AppResult<model::Project> run_script_file(const std::filesystem::path& path,
                                          const std::optional<ScriptTimeLimit>& limit) {
    std::error_code ec;
    // Resolves symbolic links and fails when the file does not exist, so parent_path() below is
    // the absolute folder of the real file, not that of a link.
    const std::filesystem::path script = std::filesystem::canonical(path, ec);
    if (ec) return std::unexpected(io_error(ec));
    // The caller names the script in every error.
    auto bytes = core::read_file(script, kScriptSourceLimit);
    // The reader's size error is given the same text that run_script_in_session uses.
    if (!bytes && bytes.error().error_number == EFBIG) return invalid("script exceeds the 1 MiB source limit");
    if (!bytes) return std::unexpected(AppError::io(bytes.error().reason, bytes.error().error_number));
    if (!core::is_valid_utf8(*bytes)) return invalid("script must be UTF-8 text");
    std::string_view text = *bytes;
    // A byte order mark is valid UTF-8 and passes the check above, but it is not part of the
    // script. The text remains a view into bytes, which must therefore live until the run is over.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    auto session = session_from_project(model::project_new("Scripted project", 48000, 120.0), script.parent_path());
    if (!session) return std::unexpected(session.error());
    SharedSession shared = share_session(std::move(*session));
    // On failure the new session is dropped, and the caller gets no partly built project.
    if (auto ran = run_script_in_session(shared, text, limit); !ran) return std::unexpected(ran.error());
    auto guard = shared.lock();
    if (!guard) return invalid(kScriptLockPoisoned);
    // The result is a project of its own, made while the guard still holds the lock, because the
    // session handle ends with this function.
    return model::Project((*guard)->project());
}

}  // namespace daw::script
