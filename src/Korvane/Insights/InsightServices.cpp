// The insight places' access rule, backend calls, status and severity texts, and alert chat fetch.

#include "Korvane/Insights/InsightServices.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Errors/ErrorMessages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <map>
#include <set>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;

// Decides who may use the insight places, sends their backend calls, turns records and errors into
// text, and checks alert changes before they are sent. A call runs on a background thread and its
// reply is queued back to the application object's thread, so callbacks can touch models and
// widgets there. The chat fetch builds on the same call type, asking for one page at a time and
// carrying its state from reply to reply. Field readers treat a missing field and one of the wrong
// type alike, and the labels, dates and rules rest on that.
bool aiInsightsAllowed(const SignedInContext& context, NativeBrand edition)
{
    if (!edition.isSchool()) return false;
    if (context.isAdmin()) return true;
    const auto roles = context.roles();
    // The staff role alone is not enough, the profile must also mark a teacher; an account with
    // neither this role nor administrator rights is refused.
    if (std::ranges::find(roles, "medewerker") != roles.end()) return context.isDocent();
    return false;
}

void callInsightFunction(const std::shared_ptr<CloudBackend::Functions>& functions, std::string name,
                         const SignedInContext& context, InsightMap payload, std::function<void(InsightReply)> done)
{
    payload["tenant"] = context.tenant.tenant;
    payload["env"] = "production";
    // The job owns copies of all it needs, including a share of the client, so the caller may go
    // away before the reply arrives.
    inBackground([functions, name = std::move(name), payload = std::move(payload), done = std::move(done)] {
        // Run at once as an inner function, so each early return, failure or success, becomes the
        // one reply posted below.
        InsightReply reply = [&]() -> InsightReply {
            if (!functions) return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::unavailable, "no functions"));
            auto answer = BackendCallable(functions, name, 60.0).call(AnyValue(payload));
            if (!answer) return std::unexpected(answer.error());
            if (const auto* map = answer->mapValue()) return *map;
            return InsightMap{};
        }();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, reply = std::move(reply)]() mutable { done(std::move(reply)); },
            Qt::QueuedConnection);
    });
}

InsightCall insightCall(std::shared_ptr<CloudBackend::Functions> functions, SignedInContext context)
{
    // The returned call keeps its own client share and context, so it can be used repeatedly and
    // goes on using the tenant it was made with.
    return [functions = std::move(functions), context = std::move(context)](std::string name, InsightMap payload,
                                                                           std::function<void(InsightReply)> done) {
        callInsightFunction(functions, std::move(name), context, std::move(payload), std::move(done));
    };
}

std::string insightErrorMessage(const BackendError& error, std::string_view fallbackKey, const InsightText& text)
{
    const bool unreachableCode = error.code == StatusCode::deadlineExceeded || error.code == StatusCode::unavailable;
    const auto domain = errorInfo(error).domain;
    // Unreachable codes skip this branch and get the general wording below. Otherwise a message
    // such as "ADMIN.X" is itself used as the key, and any other server message is replaced by the
    // fallback text.
    if (domain == ErrorDomain::functions && !unreachableCode)
        return text(error.message.starts_with("ADMIN.") ? std::string_view(error.message) : fallbackKey, {});
    // No connection, and a function's time-out or unavailability, as userMessage words them.
    if (domain == ErrorDomain::network || domain == ErrorDomain::functions) return userMessage(error);
    return text(fallbackKey, {});
}

std::string insightText(const InsightMap& record, std::string_view key)
{
    const auto found = record.find(key);
    const auto* value = found == record.end() ? nullptr : found->second.stringValue();
    return value ? *value : std::string();
}

std::string insightScopeName(std::string_view fallback, const InsightMap& record)
{
    for (const std::string_view key : {"themeName", "scopeName"})
        if (const auto found = record.find(key); found != record.end() && found->second.stringValue())
            return *found->second.stringValue();
    return std::string(fallback);
}

std::optional<ISOMoment> insightPeriodStart(const InsightMap& record)
{
    auto date = insightText(record, "createdAt");
    // Also reached when "createdAt" is absent or not a text, since `insightText` reads both as
    // empty.
    if (date.empty()) date = insightText(record, "periodStart");
    return parseISODate(date);
}

std::string aiAlertStatusLabel(std::string_view status, const InsightText& text)
{
    if (status.empty()) return {};
    std::string key = "ADMIN.AI_ALERTS.STATUS.";
    // "in_behandeling" gives the key ending in "IN_BEHANDELING". The cast to unsigned char is
    // needed because `toupper` is undefined for negative values.
    for (const char c : status) key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return text(key, {});
}

std::string aiAlertSeverityLabel(std::string_view severity, const InsightText& text)
{
    // Must keep the order of `alertSeverities`, as the position found there indexes this list:
    // "hoog" is at 2 and gives "SEVERITY_HIGH". An unknown severity is labelled as low, although
    // `aiAlertSeverityRank` gives it -1.
    static constexpr std::array<std::string_view, 4> suffixes{"SEVERITY_LOW", "SEVERITY_MEDIUM", "SEVERITY_HIGH", "SEVERITY_URGENT"};
    const auto found = std::ranges::find(alertSeverities, severity);
    const auto suffix = found == alertSeverities.end() ? suffixes[0] : suffixes[static_cast<std::size_t>(found - alertSeverities.begin())];
    return text("ADMIN.AI_POLICY." + std::string(suffix), {});
}

int aiAlertSeverityRank(const InsightMap& alert)
{
    const auto severity = insightText(alert, "severity");
    const auto found = std::ranges::find(alertSeverities, severity);
    return found == alertSeverities.end() ? -1 : static_cast<int>(found - alertSeverities.begin());
}

