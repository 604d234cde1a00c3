#include "interchange/dawproject_xml.hpp"

#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "core/number_parse.hpp"
#include "core/utf8.hpp"
#include "script/errors.hpp"

namespace daw::interchange {

namespace {

// The depth of the deepest element, walked without recursion.
std::size_t element_depth(const pugi::xml_document& document) {
    std::size_t deepest = 0;
    std::vector<std::pair<pugi::xml_node, std::size_t>> stack;
    for (pugi::xml_node child = document.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) stack.emplace_back(child, 1);
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        if (deepest > kMaxXmlDepth) return deepest;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element) stack.emplace_back(child, depth + 1);
    }
    return deepest;
}

}  // namespace

script::AppResult<std::unique_ptr<pugi::xml_document>> parse_dawproject_xml(std::string_view bytes) {
    if (!core::is_valid_utf8(bytes)) return script::invalid("project.xml is not UTF-8");
    auto document = std::make_unique<pugi::xml_document>();
    // Document type declarations are parsed only to be refused: their entities are never expanded.
    const pugi::xml_parse_result parsed =
        document->load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype,
                              pugi::encoding_utf8);
    if (!parsed) return script::invalid(fmt::format("project.xml: {} at byte {}", parsed.description(), parsed.offset));
    for (pugi::xml_node child = document->first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_doctype)
            return script::invalid("project.xml: a document type declaration is not allowed");
    if (element_depth(*document) > kMaxXmlDepth)
        return script::invalid(fmt::format("project.xml: elements nest deeper than {} levels", kMaxXmlDepth));
    if (std::strcmp(document->document_element().name(), "Project") != 0)
        return script::invalid("project.xml has no Project");
    return document;
}

pugi::xml_node child_element(pugi::xml_node node, const char* name) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && std::strcmp(child.name(), name) == 0) return child;
    return {};
}

bool document_has_element(const pugi::xml_document& document, const char* first, const char* second) {
    std::vector<pugi::xml_node> stack{document.document_element()};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        if (std::strcmp(node.name(), first) == 0 || std::strcmp(node.name(), second) == 0) return true;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element) stack.push_back(child);
    }
    return false;
}

std::optional<std::string_view> xml_attribute(pugi::xml_node node, const char* name) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) return std::nullopt;
    return std::string_view(attribute.value());
}

bool attribute_is(pugi::xml_node node, const char* name, std::string_view text) {
    auto value = xml_attribute(node, name);
    return value && *value == text;
}

std::optional<double> attribute_number(pugi::xml_node node, const char* name) {
    auto text = xml_attribute(node, name);
    if (!text) return std::nullopt;
    auto value = core::parse_f64(*text);
    if (!value) return std::nullopt;
    return *value;
}

std::optional<double> finite_attribute(pugi::xml_node node, const char* name) {
    auto value = attribute_number(node, name);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace daw::interchange
