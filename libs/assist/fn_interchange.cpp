#include "assist/fn_interchange.hpp"

#include "assist/interchange_import.hpp"

namespace daw::assist {

void register_interchange_functions(script::Registrar& r) {
    using rhai::Kind;
    r.locked("load_project", {Kind::String}, [](ScriptSession& s, script::ScriptArgs a) -> AppResult<rhai::Value> {
        if (auto loaded = import_project_file(s, a[0].flat().as_string()); !loaded)
            return std::unexpected(loaded.error());
        return rhai::Value();
    });
}

}  // namespace daw::assist
