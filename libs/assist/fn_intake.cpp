#include "assist/fn_intake.hpp"

#include "assist/intake_report.hpp"
#include "assist/report_frame.hpp"

namespace daw::assist {

namespace {

using script::AppResult;
using script::ScriptArgs;
using script::ScriptSession;

struct IntakeOptions {
    RenderOptions range;
    bool apply = false;
};

AppResult<IntakeOptions> intake_options(ScriptArgs args) {
    const rhai::Map& map = options_at(args, 0);
    DAW_TRY_ASSIGN(range, parse_render_options(map, std::vector<std::string>{"apply"}));
    DAW_TRY_ASSIGN(apply, bool_option(map, "apply", false));
    return IntakeOptions{std::move(range), apply};
}

AppResult<nlohmann::json> intake_body(ScriptSession& s, ScriptArgs, const IntakeOptions& o) {
    DAW_TRY_ASSIGN(report, intake_report(s, o.range, o.apply));
    nlohmann::json out = intake_report_json(report);
    out["text"] = intake_report_text(report);
    return out;
}

}  // namespace

void register_intake_functions(script::Registrar& r) {
    register_json_report(r, "intake_report", {}, intake_options, intake_body);
}

}  // namespace daw::assist
