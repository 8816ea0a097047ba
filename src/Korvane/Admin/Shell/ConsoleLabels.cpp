// The console's label helpers: wrapped lines, headings, error lines and dates as the console shows them.

#include "Korvane/Admin/Shell/ConsoleLabels.h"

#include "Korvane/Insights/ReportPeriod.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/Appearance.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>

namespace Korvane::Admin {

// Builds the console's labels and formats its dates. `leadingLine` and `errorLine` start from
// `wrappedLine`, and the parent passed in owns each new label. For dates, `adminDateFormat` and
// `adminDateTimeFormat` choose a style, `adminFormatStyle` ties it to the application's language,
// and `format` turns a moment into text with both.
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
    // `AlignAbsolute` stops Qt from mirroring left and right by the label's own direction, so the
    // side chosen here from the application's direction stands.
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

// Changes the given label and returns it for chaining. The factor applies to the current size, so
// two calls with 1.2 give 1.44 times the original.
QLabel* scaledFont(QLabel* label, qreal scale)
{
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QString AdminFormatStyle::format(std::chrono::system_clock::time_point moment) const
{
    // ICU skeletons: "yMMMd" is the abbreviated date, "jmm" the locale's short time.
    const std::string_view skeleton = time == TimeStyle::shortened ? "yMMMdjmm" : "yMMMd";
    return QString::fromStdString(localDateFields(moment, skeleton, locale));
}

AdminFormatStyle adminFormatStyle(AdminFormatStyle::TimeStyle time, const L10n& l10n)
{
    // With no language set, dates are formatted as Dutch. The code passes through QLocale, so the
    // style stores the language tag Qt resolves it to.
    const auto code = l10n.language() ? l10n.language()->value() : std::string("nl");
    const QLocale locale(QString::fromStdString(TranslationLanguage::platformForm(code)));
    return {locale.bcp47Name().toStdString(), time};
}

AdminFormatStyle adminDateTimeFormat(const L10n& l10n)
{
    return adminFormatStyle(AdminFormatStyle::TimeStyle::shortened, l10n);
}

AdminFormatStyle adminDateFormat(const L10n& l10n)
{
    return adminFormatStyle(AdminFormatStyle::TimeStyle::omitted, l10n);
}

} // namespace Korvane::Admin
