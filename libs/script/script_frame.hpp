#pragma once
// The frame every script function shares: take the session lock for the length of the call
// (refusing with "script session lock is poisoned"), run the body, and turn an AppError into a
// runtime error carrying its text.
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "rhai/engine.hpp"
#include "script/batch.hpp"
#include "script/session.hpp"

namespace daw::script {

using ScriptArgs = std::span<rhai::Value>;

inline rhai::Error script_error_to_runtime(const AppError& error) { return rhai::Error::runtime(error.message()); }

// A body without state of its own, registered as a plain function: an engine is built with
// hundreds of them at every start, and a closure for each would be allocated and freed each time.
template <class Body>
concept StatelessBody = std::is_empty_v<Body> && std::is_default_constructible_v<Body>;

struct Registrar {
    rhai::Engine& engine;
    SharedSession session;

    // A body that works on the session under its lock; a lock poisoned by an earlier failure
    // refuses with `poisoned` (the assistants answer with a text of their own), a text that
    // lives as long as the program.
    template <class Body>
    void locked(std::string_view name, std::span<const rhai::Kind> kinds, Body body,
                const char* poisoned = kScriptLockPoisoned) {
        if constexpr (StatelessBody<Body>) {
            if (engine_serves_this_session()) {
                engine.register_fn(name, kinds, &call_locked<Body>, poisoned);
                return;
            }
        }
        engine.register_fn(std::string(name), std::vector<rhai::Kind>(kinds.begin(), kinds.end()),
                           [shared = session, body = std::move(body), poisoned](rhai::CallContext&, ScriptArgs args) {
                               return run_locked(shared, poisoned, body, args);
                           });
    }
    template <class Body>
    void locked(std::string_view name, std::initializer_list<rhai::Kind> kinds, Body body,
                const char* poisoned = kScriptLockPoisoned) {
        locked(name, std::span<const rhai::Kind>(kinds.begin(), kinds.size()), std::move(body), poisoned);
    }

    // A body that needs no session.
    template <class Body>
    void free(std::string_view name, std::span<const rhai::Kind> kinds, Body body) {
        if constexpr (StatelessBody<Body>) {
            engine.register_fn(name, kinds, &call_free<Body>, nullptr);
        } else {
            engine.register_fn(std::string(name), std::vector<rhai::Kind>(kinds.begin(), kinds.end()),
                               [body = std::move(body)](rhai::CallContext&, ScriptArgs args) { return run_free(body, args); });
        }
    }
    template <class Body>
    void free(std::string_view name, std::initializer_list<rhai::Kind> kinds, Body body) {
        free(name, std::span<const rhai::Kind>(kinds.begin(), kinds.size()), std::move(body));
    }

private:
    // The engine hands its plain functions one session, the first registrar's.
    bool engine_serves_this_session() {
        if (!engine.host_data()) engine.set_host_data(std::make_shared<const SharedSession>(session));
        return *static_cast<const SharedSession*>(engine.host_data()) == session;
    }

    template <class Body>
    static rhai::Result<rhai::Value> run_locked(const SharedSession& shared, const char* poisoned, const Body& body,
                                                ScriptArgs args) {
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
    }
    template <class Body>
    static rhai::Result<rhai::Value> call_locked(const void* poisoned, rhai::CallContext& ctx, ScriptArgs args) {
        const auto& shared = *static_cast<const SharedSession*>(ctx.engine().host_data());
        return run_locked(shared, static_cast<const char*>(poisoned), Body{}, args);
    }

    template <class Body>
    static rhai::Result<rhai::Value> run_free(const Body& body, ScriptArgs args) {
        AppResult<rhai::Value> result = body(args);
        if (!result) return std::unexpected(script_error_to_runtime(result.error()));
        return std::move(*result);
    }
    template <class Body>
    static rhai::Result<rhai::Value> call_free(const void*, rhai::CallContext&, ScriptArgs args) {
        return run_free(Body{}, args);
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
