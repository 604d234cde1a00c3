#include "gui/window_runner.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "core/utf8.hpp"
#include "gui/gui_command.hpp"
#include "gui/project_claim.hpp"
#include "gui/text.hpp"
#include "gui/worker.hpp"
#include "rhai/engine.hpp"
#include "script/batch.hpp"
#include "script/script_engine.hpp"
#include "script/session_save.hpp"

namespace daw::gui {

namespace {

using rhai::Kind;
using rhai::Value;

constexpr const char* kUnavailable = "the session is unavailable";
constexpr const char* kNoWaits = "Wait functions are unavailable in the GUI console";

struct WindowRequest {
    enum class Kind { Saved, Open } kind;
    fs::path path;
};

// What the window functions of one run share; used on the worker thread only.
struct RunRecords {
    std::vector<std::string> output;
    std::size_t output_bytes = 0;
    std::optional<fs::path> project_file;
    model::Project saved_baseline;
    std::shared_ptr<platform::ProjectClaim> claim;  // the one its last save took, kept by the window after the run
    std::vector<WindowRequest> requests;
    std::string origin;

    void add_line(std::string line) {
        if (output_bytes > kConsoleOutputLimit) return;
        output_bytes += line.size();
        output.push_back(std::move(line));
    }
};

rhai::Result<Value> fail(std::string text) { return std::unexpected(rhai::Error::runtime(std::move(text))); }

std::string shown(const std::optional<fs::path>& path) { return path ? core::display_path(*path) : std::string(); }

// The folder relative script paths join: the project file's folder, else the session's base folder.
fs::path script_target(const RunRecords& records, const script::ScriptSession& session, const fs::path& path) {
    const fs::path base = records.project_file ? records.project_file->parent_path() : session.base_folder;
    return base / path;
}

std::atomic<SaySink> g_say_sink{nullptr};
std::atomic<PictureSink> g_picture_sink{nullptr};

void register_window_functions(rhai::Engine& engine, const script::SharedSession& shared,
                               const std::shared_ptr<RunRecords>& records) {
    engine.on_print([records](std::string_view text) { records->add_line(std::string(text)); });
    engine.register_fn("say", {Kind::String}, [records](rhai::CallContext&, std::span<Value> a) -> rhai::Result<Value> {
        const std::string text = a[0].flat().as_string();
        if (const SaySink sink = g_say_sink.load()) sink(text);
        records->add_line(text);
        return Value();
    });
    engine.register_fn("screenshot", {Kind::String},
                       [shared, records](rhai::CallContext&, std::span<Value> a) -> rhai::Result<Value> {
                           const PictureSink sink = g_picture_sink.load();
                           if (!sink) return fail(tr("Screenshots are taken only in the window"));
                           fs::path target;
                           {
                               auto guard = shared.lock();
                               if (!guard) return fail(kUnavailable);
                               target = script_target(*records, **guard, fs::path(a[0].flat().as_string()));
                           }
                           // Not under the session lock: the picture waits for a whole frame of the window.
                           if (auto error = sink(target)) return fail(std::move(*error));
                           return Value();
                       });
    for (const char* name : {"wait_ms", "wait_for_sync"})
        engine.register_fn(name, {Kind::Int}, [](rhai::CallContext&, std::span<Value>) { return fail(kNoWaits); });

    engine.register_fn("session_info", {}, [shared, records](rhai::CallContext&, std::span<Value>) -> rhai::Result<Value> {
        auto guard = shared.lock();
        if (!guard) return fail(kUnavailable);
        const script::ScriptSession& session = **guard;
        rhai::Map map;
        map.emplace("id", Value(static_cast<std::int64_t>(::getpid())));
        map.emplace("name", Value(session.project().name));
        map.emplace("path", Value(shown(records->project_file)));
        map.emplace("origin", Value(records->origin));
        map.emplace("folder", Value(core::display_path(session.base_folder)));
        map.emplace("unsaved", Value(!(session.project() == records->saved_baseline)));
        map.emplace("tracks", Value(static_cast<std::int64_t>(session.project().tracks.size())));
        return Value(std::move(map));
    });
    engine.register_fn("project_path", {}, [records](rhai::CallContext&, std::span<Value>) -> rhai::Result<Value> {
        return Value(shown(records->project_file));
    });
    auto save = [shared, records](std::optional<fs::path> given) -> rhai::Result<Value> {
        auto guard = shared.lock();
        if (!guard) return fail(kUnavailable);
        script::ScriptSession& session = **guard;
        fs::path target;
        if (given) target = script_target(*records, session, *given);
        else if (records->project_file) target = *records->project_file;
        else return fail(tr("The project has no file yet: save_project(path) chooses one"));
        if (!core::is_valid_utf8(target.native())) return fail(kUnavailable);
        ClaimAttempt claim = claim_project_file(target);
        if (claim.elsewhere) return fail(open_elsewhere_refusal(target));
        if (auto saved = script::save_project(session, target); !saved) return fail(saved.error().message());
        records->claim = std::move(claim.claim);
        std::error_code ec;
        fs::path canonical = fs::canonical(target, ec);
        if (ec) canonical = target;
        if (auto moved = script::move_project_folder(session, canonical); !moved) return fail(moved.error().message());
        records->project_file = canonical;
        records->saved_baseline = session.project();
        records->requests.push_back({WindowRequest::Kind::Saved, canonical});
        return Value();
    };
    engine.register_fn("save_project", {}, [save](rhai::CallContext&, std::span<Value>) { return save(std::nullopt); });
    engine.register_fn("save_project", {Kind::String}, [save](rhai::CallContext&, std::span<Value> a) {
        return save(fs::path(a[0].flat().as_string()));
    });
    engine.register_fn("open_project", {Kind::String},
                       [shared, records](rhai::CallContext&, std::span<Value> a) -> rhai::Result<Value> {
                           auto guard = shared.lock();
                           if (!guard) return fail(kUnavailable);
                           const fs::path target = script_target(*records, **guard, fs::path(a[0].flat().as_string()));
                           std::error_code ec;
                           if (!fs::is_regular_file(target, ec))
                               return fail(tr_format("No project file {}", core::display_path(target)));
                           records->requests.push_back({WindowRequest::Kind::Open, target});
                           return Value();
                       });
}

// The warnings the session collected, taken out of it (none when its lock is poisoned).
std::vector<std::string> take_warnings(const script::SharedSession& shared) {
    auto guard = shared.lock();
    if (!guard) return {};
    std::vector<std::string> warnings = std::move((*guard)->warnings);
    (*guard)->warnings.clear();
    return warnings;
}

void add_warning_lines(std::vector<std::string>& lines, const script::SharedSession& shared) {
    for (const std::string& warning : take_warnings(shared)) lines.push_back(tr_format("Warning: {}", tr_message(warning)));
}

}  // namespace

void notice_session_warnings(GuiBackend& backend) {
    for (const std::string& warning : take_warnings(backend.session)) {
        const std::string line = tr_format("Warning: {}", tr_message(warning));
        backend.notice_text = backend.notice_text ? *backend.notice_text + " · " + line : line;
    }
}

void set_say_sink(SaySink sink) { g_say_sink.store(sink); }
void set_picture_sink(PictureSink sink) { g_picture_sink.store(sink); }

WindowRequestResult run_window_request(GuiBackend& backend, std::string_view script) {
    if (script.size() > script::kScriptSourceLimit)
        return {{tr_format("Error: {}", tr_message("script exceeds 1 MiB"))}, std::string("Script exceeds 1 MiB")};

    // What came before this run is not its own.
    notice_session_warnings(backend);
    auto records = std::make_shared<RunRecords>();
    records->project_file = backend.project_path;
    records->saved_baseline = backend.saved_project;
    records->origin = shown(backend.second_path);
    const script::SharedSession shared = backend.session;

    std::optional<std::string> error;
    std::optional<Value> value;
    {
        std::unique_ptr<rhai::Engine> engine = script::build_script_engine(shared);
        register_window_functions(*engine, shared, records);
        auto ast = engine->compile(script);
        if (!ast) {
            error = ast.error().to_string() + script::function_hint(ast.error(), *engine);
        } else {
            try {
                auto result = engine->run(*ast);
                if (result) value = std::move(*result);
                else error = result.error().to_string() + script::function_hint(result.error(), *engine);
            } catch (const std::bad_alloc&) {
                error = "out of memory";
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
    }
    error = script::rollback_open_batches(shared, std::move(error));

    WindowRequestResult result;
    result.lines = std::move(records->output);
    add_warning_lines(result.lines, shared);
    for (WindowRequest& request : records->requests) {
        if (request.kind == WindowRequest::Kind::Open) {
            auto failed = run_control_command(backend, cmd::OpenProject{request.path});
            if (!failed) result.lines.push_back(tr_format("Opened {}", core::display_path(request.path)));
            // The opened project's session brings what its import was warned about.
            add_warning_lines(result.lines, backend.session);
            if (failed) {
                if (!error) error = std::move(failed);
                break;
            }
        } else {
            backend.project_path = request.path;
            keep_project_claim(records->claim);
            backend.second_path.reset();
            if (auto guard = shared.lock()) set_saved_project(backend, (*guard)->project());
            backend.file_stamp = read_file_stamp(request.path);
            backend.pending_outside_change.reset();
            backend.dismissed_outside_change.reset();
            backend.plugins_dirty = false;
        }
    }
    // The console shows the language's diagnostic in the window's words; the error itself goes on
    // in the language's, to be framed where it is shown.
    if (error) result.lines.push_back(tr_format("Error: {}", tr_message(*error)));
    else if (!value || value->flat().is_unit()) result.lines.push_back(tr("OK"));
    else result.lines.push_back(value->flat().to_display());
    result.error = std::move(error);

    auto history = std::make_shared<std::vector<std::string>>(*backend.console_lines);
    history->insert(history->end(), result.lines.begin(), result.lines.end());
    if (history->size() > kConsoleHistoryLines)
        history->erase(history->begin(), history->end() - static_cast<std::ptrdiff_t>(kConsoleHistoryLines));
    backend.console_lines = std::move(history);
    return result;
}

}  // namespace daw::gui
