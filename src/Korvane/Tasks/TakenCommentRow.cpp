// How a comment row reads its time stamp and lays out its header and text.

#include "Korvane/Tasks/TakenCommentRow.h"

#include "Korvane/Localisation/Utf8Text.h"

#include <QDateTime>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace Korvane {
namespace {

constexpr QChar middleDot(0x00B7);

// A comment's time, only for a full internet date-time with fractional seconds.
std::optional<QDateTime> commentTime(const std::string& text)
{
    // One reader for all rows.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d+(Z|[+-]\\d{2}:\\d{2})$"));
    const auto value = qt(text);
    if (!form.match(value).hasMatch()) return std::nullopt;
    const auto time = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    return time;
}

// The locale's long date without its weekday and with the month abbreviated: its own order of day,
// month and year.
QString dayMonthYearFormat(const QLocale& locale)
{
    auto format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression leadingWeekday(QStringLiteral("^\\s*dddd[\\s,.]*"));
    static const QRegularExpression otherWeekday(QStringLiteral("[\\s,]*dddd"));
    format.remove(leadingWeekday);
    format.remove(otherWeekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

} // namespace

QString TakenCommentRow::timeStamp(const std::string& createdAt, const QLocale& locale)
{
    const auto time = commentTime(createdAt);
    if (!time) return {};
    const auto local = time->toLocalTime();
    return locale.toString(local.date(), dayMonthYearFormat(locale)) + QStringLiteral(" ") + locale.toString(local.time(), QLocale::ShortFormat);
}

TakenCommentRow::TakenCommentRow(TakenComment comment, const QLocale& locale, QWidget* parent)
    : QFrame(parent), comment_(std::move(comment))
{
    setObjectName(QStringLiteral("takenComment:") + qt(comment_.id));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    auto heading = qt(comment_.author);
    if (const auto stamp = timeStamp(comment_.createdAt, locale); !stamp.isEmpty())
        heading += QStringLiteral(" ") + middleDot + QStringLiteral(" ") + stamp;
    header_ = new QLabel(heading, this);
    header_->setTextFormat(Qt::PlainText);
    header_->setForegroundRole(QPalette::PlaceholderText);
    auto font = header_->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    header_->setFont(font);
    layout->addWidget(header_);
    auto* body = new QLabel(qt(comment_.text), this);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body);
    if (comment_.isOwn) {
        setAutoFillBackground(true);
        auto shade = palette();
        auto accent = shade.color(QPalette::Highlight);
        accent.setAlphaF(0.12);
        shade.setColor(QPalette::Window, accent);
        setPalette(shade);
    }
}

} // namespace Korvane
