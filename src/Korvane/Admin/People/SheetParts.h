// What the people and group editors share besides their frame: a save's notice and the lookup of a sheet's controls.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/AdminSheets.h"

#include <string>
#include <utility>
#include <vector>

namespace Korvane::Admin {

// A save's outcome for the model: its refusal, or the notice that it is saved.
AdminResult<NativeAdminModel::Apply> savedWithNotice(const AdminResult<void>& written, std::string notice);

// The control kept under `key` among a sheet's (key, control) pairs, or none.
template <typename Key, typename Control, typename Wanted>
Control* controlUnder(const std::vector<std::pair<Key, Control*>>& controls, const Wanted& key)
{
    for (const auto& [stored, control] : controls)
        if (stored == key) return control;
    return nullptr;
}

} // namespace Korvane::Admin
