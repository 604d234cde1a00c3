#include "hearing/screen_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

extern "C" {
#include <atk-bridge.h>
#include <atk/atk.h>
}

#include "core/thread_name.hpp"

namespace daw::hearing {

namespace {

using shell::Role;

std::uint64_t id_hash(std::string_view id) {
    if (id.empty()) return 0;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : id) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash | 1;  // never 0, which names the window's frame
}

bool is_focusable(Role role) {
    switch (role) {
    case Role::MenuItem: case Role::Button: case Role::Toggle: case Role::CheckBox: case Role::Slider:
    case Role::Fader: case Role::TextField: case Role::ComboBox: case Role::ListRow: case Role::Tab:
    case Role::Clip: case Role::Track:
        return true;
    default:
        return false;
    }
}

bool carries_number(Role role) {
    return role == Role::Slider || role == Role::Fader || role == Role::Meter || role == Role::ProgressBar;
}

}  // namespace

std::optional<double> leading_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::vector<AccessibleNode> accessible_nodes(const std::vector<shell::A11yNode>& nodes) {
    std::vector<AccessibleNode> out;
    out.reserve(nodes.size());
    for (const shell::A11yNode& node : nodes) {
        namespace st = shell::node_state;
        AccessibleNode a;
        a.id = id_hash(node.id);
        a.parent = id_hash(node.parent);
        a.role = node.role;
        a.name = node.name;
        a.value = node.value;
        if (carries_number(node.role)) a.number = leading_number(node.value);
        a.enabled = !(node.state & st::kDisabled);
        a.focusable = is_focusable(node.role);
        a.focused = node.state & st::kFocused;
        a.selectable = node.role == Role::ListRow || node.role == Role::Clip || node.role == Role::Tab;
        a.selected = node.state & st::kSelected;
        a.checkable = node.role == Role::Toggle || node.role == Role::CheckBox;
        a.checked = node.state & st::kChecked;
        a.expanded = node.state & st::kExpanded;
        if (node.role == Role::Status) a.live = LiveSetting::Assertive;
        a.x = static_cast<int>(std::lround(node.rect.x));
        a.y = static_cast<int>(std::lround(node.rect.y));
        a.width = static_cast<int>(std::lround(node.rect.w));
        a.height = static_cast<int>(std::lround(node.rect.h));
        out.push_back(std::move(a));
    }
    return out;
}

namespace {

// One exported object's data. The GObject carries no data of its own: the registry holds it.
struct Entry {
    AccessibleNode node;
    AtkObject* object = nullptr;
    AtkObject* parent = nullptr;
    std::vector<AtkObject*> children;
};

// Touched only on the bridge's thread (the bus's requests and the applied frames both run there).
struct Registry {
    std::map<AtkObject*, Entry*> by_object;
    AtkObject* root = nullptr;
    AtkObject* frame = nullptr;
    WindowPlace place;  // nodes are in window pixels; the screen's coordinates add its corner
    std::string toolkit_name = "sonavel";
};
Registry& registry() {
    static Registry r;
    return r;
}
Entry* entry_of(AtkObject* object) {
    auto it = registry().by_object.find(object);
    return it == registry().by_object.end() ? nullptr : it->second;
}

}  // namespace

}  // namespace daw::hearing

// The GObject types every exported node is made of; nodes with a number also offer a value.
G_BEGIN_DECLS
typedef struct {
    AtkObject parent;
} DawAccessible;
typedef struct {
    AtkObjectClass parent_class;
} DawAccessibleClass;
typedef struct {
    DawAccessible parent;
} DawValueAccessible;
typedef struct {
    DawAccessibleClass parent_class;
} DawValueAccessibleClass;
static void daw_accessible_component_init(AtkComponentIface* iface);
static void daw_value_accessible_value_init(AtkValueIface* iface);
G_DEFINE_TYPE_WITH_CODE(DawAccessible, daw_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, daw_accessible_component_init))
G_DEFINE_TYPE_WITH_CODE(DawValueAccessible, daw_value_accessible, daw_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, daw_value_accessible_value_init))
G_END_DECLS

namespace {
using daw::hearing::entry_of;

gint daw_get_n_children(AtkObject* object) {
    auto* entry = entry_of(object);
    return entry ? static_cast<gint>(entry->children.size()) : 0;
}

AtkObject* daw_ref_child(AtkObject* object, gint index) {
    auto* entry = entry_of(object);
    if (!entry || index < 0 || static_cast<std::size_t>(index) >= entry->children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(entry->children[static_cast<std::size_t>(index)]));
}

gint daw_get_index_in_parent(AtkObject* object) {
    auto* entry = entry_of(object);
    if (!entry || !entry->parent) return -1;
    auto* parent = entry_of(entry->parent);
    if (!parent) return -1;
    for (std::size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i] == object) return static_cast<gint>(i);
    return -1;
}

