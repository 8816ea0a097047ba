// // The organisation's answer on whether a run may take place, and the request for it.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The organisation's answer on whether a run may take place, and the request for it.
struct RunPolicy {
    DesktopCore::AnyValue::Map data;
    // Present only when the reply carried it as a Boolean.
    std::optional<bool> offlineModeAllowed;

    // "nl", "en", "de" and "fr" pass; any other language is asked for in Dutch.
    static std::string requestLanguage(std::string_view interfaceLanguage);

    // The refusal text (the reply's "message", else `accessDenied`) unless "success" is true.
    static std::expected<RunPolicy, std::string> fromReply(const DesktopCore::AnyValue& reply,
                                                           std::string_view accessDenied);

    // Identifiers that become document paths: "^[A-Za-z0-9_-]{1,128}$".
    static bool isDocumentID(std::string_view identifier);
};

} // namespace Korvane
