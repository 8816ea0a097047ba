// How an answer's links are bracketed, checked and resolved inside the workspace.

#include "Korvane/Messages/MarkdownLinks.h"

#include "Korvane/Messages/MarkdownBlock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

namespace Korvane {

namespace {

// The destination starting at `from` up to its unbalanced ")", or nothing.
std::optional<qsizetype> relativeLinkDestinationEnd(QStringView text, qsizetype from)
{
    // Counts parentheses opened inside the destination, so only the one that closes the link ends
    // it. In "](/a(1).md)" the "(" raises the depth to 1, the first ")" lowers it to 0, and the
    // second ")", met at depth 0, is the end returned.
    int depth = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        // A line break or an angle bracket gives up, and the caller then copies the text
        // unchanged. A destination holding "<" or ">" could not be wrapped in another pair without
        // ambiguity.
        if (c == u'\n' || c == u'<' || c == u'>')
            return std::nullopt;
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (depth == 0)
                return i;
            --depth;
        }
    }
    return std::nullopt;
}

// A destination followed by a quoted title, as in `/a.md "Plan"`, stays bare: brackets around the
// whole would make the title part of the address.
bool destinationNeedsAngleBrackets(QStringView destination)
{
    static const QRegularExpression titled(QStringLiteral("\\s\"[^\"]*\"$"));
    if (titled.match(destination).hasMatch())
        return false;
    for (QChar c : destination)
        if (c.isSpace() || c == u'(' || c == u')')
            return true;
    return false;
}

// Gives one comparable form for a path, whether or not it exists. `canonicalFilePath` is empty for
// a missing file, so the loop moves trailing parts from `head` to `tail` until a folder resolves.
// If only "/w" exists, "/w/new/a.txt" leaves the head "/w" and the tail "/new/a.txt", and the real
// path of "/w" is put before that tail.
QString resolvedPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A file that does not exist yet: resolve the deepest existing folder and keep the rest.
    QString head = clean;
    QString tail;
    while (!head.isEmpty() && head != u"/") {
        const qsizetype slash = head.lastIndexOf(u'/');
        tail.prepend(head.mid(slash));
        // A slash at position 0 means the parent is the top folder, which `left(0)` would turn
        // into an empty string.
        head = slash <= 0 ? QStringLiteral("/") : head.left(slash);
        const QString real = QFileInfo(head).canonicalFilePath();
        if (!real.isEmpty())
            return QDir::cleanPath(real + tail);
    }
    return clean;
}

// Some mail programs attach any local file a mailto address names; an answer must not make them.
QUrl withoutMailAttachments(const QUrl& url)
{
    if (!url.hasQuery())
        return url;
    QUrlQuery query(url);
    bool changed = false;
    // `queryItems` returns a list of its own, so removing items from `query` inside the loop does
    // not disturb the iteration.
    for (const auto& item : query.queryItems(QUrl::FullyEncoded)) {
        // The key is compared decoded and in lower case, so "ATTACH" matches too, while the
        // removal below uses the key as it was spelled.
        const QString key = QUrl::fromPercentEncoding(item.first.toUtf8()).toLower();
        if (key == u"attach" || key == u"attachment") {
            query.removeAllQueryItems(item.first);
            changed = true;
        }
    }
    // Without a match the original address is returned, so its query is not written anew.
    if (!changed)
        return url;
    QUrl result = url;
    result.setQuery(query);
    return result;
}

} // namespace

