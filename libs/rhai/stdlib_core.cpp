// Core functions: output, types, function pointers, ranges, timestamps, conversions, JSON.
#include <chrono>
#include <cctype>
#include <cmath>
#include <utility>

#include "core/white_space.hpp"
#include "rhai/format.hpp"
#include "rhai/stdlib.hpp"
#include "core/start_up.hpp"

namespace rhai {

using namespace stdlib;

namespace {
Value now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    return Value::timestamp(secs.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
}

// JSON as the language reads it: an expression of the script's own literals, where `{` opens an
// object map and `null` is unit. Statements and calls are refused.
Result<std::string> json_as_expression(std::string_view json) {
    std::string out;
    std::string open;        // the objects and arrays around, innermost last
    bool key_next = false;  // where an object's property name belongs
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // White space is copied before `key_next` is read, so in `{ a` the flag set by the brace
        // still reaches the `a`.
        if (std::isspace(static_cast<unsigned char>(c))) {
            out += c;
            continue;
        }
        // Reads the flag and clears it in one step: it holds for one token after `{` or a comma
        // and no longer.
        const bool at_key = std::exchange(key_next, false);
        if (c == '{' || c == '[') open += c;
        // A stray closing bracket leaves `open` alone, as popping from an empty string is
        // undefined. It is still copied out, for the parser to deal with.
        if ((c == '}' || c == ']') && !open.empty()) open.pop_back();
        // A comma is followed by a property name only directly inside an object. In `[1, null]`
        // the innermost bracket is `[`, so the `null` there counts as a value.
        key_next = c == '{' || (c == ',' && !open.empty() && open.back() == '{');
        // Strings are copied verbatim, quotes included, so a `;` or `null` inside one is not
        // looked at. A backslash skips the character after it, which keeps `\"` from ending the
        // string. When the closing quote is missing, `i` may run past the end, but `substr` cuts
        // the count to what is there.
        if (c == '"') {
            const std::size_t start = i;
            for (++i; i < json.size() && json[i] != '"'; ++i)
                if (json[i] == '\\') ++i;
            out.append(json.substr(start, i - start + 1));
            continue;
        }
        if (c == ';' || c == '(' || c == '#' || c == '`' || c == '\'') {
            return std::unexpected(Error::make(ErrorKind::Syntax, std::string("Unexpected '") + c + "'"));
        }
        // A word may also be the tail of a number: in `1e5` the digit is copied by itself and `e5`
        // arrives here and passes unchanged.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t end = i;
            while (end < json.size() && (std::isalnum(static_cast<unsigned char>(json[end])) || json[end] == '_')) ++end;
            const std::string_view word = json.substr(i, end - i);
            std::size_t next = end;
            while (next < json.size() && std::isspace(static_cast<unsigned char>(json[next]))) ++next;
            // Refuses a bare word where a property name belongs, as in `{a: 1}`, and a bare word
            // before a colon anywhere else. Names have to be quoted.
            if (at_key || (next < json.size() && json[next] == ':'))
                return std::unexpected(Error::make(ErrorKind::Syntax, "Expecting name of a property"));
            out += word == "null" ? std::string_view("()") : word;
            // Stops on the word's last character, since the loop's own `++i` moves to the next.
            i = end - 1;
            continue;
        }
        // Braces gain the `#` of an object map, so `{"a": [null]}` comes out as `#{"a": [()]}`.
        if (c == '{') out += '#';
        out += c;
    }
    return out;
}

// `sleep(seconds)`: no longer than the run may still take, so that its time limit ends it.
Result<Value> sleep_for(CallContext& ctx, double seconds) {
    // Written as a negation so that NaN, for which each comparison is false, returns at once along
    // with zero and negative times.
    if (!(seconds > 0)) return Value();
    auto& clock = ctx.engine().clock();
    // The cap keeps the conversion to nanoseconds within 64 bits: 1e9 seconds is 1e18 ns, and the
    // largest value is about 9.2e18.
    auto span = std::chrono::duration<double>(std::min(seconds, 1e9));
    std::chrono::nanoseconds wait = std::chrono::duration_cast<std::chrono::nanoseconds>(span);
    // A deadline already passed leaves a negative remainder, which the inner `max` turns into no
    // wait. The deadline is measured on the same engine clock that does the sleeping, so the two
    // must stay together.
    if (auto deadline = ctx.interpreter().deadline()) wait = std::min(wait, std::max<std::chrono::nanoseconds>(*deadline - clock.now(), {}));
    clock.sleep_for(wait);
    return Value();
}
}  // namespace

