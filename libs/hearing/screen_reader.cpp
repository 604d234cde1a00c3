/*
 * Exposes the window's controls to screen readers through ATK and its AT-SPI bridge. Each frame
 * the window's nodes are turned into plain AccessibleNode records by accessible_nodes() and handed
 * to publish(), which keeps the newest differing frame per native window and schedules an idle
 * callback. On the bridge's thread apply() compares that frame with the exported tree, then
 * creates, changes or removes ATK objects and emits the matching signals. The ATK callbacks answer
 * queries from the Entry that the registry holds for an object. In the other direction a value set
 * by a screen reader goes to the shell as a request and wakes the window.
 * ScreenReaderBridge::start() must fill the function table and the registry before the thread
 * starts.
 */
#include "hearing/screen_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <dlfcn.h>

extern "C" {
#include <atk-bridge.h>
#include <atk/atk.h>
}

#include "core/thread_name.hpp"

// The accessibility libraries and the twenty they pull in are opened when a screen reader's bus
// is there to serve rather than by the loader at start: every library loaded at start slows the
// start and each library opened after it, the window's graphics driver among them. Every call
// below goes through this table, filled once by open_screen_reader_library(); the names are
// redirected here, after the headers, so that the toolkit's own macros call through it too.
#define DAW_SCREEN_READER_FUNCTIONS(X) \
    X(atk_bridge_adaptor_cleanup) \
    X(atk_bridge_adaptor_init) \
    X(atk_component_get_type) \
    X(atk_focus_tracker_notify) \
    X(atk_object_get_role) \
    X(atk_object_get_type) \
    X(atk_object_initialize) \
    X(atk_object_notify_state_change) \
    X(atk_object_set_description) \
    X(atk_object_set_name) \
    X(atk_object_set_parent) \
    X(atk_object_set_role) \
    X(atk_range_new) \
    X(atk_state_set_add_state) \
    X(atk_text_get_type) \
    X(atk_util_get_type) \
    X(atk_value_get_type) \
    X(g_free) \
    X(g_idle_source_new) \
    X(g_intern_static_string) \
    X(g_main_context_default) \
    X(g_main_context_pop_thread_default) \
    X(g_main_context_push_thread_default) \
    X(g_main_context_wakeup) \
    X(g_main_loop_new) \
    X(g_main_loop_quit) \
    X(g_main_loop_run) \
    X(g_main_loop_unref) \
    X(g_malloc) \
    X(g_object_new) \
    X(g_object_notify) \
    X(g_object_ref) \
    X(g_object_unref) \
    X(g_once_init_enter) \
    X(g_once_init_leave) \
    X(g_signal_emit_by_name) \
    X(g_slist_append) \
    X(g_source_attach) \
    X(g_source_set_callback) \
    X(g_source_unref) \
    X(g_strdup) \
    X(g_type_add_interface_static) \
    X(g_type_check_class_cast) \
    X(g_type_check_instance_cast) \
    X(g_type_class_adjust_private_offset) \
    X(g_type_class_peek_parent) \
    X(g_type_class_ref) \
    X(g_type_register_static_simple) \
    X(g_unichar_isspace) \
    X(g_utf8_get_char) \
    X(g_utf8_offset_to_pointer) \
    X(g_utf8_strlen) \
    X(g_utf8_substring) \
    X(g_utf8_to_ucs4_fast) \
    X(g_value_init) \
    X(g_value_set_double)

namespace daw::hearing {
namespace {

// The focus tracker is deprecated but still what screen readers follow.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
struct ScreenReaderLibrary {
// Each pointer takes its type from the header's own declaration, so a changed signature shows up
// at compile time. This needs the real function names and therefore has to stand above the
// redirecting defines.
#define DAW_SCREEN_READER_POINTER(name) decltype(&::name) name##_fn = nullptr;
    DAW_SCREEN_READER_FUNCTIONS(DAW_SCREEN_READER_POINTER)
#undef DAW_SCREEN_READER_POINTER
};
G_GNUC_END_IGNORE_DEPRECATIONS

ScreenReaderLibrary g_library;  // filled before the first call, by the thread that starts the bridge

// Whether the libraries could be opened and every function found; once per process.
bool open_screen_reader_library() {
    // The static local runs the lambda once, even with concurrent callers; later calls return the
    // first result, so a failed open is not tried again.
    static const bool opened = [] {
        // One handle is enough for ATK, GObject and GLib too: dlsym() on a handle also searches
        // the libraries it depends on. RTLD_NOW makes unresolved symbols fail here rather than at
        // a later call, and RTLD_LOCAL keeps the names out of the global scope. The handle is kept
        // open, since the table points into the library.
        void* library = dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        // Filled aside and copied over when complete, so g_library holds either all functions or
        // none.
        ScreenReaderLibrary found;
        bool complete = true;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#define DAW_SCREEN_READER_LOOK_UP(name)                                                  \
    found.name##_fn = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));        \
    complete = complete && found.name##_fn != nullptr;
        DAW_SCREEN_READER_FUNCTIONS(DAW_SCREEN_READER_LOOK_UP)
#undef DAW_SCREEN_READER_LOOK_UP
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (complete) g_library = found;
        return complete;
    }();
    return opened;
}

}  // namespace
}  // namespace daw::hearing

