// How the AI alerts are loaded, filtered, opened, annotated and changed in bulk.

#include "Korvane/Insights/AiAlertsModel.h"

#include "Korvane/Calendar/ISODate.h"

#include <QPointer>
#include <QString>

#include <limits>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;

// Gives the alert's creation moment as a plain tick count, so records can be compared as numbers.
// A createdAt that does not parse yields the smallest 64-bit value, which puts such alerts before
// every dated one in ascending order.
std::int64_t NativeInsightRecord::createdDate() const
{
    const auto moment = parseISODate(insightText(data, "createdAt"));
    return moment ? moment->time_since_epoch().count() : std::numeric_limits<std::int64_t>::min();
}

AiAlertsModel::AiAlertsModel(InsightCall call, InsightText text, QObject* parent)
    : QObject(parent), call_(std::move(call)), text_(std::move(text))
{
}

std::string AiAlertsModel::mapped(const BackendError& error) const
{
    return insightErrorMessage(error, "ADMIN.AI_ALERTS.ERROR", text_);
}

// Setting the value already held does nothing, so re-applying a filter costs no request. Otherwise
// listeners hear of the new filter first, and the rows of the old one stay in place until the
// reply to load() arrives.
void AiAlertsModel::setStatus(const std::string& status)
{
    if (status_ == status) return;
    status_ = status;
    Q_EMIT changed();
    load();
}

void AiAlertsModel::setSeverity(const std::string& severity)
{
    if (severity_ == severity) return;
    severity_ = severity;
    Q_EMIT changed();
    load();
}

// Takes the ids as given, without checking them against the list. Ids that match no loaded alert
// are ignored by selectedAlerts() and dropped by the next successful load.
void AiAlertsModel::setSelection(std::set<std::string> selection)
{
    if (selection_ == selection) return;
    selection_ = std::move(selection);
    Q_EMIT changed();
}

void AiAlertsModel::setNote(const std::string& note)
{
    if (note_ == note) return;
    note_ = note;
    Q_EMIT changed();
}

void AiAlertsModel::setError(std::optional<std::string> error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

void AiAlertsModel::setNotice(std::optional<std::string> notice)
{
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT changed();
}

// Reads the reply as all or nothing on shape: if "alerts" is no array, or one item in it is no
// map, the result is empty. Within a well-formed list, items without an id are skipped and the
// first of several equal ids wins, so ids a, "", b, a give a and b in that order.
std::vector<NativeInsightRecord> AiAlertsModel::uniqueAlertRecords(const InsightMap& reply)
{
    std::vector<NativeInsightRecord> records;
    const auto found = reply.find("alerts");
    const auto* list = found == reply.end() ? nullptr : found->second.arrayValue();
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& item) { return item.mapValue() != nullptr; })) return records;
    std::set<std::string> taken;
    for (const auto& item : *list) {
        const auto id = insightText(*item.mapValue(), "id");
        if (id.empty() || !taken.insert(id).second) continue;
        records.push_back({id, *item.mapValue()});
    }
    return records;
}

