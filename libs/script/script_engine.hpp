#pragma once
// The script engine bound to one shared session, and the two runners: a script text on a shared
// session, and the command line's script file on a fresh project of its own.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"
#include "rhai/engine.hpp"
#include "script/session.hpp"

namespace daw::script {

inline constexpr std::size_t kScriptSourceLimit = 1'048'576;

struct Registrar;

// The assistant modules register their script functions from a library above this one: a program
// installs them once at start, and every engine built afterwards carries them.
using EngineRegistration = void (*)(Registrar&);
void add_engine_registration(EngineRegistration registration);
// Every module an engine registers, the script host's own first, in registration order.
std::vector<EngineRegistration> script_function_modules();

// An engine with the script limits, the print and debug outputs, and every script function bound
// to the session.
std::unique_ptr<rhai::Engine> build_script_engine(const SharedSession& session);

// What a call of a function the engine does not have most likely meant, to follow the engine's
// error ("; did you mean add_track?"); empty for other errors and for a name nothing is near.
std::string function_hint(const rhai::Error& error, const rhai::Engine& engine);

// The wall-clock time a script may run, and the clock that measures it (tests give their own).
// Native calls count as one operation however long they take, so the operation limit alone does
// not bound a run's time.
struct ScriptTimeLimit {
    double seconds = 600.0;
    core::WaitClock* clock = &core::steady_wait_clock();
};

// Runs the text, prints the collected warnings as "Warning: {}" lines and rolls back every batch
// the script left open. With a time limit, the run and the long operations it starts stop when
// the time is up.
AppResult<void> run_script_in_session(const SharedSession& session, std::string_view text,
                                      const std::optional<ScriptTimeLimit>& limit = std::nullopt);

// `orvo run`: the script file against a new project "Scripted project" whose base folder is the
// script's folder; the project the script leaves behind.
AppResult<model::Project> run_script_file(const std::filesystem::path& path,
                                          const std::optional<ScriptTimeLimit>& limit = std::nullopt);

}  // namespace daw::script
