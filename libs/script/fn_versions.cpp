// Script functions of saved versions and project-folder housekeeping.
#include "script/collect.hpp"
#include "script/errors.hpp"
#include "script/fn_files.hpp"
#include "script/script_args.hpp"
#include "script/versions.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;

namespace {

inline constexpr const char* kLockPoisoned = "session lock is poisoned";

// These functions refuse a poisoned lock with the shorter text they share.
template <class Body>
void locked(Registrar& r, std::string_view name, std::initializer_list<Kind> kinds, Body body) {
    r.locked(name, kinds, std::move(body), kLockPoisoned);
}

// The range is checked before the narrowing cast, because the cast alone would wrap: 4294967296
// would turn into 0 and name another version. A negative number is refused in the same way.
AppResult<std::uint32_t> version_arg(const Value& v) {
    const std::int64_t n = v.flat().as_int();
    if (n < 0 || n > 4294967295) return invalid("a version is a number from 1");
    return static_cast<std::uint32_t>(n);
}

// The one place that fixes what a version looks like to a script, so saving and listing return the
// same four keys. The 32-bit number always fits the script's 64-bit integer. Nothing in here
// fails, yet callers still unwrap the result.
AppResult<Value> entry_map(const VersionEntry& entry) {
    rhai::Map map;
    map.emplace("number", Value(static_cast<std::int64_t>(entry.number)));
    map.emplace("label", Value(entry.label));
    map.emplace("path", Value(display_path(entry.path)));
    map.emplace("saved", Value(utc_date_text(entry.saved)));
    return Value(std::move(map));
}

// Hands the script the entry that save_version has just made, so it can learn the number to pass
// to the compare and restore functions.
AppResult<Value> save(ScriptSession& s, std::string_view label) {
    auto entry = save_version(s, label);
    if (!entry) return std::unexpected(entry.error());
    return entry_map(*entry);
}

// Serves both overloads. a[1] may be read only when with_other is set, since the shorter overload
// is registered with a single argument; without it, other stays empty and is passed on that way.
AppResult<Value> compare(ScriptSession& s, ScriptArgs a, bool with_other) {
    auto n = version_arg(a[0]);
    if (!n) return std::unexpected(n.error());
    std::optional<std::uint32_t> other;
    if (with_other) {
        auto m = version_arg(a[1]);
        if (!m) return std::unexpected(m.error());
        other = *m;
    }
    auto changes = compare_version(s, *n, other);
    if (!changes) return std::unexpected(changes.error());
    return Value(change_maps(*changes));
}

// Success carries no data, so the script gets a default Value; a failure arrives as the error of
// the call.
AppResult<Value> restore(ScriptSession& s, const Value& number, bool keep_current) {
    auto n = version_arg(number);
    if (!n) return std::unexpected(n.error());
    if (auto restored = restore_version(s, *n, keep_current); !restored) return std::unexpected(restored.error());
    return Value();
}

// Turns the collect report into a map. "copied" holds [from, to] pairs, "not_copied" holds [path,
// reason] pairs and "missing" is a flat list of paths. All keys are present even when their lists
// are empty.
AppResult<Value> collect(ScriptSession& s, const std::string& folder) {
    auto result = collect_files(s, folder);
    if (!result) return std::unexpected(result.error());
    rhai::Array copied;
    for (const CollectedSource& c : result->redirected)
        copied.emplace_back(rhai::Array{Value(display_path(c.from)), Value(display_path(c.to))});
    rhai::Array missing;
    for (const fs::path& p : result->missing) missing.emplace_back(display_path(p));
    rhai::Array not_copied;
    for (const UncollectedSource& u : result->unusable)
        not_copied.emplace_back(rhai::Array{Value(display_path(u.path)), Value(u.reason)});
    // This conversion can fail, and then the call ends with that error in place of the map.
    auto bytes = count_to_script_int(result->bytes);
    if (!bytes) return std::unexpected(bytes.error());
    rhai::Map map;
    map.emplace("copied", Value(std::move(copied)));
    map.emplace("bytes", Value(*bytes));
    map.emplace("missing", Value(std::move(missing)));
    map.emplace("not_copied", Value(std::move(not_copied)));
    return Value(std::move(map));
}

// Keeps the order of the paths, and an empty list gives an empty array, not an error.
Value path_array(const std::vector<fs::path>& paths) {
    rhai::Array out;
    for (const fs::path& p : paths) out.emplace_back(display_path(p));
    return Value(std::move(out));
}

}  // namespace

// One script name may be registered several times with different argument kinds. The kinds list is
// what lets a body index its arguments without checking: it must name as many kinds as the body
// reads.
DAW_START_UP void register_version_functions(Registrar& r) {
    locked(r, "save_version", {Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return save(s, a[0].flat().as_string());
    });
    locked(r, "save_version", {}, [](ScriptSession& s, ScriptArgs) { return save(s, "version"); });
    locked(r, "versions", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        // Listing works from the project's home folder, where the other calls here take the
        // session itself.
        auto listed = list_versions(project_home(s));
        if (!listed) return std::unexpected(listed.error());
        rhai::Array out;
        for (const VersionEntry& entry : *listed) {
            auto map = entry_map(entry);
            if (!map) return std::unexpected(map.error());
            out.push_back(std::move(*map));
        }
        return Value(std::move(out));
    });
    locked(r, "compare_version", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return compare(s, a, false); });
    locked(r, "compare_version", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        return compare(s, a, true);
    });
    // The short form keeps the current state, so a script has to pass false explicitly to go
    // without that.
    locked(r, "restore_version", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return restore(s, a[0], true); });
    locked(r, "restore_version", {Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) {
        return restore(s, a[0], a[1].flat().as_bool());
    });
    locked(r, "collect_files", {Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return collect(s, a[0].flat().as_string());
    });
    // Without an argument the folder is kCollectFolder; both forms run the same collect helper.
    locked(r, "collect_files", {}, [](ScriptSession& s, ScriptArgs) { return collect(s, kCollectFolder); });
    locked(r, "unused_files", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        auto files = unused_files(s);
        if (!files) return std::unexpected(files.error());
        return path_array(*files);
    });
    locked(r, "move_unused_files", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        auto moves = move_unused_files(s);
        if (!moves) return std::unexpected(moves.error());
        rhai::Array out;
        // Each move becomes a [from, to] pair, the same shape as the "copied" list of
        // collect_files.
        for (const auto& [from, to] : *moves)
            out.emplace_back(rhai::Array{Value(display_path(from)), Value(display_path(to))});
        return Value(std::move(out));
    });
    locked(r, "remove_unused_sources", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        auto removed = remove_unused_sources(s);
        if (!removed) return std::unexpected(removed.error());
        return path_array(*removed);
    });
}

}  // namespace daw::script
