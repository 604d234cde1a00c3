// Batch script functions: explicit begin, commit and rollback, a function or an edit list run as
// one batch, trial runs that always roll back, and the change lists they report. The session lock
// is released while script code runs, since that code calls functions that take it themselves.
#include <fmt/format.h>

#include "script/errors.hpp"
#include "script/script_frame.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
using core::Json;

namespace {

// Caps the change maps built for a script, not the count reported beside them: 2500 changes give
// 1000 maps and a change_count of 2500.
constexpr std::size_t kChangeMapLimit = 1000;

// The error returned here whenever the session lock cannot be taken.
rhai::Error poisoned() { return rhai::Error::runtime(kScriptLockPoisoned); }

// Carries a session result over to the script engine's result type, turning the error into a
// runtime error. A void result has no value to move out, hence the separate branch.
template <class T>
rhai::Result<T> lift(AppResult<T> r) {
    if (!r) return std::unexpected(script_error_to_runtime(r.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*r);
}

// Opens one batch level under the lock.
rhai::Result<void> open_batch(const SharedSession& shared) {
    // The guard ends with this function, so the batch stays open while the lock is free for the
    // script code that follows.
    auto guard = shared.lock();
    if (!guard) return std::unexpected(poisoned());
    begin_session_batch(**guard);
    return {};
}

std::string batch_count_text(std::size_t n) { return n == 1 ? std::string("1 batch") : fmt::format("{} batches", n); }

// The outcome of script code run inside a held batch level, with the session lock retaken and the
// session back at that level.
struct HeldRun {
    // Passed on to the caller so that it commits or rolls back under the same lock that run_held
    // checked the depth with; no other thread can get in between.
    SharedSession::Guard guard;
    rhai::Result<Value> result;
};

// Opens a batch level and runs `call` inside it while the level is held: commit_batch and
// rollback_batch cannot close it from inside, so the caller's own batches are never closed on
// its behalf. Levels the call leaves open are rolled back; a call that succeeded then fails.
template <class Call>
rhai::Result<HeldRun> run_held(const SharedSession& shared, const char* owner, const char* runner, Call call) {
    std::size_t depth = 0;
    {
        auto guard = shared.lock();
        if (!guard) return std::unexpected(poisoned());
        begin_session_batch(**guard);
        // Read after the begin, so it counts the new level: with one batch already open, depth is
        // 2.
        depth = (*guard)->controller.batch_depth();
        (*guard)->held_batches.push_back(HeldBatch{depth, owner, runner});
    }
    // A failure is kept rather than returned at once, because the levels the call left open have
    // to be closed first.
    rhai::Result<Value> result = call();
    auto guard = shared.lock();
    if (!guard) return std::unexpected(poisoned());
    // The marks for this level and deeper ones go first, since the hold lasts only as long as the
    // call.
    ScriptSession& session = **guard;
    while (!session.held_batches.empty() && session.held_batches.back().depth >= depth) session.held_batches.pop_back();
    const std::size_t now = session.controller.batch_depth();
    // The level is already gone, so there is nothing left for the caller to commit or roll back;
    // doing either would hit a batch that belongs to someone else.
    if (now < depth)
        return std::unexpected(
            rhai::Error::runtime(fmt::format("the batch that {} opened was closed while the {} ran", owner, runner)));
    // With depth 2 and now 4, this rolls back levels 4 and 3 and leaves level 2 to the caller.
    for (std::size_t level = now; level > depth; --level) {
        if (auto rolled = rollback_batch_in_session(session); !rolled)
            return std::unexpected(script_error_to_runtime(rolled.error()));
    }
    // Only a call that succeeded gets this error; one that failed keeps its own. `now` still holds
    // the depth from before the rollbacks, so 4 against 2 reads "2 batches".
    if (now > depth && result)
        result = std::unexpected(
            rhai::Error::runtime(fmt::format("the {} left {} open", runner, batch_count_text(now - depth))));
    return HeldRun{std::move(*guard), std::move(result)};
}

// The text of the error that ended the function, without the call chain the engine adds around it.
std::string error_text(const rhai::Error& e) { return e.innermost().to_string(); }

// What an edit of an edit list calls: the function and its arguments, or why it cannot run.
struct ResolvedEdit {
    // Set when the edit holds a function value, and then used for the call in place of `name`.
    std::optional<rhai::FnPtr> pointer;
    std::string name;
    std::vector<Value> args;
    // The edit as the report shows it, such as `mute(2, 5)`, or its debug text when it cannot be
    // resolved.
    std::string call;
    // When set, the edit must not be called; run_edit_list reports the text instead.
    std::optional<std::string> error;
};

// Accepts a function value, or an array that starts with a function value or a name. `["mute", 2,
// 5]` gives the name `mute`, the arguments 2 and 5 and the call text `mute(2, 5)`. Whether a
// function of that name exists is not checked here; that shows when the edit is called.
ResolvedEdit resolve_edit(const Value& edit_value) {
    ResolvedEdit out;
    const Value& edit = edit_value.flat();
    // Shows the whole edit in debug form, since a malformed one has no call text of its own.
    auto fail = [&](std::string text) {
        out.call = edit.to_debug();
        out.error = std::move(text);
        return out;
    };
    if (edit.is_fn_ptr()) {
        out.pointer = edit.as_fn_ptr();
        out.call = out.pointer->is_anonymous() ? std::string("closure") : fmt::format("{}()", out.pointer->name);
        return out;
    }
    if (!edit.is_array()) return fail("an edit is a function or [\"name\", arguments...]");
    const rhai::Array& items = edit.as_array();
    if (items.empty()) return fail("an edit [\"name\", arguments...] needs the function name");
    const Value& head = items[0].flat();
    if (head.is_fn_ptr()) {
        out.pointer = head.as_fn_ptr();
        out.name = out.pointer->is_anonymous() ? std::string("closure") : out.pointer->name;
    } else if (head.is_string()) {
        // A text that cannot name a function is refused before any batch opens for it.
        if (auto named = rhai::make_fn_ptr(head.as_string()); !named) return fail(error_text(named.error()));
        out.name = head.as_string();
    } else {
        return fail("an edit [\"name\", arguments...] starts with the function name");
    }
    std::string args_text;
    for (std::size_t i = 1; i < items.size(); ++i) {
        out.args.push_back(items[i].flattened());
        // Arguments start at index 1, so the first one gets no comma before it.
        if (i > 1) args_text += ", ";
        args_text += items[i].flat().to_debug();
    }
    out.call = fmt::format("{}({})", out.name, args_text);
    return out;
}

// Expects an edit without an error. A function value is called directly, and otherwise the name is
// looked up with the given arguments.
rhai::Result<Value> call_edit(rhai::CallContext& ctx, const ResolvedEdit& edit) {
    if (edit.pointer) return ctx.call_fn_ptr(*edit.pointer, edit.args);
    return ctx.call_fn(edit.name, edit.args);
}

// The edit list under one outer batch, each edit in a nested batch of its own.
rhai::Result<Value> run_edit_list(const SharedSession& shared, rhai::CallContext& ctx, const rhai::Array& edits,
                                  bool commit) {
    if (auto opened = open_batch(shared); !opened) return std::unexpected(opened.error());
    bool all_ok = true;
    rhai::Array reports;
    for (std::size_t index = 0; index < edits.size(); ++index) {
        rhai::Map report;
        report.emplace("index", Value(static_cast<std::int64_t>(index)));
        ResolvedEdit edit = resolve_edit(edits[index]);
        report.emplace("call", Value(edit.call));
        // The loop goes on after a bad edit, so one run reports on each edit it reaches; `all_ok`
        // makes sure that nothing is kept in the end.
        if (edit.error) {
            report.emplace("ok", Value(false));
            report.emplace("result", Value());
            report.emplace("error", Value(*edit.error));
            all_ok = false;
            reports.emplace_back(std::move(report));
            continue;
        }
        // A level per edit lets a failed edit be undone alone, and later edits run on top of those
        // that worked.
        auto run = run_held(shared, "the edit list", "edit", [&] { return call_edit(ctx, edit); });
        if (!run) return std::unexpected(run.error());
        rhai::Result<Value>& result = run->result;
        std::optional<std::string> error;
        if (!result) {
            // Rolls back before looking at the kind of error, so the edit's own level is closed in
            // either case.
            if (auto rolled = rollback_batch_in_session(*run->guard); !rolled)
                return std::unexpected(script_error_to_runtime(rolled.error()));
            if (!result.error().catchable()) return std::unexpected(result.error());
            error = error_text(result.error());
        } else if (auto committed = commit_batch_in_session(*run->guard); !committed) {
            error = committed.error().message();
        }
        report.emplace("ok", Value(!error));
        // Tests `error` and not the result, which also covers a call that worked but whose commit
        // was refused. After a failed call there is no value to move.
        report.emplace("result", error ? Value() : std::move(*result));
        report.emplace("error", error ? Value(*error) : Value());
        if (error) all_ok = false;
        reports.emplace_back(std::move(report));
    }
    // The guard held in `run` ended with each pass of the loop, so this thread does not hold the
    // lock when it asks for it again.
    auto guard = shared.lock();
    if (!guard) return std::unexpected(poisoned());
    ScriptSession& session = **guard;
    if (!session.in_batch()) return std::unexpected(rhai::Error::runtime("no batch is open"));
    // Must be read before the batch closes, since it describes the open one.
    auto changes = lift(batch_change_list(session));
    if (!changes) return std::unexpected(changes.error());
    bool applied = false;
    // All or nothing: if the second of three edits fails, the report has three entries, `applied`
    // is false and the work of the first and third is rolled back too, though `changes` still
    // lists it. A trial run comes here with `commit` false and rolls back even when each edit
    // worked.
    if (commit && all_ok) {
        if (auto committed = lift(commit_batch_in_session(session)); !committed) return std::unexpected(committed.error());
        applied = true;
    } else if (auto rolled = lift(rollback_batch_in_session(session)); !rolled) {
        return std::unexpected(rolled.error());
    }
    rhai::Map map;
    map.emplace("ok", Value(all_ok));
    map.emplace("applied", Value(applied));
    map.emplace("edits", Value(std::move(reports)));
    changes_map(map, *changes);
    return Value(std::move(map));
}

// commit_batch and rollback_batch: the changes of the innermost batch, then close it.
rhai::Result<Value> close_batch(const SharedSession& shared, bool commit) {
    auto guard = shared.lock();
    if (!guard) return std::unexpected(poisoned());
    ScriptSession& session = **guard;
    if (!session.in_batch()) return std::unexpected(rhai::Error::runtime("no batch is open"));
    // Compares depths so that only the held level itself is protected. With a hold at depth 2,
    // closing at depth 2 is refused, while a batch the script began inside it, at depth 3, may be
    // closed.
    if (!session.held_batches.empty() && session.held_batches.back().depth >= session.controller.batch_depth()) {
        const HeldBatch& held = session.held_batches.back();
        return std::unexpected(rhai::Error::runtime(
            fmt::format("{} cannot close the batch that {} opened; it ends when the {} returns",
                        commit ? "commit_batch" : "rollback_batch", held.owner, held.runner)));
    }
    auto changes = lift(batch_change_list(session));
    if (!changes) return std::unexpected(changes.error());
    if (commit) {
        if (auto r = lift(commit_batch_in_session(session)); !r) return std::unexpected(r.error());
    } else if (auto r = lift(rollback_batch_in_session(session)); !r) {
        return std::unexpected(r.error());
    }
    return Value(change_maps(*changes));
}

}  // namespace

// Converts nested arrays and objects by calling itself on each member.
rhai::Value json_to_script_value(const Json& value) {
    switch (value.type()) {
        case Json::Type::Null: return Value();
        case Json::Type::Bool: return Value(value.as_bool());
        case Json::Type::Unsigned:
            // Script integers are signed 64-bit, so values from 9223372036854775808 up become
            // floats and may lose their last digits.
            if (value.as_unsigned() < (std::uint64_t{1} << 63)) return Value(static_cast<std::int64_t>(value.as_unsigned()));
            return Value(static_cast<double>(value.as_unsigned()));
        case Json::Type::Negative: return Value(value.as_negative());
        case Json::Type::Float: return Value(value.as_float());
        case Json::Type::String: return Value(value.as_string());
        case Json::Type::Array: {
            rhai::Array items;
            items.reserve(value.as_array().size());
            for (const Json& item : value.as_array()) items.push_back(json_to_script_value(item));
            return Value(std::move(items));
        }
        case Json::Type::Object: {
            rhai::Map map;
            for (const auto& [key, member] : value.as_object()) map.insert_or_assign(key, json_to_script_value(member));
            return Value(std::move(map));
        }
    }
    // Gives a value that matches none of the cases above a defined result.
    return Value();
}

rhai::Value change_entry_map(const ChangeEntry& entry) {
    rhai::Map map;
    map.emplace("path", Value(entry.path));
    // An absent side becomes the unit value, just as a JSON null does, so a script cannot tell the
    // two apart by `before` or `after` alone.
    map.emplace("before", entry.before ? json_to_script_value(*entry.before) : Value());
    map.emplace("after", entry.after ? json_to_script_value(*entry.after) : Value());
    map.emplace("text", Value(change_line(entry)));
    return Value(std::move(map));
}

// Keeps the order of the entries and stops at the limit, so a longer list loses its tail.
rhai::Array change_maps(const std::vector<ChangeEntry>& entries) {
    rhai::Array out;
    const std::size_t n = std::min(entries.size(), kChangeMapLimit);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(change_entry_map(entries[i]));
    return out;
}

// Writes into the caller's map and replaces these two keys if they are present. The count comes
// from the full list, which lets a script notice that `changes` was cut short.
void changes_map(rhai::Map& map, const std::vector<ChangeEntry>& entries) {
    map.insert_or_assign("change_count", Value(static_cast<std::int64_t>(entries.size())));
    map.insert_or_assign("changes", Value(change_maps(entries)));
}

DAW_START_UP void register_batch_functions(Registrar& r) {
    // The callbacks outlive this function, so each captures its own copy of the session handle and
    // not a reference to `r`.
    SharedSession shared = r.session;
    // The name is registered twice, for a function and for an array; the kind of the argument
    // picks the callback.
    r.engine.register_fn("batch", {Kind::FnPtr}, [shared](rhai::CallContext& ctx, ScriptArgs a) -> rhai::Result<Value> {
        rhai::FnPtr f = a[0].flat().as_fn_ptr();
        auto run = run_held(shared, "batch(f)", "function", [&] { return ctx.call_fn_ptr(f, {}); });
        if (!run) return std::unexpected(run.error());
        ScriptSession& session = *run->guard;
        rhai::Result<Value>& result = run->result;
        if (!result) {
            // run_held hands back an open level, so each way out from here has to close it, and
            // this comes before the error is passed on.
            if (auto rolled = rollback_batch_in_session(session); !rolled)
                return std::unexpected(script_error_to_runtime(rolled.error()));
            // Inside an outer batch the error goes up unchanged, so the note about the rollback is
            // added once, at the outermost level. An uncatchable error is not wrapped either,
            // since a new runtime error would make it catchable.
            if (session.in_batch() || !result.error().catchable()) return std::unexpected(result.error());
            return std::unexpected(
                rhai::Error::runtime(fmt::format("{} (the batch was rolled back)", error_text(result.error()))));
        }
        if (auto committed = commit_batch_in_session(session); !committed)
            return std::unexpected(script_error_to_runtime(committed.error()));
        return std::move(*result);
    });
    // Unlike batch(f), a function that fails with a catchable error does not make this call fail:
    // the error goes into the map with `ok` false, beside the changes made up to that point.
    r.engine.register_fn("check_batch", {Kind::FnPtr}, [shared](rhai::CallContext& ctx, ScriptArgs a) -> rhai::Result<Value> {
        rhai::FnPtr f = a[0].flat().as_fn_ptr();
        auto run = run_held(shared, "check_batch(f)", "function", [&] { return ctx.call_fn_ptr(f, {}); });
        if (!run) return std::unexpected(run.error());
        ScriptSession& session = *run->guard;
        rhai::Result<Value>& result = run->result;
        // An uncatchable error has to travel on, so it takes precedence over a failure of the
        // rollback.
        if (!result && !result.error().catchable()) {
            (void)rollback_batch_in_session(session);
            return std::unexpected(result.error());
        }
        if (!session.in_batch()) return std::unexpected(rhai::Error::runtime("no batch is open"));
        auto changes = lift(batch_change_list(session));
        if (!changes) return std::unexpected(changes.error());
        if (auto rolled = lift(rollback_batch_in_session(session)); !rolled) return std::unexpected(rolled.error());
        rhai::Map map;
        map.emplace("ok", Value(result.has_value()));
        map.emplace("result", result ? std::move(*result) : Value());
        // Moving the value out above does not empty `result` itself, so this test still tells
        // success from failure.
        map.emplace("error", result ? Value() : Value(error_text(result.error())));
        changes_map(map, *changes);
        return Value(std::move(map));
    });
    r.engine.register_fn("batch", {Kind::Array}, [shared](rhai::CallContext& ctx, ScriptArgs a) {
        return run_edit_list(shared, ctx, a[0].flat().as_array(), true);
    });
    r.engine.register_fn("check_batch", {Kind::Array}, [shared](rhai::CallContext& ctx, ScriptArgs a) {
        return run_edit_list(shared, ctx, a[0].flat().as_array(), false);
    });
    // Adds no held mark, so commit_batch and rollback_batch may close this level.
    r.locked("begin_batch", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        begin_session_batch(s);
        return Value();
    });
    // Registered on the engine directly because close_batch takes the session lock itself.
    r.engine.register_fn("commit_batch", {}, [shared](rhai::CallContext&, ScriptArgs) { return close_batch(shared, true); });
    r.engine.register_fn("rollback_batch", {}, [shared](rhai::CallContext&, ScriptArgs) { return close_batch(shared, false); });
    // Reads the changes and leaves the batch open, so a script can look before it decides to
    // commit.
    r.locked("batch_changes", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        if (!s.in_batch()) return invalid("no batch is open");
        auto changes = batch_change_list(s);
        if (!changes) return std::unexpected(changes.error());
        return Value(change_maps(*changes));
    });
    r.locked("in_batch", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> { return Value(s.in_batch()); });
    // Works on its argument alone, without a session, and so also formats changes kept from a
    // batch that has since closed.
    r.free("format_changes", {Kind::Array}, [](ScriptArgs a) -> AppResult<Value> {
        const rhai::Array& items = a[0].flat().as_array();
        if (items.empty()) return Value(std::string("No changes"));
        std::string out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += '\n';
            const Value& item = items[i].flat();
            if (item.is_map()) {
                // The line break is already written, so a map without `text` leaves an empty line
                // in its place. Items that are not maps are printed as they are.
                auto text = item.as_map().find("text");
                if (text != item.as_map().end()) out += text->second.flat().to_display();
            } else {
                out += item.to_display();
            }
        }
        return Value(std::move(out));
    });
}

}  // namespace daw::script
