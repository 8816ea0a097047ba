// The user's picture on the account page.

#pragma once

#include "DesktopCore/HttpClient.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// The user's picture for the account page: fetched off the main thread and decoded there. Only an
// "https" address is fetched, redirects are followed only to "https" addresses (at most three), and
// a picture over 5 MiB or one that does not decode gives none, so the page keeps its initials.
namespace AccountPicture {

inline constexpr std::int64_t maxBytes = 5 * 1024 * 1024;

// Blocking: the decoded picture, or none.
std::optional<QImage> fetch(const std::string& address, DesktopCore::HttpClient& http);
// Fetches on the thread pool; `done` runs on the main thread while `receiver` lives.
void fetchInBackground(const std::string& address, std::shared_ptr<DesktopCore::HttpClient> http, QObject* receiver,
                       std::function<void(QImage)> done);

} // namespace AccountPicture

} // namespace Korvane
