// An answer's report: its details held to their limit and its payload.

#include "Korvane/Messages/MessageReport.h"

#include <QTextBoundaryFinder>

namespace Korvane {

// Prepares what is sent when an answer is reported and judges the reply. The limit counts
// graphemes, so an emoji built from several UTF-16 units counts once and is never cut in half. A
// text of 1001 plain letters is cut at position 1000, while one of exactly 1000 comes back
// unchanged, as does an empty one.
QString MessageReport::limitedDetails(const QString& details)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, details);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == detailsLimit) {
            const qsizetype cut = graphemes.position();
            return cut < details.size() ? details.left(cut) : details;
        }
    }
    return details;
}

DesktopCore::AnyValue::Map MessageReport::payload(const std::string& messageID, const std::string& chatID,
                                                  const std::string& locale, ChatReportReason reason, const QString& details)
{
    DesktopCore::AnyValue::Map map{
        {"chatberichtId", DesktopCore::AnyValue(messageID)},
        {"chatId", DesktopCore::AnyValue(chatID)},
        {"reason", DesktopCore::AnyValue(std::string(storedText(reason)))},
        {"locale", DesktopCore::AnyValue(locale)},
        {"env", DesktopCore::AnyValue(std::string("production"))},
    };
    // Trimmed before it is limited, so leading spaces do not use up the 1000 characters.
    const QString explanation = limitedDetails(details.trimmed());
    if (!explanation.isEmpty())
        map.emplace("toelichting", DesktopCore::AnyValue(explanation.toStdString()));
    return map;
}

bool MessageReport::isConfirmed(const DesktopCore::AnyValue& reply)
{
    const auto* map = reply.mapValue();
    if (!map)
        return false;
    const auto success = map->find("success");
    // A missing key, false or a value that is not a Boolean leaves the report unconfirmed.
    return success != map->end() && success->second.boolValue() == std::optional<bool>(true);
}

} // namespace Korvane