void AiAlertsModel::load(std::function<void()> done)
{
    // Numbers the requests so that only the latest may change the model. If load 4 is under way
    // when a filter change starts load 5, the reply to 4 finds token 5 and merely runs its own
    // callback, whichever reply comes first.
    const auto token = ++loadToken_;
    loading_ = true;
    Q_EMIT changed();
    InsightMap filters{{"status", status_}, {"severity", severity_}, {"limit", loadLimit}};
    call_("listAiAlerts", {{"filters", AnyValue(std::move(filters))}}, [guard = QPointer(this), token, done](InsightReply reply) {
        if (!guard) return;
        auto& model = *guard;
        if (token != model.loadToken_) {
            if (done) done();
            return;
        }
        // Checks the token again because a detail fetch may run before this is called, and a newer
        // load begun meanwhile must keep its own loading flag.
        std::function<void()> finish = [guard, token, done] {
            if (guard && token == guard->loadToken_) {
                guard->loading_ = false;
                Q_EMIT guard->changed();
            }
            if (done) done();
        };
        if (!reply) {
            // A failed load keeps the previous alerts and selection. It still counts as loaded,
            // since loaded_ says that an attempt has ended, and failed_ tells how.
            model.failed_ = true;
            model.error_ = model.mapped(reply.error());
            model.loaded_ = true;
            finish();
            return;
        }
        model.alerts_ = uniqueAlertRecords(*reply);
        std::set<std::string> present;
        for (const auto& alert : model.alerts_) present.insert(alert.id);
        // Drops selected ids that the new list no longer holds, so a bulk change cannot rest on
        // rows that are gone.
        std::erase_if(model.selection_, [&](const std::string& id) { return !present.contains(id); });
        // Clears only the flag of the list load. error_ is shared with detail and save failures,
        // so a successful load leaves its message standing.
        model.failed_ = false;
        bool refetch = false;
        if (model.detail_) {
            const auto same = std::ranges::find(model.alerts_, model.detail_->id, &NativeInsightRecord::id);
            // The open alert is fetched again only if the list holds it with another updatedAt. An
            // alert that the filters now exclude stays open as it was.
            refetch = same != model.alerts_.end() &&
                      insightText(same->data, "updatedAt") != insightText(model.detail_->data, "updatedAt");
        }
        model.loaded_ = true;
        Q_EMIT model.changed();
        if (refetch) model.openDetail(model.detail_->id, finish);
        else finish();
    });
}

void AiAlertsModel::openDetail(std::optional<std::string> id, std::function<void()> done)
{
    // Closing the pane also takes a new token, so a reply still on its way cannot reopen it.
    const auto token = ++detailToken_;
    if (!id) {
        detail_.reset();
        detailLoading_ = false;
        Q_EMIT changed();
        if (done) done();
        return;
    }
    // Reopening the same alert, as load() does after a change, keeps the note being typed and the
    // record on show. Another alert clears the note and shows the list's copy until the full
    // record arrives, or nothing if the list lacks it.
    if (!detail_ || detail_->id != *id) {
        note_.clear();
        const auto found = std::ranges::find(alerts_, *id, &NativeInsightRecord::id);
        detail_ = found == alerts_.end() ? std::nullopt : std::optional(*found);
    }
    detailLoading_ = true;
    Q_EMIT changed();
    call_("getAiAlert", {{"alertId", *id}}, [guard = QPointer(this), token, id = *id, done](InsightReply reply) {
        if (!guard || token != guard->detailToken_) {
            if (done) done();
            return;
        }
        auto& model = *guard;
        if (!reply) {
            model.error_ = model.mapped(reply.error());
        } else if (const auto found = reply->find("alert"); found != reply->end() && found->second.mapValue()) {
            const auto& alert = *found->second.mapValue();
            // A record with a different id is ignored, and the pane keeps what it had.
            if (insightText(alert, "id") == id) model.detail_ = NativeInsightRecord{id, alert};
        }
        model.detailLoading_ = false;
        Q_EMIT model.changed();
        if (done) done();
    });
}

// Runs one change at a time on the open alert. The callback gets false when no alert is open, a
// save is running, the change is not allowed or the call fails.
void AiAlertsModel::update(InsightMap change, std::function<void(bool)> done)
{
    const auto finish = [done](bool saved) {
        if (done) done(saved);
    };
    if (!detail_ || saving_) return finish(false);
    if (!aiAlertChangeAllowed(detail_->id, detail_->data, change)) {
        error_ = text_("ADMIN.AI_ALERTS.ERROR", {});
        Q_EMIT changed();
        return finish(false);
    }
    saving_ = true;
    Q_EMIT changed();
    // Copied now, because the pane may show another alert by the time the reply arrives.
    const auto id = detail_->id;
    InsightMap payload = std::move(change);
    payload["alertId"] = id;
    payload["expectedUpdatedAt"] = insightText(detail_->data, "updatedAt");
    call_("updateAiAlert", std::move(payload), [guard = QPointer(this), id, finish](InsightReply reply) {
        if (!guard) return finish(false);
        auto& model = *guard;
        if (!reply) {
            model.error_ = model.mapped(reply.error());
            model.saving_ = false;
            Q_EMIT model.changed();
            return finish(false);
        }
        // Only into the pane that still shows the alert this change was for: written into a pane that
        // has moved on, it would show one alert beside the table's selection of another.
        if (const auto found = reply->find("alert"); found != reply->end() && found->second.mapValue()) {
            const auto& alert = *found->second.mapValue();
            if (insightText(alert, "id") == id && model.detail_ && model.detail_->id == id) model.detail_ = NativeInsightRecord{id, alert};
        }
        Q_EMIT model.changed();
        // saving_ stays set until the list is reloaded, which blocks a second change based on the
        // old record. The callback then reports true even if the reload failed, since the change
        // itself was accepted.
        model.load([guard, finish] {
            if (guard) {
                guard->saving_ = false;
                Q_EMIT guard->changed();
            }
            finish(true);
        });
    });
}