// Yields the table's pointer, dereferenced, ready for an argument list. The ## keeps the argument
// from being expanded again, so each define below can reuse the function's own name. A function
// newly called in this file, directly or through a toolkit macro, needs both a line in
// DAW_SCREEN_READER_FUNCTIONS and a redirect here; without the redirect the call would bind to the
// library at link time.
#define DAW_SCREEN_READER_CALL(name) (*::daw::hearing::g_library.name##_fn)
#undef atk_bridge_adaptor_cleanup
#define atk_bridge_adaptor_cleanup DAW_SCREEN_READER_CALL(atk_bridge_adaptor_cleanup)
#undef atk_bridge_adaptor_init
#define atk_bridge_adaptor_init DAW_SCREEN_READER_CALL(atk_bridge_adaptor_init)
#undef atk_component_get_type
// Reached through ATK_TYPE_COMPONENT, which expands to a call of this function; the other get_type
// redirects serve their type macros in the same way.
#define atk_component_get_type DAW_SCREEN_READER_CALL(atk_component_get_type)
#undef atk_focus_tracker_notify
#define atk_focus_tracker_notify DAW_SCREEN_READER_CALL(atk_focus_tracker_notify)
#undef atk_object_get_role
#define atk_object_get_role DAW_SCREEN_READER_CALL(atk_object_get_role)
#undef atk_object_get_type
#define atk_object_get_type DAW_SCREEN_READER_CALL(atk_object_get_type)
#undef atk_object_initialize
#define atk_object_initialize DAW_SCREEN_READER_CALL(atk_object_initialize)
#undef atk_object_notify_state_change
#define atk_object_notify_state_change DAW_SCREEN_READER_CALL(atk_object_notify_state_change)
#undef atk_object_set_description
#define atk_object_set_description DAW_SCREEN_READER_CALL(atk_object_set_description)
#undef atk_object_set_name
#define atk_object_set_name DAW_SCREEN_READER_CALL(atk_object_set_name)
#undef atk_object_set_parent
#define atk_object_set_parent DAW_SCREEN_READER_CALL(atk_object_set_parent)
#undef atk_object_set_role
#define atk_object_set_role DAW_SCREEN_READER_CALL(atk_object_set_role)
#undef atk_range_new
#define atk_range_new DAW_SCREEN_READER_CALL(atk_range_new)
#undef atk_state_set_add_state
#define atk_state_set_add_state DAW_SCREEN_READER_CALL(atk_state_set_add_state)
#undef atk_text_get_type
#define atk_text_get_type DAW_SCREEN_READER_CALL(atk_text_get_type)
#undef atk_util_get_type
#define atk_util_get_type DAW_SCREEN_READER_CALL(atk_util_get_type)
#undef atk_value_get_type
#define atk_value_get_type DAW_SCREEN_READER_CALL(atk_value_get_type)
#undef g_free
#define g_free DAW_SCREEN_READER_CALL(g_free)
#undef g_idle_source_new
#define g_idle_source_new DAW_SCREEN_READER_CALL(g_idle_source_new)
#undef g_intern_static_string
// Not called by name below: G_DEFINE_TYPE_WITH_CODE expands to it, as it does to the g_once_init,
// g_type_register and private-offset functions.
#define g_intern_static_string DAW_SCREEN_READER_CALL(g_intern_static_string)
#undef g_main_context_default
#define g_main_context_default DAW_SCREEN_READER_CALL(g_main_context_default)
#undef g_main_context_pop_thread_default
#define g_main_context_pop_thread_default DAW_SCREEN_READER_CALL(g_main_context_pop_thread_default)
#undef g_main_context_push_thread_default
#define g_main_context_push_thread_default DAW_SCREEN_READER_CALL(g_main_context_push_thread_default)
#undef g_main_context_wakeup
#define g_main_context_wakeup DAW_SCREEN_READER_CALL(g_main_context_wakeup)
#undef g_main_loop_new
#define g_main_loop_new DAW_SCREEN_READER_CALL(g_main_loop_new)
#undef g_main_loop_quit
#define g_main_loop_quit DAW_SCREEN_READER_CALL(g_main_loop_quit)
#undef g_main_loop_run
#define g_main_loop_run DAW_SCREEN_READER_CALL(g_main_loop_run)
#undef g_main_loop_unref
#define g_main_loop_unref DAW_SCREEN_READER_CALL(g_main_loop_unref)
#undef g_malloc
#define g_malloc DAW_SCREEN_READER_CALL(g_malloc)
#undef g_object_new
#define g_object_new DAW_SCREEN_READER_CALL(g_object_new)
#undef g_object_notify
#define g_object_notify DAW_SCREEN_READER_CALL(g_object_notify)
#undef g_object_ref
#define g_object_ref DAW_SCREEN_READER_CALL(g_object_ref)
#undef g_object_unref
#define g_object_unref DAW_SCREEN_READER_CALL(g_object_unref)
#undef g_once_init_enter
#define g_once_init_enter DAW_SCREEN_READER_CALL(g_once_init_enter)
#undef g_once_init_leave
#define g_once_init_leave DAW_SCREEN_READER_CALL(g_once_init_leave)
#undef g_signal_emit_by_name
#define g_signal_emit_by_name DAW_SCREEN_READER_CALL(g_signal_emit_by_name)
#undef g_slist_append
#define g_slist_append DAW_SCREEN_READER_CALL(g_slist_append)
#undef g_source_attach
#define g_source_attach DAW_SCREEN_READER_CALL(g_source_attach)
#undef g_source_set_callback
#define g_source_set_callback DAW_SCREEN_READER_CALL(g_source_set_callback)
#undef g_source_unref
#define g_source_unref DAW_SCREEN_READER_CALL(g_source_unref)
#undef g_strdup
#define g_strdup DAW_SCREEN_READER_CALL(g_strdup)
#undef g_type_add_interface_static
#define g_type_add_interface_static DAW_SCREEN_READER_CALL(g_type_add_interface_static)
#undef g_type_check_class_cast
#define g_type_check_class_cast DAW_SCREEN_READER_CALL(g_type_check_class_cast)
#undef g_type_check_instance_cast
// ATK_OBJECT() and the other instance casts expand to this when cast checks are on.
#define g_type_check_instance_cast DAW_SCREEN_READER_CALL(g_type_check_instance_cast)
#undef g_type_class_adjust_private_offset
#define g_type_class_adjust_private_offset DAW_SCREEN_READER_CALL(g_type_class_adjust_private_offset)
#undef g_type_class_peek_parent
#define g_type_class_peek_parent DAW_SCREEN_READER_CALL(g_type_class_peek_parent)
#undef g_type_class_ref
#define g_type_class_ref DAW_SCREEN_READER_CALL(g_type_class_ref)
#undef g_type_register_static_simple
#define g_type_register_static_simple DAW_SCREEN_READER_CALL(g_type_register_static_simple)
#undef g_unichar_isspace
#define g_unichar_isspace DAW_SCREEN_READER_CALL(g_unichar_isspace)
#undef g_utf8_get_char
#define g_utf8_get_char DAW_SCREEN_READER_CALL(g_utf8_get_char)
#undef g_utf8_offset_to_pointer
#define g_utf8_offset_to_pointer DAW_SCREEN_READER_CALL(g_utf8_offset_to_pointer)
#undef g_utf8_strlen
#define g_utf8_strlen DAW_SCREEN_READER_CALL(g_utf8_strlen)
#undef g_utf8_substring
#define g_utf8_substring DAW_SCREEN_READER_CALL(g_utf8_substring)
#undef g_utf8_to_ucs4_fast
#define g_utf8_to_ucs4_fast DAW_SCREEN_READER_CALL(g_utf8_to_ucs4_fast)
#undef g_value_init
#define g_value_init DAW_SCREEN_READER_CALL(g_value_init)
#undef g_value_set_double
#define g_value_set_double DAW_SCREEN_READER_CALL(g_value_set_double)

