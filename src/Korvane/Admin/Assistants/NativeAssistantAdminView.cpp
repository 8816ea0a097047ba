// How the console's assistants list is laid out, loads its pages, filters and opens an assistant's editor.

#include "Korvane/Admin/Assistants/NativeAssistantAdminView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/NativeReadableWidth.h"

#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// A record row: the name, and below it the publication state in the caption font and colour.
class AssistantRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option arrives const, so a copy is filled by initStyleOption with this index's font,
        // palette and state; everything below measures and draws from that copy.
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        // The backdrop goes down first because both texts are drawn over it, and the style it
        // returns then gives the text area.
        const auto* style = drawItemBackdrop(painter, row);
        const auto area = style->subElementRect(QStyle::SE_ItemViewItemText, &row, row.widget).adjusted(4, 2, -4, -2);
        const auto selected = (row.state & QStyle::State_Selected) != 0;
        const auto caption = captionFont(row.font);
        const int nameHeight = QFontMetrics(row.font).height();
        painter->save();
        painter->setFont(row.font);
        painter->setPen(row.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const auto leading = Qt::AlignLeading | Qt::AlignTop;
        // Only the name is elided, measured in the same font it is drawn with; the state below
        // starts exactly one name height further down.
        painter->drawText(QRect(area.topLeft(), QSize(area.width(), nameHeight)), int(leading | Qt::TextSingleLine),
                          QFontMetrics(row.font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        painter->setFont(caption);
        painter->setPen(row.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(area.left(), area.top() + nameHeight, area.width(), area.height() - nameHeight), int(leading | Qt::TextSingleLine),
                          index.data(NativeAssistantAdminView::statusRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // With a name height of 16 and a caption height of 13 the row is 16 + 13 + 12 = 41 pixels
        // high. The width of 0 asks for no room, so a long name does not widen the list and is
        // elided in paint() instead.
        return {0, QFontMetrics(option.font).height() + QFontMetrics(captionFont(option.font)).height() + 12};
    }
};

} // namespace

NativeAssistantAdminView::NativeAssistantAdminView(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("assistantsAdminScreen"));
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    auto* layout = NativeReadableWidth::column(*screen, this);
    auto* title = new QLabel(this);
    NativeNavigationTitle{"ADMIN.ASSISTENTEN.TITLE", "Admin"}.apply(*this, title, l10n_);
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    title->setFont(font);
    layout->addWidget(title);
    search_ = new QLineEdit(this);
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    progress_ = loadingBar(this, QStringLiteral("assistantsAdminProgress"));
    layout->addWidget(progress_);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout->addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    new_ = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), text("ADMIN.ASSISTENTEN.NEW_ASSISTANT"), this);
    new_->setObjectName(QStringLiteral("assistantsAdminNew"));
    layout->addWidget(new_, 0, Qt::AlignLeading);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("assistantsAdminRows"));
    NativeReadableWidth::apply(*list_);
    // The view does not take ownership of its delegate, so making the list its parent is what
    // deletes it.
    list_->setItemDelegate(new AssistantRowDelegate(list_));
    screen->addWidget(list_, 1);
    more_ = new QPushButton(text("COMMON.LOAD_MORE"), this);
    more_->setObjectName(QStringLiteral("assistantsAdminMore"));
    NativeReadableWidth::column(*screen, this)->addWidget(more_, 0, Qt::AlignLeading);

    // Typing filters the records already loaded; it asks the model for nothing.
    connect(search_, &QLineEdit::textChanged, this, &NativeAssistantAdminView::refill);
    connect(retry_, &QPushButton::clicked, this, [this] { load(true); });
    connect(more_, &QPushButton::clicked, this, [this] { load(false); });
    // The desktop's pull to refresh.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this, [this] { load(true); });
    connect(new_, &QPushButton::clicked, this, &NativeAssistantAdminView::createAssistant);
    // A row is a button: one click opens its editor, and so does Return on the current row.
    const auto openRow = [this](QListWidgetItem* item) {
        // The row is matched by record id, not by its position, because a filtered list has other
        // positions than records_. One gesture can send both signals below; the second call then
        // ends at openEditor()'s check for an editor that is already open.
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        const auto found = std::ranges::find(records_, id, &AdminManagedRecord::id);
        if (found != records_.end()) openEditor(found->id, found->data);
    };
    connect(list_, &QListWidget::itemClicked, this, openRow);
    connect(list_, &QListWidget::itemActivated, this, openRow);
    connect(&model_, &NativeAdminModel::busyChanged, this, [this] {
        // Picks up the reload that load() turned away while the model was busy.
        if (reloadWhenIdle_ && !model_.busy()) load(true);
        sync();
    });
    // Another school's list replaces the running request: its reply is dropped, the new one asked for.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] {
        // Makes the running request's reply stale. For example, request 4 is running, this makes
        // the counter 5 and the load below 6, so reply 4 no longer matches and is dropped.
        ++generation_;
        // Without this, load() would return at its first check, since the dropped request never
        // clears the flag itself.
        loading_ = false;
        // Set before load(true), which clears it only when a request really starts. If the model
        // is busy, the flag survives and the busyChanged handler loads later.
        reloadWhenIdle_ = true;
        load(true);
    });
    // Sets every control's visibility before the first request, as load() returns without a sync()
    // when the model is busy.
    refill();
    load(true);
}

