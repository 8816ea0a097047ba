// How the news screen's list is laid out, kept current and acted on, and how it opens the item editor.

#include "Korvane/Admin/Content/News/NativeNewsAdminView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Content/News/NativeNewsEditor.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {
namespace {

// Sets both text roles because the callers pass labels as well as flat buttons: a label draws its
// text with WindowText, a button with ButtonText. The palette is a changed copy of the widget's
// own, so its other colours stay.
void showInRed(QWidget* widget)
{
    auto colours = widget->palette();
    const auto red = Appearance::tone(Appearance::Tone::error, widget->palette());
    colours.setColor(QPalette::WindowText, red);
    colours.setColor(QPalette::ButtonText, red);
    widget->setPalette(colours);
}

// The confirm button's label of a row action.
std::string_view newsActionTitleKey(std::string_view action)
{
    // The strings must match those `rebuild` gives its menu entries; one that matches none falls
    // through to the general heading. The status entry reads the same in the menu for both
    // directions, but here the button names the status the item will get: "publish" gives the
    // published label, "draft" the draft one.
    if (action == "linkedin") return "ADMIN.ADMIN_NEWS.TRIGGER_N8N_FLOW_TITLE";
    if (action == "delete") return "ADMIN.ADMIN_NEWS.DELETE_NEWS";
    if (action == "publish") return "ADMIN.ADMIN_NEWS.PUBLISHED_STATUS";
    if (action == "draft") return "ADMIN.ADMIN_NEWS.DRAFT_STATUS";
    if (action == "testen") return "ADMIN.ADMIN_NEWS.TEST_SEND";
    if (action == "verzenden") return "ADMIN.ADMIN_NEWS.FINAL_SEND";
    return "ADMIN.ADMIN_NEWS.ACTIONS";
}

} // namespace

NativeNewsAdminView::NativeNewsAdminView(NativeAdminModel& model, std::shared_ptr<CloudBackend::Storage> storage, L10n& l10n,
                                 StartChat onStart, bool canStart, QWidget* parent)
    : QWidget(parent), model_(model), storage_(std::move(storage)), l10n_(l10n), onStart_(std::move(onStart)), canStart_(canStart)
{
    setObjectName(QStringLiteral("newsAdministration"));
    auto* column = new QVBoxLayout(this);
    auto* title = headingLabel(QString(), this, 1.4);
    NativeNavigationTitle{"ADMIN.ADMIN_NEWS.TITLE", "Admin"}.apply(*this, title, l10n_);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(qt(l10n_.text("COMMON.SEARCH")));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(240);
    // Searching filters the records already held and fetches nothing, so it also works while an
    // earlier load's error is shown.
    connect(search_, &QLineEdit::textChanged, this, &NativeNewsAdminView::rebuild);
    add_ = new QPushButton(symbolIcon("plus", style()), QString(), this);
    add_->setObjectName(QStringLiteral("addNews"));
    add_->setIconSize(QSize(20, 20));
    add_->setMinimumSize(44, 44);
    add_->setAccessibleName(text("ADMIN.NIEUWS.NEW_NEWS"));
    add_->setToolTip(text("ADMIN.NIEUWS.NEW_NEWS"));
    connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    addTitleRow(column, title, {search_, add_});
    // A refused row action lives only in the model's error; this bar is where it is seen.
    messageBar_ = new AdminMessageBar(model_, l10n_, this);
    column->addWidget(messageBar_);
    progress_ = loadingBar(this, QStringLiteral("newsListLoading"));
    column->addWidget(progress_, 0, Qt::AlignHCenter);
    errorLine_ = new QPushButton(this);
    errorLine_->setObjectName(QStringLiteral("loadError"));
    errorLine_->setFlat(true);
    showInRed(errorLine_);
    errorLine_->hide();
    // The error text is itself the retry: clicking the line loads again.
    connect(errorLine_, &QPushButton::clicked, this, &NativeNewsAdminView::load);
    // The desktop's pull to refresh.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this, &NativeNewsAdminView::load);
    column->addWidget(errorLine_, 0, Qt::AlignLeading);
    createWithAi_ = new QPushButton(text("ADMIN.ADMIN_NEWS.CREATE_WITH_AI"), this);
    createWithAi_->setObjectName(QStringLiteral("createWithAi"));
    createWithAi_->setEnabled(false);
    connect(createWithAi_, &QPushButton::clicked, this, &NativeNewsAdminView::startWithAi);
    column->addWidget(createWithAi_, 0, Qt::AlignLeading);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("newsList"));
    // Rows are acted on through their own buttons, so the list keeps no selection.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    column->addWidget(list_, 1);
    // Button states are set while the rows are made, so a change of the model's busy state has to
    // redraw them.
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeNewsAdminView::rebuild);
    // Draws the waiting state at once: `loading_` starts true, and the first load only begins when
    // the screen is shown.
    rebuild();
}

