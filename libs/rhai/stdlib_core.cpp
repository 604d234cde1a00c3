// Core functions: output, types, function pointers, ranges, timestamps, conversions, JSON.
#include <chrono>
#include <cmath>

#include "rhai/format.hpp"
#include "rhai/stdlib.hpp"

namespace rhai {

using namespace stdlib;

namespace {
std::int64_t now_nanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void register_core(Registry& r) {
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
    r.add("type_of", {Kind::Any}, RHAI_FN { return Value(a[0].type_name()); });
    r.add("to_string", {Kind::Any}, RHAI_FN { return Value(ctx.interpreter().display(a[0], false, ctx.position())); });
    r.add("to_debug", {Kind::Any}, RHAI_FN { return Value(ctx.interpreter().display(a[0], true, ctx.position())); });
    r.add("to_json", {Kind::Map}, RHAI_FN {
        std::string out;
        std::size_t limit = ctx.limits().max_string_size ? ctx.limits().max_string_size : SIZE_MAX;
        switch (format_json(out, a[0], limit)) {
        case FormatStatus::Ok: return Value(std::move(out));
        case FormatStatus::TooLong: return check_string(ctx, out.size() + limit);
        case FormatStatus::TooDeep: return std::unexpected(Error::make(ErrorKind::NestingTooDeep, "Value is nested too deeply for JSON"));
        }
        return Value();
    });

    // function pointers
    r.add("name", {Kind::FnPtr}, RHAI_FN { return Value(a[0].as_fn_ptr().name); });
    r.add("is_anonymous", {Kind::FnPtr}, RHAI_FN { return Value(a[0].as_fn_ptr().is_anonymous()); });

    // ranges
    r.add("range", {Kind::Int, Kind::Int}, RHAI_FN { return Value::range(a[0].as_int(), a[1].as_int(), false); });
    r.add("range", {Kind::Int, Kind::Int, Kind::Int}, RHAI_FN {
        std::int64_t from = a[0].as_int(), to = a[1].as_int(), step = a[2].as_int();
        if (step == 0) return fail("Step of range cannot be zero");
        Array out;
        for (std::int64_t i = from; step > 0 ? i < to : i > to;) {
            if (auto c = check_array(ctx, out.size() + 1); !c) return c;
            out.push_back(Value(i));
            if (__builtin_add_overflow(i, step, &i)) break;
        }
        return Value(std::move(out));
    });
    r.add("range", {Kind::Float, Kind::Float, Kind::Float}, RHAI_FN {
        double from = a[0].as_float(), to = a[1].as_float(), step = a[2].as_float();
        if (step == 0.0 || std::isnan(step)) return fail("Step of range cannot be zero");
        Array out;
        for (double x = from; step > 0 ? x < to : x > to; x += step) {
            if (auto c = check_array(ctx, out.size() + 1); !c) return c;
            out.push_back(Value(x));
        }
        return Value(std::move(out));
    });
    r.add("start", {Kind::Range}, RHAI_FN { return Value(a[0].range_start()); });
    r.add("end", {Kind::Range}, RHAI_FN { return Value(a[0].range_end()); });
    r.add("is_inclusive", {Kind::Range}, RHAI_FN { return Value(a[0].type() == Type::RangeInclusive); });
    r.add("is_exclusive", {Kind::Range}, RHAI_FN { return Value(a[0].type() == Type::Range); });
    r.add("is_empty", {Kind::Range}, RHAI_FN {
        std::int64_t s, n;
        range_bounds(a[0], s, n);
        return Value(n == 0);
    });
    r.add("contains", {Kind::Range, Kind::Int}, RHAI_FN {
        std::int64_t x = a[1].as_int();
        const Value& g = a[0];
        return Value(x >= g.range_start() && (g.type() == Type::Range ? x < g.range_end() : x <= g.range_end()));
    });

    // timestamps
    r.add("timestamp", {}, RHAI_FN { return Value::timestamp(now_nanos()); });
    r.add("elapsed", {Kind::Timestamp}, RHAI_FN {
        return Value(static_cast<double>(now_nanos() - a[0].timestamp_nanos()) / 1e9);
    });

    // checks
    r.add("is_odd", {Kind::Int}, RHAI_FN { return Value(a[0].as_int() % 2 != 0); });
    r.add("is_even", {Kind::Int}, RHAI_FN { return Value(a[0].as_int() % 2 == 0); });
    r.add("is_zero", {Kind::Int}, RHAI_FN { return Value(a[0].as_int() == 0); });
    r.add("is_zero", {Kind::Float}, RHAI_FN { return Value(a[0].as_float() == 0.0); });
}

}  // namespace rhai