namespace daw::hearing {

namespace {

using shell::Role;

// 64-bit FNV-1a over the bytes of the id, so the same id gives the same number in each frame and
// apply() can match nodes across frames. An empty id gives 0, which as a parent means the native
// window's frame.
std::uint64_t id_hash(std::string_view id) {
    if (id.empty()) return 0;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : id) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    // Setting the lowest bit makes each non-empty id odd, so a hash that came out as 0 becomes 1.
    return hash | 1;  // never 0, which names the window's frame
}

// Decides from the role alone; a disabled button is still reported as focusable, and its state is
// told through ENABLED and SENSITIVE.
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

// Roles whose value text is searched for a number when the node brings none of its own.
bool carries_number(Role role) {
    return role == Role::Slider || role == Role::Fader || role == Role::Meter || role == Role::ProgressBar;
}

}  // namespace

// Reads the number at the start of a value text and ignores what follows: " +3.5 dB" gives 3.5 and
// "-12 dB" gives -12. Empty text, text that starts with a word, and "-inf dB" give nothing.
std::optional<double> leading_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus has to go first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also parses "inf" and "nan" successfully; the finite check turns those away.
    if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Copies each shell node into a record of its own, in the same order, so the result can cross to
// the bridge's thread without pointing into the window's data. The order matters: apply() expects
// a parent before its children.
std::vector<AccessibleNode> accessible_nodes(const std::vector<shell::A11yNode>& nodes) {
    std::vector<AccessibleNode> out;
    out.reserve(nodes.size());
    for (const shell::A11yNode& node : nodes) {
        namespace st = shell::node_state;
        AccessibleNode a;
        a.key = node.id;
        a.id = id_hash(node.id);
        a.parent = id_hash(node.parent);
        a.role = node.role;
        a.name = node.name;
        a.value = node.value;
        // A number from the control comes with its range and can be set by a screen reader. One
        // read from the value text has no range, so daw_get_range() returns null and
        // daw_set_value() ignores the request.
        if (node.number) {
            a.number = node.number->value;
            a.minimum = node.number->min;
            a.maximum = node.number->max;
        } else if (carries_number(node.role)) {
            a.number = leading_number(node.value);
        }
        a.caret = node.caret;
        a.enabled = !(node.state & st::kDisabled);
        a.focusable = is_focusable(node.role);
        a.focused = node.state & st::kFocused;
        a.selectable = node.role == Role::ListRow || node.role == Role::Clip || node.role == Role::Tab;
        a.selected = node.state & st::kSelected;
        a.checkable = node.role == Role::Toggle || node.role == Role::CheckBox;
        a.checked = node.state & st::kChecked;
        a.expanded = node.state & st::kExpanded;
        // Status nodes interrupt the reader's speech; the other roles keep the record's default
        // live setting.
        if (node.role == Role::Status) a.live = LiveSetting::Assertive;
        // Rounded to whole pixels because ATK extents are integers; 10.6 becomes 11. Position and
        // size are rounded separately.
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
    // For the application and frame objects this stays a default record, since their name and role
    // are kept in the AtkObject itself.
    AccessibleNode node;
    AtkObject* object = nullptr;
    // Not an owning pointer; null for the application object, which is the root.
    AtkObject* parent = nullptr;
    std::vector<AtkObject*> children;
    // Points at Tree::place, so moving the window updates its whole subtree at once. Null for the
    // application object.
    const WindowPlace* place = nullptr;  // where its native window lies on the screen
    bool frame = false;                  // the native window itself
};

// Touched only on the bridge's thread (the bus's requests and the applied frames both run there).
struct Registry {
    // Owns the entries: make_object() adds them and remove() deletes them. An object missing here
    // is one that has been removed but may still be referenced elsewhere.
    std::map<AtkObject*, Entry*> by_object;
    // Null until run() has made the application object.
    AtkObject* root = nullptr;
    std::string toolkit_name = "sonavel";
    std::function<void()> wake;  // the window, after a screen reader asked for a value
};
Registry& registry() {
    static Registry r;
    return r;
}
// Returns null for a null object and for one already removed. A screen reader's request can still
// hold a reference to a removed object, so the callbacks check the result and fall back to an
// empty answer.
Entry* entry_of(AtkObject* object) {
    auto it = registry().by_object.find(object);
    return it == registry().by_object.end() ? nullptr : it->second;
}

}  // namespace

}  // namespace daw::hearing

