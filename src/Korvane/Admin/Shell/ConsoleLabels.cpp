// The console's label helpers: wrapped lines, headings, error lines and dates as the console shows them.

#include "Korvane/Admin/Shell/ConsoleLabels.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/Appearance.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLocale>

namespace Korvane::Admin {

QLabel* wrappedLine(const QString& text, QWidget* parent, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (bold) {
        auto font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLabel* leadingLine(const QString& text, QWidget* parent, bool bold)
{
    auto* label = wrappedLine(text, parent, bold);
    label->setAlignment((QApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
                        | Qt::AlignVCenter);
    return label;
}

QLabel* headingLabel(const QString& text, QWidget* parent, qreal scale)
{
    auto* label = new QLabel(text, parent);
    auto font = label->font();
    font.setBold(true);
    if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QLabel* errorLine(QWidget* parent, const QString& text)
{
    auto* label = wrappedLine(text, parent);
    Appearance::showInTone(label, Appearance::Tone::error);
    return label;
}

QLabel* scaledFont(QLabel* label, qreal scale)
{
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

namespace {

QLocale interfaceLocale(const L10n& l10n)
{
    const auto code = l10n.language() ? l10n.language()->value() : std::string("nl");
    return QLocale(QString::fromStdString(TranslationLanguage::platformForm(code)));
}

QDateTime localMoment(std::chrono::system_clock::time_point moment)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count())
        .toLocalTime();
}

} // namespace

QString adminDateStyle(std::chrono::system_clock::time_point moment, const L10n& l10n)
{
    return interfaceLocale(l10n).toString(localMoment(moment).date(), QStringLiteral("d MMM yyyy"));
}

QString adminDateTimeText(std::chrono::system_clock::time_point moment, const L10n& l10n)
{
    return adminDateStyle(moment, l10n) + QLatin1Char(' ') + interfaceLocale(l10n).toString(localMoment(moment).time(), QLocale::ShortFormat);
}

} // namespace Korvane::Admin