// Walks the text once, copying code unchanged and rewriting link destinations only outside it.
// Text without "](/" cannot hold such a link and is returned at once.
QString bracketedRelativeLinks(QStringView text)
{
    if (!text.contains(u"](/"))
        return text.toString();
    QString result;
    result.reserve(text.size() + 8);
    qsizetype p = 0;
    while (p < text.size()) {
        const QStringView rest = text.sliced(p);
        // The fence is tested before the single backtick, which would otherwise read the first two
        // of three backticks as an empty code span. A fence not yet closed, as in an answer still
        // streaming, takes the rest of the text.
        if (rest.startsWith(u"```")) {
            const qsizetype close = text.indexOf(u"```", p + 3);
            const qsizetype end = close < 0 ? text.size() : close + 3;
            result.append(text.sliced(p, end - p));
            p = end;
            continue;
        }
        if (text[p] == u'`') {
            qsizetype q = p + 1;
            while (q < text.size() && text[q] != u'`' && text[q] != u'\n')
                ++q;
            // A span must close on its own line. Otherwise the backtick is copied as an ordinary
            // character below and the text after it is still searched for links.
            if (q < text.size() && text[q] == u'`') {
                result.append(text.sliced(p, q + 1 - p));
                p = q + 1;
                continue;
            }
        }
        if (rest.startsWith(u"](/")) {
            if (const auto end = relativeLinkDestinationEnd(text, p + 2)) {
                const QStringView destination = text.sliced(p + 2, *end - (p + 2));
                result.append(u"](");
                if (destinationNeedsAngleBrackets(destination)) {
                    result.append(u'<');
                    result.append(destination);
                    result.append(u'>');
                } else {
                    result.append(destination);
                }
                // Stops at the closing parenthesis, not after it: the next turn of the loop copies
                // it.
                p = *end;
                continue;
            }
        }
        result.append(text[p]);
        ++p;
    }
    return result;
}

// Works as a list of accepted schemes: whatever is not named here, an address without a scheme
// included, gives nothing.
std::optional<QUrl> validatedLinkURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return validatedWebURL(url);
    if (scheme == u"mailto")
        return withoutMailAttachments(url);
    return std::nullopt;
}

namespace {
std::optional<QUrl> urlFromText(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return isHorizontalSpace(c) || isNewlineCharacter(c); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    // Strict mode reports malformed text as invalid where the tolerant mode would try to repair
    // it, so the surrounding blanks are cut off first.
    const QUrl url(text.sliced(begin, end - begin).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}
} // namespace

std::optional<QUrl> validatedWebURLFromText(QStringView text)
{
    const auto url = urlFromText(text);
    return url ? validatedWebURL(*url) : std::nullopt;
}

std::optional<QUrl> validatedLinkURLFromText(QStringView text)
{
    const auto url = urlFromText(text);
    return url ? validatedLinkURL(*url) : std::nullopt;
}

std::optional<QString> workspaceLinkPath(const QUrl& url)
{
    // A bare path and the workspace scheme in either case are accepted. A host, query or fragment
    // plays no part in the result.
    if (!url.scheme().isEmpty() && url.scheme().compare(u"workspace", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The encoded path is decoded here and nowhere else: "%252e" names a file called "%2e".
    const QString encoded = url.path(QUrl::FullyEncoded);
    if (!encoded.startsWith(u'/'))
        return std::nullopt;
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

std::optional<QUrl> validatedWorkspaceFileURL(QStringView path, QStringView root)
{
    // Leading slashes are dropped so that "/src/x.c" and "src/x.c" name the same file below the
    // root. A path of slashes alone would name the root itself and is refused.
    qsizetype start = 0;
    while (start < path.size() && path[start] == u'/')
        ++start;
    const QStringView rest = path.sliced(start);
    if (rest.isEmpty() || root.isEmpty())
        return std::nullopt;
    // Root and candidate are both resolved before they are compared. A root reached through a
    // symbolic link would otherwise not match the real paths of its own files.
    const QString rootPath = resolvedPath(root.toString());
    const QString candidate = resolvedPath(rootPath + u'/' + rest.toString());
    // The prefix ends in a slash so that the root "/w/app" does not accept "/w/app2/x". The root
    // itself, lacking that slash, fails the same test.
    const QString prefix = rootPath.endsWith(u'/') ? rootPath : rootPath + u'/';
    if (!candidate.startsWith(prefix))
        return std::nullopt;
    return QUrl::fromLocalFile(candidate);
}

LinkDecision decideLink(const QUrl& url, bool hasWorkspaceHandler)
{
    // Workspace links are settled first: without a handler they are ignored and never reach the
    // external branch.
    if (const auto path = workspaceLinkPath(url)) {
        if (hasWorkspaceHandler)
            return {LinkDecision::Action::openWorkspaceFile, *path, {}};
        return {};
    }
    // Hands on the accepted address rather than `url`, since attachment keys may have been removed
    // from it.
    if (const auto accepted = validatedLinkURL(url))
        return {LinkDecision::Action::openExternally, {}, *accepted};
    return {};
}

} // namespace Korvane