// The GObject types every exported node is made of; nodes with a number also offer a value.
G_BEGIN_DECLS
typedef struct {
    // GObject requires the parent structure as the first member, so that a pointer to the instance
    // is also a pointer to its parent type. The same holds for the class structures below.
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
typedef struct {
    DawAccessible parent;
} DawTextAccessible;
typedef struct {
    DawAccessibleClass parent_class;
} DawTextAccessibleClass;
// Declared ahead because the type macros below name these functions before they are defined.
static void daw_accessible_component_init(AtkComponentIface* iface);
static void daw_value_accessible_value_init(AtkValueIface* iface);
static void daw_text_accessible_text_init(AtkTextIface* iface);
// Defines daw_accessible_get_type() and the static daw_accessible_parent_class that
// daw_ref_state_set() chains up through. The value and text types derive from this one, so they
// inherit its child, state and attribute functions and its component interface; each adds one
// interface.
G_DEFINE_TYPE_WITH_CODE(DawAccessible, daw_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, daw_accessible_component_init))
G_DEFINE_TYPE_WITH_CODE(DawValueAccessible, daw_value_accessible, daw_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, daw_value_accessible_value_init))
G_DEFINE_TYPE_WITH_CODE(DawTextAccessible, daw_text_accessible, daw_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, daw_text_accessible_text_init))
G_END_DECLS

namespace {
using daw::hearing::entry_of;

gint daw_get_n_children(AtkObject* object) {
    auto* entry = entry_of(object);
    return entry ? static_cast<gint>(entry->children.size()) : 0;
}

// The caller receives a new reference and must release it. An index out of range or a removed
// object gives null.
AtkObject* daw_ref_child(AtkObject* object, gint index) {
    auto* entry = entry_of(object);
    if (!entry || index < 0 || static_cast<std::size_t>(index) >= entry->children.size()) return nullptr;
    // The redirected g_object_ref is the plain function returning an untyped pointer, hence the
    // cast back to AtkObject.
    return ATK_OBJECT(g_object_ref(entry->children[static_cast<std::size_t>(index)]));
}

// A linear search in the parent's child list, so the answer follows removals of earlier siblings.
// Gives -1 for the application object and for an object already removed.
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
    // The base class supplies the set, owned by whoever asked; the states below are added to it.
    AtkStateSet* states = ATK_OBJECT_CLASS(daw_accessible_parent_class)->ref_state_set(object);
    atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    atk_state_set_add_state(states, ATK_STATE_SHOWING);
    auto* entry = entry_of(object);
    // Objects without an entry get a plain enabled state rather than none.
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
    // Each native window's frame counts as active. A node with the shell's Window role maps to an
    // internal frame and does not get this state.
    add(atk_object_get_role(object) == ATK_ROLE_FRAME, ATK_STATE_ACTIVE);
    return states;
}

// Appends one name and value pair and returns the list's head, which is new when the set was null.
// Structure and strings come from GLib's allocator because the receiver frees the set with
// g_free().
AtkAttributeSet* with_attribute(AtkAttributeSet* set, const char* name, const char* value) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name);
    attribute->value = g_strdup(value);
    return g_slist_append(set, attribute);
}

// A node's key goes as its "id", the same in every language, for tools that find a node by it
// (its name is a word of the window's language).
AtkAttributeSet* daw_get_attributes(AtkObject* object) {
    auto* entry = entry_of(object);
    if (!entry) return nullptr;
    // A null list is GLib's empty list, so a node without a key and without a live setting returns
    // null here. A status node with the key "status" ends up with id=status, live=assertive and
    // container-live=assertive.
    AtkAttributeSet* set = entry->node.key.empty() ? nullptr : with_attribute(nullptr, "id", entry->node.key.c_str());
    if (entry->node.live == daw::hearing::LiveSetting::Off) return set;
    const char* live = entry->node.live == daw::hearing::LiveSetting::Assertive ? "assertive" : "polite";
    for (const char* name : {"live", "container-live"}) set = with_attribute(set, name, live);
    return set;
}

// Nodes are placed in their window's pixels; on the screen they add the window's corner.
void daw_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type) {
    *x = *y = *width = *height = 0;
    // The outputs are zeroed before this, so a removed object reports an empty rectangle at 0,0.
    auto* entry = entry_of(ATK_OBJECT(component));
    if (!entry) return;
    const daw::hearing::WindowPlace place = entry->place ? *entry->place : daw::hearing::WindowPlace{};
    // A frame's own corner is the origin of window coordinates, so it has a size but no offset
    // here.
    if (entry->frame) {
        *width = place.width;
        *height = place.height;
    } else {
        *x = entry->node.x;
        *y = entry->node.y;
        *width = entry->node.width;
        *height = entry->node.height;
    }
    // With the window at 100,50 a node at 10,20 is reported at 110,70 on the screen and its frame
    // at 100,50. The other coordinate types get the window's pixels unchanged.
    if (type == ATK_XY_SCREEN) {
        *x += place.x;
        *y += place.y;
    }
}

// Either output may be null when the caller does not want it. The text is a copy the caller frees;
// a missing number reads as 0.
void daw_get_value_and_text(AtkValue* value, gdouble* number, gchar** text) {
    auto* entry = entry_of(ATK_OBJECT(value));
    if (number) *number = entry && entry->node.number ? *entry->node.number : 0.0;
    if (text) *text = g_strdup(entry ? entry->node.value.c_str() : "");
}

// Initialises the GValue itself, so it must arrive zeroed and not yet initialised.
void daw_get_current_value(AtkValue* value, GValue* out) {
    auto* entry = entry_of(ATK_OBJECT(value));
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, entry && entry->node.number ? *entry->node.number : 0.0);
}

// Both ends are needed; without them there is no range to report. The new range belongs to the
// caller.
AtkRange* daw_get_range(AtkValue* value) {
    auto* entry = entry_of(ATK_OBJECT(value));
    if (!entry || !entry->node.minimum || !entry->node.maximum) return nullptr;
    return atk_range_new(*entry->node.minimum, *entry->node.maximum, nullptr);
}

