// What the people and group editors share besides their frame: a save's notice.

#include "Korvane/Admin/People/SheetParts.h"

namespace Korvane::Admin {

AdminResult<NativeAdminModel::Apply> savedWithNotice(const AdminResult<void>& written, std::string notice)
{
    if (!written) return std::unexpected(written.error());
    return [notice = std::move(notice)](NativeAdminModel& model) { model.setNotice(notice); };
}

} // namespace Korvane::Admin
