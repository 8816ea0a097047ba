// How the repeated answers' sections open, close, copy and export.

#include "Korvane/Messages/RepeatedAnswersView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/FileRules/CloudFileName.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/RichCopy.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {
// Shows the answers of one message as sections that open and close, each with its text and buttons
// to copy or export it. The constructor builds every section, closed ones included, and fills
// `m_toggles` and `m_contents` in the order of `m_parts`, so one index names the same section in
// all three. `m_open` holds the open indexes, and `setSectionOpen` brings the label, its chevron
// and the content in line with it. Icons are drawn by `drawSymbols`, which runs again when the
// palette changes.
QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}
} // namespace

namespace {
// A section's label picture: the disclosure chevron, then the document symbol, in `ink`.
QIcon sectionIcon(bool open, const QWidget& widget, const QColor& ink)
{
    const int side = 14;
    const qreal ratio = widget.devicePixelRatioF();
    // Two symbols of 14 with a gap of 4 make 32 by 14, the icon size set on the toggles. At a
    // ratio of 2 the pixmap has 64 by 28 pixels, and setting the ratio before painting lets the
    // code below keep to the 32 by 14 coordinates.
    QPixmap picture(QSize(side * 2 + 4, side) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Left to right, the chevron is at 0 and the document at 18; right to left they change places
    // and the closed chevron points left. The open chevron points down in both.
    const bool mirrored = widget.layoutDirection() == Qt::RightToLeft;
    const std::string_view chevron = open ? "chevron.down" : mirrored ? "chevron.left" : "chevron.right";
    painter.drawPixmap(QRect(mirrored ? side + 4 : 0, 0, side, side), symbolPixmap(chevron, side, ink, ratio));
    painter.drawPixmap(QRect(mirrored ? 0 : side + 4, 0, side, side), symbolPixmap("doc.text", side, ink, ratio));
    // Painting has to end before the pixmap is handed to the icon, as the painter is still active
    // on it until then.
    painter.end();
    return QIcon(picture);
}
} // namespace

RepeatedAnswersView::RepeatedAnswersView(const ChatMessage& message, Export onExport, FormulaImages* formulas,
                                         QWidget* parent, std::set<int> open)
    : QWidget(parent), m_parts(message.responseParts()), m_documents(message.repeatDocuments()), m_export(std::move(onExport))
{
    // Sections the message no longer has are not kept open.
    m_open.clear();
    // For a message with two parts, a request to open -1, 0 and 3 keeps only 0.
    for (const int index : open)
        if (index >= 0 && index < int(m_parts.size())) m_open.insert(index);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (int i = 0; i < int(m_parts.size()); ++i) {
        auto* toggle = new QToolButton(this);
        toggle->setAutoRaise(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setCheckable(true);
        toggle->setIconSize(QSize(32, 14));
        // A disclosure label: its chevron tells the state, no pressed face.
        toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        toggle->setText(sectionTitle(i));
        // Connected before the states are restored further down, so checking a toggle there
        // already goes through `setSectionOpen`.
        connect(toggle, &QToolButton::toggled, this, [this, i](bool open) { setSectionOpen(i, open); });
        layout->addWidget(toggle, 0, Qt::AlignLeading);
        m_toggles.append(toggle);

        auto* content = new QWidget(this);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(8);
        const QString text = QString::fromStdString(m_parts[size_t(i)]);
        // An empty part keeps its section and its number. The action buttons are added below in
        // either case.
        if (text.isEmpty()) {
            auto* none = new QLabel(translated("MESSAGE.NO_RESPONSE_AVAILABLE"), content);
            none->setObjectName(QStringLiteral("noResponse"));
            none->setForegroundRole(QPalette::PlaceholderText);
            column->addWidget(none);
        } else {
            // No workspace handler: links to workspace paths open nothing here.
            auto* view = new MarkdownView(content, formulas);
            view->setSource(text);
            column->addWidget(view);
        }
        auto* actions = new QHBoxLayout;
        actions->setSpacing(12);
        actions->addStretch(1);
        auto* copy = new QToolButton(content);
        copy->setAutoRaise(true);
        // Only the symbol's name is noted here; the picture is made by `drawSymbols`, which can
        // then draw it again in new colours.
        m_symbols.append({copy, "doc.on.doc"});
        copy->setToolTip(translated("MESSAGE.COPY"));
        copy->setAccessibleName(copy->toolTip());
        connect(copy, &QToolButton::clicked, this, [this, i] { copyAnswer(i); });
        actions->addWidget(copy);
        auto* exportButton = new QToolButton(content);
        exportButton->setAutoRaise(true);
        m_symbols.append({exportButton, "square.and.arrow.up"});
        exportButton->setToolTip(translated("MESSAGE.EXPORT"));
        exportButton->setAccessibleName(exportButton->toolTip());
        exportButton->setPopupMode(QToolButton::InstantPopup);
        exportButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        auto* menu = new QMenu(exportButton);
        const std::pair<HistoryExportFormat, const char*> formats[] = {
            {HistoryExportFormat::word, "MESSAGE.EXPORT_TO_WORD"},
            {HistoryExportFormat::powerpoint, "MESSAGE.EXPORT_TO_POWERPOINT"},
            {HistoryExportFormat::pdf, "MESSAGE.EXPORT_TO_PDF"},
        };
        // The format is copied into each action, because the actions outlive the local array the
        // loop runs over.
        for (const auto& [format, key] : formats)
            menu->addAction(translated(key), this, [this, i, format = format] { exportAnswer(i, format); });
        exportButton->setMenu(menu);
        actions->addWidget(exportButton);
        column->addLayout(actions);
        layout->addWidget(content);
        m_contents.append(content);
    }
    // A second loop, because `setSectionOpen` uses the toggle and content lists, which have to be
    // complete for its index. Unchecking a toggle that is already unchecked emits no signal, so
    // the content of a closed section is hidden here directly.
    for (int i = 0; i < int(m_parts.size()); ++i) {
        const bool open = m_open.contains(i);
        m_toggles[i]->setChecked(open);
        m_contents[i]->setVisible(open);
    }
    drawSymbols();
    Appearance::followPalette(this, [this] { drawSymbols(); });
}

void RepeatedAnswersView::drawSymbols()
{
    // Every symbol in the colours of the appearance of the moment: the section labels in the text colour,
    // the action buttons, as the answer's own action row, in the secondary one.
    // The view's palette, not the label's: a label with a style sheet of its own keeps the palette it was
    // polished with.
    const QColor ink = palette().color(QPalette::ButtonText);
    // The chevron follows `m_open`, so a redraw for new colours keeps each section's state.
    for (int i = 0; i < m_toggles.size(); ++i)
        m_toggles[i]->setIcon(sectionIcon(m_open.contains(i), *m_toggles[i], ink));
    const QColor secondary = Appearance::secondaryInk(palette());
    for (const auto& [button, symbol] : m_symbols)
        button->setIcon(QIcon(symbolPixmap(symbol, 16, secondary, devicePixelRatioF())));
}

// Parts beyond the list of documents get a number counted from 1: with two documents, the part at
// index 2 is titled with the translated word and 3.
QString RepeatedAnswersView::sectionTitle(int index) const
{
    if (index < int(m_documents.size()))
        return cloudFileDisplayName(QString::fromStdString(m_documents[size_t(index)]));
    return translated("MESSAGE.DOCUMENT") + u' ' + QString::number(index + 1);
}

// Works for a click and for a direct call. In a direct call `setChecked` emits `toggled`, which
// enters this method once more; there the toggle already has its state, so no further signal
// follows. Each step may be repeated with the same values without harm.
void RepeatedAnswersView::setSectionOpen(int index, bool open)
{
    // An index without a section is ignored, so `m_open` never gains one here.
    if (index < 0 || index >= m_contents.size())
        return;
    if (open)
        m_open.insert(index);
    else
        m_open.erase(index);
    m_toggles[index]->setChecked(open);
    m_toggles[index]->setIcon(sectionIcon(open, *m_toggles[index], palette().color(QPalette::ButtonText)));
    m_contents[index]->setVisible(open);
    updateGeometry();
}

void RepeatedAnswersView::copyAnswer(int index) const
{
    // The Markdown source is handed over, not the text as drawn. `at` checks the index, where `[]`
    // would not.
    copyMarkdownToPasteboard(QString::fromStdString(m_parts.at(size_t(index))));
}

void RepeatedAnswersView::exportAnswer(int index, HistoryExportFormat format) const
{
    // Each answer exports its own text, never the message's combined response.
    const QString text = QString::fromStdString(m_parts.at(size_t(index)));
    // Without an export handler the menu's actions do nothing. The response title is translated at
    // the time of the export, so it follows the language in use then.
    if (m_export) m_export(MessageExporter::request(text, format, translated("CHAT.TRACKED_CHANGES.RESPONSE")));
}

} // namespace Korvane
