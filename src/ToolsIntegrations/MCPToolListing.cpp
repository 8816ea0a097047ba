// Listing every tool a tool server offers, page by page.

#include "ToolsIntegrations/MCPToolListing.h"

namespace ToolsIntegrations {

// Asks for page after page through `request` and gathers the usable entries of all pages in one
// vector. The first request carries an empty object, and the cursor in one result becomes the
// params of the next. A failed request returns only its error and drops the tools gathered before
// it, whereas a non-object result returns them.
std::expected<std::vector<MCPToolInfo>, MCPClientError> listToolPages(const ToolPageRequest& request, int maximumPages)
{
    std::vector<MCPToolInfo> tools;
    OrderedJSON params = OrderedJSON::object({});
    for (int pages = 0;;) {
        auto result = request(params);
        if (!result) return std::unexpected(result.error());
        if (!result->objectValue()) return tools;
        if (const OrderedJSON* listed = (*result)["tools"]; listed && listed->arrayValue()) {
            for (const auto& entry : *listed->arrayValue()) {
                const OrderedJSON* name = entry["name"];
                if (!name || !name->stringValue()) continue;
                MCPToolInfo tool{*name->stringValue(), std::nullopt, std::nullopt, std::nullopt};
                if (const OrderedJSON* description = entry["description"]; description && description->stringValue())
                    tool.description = *description->stringValue();
                // A null schema is stored as absent, which matters because equality and hash tell
                // the two apart.
                if (const OrderedJSON* schema = entry["inputSchema"]; schema && !schema->isNull()) tool.inputSchema = *schema;
                if (const OrderedJSON* annotations = entry["annotations"]; annotations && annotations->objectValue())
                    tool.annotations = *annotations;
                tools.push_back(std::move(tool));
            }
        }
        const OrderedJSON* cursor = (*result)["nextCursor"];
        if (!cursor || !cursor->stringValue() || cursor->stringValue()->empty()) return tools;
        // Counted only after a page with a cursor: with maximumPages 3, the third request is the
        // last and its cursor is not followed.
        if (++pages >= maximumPages) return tools;
        params = OrderedJSON::object({{"cursor", *cursor}});
    }
}

} // namespace ToolsIntegrations