gdouble daw_get_increment(AtkValue*) { return 0.0; }  // any value in the range

// A screen reader sets a value: the window's control takes it in its next frame.
void daw_set_value(AtkValue* value, gdouble number) {
    auto* entry = entry_of(ATK_OBJECT(value));
    if (!entry || !entry->node.minimum || !entry->node.maximum) return;  // shown, not set
    // The ends are put in order because std::clamp needs low not above high, and a control may
    // declare its range upside down: minimum 10 and maximum 0 still clamp 12 to 10.
    const double lo = std::min(*entry->node.minimum, *entry->node.maximum);
    const double hi = std::max(*entry->node.minimum, *entry->node.maximum);
    // The entry is left as it is. The new value becomes visible to the reader when the window
    // publishes a frame that contains it.
    daw::shell::request_node_value(entry->node.key, std::clamp(static_cast<double>(number), lo, hi));
    // A window that is idle draws no frame by itself, so the request would wait without this. The
    // callback runs on the bridge's thread.
    if (daw::hearing::registry().wake) daw::hearing::registry().wake();
}

// Text fields, read by character: offsets count characters (code points) of the field's text.
const std::string& text_of(AtkText* text) {
    // Static so that a reference can be returned for a removed object too. The reference into an
    // entry holds until that entry changes or is removed, which happens on this same thread.
    static const std::string none;
    auto* entry = entry_of(ATK_OBJECT(text));
    return entry ? entry->node.value : none;
}

// The string's size is in bytes, the result in characters: "é" is two bytes and counts as one.
glong character_count(const std::string& text) { return g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())); }

// A negative or too large end means the end of the text, and start is pulled into 0..end. For
// "Gain", 2 to -1 gives "in" and 9 to -1 gives an empty string. The result is newly allocated for
// the caller.
gchar* characters(const std::string& text, glong start, glong end) {
    const glong count = character_count(text);
    if (end < 0 || end > count) end = count;
    start = std::clamp<glong>(start, 0, end);
    return g_utf8_substring(text.c_str(), start, end);
}

gchar* daw_text_get_text(AtkText* text, gint start, gint end) { return characters(text_of(text), start, end); }

gint daw_text_get_character_count(AtkText* text) { return static_cast<gint>(character_count(text_of(text))); }

gunichar daw_text_get_character_at_offset(AtkText* text, gint offset) {
    const std::string& value = text_of(text);
    // The position just after the last character has no character, so it gives 0 like any other
    // offset outside the text.
    if (offset < 0 || offset >= character_count(value)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(value.c_str(), offset));
}

gint daw_text_get_caret_offset(AtkText* text) {
    auto* entry = entry_of(ATK_OBJECT(text));
    if (!entry) return 0;
    const glong count = character_count(entry->node.value);
    // A field without a known caret reports the end of its text, and a caret past the end is
    // pulled back to it. The stored caret counts characters, as ATK offsets do.
    return static_cast<gint>(std::min<glong>(entry->node.caret.value_or(static_cast<std::uint32_t>(count)), count));
}

// One character, or the word around the offset; a field is one line, so a line, sentence or
// paragraph is the whole text.
gchar* daw_text_get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    // Sets start and end to the range and returns its text. In "low cut", a word at offset 1 gives
    // 0 to 4, "low " with its blank, and at offset 5 gives 4 to 7, "cut".
    const std::string& value = text_of(text);
    const glong count = character_count(value);
    glong from = 0, to = count;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        // At the end of the text start and end are both the character count and the string is
        // empty.
        from = std::clamp<glong>(offset, 0, count);
        to = std::min<glong>(from + 1, count);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        auto blank = [&](glong i) {
            return g_unichar_isspace(g_utf8_get_char(g_utf8_offset_to_pointer(value.c_str(), i)));
        };
        from = std::clamp<glong>(offset, 0, count);
        while (from > 0 && !blank(from - 1)) --from;
        // Searching forward from the word's start, not from the offset, makes an offset on the
        // blank after "low" return "low " as well.
        to = from;
        while (to < count && !blank(to)) ++to;
        while (to < count && blank(to)) ++to;  // a word takes the blanks after it
    }
    *start = static_cast<gint>(from);
    *end = static_cast<gint>(to);
    return characters(value, from, to);
}

// ATK asks for the root through this; start() installs it and run() sets the object it returns.
AtkObject* util_get_root() { return daw::hearing::registry().root; }
const gchar* util_get_toolkit_name() { return daw::hearing::registry().toolkit_name.c_str(); }
const gchar* util_get_toolkit_version() { return "1.0"; }

}  // namespace

// Overrides what depends on the registry. Role, name, description and parent are not overridden,
// since make_object() and apply() store those in the AtkObject through its setters.
static void daw_accessible_class_init(DawAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = daw_get_n_children;
    atk->ref_child = daw_ref_child;
    atk->get_index_in_parent = daw_get_index_in_parent;
    atk->ref_state_set = daw_ref_state_set;
    atk->get_attributes = daw_get_attributes;
}
// Empty, as an entry holds the data, but the type macro refers to it and it must exist.
static void daw_accessible_init(DawAccessible*) {}
static void daw_accessible_component_init(AtkComponentIface* iface) { iface->get_extents = daw_get_extents; }
static void daw_value_accessible_class_init(DawValueAccessibleClass*) {}
static void daw_value_accessible_init(DawValueAccessible*) {}
// Wires the value interface. The current value is offered both as a GValue and together with its
// text, and both read the same entry.
static void daw_value_accessible_value_init(AtkValueIface* iface) {
    iface->get_value_and_text = daw_get_value_and_text;
    iface->get_current_value = daw_get_current_value;
    iface->get_range = daw_get_range;
    iface->get_increment = daw_get_increment;
    iface->set_value = daw_set_value;
}
static void daw_text_accessible_class_init(DawTextAccessibleClass*) {}
static void daw_text_accessible_init(DawTextAccessible*) {}
// Selections and editing are not provided: the interface functions left out keep ATK's defaults.
static void daw_text_accessible_text_init(AtkTextIface* iface) {
    iface->get_text = daw_text_get_text;
    iface->get_character_count = daw_text_get_character_count;
    iface->get_character_at_offset = daw_text_get_character_at_offset;
    iface->get_caret_offset = daw_text_get_caret_offset;
    iface->get_string_at_offset = daw_text_get_string_at_offset;
}

