// The links of an answer: which may be opened, and what a click on one does.

#pragma once

#include "Korvane/Browser/WebAddress.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace Korvane {

// Puts angle brackets around workspace link destinations with spaces or parentheses
// ("[plan](/docs/my plan.md)" becomes "[plan](</docs/my plan.md>)") so an inline parser takes them.
QString bracketedRelativeLinks(QStringView text);

// A web address (validatedWebURL), or a mailto address (without attachment keys); nothing else may be opened.
std::optional<QUrl> validatedLinkURL(const QUrl& url);
std::optional<QUrl> validatedWebURLFromText(QStringView text);
std::optional<QUrl> validatedLinkURLFromText(QStringView text);

// The absolute path a link names in the chat's workspace ("/a%20b.txt", "workspace:///src/x.c"),
// percent-decoded exactly once.
std::optional<QString> workspaceLinkPath(const QUrl& url);

// The file `path` names inside `root`, read from the root's top whether or not it starts with "/",
// with "." and ".." and symbolic links resolved; nothing when it would lead outside the root (or is
// the root itself). Whether the file exists is not checked: a missing file still names its place.
std::optional<QUrl> validatedWorkspaceFileURL(QStringView path, QStringView root);

// What a click on a link in an answer does.
struct LinkDecision {
    enum class Action { ignore, openWorkspaceFile, openExternally };
    Action action = Action::ignore;
    QString workspacePath;
    QUrl url;
};
LinkDecision decideLink(const QUrl& url, bool hasWorkspaceHandler);

} // namespace Korvane
