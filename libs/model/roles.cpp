// Role keys, aliases and the parsing of role texts.
#include "model/roles.hpp"

#include <array>

#include "core/unicode.hpp"
#include "core/white_space.hpp"

namespace daw::model {
namespace {

// Trim, lower-case, fold '-' and '_' into spaces, and collapse white-space runs to one space.
std::string normalise_role_text(std::string_view text) {
    std::string lowered = core::to_lower(core::trim_white_space(text));
    for (char& c : lowered)
        if (c == '-' || c == '_') c = ' ';
    std::string out;
    std::size_t i = 0;
    bool pending_space = false;
    while (i < lowered.size()) {
        std::size_t start = i;
        // next_code_point moves i past the character, and start keeps where it began, so a
        // character of several bytes is copied whole.
        if (core::is_unicode_white_space(core::next_code_point(lowered, i))) {
            pending_space = true;
            continue;
        }
        // A space is added only once another visible character follows, which drops runs at both
        // ends: "--Lead__Vocal-" becomes "lead vocal".
        if (pending_space && !out.empty()) out += ' ';
        pending_space = false;
        out.append(lowered, start, i - start);
    }
    return out;
}

struct RoleRow {
    RoleKind kind;
    std::string_view key;
    std::array<std::string_view, 6> aliases;  // unused entries are empty
};

// Other has no row, as its key is its own text. Keys and aliases are normalised before comparing,
// so they may be spelt with hyphens, underscores or spaces.
constexpr std::array<RoleRow, 8> kRoleTable{{
    {RoleKind::LeadVocal, "lead_vocal", {"lead", "lead vocal", "основной вокал", "лид", "ведущий вокал", ""}},
    {RoleKind::Double, "double", {"dub", "дубль", "дабл", "", "", ""}},
    {RoleKind::Harmony, "harmony", {"гармония", "терция", "", "", "", ""}},
    {RoleKind::BackingVocal, "backing_vocal", {"backing", "backing vocal", "bvs", "бэк", "бэк-вокал", "бэк вокал"}},
    {RoleKind::AdLib, "adlib", {"ad-lib", "ad lib", "эдлиб", "адлиб", "", ""}},
    {RoleKind::Di, "di", {"direct", "line", "ди", "", "", ""}},
    {RoleKind::Mic, "mic", {"microphone", "микрофон", "", "", "", ""}},
    {RoleKind::Reference, "reference", {"ref", "референс", "", "", "", ""}},
}};

}  // namespace

std::string role_key(const Role& role) {
    if (role.kind == RoleKind::Other) return role.text;
    for (const RoleRow& row : kRoleTable)
        if (row.kind == role.kind) return std::string(row.key);
    return role.text;
}

// The first matching row wins. Variant names are not keys: "LeadVocal" normalises to "leadvocal",
// matches nothing and becomes an Other role.
Role role_by_key(std::string_view text) {
    const std::string wanted = normalise_role_text(text);
    for (const RoleRow& row : kRoleTable) {
        if (normalise_role_text(row.key) == wanted) return Role::fixed(row.kind);
        // Blank input normalises to an empty text, which would match the unused alias slots if
        // they were not skipped. It becomes Other with no text, which check_role_name then
        // refuses.
        for (std::string_view alias : row.aliases)
            if (!alias.empty() && normalise_role_text(alias) == wanted) return Role::fixed(row.kind);
    }
    return Role::other(std::string(core::trim_white_space(text)));
}

Result<void> check_role_name(const Role& role) {
    if (role.kind != RoleKind::Other) return {};
    if (core::trim_white_space(role.text).empty() || core::utf8_length(role.text) > 64)
        return fail("a role's name has 1 to 64 characters");
    return {};
}

}  // namespace daw::model