const std::map<std::string_view, std::set<std::string_view>>& alertStatusTransitions()
{
    static const std::map<std::string_view, std::set<std::string_view>> transitions{
        {"open", {"gezien", "in_behandeling", "afgehandeld", "vals_positief"}},
        {"gezien", {"in_behandeling", "afgehandeld", "vals_positief"}},
        {"in_behandeling", {"gezien", "afgehandeld", "vals_positief"}},
        {"afgehandeld", {"in_behandeling"}},
        {"vals_positief", {"in_behandeling"}},
    };
    return transitions;
}

bool insightStatusAllowed(const InsightMap& alert, std::string_view status)
{
    const auto current = insightText(alert, "status");
    // Tested before the table, so resending the present status passes even when the table does not
    // know it.
    if (current == status) return true;
    const auto& transitions = alertStatusTransitions();
    const auto found = transitions.find(current);
    // From "afgehandeld", "in_behandeling" passes but "gezien" does not.
    return found != transitions.end() && found->second.contains(status);
}

bool aiAlertChangeAllowed(std::string_view id, const InsightMap& alert, const InsightMap& change)
{
    if (id.empty() || change.empty()) return false;
    if (!parseISODate(insightText(alert, "updatedAt"))) return false;
    // One bad entry refuses the whole change, and so does a key that is not handled here.
    for (const auto& [key, value] : change) {
        if (key == "status") {
            if (!value.stringValue() || !insightStatusAllowed(alert, *value.stringValue())) return false;
        } else if (key == "note") {
            if (!value.stringValue()) return false;
            const auto note = QString::fromStdString(*value.stringValue());
            // Length is measured before trimming, so surrounding spaces count towards the 1000; an
            // emoji outside the basic plane counts as two.
            if (note.size() > 1000 || note.trimmed().isEmpty()) return false;
        } else if (key == "assignToSelf") {
            if (!value.boolValue()) return false;
        } else {
            return false;
        }
    }
    return true;
}

namespace {

// State of one running fetch, shared by the reply callbacks; the pending callback keeps it alive
// between pages.
struct ChatFetch {
    InsightCall call;
    std::string chatId;
    std::string accountId;
    AlertChat chat;
    std::set<std::string> cursors;
    std::size_t pages = 0;
    std::function<void(std::expected<AlertChat, BackendError>)> done;
    DesktopCore::CancellationToken cancel;
};

// Asks for one page and, from its reply, for the next, so pages never overlap and messages are
// appended in page order.
void fetchPage(std::shared_ptr<ChatFetch> fetch, std::optional<std::string> cursor)
{
    // The account goes along: without it the server cannot check that this teacher may read its chats.
    if (fetch->cancel.isCancelled()) return;
    InsightMap payload{{"action", "messages"}, {"chatId", fetch->chatId}, {"accountId", fetch->accountId}};
    if (cursor) payload["cursor"] = *cursor;
    ++fetch->pages;
    fetch->call("manageAccountInspection", std::move(payload), [fetch](InsightReply reply) {
        // Whoever wanted the chat is gone: its reply is dropped and no further page asked for.
        if (fetch->cancel.isCancelled()) return;
        if (!reply) {
            // Messages gathered from earlier pages are not handed over.
            fetch->done(std::unexpected(reply.error()));
            return;
        }
        const auto items = reply->find("items");
        const auto* list = items == reply->end() ? nullptr : items->second.arrayValue();
        // A single item that is no map leaves out the page's whole list, yet its cursor is still
        // followed.
        const bool maps = list && std::ranges::all_of(*list, [](const AnyValue& item) { return item.mapValue() != nullptr; });
        if (maps) {
            // An item without a text "id" is left out; missing or mistyped texts read as empty.
            for (const auto& item : *list)
                if (auto message = NativeChatMessage::fromRecord(item, std::nullopt, {}))
                    fetch->chat.messages.push_back(std::move(*message));
        }
        const auto next = insightText(*reply, "cursor");
        const auto hasCursor = reply->contains("cursor") && reply->at("cursor").stringValue();
        // An empty or repeated cursor would ask for the same page again, forever.
        if (!hasCursor || next.empty()) {
            fetch->done(std::move(fetch->chat));
            return;
        }
        // Remembering all cursors also catches longer loops, such as A, B, A. The count already
        // includes this page, so a new cursor on the 100th reply ends the fetch as cut, while a
        // 100th page without one completes normally.
        if (!fetch->cursors.insert(next).second || fetch->pages >= maximumChatPages) {
            fetch->chat.cut = true;
            fetch->done(std::move(fetch->chat));
            return;
        }
        fetchPage(fetch, next);
    });
}

} // namespace

// Checks the alert's identifiers, gathers the state of the fetch and starts the first page, which
// carries no cursor.
void fetchAlertChat(const InsightCall& call, const InsightMap& alert,
                    std::function<void(std::expected<AlertChat, BackendError>)> done, DesktopCore::CancellationToken cancel)
{
    // Anchored at the very end: "$" would also pass an id with a trailing line break.
    static const QRegularExpression safeID(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,128}")));
    auto fetch = std::make_shared<ChatFetch>();
    fetch->call = call;
    fetch->chatId = insightText(alert, "chatId");
    fetch->accountId = insightText(alert, "uid");
    fetch->done = std::move(done);
    fetch->cancel = std::move(cancel);
    if (!safeID.match(QString::fromStdString(fetch->chatId)).hasMatch() || fetch->accountId.empty()) {
        // Here `done` runs directly, before this function returns, so callers must be ready for it
        // by then.
        fetch->done(std::unexpected(BackendError(CloudBackend::Service::functions, alertChatRefused, "VelmoraAlerts")));
        return;
    }
    fetchPage(fetch, std::nullopt);
}

} // namespace Korvane
