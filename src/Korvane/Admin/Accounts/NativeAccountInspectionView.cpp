// How the account inspection sheet loads and shows an account's pages, records and chats.

#include "Korvane/Admin/Accounts/NativeAccountInspectionView.h"

#include "Korvane/ChatData/NativeAttachment.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ScrollingPage.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace Korvane::Admin {

namespace {

// Draws an account inspection, or one chat of it, from the state an AccountInspection object
// holds, and passes clicks back to that object as calls. The object's changed signal queues one
// rebuild, which makes the scrolled content anew from the records, with row choosing the form each
// record takes. The file service's signal is turned into that same changed signal, so both sources
// end in one path. The service is made once the inspection reports itself prepared, and a file it
// fetches opens in a preview dialog. A chat opens in a second view of this same class.
const DesktopCore::AnyValue* entry(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}

// A missing field and one that holds something other than text both give an empty string, so
// callers test isEmpty and cannot tell the two apart.
QString textOf(const Record& data, std::string_view key)
{
    const auto* value = entry(data, key);
    return value && value->stringValue() ? qt(*value->stringValue()) : QString();
}

// Drops the fraction, so 2.9 gives 2 and -2.9 gives -2. A missing, non-numeric, infinite or NaN
// value gives 0, and so does a size of 9e15 or more: below that a double still holds whole numbers
// exactly and the cast to long long stays in range.
long long countOf(const Record& data, std::string_view key)
{
    const auto* value = entry(data, key);
    const auto number = value ? value->numberValue() : std::nullopt;
    return number && std::isfinite(*number) && std::abs(*number) < 9e15 ? static_cast<long long>(std::trunc(*number)) : 0;
}

// A wrapping label for text from records. PlainText shows markup in a title or file name as typed
// instead of rendering it. A caption is 0.85 of the normal size, so 10 pt becomes 8.5 pt, in the
// placeholder colour.
QLabel* line(const QString& text, QWidget* parent, bool caption = false, bool headline = false)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    auto font = label->font();
    if (caption) font.setPointSizeF(font.pointSizeF() * 0.85);
    if (headline) font.setBold(true);
    label->setFont(font);
    if (caption) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Page key and label key, in the order the picker lists them. The page key is what the picker
// hands to setPage and what rebuild checks against the capabilities.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> inspectionPages{{
    {"progress", "SHARED.ACCOUNTS.ACTIONS.ELEARNING_PROGRESS"},
    {"chats", "SHARED.ACCOUNTS.ACTIONS.HISTORY"},
    {"files", "SHARED.ACCOUNTS.ACTIONS.FILES"},
}};

} // namespace

// The sheet's title is the chat's title, else the account's name, else the email when the name is
// empty. It is read in the initialiser list, before the body moves account and chat into the
// inspection; afterwards the parameters no longer hold usable values.
NativeAccountInspectionView::NativeAccountInspectionView(NativeAdminModel& model, AdminAccount account,
                                               std::optional<AccountInspection::Record> chat, L10n& l10n, QWidget* parent)
    : AdminSheet(chat ? textOf(chat->data, "title") : qt(account.name.empty() ? account.email : account.name), new QWidget, l10n, parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("accountInspection"));
    closeButton()->setObjectName(QStringLiteral("closeInspection"));
    const bool chatView = chat.has_value();
    inspection_ = new AccountInspection(model, std::move(account), std::move(chat), [&l10n](std::string_view key) { return l10n.text(key); }, this);
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    // Only an account's own sheet gets the page picker and the copy button. In a chat's sheet both
    // stay unset, which is why rebuild tests picker_ before it touches either.
    if (!chatView) {
        auto* bar = new QHBoxLayout;
        bar->addWidget(new QLabel(text("SHARED.ACCOUNTS.ACTIONS.ACTIONS_LABEL"), content()));
        picker_ = new QComboBox(content());
        picker_->setObjectName(QStringLiteral("inspectionPage"));
        // The activated signal comes from a person's choice, not from code. Rebuild empties and
        // refills this picker, and with currentIndexChanged that would call setPage in the middle
        // of a redraw.
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            inspection_->setPage(picker_->itemData(index).toString().toStdString());
        });
        bar->addWidget(picker_, 1);
        auto* copy = new QPushButton(text("SHARED.ACCOUNTS.ACTIONS.COPY_ID"), content());
        copy->setObjectName(QStringLiteral("inspectionCopyID"));
        connect(copy, &QPushButton::clicked, this, &NativeAccountInspectionView::copyAccountID);
        copy_ = copy;
        bar->addWidget(copy);
        layout->addLayout(bar);
    }
    scroll_ = new QScrollArea(content());
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);
    // Several changes in one turn of the event loop give one rebuild. The delay also matters for
    // clicks: a button inside the rows can cause the change, and it must not be replaced while its
    // own click is still being handled. The flag drops before rebuild runs, so a change signalled
    // during the redraw queues another one.
    connect(inspection_, &AccountInspection::changed, this, [this] {
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            rebuildQueued_ = false;
            rebuild();
        });
    });
    // The factory is looked up when the signal arrives, not now, because openChat hands it over
    // after this constructor has returned. The test on files_ keeps a second prepared signal from
    // making a second service.
    connect(inspection_, &AccountInspection::prepared, this, [this] {
        if (makeFiles_ && !files_) setFileService(makeFiles_(this));
    });
    rebuild();
    // A chat's view prepares like any other: the account is described and access checked again first.
    inspection_->prepareInspection();
}