namespace daw::hearing {

namespace {

// Without a default label, a compiler that checks enum switches can point out a role added later.
// Several shell roles share an ATK role: a fader reads as a slider, a clip as a list item and a
// track as a panel.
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

// Which GObject type a node is made of: with a value, with text, or neither.
enum class Kind { Plain, Value, Text };
Kind kind_of(const AccessibleNode& node) {
    // The role comes first, so a text field that also carries a number is exported as text and
    // offers no value interface.
    if (node.role == Role::TextField) return Kind::Text;
    return node.number ? Kind::Value : Kind::Plain;
}

// Tells the bus which characters left a text and which came in (the common start and end stay).
void signal_text_change(AtkObject* object, const std::string& before, const std::string& after) {
    glong old_count = 0, new_count = 0;
    gunichar* old_chars = g_utf8_to_ucs4_fast(before.c_str(), static_cast<glong>(before.size()), &old_count);
    gunichar* new_chars = g_utf8_to_ucs4_fast(after.c_str(), static_cast<glong>(after.size()), &new_count);
    glong head = 0;
    while (head < old_count && head < new_count && old_chars[head] == new_chars[head]) ++head;
    glong tail = 0;
    // The tail may not reach into the head: from "aa" to "a" the head is 1, nothing is left of the
    // new text, the tail stays 0 and one character is removed at offset 1.
    while (tail < old_count - head && tail < new_count - head &&
           old_chars[old_count - 1 - tail] == new_chars[new_count - 1 - tail])
        ++tail;
    g_free(old_chars);
    g_free(new_chars);
    const glong removed = old_count - head - tail, inserted = new_count - head - tail;
    // Removal is told before insertion, both at the head's offset, so a listener that replays the
    // two signals on the old text arrives at the new one.
    if (removed > 0) {
        gchar* gone = g_utf8_substring(before.c_str(), head, head + removed);
        g_signal_emit_by_name(object, "text-remove", static_cast<gint>(head), static_cast<gint>(removed), gone);
        g_free(gone);
    }
    if (inserted > 0) {
        gchar* come = g_utf8_substring(after.c_str(), head, head + inserted);
        g_signal_emit_by_name(object, "text-insert", static_cast<gint>(head), static_cast<gint>(inserted), come);
        g_free(come);
    }
}

// The AT-SPI side: runs its own main loop on its own thread; every ATK object is made, changed
// and read there. The window hands over each frame's nodes through a slot per native window.
class AtkBridge final : public ScreenReaderBridge {
public:
    // Context and loop are made before the thread that uses them. Starting the thread can throw
    // std::system_error, which start() catches.
    AtkBridge(std::string program, std::string title) : program_(std::move(program)), main_title_(std::move(title)) {
        context_ = g_main_context_default();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] { run(); });
    }

    // Asks the loop to quit, wakes it if it sleeps, and waits for run() to finish its cleanup on
    // its own thread. The loop is released after the join because run() still uses it until then.
    ~AtkBridge() override {
        g_main_loop_quit(loop_);
        g_main_context_wakeup(context_);
        thread_.join();
        g_main_loop_unref(loop_);
    }

    void publish(std::string window, std::vector<AccessibleNode> nodes, std::string window_title,
                 WindowPlace place) override {
        // The lock covers the slots alone; no ATK call is made on the caller's thread.
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[window];
        // Most frames equal the one before, and dropping them here costs the bridge's thread
        // nothing. The comparison is with the last frame handed over, whether or not it has been
        // applied yet.
        if (slot.sent && slot.sent->nodes == nodes && slot.sent->title == window_title && slot.sent->place == place)
            return;
        slot.sent = Frame{nodes, window_title, place};
        // Replaces a frame still waiting, so when three frames arrive before the bridge runs, the
        // last one is applied and the other two are skipped. That works because a frame is the
        // full list of nodes, not a set of changes.
        slot.pending = Frame{std::move(nodes), std::move(window_title), place};
        schedule();
    }

    // Closing an unknown window does nothing. A waiting frame is dropped, and forgetting the sent
    // one lets an identical frame open the window again.
    void close(std::string window) override {
        std::lock_guard lock(mutex_);
        auto it = slots_.find(window);
        if (it == slots_.end()) return;
        it->second.sent.reset();
        it->second.pending.reset();
        it->second.closing = true;
        schedule();
    }

private:
    struct Frame {
        std::vector<AccessibleNode> nodes;
        std::string title;
        WindowPlace place;
    };
    // What the two threads share about one window: sent is the last frame handed over, kept for
    // comparison, and pending is the one not yet taken by the bridge.
    struct Slot {
        std::optional<Frame> sent, pending;
        bool closing = false;
    };
    // One native window as exported: its frame object and its nodes by id.
    struct Tree {
        AtkObject* frame = nullptr;
        std::string title;
        WindowPlace place;  // the frame's and its nodes' Entry point here
        std::map<std::uint64_t, Entry*> nodes;
    };

