// What the AI alerts and weekly reports places share: access, backend calls, labels and record fields.

#pragma once

#include "Korvane/ChatData/NativeChatMessage.h"
#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"

#include <array>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the AI alerts and weekly reports places share: who may see them, the call of their backend
// functions, the texts of statuses and severities, the transition rule of an alert's status, and
// the capped fetch of the chat an alert came from.
namespace Korvane {

using InsightMap = DesktopCore::AnyValue::Map;
using InsightReply = std::expected<InsightMap, CloudBackend::BackendError>;
// One backend function of these places: the name and payload (without "tenant" and "env"); `done`
// runs on the main thread with the reply map.
using InsightCall = std::function<void(std::string name, InsightMap payload, std::function<void(InsightReply)> done)>;

// The school edition only; administrators, or staff whose profile marks them as teachers.
bool aiInsightsAllowed(const SignedInContext& context, NativeBrand edition);

// One backend function of these places through `functions` (the client's europe-west1 callables):
// the payload goes with "tenant" (the context's tenant key) and "env" "production" set over the
// caller's, with 60 seconds, run on the thread pool; a reply that is no map is an empty map; `done`
// runs on the main thread.
void callInsightFunction(const std::shared_ptr<CloudBackend::Functions>& functions, std::string name,
                         const SignedInContext& context, InsightMap payload, std::function<void(InsightReply)> done);
// callInsightFunction bound to the client and the context, for the models that take an InsightCall.
InsightCall insightCall(std::shared_ptr<CloudBackend::Functions> functions, SignedInContext context);

using InsightText = std::function<std::string(std::string_view key, const TranslationParameters& parameters)>;

// A callable's message that is itself an "ADMIN." key is shown translated; no connection and time-outs
// as userMessage words them; everything else is the fallback key's text.
std::string insightErrorMessage(const CloudBackend::BackendError& error, std::string_view fallbackKey, const InsightText& text);

inline constexpr std::array<std::string_view, 5> alertStatuses{"open", "gezien", "in_behandeling", "afgehandeld", "vals_positief"};
inline constexpr std::array<std::string_view, 4> alertSeverities{"laag", "middel", "hoog", "urgent"};

std::string aiAlertStatusLabel(std::string_view status, const InsightText& text);
std::string aiAlertSeverityLabel(std::string_view severity, const InsightText& text);
// 0 to 3 for "laag" to "urgent" (exact spelling); -1 for anything else.
int aiAlertSeverityRank(const InsightMap& alert);

// The text under `key`, or the empty text.
std::string insightText(const InsightMap& record, std::string_view key);
// The record's display name: "themeName" when it is a text (even empty), else "scopeName" when it
// is a text, else `fallback` (callers pass the id).
std::string insightScopeName(std::string_view fallback, const InsightMap& record);
// The record's date: its "createdAt" when that is a non-empty text, else its "periodStart" (weekly
// reports have no creation time); an unreadable date is none, never the other field's.
std::optional<ISOMoment> insightPeriodStart(const InsightMap& record);

// The statuses each AI-alert status may change to; none leads back to "open", and a closed or
// dismissed alert is only reopened as "in_behandeling". Built once on first use.
const std::map<std::string_view, std::set<std::string_view>>& alertStatusTransitions();
// Whether an alert in this state may take `status`: the same status always, otherwise by the
// transition table; an unknown current status allows nothing else.
bool insightStatusAllowed(const InsightMap& alert, std::string_view status);
// Whether `change` ("status", "note", "assignToSelf") may be sent for the alert: a known id, a
// readable "updatedAt" stamp, a permitted status, a note of 1-1,000 UTF-16 units not blank.
bool aiAlertChangeAllowed(std::string_view id, const InsightMap& alert, const InsightMap& change);

// One turn of an alert's chat as the inspection returns it.
// One message of an inspected chat: the shared chat message record, of which the inspection
// readers fill the identifier, prompt, answer and status.
using InspectedMessage = NativeChatMessage;

struct AlertChat {
    std::vector<InspectedMessage> messages;
    // The pages stopped at the page cap or at a cursor seen before: the list is incomplete.
    bool cut = false;
};

// An alert whose "chatId" or "uid" is unusable: nothing is asked, and the fetch fails with this
// status and the message "VelmoraAlerts". A refusal of the alert's own data, not a cancellation
// (status 1), which callers would pass over in silence.
inline constexpr CloudBackend::StatusCode alertChatRefused = CloudBackend::StatusCode::failedPrecondition;
inline constexpr std::size_t maximumChatPages = 100;

// "manageAccountInspection" "messages" page after page while the reply carries a new text cursor,
// at most `maximumChatPages`; `done` on the main thread. A failed page fails the whole fetch. Once
// `cancel` is cancelled no further page is asked for and `done` is not called.
void fetchAlertChat(const InsightCall& call, const InsightMap& alert,
                    std::function<void(std::expected<AlertChat, CloudBackend::BackendError>)> done,
                    DesktopCore::CancellationToken cancel = {});

} // namespace Korvane
