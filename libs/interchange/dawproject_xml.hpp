#pragma once
// Reading project.xml of a DAWproject archive: the checks a hostile document must pass before any
// element is read, and the small lookups every element reader uses. Names of elements and
// attributes are compared exactly (case-sensitively, namespace prefixes included).
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "script/app_error.hpp"

namespace daw::interchange {

// Elements may nest this deep (the root is level 1); deeper documents are refused.
inline constexpr std::size_t kMaxXmlDepth = 256;

// The document from the bytes: they must be UTF-8 ("project.xml is not UTF-8"), well-formed
// without a document type declaration and no deeper than kMaxXmlDepth ("project.xml: {}"), with
// the root element "Project" ("project.xml has no Project").
script::AppResult<std::unique_ptr<pugi::xml_document>> parse_dawproject_xml(std::string_view bytes);

// The first child element with exactly that name; a null node when there is none.
pugi::xml_node child_element(pugi::xml_node node, const char* name);
// Whether any element of the document has one of the two names.
bool document_has_element(const pugi::xml_document& document, const char* first, const char* second);

// The attribute's text, or nothing when the element has no such attribute.
std::optional<std::string_view> xml_attribute(pugi::xml_node node, const char* name);
bool attribute_is(pugi::xml_node node, const char* name, std::string_view text);
// The attribute read as a decimal number ("inf" and "NaN" read too); nothing when absent or not
// a number.
std::optional<double> attribute_number(pugi::xml_node node, const char* name);
// The same, also nothing for a value that is not finite.
std::optional<double> finite_attribute(pugi::xml_node node, const char* name);

}  // namespace daw::interchange
