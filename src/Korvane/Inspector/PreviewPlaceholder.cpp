// How the file previews draw their empty states and their busy indicator, and swap what they show.

#include "Korvane/Inspector/PreviewPlaceholder.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Korvane {

// Builds the widgets a file preview shows while it has no document, and swaps one such widget for
// another. A preview makes its new content here or itself, hands it to replacePreviewContent
// together with what is on screen, and keeps the returned pointer as the `shown` of its next swap.
// The preview must already have a layout by then. The new widgets belong to the parent they are
// given, while a replaced one is cut loose and deleted from the event loop.
QWidget* previewPlaceholder(std::string_view symbol, const std::string& title, const std::string& description,
                            QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("previewPlaceholder"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* icon = new QLabel(box);
    icon->setPixmap(symbolPixmap(symbol, 32, box->palette().color(QPalette::PlaceholderText), box->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* heading = new QLabel(QString::fromStdString(title), box);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    // An empty description makes no label, so no blank row pushes the title off centre.
    // OfficePDFPreview passes one when its data is no readable PDF.
    if (!description.empty()) {
        auto* detail = new QLabel(QString::fromStdString(description), box);
        detail->setObjectName(QStringLiteral("placeholderDescription"));
        detail->setAlignment(Qt::AlignCenter);
        detail->setWordWrap(true);
        detail->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(detail);
    }
    column->addStretch(1);
    return box;
}

QWidget* previewBusyIndicator(L10n& l10n, QWidget* parent)
{
    auto* waiting = new QWidget(parent);
    waiting->setObjectName(QStringLiteral("previewBusy"));
    auto* centre = new QVBoxLayout(waiting);
    auto* busy = new QProgressBar(waiting);
    // Equal minimum and maximum make Qt draw a moving bar with no percentage, as the progress is
    // unknown.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(120, 6);
    // The bar shows no text, so this name is what tells a screen reader what is going on.
    busy->setAccessibleName(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.PREPARING_PREVIEW")));
    centre->addWidget(busy, 0, Qt::AlignCenter);
    return waiting;
}

QWidget* replacePreviewContent(QWidget& preview, QWidget* shown, QWidget* fresh)
{
    if (!shown) {
        preview.layout()->addWidget(fresh);
        return fresh;
    }
    // replaceWidget hands back the old layout item, which the caller then owns. Deleting it frees
    // the item alone; the widget `shown` lives on and is dealt with below.
    delete preview.layout()->replaceWidget(shown, fresh);
    // Out of the layout and the preview at once: it would otherwise stand over the pane, and count
    // among its children, until its deletion comes round.
    shown->hide();
    shown->setParent(nullptr);
    shown->deleteLater();
    return fresh;
}

} // namespace Korvane
