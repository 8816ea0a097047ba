// Which web addresses may be opened, in the browser panel, in the desktop's browser or from an answer.

#pragma once

#include <QUrl>

#include <optional>

namespace Korvane {

// An http(s) address with a host and no credentials; nothing else is a web address to open.
std::optional<QUrl> validatedWebURL(const QUrl& url);

} // namespace Korvane
