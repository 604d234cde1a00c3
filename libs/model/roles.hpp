#pragma once
// Roles of tracks and clips: eight fixed roles and one custom role with the user's own name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.hpp"

namespace daw::model {

// Fixed roles are written as their bare variant name ("LeadVocal", "Double", ...); the custom
// role as Other("text").
enum class RoleKind : std::uint8_t { LeadVocal, Double, Harmony, BackingVocal, AdLib, Di, Mic, Reference, Other };

struct Role {
    RoleKind kind = RoleKind::LeadVocal;
    std::string text;  // the custom name; used only by RoleKind::Other

    static Role fixed(RoleKind kind) { return Role{kind, {}}; }
    static Role other(std::string text) { return Role{RoleKind::Other, std::move(text)}; }

    // Same variant and, for Other, the same text byte for byte.
    friend bool operator==(const Role& a, const Role& b) {
        return a.kind == b.kind && (a.kind != RoleKind::Other || a.text == b.text);
    }
};

// The variant name as written in the file ("LeadVocal", ..., "Other").
std::string_view role_variant_name(RoleKind kind);

// One role of a track, optionally tied to one song part by its name.
struct TrackRole {
    Role role;                        // required; always written
    std::optional<std::string> part;  // missing: absent; left out when absent
    bool operator==(const TrackRole&) const = default;
};

// The key of a fixed role ("lead_vocal", "double", ...) or an Other role's text unchanged.
std::string role_key(const Role& role);

// Parses a role text typed by a user, a script or a caller: a key or an alias in English or
// Russian, compared after trimming, lower-casing and folding '-' and '_' to spaces; anything
// else becomes Other with the trimmed text. Never fails.
Role role_by_key(std::string_view text);

// Fixed roles pass; Other passes when its trimmed text is not empty and the whole text holds at
// most 64 characters.
Result<void> check_role_name(const Role& role);

// Pairwise equality of two role lists.
bool track_roles_eq(const std::vector<TrackRole>& a, const std::vector<TrackRole>& b);

}  // namespace daw::model