QString NativeNewsAdminView::text(std::string_view key) const { return qt(l10n_.text(key)); }

void NativeNewsAdminView::showEvent(QShowEvent* event)
{
    // Loads on every showing, since `hideEvent` has let the listener go and the rows may have aged
    // meanwhile.
    QWidget::showEvent(event);
    load();
}

void NativeNewsAdminView::hideEvent(QHideEvent* event)
{
    // Only the registration goes; the records stay, so the next showing has rows to draw until its
    // load answers.
    listener_.reset();
    QWidget::hideEvent(event);
}

void NativeNewsAdminView::setLoadError(std::optional<std::string> message)
{
    // Goes through `rebuild` even when nothing failed, so callers that have just replaced
    // `records_` get their rows drawn by passing no message.
    loadError_ = std::move(message);
    rebuild();
}

void NativeNewsAdminView::load()
{
    // Returns before any state is touched: the rows, an error and the loading bar stay as they
    // were.
    if (model_.busy()) return;
    loading_ = true;
    loadError_.reset();
    rebuild();
    // The work takes the scope and a QPointer instead of `this`, because the screen can be
    // destroyed before the answer arrives. Widgets and members are touched only in the part handed
    // to the main thread.
    inBackground([scope = model_.scope(), guard = QPointer<NativeNewsAdminView>(this)] {
        auto news = loadNews(*scope);
        onMainThread(guard, [news = std::move(news)](NativeNewsAdminView& screen) {
            screen.loading_ = false;
            // A failed load leaves `records_` and the earlier listener alone, so the rows shown
            // before stay under the error line.
            if (!news) return screen.setLoadError(userMessage(news.error()));
            screen.records_ = *news;
            // The former registration goes before a new one is made; otherwise a repeated load
            // could leave two listeners feeding the same records.
            screen.listener_.reset();
            // This callback outlives the load that made it, so it carries a guard of its own and
            // tests it on each update.
            auto registration = listenNews(screen.model_, [guard = QPointer<NativeNewsAdminView>(&screen)](auto update) {
                if (!guard) return;
                if (!update) return guard->setLoadError(userMessage(update.error()));
                guard->records_ = std::move(*update);
                // Clearing the error also redraws the rows from the records just stored, so
                // `listChanged` is emitted when the list already shows them.
                guard->setLoadError(std::nullopt);
                Q_EMIT guard->listChanged();
            });
            if (registration) screen.listener_.emplace(std::move(*registration));
            // The loaded rows are drawn either way: if listening could not start, they appear
            // together with the error line.
            screen.setLoadError(registration ? std::nullopt : std::optional(userMessage(registration.error())));
            Q_EMIT screen.listChanged();
        });
    });
}

