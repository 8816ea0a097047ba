#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Records/AdminRecords.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The organisation's assistants in the console: pages of "manageAssistant"'s management list.
namespace Korvane::Admin {

// 1-128 of A-Z, a-z, 0-9, "_" and "-"; items with any other id are never shown.
bool isAssistantRecordID(std::string_view id);

struct AssistantPage {
    std::vector<AdminManagedRecord> records; // in reply order, ids outside the pattern dropped
    std::optional<std::string> cursor;       // none when no further page
};
// A reply's page: "records" that is not a list reads as empty, a "cursor" that is not text as none.
AssistantPage decodeAssistantPage(const DesktopCore::AnyValue& reply);
// A reset replaces the list; a next page appends only the ids not shown yet, the shown ones unchanged.
std::vector<AdminManagedRecord> mergeAssistantPage(std::vector<AdminManagedRecord> current, std::vector<AdminManagedRecord> page,
                                                   bool reset);
// "naam" when text, else the id.
std::string assistantName(const AdminManagedRecord& record);
// The records whose name holds the trimmed search, ignoring case; every record for a blank search.
std::vector<std::size_t> visibleAssistants(const std::vector<AdminManagedRecord>& records, const QString& search);

// Blocking: "manageAssistant" with the action, the tenant, "production" and the school added. Any thread.
AdminResult<DesktopCore::AnyValue> manageAssistant(const AdminScope& scope, const std::string& schoolID, std::string_view action,
                                                   DesktopCore::AnyValue::Map payload);
// Main thread: one page, the next after `cursor` or the first without one.
void loadAssistantPage(NativeAdminModel& model, std::optional<std::string> cursor, std::function<void(AdminResult<AssistantPage>)> done);

} // namespace Korvane::Admin
