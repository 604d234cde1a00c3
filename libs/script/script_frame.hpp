#pragma once
// The frame every script function shares: take the session lock for the length of the call
// (refusing with "script session lock is poisoned"), run the body, and turn an AppError into a
// runtime error carrying its text.
#include <exception>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rhai/engine.hpp"
#include "script/batch.hpp"
#include "script/session.hpp"

namespace daw::script {

using ScriptArgs = std::span<rhai::Value>;

inline rhai::Error script_error_to_runtime(const AppError& error) { return rhai::Error::runtime(error.message()); }

struct Registrar {
    rhai::Engine& engine;
    SharedSession session;

    // A body that works on the session under its lock; a lock poisoned by an earlier failure
    // refuses with `poisoned` (the assistants answer with a text of their own).
    template <class Body>
    void locked(std::string name, std::vector<rhai::Kind> kinds, Body body,
                const char* poisoned = kScriptLockPoisoned) {
        engine.register_fn(std::move(name), std::move(kinds),
                           [shared = session, body = std::move(body), poisoned](
                               rhai::CallContext&, ScriptArgs args) -> rhai::Result<rhai::Value> {
                               try {
                                   auto guard = shared.lock();
                                   if (!guard) return std::unexpected(rhai::Error::runtime(poisoned));
                                   AppResult<rhai::Value> result = body(**guard, args);
                                   if (!result) return std::unexpected(script_error_to_runtime(result.error()));
                                   return std::move(*result);
                               } catch (const std::bad_alloc&) {
                                   throw;  // the engine reports it as running out of memory
                               } catch (const std::exception& e) {
                                   // The guard has marked the lock poisoned on the way out.
                                   return std::unexpected(rhai::Error::runtime(e.what()));
                               }
                           });
    }

    // A body that needs no session.
    template <class Body>
    void free(std::string name, std::vector<rhai::Kind> kinds, Body body) {
        engine.register_fn(std::move(name), std::move(kinds),
                           [body = std::move(body)](rhai::CallContext&, ScriptArgs args) -> rhai::Result<rhai::Value> {
                               AppResult<rhai::Value> result = body(args);
                               if (!result) return std::unexpected(script_error_to_runtime(result.error()));
                               return std::move(*result);
                           });
    }
};

// A JSON value as a script value: null is unit; integers below 2^63 stay integers.
rhai::Value json_to_script_value(const core::Json& value);
// #{path, before, after, text} of one change.
rhai::Value change_entry_map(const ChangeEntry& entry);
// Adds change_count and at most 1000 change maps under `changes`.
void changes_map(rhai::Map& map, const std::vector<ChangeEntry>& entries);
rhai::Array change_maps(const std::vector<ChangeEntry>& entries);

void register_core_functions(Registrar& r);
void register_playback_functions(Registrar& r);
void register_project_functions(Registrar& r);
void register_mixer_functions(Registrar& r);
void register_history_functions(Registrar& r);
void register_batch_functions(Registrar& r);
void register_channel_functions(Registrar& r);
void register_automation_functions(Registrar& r);
void register_clip_functions(Registrar& r);
void register_midi_functions(Registrar& r);
void register_note_functions(Registrar& r);
void register_live_functions(Registrar& r);

}  // namespace daw::script