AtkStateSet* daw_ref_state_set(AtkObject* object) {
    AtkStateSet* states = ATK_OBJECT_CLASS(daw_accessible_parent_class)->ref_state_set(object);
    atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    atk_state_set_add_state(states, ATK_STATE_SHOWING);
    auto* entry = entry_of(object);
    if (!entry) {
        atk_state_set_add_state(states, ATK_STATE_ENABLED);
        atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
        return states;
    }
    const auto& node = entry->node;
    auto add = [states](bool on, AtkStateType state) {
        if (on) atk_state_set_add_state(states, state);
    };
    add(node.enabled, ATK_STATE_ENABLED);
    add(node.enabled, ATK_STATE_SENSITIVE);
    add(node.focusable, ATK_STATE_FOCUSABLE);
    add(node.focused, ATK_STATE_FOCUSED);
    add(node.selectable, ATK_STATE_SELECTABLE);
    add(node.selected, ATK_STATE_SELECTED);
    add(node.checkable, ATK_STATE_CHECKABLE);
    add(node.checked, ATK_STATE_CHECKED);
    add(node.expanded, ATK_STATE_EXPANDED);
    add(atk_object_get_role(object) == ATK_ROLE_FRAME, ATK_STATE_ACTIVE);
    return states;
}

AtkAttributeSet* daw_get_attributes(AtkObject* object) {
    auto* entry = entry_of(object);
    if (!entry || entry->node.live == daw::hearing::LiveSetting::Off) return nullptr;
    const char* live = entry->node.live == daw::hearing::LiveSetting::Assertive ? "assertive" : "polite";
    AtkAttributeSet* set = nullptr;
    for (const char* name : {"live", "container-live"}) {
        auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
        attribute->name = g_strdup(name);
        attribute->value = g_strdup(live);
        set = g_slist_append(set, attribute);
    }
    return set;
}

void daw_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type) {
    const auto& registry = daw::hearing::registry();
    AtkObject* object = ATK_OBJECT(component);
    auto* entry = entry_of(object);
    const bool frame = object == registry.frame;
    *x = entry && !frame ? entry->node.x : 0;
    *y = entry && !frame ? entry->node.y : 0;
    *width = frame ? registry.place.width : entry ? entry->node.width : 0;
    *height = frame ? registry.place.height : entry ? entry->node.height : 0;
    if (type == ATK_XY_SCREEN) {
        *x += registry.place.x;
        *y += registry.place.y;
    }
}

void daw_get_value_and_text(AtkValue* value, gdouble* number, gchar** text) {
    auto* entry = entry_of(ATK_OBJECT(value));
    if (number) *number = entry && entry->node.number ? *entry->node.number : 0.0;
    if (text) *text = g_strdup(entry ? entry->node.value.c_str() : "");
}

void daw_get_current_value(AtkValue* value, GValue* out) {
    auto* entry = entry_of(ATK_OBJECT(value));
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, entry && entry->node.number ? *entry->node.number : 0.0);
}

AtkObject* util_get_root() { return daw::hearing::registry().root; }
const gchar* util_get_toolkit_name() { return daw::hearing::registry().toolkit_name.c_str(); }
const gchar* util_get_toolkit_version() { return "1.0"; }

}  // namespace

static void daw_accessible_class_init(DawAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = daw_get_n_children;
    atk->ref_child = daw_ref_child;
    atk->get_index_in_parent = daw_get_index_in_parent;
    atk->ref_state_set = daw_ref_state_set;
    atk->get_attributes = daw_get_attributes;
}
static void daw_accessible_init(DawAccessible*) {}
static void daw_accessible_component_init(AtkComponentIface* iface) { iface->get_extents = daw_get_extents; }
static void daw_value_accessible_class_init(DawValueAccessibleClass*) {}
static void daw_value_accessible_init(DawValueAccessible*) {}
static void daw_value_accessible_value_init(AtkValueIface* iface) {
    iface->get_value_and_text = daw_get_value_and_text;
    iface->get_current_value = daw_get_current_value;
}

