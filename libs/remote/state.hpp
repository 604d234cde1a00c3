#pragma once
// The messages the phones draw from: "state" (transport, mixer, inputs), "arrange" (lanes, parts,
// grid), "params" (the watched plug-in's parameters) and "catalog"; each one compact JSON object
// with its keys in byte order. The control worker builds them from its status record on every
// pass and publishes them; only changed texts reach the phones.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.hpp"
#include "gui/backend.hpp"
#include "gui/status.hpp"
#include "model/project.hpp"

namespace daw::remote {

class RemoteServer;

core::Json state_json(const gui::GuiUpdate& update);
core::Json arrange_json(const model::Project& project);
// The watched insert's parameters as the plug-in describes them; hidden ones are left out.
core::Json params_json(std::optional<std::uint64_t> insert, const gui::ParamRecords& records);
core::Json catalog_json(const gui::PluginCatalogView& catalog);
// "{plug-in} — {owner}" for every insert: the master's first, then each track's instrument and
// inserts; the editor windows carry these titles.
std::vector<std::pair<std::uint64_t, std::string>> plugin_window_titles(const model::Project& project);

// One publishing pass of the control worker (see gui/worker.hpp's pass hook).
void publish_remote_pass(RemoteServer& server, const gui::GuiUpdate& update);
// Points the phones' MIDI at the session's live input, as a MIDI input device would play it;
// done again only when the session's input is another one.
void refresh_remote_midi_link(RemoteServer& server, gui::GuiBackend& backend);
// Installs the pass hook that publishes to whichever server runs; idempotent.
void install_remote_publishing();

}  // namespace daw::remote
