// Reading numbers and elements from Office XML attributes and trees.

#include "ToolsOffice/OfficeAttributes.h"

#include "ToolsOffice/OfficeXML.h"

#include <charconv>
#include <cmath>

namespace ToolsOffice {

std::optional<double> decimalNumber(std::string_view text)
{
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> decimalNumber(const std::optional<std::string>& text)
{
    return text ? decimalNumber(std::string_view(*text)) : std::nullopt;
}

std::optional<std::int64_t> integerNumber(std::string_view text)
{
    // std::from_chars accepts a minus but no plus, so one leading plus is taken off first; a
    // second one is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> integerNumber(const std::optional<std::string>& text)
{
    return text ? integerNumber(std::string_view(*text)) : std::nullopt;
}

pugi::xml_node firstDescendant(pugi::xml_node element, std::string_view name, std::string_view uri)
{
    // Iterative walk: hostile nesting must not exhaust the stack.
    pugi::xml_node node = element.first_child();
    while (node && node != element) {
        if (node.type() == pugi::node_element && elementLocalName(node) == name && namespaceURI(node) == uri) return node;
        // Children come before siblings, which gives document order. At a dead end the walk climbs
        // until a node has a next sibling or the starting element is reached.
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != element && !node.next_sibling()) node = node.parent();
        if (!node || node == element) break;
        node = node.next_sibling();
    }
    return {};
}

// Keeps the level along with the walk: one more on each step down, one less on each step up. Nodes
// of any type count, so text inside an element is a level of its own. With limit 1, a child that
// has a child reaches level 2 and gives true.
bool nestsDeeperThan(pugi::xml_node element, int limit)
{
    int depth = 0;
    pugi::xml_node node = element.first_child();
    if (node) depth = 1;
    while (node && node != element) {
        if (depth > limit) return true;
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (node && node != element && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (!node || node == element) break;
        node = node.next_sibling();
    }
    return false;
}

} // namespace ToolsOffice
