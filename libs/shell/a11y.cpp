/*
 * Collects the interface's nodes for one frame as a flat list, writes that list as JSON, and holds
 * one pending request to give a node a new value. begin_frame empties the tree, publish appends a
 * node under the innermost one still open, and push and pop open and close that nesting. Ids are
 * paths built from keys, and a value request finds its node by such an id. The pending request and
 * pass number are shared by all trees behind a mutex, while the current tree is kept per thread.
 */
#include "shell/a11y.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "core/json_text.hpp"

namespace daw::shell {

namespace {

// Indexed by the enumerator's value, so the order must follow Role. The assert below compares only
// the declared size with Status, so swapped names would still compile.
constexpr std::array<std::string_view, 26> kRoleNames{
    "window", "panel", "menu bar", "menu", "menu item", "button", "toggle", "check box",
    "slider", "fader", "text field", "combo box", "list row", "tab", "label", "heading",
    "dialog", "toast", "progress bar", "clip", "track", "meter", "image", "group", "list", "status",
};
static_assert(kRoleNames.size() == static_cast<std::size_t>(Role::Status) + 1);

thread_local A11yTree* g_current = nullptr;

}  // namespace

std::string_view role_name(Role role) { return kRoleNames[static_cast<std::size_t>(role)]; }

// The match is exact, case and spaces included; an unknown name gives nullopt.
std::optional<Role> role_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kRoleNames.size(); ++i)
        if (kRoleNames[i] == name) return static_cast<Role>(i);
    return std::nullopt;
}

namespace {

struct ValueRequest {
    std::string id;
    double value = 0.0;
    std::uint64_t arrived_in = 0;  // the pass under way when it arrived
};
std::mutex g_request_mutex;
std::optional<ValueRequest> g_request;  // guarded by g_request_mutex
std::uint64_t g_pass = 0;               // the last frame number begun; guarded by g_request_mutex

// At each frame's start (every native window's frame of one pass has the same number). A request
// is offered through the whole pass after the one it arrived in, whichever of the pass's windows
// it arrived between, and goes once that pass has passed untaken.
void age_value_request(std::uint64_t frame) {
    std::lock_guard lock(g_request_mutex);
    g_pass = frame;
    // A request that arrived in pass 7 survives every window's start of pass 8 (8 > 8 is false)
    // and is dropped when pass 9 begins.
    if (g_request && frame > g_request->arrived_in + 1) g_request.reset();
}

}  // namespace

void A11yTree::begin_frame(std::uint64_t frame) {
    age_value_request(frame);
    frame_ = frame;
    nodes_.clear();
    open_.clear();
    // Restarting the counts lets a repeated key get the same numbered id in each frame, as long as
    // the publishing order holds.
    uses_.clear();
}

std::string A11yTree::publish(Role role, std::string_view key, std::string_view name, NodeRect rect,
                              std::string_view value, std::uint32_t state) {
    // A control drawn inside a greyed-out area is as unusable as one greyed out itself.
    if (GImGui && GImGui->CurrentWindow && (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled))
        state |= node_state::kDisabled;
    const std::string parent = open_.empty() ? std::string() : open_.back();
    std::string base = parent.empty() ? std::string(key) : fmt::format("{}/{}", parent, key);
    // A timeline publishes thousands of clips a frame, many with equal names: counted, not searched.
    const std::uint32_t uses = ++uses_[base];
    // The first use keeps the bare path and later ones gain their count: a third "clip" under
    // "lane" becomes "lane/clip#3".
    std::string id = uses == 1 ? std::move(base) : fmt::format("{}#{}", base, uses);
    nodes_.push_back(A11yNode{id, role, std::string(name), std::string(value), state, rect, parent, {}, {}});
    return id;
}

void A11yTree::push(Role role, std::string_view key, std::string_view name, NodeRect rect, std::uint32_t state) {
    open_.push_back(publish(role, key, name, rect, {}, state));
}

// A surplus pop is ignored; a missing one leaves later nodes nested too deep until begin_frame
// clears the stack.
void A11yTree::pop() {
    if (!open_.empty()) open_.pop_back();
}

// The earliest published match wins. The pointer leads into nodes_, so it must not be kept past
// the next begin_frame.
const A11yNode* A11yTree::find(Role role, std::string_view name) const {
    for (const A11yNode& node : nodes_)
        if (node.role == role && node.name == name) return &node;
    return nullptr;
}

// Nodes keep their publishing order; nesting shows only through "parent", which is empty at the
// top level.
std::string A11yTree::to_json(std::string_view title, std::string_view screen) const {
    using core::Json;
    Json list = Json::array();
    for (const A11yNode& node : nodes_) {
        Json states = Json::array();
        static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 7> kStates{{
            {node_state::kDisabled, "disabled"}, {node_state::kFocused, "focused"},
            {node_state::kChecked, "checked"},   {node_state::kSelected, "selected"},
            {node_state::kExpanded, "expanded"}, {node_state::kHovered, "hovered"},
            {node_state::kPressed, "pressed"},
        }};
        for (const auto& [bit, text] : kStates)
            if (node.state & bit) states.push(Json::string(std::string(text)));
        Json rect = Json::array();
        for (float v : {node.rect.x, node.rect.y, node.rect.w, node.rect.h}) rect.push(Json::number(double(v)));
        Json item = Json::object();
        item.add("id", Json::string(node.id));
        item.add("role", Json::string(std::string(role_name(node.role))));
        item.add("name", Json::string(node.name));
        item.add("value", Json::string(node.value));
        item.add("states", std::move(states));
        item.add("rect", std::move(rect));
        item.add("parent", Json::string(node.parent));
        // "number" (value, min, max) and "caret" are left out when unset, so readers must not
        // expect them on each node.
        if (node.number) {
            Json number = Json::array();
            for (double v : {node.number->value, node.number->min, node.number->max}) number.push(Json::number(v));
            item.add("number", std::move(number));
        }
        if (node.caret) item.add("caret", Json::unsigned_integer(*node.caret));
        list.push(std::move(item));
    }
    Json root = Json::object();
    root.add("frame", Json::unsigned_integer(frame_));
    root.add("title", Json::string(std::string(title)));
    root.add("screen", Json::string(std::string(screen)));
    root.add("nodes", std::move(list));
    return core::json_compact(root);
}

// Searches from the back, so a node just published is found at once.
A11yNode* A11yTree::node(std::string_view id) {
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}


// There is a single slot: a newer request replaces one not yet taken, whatever its id.
void request_node_value(std::string id, double value) {
    std::lock_guard lock(g_request_mutex);
    g_request = ValueRequest{std::move(id), value, g_pass};
}

std::optional<double> take_node_value_request(std::string_view id) {
    std::lock_guard lock(g_request_mutex);
    // A request is held back during the pass it arrived in, and a call with another id leaves it
    // in place. The first matching call empties the slot, so the value is handed out once.
    if (!g_request || g_request->id != id || g_pass <= g_request->arrived_in) return std::nullopt;
    const double value = g_request->value;
    g_request.reset();
    return value;
}

A11yTree* current_a11y_tree() { return g_current; }
void set_current_a11y_tree(A11yTree* tree) { g_current = tree; }

}  // namespace daw::shell
