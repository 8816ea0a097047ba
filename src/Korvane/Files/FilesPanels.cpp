// How the upload strip lists the running uploads and offers a failed upload's retry and removal.

#include "Korvane/Files/FilesPanels.h"

#include "Korvane/Files/FileStateColours.h"
#include "Korvane/Files/FilesModel.h"
#include "Korvane/Files/FilesStatusLine.h"
#include "Korvane/Localisation/L10n.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Turns the model's uploads into rows of widgets. UploadList empties its layout and builds a new
// row per upload through uploadRow when it is constructed, when the model reports a change of its
// uploads and when the language changes. A row reads its upload once and never updates itself, so
// a new state or percentage shows only after the next rebuild. Its buttons reach the model through
// callbacks that UploadList binds to the upload's id, not to the row or the upload object.
const QColor doneGreen(0x34, 0xa8, 0x53);

} // namespace

QWidget* uploadRow(const FileUpload& upload, L10n& l10n, std::function<void()> retry, std::function<void()> remove, QWidget* parent)
{
    using State = FileUpload::State;
    // Read as one element: its texts joined, its buttons as its actions.
    auto* row = new FilesStatusLine(parent, QAccessible::ListItem);
    row->setObjectName(QStringLiteral("uploadRow"));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(10);
    outer->addLayout(line);

    const bool failed = upload.state == State::failed;
    const bool done = upload.state == State::done;
    auto* symbol = new QLabel(row);
    symbol->setObjectName(QStringLiteral("uploadSymbol"));
    // The symbol, its colour and the text colour all hang on these two flags, with failed tested
    // first. An upload that is neither failed nor done, so one uploading or processing, takes the
    // palette's highlight colour and the arrow.
    const QColor colour = failed ? failureRed : done ? doneGreen : row->palette().color(QPalette::Highlight);
    symbol->setPixmap(symbolPixmap(failed ? "exclamationmark.circle.fill" : done ? "checkmark.circle.fill" : "arrow.up.circle", 18, colour,
                                   row->devicePixelRatioF()));
    line->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new QLabel(row);
    name->setObjectName(QStringLiteral("uploadName"));
    // Cutting in the middle keeps both the start of the name and its extension readable. The 420
    // pixels are measured in this label's own font, and the tool tip carries the uncut name.
    name->setText(name->fontMetrics().elidedText(qt(upload.name), Qt::ElideMiddle, 420));
    name->setToolTip(qt(upload.name));
    texts->addWidget(name);
    // A transfer has a measurable bar; the backend's processing a running one.
    if (upload.state == State::uploading || upload.state == State::processing) {
        auto* progress = new QProgressBar(row);
        progress->setObjectName(QStringLiteral("uploadProgress"));
        progress->setTextVisible(false);
        progress->setFixedSize(200, 8);
        if (upload.state == State::uploading) {
            progress->setRange(0, 100);
            progress->setValue(upload.percent());
        } else {
            // A range from 0 to 0 makes Qt draw the bar as busy, without a percentage.
            progress->setRange(0, 0);
        }
        texts->addWidget(progress);
    }
    auto* stateLabel = new QLabel(qt(upload.statusText(l10n)), row);
    stateLabel->setObjectName(QStringLiteral("uploadState"));
    stateLabel->setWordWrap(true);
    // A long text wraps, but the row grows by no more than two lines. The height is taken before
    // the font is made smaller below, so it is measured in the larger font: a line spacing of 16
    // gives 34 pixels.
    stateLabel->setMaximumHeight(stateLabel->fontMetrics().lineSpacing() * 2 + 2);
    QFont caption = stateLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    stateLabel->setFont(caption);
    QPalette tinted = stateLabel->palette();
    tinted.setColor(QPalette::WindowText, failed ? failureRed : tinted.color(QPalette::PlaceholderText));
    stateLabel->setPalette(tinted);
    texts->addWidget(stateLabel);
    line->addLayout(texts);
    line->addStretch(1);
    if (failed) {
        auto* again = new QPushButton(qt(l10n.text("COMMON.RETRY")), row);
        again->setObjectName(QStringLiteral("uploadRetry"));
        again->setFlat(true);
        // The row is the connection's context object, so the callback goes when the row does.
        QObject::connect(again, &QPushButton::clicked, row, std::move(retry));
        line->addWidget(again);
        auto* away = new QPushButton(qt(l10n.text("COMMON.DELETE")), row);
        away->setObjectName(QStringLiteral("uploadRemove"));
        away->setFlat(true);
        QObject::connect(away, &QPushButton::clicked, row, std::move(remove));
        line->addWidget(away);
    }
    auto* divider = new QFrame(row);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);
    return row;
}

UploadList::UploadList(FilesModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("uploadList"));
    // The strip stands on the bar's surface, as the tool bar above it does.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    connect(&model_, &FilesModel::uploadsChanged, this, &UploadList::rebuild);
    connect(&l10n_, &L10n::changed, this, &UploadList::rebuild);
    // Uploads already in the model send no signal for this new list, so the first fill is done by
    // hand.
    rebuild();
}

void UploadList::rebuild()
{
    // Taking an item out of a layout hands over the item but leaves its widget a child of this
    // list, so the two are released separately.
    while (auto* child = rows_->takeAt(0)) {
        if (auto* widget = child->widget()) {
            // Gone from the list at once, though deleted later.
            widget->hide();
            // Until the event loop deletes it, the old row is still a child; without its name a
            // search for "uploadRow" finds the new rows alone.
            widget->setObjectName(QString());
            // Deletion waits for the event loop because a rebuild may be reached from a click on a
            // button inside this very row.
            widget->deleteLater();
        }
        delete child;
    }
    for (const auto& upload : model_.uploads())
        rows_->addWidget(uploadRow(
            *upload, l10n_, [this, id = upload->id] { model_.retryUpload(id); },
            [this, id = upload->id] { model_.dismissUpload(id); }, this));
}

} // namespace Korvane
