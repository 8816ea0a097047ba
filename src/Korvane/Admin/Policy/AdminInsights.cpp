// The console's calls for AI alerts and weekly reports, each behind the console's access check.

#include "Korvane/Admin/Policy/AdminInsights.h"

#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Errors/ErrorMessages.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;


namespace {

// Teachers handle the alerts of their own groups beside the administrators.
constexpr bool orTeacher = true;

// The backend words its refusals (a stale stamp, a refused status, too many alerts) as interface
// keys; the console shows their text.
AdminError worded(const CloudBackend::BackendError& error)
{
    // The general error text comes first and stays unless the branch below finds better words.
    auto info = errorInfo(error);
    // Only a functions error whose message starts with "ADMIN." is looked up as an interface key;
    // other errors keep the general description.
    if (error.service == CloudBackend::Service::functions && error.message.starts_with("ADMIN.")) {
        // A lookup that hands the key itself back found no text, so the raw key is never put in
        // front of the user.
        if (auto text = adminLocalized(error.message); text != error.message) info.description = std::move(text);
    }
    return info;
}

} // namespace

// The shared path for the calls by name below: name, service and access are tested first, then the
// reply passes the same access test. The early refusals run `done` before this function returns,
// so a caller must have its state ready before calling.
void callAlertFunction(NativeAdminModel& model, const std::string& name, InsightMap payload,
                       std::function<void(AdminResult<InsightMap>)> done)
{
    static const std::set<std::string, std::less<>> names{"listAiAlerts", "getAiAlert", "updateAiAlert", "bulkUpdateAiAlerts",
                                                          "listWeeklyAiReports"};
    if (!names.contains(name) || !model.services().functions) return done(std::unexpected(unavailableFailure()));
    if (auto access = model.requireAccess(orTeacher); !access) return done(std::unexpected(access.error()));
    const auto call = insightCall(model.services().functions, model.context());
    call(name, std::move(payload), [guard = QPointer<NativeAdminModel>(&model), done](InsightReply reply) {
        // With the model gone `done` is not called at all, since whatever it would update may be
        // gone too.
        if (!guard) return;
        if (!reply) return done(std::unexpected(worded(reply.error())));
        // Access can lapse while the call is under way, and then the reply is withheld. For an
        // update this means a failure is reported even though the backend has already answered
        // with success.
        if (auto access = guard->requireAccess(orTeacher); !access) return done(std::unexpected(access.error()));
        done(std::move(*reply));
    });
}

// Reports and alerts share one reader because their replies differ only in the key of the list,
// which is captured as `list` for the callback.
void loadInsights(NativeAdminModel& model, bool reports, InsightMap filters,
                  std::function<void(AdminResult<std::vector<NativeInsightRecord>>)> done)
{
    const std::string list = reports ? "reports" : "alerts";
    callAlertFunction(model, reports ? "listWeeklyAiReports" : "listAiAlerts", {{"filters", AnyValue(std::move(filters))}},
                      [list, done](AdminResult<InsightMap> reply) {
                          if (!reply) return done(std::unexpected(reply.error()));
                          const auto found = reply->find(list);
                          const auto* items = found == reply->end() ? nullptr : found->second.arrayValue();
                          // An empty list passes this test and gives an empty result; only an
                          // absent list or a value that is no list fails.
                          if (!items) return done(std::unexpected(unavailableFailure()));
                          std::vector<NativeInsightRecord> records;
                          for (const auto& item : *items) {
                              const auto* map = item.mapValue();
                              const auto id = map ? recordID(*map) : std::string();
                              // One bad item fails the whole load. Of three items with the second
                              // lacking an id, no records are delivered, so a screen never shows a
                              // shortened list as if it were complete.
                              if (!map || id.empty()) return done(std::unexpected(unavailableFailure()));
                              records.push_back({id, *map});
                          }
                          done(std::move(records));
                      });
}

bool bulkUpdateAiAlerts(NativeAdminModel& model, const std::vector<NativeInsightRecord>& alerts, const std::string& status,
                        std::function<void(bool)> done)
{
    // The set exists only to find duplicates: ids a, b, a give a set of 2 against 3 alerts, and
    // the request is refused.
    std::set<std::string> ids;
    for (const auto& alert : alerts) ids.insert(alert.id);
    // The empty test is needed because all_of holds for an empty list. Exactly 200 alerts pass and
    // 201 do not.
    const bool allowed = !alerts.empty() && alerts.size() <= 200 && ids.size() == alerts.size() &&
                         std::ranges::all_of(alerts, [&](const NativeInsightRecord& alert) {
                             return insightStatusAllowed(alert.data, status);
                         });
    // `done` hears the refusal before the function returns false, so a caller should act on one of
    // the two and not on both.
    if (!allowed || model.busy()) {
        if (done) done(false);
        return false;
    }
    AnyValue::Array sent;
    for (const auto& alert : alerts) sent.emplace_back(alert.id);
    // The operation ends through `finish`, and `done` then gets the outcome. The ids and status
    // are held by value, so the caller's list may change or go away meanwhile.
    return model.performOnMainThread(
        [guard = QPointer<NativeAdminModel>(&model), sent = std::move(sent), status](std::function<void(AdminResult<void>)> finish) {
            if (!guard) return;
            callAlertFunction(*guard, "bulkUpdateAiAlerts", {{"alertIds", AnyValue(sent)}, {"status", AnyValue(status)}},
                              [guard, finish](AdminResult<InsightMap> reply) {
                                  if (!guard) return;
                                  if (!reply) return finish(std::unexpected(reply.error()));
                                  const auto count = reply->find("updatedCount");
                                  const auto number = count == reply->end() ? std::nullopt : count->second.numberValue();
                                  // A reply without a numeric count is treated as a failure, and
                                  // no notice is set.
                                  if (!number) return finish(std::unexpected(unavailableFailure()));
                                  // The cast leaves a whole number for the text: a floating-point
                                  // 3 reads "3" and not "3.000000".
                                  guard->setNotice(adminLocalized("ADMIN.AI_ALERTS.BULK_UPDATED", {{"count", std::to_string(static_cast<long long>(*number))}}));
                                  finish({});
                              });
        },
        std::move(done));
}

