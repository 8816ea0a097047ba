// The user's one-time decision about OpenAI prompt caching.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopCore {

// The user's one-time decision about OpenAI prompt caching, stored as a map in the account
// document under storageKey: {"status": "approved"|"declined", "version": 1,
// "at": "2025-01-31T09:30:00Z", "app": ...}. Reading and writing the document is the caller's work.
struct OpenAIPromptCacheChoice {
    static constexpr std::string_view storageKey = "openAiPromptCache";
    static constexpr std::int64_t currentVersion = 1;

    // The record to store; "at" is the moment in UTC with whole seconds.
    static AnyValue record(bool approved, std::chrono::system_clock::time_point at, std::string app);

    // False only for a map whose "status" is exactly "approved" or "declined" and whose "version"
    // reads as at least 1.
    static bool needsChoice(const std::optional<AnyValue>& stored);
    // True only for a map whose "version" reads as at least 1 and whose "status" is exactly "approved".
    static bool isApproved(const std::optional<AnyValue>& stored);
    // A stored version as a number: an integer is itself; a double is truncated toward zero when finite
    // and inside the int64 range; absent or anything else (text, Boolean, ...) is none.
    static std::optional<std::int64_t> versionNumber(const std::optional<AnyValue>& value);
    // Whether a provider or model identifier contains "openai" in any letter case.
    static bool isOpenAIProvider(std::string_view identifier);
};

} // namespace DesktopCore
