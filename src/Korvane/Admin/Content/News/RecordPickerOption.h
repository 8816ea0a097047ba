// The picker option of a library record, shared by the news and video editors.

#pragma once

#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Records/AdminRecords.h"

namespace Korvane::Admin {

// Labelled with the record's name as it stands (its id when it has none), tagged with its id.
inline AdminPickerOption recordPickerOption(const AdminManagedRecord& record)
{
    return {.tag = record.id, .label = recordName(record.data, record.id)};
}

} // namespace Korvane::Admin
