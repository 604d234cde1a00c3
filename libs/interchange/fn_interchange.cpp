#include "interchange/fn_interchange.hpp"

#include "interchange/dawproject_export.hpp"
#include "interchange/interchange_import.hpp"
#include "core/start_up.hpp"

namespace daw::interchange {

DAW_START_UP void register_interchange_functions(script::Registrar& r) {
    using rhai::Kind;
    r.locked("load_project", {Kind::String}, [](ScriptSession& s, script::ScriptArgs a) -> AppResult<rhai::Value> {
        if (auto loaded = import_project_file(s, a[0].flat().as_string()); !loaded)
            return std::unexpected(loaded.error());
        return rhai::Value();
    });
    r.locked("export_dawproject", {Kind::String}, [](ScriptSession& s, script::ScriptArgs a) -> AppResult<rhai::Value> {
        auto notes = export_dawproject_op(s, a[0].flat().as_string());
        if (!notes) return std::unexpected(notes.error());
        rhai::Array texts;
        for (const ExportNote& note : *notes) texts.push_back(rhai::Value(note.text()));
        return rhai::Value(std::move(texts));
    });
}

}  // namespace daw::interchange