// Each entry is found by its name and the kinds of its arguments, so a name may be added several
// times. Arguments arrive in `a`; a function that changes its first argument assigns to `a[0]` and
// returns unit.
DAW_START_UP void register_core(Registry& r) {
    r.add("print", {Kind::Any}, RHAI_FN {
        std::string text = ctx.interpreter().display(a[0], false, ctx.position());
        ctx.engine().emit_print(text);
        return Value();
    });
    r.add("print", {}, RHAI_FN {
        ctx.engine().emit_print("");
        return Value();
    });
    r.add("debug", {Kind::Any}, RHAI_FN {
        std::string text = ctx.interpreter().display(a[0], true, ctx.position());
        ctx.engine().emit_debug(text, ctx.interpreter().root().source, ctx.position());
        return Value();
    });
    r.add("debug", {}, RHAI_FN {
        ctx.engine().emit_debug("", ctx.interpreter().root().source, ctx.position());
        return Value();
    });
    r.add("type_of", {Kind::Any}, RHAI_FN { return Value(a[0].type_name()); });
    r.add("to_string", {Kind::Any}, RHAI_FN { return Value(ctx.interpreter().display(a[0], false, ctx.position())); });
    r.add("to_debug", {Kind::Any}, RHAI_FN { return Value(ctx.interpreter().display(a[0], true, ctx.position())); });
    // A configured string limit of 0 means no limit, hence `SIZE_MAX`.
    r.add("to_json", {Kind::Map}, RHAI_FN {
        std::string out;
        std::size_t limit = ctx.limits().max_string_size ? ctx.limits().max_string_size : SIZE_MAX;
        switch (format_json(out, a[0], limit)) {
        case FormatStatus::Ok: return Value(std::move(out));
        // The error is left to `check_string`, so that an oversized JSON text is reported like
        // other oversized strings.
        case FormatStatus::TooLong: return check_string(ctx, out.size() + limit);
        case FormatStatus::TooDeep: return std::unexpected(Error::make(ErrorKind::NestingTooDeep, "Value is nested too deeply for JSON"));
        }
        return Value();
    });

    // Rewrites the text with `json_as_expression`, then evaluates it as a script. Blank text is
    // refused before `eval`, so that it gives a syntax error and not whatever an empty script
    // yields. The result must be a map: `[1, 2]` evaluates well but fails with the mismatch error.
    r.add("parse_json", {Kind::String}, RHAI_FN {
        auto text = json_as_expression(a[0].as_string());
        if (!text) return std::unexpected(std::move(text.error()));
        if (daw::core::trim_white_space(*text).empty())
            return std::unexpected(Error::make(ErrorKind::Syntax, "Script is incomplete"));
        auto v = ctx.engine().eval(*text);
        if (!v) return v;
        if (!v->is_map())
            return std::unexpected(Error::make(ErrorKind::MismatchOutputType, "Output type incorrect: " + v->type_name() + " (expecting map)"));
        return v;
    });
    r.add("sleep", {Kind::Int}, RHAI_FN { return sleep_for(ctx, static_cast<double>(a[0].as_int())); });
    r.add("sleep", {Kind::Float}, RHAI_FN { return sleep_for(ctx, a[0].as_float()); });
    r.add("tag", {Kind::Any}, RHAI_FN { return Value(static_cast<std::int64_t>(a[0].tag())); });
    // The number goes through `tag_value` first, and when that fails the old tag stays.
    r.add("set_tag", {Kind::Any, Kind::Int}, RHAI_FN {
        auto t = tag_value(a[1].as_int());
        if (!t) return std::unexpected(std::move(t.error()));
        a[0].set_tag(*t);
        return Value();
    });
    // `take(x)`: the value, leaving unit in its place.
    r.add("take", {Kind::Any}, RHAI_FN {
        Value v = std::move(a[0]);
        a[0] = Value();
        return v;
    });

    // function pointers
    r.add("name", {Kind::FnPtr}, RHAI_FN { return Value(a[0].as_fn_ptr().name); });
    r.add("is_anonymous", {Kind::FnPtr}, RHAI_FN { return Value(a[0].as_fn_ptr().is_anonymous()); });

    // ranges
    r.add("range", {Kind::Int, Kind::Int}, RHAI_FN { return Value::range(a[0].as_int(), a[1].as_int(), false); });
    // Stepped ranges are iterators for `for` loops, not arrays.
    auto ints = [](std::int64_t from, std::int64_t to, std::int64_t step, Position pos) -> Result<Value> {
        // With a step of 0 the loop would never get nearer its end.
        if (step == 0) return std::unexpected(zero_step(pos));
        return Value(Iter::ints(from, to, step));
    };
    r.add("range", {Kind::Int, Kind::Int, Kind::Int}, [ints](CallContext& ctx, std::span<Value> a) {
        return ints(a[0].as_int(), a[1].as_int(), a[2].as_int(), ctx.position());
    });
    r.add("range", {Kind::Range, Kind::Int}, [ints](CallContext& ctx, std::span<Value> a) -> Result<Value> {
        // `Kind::Range` matches inclusive ranges too, so they are turned away here with the error
        // of a function that doesn't exist: `range(0..10, 2)` works, `range(0..=10, 2)` is not
        // found.
        if (a[0].type() != Type::Range) return std::unexpected(Error::make(ErrorKind::FunctionNotFound, fn_not_found_text("range", a), ctx.position()));
        return ints(a[0].range_start(), a[0].range_end(), a[1].as_int(), ctx.position());
    });
    // At 1e16 neighbouring floats lie 2 apart, so adding a step of 0.5 gives 1e16 again and the
    // loop would stand still.
    r.add("range", {Kind::Float, Kind::Float, Kind::Float}, RHAI_FN {
        // A step too small to move the start counts as no step.
        if (a[0].as_float() + a[2].as_float() == a[0].as_float()) return std::unexpected(zero_step(ctx.position()));
        return Value(Iter::floats(a[0].as_float(), a[1].as_float(), a[2].as_float()));
    });
    r.add("start", {Kind::Range}, RHAI_FN { return Value(a[0].range_start()); });
    // The bound as written, whichever the type: 5 for both `1..5` and `1..=5`. Callers who need
    // the last member must ask `is_inclusive` as well.
    r.add("end", {Kind::Range}, RHAI_FN { return Value(a[0].range_end()); });
    r.add("is_inclusive", {Kind::Range}, RHAI_FN { return Value(a[0].type() == Type::RangeInclusive); });
    r.add("is_exclusive", {Kind::Range}, RHAI_FN { return Value(a[0].type() == Type::Range); });
    // `3..3` is empty while `3..=3` holds one number; a range that runs backwards, such as `5..1`,
    // is empty in both forms.
    r.add("is_empty", {Kind::Range}, RHAI_FN {
        const Value& g = a[0];
        return Value(g.type() == Type::Range ? g.range_start() >= g.range_end() : g.range_start() > g.range_end());
    });
    // 5 lies in `1..=5` but not in `1..5`.
    r.add("contains", {Kind::Range, Kind::Int}, RHAI_FN {
        std::int64_t x = a[1].as_int();
        const Value& g = a[0];
        return Value(x >= g.range_start() && (g.type() == Type::Range ? x < g.range_end() : x <= g.range_end()));
    });

    // timestamps
    r.add("timestamp", {}, RHAI_FN { return now(); });
    // Gives seconds as a float. A stamp ahead of the present is an error, not a negative time.
    r.add("elapsed", {Kind::Timestamp}, RHAI_FN {
        const double secs = timestamp_difference(now(), a[0]);
        if (secs < 0) return std::unexpected(Error::make(ErrorKind::Arithmetic, "Time-stamp is later than now"));
        return Value(secs);
    });

    // checks
    r.add("is_odd", {Kind::Int}, RHAI_FN { return Value(a[0].as_int() % 2 != 0); });
    // Parity is tested against 0 because the remainder takes the sign of the number: `-3 % 2` is
    // -1, so a test for 1 would miss negative odd numbers.
    r.add("is_even", {Kind::Int}, RHAI_FN { return Value(a[0].as_int() % 2 == 0); });
    r.add("is_zero", {Kind::Int}, RHAI_FN { return Value(a[0].as_int() == 0); });
    // Negative zero counts as zero; NaN does not.
    r.add("is_zero", {Kind::Float}, RHAI_FN { return Value(a[0].as_float() == 0.0); });
}

}  // namespace rhai