void AiAlertsModel::saveNote(std::function<void()> done)
{
    const auto trimmed = QString::fromStdString(note_).trimmed();
    if (trimmed.isEmpty()) {
        if (done) done();
        return;
    }
    update({{"note", trimmed.toStdString()}}, [guard = QPointer(this), done](bool saved) {
        // The draft is cleared only after a successful save, so a refused or failed one leaves the
        // text for another try.
        if (saved && guard) guard->setNote({});
        if (done) done();
    });
}

void AiAlertsModel::assignToSelf(std::function<void()> done)
{
    // Both fields travel in one change, so they are checked and sent together.
    update({{"assignToSelf", true}, {"status", "in_behandeling"}}, [done](bool) {
        if (done) done();
    });
}

// Follows the order of the loaded list, not that of the selection set.
std::vector<NativeInsightRecord> AiAlertsModel::selectedAlerts() const
{
    std::vector<NativeInsightRecord> out;
    for (const auto& alert : alerts_)
        if (selection_.contains(alert.id)) out.push_back(alert);
    return out;
}

bool AiAlertsModel::bulkAllowed(std::string_view status) const
{
    if (bulkSaving_) return false;
    const auto selected = selectedAlerts();
    // The empty case needs its own test, because all_of is true for an empty list. A selection of
    // exactly bulkLimit alerts still passes.
    if (selected.empty() || selected.size() > bulkLimit) return false;
    return std::ranges::all_of(
        selected, [&](const NativeInsightRecord& alert) { return insightStatusAllowed(alert.data, status); });
}

void AiAlertsModel::alertChatMessages(const InsightMap& alert, std::function<void(std::expected<AlertChat, BackendError>)> done,
                                      DesktopCore::CancellationToken cancel) const
{
    fetchAlertChat(call_, alert, std::move(done), std::move(cancel));
}

void AiAlertsModel::bulkUpdate(const std::string& status, std::function<void()> done)
{
    // The screen offers a status only when every selected alert allows it; the bound of 200 is the toolbar's alone.
    const auto selected = selectedAlerts();
    if (bulkSaving_ || selected.empty()) {
        if (done) done();
        return;
    }
    AnyValue::Array ids;
    for (const auto& alert : selected) ids.emplace_back(alert.id);
    bulkSaving_ = true;
    Q_EMIT changed();
    call_("bulkUpdateAiAlerts", {{"alertIds", AnyValue(std::move(ids))}, {"status", status}},
          [guard = QPointer(this), done](InsightReply reply) {
              if (!guard) return;
              auto& model = *guard;
              if (!reply) {
                  model.error_ = model.mapped(reply.error());
                  model.bulkSaving_ = false;
                  Q_EMIT model.changed();
                  if (done) done();
                  return;
              }
              // A missing or non-numeric count reads as 0. The cast to an integer keeps decimals
              // out of the notice: 3.0 becomes "3", where to_string on the double would give
              // "3.000000".
              const auto count = reply->contains("updatedCount") ? reply->at("updatedCount").numberValue().value_or(0) : 0.0;
              model.notice_ = model.text_("ADMIN.AI_ALERTS.BULK_UPDATED", {{"count", std::to_string(static_cast<long long>(count))}});
              model.selection_.clear();
              Q_EMIT model.changed();
              // bulkSaving_ is held through the reload, so bulkAllowed() stays false until the new
              // statuses have had their chance to arrive.
              model.load([guard, done] {
                  if (guard) {
                      guard->bulkSaving_ = false;
                      Q_EMIT guard->changed();
                  }
                  if (done) done();
              });
          });
}

} // namespace Korvane