    // At most one idle callback is outstanding; it serves all windows that changed meanwhile.
    // apply_pending() clears the flag under the same mutex, so a frame published after that gets a
    // callback of its own.
    void schedule() {  // with mutex_ held
        if (scheduled_) return;
        scheduled_ = true;
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, &AtkBridge::apply_pending, this, nullptr);
        g_source_attach(source, context_);
        // Attaching gave the context its own reference, so this drops the one from creation. The
        // source goes away when its callback returns G_SOURCE_REMOVE.
        g_source_unref(source);
    }

    void run() {
        core::set_current_thread_name("sonavel-screen-reader");
        // The loop's context belongs to this thread for its whole life.
        g_main_context_push_thread_default(context_);
        // The root and the main window exist before the adaptor starts, as the adaptor asks for
        // the root object while it initialises.
        application_ = make_object(ATK_ROLE_APPLICATION, program_, nullptr);
        registry().root = application_;
        tree_of("", main_title_);  // the main window is there before its first frame
        // A result other than 0 means the adaptor did not start; the thread then ends without
        // running its loop.
        if (atk_bridge_adaptor_init(nullptr, nullptr) == 0) {
            g_main_loop_run(loop_);
            atk_bridge_adaptor_cleanup();
        }
        g_main_context_pop_thread_default(context_);
    }

    static gboolean apply_pending(gpointer self) {
        auto* bridge = static_cast<AtkBridge*>(self);
        // The work is moved out under the lock and carried out after it, so a window that
        // publishes is not held up while objects are built and signals are sent.
        std::vector<std::pair<std::string, Frame>> frames;
        std::vector<std::string> closing;
        {
            std::lock_guard lock(bridge->mutex_);
            for (auto it = bridge->slots_.begin(); it != bridge->slots_.end();) {
                if (it->second.pending) frames.emplace_back(it->first, std::move(*it->second.pending));
                it->second.pending.reset();
                if (it->second.closing) {
                    closing.push_back(it->first);
                    // The slot goes together with its sent frame, so the next frame of a window
                    // with this name is treated as new.
                    it = bridge->slots_.erase(it);
                } else {
                    ++it;
                }
            }
            bridge->scheduled_ = false;
        }
        // Closings come first: a window closed and published again before this run loses its old
        // tree and then gets a fresh one from its new frame.
        for (const std::string& window : closing) bridge->close_tree(window);
        for (auto& [window, frame] : frames) bridge->apply(window, frame);
        return G_SOURCE_REMOVE;
    }

    // Finds the window's tree or makes it with its frame object under the application. The title
    // is used when the tree is made; later titles are handled by apply().
    Tree& tree_of(const std::string& window, const std::string& title) {
        auto found = trees_.find(window);
        if (found != trees_.end()) return found->second;
        Tree& tree = trees_[window];
        tree.title = title;
        tree.frame = make_object(ATK_ROLE_FRAME, title, application_);
        Entry* frame = entry_of(tree.frame);
        frame->frame = true;
        frame->place = &tree.place;
        Entry* app = entry_of(application_);
        app->children.push_back(tree.frame);
        // The child is in the list before the signal goes out, because a listener may ask for it
        // by this index at once.
        g_signal_emit_by_name(application_, "children-changed::add", static_cast<guint>(app->children.size() - 1),
                              tree.frame);
        return tree;
    }

    void close_tree(const std::string& window) {
        if (window.empty()) return;  // the main window's frame lives as long as the program
        auto it = trees_.find(window);
        if (it == trees_.end()) return;
        it->second.nodes.clear();  // the frame's removal below takes its whole subtree
        // Before the erase below, since the entries being removed point at this tree's place.
        remove(entry_of(it->second.frame));
        trees_.erase(it);
    }

    // Brings the exported tree in line with the frame in three steps: stale nodes are removed, the
    // frame's nodes are added or updated in order, and focus is reported last. Objects that
    // persist keep their identity, so a reader does not lose its position.
    void apply(const std::string& window, const Frame& frame) {
        Tree& tree = tree_of(window, frame.title);
        tree.place = frame.place;
        // An empty title leaves the frame's name as it was.
        if (!frame.title.empty() && frame.title != tree.title) {
            tree.title = frame.title;
            atk_object_set_name(tree.frame, frame.title.c_str());
        }
        auto& nodes_ = tree.nodes;
        std::map<std::uint64_t, const AccessibleNode*> wanted;
        for (const AccessibleNode& node : frame.nodes) wanted[node.id] = &node;
        // Gone, moved to another parent or of another kind: removed (it comes back as a new one).
        std::vector<std::uint64_t> stale;
        for (const auto& [id, entry] : nodes_) {
            auto found = wanted.find(id);
            const AccessibleNode& old = entry->node;
            // ATK objects cannot change their type, and a number that appears or vanishes can call
            // for a different one. Such a node is removed here and made anew below.
            if (found == wanted.end() || found->second->parent != old.parent || found->second->role != old.role ||
                found->second->number.has_value() != old.number.has_value())
                stale.push_back(id);
        }
        // The ids are collected first because removal erases from the map that was being walked.
        for (std::uint64_t id : stale) {
            auto it = nodes_.find(id);
            if (it == nodes_.end()) continue;  // went with a stale ancestor
            Entry* gone = it->second;
            nodes_.erase(it);
            // Must come before remove(), which deletes the descendants' entries; the map would
            // otherwise keep pointers to freed entries. A descendant still in the frame is made
            // again below, under its new parent.
            forget_subtree(tree, gone);
            remove(gone);
        }
        std::vector<std::uint64_t> focused_now;
        for (const AccessibleNode& node : frame.nodes) {
            auto existing = nodes_.find(node.id);
            if (existing == nodes_.end()) {
                // Parent 0 is the native window's frame. Any other parent has to be in the map
                // already, from an earlier frame or earlier in this one; otherwise the node is
                // left out.
                AtkObject* parent = node.parent == 0 ? tree.frame : nullptr;
                if (!parent) {
                    auto up = nodes_.find(node.parent);
                    if (up == nodes_.end()) continue;  // a parent not declared before its child
                    parent = up->second->object;
                }
                AtkObject* object = make_object(atk_role(node.role), node.name, parent, kind_of(node));
                Entry* entry = entry_of(object);
                // The node's data goes in before the object joins its parent and is signalled, so
                // a reader that queries it on the signal finds its states, bounds and value.
                entry->node = node;
                entry->place = &tree.place;
                // The value text also serves as the description, so nodes without a value
                // interface still have it spoken.
                atk_object_set_description(object, node.value.c_str());
                Entry* parent_entry = entry_of(parent);
                parent_entry->children.push_back(object);
                nodes_[node.id] = entry;
                g_signal_emit_by_name(parent, "children-changed::add",
                                      static_cast<guint>(parent_entry->children.size() - 1), object);
                // A live node is announced when it enters the tree; a later change of its name is
                // told by atk_object_set_name() below.
                if (node.live != LiveSetting::Off && !node.name.empty())
                    g_signal_emit_by_name(object, "announcement", node.name.c_str());
                if (node.focused) focused_now.push_back(node.id);
                continue;
            }
            Entry* entry = existing->second;
            // Copied, because the entry is overwritten next. The new data must be in place before
            // any signal, since listeners may read the object back while they handle it.
            const AccessibleNode old = entry->node;
            entry->node = node;
            if (old.name != node.name) atk_object_set_name(entry->object, node.name.c_str());
            if (old.value != node.value) {
                atk_object_set_description(entry->object, node.value.c_str());
                // Tells listeners that the number should be read again; nodes without a number
                // change their description alone.
                if (node.number) g_object_notify(G_OBJECT(entry->object), "accessible-value");
                if (kind_of(node) == Kind::Text) signal_text_change(entry->object, old.value, node.value);
            }
            // Text changes report the caret too, since an unset caret follows the end of the text.
            // The offset is computed from the entry already updated above.
            if (kind_of(node) == Kind::Text && (old.caret != node.caret || old.value != node.value))
                g_signal_emit_by_name(entry->object, "text-caret-moved", daw_text_get_caret_offset(ATK_TEXT(entry->object)));
            auto state = [&](bool was, bool is, AtkStateType type) {
                if (was != is) atk_object_notify_state_change(entry->object, type, is);
            };
            // One shell flag drives two ATK states, which daw_ref_state_set() also adds together.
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
        // Done after all nodes are in place, so the focused object's surroundings are complete
        // when the reader looks at it. Each id was found or added in the loop above, and nothing
        // is removed in between, so the lookup does not create an entry.
        for (std::uint64_t id : focused_now) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            atk_focus_tracker_notify(nodes_[id]->object);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
    }

    // Makes the object, registers its entry and links it to its parent. Adding it to the parent's
    // child list and signalling that is left to the caller, which fills in the entry first.
    AtkObject* make_object(AtkRole role, const std::string& name, AtkObject* parent, Kind kind = Kind::Plain) {
        const GType type = kind == Kind::Value ? daw_value_accessible_get_type()
                           : kind == Kind::Text ? daw_text_accessible_get_type()
                                                : daw_accessible_get_type();
        // The reference from creation belongs to the entry and is given back in remove().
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

    // Takes the descendants of `entry` out of the tree's node map (remove() frees them).
    void forget_subtree(Tree& tree, Entry* entry) {
        // Walks the child lists depth first. The entries themselves stay alive here, as remove()
        // still needs them.
        for (AtkObject* child : entry->children)
            if (Entry* c = entry_of(child)) {
                forget_subtree(tree, c);
                tree.nodes.erase(c->node.id);
            }
    }

    // Removes the entry and its subtree, signalling the parent.
    void remove(Entry* entry) {
        // Iterates over a copy, since each removed child erases itself from this entry's child
        // list. Descendants go first, so each level is signalled while its parent still exists.
        for (AtkObject* child : std::vector<AtkObject*>(entry->children))
            if (Entry* c = entry_of(child)) remove(c);
        if (Entry* parent = entry_of(entry->parent)) {
            for (std::size_t i = 0; i < parent->children.size(); ++i) {
                if (parent->children[i] != entry->object) continue;
                parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(i));
                // The index is the position the child had before the erase. The object is still
                // referenced here and can be passed along.
                g_signal_emit_by_name(entry->parent, "children-changed::remove", static_cast<guint>(i), entry->object);
                break;
            }
        }
        // Unregistered before the reference is dropped: if a reader's request still holds the
        // object, its callbacks find no entry and give empty answers instead of reading a deleted
        // one.
        registry().by_object.erase(entry->object);
        g_object_unref(entry->object);
        delete entry;
    }

    const std::string program_, main_title_;
    // The default context is borrowed from GLib, so the destructor releases the loop but not this.
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    AtkObject* application_ = nullptr;
    // Entries keep pointers to Tree::place, which relies on std::map leaving its elements where
    // they are when others are added or erased.
    std::map<std::string, Tree> trees_;  // the bridge thread's, by window ("" the main window)

    std::mutex mutex_;
    std::map<std::string, Slot> slots_;  // guarded by mutex_
    bool scheduled_ = false;             // guarded by mutex_

    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

// Returns null whenever there is no bridge to run, so the caller must expect that. The wake
// callback is later called on the bridge's thread and has to be fit for that.
std::unique_ptr<ScreenReaderBridge> ScreenReaderBridge::start(const std::string& program_name,
                                                              const std::string& window_title, std::function<void()> wake) {
    // Without a session bus there is no accessibility bus to find; the bridge would try to start
    // one of its own.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    // Only the exact value "1" turns the bridge off; "0" or an empty value leaves it on.
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::strcmp(off, "1") == 0) return nullptr;
    static bool started = false;
    if (started) return nullptr;  // one application object per process
    // Set before the library is tried, so a failed attempt is final, and a bridge that has been
    // destroyed is not started again. The flag is a plain bool, so calls have to come from one
    // thread.
    started = true;
    if (!open_screen_reader_library()) return nullptr;  // the window goes on without screen readers
    // Written from the caller's thread, which is fine while the bridge's thread does not exist
    // yet; starting the thread makes the values visible to it.
    registry().toolkit_name = program_name;
    registry().wake = std::move(wake);
    // The class reference is kept for the life of the process. These functions have to be in place
    // before run() starts the adaptor, which finds the application through get_root.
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
