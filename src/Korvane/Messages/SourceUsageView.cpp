// How the source usage chips and the warning about unused files are drawn.

#include "Korvane/Messages/SourceUsageView.h"

#include "Korvane/Widgets/CaptionLabel.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/FlowLayout.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <cctype>

namespace Korvane {

namespace {

// A capsule with an icon and the source's summary; its explanation is the tooltip.
class SourceChip : public QWidget {
public:
    SourceChip(const SourceUsage& usage, QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 3, 8, 3);
        layout->setSpacing(4);
        auto* icon = new QLabel(this);
        // The icon is a square as high as a text line in the chip's own font, measured before the
        // title's font is reduced.
        const int size = fontMetrics().height();
        icon->setPixmap(symbol(usage.kind).pixmap(size, size));
        auto* title = new QLabel(QString::fromStdString(usage.summaryLine()), this);
        // Without this, QLabel would guess the format, and a summary that looks like markup would
        // be rendered instead of shown as written.
        title->setTextFormat(Qt::PlainText);
        QFont caption = font();
        // A 10 point font gives an 8.5 point title.
        caption.setPointSizeF(font().pointSizeF() * 0.85);
        title->setFont(caption);
        layout->addWidget(icon);
        layout->addWidget(title);
        const QString explanation = QString::fromStdString(usage.explanation());
        setToolTip(explanation);
        // A tooltip needs a hovering pointer, so assistive technology gets the same explanation
        // here.
        setAccessibleDescription(explanation);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Mid);
        // The alpha comes to 0.21, so the chip tints whatever lies behind it instead of covering
        // it.
        fill.setAlphaF(0.6 * 0.35);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // A radius of half the height turns both ends into half circles: a chip 24 pixels high
        // gets a radius of 12.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }

private:
    QIcon symbol(SourceUsage::Kind kind) const
    {
        switch (kind) {
        case SourceUsage::Kind::volledig: return themeIcon("text-x-generic-symbolic", QStyle::SP_FileIcon, style());
        case SourceUsage::Kind::selectie: return themeIcon("format-indent-more-symbolic", QStyle::SP_ArrowForward, style());
        case SourceUsage::Kind::samenvatting: return themeIcon("format-justify-left-symbolic", QStyle::SP_FileDialogDetailedView, style());
        case SourceUsage::Kind::onvolledig: return themeIcon("dialog-warning-symbolic", QStyle::SP_MessageBoxWarning, style());
        case SourceUsage::Kind::niet_gelezen: return themeIcon("view-conceal-symbolic", QStyle::SP_DialogCancelButton, style());
        }
        // A value matched by no case gets a null icon, whose pixmap is empty, which leaves the
        // chip with its text alone.
        return {};
    }
};

} // namespace

// The reason is a code that selects a translation: a file "a.pdf" with the reason "too_large"
// looks up the key ending in REASON_TOO_LARGE and yields "a.pdf (" plus that text and ")". An
// empty list gives an empty string.
std::string SourceUsageView::warnedFiles(const std::vector<SourceWarningFile>& warning)
{
    std::string files;
    for (const SourceWarningFile& file : warning) {
        // The string is empty only before the first entry, since each entry adds at least its
        // brackets, so the separator never leads or trails.
        if (!files.empty())
            files += ", ";
        std::string reason = file.reason;
        // The cast matters because toupper is undefined for negative values, which a plain char
        // can hold for bytes outside ASCII.
        for (char& c : reason)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        files += file.name + " (" + L10n::shared().text("MESSAGE.SOURCE_USAGE.REASON_" + reason) + ")";
    }
    return files;
}

SourceUsageView::SourceUsageView(const std::vector<SourceUsage>& usage, const std::vector<SourceWarningFile>& warning,
                                 QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QString title = QString::fromStdString(L10n::shared().text("MESSAGE.SOURCE_USAGE.TITLE"));
    auto* heading = new QLabel(title, this);
    // This font serves twice: bold for the heading here, and as the base of the warning's font
    // below.
    QFont caption = captionFont(font());
    caption.setBold(true);
    heading->setFont(caption);
    heading->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(heading);
    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, 6);
    // Each chip is a child of the container, which deletes it along with itself.
    for (const SourceUsage& source : usage)
        flow->addWidget(new SourceChip(source, chips));
    layout->addWidget(chips);
    // With no files to warn about, neither the label nor its row exists, so a lookup by their
    // object names finds nothing.
    if (!warning.empty()) {
        auto* label = new QLabel(this);
        // File names become part of this text, so it must not be read as markup either.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setObjectName(QStringLiteral("sourceWarning"));
        label->setText(QString::fromStdString(
            L10n::shared().text("MESSAGE.SOURCE_USAGE.WARNING", {{"files", warnedFiles(warning)}})));
        Appearance::showInTone(label, Appearance::Tone::warning);
        QFont plainCaption = caption;
        plainCaption.setBold(false);
        label->setFont(plainCaption);
        // The warning's triangle before its text, in the warning's colour.
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(4);
        auto* symbol = new QLabel(row);
        symbol->setObjectName(QStringLiteral("sourceWarningSymbol"));
        // The symbol is sized from the warning's own font, so it is as high as one line of the
        // text beside it.
        const int side = QFontMetrics(plainCaption).height();
        symbol->setPixmap(symbolPixmap("exclamationmark.triangle", side,
                                       Appearance::tone(Appearance::Tone::warning, palette()), devicePixelRatioF()));
        // The label began as a child of the view; from here the row owns it and lays it out.
        label->setParent(row);
        // Top alignment keeps the triangle beside the first line when the text wraps, and the
        // label's stretch gives it the remaining width.
        rowLayout->addWidget(symbol, 0, Qt::AlignTop);
        rowLayout->addWidget(label, 1);
        layout->addWidget(row);
    }
    setAccessibleName(title);
}

} // namespace Korvane
