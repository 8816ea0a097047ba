// How the file manager's rename and summary sheets are laid out and act.

#include "Korvane/Files/FileSheets.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

const QColor failureRed(0xc0, 0x39, 0x2b);

// A text after its symbol, both in one colour.
void tint(QLabel* symbol, QLabel* text, std::string_view name, const QColor& colour)
{
    symbol->setPixmap(symbolPixmap(name, 16, colour, symbol->devicePixelRatioF()));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, colour);
    text->setPalette(palette);
}

} // namespace

RenameFileSheet::RenameFileSheet(const CloudFileItem& item, L10n& l10n, std::function<void(std::string)> onSave, QWidget* parent)
    : QDialog(parent), shown_(item.displayName()), name_(new QLineEdit(this)), onSave_(std::move(onSave))
{
    setObjectName(QStringLiteral("renameFileSheet"));
    setWindowTitle(qt(l10n.text("DIALOGS.RENAME_FILE_TITLE")));
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(qt(l10n.text("DIALOGS.RENAME_FILE_TITLE")), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* form = new QFormLayout;
    form->addRow(qt(l10n.text("DIALOGS.FILE_NAME")), name_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(qt(l10n.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(qt(l10n.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("renameFileSave"));
    save_->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &RenameFileSheet::save);
    // Save stays off for a blank name and for the current name typed exactly.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        save_->setEnabled(!text.trimmed().isEmpty() && text != qt(shown_));
    });
    name_->setText(qt(shown_));
    save_->setEnabled(false);
    layout->addWidget(buttons);
}

void RenameFileSheet::save()
{
    const std::string name = name_->text().trimmed().toStdString();
    if (name.empty() || name == shown_) return;
    if (onSave_) onSave_(name);
    accept();
}

FileSummarySheet::FileSummarySheet(CloudFileItem item, std::string uid, FlamelinkStore::DatabaseProvider databases, L10n& l10n,
                                   QWidget* parent)
    : QDialog(parent), model_(std::move(item), std::move(uid), std::move(databases)), l10n_(l10n)
{
    setObjectName(QStringLiteral("fileSummarySheet"));
    setFixedSize(720, 560);
    setWindowTitle(qt(model_.item().displayName()));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(qt(model_.item().displayName()), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    title->setWordWrap(true);
    layout->addWidget(title);

    auto* modes = new QHBoxLayout;
    modes_ = new SegmentedPicker(this);
    modes_->setObjectName(QStringLiteral("summaryModes"));
    modes_->setAccessibleName(qt(l10n_.text("TOOLTIPS.SUMMARY")));
    modes_->addItem(qt(l10n_.text("TOOLTIPS.SUMMARY")), false);
    modes_->addItem(qt(l10n_.text("TOOLTIPS.FULL_TEXT")), true);
    modes_->segment(0)->setToolTip(qt(l10n_.text("TOOLTIPS.SHOW_PARAGRAPH_SUMMARY")));
    modes_->segment(1)->setToolTip(qt(l10n_.text("TOOLTIPS.SHOW_FULL_TEXT")));
    modes_->setCurrentIndex(0);
    connect(modes_, &SegmentedPicker::activated, this, [this](int index) { model_.setFullText(modes_->itemData(index).toBool()); });
    modes->addWidget(modes_);
    modes->addStretch(1);
    layout->addLayout(modes);

    status_ = new QWidget(this);
    status_->setObjectName(QStringLiteral("summaryStatus"));
    auto* statusLine = new QHBoxLayout(status_);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusSymbol_ = new QLabel(status_);
    statusLine->addWidget(statusSymbol_, 0, Qt::AlignTop);
    statusText_ = new QLabel(status_);
    statusText_->setWordWrap(true);
    statusLine->addWidget(statusText_, 1);
    layout->addWidget(status_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(300);
    auto* list = new QWidget(scroll);
    rows_ = new QVBoxLayout(list);
    rows_->setAlignment(Qt::AlignTop);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    copiedLine_ = new QWidget(this);
    auto* copiedRow = new QHBoxLayout(copiedLine_);
    copiedRow->setContentsMargins(0, 0, 0, 0);
    auto* copiedSymbol = new QLabel(copiedLine_);
    copiedSymbol->setObjectName(QStringLiteral("summaryCopiedSymbol"));
    copiedRow->addWidget(copiedSymbol, 0, Qt::AlignTop);
    copied_ = new QLabel(copiedLine_);
    copied_->setWordWrap(true);
    copied_->setMaximumHeight(copied_->fontMetrics().lineSpacing() * 2 + 2);
    copiedRow->addWidget(copied_, 1);
    tint(copiedSymbol, copied_, "checkmark.circle", palette().color(QPalette::PlaceholderText));
    copiedLine_->hide();
    bottom->addWidget(copiedLine_, 3);
    bottom->addStretch(1);
    auto* close = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    copyAll_ = new QPushButton(qt(l10n_.text("TOOLTIPS.COPY")), this);
    copyAll_->setToolTip(qt(l10n_.text("TOOLTIPS.COPY_ALL_PARAGRAPHS")));
    copyAll_->setDefault(true);
    connect(copyAll_, &QPushButton::clicked, this, &FileSummarySheet::copyAll);
    bottom->addWidget(close);
    bottom->addWidget(copyAll_);
    layout->addLayout(bottom);

    connect(&model_, &FileSummaryModel::changed, this, &FileSummarySheet::rebuild);
    rebuild();
    model_.start();
}

void FileSummarySheet::rebuild()
{
    const auto note = model_.current().statusNote(&l10n_);
    status_->setVisible(note.has_value());
    if (note) {
        statusText_->setText(qt(note->first));
        tint(statusSymbol_, statusText_, note->second ? "exclamationmark.circle" : "info.circle",
             note->second ? failureRed : palette().color(QPalette::PlaceholderText));
    }
    modes_->setCurrentIndex(model_.fullText() ? 1 : 0);
    while (auto* child = rows_->takeAt(0)) {
        // Gone from view at once, though deleted later.
        if (auto* widget = child->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete child;
    }
    const auto& paragraphs = model_.paragraphs();
    copyAll_->setEnabled(!paragraphs.empty());
    if (!model_.loaded()) {
        auto* busy = new QProgressBar;
        busy->setRange(0, 0);
        rows_->addWidget(busy);
    } else if (paragraphs.empty() && model_.current().status != "error") {
        auto* empty = new QLabel(qt(l10n_.text("TOOLTIPS.NO_SUMMARY_AVAILABLE")));
        empty->setWordWrap(true);
        rows_->addWidget(empty);
        auto* hint = new QLabel(qt(l10n_.text("TOOLTIPS.DOCUMENT_JUST_UPLOADED")));
        hint->setWordWrap(true);
        hint->setForegroundRole(QPalette::PlaceholderText);
        rows_->addWidget(hint);
    }
    for (const auto& paragraph : paragraphs) {
        const std::string& shown = model_.fullText() ? paragraph.text : paragraph.summary;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("summaryParagraph"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        if (shown.empty()) {
            auto* busy = new QProgressBar;
            busy->setRange(0, 0);
            busy->setMaximumHeight(8);
            line->addWidget(busy, 1, Qt::AlignTop);
        } else {
            auto* text = new QLabel(qt(shown));
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(text, 1, Qt::AlignTop);
        }
        auto* copy = new QToolButton;
        copy->setIcon(symbolIcon("doc.on.doc"));
        copy->setAutoRaise(true);
        copy->setEnabled(!shown.empty());
        const auto tip = model_.fullText()
                             ? l10n_.text("TOOLTIPS.COPY_FULL_TEXT_PARAGRAPH", {{"tokens", std::to_string(paragraph.tokens)}})
                             : l10n_.text("TOOLTIPS.COPY_PARAGRAPH_SUMMARY");
        copy->setToolTip(qt(tip));
        copy->setAccessibleName(qt(tip));
        connect(copy, &QToolButton::clicked, this, [this, shown] { this->copy(shown, std::nullopt); });
        line->addWidget(copy, 0, Qt::AlignTop);
        rows_->addWidget(row);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        rows_->addWidget(divider);
    }
}

void FileSummarySheet::copy(const std::string& text, std::optional<std::string> message)
{
    auto* clipboard = QGuiApplication::clipboard();
    copiedLine_->show();
    if (!clipboard) {
        copied_->setText(qt(l10n_.text("TOOLTIPS.COPY_ERROR")));
        return;
    }
    clipboard->setText(qt(text));
    copied_->setText(qt(message.value_or(l10n_.text("TOOLTIPS.SUMMARY_COPIED"))));
}

void FileSummarySheet::copyAll()
{
    if (model_.paragraphs().empty()) return;
    if (model_.fullText())
        copy(model_.joinedText(), l10n_.text("TOOLTIPS.TEXT_COPIED_WITH_TOKENS", {{"tokens", std::to_string(model_.totalTokens())}}));
    else
        copy(model_.joinedText(), l10n_.text("TOOLTIPS.SUMMARY_COPIED"));
}

} // namespace Korvane