QString NativeAccountInspectionView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// The steps are pointers into data, so they are good only while that record lives unchanged. A
// missing or non-list "nodes" gives no steps.
std::vector<const Korvane::Record*> NativeAccountInspectionView::progressSteps(const Korvane::Record& data)
{
    std::vector<const Korvane::Record*> steps;
    const auto* nodes = entry(data, "nodes");
    if (!nodes || !nodes->arrayValue()) return steps;
    for (const auto& node : *nodes->arrayValue()) {
        // One entry of another kind makes the whole list the wrong type, and so missing.
        if (!node.mapValue()) return {};
        steps.push_back(node.mapValue());
    }
    return steps;
}

// With 3 and 7, the fallback reads "3 / 7"; the catalogue's text gets the same numbers as count
// and limit.
QString NativeAccountInspectionView::countsText(long long completed, long long total) const
{
    // The catalogue words the counts, keyed by their number format; without a text, the two numbers joined by " / ".
    static constexpr std::string_view key = "%lld / %lld";
    if (!l10n_.hasText(key)) return QString::number(completed) + QStringLiteral(" / ") + QString::number(total);
    return qt(l10n_.text(key, {{"count", std::to_string(completed)}, {"limit", std::to_string(total)}}));
}

void NativeAccountInspectionView::copyAccountID()
{
    auto* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qt(inspection_->account().id));
}

// True while the inspection loads or a file is being fetched for preview. Both ways out depend on
// it: reject refuses, and rebuild hides the Close button.
bool NativeAccountInspectionView::busy() const { return inspection_->loading() || (files_ && files_->previewLoading()); }

void NativeAccountInspectionView::reject()
{
    // Escape and the window's close button are ways back too, held like the Close button.
    if (busy()) return;
    QDialog::reject();
}

// The new sheet shares the model and takes the account as the inspection holds it now. It gets the
// factory rather than this view's service, so it makes its own and its previews stay apart from
// this one's. open returns at once, hence deletion on close instead of here.
void NativeAccountInspectionView::openChat(const AccountInspection::Record& chat)
{
    if (chatSheet_) chatSheet_->deleteLater();
    chatSheet_ = new NativeAccountInspectionView(model_, inspection_->account(), chat, l10n_, this);
    chatSheet_->setFileServiceFactory(makeFiles_);
    chatSheet_->setAttribute(Qt::WA_DeleteOnClose);
    chatSheet_->open();
}