namespace daw::hearing {

namespace {

AtkRole atk_role(Role role) {
    switch (role) {
    case Role::Window: return ATK_ROLE_INTERNAL_FRAME;
    case Role::Panel: return ATK_ROLE_PANEL;
    case Role::MenuBar: return ATK_ROLE_MENU_BAR;
    case Role::Menu: return ATK_ROLE_MENU;
    case Role::MenuItem: return ATK_ROLE_MENU_ITEM;
    case Role::Button: return ATK_ROLE_PUSH_BUTTON;
    case Role::Toggle: return ATK_ROLE_TOGGLE_BUTTON;
    case Role::CheckBox: return ATK_ROLE_CHECK_BOX;
    case Role::Slider:
    case Role::Fader: return ATK_ROLE_SLIDER;
    case Role::TextField: return ATK_ROLE_ENTRY;
    case Role::ComboBox: return ATK_ROLE_COMBO_BOX;
    case Role::ListRow: return ATK_ROLE_LIST_ITEM;
    case Role::Tab: return ATK_ROLE_PAGE_TAB;
    case Role::Label: return ATK_ROLE_LABEL;
    case Role::Heading: return ATK_ROLE_HEADING;
    case Role::Dialog: return ATK_ROLE_DIALOG;
    case Role::Toast: return ATK_ROLE_NOTIFICATION;
    case Role::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case Role::Clip: return ATK_ROLE_LIST_ITEM;
    case Role::Track: return ATK_ROLE_PANEL;
    case Role::Meter: return ATK_ROLE_LEVEL_BAR;
    case Role::Image: return ATK_ROLE_IMAGE;
    case Role::Group: return ATK_ROLE_GROUPING;
    case Role::List: return ATK_ROLE_LIST;
    case Role::Status: return ATK_ROLE_STATUSBAR;
    }
    return ATK_ROLE_UNKNOWN;
}

// The AT-SPI side: runs its own main loop on its own thread; every ATK object is made, changed
// and read there. The window hands over each frame's nodes through a slot.
class AtkBridge final : public ScreenReaderBridge {
public:
    AtkBridge(std::string program, std::string title) : program_(std::move(program)), title_(std::move(title)) {
        context_ = g_main_context_default();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] { run(); });
    }

    ~AtkBridge() override {
        g_main_loop_quit(loop_);
        g_main_context_wakeup(context_);
        thread_.join();
        g_main_loop_unref(loop_);
    }

    void publish(std::vector<AccessibleNode> nodes, std::string window_title, WindowPlace place) override {
        std::lock_guard lock(mutex_);
        if (nodes == sent_nodes_ && window_title == sent_title_ && place == sent_place_) return;
        sent_nodes_ = nodes;
        sent_title_ = window_title;
        sent_place_ = place;
        pending_ = std::move(nodes);
        pending_title_ = std::move(window_title);
        if (scheduled_) return;
        scheduled_ = true;
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, &AtkBridge::apply_pending, this, nullptr);
        g_source_attach(source, context_);
        g_source_unref(source);
    }

