#include "tools/plugin_inserts.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "tools/builtin_instruments.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "dsp/instrument_params.hpp"
#include "dsp/patch_lang.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "plugin/catalog.hpp"
#include "plugin/client.hpp"
#include "plugin/locate.hpp"
#include "script/errors.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/session_edits.hpp"

namespace daw::tools {

namespace fs = std::filesystem;
namespace m = model;
namespace ed = model::edits;
using script::AppError;
using script::invalid;

namespace {

AppError client_error(const plugin::PluginClientError& error) { return AppError::invalid(error.message()); }

m::PluginRef ref_of(const plugin::PluginDescriptor& d) { return m::PluginRef{d.format, d.path, d.id, d.name}; }

m::PluginInsert new_insert(m::InsertId id, const plugin::PluginDescriptor& d) {
    m::PluginInsert insert;
    insert.id = id;
    insert.plugin = ref_of(d);
    return insert;
}

const m::CowList<m::PluginInsert>* chain_of(const m::Project& project, m::TrackId track) {
    if (track.value == 0) return &project.master_inserts;
    const m::Track* t = m::project_track_by_id(project, track);
    return t ? &t->inserts : nullptr;
}

bool has_bundle_extension(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext.size() == 5 && (core::equal_ascii_nocase(ext.substr(1), "clap") || core::equal_ascii_nocase(ext.substr(1), "vst3"));
}

// Starts the insert's plug-in on a copy of the project that holds it: "{} cannot run: {}" when it
// does not, with its records dropped so that nothing of it stays.
AppResult<void> start_before_edit(ScriptSession& session, const m::Project& with_insert, m::InsertId id,
                                  const std::string& name) {
    script::PluginInstances& instances = script::session_plugin_instances(session);
    (void)script::sync_plugin_instances(instances, with_insert, session.base_folder);
    if (auto failed = instances.failed.find(id); failed != instances.failed.end()) {
        const std::string reason = failed->second.reason;
        script::forget_plugin_instance(instances, id);
        return invalid(fmt::format("{} cannot run: {}", name, reason));
    }
    return {};
}

}  // namespace

std::vector<plugin::PluginDescriptor> list_plugins(ScriptSession& session, bool rescan) {
    if (rescan || !session.plugin_catalog) {
        std::vector<fs::path> bundles = plugin::find_clap_bundles(plugin::clap_search_folders());
        for (fs::path& b : plugin::find_vst3_bundles(plugin::vst3_search_folders())) bundles.push_back(std::move(b));
        if (auto library = plugin::find_instruments_library()) bundles.push_back(*library);
        std::ranges::sort(bundles);
        bundles.erase(std::unique(bundles.begin(), bundles.end()), bundles.end());
        const plugin::ClientOptions options = script::session_plugin_instances(session).client;
        auto scan = plugin::refresh_plugin_catalog(bundles, plugin::plugin_catalog_path(), rescan,
                                                   [&options](const fs::path& bundle) {
                                                       return plugin::scan_plugin_bundle(bundle, options);
                                                   });
        session.plugin_catalog = std::move(scan.plugins);
        session.catalog_failures = std::move(scan.failures);
    }
    return *session.plugin_catalog;
}

std::vector<plugin::PluginDescriptor> filter_plugins(const std::vector<plugin::PluginDescriptor>& plugins,
                                                     std::string_view text) {
    const std::string wanted = core::to_lower(text);
    std::vector<plugin::PluginDescriptor> kept;
    for (const plugin::PluginDescriptor& d : plugins)
        if (core::to_lower(d.name).find(wanted) != std::string::npos ||
            core::to_lower(d.vendor).find(wanted) != std::string::npos)
            kept.push_back(d);
    return kept;
}

AppResult<plugin::PluginDescriptor> resolve_plugin(ScriptSession& session, std::string_view reference,
                                                   const std::optional<std::string>& wanted_id) {
    const plugin::ClientOptions options = script::session_plugin_instances(session).client;
    auto builtin = resolve_builtin_instrument(reference);
    if (!builtin) return std::unexpected(builtin.error());
    if (*builtin) {
        auto library = plugin::find_instruments_library();
        if (!library)
            return invalid(
                "the built-in instruments' bundle orvo_instruments.clap is not next to this program (build the "
                "orvo_instruments target, install the program with it, or name its path in ORVO_INSTRUMENTS)");
        auto scanned = plugin::scan_plugin_bundle(*library, options);
        if (!scanned) return std::unexpected(client_error(scanned.error()));
        for (const plugin::PluginDescriptor& d : *scanned)
            if (d.id == (*builtin)->instrument->plugin_id) return d;
        return invalid(fmt::format("{} is not in {}", (*builtin)->instrument->display_name, core::display_path(*library)));
    }

    std::vector<plugin::PluginDescriptor> candidates;
    const fs::path joined = session.base_folder / fs::path(std::string(reference));
    std::error_code error;
    const bool exists = fs::exists(joined, error);
    if (exists || has_bundle_extension(fs::path(std::string(reference)))) {
        if (!exists) return invalid(fmt::format("plugin bundle {} not found", core::display_path(joined)));
        const fs::path canonical = fs::canonical(joined, error);
        if (error) return std::unexpected(script::io_error(joined, error));
        auto scanned = plugin::scan_plugin_bundle(canonical, options);
        if (!scanned) return std::unexpected(client_error(scanned.error()));
        candidates = std::move(*scanned);
    } else {
        const auto catalog = list_plugins(session, false);
        for (const plugin::PluginDescriptor& d : catalog)
            if (d.id == reference) candidates.push_back(d);
        if (candidates.empty()) {
            // A name written exactly as the catalogue has it wins over names that differ only in case.
            candidates = catalog_entries_named(catalog, reference);
            if (candidates.empty())
                for (const plugin::PluginDescriptor& d : catalog)
                    if (core::equal_ascii_nocase(d.name, reference)) candidates.push_back(d);
            std::ranges::stable_sort(candidates, [](const auto& a, const auto& b) {
                return a.format == plugin::PluginFormat::Clap && b.format == plugin::PluginFormat::Vst3;
            });
        }
    }
    if (wanted_id && !wanted_id->empty()) {
        for (const plugin::PluginDescriptor& d : candidates)
            if (d.id == *wanted_id) return d;
    } else if (!candidates.empty()) {
        return candidates.front();
    }
    return invalid(fmt::format("plugin {} not found", reference));
}

std::vector<plugin::PluginDescriptor> catalog_entries_named(const std::vector<plugin::PluginDescriptor>& entries,
                                                            std::string_view name) {
    std::vector<plugin::PluginDescriptor> named;
    std::ranges::copy_if(entries, std::back_inserter(named), [&](const auto& d) { return d.name == name; });
    return named;
}

bool plugin_name_unavailable(ScriptSession& session, std::string_view name) {
    return !resolve_plugin(session, name, std::nullopt).has_value();
}

AppResult<m::InsertId> add_plugin_insert(ScriptSession& session, m::TrackId track, std::string_view reference,
                                         const std::optional<std::string>& wanted_id,
                                         std::optional<std::size_t> position) {
    const auto* chain = chain_of(session.project(), track);
    if (!chain) return script::not_found("track", track.value);
    const std::size_t at = position.value_or(chain->size());
    if (at > chain->size()) return invalid("insert position is out of range");
    auto descriptor = resolve_plugin(session, reference, wanted_id);
    if (!descriptor) return std::unexpected(descriptor.error());
    if (plugin::is_instrument(*descriptor))
        return invalid(fmt::format("{} is an instrument; give it to the track with set_instrument", descriptor->name));
    if (session.next_insert_id < 0) return invalid("no more script IDs are available");
    const m::InsertId id{static_cast<std::uint64_t>(session.next_insert_id)};
    ed::AddPluginInsert edit{new_insert(id, *descriptor), track, at};

    m::Project copy = session.project();
    if (auto trial = m::apply_edit_command(copy, edit); !trial) return std::unexpected(script::model_error(trial.error()));
    if (auto started = start_before_edit(session, copy, id, descriptor->name); !started)
        return std::unexpected(started.error());
    if (auto applied = script::apply_session_edit(session, std::move(edit)); !applied)
        return std::unexpected(applied.error());
    ++session.next_insert_id;
    return id;
}

// The edit looks the destination track up, then the insert, then places it at the position
// counted once the insert has left its old place, each refusal in the project model's words.
AppResult<void> move_plugin_insert(ScriptSession& session, m::InsertId insert, m::TrackId track, std::size_t position) {
    return script::apply_session_edit(session, ed::MovePluginInsert{insert, track, position});
}

AppResult<m::PluginInsert> make_instrument_insert(ScriptSession& session, m::InsertId id, std::string_view reference,
                                                  const std::optional<std::string>& wanted_id) {
    auto descriptor = resolve_plugin(session, reference, wanted_id);
    if (!descriptor) return std::unexpected(descriptor.error());
    if (!plugin::is_instrument(*descriptor))
        return invalid(fmt::format("{} is an effect; insert it with add_plugin", descriptor->name));
    auto builtin = resolve_builtin_instrument(reference);
    if (!builtin) return std::unexpected(builtin.error());
    const std::optional<std::string> preset = *builtin ? (*builtin)->preset : std::nullopt;
    m::PluginInsert insert = new_insert(id, *descriptor);
    const auto instruments = dsp::builtin_instruments();
    const auto key_of = [&](std::string_view key) -> const dsp::InstrumentEntry* {
        for (const dsp::InstrumentEntry& e : instruments)
            if (e.key == key) return &e;
        return nullptr;
    };
    const dsp::InstrumentEntry* patch = key_of("patch");
    if (patch && descriptor->id == patch->plugin_id) {
        std::optional<std::string> text = preset ? dsp::builtin_patch_text(*preset) : std::nullopt;
        if (!text) text = dsp::builtin_patch_text("saws");
        const std::string source = text.value_or("");
        auto compiled = dsp::compile_patch(source);
        if (!compiled) return invalid(format_patch_error(source, compiled.error()));
        insert.state = m::PluginState(make_patch_state(*compiled, -6.0));
        return insert;
    }
    if (preset) {
        const dsp::InstrumentEntry* entry = nullptr;
        for (const dsp::InstrumentEntry& e : instruments)
            if (e.plugin_id == descriptor->id) entry = &e;
        if (entry) {
            const dsp::NamedEntry* named = nullptr;
            for (const dsp::NamedEntry& p : entry->presets)
                if (p.name == *preset) named = &p;
            for (const auto& [id, value] : dsp::preset_parameter_values(*entry, named)) insert.params[id] = value;
        }
    }
    return insert;
}

AppResult<m::InsertId> set_instrument_op(ScriptSession& session, m::TrackId track, std::string_view reference,
                                         const std::optional<std::string>& wanted_id) {
    if (!m::project_track_by_id(session.project(), track)) return script::not_found("track", track.value);
    if (session.next_insert_id < 0) return invalid("no more script IDs are available");
    const m::InsertId id{static_cast<std::uint64_t>(session.next_insert_id)};
    auto insert = make_instrument_insert(session, id, reference, wanted_id);
    if (!insert) return std::unexpected(insert.error());
    const std::string name = insert->plugin.name;
    ed::SetInstrument edit{track, *insert};
    m::Project copy = session.project();
    if (auto trial = m::apply_edit_command(copy, edit); !trial) return std::unexpected(script::model_error(trial.error()));
    if (auto started = start_before_edit(session, copy, id, name); !started) return std::unexpected(started.error());
    if (auto applied = script::apply_session_edit(session, std::move(edit)); !applied)
        return std::unexpected(applied.error());
    ++session.next_insert_id;
    return id;
}

}  // namespace daw::tools