void NativeAccountInspectionView::askDeleteFile(const AccountInspection::Record& file)
{
    delete confirmation_;
    confirmation_ = new QMessageBox(QMessageBox::Warning, text("COMMON.DELETE"), textOf(file.data, "name"), QMessageBox::Cancel, this);
    confirmation_->setObjectName(QStringLiteral("inspectionDeleteFile"));
    auto* confirm = confirmation_->addButton(text("COMMON.DELETE"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmDeleteFile"));
    confirmation_->button(QMessageBox::Cancel)->setText(text("COMMON.CANCEL"));
    // However the question goes away, nothing waits for an answer any more.
    connect(confirmation_, &QMessageBox::finished, this, [this, confirm] {
        if (confirmation_ && confirmation_->clickedButton() == confirm)
            inspection_->confirmFileDeletion();
        else
            inspection_->setPendingDelete(std::nullopt);
    });
    // confirmFileDeletion takes no argument, so the file has to be set as pending before the
    // question can be answered.
    inspection_->setPendingDelete(file);
    confirmation_->open();
}

// Builds the widget for one record. The chat test comes first, so in a chat's sheet the records
// are drawn as messages whatever the page is. Click handlers keep a copy of the record or its id,
// because the inspection's records may change before the queued rebuild replaces the widget.
QWidget* NativeAccountInspectionView::row(const AccountInspection::Record& record, QWidget* parent)
{
    const auto& data = record.data;
    if (inspection_->chat()) {
        auto* box = new QGroupBox(parent);
        box->setObjectName(QStringLiteral("inspectionMessage"));
        auto* column = new QVBoxLayout(box);
        // A message without a prompt gets no headline, while its answer and date are still laid
        // out, even when empty.
        if (const auto prompt = textOf(data, "prompt"); !prompt.isEmpty()) {
            auto* label = line(prompt, box, false, true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(label);
        }
        // The files that went with the prompt, whichever generation of stored fields names them.
        for (const auto& attachment : attachmentsFromMessageRecord(data)) {
            const bool image = attachment.type == "image";
            auto* fileRow = new QHBoxLayout;
            auto* mark = new QLabel(box);
            mark->setObjectName(image ? QStringLiteral("attachmentImage") : QStringLiteral("attachmentFile"));
            showSymbol(mark, image ? "photo" : "doc", 16);
            fileRow->addWidget(mark);
            auto* name = line(qt(attachment.fileName), box);
            name->setObjectName(QStringLiteral("inspectionAttachment"));
            fileRow->addWidget(name, 1);
            column->addLayout(fileRow);
        }
        // The chat's own renderer, so formulas, tables and code read as the pupil saw them.
        auto* answer = new MarkdownView(box);
        answer->setObjectName(QStringLiteral("inspectionResponse"));
        answer->setSource(textOf(data, "response"));
        column->addWidget(answer);
        column->addWidget(line(textOf(data, "createdAt"), box, true));
        return box;
    }
    const auto& page = inspection_->page();
    if (page == "chats") {
        auto* link = new QPushButton(parent);
        link->setObjectName(QStringLiteral("inspectionChat"));
        link->setFlat(true);
        auto* column = new QVBoxLayout(link);
        column->addWidget(line(textOf(data, "title"), link));
        column->addWidget(line(textOf(data, "createdAt"), link, true));
        // A push button works out its size from its own text and icon and ignores a layout placed
        // inside it. Without this minimum the labels would be squeezed into the height of an empty
        // button.
        link->setMinimumHeight(column->sizeHint().height());
        connect(link, &QPushButton::clicked, this, [this, record] { openChat(record); });
        return link;
    }
    if (page == "files") {
        auto* box = new QGroupBox(parent);
        box->setObjectName(QStringLiteral("inspectionFile"));
        auto* rowLayout = new QHBoxLayout(box);
        const bool previewing = files_ && files_->previewLoading();
        // The whole label opens the file, when the backend says it can be fetched.
        auto* open = new QPushButton(box);
        open->setObjectName(QStringLiteral("inspectionOpenFile"));
        open->setFlat(true);
        open->setCursor(Qt::PointingHandCursor);
        const auto available = data.find("available");
        // A missing "available" or one that is not a boolean counts as no. The button is also off
        // during a load or a fetch, so a second file cannot be asked for meanwhile.
        open->setEnabled(available != data.end() && available->second.boolValue() == true && !inspection_->loading() && !previewing);
        open->setAccessibleName(textOf(data, "name"));
        auto* column = new QVBoxLayout(open);
        column->addWidget(line(textOf(data, "name"), open, false, true));
        const auto status = textOf(data, "status");
        // "error" gives the failure line, an empty status or "afgerond" gives none, and any other
        // value is shown as still loading.
        if (status == QStringLiteral("error"))
            column->addWidget(line(text("FILE.PROCESSING_FAILED"), open, true));
        else if (!status.isEmpty() && status != QStringLiteral("afgerond"))
            column->addWidget(line(text("COMMON.LOADING"), open, true));
        column->addWidget(line(textOf(data, "contentType"), open, true));
        column->addWidget(line(textOf(data, "createdAt"), open, true));
        // Lets the mouse through to the button, so the text belongs to the clickable area. It has
        // to follow the last label added, as later ones would not be found.
        for (auto* label : open->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
        open->setMinimumHeight(column->sizeHint().height());
        // Nothing is shown from here. The dialog opens when the service signals a preview path, in
        // the handler setFileService installs.
        connect(open, &QPushButton::clicked, this, [this, id = record.id] { inspection_->openInspectedFile(id, files_); });
        rowLayout->addWidget(open, 1);
        auto* remove = new QToolButton(box);
        remove->setObjectName(QStringLiteral("inspectionDeleteFileButton"));
        remove->setIcon(symbolIcon("trash"));
        remove->setAutoRaise(true);
        Appearance::showInTone(remove, Appearance::Tone::error);
        remove->setToolTip(text("COMMON.DELETE"));
        remove->setAccessibleName(text("COMMON.DELETE"));
        remove->setEnabled(!inspection_->loading() && !previewing);
        connect(remove, &QToolButton::clicked, this, [this, record] { askDeleteFile(record); });
        rowLayout->addWidget(remove, 0, Qt::AlignVCenter);
        return box;
    }
    // Pages other than chats and files end up here as a progress card.
    auto* box = new QGroupBox(parent);
    box->setObjectName(QStringLiteral("inspectionProgress"));
    auto* column = new QVBoxLayout(box);
    column->addWidget(line(textOf(data, "title"), box, false, true));
    column->addWidget(line(textOf(data, "tree"), box));
    column->addWidget(line(countsText(countOf(data, "completed"), countOf(data, "total")), box));
    for (const auto* step : progressSteps(data)) {
        // Only "selected" counts as done. The completion date below does not depend on this and
        // appears whenever it is stored as text.
        const bool done = textOf(*step, "status") == QStringLiteral("selected");
        auto* stepRow = new QHBoxLayout;
        auto* mark = new QLabel(box);
        mark->setObjectName(done ? QStringLiteral("stepDone") : QStringLiteral("stepOpen"));
        showSymbol(mark, done ? "checkmark.circle.fill" : "circle", 16);
        stepRow->addWidget(mark);
        auto* label = new QVBoxLayout;
        label->addWidget(line(textOf(*step, "title"), box));
        if (const auto* at = entry(*step, "completedAt"); at && at->stringValue())
            label->addWidget(line(qt(*at->stringValue()), box, true));
        stepRow->addLayout(label, 1);
        column->addLayout(stepRow);
    }
    return box;
}

NativeAccountInspectionView::~NativeAccountInspectionView()
{
    // The fetched copy goes with the sheet.
    if (files_) {
        // Disconnecting comes first, so that a signal set off by clearing the preview cannot run
        // the handler on a view that is being destroyed.
        disconnect(files_, nullptr, this, nullptr);
        files_->setPreviewURL(std::nullopt);
    }
}

// Moves the view to another service, or detaches it when given null. The old service is
// disconnected first, so its signals no longer open previews here.
void NativeAccountInspectionView::setFileService(NativeFileService* files)
{
    if (files_) disconnect(files_, nullptr, this, nullptr);
    files_ = files;
    if (!files) return;
    connect(files, &NativeFileService::changed, this, [this] {
        if (!files_) return;
        const auto& path = files_->previewURL();
        const auto shown = path ? QString::fromStdString(path->string()) : QString();
        // The service signals for more than a new path, so the path is compared with the one the
        // open dialog was made for. The same path again opens nothing; a different one replaces
        // the dialog. No path leaves an open dialog alone.
        if (path && (!preview_ || preview_->property("previewPath").toString() != shown)) {
            if (preview_) preview_->deleteLater();
            preview_ = new FilePreviewDialog(shown, this);
            preview_->setProperty("previewPath", shown);
            preview_->setAttribute(Qt::WA_DeleteOnClose);
            // Closing the preview tells the file service that nothing is shown any more.
            connect(preview_, &QDialog::finished, this, [this] {
                if (files_) files_->setPreviewURL(std::nullopt);
            });
            preview_->open();
        }
        // Sends the redraw through the queued rebuild, which is how the file buttons, the Close
        // button and the file's error follow the service.
        Q_EMIT inspection_->changed();
    });
}

// Makes the rows afresh in a new widget and swaps it in at the end. The picker, copy and Close
// buttons sit outside it and are updated in place.
void NativeAccountInspectionView::rebuild()
{
    const auto& view = *inspection_;
    if (picker_) {
        picker_->clear();
        for (const auto& [page, title] : inspectionPages)
            if (AccountInspection::inspectionPageAllowed(view.capabilities(), page)) picker_->addItem(text(title), qt(std::string(page)));
        // If the current page is not among the allowed ones, findData gives -1 and the picker
        // shows no choice.
        picker_->setCurrentIndex(picker_->findData(qt(view.page())));
        picker_->setEnabled(!view.loading() && !(files_ && files_->previewLoading()));
        const auto copy = view.capabilities().find("copyId");
        copy_->setVisible(copy != view.capabilities().end() && copy->second.boolValue() == true);
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    if (view.loading()) {
        auto* progress = new QProgressBar(content);
        progress->setObjectName(QStringLiteral("inspectionLoading"));
        // A range of 0 to 0 makes Qt show a moving bar without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        column->addWidget(progress);
    }
    const bool previewing = files_ && files_->previewLoading();
    // No way back while a page, a file or a deletion is on its way.
    closeButton()->setVisible(!busy());
    if (view.error()) {
        auto* failure = line(qt(*view.error()), content);
        failure->setObjectName(QStringLiteral("inspectionError"));
        Appearance::showInTone(failure, Appearance::Tone::error);
        column->addWidget(failure);
    }
    // A download's own failure is the file service's, shown under the view's; a retry of the list
    // would not mend it, so only the view's failure offers one.
    if (const auto fileFailure = files_ ? files_->error() : std::nullopt) {
        auto* failure = line(qt(*fileFailure), content);
        failure->setObjectName(QStringLiteral("inspectionFileError"));
        Appearance::showInTone(failure, Appearance::Tone::error);
        column->addWidget(failure);
    }
    if (view.error()) {
        auto* retry = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), content);
        retry->setObjectName(QStringLiteral("inspectionRetry"));
        retry->setEnabled(!view.loading() && !previewing);
        // False here and true for the button further down, which appears only while the inspection
        // has a cursor to go on from.
        connect(retry, &QPushButton::clicked, inspection_, [this] { inspection_->loadInspectionPage(false); });
        column->addWidget(retry, 0, Qt::AlignLeading);
    }
    for (const auto* record : view.inspectionOrder()) column->addWidget(row(*record, content));
    if (view.cursor()) {
        auto* more = new QPushButton(text("SYSTEM_LOGBOOK.MORE"), content);
        more->setObjectName(QStringLiteral("inspectionMore"));
        more->setEnabled(!view.loading());
        connect(more, &QPushButton::clicked, inspection_, [this] { inspection_->loadInspectionPage(true); });
        column->addWidget(more, 0, Qt::AlignHCenter);
    }
    // Shown only when no bar or failure of the view explains the lack of rows, so a first load
    // does not claim there is no data.
    if (view.records().empty() && !view.loading() && !view.error()) {
        auto* empty = line(text("SHARED.ACCOUNTS.NO_DATA"), content);
        empty->setObjectName(QStringLiteral("inspectionEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
    }
    // Takes up the spare height, so a few rows stay together at the top instead of spreading out.
    column->addStretch();
    replaceScrolledContent(scroll_, content);
}

} // namespace Korvane::Admin
