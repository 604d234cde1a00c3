#include "hearing/screen_reader.hpp"

#include <cstdlib>
#include <cstring>
#include <map>

extern "C" {
#include <atk-bridge.h>
#include <atk/atk.h>
}

namespace daw::hearing {

namespace {

// One exported object's data. The GObject carries no data of its own: the bridge's map holds it.
struct Entry {
    AccessibleNode node;
    AtkObject* object = nullptr;
    AtkObject* parent = nullptr;
    std::vector<AtkObject*> children;
};

struct Registry {
    std::map<AtkObject*, Entry*> by_object;
    AtkObject* root = nullptr;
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

// The GObject type every exported node is made of.
G_BEGIN_DECLS
typedef struct {
    AtkObject parent;
} DawAccessible;
typedef struct {
    AtkObjectClass parent_class;
} DawAccessibleClass;
static void daw_accessible_component_init(AtkComponentIface* iface);
G_DEFINE_TYPE_WITH_CODE(DawAccessible, daw_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, daw_accessible_component_init))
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
    for (AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
        atk_state_set_add_state(states, state);
    if (auto* entry = entry_of(object)) {
        const auto& node = entry->node;
        if (node.focusable) atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        if (node.focused) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
        if (node.selectable) atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
        if (node.selected) atk_state_set_add_state(states, ATK_STATE_SELECTED);
        if (atk_object_get_role(object) == ATK_ROLE_FRAME) atk_state_set_add_state(states, ATK_STATE_ACTIVE);
    }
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

void daw_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType) {
    auto* entry = entry_of(ATK_OBJECT(component));
    *x = entry ? entry->node.x : 0;
    *y = entry ? entry->node.y : 0;
    *width = entry ? entry->node.width : 0;
    *height = entry ? entry->node.height : 0;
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

namespace daw::hearing {

namespace {

AtkRole atk_role(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::Dialog: return ATK_ROLE_DIALOG;
    case AccessibleRole::List: return ATK_ROLE_LIST;
    case AccessibleRole::ListItem: return ATK_ROLE_LIST_ITEM;
    case AccessibleRole::Label: return ATK_ROLE_LABEL;
    case AccessibleRole::StatusBar: return ATK_ROLE_STATUSBAR;
    case AccessibleRole::Button: return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::Text: return ATK_ROLE_ENTRY;
    }
    return ATK_ROLE_UNKNOWN;
}

class AtkBridge final : public ScreenReaderBridge {
public:
    AtkBridge(const std::string& program, const std::string& title) {
        application_ = make_object(ATK_ROLE_APPLICATION, program, nullptr);
        frame_ = make_object(ATK_ROLE_FRAME, title, application_);
        entry_of(application_)->children.push_back(frame_);
        registry().root = application_;
    }

    void publish(const std::vector<AccessibleNode>& nodes) override {
        std::map<std::uint64_t, const AccessibleNode*> wanted;
        for (const AccessibleNode& node : nodes) wanted[node.id] = &node;
        // Gone, or moved to another parent: removed (a moved node comes back as a new one).
        for (auto it = nodes_.begin(); it != nodes_.end();) {
            auto found = wanted.find(it->first);
            if (found != wanted.end() && found->second->parent == it->second->node.parent &&
                found->second->role == it->second->node.role) {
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
                AtkObject* object = make_object(atk_role(node.role), node.name, parent);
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
            if (old.value != node.value) atk_object_set_description(entry->object, node.value.c_str());
            if (old.selected != node.selected)
                atk_object_notify_state_change(entry->object, ATK_STATE_SELECTED, node.selected);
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

    void pump() override {
        for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

private:
    AtkObject* make_object(AtkRole role, const std::string& name, AtkObject* parent) {
        AtkObject* object = ATK_OBJECT(g_object_new(daw_accessible_get_type(), nullptr));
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

    AtkObject* application_ = nullptr;
    AtkObject* frame_ = nullptr;
    std::map<std::uint64_t, Entry*> nodes_;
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
    auto bridge = std::make_unique<AtkBridge>(program_name, window_title);
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return nullptr;
    return bridge;
}

}  // namespace daw::hearing
