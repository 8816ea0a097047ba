// How the change review panel lays out its files, diff, comments and revert actions.

#include "Korvane/Review/ChangesPanel.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Review/ChangesModel.h"
#include "Korvane/Review/DiffView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <initializer_list>

namespace Korvane {

using namespace ToolsFiles;

namespace {

// Lays out the change review and keeps it in step with the model. User actions call the model and
// do not change the view directly; the model's changed() signal leads to refresh(), which rebuilds
// the scope menu, the file list, the detail and the feedback rows from the model's state. While it
// runs, `updating_` keeps the list's own signals from being taken for a user's choice. The
// constructor stacks the pages in a fixed order, as refresh() and refreshDetail() pick them by
// number. The model is held by reference and must outlive the panel.
QString text(std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The view of a pane with nothing to show: its symbol above its title, centred.
QWidget* unavailableView(std::string_view symbol, std::string_view key, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    // Equal stretches above and below hold the symbol and title in the middle at any height.
    column->addStretch(1);
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("unavailableSymbol"));
    showSymbol(icon, symbol, 32, QPalette::PlaceholderText);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = new QLabel(text(key), box);
    title->setObjectName(QStringLiteral("unavailableTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont bold = calloutFont(title->font());
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addStretch(1);
    return box;
}

// A faint grey wash under a section, legible in either appearance.
void washed(QWidget* widget)
{
    // The attribute makes a plain widget paint its style sheet's background. The rule selects by
    // object name, so the name must be set before this call, and children keep their own
    // background. An alpha of 26 out of 255 is about a tenth.
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet(QStringLiteral("#%1 { background: rgba(128, 128, 128, 26); }").arg(widget->objectName()));
}

// A path on one line, cut in its middle when the pane is too narrow for it.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // Keeps the whole path beside the shown text, so each resize cuts from the full path and a
    // widened pane gets its characters back. The tooltip always has the uncut path.
    void setFullText(const QString& full)
    {
        full_ = full;
        setToolTip(full);
        elide();
    }
    // A width of 0 lets the layout make the label narrower than its text; the usual hint would
    // hold the pane open at the text's width and nothing would be cut.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // The contents can be narrower than the margins, so a negative width is raised to 0.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, contentsRect().width()))); }

    QString full_;
};

// "src/a.cpp" gives "a.cpp"; a path without a slash is returned whole.
QString lastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

QString counts(std::int64_t additions, std::int64_t deletions)
{
    const QPalette palette = QApplication::palette();
    // Each single arg() fills the lowest number left, so additions go to %1 and deletions to %2;
    // the last call fills %3 and %4 with the colours. Counts 12 and 3 read "+12 −3". The result is
    // markup, so its label must be set to rich text.
    return QStringLiteral("<span style=\"color:%3\">+%1</span><span style=\"color:%4\"> \u2212%2</span>")
        .arg(additions)
        .arg(deletions)
        .arg(Appearance::tone(Appearance::Tone::success, palette).name(), Appearance::tone(Appearance::Tone::error, palette).name());
}

// The kind of change and how far it was reverted, as the row's caption says it.
QString kindText(const NetFileChange& file)
{
    QString kind = text(file.kind == NetFileChange::Kind::created   ? "DESKTOP_CHANGE_REVIEW.KIND_CREATED"
                        : file.kind == NetFileChange::Kind::deleted ? "DESKTOP_CHANGE_REVIEW.KIND_DELETED"
                                                                    : "DESKTOP_CHANGE_REVIEW.KIND_MODIFIED");
    // What was already reverted is tested first, so a reverted file that can't be reverted again
    // shows only its reverted state. A revertible file that was never reverted shows its kind
    // alone.
    if (file.reverted == NetFileChange::Reverted::full)
        kind += QStringLiteral(" \u00b7 ") + text("DESKTOP_PARITY_POLISH.REVIEW.REVERTED");
    else if (file.reverted == NetFileChange::Reverted::partial)
        kind += QStringLiteral(" \u00b7 ") + text("DESKTOP_PARITY_POLISH.REVIEW.PARTLY_REVERTED");
    else if (!file.revertible)
        kind += QStringLiteral(" \u00b7 ") + text("DESKTOP_CHANGE_REVIEW.NOT_REVERTIBLE");
    return kind;
}

// What a screen reader says of a row: its name, its caption and its figures.
QString rowText(const NetFileChange& file)
{
    QString line = lastComponent(file.path) + "\n" + kindText(file);
    // Figures appear only when both counts are known; one alone is left out, as in the visible
    // row.
    if (file.additions && file.deletions)
        line += QStringLiteral("  +%1 \u2212%2").arg(*file.additions).arg(*file.deletions);
    return line;
}

// A file's row: its symbol and name, then the caption in the secondary colour and, with both line
// counts, the additions in green and the deletions in red.
QWidget* fileRow(const NetFileChange& file, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("changedFileRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(4, 3, 4, 3);
    column->setSpacing(2);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    auto* symbol = new QLabel(row);
    showSymbol(symbol, file.kind == NetFileChange::Kind::created   ? "doc.badge.plus"
                       : file.kind == NetFileChange::Kind::deleted ? "trash"
                                                                   : "doc.badge.ellipsis",
               16, QPalette::Text);
    auto* name = new QLabel(lastComponent(file.path), row);
    // A file name may hold characters that look like markup, so it is shown as typed.
    name->setTextFormat(Qt::PlainText);
    title->addWidget(symbol);
    title->addWidget(name, 1);
    column->addLayout(title);
    QFont caption = row->font();
    // Assumes a font sized in points: the caption is two points smaller than the row's font.
    caption.setPointSizeF(caption.pointSizeF() - 2);
    auto* details = new QHBoxLayout;
    details->setSpacing(4);
    auto* kind = new QLabel(kindText(file), row);
    kind->setObjectName(QStringLiteral("changedFileKind"));
    kind->setTextFormat(Qt::PlainText);
    kind->setFont(caption);
    // The colour is taken by role, not as a fixed value, so refresh() can recolour the caption of
    // a selected row through the row's palette.
    kind->setForegroundRole(QPalette::PlaceholderText);
    details->addWidget(kind);
    if (file.additions && file.deletions) {
        auto* figures = new QLabel(counts(*file.additions, *file.deletions), row);
        figures->setObjectName(QStringLiteral("changedFileFigures"));
        // Needed for the coloured spans that counts() returns; the colours sit in the markup, so a
        // change of the row's palette does not reach them.
        figures->setTextFormat(Qt::RichText);
        figures->setFont(caption);
        details->addWidget(figures);
    }
    details->addStretch(1);
    column->addLayout(details);
    // The row lets clicks through to the list, which selects it.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

// Builds the widgets once, from top to bottom, then connects them and fills them by a first
// refresh(). Texts and visibility that depend on the model are left to refresh().
ChangesPanel::ChangesPanel(ChangesModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    // Lets the panel take the keyboard focus by click or tab, so that keyPressEvent() gets the j
    // and k keys.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Everything sits in one inner widget, so refresh() can disable all controls with a single
    // call while the model is busy.
    content_ = new QWidget(this);
    outer->addWidget(content_);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: scope menu, refresh, revert all; the summary under them, all in the callout size.
    auto* header = new QWidget(content_);
    header->setFont(calloutFont(header->font()));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(10, 10, 10, 10);
    headerLayout->setSpacing(6);
    auto* controls = new QHBoxLayout();
    scope_ = new QComboBox(header);
    scope_->setAccessibleName(text("DESKTOP_CHANGE_REVIEW.SCOPE"));
    scope_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    refresh_ = new QToolButton(header);
    refresh_->setAutoRaise(true);
    refresh_->setIcon(symbolIcon("arrow.clockwise"));
    refresh_->setToolTip(text("LOCAL_CHANGES.REFRESH"));
    revertAll_ = new QPushButton(text("DESKTOP_CHANGE_REVIEW.REVERT_ALL"), header);
    controls->addWidget(scope_);
    controls->addStretch(1);
    controls->addWidget(refresh_);
    controls->addWidget(revertAll_);
    headerLayout->addLayout(controls);
    summary_ = new QLabel(header);
    // The summary joins an escaped sentence with the coloured markup of counts().
    summary_->setTextFormat(Qt::RichText);
    headerLayout->addWidget(summary_);
    // Set on each part: a font the style gives a class of widgets would win over the header's.
    for (QWidget* part : std::initializer_list<QWidget*>{scope_, refresh_, revertAll_, summary_})
        part->setFont(header->font());
    layout->addWidget(header);
    layout->addWidget(divider(content_));

    // Main area: progress, empty view, or the detail beside the file list.
    main_ = new QStackedWidget(content_);
    auto* progress = new QProgressBar(main_);
    // An empty range makes the bar show activity without a percentage, as the length of a load is
    // not known.
    progress->setRange(0, 0);
    main_->addWidget(progress);
    main_->addWidget(unavailableView("plus.forwardslash.minus", "DESKTOP_CHANGE_REVIEW.EMPTY", main_));
    auto* split = new QWidget(main_);
    auto* splitLayout = new QHBoxLayout(split);
    splitLayout->setContentsMargins(0, 0, 0, 0);
    splitLayout->setSpacing(0);

    auto* detail = new QWidget(split);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    // Page 0 says there is no preview and page 1 shows the selected file; refreshDetail() switches
    // between them.
    detailArea_ = new QStackedWidget(detail);
    detailArea_->addWidget(unavailableView("doc.questionmark", "LOCAL_CHANGES.NO_PREVIEW", detailArea_));
    auto* shown = new QWidget(detailArea_);
    auto* shownLayout = new QVBoxLayout(shown);
    shownLayout->setContentsMargins(0, 0, 0, 0);
    shownLayout->setSpacing(0);
    auto* detailHeader = new QHBoxLayout();
    detailHeader->setContentsMargins(8, 8, 8, 8);
    detailPath_ = new MiddleElidedLabel(shown);
    detailPath_->setObjectName(QStringLiteral("detailPath"));
    // The width hint is ignored, so cutting the text, which changes the hint, does not move the
    // layout that set the width in the first place.
    detailPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detailPath_->setFont(monospacedFont(calloutFont(detailPath_->font())));
    // Made without a caption: refreshDetail() chooses between trashing and reverting by the kind
    // of change.
    revertFile_ = new QPushButton(shown);
    detailHeader->addWidget(detailPath_, 1);
    detailHeader->addWidget(revertFile_);
    shownLayout->addLayout(detailHeader);
    revertedNote_ = new QLabel(shown);
    revertedNote_->setObjectName(QStringLiteral("revertedNote"));
    revertedNote_->setContentsMargins(8, 0, 8, 0);
    revertedNote_->setFont(captionFont(revertedNote_->font()));
    revertedNote_->setForegroundRole(QPalette::PlaceholderText);
    shownLayout->addWidget(revertedNote_);
    shownLayout->addWidget(divider(shown));
    // A second stack inside the shown file: page 0 has the diff with its hint, page 1 stands in
    // when there are no hunks. It is not kept in a member; refreshDetail() reaches it through the
    // scroll area's parents, so this nesting must stay as it is.
    auto* diffArea = new QStackedWidget(shown);
    scroll_ = new QScrollArea(diffArea);
    // The inspector's divider runs along the diff's leading edge: a frame of its own would double that line.
    scroll_->setFrameShape(QFrame::NoFrame);
    diff_ = new DiffView(model_, scroll_);
    scroll_->setWidget(diff_);
    // The diff follows the width of the scroll area.
    scroll_->setWidgetResizable(true);
    auto* withHint = new QWidget(diffArea);
    auto* hintLayout = new QVBoxLayout(withHint);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    // Adding the scroll area here makes `withHint` its parent in place of `diffArea`, which is the
    // first of the two steps refreshDetail() climbs.
    hintLayout->addWidget(scroll_, 1);
    auto* hint = new QLabel(text("DESKTOP_CHANGE_REVIEW.COMMENT_HINT"), withHint);
    hint->setObjectName(QStringLiteral("commentHint"));
    hint->setContentsMargins(6, 6, 6, 6);
    hint->setWordWrap(true);
    QFont caption = hint->font();
    caption.setPointSizeF(caption.pointSizeF() - 2);
    hint->setFont(caption);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hintLayout->addWidget(hint);
    diffArea->addWidget(withHint);
    diffArea->addWidget(unavailableView("doc.questionmark", "LOCAL_CHANGES.NO_PREVIEW", diffArea));
    shownLayout->addWidget(diffArea, 1);
    detailArea_->addWidget(shown);
    detailLayout->addWidget(detailArea_);
    splitLayout->addWidget(detail, 1);
    auto* verticalLine = new QFrame(split);
    verticalLine->setFrameShape(QFrame::VLine);
    splitLayout->addWidget(verticalLine);

    auto* column = new QWidget(split);
    // The list column keeps this width, and the detail beside it, added with stretch 1, takes the
    // rest.
    column->setFixedWidth(220);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    filter_ = new QLineEdit(column);
    filter_->setPlaceholderText(text("LOCAL_CHANGES.FILTER"));
    auto* filterBox = new QHBoxLayout();
    filterBox->setContentsMargins(8, 8, 8, 8);
    filterBox->addWidget(filter_);
    columnLayout->addLayout(filterBox);
    files_ = new QListWidget(column);
    // The list would otherwise take typed letters for its own search, so j and k are caught before
    // they reach it.
    files_->installEventFilter(this);
    columnLayout->addWidget(files_, 1);
    splitLayout->addWidget(column);
    main_->addWidget(split);
    layout->addWidget(main_, 1);

    // Feedback section and message bar.
    feedback_ = new QWidget(content_);
    feedback_->setObjectName(QStringLiteral("feedbackSection"));
    washed(feedback_);
    // The whole section, its buttons included, is in the callout size.
    feedback_->setFont(calloutFont(feedback_->font()));
    feedbackLayout_ = new QVBoxLayout(feedback_);
    feedbackLayout_->setContentsMargins(10, 10, 10, 10);
    feedbackLayout_->setSpacing(4);
    layout->addWidget(feedback_);
    // There is no send button until refreshFeedback() builds one for at least one comment.
    send_ = nullptr;
    messageBar_ = new QWidget(content_);
    messageBar_->setObjectName(QStringLiteral("messageBar"));
    washed(messageBar_);
    auto* barLayout = new QHBoxLayout(messageBar_);
    barLayout->setContentsMargins(8, 8, 8, 8);
    message_ = new QLabel(messageBar_);
    message_->setFont(calloutFont(message_->font()));
    undo_ = new QPushButton(text("DESKTOP_CHANGE_REVIEW.UNDO"), messageBar_);
    auto* close = new QToolButton(messageBar_);
    close->setAutoRaise(true);
    close->setIcon(symbolIcon("xmark"));
    barLayout->addWidget(message_, 1);
    barLayout->addWidget(undo_);
    barLayout->addWidget(close);
    layout->addWidget(messageBar_);

    // `activated` is raised by a user's choice only, so clearing and refilling the menu in
    // refresh() does not start a load. Choosing the current scope again does load once more.
    connect(scope_, &QComboBox::activated, this, [this](int index) {
        // Copied out of the menu first, because setScope() emits changed() and refresh() then
        // clears the menu's entries. The entry "turn:m42" loses its five leading characters and
        // gives the message id "m42".
        const auto value = scope_->itemData(index).toString().toStdString();
        if (value == "lastTurn")
            model_.setScope(ChangesModel::Scope::lastTurn());
        else if (value == "chat")
            model_.setScope(ChangesModel::Scope::chat());
        else if (value.starts_with("turn:"))
            model_.setScope(ChangesModel::Scope::turn(value.substr(5)));
        model_.load();
    });
    connect(refresh_, &QToolButton::clicked, this, [this] { model_.load(); });
    connect(revertAll_, &QPushButton::clicked, this, [this] { askRevertAll(); });
    // `textEdited` ignores text set by code, so the setText() in refresh() does not come back here
    // as a new filter.
    connect(filter_, &QLineEdit::textEdited, this, [this](const QString& typed) { model_.setFilter(typed.toStdString()); });
    connect(files_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Clearing and refilling the list also changes its current item. Without this test each
        // refresh would overwrite the selection in the model and load a detail.
        if (updating_) return;
        model_.setSelectedPath(item ? std::optional(item->data(Qt::UserRole).toString().toStdString()) : std::nullopt);
        model_.loadDetail();
    });
    connect(revertFile_, &QPushButton::clicked, this, [this] {
        // Reverts the file whose detail is shown, not the list's current row, so it acts on what
        // the user sees. The button's click does nothing without a detail.
        if (model_.detail()) model_.revert({model_.detail()->change}, true);
    });
    connect(undo_, &QPushButton::clicked, this, [this] { model_.undo(); });
    connect(close, &QToolButton::clicked, this, [this] { model_.setMessage(std::nullopt); });
    connect(&model_, &ChangesModel::changed, this, [this] { refresh(); });
    connect(&L10n::shared(), &L10n::changed, this, [this] { refresh(); });
    refresh();
}

// Rebuilds the view from the model alone and may run at any time on the main thread. It runs for
// every changed() signal, so one action in the model can bring it here several times.
void ChangesPanel::refresh()
{
    // Set before the first widget is touched and cleared only at the very end, because the list
    // raises signals all through the rebuild.
    updating_ = true;
    content_->setEnabled(!model_.busy());
    const auto& result = model_.result();
    const auto filtered = model_.filteredFiles();

    // Scope menu.
    scope_->clear();
    scope_->addItem(text("DESKTOP_CHANGE_REVIEW.LAST_TURN"), "lastTurn");
    scope_->addItem(text("DESKTOP_CHANGE_REVIEW.WHOLE_CHAT"), "chat");
    if (result && !result->turns.empty()) {
        scope_->insertSeparator(scope_->count());
        const auto count = result->turns.size();
        // Turns are numbered downwards and a revert turn uses up a number as well: of three turns
        // with a revert in the middle, the first is labelled 3, the second has no number and the
        // last is 1.
        for (std::size_t at = 0; at < count; ++at) {
            const auto& turn = result->turns[at];
            const auto files = std::to_string(turn.files);
            // The number of files chooses the plural form.
            const auto label = QString::fromStdString(
                turn.kind == FileChangeTurn::Kind::agent
                    ? L10n::shared().countText("DESKTOP_CHANGE_REVIEW.TURN", static_cast<std::int64_t>(turn.files),
                                               {{"number", std::to_string(count - at)}, {"files", files}})
                    : L10n::shared().countText("DESKTOP_CHANGE_REVIEW.REVERT_TURN", static_cast<std::int64_t>(turn.files),
                                               {{"files", files}}));
            // The prefix keeps a message id from being mistaken for one of the two fixed entries;
            // the menu's handler and the lookup of the current scope use the same form.
            scope_->addItem(label, QString::fromStdString("turn:" + turn.messageId));
        }
    }
    const auto& scope = model_.scope();
    const QString current = scope.kind == ChangesModel::Scope::Kind::chat       ? QStringLiteral("chat")
                            : scope.kind == ChangesModel::Scope::Kind::lastTurn ? QStringLiteral("lastTurn")
                                                                                : QString::fromStdString("turn:" + scope.messageId);
    // A scope that is not in the menu is found at -1, which is raised to 0, the first entry. That
    // changes only the menu, not the model's scope.
    scope_->setCurrentIndex(std::max(0, scope_->findData(current)));

    // Counted over the filtered files, because reverting all covers just the files the filter lets
    // through.
    const auto revertible = std::ranges::count_if(filtered, &NetFileChange::revertible);
    revertAll_->setVisible(revertible > 0);

    summary_->setVisible(result.has_value());
    if (result) {
        std::int64_t additions = 0;
        std::int64_t deletions = 0;
        // The totals cover the whole result whatever the filter is. A file without counts adds
        // nothing: +5 −2 beside a file with no figures stays +5 −2.
        for (const auto& file : result->files) {
            additions += file.additions.value_or(0);
            deletions += file.deletions.value_or(0);
        }
        const auto changed = L10n::shared().countText("DESKTOP_PARITY_POLISH.REVIEW.FILES_CHANGED",
                                                      static_cast<std::int64_t>(result->files.size()));
        // The label reads markup, so the translated sentence is escaped before the coloured
        // figures are joined to it.
        summary_->setText(QString::fromStdString(changed).toHtmlEscaped() +
                          " " + counts(additions, deletions));
    }

    // Progress is shown only while there is no result yet. A reload with a result in hand leaves
    // the current files on screen.
    if (model_.loading() && !result)
        main_->setCurrentIndex(0);
    else if (filtered.empty())
        main_->setCurrentIndex(1);
    else
        main_->setCurrentIndex(2);

    // Written back only when it differs, since setting the text again would move the cursor while
    // the user is typing.
    if (filter_->text().toStdString() != model_.filter()) filter_->setText(QString::fromStdString(model_.filter()));
    files_->clear();
    for (const auto& file : filtered) {
        auto* item = new QListWidgetItem(files_);
        // The full path identifies the row: the selection handler reads it back, while the row
        // itself shows only the last part.
        item->setData(Qt::UserRole, QString::fromStdString(file.path));
        // The item has no text of its own, as the row widget draws it, so a screen reader needs
        // this one.
        item->setData(Qt::AccessibleTextRole, rowText(file));
        item->setToolTip(QString::fromStdString(file.path));
        auto* row = fileRow(file, files_);
        // The list does not measure widgets placed on its items; the row's height has to be handed
        // over.
        item->setSizeHint(row->sizeHint());
        files_->setItemWidget(item, row);
        if (model_.selectedPath() == file.path) {
            // Restores the highlight that clearing the list removed. `updating_` keeps this from
            // being handled as a click.
            files_->setCurrentItem(item);
            // On the selection's colour the name and caption read in its text colour.
            auto selected = row->palette();
            for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::PlaceholderText})
                selected.setColor(role, selected.color(QPalette::HighlightedText));
            row->setPalette(selected);
        }
    }
    refreshDetail();
    refreshFeedback();

    messageBar_->setVisible(model_.message().has_value());
    message_->setText(QString::fromStdString(model_.message().value_or("")));
    undo_->setVisible(model_.lastBatch().has_value());
    updating_ = false;
}

void ChangesPanel::refreshDetail()
{
    const auto& detail = model_.detail();
    // Forgetting the key makes the diff be built again when a detail returns, even if it is the
    // same one.
    if (!detail) {
        detailArea_->setCurrentIndex(0);
        shownDetail_.clear();
        return;
    }
    detailArea_->setCurrentIndex(1);
    const auto& change = detail->change;
    // The constructor always puts a MiddleElidedLabel in this member, and the cast relies on that.
    // setText() called directly would skip the cutting and the tooltip.
    static_cast<MiddleElidedLabel*>(detailPath_)->setFullText(QString::fromStdString(change.path));
    revertFile_->setVisible(change.revertible);
    // A created file has no earlier content to go back to, so its button speaks of the trash.
    revertFile_->setText(text(change.kind == NetFileChange::Kind::created ? "DESKTOP_CHANGE_REVIEW.TRASH_FILE"
                                                                          : "DESKTOP_CHANGE_REVIEW.REVERT_FILE"));
    revertedNote_->setVisible(change.reverted.has_value());
    if (change.reverted)
        revertedNote_->setText(text(*change.reverted == NetFileChange::Reverted::full
                                        ? "DESKTOP_PARITY_POLISH.REVIEW.REVERTED_NOTE"
                                        : "DESKTOP_PARITY_POLISH.REVIEW.PARTLY_REVERTED_NOTE"));
    // The diff is rebuilt only when the detail itself changed, so an open comment editor survives
    // unrelated redraws.
    std::string key = change.path;
    for (const auto& id : change.ids)
        key += "\n" + id;
    key += change.revertible ? "\nr" : "\nn";
    key += change.reverted ? std::string(rawValue(*change.reverted)) : "";
    // The scroll area's parent is the widget with the hint, and that one's parent is the stack.
    auto* diffArea = static_cast<QStackedWidget*>(scroll_->parentWidget()->parentWidget());
    if (key == shownDetail_) return;
    // Stored before the hunks are made, so a detail that yields none is not computed again at each
    // redraw.
    shownDetail_ = key;
    const auto hunks = detail->hunks(model_.clock());
    // No hunks at all and an empty list are treated alike: the page without a preview.
    if (!hunks || hunks->empty()) {
        diffArea->setCurrentIndex(1);
        return;
    }
    diffArea->setCurrentIndex(0);
    diff_->setContent(*hunks, change);
}

// Throws away all rows and builds them anew, so that each remove button holds the present position
// of its comment.
void ChangesPanel::refreshFeedback()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of here.
    // Widgets go through deleteLater() because this often runs inside the click of one of these
    // very buttons: removing a comment emits changed(), which leads back here.
    while (auto* item = feedbackLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        // Comment rows and the button row are nested layouts, whose widgets belong to the section
        // and would stay on screen if only the layout were deleted.
        if (auto* inner = item->layout()) {
            while (auto* child = inner->takeAt(0)) {
                if (auto* widget = child->widget()) widget->deleteLater();
                delete child;
            }
        }
        delete item;
    }
    // The old button is on its way out, so the pointer must not keep naming it, above all when
    // there are no comments and no new one is made.
    send_ = nullptr;
    const auto& comments = model_.comments();
    feedback_->setVisible(!comments.empty());
    if (comments.empty()) return;
    auto* title = new QLabel(text("DESKTOP_CHANGE_REVIEW.FEEDBACK_TITLE") + QStringLiteral(" (%1)").arg(comments.size()), feedback_);
    // Set on each part: a font the style gives a class of widgets would win over the section's.
    const QFont callout = feedback_->font();
    QFont bold = callout;
    bold.setBold(true);
    title->setFont(bold);
    feedbackLayout_->addWidget(title);
    for (std::size_t at = 0; at < comments.size(); ++at) {
        auto* row = new QHBoxLayout();
        const auto& comment = comments[at];
        auto* label = new QLabel(QString::fromStdString(comment.path + " \u00b7 " + comment.location + ": " + comment.text),
                                 feedback_);
        // Shown as typed: a comment about markup is no markup.
        label->setTextFormat(Qt::PlainText);
        label->setFont(callout);
        label->setWordWrap(true);
        // Room for two wrapped lines and two pixels more; a longer comment is clipped in this list
        // but sent in full length by the model, within the prompt's limits.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
        auto* remove = new QToolButton(feedback_);
        remove->setAutoRaise(true);
        remove->setIcon(symbolIcon("xmark"));
        remove->setToolTip(text("DESKTOP_CHANGE_REVIEW.REMOVE_COMMENT"));
        remove->setAccessibleName(remove->toolTip());
        // The index is copied into the handler and fits the list as it is now; removeComment()
        // ignores one past the end.
        connect(remove, &QToolButton::clicked, this, [this, at] { model_.removeComment(at); });
        row->addWidget(label, 1);
        row->addWidget(remove);
        feedbackLayout_->addLayout(row);
    }
    auto* buttons = new QHBoxLayout();
    auto* clear = new QPushButton(text("DESKTOP_CHANGE_REVIEW.CLEAR_FEEDBACK"), feedback_);
    send_ = new QPushButton(text("DESKTOP_CHANGE_REVIEW.SEND_FEEDBACK"), feedback_);
    clear->setFont(callout);
    send_->setFont(callout);
    makeProminent(send_);
    // Drops all comments at once and without asking; the redraw that follows hides the section.
    connect(clear, &QPushButton::clicked, this, [this] { model_.setComments({}); });
    connect(send_, &QPushButton::clicked, this, [this] { model_.sendFeedback(); });
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(send_);
    feedbackLayout_->addLayout(buttons);
}

// Moves the selection within the filtered files and tells whether the key was used. Without a
// selection, or with the selected file filtered out, it returns false and the key goes on to its
// usual handling.
bool ChangesPanel::moveSelection(int step)
{
    const auto filtered = model_.filteredFiles();
    if (!model_.selectedPath()) return false;
    const auto found = std::ranges::find(filtered, *model_.selectedPath(), &NetFileChange::path);
    if (found == filtered.end()) return false;
    const auto index = std::distance(filtered.begin(), found);
    // Held at both ends: from index 2 of three files, a step of 1 gives 3 and is brought back to
    // 2. The list can't be empty here, since the selected file was found in it.
    const auto next = std::clamp<std::ptrdiff_t>(index + step, 0, static_cast<std::ptrdiff_t>(filtered.size()) - 1);
    // The list's highlight is not moved here; setSelectedPath() emits changed() and refresh() does
    // it. The detail has to be asked for separately.
    model_.setSelectedPath(filtered[static_cast<std::size_t>(next)].path);
    model_.loadDetail();
    return true;
}

void ChangesPanel::keyPressEvent(QKeyEvent* event)
{
    // Compares the typed text, so a capital J or K is not a shortcut. A key that moves nothing
    // because no file is selected goes to the base class.
    if ((event->text() == "j" || event->text() == "k") && moveSelection(event->text() == "j" ? 1 : -1)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ChangesPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == files_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true ends the key here, so the list does not search for the letter as well.
        // When no move was possible the list gets the key as usual.
        if ((key->text() == "j" || key->text() == "k") && moveSelection(key->text() == "j" ? 1 : -1)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChangesPanel::askRevertAll()
{
    const auto filtered = model_.filteredFiles();
    // The number in the question is that of the revertible files passing the filter, the same rule
    // confirmRevertAll() applies.
    const auto count = std::ranges::count_if(filtered, &NetFileChange::revertible);
    QMessageBox dialog(QMessageBox::Warning, text("DESKTOP_CHANGE_REVIEW.DIALOG_ALL_TITLE"),
                       text("DESKTOP_CHANGE_REVIEW.DIALOG_ALL_TEXT", {{"count", std::to_string(count)}}),
                       QMessageBox::Cancel, this);
    auto* confirm = dialog.addButton(text("DESKTOP_CHANGE_REVIEW.DIALOG_ALL_CONFIRM"), QMessageBox::DestructiveRole);
    // Blocks here but keeps handling events, so the model may change while the question is open.
    // That is why the files are not collected until the answer is in.
    dialog.exec();
    // Only the added button starts the revert; cancelling or closing the dialog leaves everything
    // as it was.
    if (dialog.clickedButton() == confirm) confirmRevertAll();
}

// Collects the files from the model's present state and leaves out those that can't be reverted.
// If none remain, the model is not called, which also avoids a needless busy state and reload.
void ChangesPanel::confirmRevertAll()
{
    std::vector<NetFileChange> files;
    for (const auto& file : model_.filteredFiles())
        if (file.revertible) files.push_back(file);
    if (!files.empty()) model_.revert(std::move(files), true);
}

} // namespace Korvane
