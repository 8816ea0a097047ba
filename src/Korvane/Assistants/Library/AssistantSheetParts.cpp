// How the assistant library's sheets' shared frame, lines, busy indicator and buttons are made.

#include "Korvane/Assistants/Library/AssistantSheetParts.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SheetFooter.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane::AssistantSheetParts {

QString localized(const L10n& l10n, const char* key, const TranslationParameters& parameters)
{
    // The text is taken as UTF-8, which is how fromStdString() reads a std::string.
    return QString::fromStdString(l10n.text(key, parameters));
}

QVBoxLayout* frame(QDialog& sheet, const QString& title, int width)
{
    // The sheet deletes itself on close, so callers make it with new and do not keep a plain
    // pointer to it past that point.
    sheet.setAttribute(Qt::WA_DeleteOnClose);
    sheet.setFixedWidth(width);
    sheet.setWindowTitle(title);
    auto* rows = new QVBoxLayout(&sheet);
    rows->setContentsMargins(22, 22, 22, 22);
    rows->setSpacing(14);
    auto* heading = new QLabel(title, &sheet);
    auto font = heading->font();
    // Relative to the font in use, so the heading follows the user's text size: 10 points become
    // 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    rows->addWidget(heading);
    return rows;
}

QLabel* secondaryText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    auto palette = label->palette();
    // The colour comes from the label's own palette, the placeholder role standing in for the
    // normal text role, so no fixed colour is written here.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

QLabel* errorText(QWidget* parent)
{
    auto* label = new QLabel(parent);
    Appearance::showInTone(label, Appearance::Tone::error);
    return label;
}

QLabel* captionText(const QString& text, QWidget* parent)
{
    auto* label = secondaryText(text, parent);
    label->setFont(captionFont(label->font()));
    return label;
}

QProgressBar* busyIndicator(QWidget* parent, const char* name)
{
    auto* busy = new QProgressBar(parent);
    busy->setObjectName(name);
    // An empty range, 0 to 0, makes a QProgressBar show endless movement instead of a share done.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(48);
    // Hidden until the sheet's own refresh shows it; without this it would appear along with the
    // sheet.
    busy->hide();
    return busy;
}

QPushButton* addCancelAnd(QDialog& sheet, QBoxLayout* row, const L10n& l10n, const char* confirmKey, const char* name)
{
    // addSheetButtons() makes both buttons; the caller gets the confirming one, to connect and to
    // enable.
    return addSheetButtons(row, &sheet, localized(l10n, "COMMON.CANCEL"), localized(l10n, confirmKey), QString::fromLatin1(name)).confirm;
}

} // namespace Korvane::AssistantSheetParts
