// Which tools a tool server marks as read-only.

#include "ToolsIntegrations/MCPToolInfo.h"

namespace ToolsIntegrations {

bool MCPToolInfo::isReadOnly() const
{
    if (!annotations) return false;
    const OrderedJSON* hint = (*annotations)["readOnlyHint"];
    return hint && hint->boolValue() && *hint->boolValue();
}

} // namespace ToolsIntegrations
