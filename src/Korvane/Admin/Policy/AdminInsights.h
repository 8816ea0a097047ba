// The console's calls for AI alerts and weekly reports over the oversight's insight client.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Insights/AiAlertsModel.h"

#include <functional>
#include <string>
#include <vector>

// The console's AI alerts and weekly reports over the oversight's insight client, with the
// console's access check around every call.
namespace Korvane::Admin {

// Main thread. Only "listAiAlerts", "getAiAlert", "updateAiAlert", "bulkUpdateAiAlerts" and
// "listWeeklyAiReports"; any other name fails at once. Access is checked before and after; the
// client sets "tenant" and "env". Leaves busy, error and notice alone.
void callAlertFunction(NativeAdminModel& model, const std::string& name, InsightMap payload,
                       std::function<void(AdminResult<InsightMap>)> done);

// Main thread. The reports ("listWeeklyAiReports") or alerts ("listAiAlerts") of `filters`; a reply
// whose list is missing or holds anything but maps with a text "id" fails.
void loadInsights(NativeAdminModel& model, bool reports, InsightMap filters,
                  std::function<void(AdminResult<std::vector<NativeInsightRecord>>)> done);

// Main thread. False at once, with no message, unless 1 to 200 alerts with distinct ids may each
// take `status` and the model is not busy; otherwise the guarded "bulkUpdateAiAlerts", its
// "updatedCount" as the notice "ADMIN.AI_ALERTS.BULK_UPDATED".
bool bulkUpdateAiAlerts(NativeAdminModel& model, const std::vector<NativeInsightRecord>& alerts, const std::string& status,
                        std::function<void(bool)> done = {});

// Main thread. The alert as "getAiAlert" sends it now; a reply without an alert map with a text
// "id" fails.
void getAiAlert(NativeAdminModel& model, const std::string& id, std::function<void(AdminResult<NativeInsightRecord>)> done);

// Main thread. False at once, with no message, when aiAlertChangeAllowed refuses `change` for the alert
// (no readable "updatedAt", a status it may not take, a blank note or one over 1,000 UTF-16 units)
// or the model is busy. Otherwise the guarded "updateAiAlert" with "alertId" and
// "expectedUpdatedAt": `done` gets the returned alert, or none after a refusal, whose words (a
// stale stamp, a refused status) become the model's error.
bool updateAiAlert(NativeAdminModel& model, const NativeInsightRecord& alert, InsightMap change,
                   std::function<void(std::optional<NativeInsightRecord>)> done = {});

// Main thread. The turns of the chat the alert came from, oldest first, with the access check
// before and after.
void loadAlertChat(NativeAdminModel& model, const NativeInsightRecord& alert,
                   std::function<void(AdminResult<std::vector<InspectedMessage>>)> done);

} // namespace Korvane::Admin
