// The shown name of a stored file, without its UUID prefix.

#include "Korvane/FileRules/CloudFileName.h"

#include <QRegularExpression>

namespace Korvane {

// Cuts a stored path down to its last component and drops a leading UUID with its separator, so
// "files/0f8fad5b-d9cb-469f-a165-70867728950e_report.pdf" shows as "report.pdf".
QString cloudFileDisplayName(QStringView name)
{
    QStringView component = name;
    if (component.endsWith(u'/'))
        component.chop(1);
    if (const qsizetype slash = component.lastIndexOf(u'/'); slash >= 0)
        component = component.sliced(slash + 1);
    // Static, so the pattern is compiled once. It is anchored at the start and matches 37
    // characters, the UUID's 36 and one separator; upper-case hex digits do not match, and such a
    // name stays whole.
    static const QRegularExpression prefix(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}[_-]"));
    const QString text = component.toString();
    const QRegularExpressionMatch match = prefix.match(text);
    return match.hasMatch() ? text.mid(match.capturedLength()) : text;
}

std::string cloudFileDisplayName(std::string_view name)
{
    return cloudFileDisplayName(QString::fromUtf8(name.data(), qsizetype(name.size()))).toStdString();
}

} // namespace Korvane