private:
    void run() {
        core::set_current_thread_name("sonavel-screen-reader");
        // The loop's context belongs to this thread for its whole life.
        g_main_context_push_thread_default(context_);
        application_ = make_object(ATK_ROLE_APPLICATION, program_, nullptr, false);
        frame_ = make_object(ATK_ROLE_FRAME, title_, application_, false);
        entry_of(application_)->children.push_back(frame_);
        registry().root = application_;
        registry().frame = frame_;
        if (atk_bridge_adaptor_init(nullptr, nullptr) == 0) {
            g_main_loop_run(loop_);
            atk_bridge_adaptor_cleanup();
        }
        g_main_context_pop_thread_default(context_);
    }

    static gboolean apply_pending(gpointer self) {
        auto* bridge = static_cast<AtkBridge*>(self);
        std::vector<AccessibleNode> nodes;
        std::string title;
        {
            std::lock_guard lock(bridge->mutex_);
            nodes = std::move(bridge->pending_);
            title = std::move(bridge->pending_title_);
            registry().place = bridge->sent_place_;
            bridge->scheduled_ = false;
        }
        bridge->apply(nodes, title);
        return G_SOURCE_REMOVE;
    }

    void apply(const std::vector<AccessibleNode>& nodes, const std::string& title) {
        if (!title.empty() && title != title_) {
            title_ = title;
            atk_object_set_name(frame_, title.c_str());
        }
        std::map<std::uint64_t, const AccessibleNode*> wanted;
        for (const AccessibleNode& node : nodes) wanted[node.id] = &node;
        // Gone, moved to another parent or of another kind: removed (it comes back as a new one).
        for (auto it = nodes_.begin(); it != nodes_.end();) {
            auto found = wanted.find(it->first);
            const AccessibleNode& old = it->second->node;
            if (found != wanted.end() && found->second->parent == old.parent && found->second->role == old.role &&
                found->second->number.has_value() == old.number.has_value()) {
                ++it;
                continue;
            }
            remove(it->second);
            it = nodes_.erase(it);
        }
        std::vector<std::uint64_t> focused_now;
        for (const AccessibleNode& node : nodes) {
            auto existing = nodes_.find(node.id);
            if (existing == nodes_.end()) {
                AtkObject* parent = parent_object(node.parent);
                if (!parent) continue;  // a parent not declared before its child
                AtkObject* object = make_object(atk_role(node.role), node.name, parent, node.number.has_value());
                Entry* entry = entry_of(object);
                entry->node = node;
                atk_object_set_description(object, node.value.c_str());
                Entry* parent_entry = entry_of(parent);
                parent_entry->children.push_back(object);
                nodes_[node.id] = entry;
                g_signal_emit_by_name(parent, "children-changed::add",
                                      static_cast<guint>(parent_entry->children.size() - 1), object);
                if (node.live != LiveSetting::Off && !node.name.empty())
                    g_signal_emit_by_name(object, "announcement", node.name.c_str());
                if (node.focused) focused_now.push_back(node.id);
                continue;
            }
            Entry* entry = existing->second;
            const AccessibleNode old = entry->node;
            entry->node = node;
            if (old.name != node.name) atk_object_set_name(entry->object, node.name.c_str());
            if (old.value != node.value) {
                atk_object_set_description(entry->object, node.value.c_str());
                if (node.number) g_object_notify(G_OBJECT(entry->object), "accessible-value");
            }
            auto state = [&](bool was, bool is, AtkStateType type) {
                if (was != is) atk_object_notify_state_change(entry->object, type, is);
            };
            state(old.enabled, node.enabled, ATK_STATE_ENABLED);
            state(old.enabled, node.enabled, ATK_STATE_SENSITIVE);
            state(old.selected, node.selected, ATK_STATE_SELECTED);
            state(old.checked, node.checked, ATK_STATE_CHECKED);
            state(old.expanded, node.expanded, ATK_STATE_EXPANDED);
            if (old.focused != node.focused) {
                atk_object_notify_state_change(entry->object, ATK_STATE_FOCUSED, node.focused);
                if (node.focused) focused_now.push_back(node.id);
            }
        }
        for (std::uint64_t id : focused_now) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            atk_focus_tracker_notify(nodes_[id]->object);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
    }

    AtkObject* make_object(AtkRole role, const std::string& name, AtkObject* parent, bool with_value) {
        const GType type = with_value ? daw_value_accessible_get_type() : daw_accessible_get_type();
        AtkObject* object = ATK_OBJECT(g_object_new(type, nullptr));
        atk_object_initialize(object, nullptr);
        atk_object_set_role(object, role);
        atk_object_set_name(object, name.c_str());
        auto* entry = new Entry{};
        entry->object = object;
        entry->parent = parent;
        registry().by_object[object] = entry;
        if (parent) atk_object_set_parent(object, parent);
        return object;
    }

    AtkObject* parent_object(std::uint64_t id) {
        if (id == 0) return frame_;
        auto it = nodes_.find(id);
        return it == nodes_.end() ? nullptr : it->second->object;
    }

    // Removes the node's subtree from the tree, signalling the parent.
    void remove(Entry* entry) {
        for (AtkObject* child : std::vector<AtkObject*>(entry->children)) {
            for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
                if (it->second->object == child) {
                    remove(it->second);
                    nodes_.erase(it);
                    break;
                }
            }
        }
        if (Entry* parent = entry_of(entry->parent)) {
            for (std::size_t i = 0; i < parent->children.size(); ++i) {
                if (parent->children[i] != entry->object) continue;
                parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(i));
                g_signal_emit_by_name(entry->parent, "children-changed::remove", static_cast<guint>(i), entry->object);
                break;
            }
        }
        registry().by_object.erase(entry->object);
        g_object_unref(entry->object);
        delete entry;
    }

    const std::string program_;
    std::string title_;  // the bridge thread's
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    AtkObject* application_ = nullptr;
    AtkObject* frame_ = nullptr;
    std::map<std::uint64_t, Entry*> nodes_;  // the bridge thread's

    std::mutex mutex_;
    std::vector<AccessibleNode> pending_, sent_nodes_;  // guarded by mutex_
    std::string pending_title_, sent_title_;            // guarded by mutex_
    WindowPlace sent_place_;                            // guarded by mutex_
    bool scheduled_ = false;                            // guarded by mutex_

    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

std::unique_ptr<ScreenReaderBridge> ScreenReaderBridge::start(const std::string& program_name,
                                                              const std::string& window_title) {
    // Without a session bus there is no accessibility bus to find; the bridge would try to start
    // one of its own.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::strcmp(off, "1") == 0) return nullptr;
    static bool started = false;
    if (started) return nullptr;  // one application object per process
    started = true;
    registry().toolkit_name = program_name;
    auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = util_get_root;
    util->get_toolkit_name = util_get_toolkit_name;
    util->get_toolkit_version = util_get_toolkit_version;
    try {
        return std::make_unique<AtkBridge>(program_name, window_title);
    } catch (const std::system_error&) {
        return nullptr;  // no thread to spare: the window goes on without screen readers
    }
}

}  // namespace daw::hearing