// Redraws everything from the members, the search text and the model's busy state. It runs for
// each typed character, busy change and load result, so it must stay free of side effects beyond
// the widgets.
void NativeNewsAdminView::rebuild()
{
    const bool busy = model_.busy();
    progress_->setVisible(loading_);
    errorLine_->setVisible(loadError_.has_value());
    errorLine_->setText(qt(loadError_.value_or("")));
    errorLine_->setEnabled(!busy && !loading_);
    add_->setEnabled(!busy && !loading_);
    createWithAi_->setEnabled(!busy && !loading_ && canStart_);
    // The row widgets go with their items, so no pointer to a row may be kept across a rebuild.
    list_->clear();
    const auto query = search_->text().toStdString();
    for (const auto& record : records_) {
        const auto title = recordTextOrEmpty(record.data, "titel");
        // The title and the category are what the search looks in; a record that does not match
        // gets no row at all.
        if (!matchesSearchQuery(query, {title, recordTextOrEmpty(record.data, "categorie")})) continue;
        const bool published = isPublishedNews(record.data);
        const bool sending = isNewsSending(record.data);
        const auto emails = record.data.find("emails");

        auto* row = new QWidget(list_);
        row->setObjectName(QStringLiteral("news-") + qt(record.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        auto* open = new QPushButton(row);
        open->setObjectName(QStringLiteral("open"));
        open->setFlat(true);
        // An item being sent can neither be opened nor acted on; the others wait only for the
        // model.
        open->setEnabled(!busy && !sending);
        // A push button draws a single text of its own, so the lines of the row are labels laid
        // out inside it.
        auto* labels = new QVBoxLayout(open);
        labels->setContentsMargins(4, 2, 4, 2);
        labels->setSpacing(2);
        // An item without a title is listed by its identifier, so the row still has something to
        // click.
        auto* heading = new QLabel(qt(title.empty() ? record.id : title), open);
        // Titles are mostly Dutch: keep them on the reading side of the interface, not of their text.
        const auto leading = (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
        heading->setAlignment(leading);
        labels->addWidget(heading);
        // The second half comes from the `emails` field; an item that lacks it passes a null
        // pointer for the label to be chosen from.
        auto* state = new QLabel(text(published ? "ADMIN.ADMIN_NEWS.PUBLISHED_STATUS" : "ADMIN.ADMIN_NEWS.DRAFT_STATUS") +
                                     QStringLiteral(" · ") + text(newsSendStateLabel(emails == record.data.end() ? nullptr : &emails->second)),
                                 open);
        state->setObjectName(QStringLiteral("state"));
        state->setAlignment(leading);
        const auto small = captionFont(state->font());
        state->setFont(small);
        state->setForegroundRole(QPalette::PlaceholderText);
        labels->addWidget(state);
        if (const auto failure = recordTextOrEmpty(record.data, "error"); !failure.empty()) {
            auto* red = new QLabel(qt(failure), open);
            red->setAlignment(leading);
            red->setFont(small);
            showInRed(red);
            labels->addWidget(red);
        }
        // A push button's size hint counts its own text and icon, not a layout placed in it.
        // Without this minimum the labels would be cut off, above all when the red failure line
        // makes a third one.
        open->setMinimumHeight(labels->sizeHint().height());
        // Captures a copy of the record, because `records_` may be replaced while the row is still
        // on screen.
        connect(open, &QPushButton::clicked, this, [this, record] { openEditor(record); });
        line->addWidget(open, 1);
        if (sending) {
            auto* progress = new QProgressBar(row);
            progress->setObjectName(QStringLiteral("sending"));
            // An empty range makes the bar run without an end, as no share of the sending is known
            // here.
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setFixedWidth(56);
            line->addWidget(progress);
        }

        auto* actions = new QToolButton(row);
        actions->setObjectName(QStringLiteral("actions"));
        actions->setIcon(symbolIcon("ellipsis.circle", style()));
        actions->setIconSize(QSize(28, 28));
        actions->setMinimumSize(44, 44);
        actions->setAccessibleName(text("ADMIN.ADMIN_NEWS.ACTIONS"));
        actions->setToolTip(text("ADMIN.ADMIN_NEWS.ACTIONS"));
        actions->setPopupMode(QToolButton::InstantPopup);
        actions->setEnabled(!busy && !sending);
        auto* menu = new QMenu(actions);
        // The references are used only while this row is made; the handler that outlives it copies
        // the record and the action.
        const auto entry = [&](std::string_view key, std::string action) {
            auto* item = menu->addAction(text(key));
            item->setData(qt(action));
            connect(item, &QAction::triggered, this, [this, record, action] { confirm(record, action); });
        };
        // The entry offers the opposite of the present status. A published item thus has five
        // entries: draft, test, final sending, LinkedIn and delete. A draft has three, as the two
        // mailings are left out.
        entry("ADMIN.ADMIN_NEWS.STATUS_CHANGE", published ? "draft" : "publish");
        if (published) {
            entry("ADMIN.ADMIN_NEWS.TEST_SEND", "testen");
            entry("ADMIN.ADMIN_NEWS.FINAL_SEND", "verzenden");
        }
        entry("ADMIN.ADMIN_NEWS.TRIGGER_N8N_FLOW", "linkedin");
        entry("ADMIN.ADMIN_NEWS.DELETE_NEWS", "delete");
        actions->setMenu(menu);
        line->addWidget(actions);

        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(record.id));
        // The list does not measure a widget set on an item, so the height has to be given to the
        // item itself.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
}

void NativeNewsAdminView::confirm(const AdminManagedRecord& record, const std::string& action)
{
    // At most one question exists at a time. The QPointer is null before the first and after a box
    // is destroyed, and deleting null does nothing.
    delete confirmation_;
    const auto title = qt(recordTextOrEmpty(record.data, "titel"));
    confirmation_ = new QMessageBox(action == "delete" ? QMessageBox::Warning : QMessageBox::Question, title, title, QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("newsConfirmation"));
    // The title is stored text; without the plain format Qt would render anything in it that looks
    // like markup.
    confirmation_->setTextFormat(Qt::PlainText);
    if (action == "linkedin") confirmation_->setInformativeText(text("ADMIN.ADMIN_NEWS.TRIGGER_N8N_FLOW_MESSAGE"));
    auto* yes = confirmation_->addButton(text(newsActionTitleKey(action)), action == "delete" ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirmation_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    // Closed before the action runs; cancelling or dismissing calls nothing.
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, yes, record, action](QAbstractButton* button) {
        if (button == yes) runAction(record, action);
    });
    // Returns at once, without a nested event loop; the answer arrives through the signal above.
    confirmation_->open();
}

void NativeNewsAdminView::runAction(const AdminManagedRecord& record, const std::string& action)
{
    model_.performWithScope(
        [scope = model_.scope(), record, action]() -> AdminResult<NativeAdminModel::Apply> {
            // LinkedIn has a call of its own; the other actions go by name to one function. The
            // empty Apply on success means there is nothing to change in the model, since the
            // reload below brings the new state.
            auto done = action == "linkedin" ? publishNewsToLinkedIn(*scope, record.id, record.data)
                                             : applyNewsAction(*scope, record.id, record.data, action);
            if (!done) return std::unexpected(done.error());
            return NativeAdminModel::Apply{};
        },
        // A refusal is the model's error, which the message bar shows; the list is not reloaded for it.
        [guard = QPointer<NativeNewsAdminView>(this)](bool success) {
            if (guard && success) guard->load();
        });
}

void NativeNewsAdminView::startWithAi()
{
    if (!canStart_ || !onStart_) return;
    const auto language = l10n_.language() ? l10n_.language()->value() : std::string("nl");
    // The work can hand back only an Apply or an error, so the assistant travels in this shared
    // slot: filled by the work, read by the completion, and kept alive by both.
    auto found = std::make_shared<std::optional<NativeAssistant>>();
    // The preset is fetched inside the model's busy frame, so nothing else starts meanwhile.
    model_.performBusy(
        [scope = model_.scope(), language, found]() -> AdminResult<NativeAdminModel::Apply> {
            auto assistant = newsAssistantPreset(*scope, language);
            if (!assistant) return std::unexpected(assistant.error());
            *found = std::move(*assistant);
            return NativeAdminModel::Apply{};
        },
        [guard = QPointer<NativeNewsAdminView>(this), found](AdminResult<void> done) {
            // The screen may be gone by now; an assistant is passed on only if the fetch succeeded
            // and filled the slot.
            if (!guard) return;
            if (!done) return guard->setLoadError(userMessage(done.error()));
            if (guard->onStart_ && *found) guard->onStart_(**found, [](bool) {});
        });
}

NativeNewsEditor* NativeNewsAdminView::openEditor(std::optional<AdminManagedRecord> record)
{
    // The view is the editor's parent, so the pointer returned below is only borrowed by the
    // caller.
    auto* editor = new NativeNewsEditor(model_, std::move(record), storage_, l10n_, this);
    openSheet(editor, this, [this] { load(); });
    return editor;
}

void registerNewsAdministration(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::nieuws, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        // The console starts no chats: the news-writing assistant is shown but not offered here.
        const auto noChats = [](NativeAssistant, std::function<void(bool)> done) { done(false); };
        return new NativeNewsAdminView(in.workspace.admin(), in.services.storage, in.l10n, noChats, false, parent);
    });
}

} // namespace Korvane::Admin
