// Script texts of any bytes: compiling and running must end in a value or an error, never a
// crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rhai/engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    static rhai::Engine* engine = [] {
        auto* e = new rhai::Engine;
        rhai::Limits& l = e->limits();
        l.max_operations = 20'000;  // small limits keep each run short; the checks are the same
        l.max_string_size = 64 * 1024;
        l.max_array_size = 4096;
        l.max_map_size = 4096;
        e->on_print([](std::string_view) {});
        e->on_debug([](std::string_view, std::string_view, rhai::Position) {});
        e->register_fn("batch", {rhai::Kind::FnPtr}, [](rhai::CallContext& ctx, std::span<rhai::Value> a) {
            return ctx.call_fn_ptr(a[0].as_fn_ptr(), {});
        });
        e->register_fn("refuse", {rhai::Kind::Any}, [](rhai::CallContext&, std::span<rhai::Value> a) -> rhai::Result<rhai::Value> {
            return std::unexpected(rhai::Error::runtime(a[0].to_display()));
        });
        e->register_fn("call_named", {rhai::Kind::String, rhai::Kind::Any},
                       [](rhai::CallContext& ctx, std::span<rhai::Value> a) { return ctx.call_fn(a[0].as_string(), {a[1]}); });
        return e;
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ast = engine->compile(text, "fuzz");
    if (!ast) {
        (void)ast.error().to_string();
        return 0;
    }
    auto result = engine->run(*ast);
    if (result) (void)result->to_debug();
    else (void)result.error().to_string();
    return 0;
}
