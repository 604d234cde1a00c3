// Role keys, aliases and the parsing of role texts, with the text helpers the rules share.
#include "model/roles.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>

#include "model/number_terms.hpp"

namespace daw::model {

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

namespace {

// Decodes the code point at byte offset i (advancing i); malformed bytes give a negative value.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
    UChar32 c = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    auto pos = static_cast<int32_t>(i);
    U8_NEXT(s, pos, length, c);
    i = static_cast<std::size_t>(pos);
    return c;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

std::u16string to_utf16(std::string_view text) {
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string to_utf8(const std::u16string& text) {
    std::string out(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Full Unicode lower-casing (Cyrillic capitals too), independent of the user's locale.
std::string lower_case(std::string_view text) {
    std::u16string in = to_utf16(text);
    std::u16string out(in.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                  reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                                  "", &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return to_utf8(out);
}

// Trim, lower-case, fold '-' and '_' into spaces, and collapse white-space runs to one space.
std::string normalise_role_text(std::string_view text) {
    std::string lowered = lower_case(trim_unicode(text));
    for (char& c : lowered)
        if (c == '-' || c == '_') c = ' ';
    std::string out;
    std::size_t i = 0;
    bool pending_space = false;
    while (i < lowered.size()) {
        std::size_t start = i;
        UChar32 c = next_code_point(lowered, i);
        if (is_white_space(c)) {
            pending_space = true;
            continue;
        }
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

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(text, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    std::size_t i = begin;
    while (i < text.size()) {
        UChar32 c = next_code_point(text, i);
        if (!is_white_space(c)) end = i;
    }
    return text.substr(begin, end - begin);
}

std::string role_key(const Role& role) {
    if (role.kind == RoleKind::Other) return role.text;
    for (const RoleRow& row : kRoleTable)
        if (row.kind == role.kind) return std::string(row.key);
    return role.text;
}

Role role_by_key(std::string_view text) {
    const std::string wanted = normalise_role_text(text);
    for (const RoleRow& row : kRoleTable) {
        if (normalise_role_text(row.key) == wanted) return Role::fixed(row.kind);
        for (std::string_view alias : row.aliases)
            if (!alias.empty() && normalise_role_text(alias) == wanted) return Role::fixed(row.kind);
    }
    return Role::other(std::string(trim_unicode(text)));
}

Result<void> check_role_name(const Role& role) {
    if (role.kind != RoleKind::Other) return {};
    if (trim_unicode(role.text).empty() || char_count(role.text) > 64)
        return fail("a role's name has 1 to 64 characters");
    return {};
}

}  // namespace daw::model
