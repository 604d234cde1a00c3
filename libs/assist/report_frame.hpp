#pragma once
// The frame of the assistants' report functions: options are read and checked before the session
// lock is taken, the body runs under it, and a lock poisoned by an earlier failure refuses with
// "session lock is poisoned" (the reports' own text, unlike the plain script functions').
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "script/script_frame.hpp"

namespace daw::assist {

inline constexpr const char* kReportLockPoisoned = "session lock is poisoned";

// `prepare(args)` gives the read options or an AppError; `body(session, args, options)` a value.
template <class Prepare, class Body>
void register_report(script::Registrar& r, std::string name, std::vector<rhai::Kind> kinds, Prepare prepare,
                     Body body) {
    r.engine.register_fn(
        std::move(name), std::move(kinds),
        [shared = r.session, prepare = std::move(prepare), body = std::move(body)](
            rhai::CallContext&, script::ScriptArgs args) -> rhai::Result<rhai::Value> {
            auto prepared = prepare(args);
            if (!prepared) return std::unexpected(script::script_error_to_runtime(prepared.error()));
            try {
                auto guard = shared.lock();
                if (!guard) return std::unexpected(rhai::Error::runtime(kReportLockPoisoned));
                script::AppResult<rhai::Value> result = body(**guard, args, *prepared);
                if (!result) return std::unexpected(script::script_error_to_runtime(result.error()));
                return std::move(*result);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                return std::unexpected(rhai::Error::runtime(e.what()));
            }
        });
}

// No options to read.
struct NoOptions {};
inline script::AppResult<NoOptions> no_options(script::ScriptArgs) { return NoOptions{}; }

}  // namespace daw::assist