QString NativeAssistantAdminView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Asks for the first page on reset, otherwise for the page at the cursor. One request runs at a
// time, and a call made during another or while the model is busy does nothing.
void NativeAssistantAdminView::load(bool reset)
{
    if (loading_ || model_.busy()) return;
    // Must stay below the early return, or a reload remembered for later would be forgotten
    // without having run.
    if (reset) reloadWhenIdle_ = false;
    loading_ = true;
    loadError_.reset();
    sync();
    const auto generation = ++generation_;
    loadAssistantPage(model_, reset ? std::nullopt : std::optional<std::string>(cursor_.value_or("")),
                      [guard = QPointer<NativeAssistantAdminView>(this), reset, generation](AdminResult<AssistantPage> page) {
                          // The view may be gone when the reply comes, hence the guarded pointer.
                          // A stale reply leaves before touching loading_, which by then belongs
                          // to a newer request.
                          if (!guard || guard->generation_ != generation) return;
                          guard->loading_ = false;
                          // A failed page keeps the rows and the cursor, so the next page can be asked again.
                          if (!page) {
                              guard->loadError_ = userMessage(page.error());
                              return guard->sync();
                          }
                          guard->records_ = mergeAssistantPage(std::move(guard->records_), std::move(page->records), reset);
                          // A page without a cursor is the last one: sync(), reached through
                          // refill(), then hides the button for more.
                          guard->cursor_ = std::move(page->cursor);
                          guard->refill();
                      });
}

void NativeAssistantAdminView::createAssistant()
{
    // The id is made here, before anything is stored. The empty data is what marks the record as
    // new, since the editor's isNew() tests just that.
    openEditor(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), {});
}

void NativeAssistantAdminView::openEditor(const std::string& id, const DesktopCore::AnyValue::Map& data)
{
    // A set editor_ means a sheet is open, so a second one cannot start over it.
    if (editor_ || loading_ || model_.busy()) return;
    if (auto access = model_.requireAccess(); !access) {
        // The refusal is shown in the list's own error label, which also brings up the retry
        // button.
        loadError_ = userMessage(access.error());
        return sync();
    }
    // Without a factory this stays null, and the sheet then lists knowledge files but can neither
    // add nor show one.
    editingFiles_ = files_ ? files_(this) : nullptr;
    editor_ = AssistantEditorSession{{id, data}, editingFiles_};
    sheet_ = new NativeAssistantAdminEditor(model_, l10n_, editor_->record, this, editor_->files);
    // The service goes with the sheet that uses it, never before it.
    if (editingFiles_) editingFiles_->setParent(sheet_);
    // Finished comes on acceptance and on rejection alike, so every way of closing the sheet this
    // way ends here.
    connect(sheet_, &QDialog::finished, this, [this] {
        // The sheet is still sending this signal, so it may only be deleted once control is back
        // in the event loop. That also keeps its child, the file service, alive for
        // editorClosed().
        sheet_->deleteLater();
        sheet_ = nullptr;
        editor_.reset();
        editorClosed();
    });
    // Returns at once instead of waiting for the sheet; the outcome arrives through the finished
    // handler above.
    sheet_->open();
}

void NativeAssistantAdminView::editorClosed()
{
    if (editingFiles_) {
        editingFiles_->setPreviewURL(std::nullopt);
        editingFiles_->clearAttachments();
    }
    // The sheet deletes the service, so only the pointer is dropped here.
    editingFiles_ = nullptr;
    // The list shows what the editor saved, copied or deleted.
    load(true);
}

// The records that pass the search, as pointers into records_. They hold only until records_ next
// changes, so use them at once and don't store them.
std::vector<const AdminManagedRecord*> NativeAssistantAdminView::visibleRecords() const
{
    std::vector<const AdminManagedRecord*> shown;
    for (const auto index : visibleAssistants(records_, search_->text(), QLocale()))
        shown.push_back(&records_[index]);
    return shown;
}

void NativeAssistantAdminView::refill()
{
    // Keeps the list from sending its own signals, such as a changed current row, while the rows
    // are cleared and rebuilt.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const auto* shown : visibleRecords()) {
        const auto& record = *shown;
        const auto* status = recordTextAt(record.data, "status");
        // Only the exact text "publish" counts as visible; a missing status or any other value
        // shows as draft.
        const auto state = text(status && *status == "publish" ? "ADMIN.VISIBLE" : "ADMIN.DRAFT");
        auto* item = new QListWidgetItem(QString::fromStdString(assistantName(record)), list_);
        item->setData(Qt::UserRole, QString::fromStdString(record.id));
        item->setData(statusRole, state);
        // The state sits in a role only the delegate draws, so a screen reader gets name and state
        // joined here.
        item->setData(Qt::AccessibleTextRole, item->text() + QStringLiteral(", ") + state);
    }
    sync();
}

// Derives every control's state from the fields and changes none of them, so it can be called at
// any time. The progress bar follows this list's own request only, while the buttons and rows are
// also disabled by other work of the model.
void NativeAssistantAdminView::sync()
{
    const bool idle = !loading_ && !model_.busy();
    progress_->setVisible(loading_);
    error_->setText(QString::fromStdString(loadError_.value_or("")));
    error_->setVisible(loadError_.has_value());
    retry_->setVisible(loadError_.has_value());
    retry_->setEnabled(idle);
    more_->setVisible(cursor_.has_value());
    more_->setEnabled(idle);
    new_->setEnabled(idle);
    list_->setEnabled(idle);
}

void registerAssistantsAdmin(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::assistenten, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        // The factory can be set after construction, because the constructor only loads the list
        // and files_ is first read when an editor opens.
        auto* screen = new NativeAssistantAdminView(in.workspace.admin(), in.l10n, parent);
        // One file service per open editor.
        screen->setFileServiceFactory(consoleFileServices(in));
        return screen;
    });
}

} // namespace Korvane::Admin