namespace {

// Shared by getAiAlert and updateAiAlert, which both turn an empty result into a failure.
std::optional<NativeInsightRecord> alertOf(const InsightMap& reply)
{
    const auto found = reply.find("alert");
    const auto* map = found == reply.end() ? nullptr : found->second.mapValue();
    const auto id = map ? recordID(*map) : std::string();
    // A missing alert and a value that is no map both end here with an empty id, so `map` is not
    // null on the next line.
    if (id.empty()) return std::nullopt;
    return NativeInsightRecord{id, *map};
}

} // namespace

// This read does not go through performOnMainThread and does not test busy, so its failures reach
// the caller through `done` alone.
void getAiAlert(NativeAdminModel& model, const std::string& id, std::function<void(AdminResult<NativeInsightRecord>)> done)
{
    callAlertFunction(model, "getAiAlert", {{"alertId", AnyValue(id)}}, [done](AdminResult<InsightMap> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        auto alert = alertOf(*reply);
        if (!alert) return done(std::unexpected(unavailableFailure()));
        done(std::move(*alert));
    });
}

bool updateAiAlert(NativeAdminModel& model, const NativeInsightRecord& alert, InsightMap change,
                   std::function<void(std::optional<NativeInsightRecord>)> done)
{
    // The change is tested against the alert as the caller holds it, before anything is sent.
    if (!aiAlertChangeAllowed(alert.id, alert.data, change) || model.busy()) {
        if (done) done(std::nullopt);
        return false;
    }
    auto payload = std::move(change);
    // Assigning by key replaces an "alertId" or "expectedUpdatedAt" already present in the change,
    // so both always come from `alert`.
    payload["alertId"] = alert.id;
    // The stamp is the one the caller last saw, not a fresh one. A fresh one would hide that
    // someone else changed the alert in between.
    payload["expectedUpdatedAt"] = insightText(alert.data, "updatedAt");
    // The guarded operation reports only success or failure, so the returned alert travels to the
    // completion in this shared slot, which outlives both callbacks.
    auto returned = std::make_shared<std::optional<NativeInsightRecord>>();
    return model.performOnMainThread(
        [guard = QPointer<NativeAdminModel>(&model), payload = std::move(payload),
         returned](std::function<void(AdminResult<void>)> finish) {
            if (!guard) return;
            callAlertFunction(*guard, "updateAiAlert", payload, [returned, finish](AdminResult<InsightMap> reply) {
                if (!reply) return finish(std::unexpected(reply.error()));
                *returned = alertOf(*reply);
                // Success without a readable alert is a failure, so a successful outcome always
                // has a record in the slot.
                if (!*returned) return finish(std::unexpected(unavailableFailure()));
                finish({});
            });
        },
        [returned, done = std::move(done)](bool ok) {
            // The slot is read only after success; otherwise the caller gets none.
            if (done) done(ok ? *returned : std::nullopt);
        },
        // A teacher may change the alerts of their own pupils, not only the console's admin.
        true);
}

// The chat is fetched with fetchAlertChat and not by name through callAlertFunction, so the
// service test and both access checks are made here again.
void loadAlertChat(NativeAdminModel& model, const NativeInsightRecord& alert,
                   std::function<void(AdminResult<std::vector<InspectedMessage>>)> done)
{
    if (!model.services().functions) return done(std::unexpected(unavailableFailure()));
    if (auto access = model.requireAccess(orTeacher); !access) return done(std::unexpected(access.error()));
    fetchAlertChat(insightCall(model.services().functions, model.context()), alert.data,
                   [guard = QPointer<NativeAdminModel>(&model), done](std::expected<AlertChat, CloudBackend::BackendError> chat) {
                       if (!guard) return;
                       if (!chat) return done(std::unexpected(errorInfo(chat.error())));
                       // Chat turns that arrive after access has lapsed are dropped before the
                       // caller sees them.
                       if (auto access = guard->requireAccess(orTeacher); !access) return done(std::unexpected(access.error()));
                       done(std::move(chat->messages));
                   });
}

} // namespace Korvane::Admin
