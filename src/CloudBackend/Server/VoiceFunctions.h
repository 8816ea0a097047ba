// The local server's voice functions and the realtime speech service they use.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace CloudBackend {

// The realtime speech service live voice conversations are held with, as the server's settings
// name it: its base address ("https://…/v1"), the key the server holds for it and, for a private
// deployment or a test peer, the authorities to trust.
struct RealtimeServiceSettings {
    std::string baseURL;
    std::string apiKey;
    std::optional<std::filesystem::path> certificateAuthorities;
};

// Registers, for signed-in callers:
//   "checkRealtimeAccess" {locale, supportLanguage, geminiUsageChatId?} -> {allowed}: allowed when one of
//   the tenant's limits records ("limieten" in its database) has "liveSpraak" true.
//   "createRealtimeClientSecret" {model, locale, voice, systeemPrompt, chatHistory, …}: only for an
//   allowed caller and with a realtime service configured (else failed-precondition, its message
//   for the caller's logbook, the setting "--realtime-server" in the server's log). With "sdpOffer" the offer is exchanged with the service's calls
//   endpoint -> {sdpAnswer, liveSessionId, watchToken}; otherwise the service mints a client secret
//   -> {value, session {id}, baseURL, watchToken}. A Gemini relay request {model "gemini-live",
//   supportsGeminiLiveRelay true, …} answers {relayUrl, value}: the relay named in the settings and
//   a fresh ticket; without a relay it is failed-precondition (code 9).
//   "watchRealtimeCall" {watchToken, callId?} and "reportGeminiLiveUsage" {record}: recorded under
//   "realtimeUsage" in the caller's tenant database.
//   "executeRealtimeTool" {toolName, arguments, …}: "search_documents" searches the caller's own
//   file records by name and summary -> {content, sources [{title, url}]}; other tools are
//   failed-precondition.
void registerVoiceFunctions(const std::shared_ptr<LocalBackend>& backend, std::optional<RealtimeServiceSettings> service,
                            std::optional<std::string> geminiRelay = std::nullopt);

} // namespace CloudBackend
