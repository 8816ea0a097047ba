// How a note's preview and meta line and an entry's second line are put together for their rows.

#include "Korvane/Knowledge/KnowledgeRowTexts.h"

#include "Korvane/Knowledge/MediaCard.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include "KnowledgeContentParts.h"

namespace Korvane {

QString notePreviewText(const QString& content)
{
    static const QRegularExpression marks(QStringLiteral("[#*_`>\\[\\]()!-]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    auto text = QString(content).remove(marks).replace(spaces, QStringLiteral(" ")).trimmed();
    // Counted as a reader sees characters, so an accent or an emoji is never cut in two.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (characters.toNextBoundary() >= 0) {
        if (++count == 180) {
            const auto cut = characters.position();
            return cut < text.size() ? text.left(cut) + QStringLiteral("…") : text;
        }
    }
    return text;
}

QString entrySecondaryText(const KnowledgeEntry& entry, const QString& context, const QString& badge)
{
    QStringList parts;
    if (entry.preview) parts << badge;
    if (!context.isEmpty()) parts << context;
    if (!entry.description.empty()) parts << qt(entry.description);
    return parts.join(QStringLiteral(" · "));
}

QString noteMetaLine(const PersonalKnowledgeNote& note, const std::string& language)
{
    QStringList parts;
    const auto stamp = qt(note.updatedAt);
    auto changed = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!changed.isValid()) changed = QDateTime::fromString(stamp, Qt::ISODate);
    if (changed.isValid()) parts << abbreviatedDate(changed.toLocalTime().date(), language);
    for (const auto& tag : note.tags)
        if (!tag.empty()) parts << qt(tag);
    return parts.join(QStringLiteral(" · "));
}

} // namespace Korvane
