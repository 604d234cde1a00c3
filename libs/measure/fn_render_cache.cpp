// render_cache(), set_render_cache(enabled), set_render_cache(options), clear_render_cache().
#include <cmath>
#include <fmt/format.h>

#include "measure/fn_measure.hpp"
#include "measure/render_cache.hpp"
#include "measure/report_frame.hpp"
#include "core/start_up.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;

constexpr double kMb = 1048576.0;

struct CacheSettings {
    std::optional<bool> enabled;
    std::optional<std::uint64_t> max_mb;
};

// Keys in sorted order; the first bad one ends the call before anything changes.
AppResult<CacheSettings> read_cache_settings(script::ScriptArgs args) {
    CacheSettings out;
    const rhai::Value& arg = args[0].flat();
    if (arg.is_bool()) {
        out.enabled = arg.as_bool();
        return out;
    }
    std::optional<std::int64_t> max_mb;
    for (const auto& [key, entry] : arg.as_map()) {
        const rhai::Value& value = entry.flat();
        if (key == "enabled") {
            if (!value.is_bool()) return std::unexpected(AppError::invalid("enabled is true or false"));
            out.enabled = value.as_bool();
        } else if (key == "max_mb") {
            if (!value.is_int()) return std::unexpected(AppError::invalid("max_mb is a number"));
            if (value.as_int() < 0) return std::unexpected(AppError::invalid("max_mb is positive"));
            max_mb = value.as_int();
        } else {
            return std::unexpected(AppError::invalid(fmt::format("unknown option {} (enabled, max_mb)", key)));
        }
    }
    if (max_mb && static_cast<std::uint64_t>(*max_mb) > kMaxRenderCacheMb)
        return std::unexpected(AppError::invalid(fmt::format("max_mb is at most {}", kMaxRenderCacheMb)));
    if (max_mb) out.max_mb = static_cast<std::uint64_t>(*max_mb);
    return out;
}

AppResult<rhai::Value> cache_status(script::ScriptSession& session, script::ScriptArgs, const NoOptions&) {
    const RenderCache& cache = session_render_cache(session);
    rhai::Map map;
    map.insert_or_assign("enabled", rhai::Value(cache.enabled));
    map.insert_or_assign("max_mb", rhai::Value(static_cast<double>(cache.capacity) / kMb));
    map.insert_or_assign("mb", rhai::Value(std::round(static_cast<double>(cache.bytes_held()) / kMb * 10.0) / 10.0));
    map.insert_or_assign("entries", rhai::Value(static_cast<std::int64_t>(cache.render_count())));
    map.insert_or_assign("hits", rhai::Value(static_cast<std::int64_t>(cache.hits)));
    map.insert_or_assign("misses", rhai::Value(static_cast<std::int64_t>(cache.misses)));
    return rhai::Value(std::move(map));
}

AppResult<rhai::Value> set_cache(script::ScriptSession& session, script::ScriptArgs, const CacheSettings& settings) {
    RenderCache& cache = session_render_cache(session);
    if (settings.max_mb) cache.capacity = *settings.max_mb * static_cast<std::uint64_t>(kMb);
    if (settings.enabled) cache.enabled = *settings.enabled;
    if (!cache.enabled) cache.clear();
    cache.make_room(0, {});
    return rhai::Value();
}

AppResult<rhai::Value> clear_cache(script::ScriptSession& session, script::ScriptArgs, const NoOptions&) {
    session_render_cache(session).clear();
    return rhai::Value();
}

}  // namespace

DAW_START_UP void register_render_cache_functions(script::Registrar& r) {
    register_report(r, "render_cache", {}, no_options, cache_status);
    register_report(r, "set_render_cache", {rhai::Kind::Bool}, read_cache_settings, set_cache);
    register_report(r, "set_render_cache", {rhai::Kind::Map}, read_cache_settings, set_cache);
    register_report(r, "clear_render_cache", {}, no_options, clear_cache);
}

}  // namespace daw::measure
