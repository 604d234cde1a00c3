#pragma once
// The frame of the assistants' report functions: options are read and checked before the session
// lock is taken, the body runs under it, and a lock poisoned by an earlier failure refuses with
// "session lock is poisoned" (the reports' own text, unlike the plain script functions'). Also
// the small option readers and text and number writers the reports share.
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "analysis/measurement_json.hpp"
#include "measure/fn_measure.hpp"
#include "model/ids.hpp"
#include "script/script_frame.hpp"

namespace daw::measure {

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

// Registers `name` with the positional kinds, then again with an options map after them (the form
// without the map behaves as the form with an empty map); the body's JSON result (keys in byte
// order) reaches the script as a map.
template <class Prepare, class Body>
void register_json_report(script::Registrar& r, const std::string& name, const std::vector<rhai::Kind>& kinds,
                          Prepare prepare, Body body) {
    for (bool with_map : {false, true}) {
        std::vector<rhai::Kind> form = kinds;
        if (with_map) form.push_back(rhai::Kind::Map);
        register_report(r, name, std::move(form), prepare,
                        [body](script::ScriptSession& s, script::ScriptArgs args,
                               const auto& prepared) -> script::AppResult<rhai::Value> {
                            script::AppResult<nlohmann::json> result = body(s, args, prepared);
                            if (!result) return std::unexpected(result.error());
                            return json_to_dynamic(*result);
                        });
    }
}

// The options map at `index`, or an empty map when the form has none.
const rhai::Map& options_at(script::ScriptArgs args, std::size_t index);

// A number (an integer is taken as a number): "{} is a number" otherwise.
script::AppResult<double> number_option(const rhai::Map& options, std::string_view key, double fallback);
script::AppResult<std::optional<double>> optional_number_option(const rhai::Map& options, std::string_view key);
// "{} is true or false" for anything but a bool.
script::AppResult<bool> bool_option(const rhai::Map& options, std::string_view key, bool fallback);
// A whole number of at least 0, else `message`.
script::AppResult<std::uint64_t> count_option(const rhai::Map& options, std::string_view key, std::uint64_t fallback,
                                              std::string_view message);
// A positional integer ID: a negative one fails with `message`.
script::AppResult<model::TrackId> id_argument(const rhai::Value& value, std::string_view message);

// The median of the per-hit statistics: the middle value on the IEEE total order, the mean of the
// two middle values for an even count; nothing for an empty list.
std::optional<double> median_value(std::vector<double> values);

// Rounded half away from zero to `decimals` places; a non-finite value is null.
inline nlohmann::json rounded(double value, int decimals) { return analysis::rounded_number(value, decimals); }
template <class T>
nlohmann::json optional_json(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A frequency as reports write it: "{:.0} Hz" below 1 kHz, else "{:.1} kHz".
std::string frequency_text(double hz);
// The centre of a third-octave band (0 .. 28).
double band_centre_hz(std::size_t band);

// The first `width` characters of the text, padded with spaces to `width` characters.
std::string cut_and_pad(std::string_view text, std::size_t width);
std::size_t char_count(std::string_view text);

// The first result of several dependent steps, or its error.
#define DAW_TRY_ASSIGN(var, expr)                                        \
    auto var##_result = (expr);                                   \
    if (!var##_result) return std::unexpected(var##_result.error()); \
    auto& var = *var##_result

// No options to read.
struct NoOptions {};
inline script::AppResult<NoOptions> no_options(script::ScriptArgs) { return NoOptions{}; }

}  // namespace daw::measure
