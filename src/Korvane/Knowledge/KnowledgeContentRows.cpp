// The knowledge screen's sidebar, filters and rows of entries, news and notes.

#include "Korvane/Knowledge/KnowledgeContent.h"

#include "Korvane/Knowledge/KnowledgeRowTexts.h"
#include "Korvane/Knowledge/KnowledgeSheets.h"
#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Knowledge/CourseSheet.h"
#include "Korvane/Knowledge/VideoSheet.h"
#include "Korvane/Knowledge/VideoSource.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Tasks/KnowledgeTasksPane.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QTimer>
#include <QVBoxLayout>
#include "KnowledgeContentParts.h"

namespace Korvane {

namespace {

// A double-click anywhere on a row, its labels included (they pass it up to the row).
class DoubleClickFilter : public QObject {
public:
    // The parent owns the filter. Callers pass the row it watches, so filter and row disappear
    // together.
    DoubleClickFilter(std::function<void()> action, QObject* parent) : QObject(parent), action_(std::move(action)) {}
    // True consumes the double-click, so the row itself does not receive it; other events pass
    // through untouched.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        action_();
        return true;
    }

private:
    std::function<void()> action_;
};

// The symbol is drawn at 20 inside a fixed box of 24, so the text beside it starts at the same
// place whatever the symbol's own width.
QLabel* iconLabel(std::string_view symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    showSymbol(label, symbol, 20);
    label->setFixedSize(24, 24);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Each tag once without regard to case, spelled as met first, with how often the notes carry it;
// in the locale's order.
std::vector<std::pair<QString, int>> noteTagList(const std::vector<PersonalKnowledgeNote>& notes)
{
    // A list searched from the start, rather than a map, keeps the first spelling and the order of
    // meeting. The tags Toets, toets and Wiskunde give Toets with 2 and Wiskunde with 1.
    std::vector<std::pair<QString, int>> pairs;
    for (const auto& note : notes)
        for (const auto& tag : note.tags) {
            const auto found = std::ranges::find_if(pairs, [&](const auto& pair) { return pair.first.toLower() == qt(tag).toLower(); });
            if (found == pairs.end()) pairs.emplace_back(qt(tag), 1);
            else ++found->second;
        }
    // Stable, so tags that the locale treats as equal keep the order in which the notes brought
    // them.
    std::ranges::stable_sort(pairs, [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    return pairs;
}

} // namespace

namespace {

// The switch has no default, so a compiler that checks enum switches can point at a section added
// later; the empty name after it serves a value outside the enum.
std::string_view sectionSymbol(KnowledgeSection section)
{
    switch (section) {
    case KnowledgeSection::platform: return "play.rectangle";
    case KnowledgeSection::personal: return "person";
    case KnowledgeSection::school: return "building.2";
    case KnowledgeSection::board: return "building.columns";
    }
    return {};
}

} // namespace

// A view's row: its label and symbol as any row, and at its trailing end the view's count, in the
// secondary colour and the callout font, with monospaced digits so that counts line up.
void SidebarCountDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row is painted in full first, background and selection included, because the count is
    // drawn on top of it.
    QStyledItemDelegate::paint(painter, option, index);
    const auto count = index.data(viewCountRole);
    // Headings, the tasks and projects views, and rows made before loading carry no count and end
    // here. A count of 0 is valid and is drawn.
    if (!count.isValid()) return;
    const auto font = calloutFont(option.font);
    const auto selected = option.state.testFlag(QStyle::State_Selected);
    // The view paints its other rows with this same painter, so the font and pen set here must be
    // undone at the end.
    painter->save();
    painter->setFont(font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    const auto area = option.rect.adjusted(6, 0, -8, 0);
    const auto cells = countCells(font, QString::number(count.toLongLong()));
    // QRect's right edge is the last pixel inside, hence the + 1 here and in the start below. With
    // cells 8 wide, "12" ends at 15 and is 16 wide; in an area whose right edge is 191 it starts
    // at 176 and fills 176 to 191.
    const int width = cells.empty() ? 0 : cells.back().second.right() + 1;
    // In a right-to-left layout the trailing end is the left side, so the number starts there; its
    // digits still run from left to right.
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    const int start = rightToLeft ? area.left() : area.right() + 1 - width;
    // The cells give the horizontal places only. Height and top come from the row, so each digit
    // is centred vertically in it.
    for (const auto& [digit, cell] : cells)
        painter->drawText(QRect(start + cell.left(), area.top(), cell.width(), area.height()), Qt::AlignCenter, digit);
    painter->restore();
}

// Returns each character with its cell, counted from x = 0, so that paint can shift the whole
// number to either end. An empty number gives no cells.
std::vector<std::pair<QString, QRect>> SidebarCountDelegate::countCells(const QFont& font, const QString& number)
{
    // Qt has no tabular-figures switch: each digit is centred in a cell as wide as the widest digit.
    const QFontMetrics metrics(font);
    int cell = 0;
    for (char digit = '0'; digit <= '9'; ++digit) cell = std::max(cell, metrics.horizontalAdvance(QChar(digit)));
    std::vector<std::pair<QString, QRect>> cells;
    int x = 0;
    for (const QChar character : number) {
        // If the widest digit takes 9, "111" gets cells at 0, 9 and 18, just as "888" does. A
        // character that is no digit, such as a minus sign, keeps its own width.
        const int width = character.isDigit() ? cell : metrics.horizontalAdvance(character);
        cells.emplace_back(QString(character), QRect(x, 0, width, metrics.height()));
        x += width;
    }
    return cells;
}

namespace {

} // namespace

// Rebuilds the whole sidebar from the model's sections, in their order, and marks the row of the
// view now shown.
void KnowledgeContent::viewSections()
{
    // The property makes this happen once per sidebar. setItemDelegate does not take ownership, so
    // repeated calls would leave one more delegate behind under the sidebar each time.
    if (!sidebar_->property("counted").toBool()) {
        sidebar_->setItemDelegate(new SidebarCountDelegate(sidebar_));
        sidebar_->setProperty("counted", true);
    }
    // Clearing the list and choosing the current row below would otherwise be reported as a change
    // of row, as if the person had picked another view.
    const QSignalBlocker blocker(sidebar_);
    sidebar_->clear();
    for (const auto section : model_.state().sections()) viewSection(section);
}

void KnowledgeContent::viewSection(KnowledgeSection section)
{
    const auto& state = model_.state();
    const auto views = offeredViews(section);
    // A section without views to offer gets no heading either.
    if (views.empty()) return;
    auto* heading = new QListWidgetItem(symbolIcon(sectionSymbol(section)), qt(model_.sectionTitle(section)), sidebar_);
    // Without flags the heading can be neither selected nor reached with the arrow keys, and it
    // carries no viewRole, so it cannot stand for a view.
    heading->setFlags(Qt::NoItemFlags);
    auto font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    heading->setFont(font);
    for (const auto view : views) {
        auto* item = new QListWidgetItem(symbolIcon(systemImage(view)), text(viewTitleKey(view)), sidebar_);
        // The raw value ties the row to its view. A count follows only after loading, so the
        // delegate shows no number for a view whose entries are still unknown.
        item->setData(viewRole, qt(rawValue(view)));
        // The tasks and projects views count in their own panes.
        if (state.loaded && view != KnowledgeView::tasks && view != KnowledgeView::projects)
            item->setData(viewCountRole, static_cast<qlonglong>(model_.count(view)));
        // Clearing the sidebar lost the current row, so it is set again here. If view_ is not
        // among the offered views, no row is marked.
        if (view == view_) sidebar_->setCurrentItem(item);
    }
}

// Appends to rows_, so a heading must be added before the rows that belong under it.
void KnowledgeContent::addHeading(const QString& title)
{
    auto* item = new QListWidgetItem(title, rows_);
    // Enabled but not selectable: the title keeps the normal text colour, yet cannot become part
    // of a selection.
    item->setFlags(Qt::ItemIsEnabled);
    auto font = item->font();
    font.setBold(true);
    item->setFont(font);
}

void KnowledgeContent::emptyRow(const QString& title, std::string_view symbol)
{
    // The content-unavailable look: the symbol large over its title, centred across the row.
    auto* view = unavailableView(symbol, title, rows_);
    // The margins are set before the size hint is read below, so that the height of the item can
    // include them.
    view->setContentsMargins(0, 24, 0, 24);
    auto* item = new QListWidgetItem(rows_);
    item->setFlags(Qt::ItemIsEnabled);
    // Width 0 asks nothing of the list, and the row takes the height the view wants.
    item->setSizeHint(QSize(0, view->sizeHint().height()));
    rows_->setItemWidget(item, view);
}

// Appends a warning row to the list. Without an action there is no button, which is how entryList
// uses it; notesList passes a retry.
void KnowledgeContent::addNotice(const QString& message, const QString& retry, std::function<void()> action)
{
    auto* row = new QWidget(rows_);
    row->setObjectName(QStringLiteral("knowledgeSourceError"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(iconLabel("exclamationmark.triangle", row), 0, Qt::AlignTop);
    auto* label = new QLabel(message, row);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // A copy of the label's palette with one colour replaced, so the other colours still come from
    // the desktop's theme.
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd9, 0x7a, 0x00));
    label->setPalette(palette);
    layout->addWidget(label, 1);
    if (action) {
        auto* button = new QPushButton(retry, row);
        // The action is moved into the connection, so it is tested before this point and must not
        // be used after it.
        connect(button, &QPushButton::clicked, this, std::move(action));
        layout->addWidget(button, 0, Qt::AlignTop);
    }
    auto* item = new QListWidgetItem(rows_);
    item->setFlags(Qt::ItemIsEnabled);
    // A list item does not take its size from the widget set on it. The hint has to be copied by
    // hand, and only after the row has its children, or the row would come out too low.
    item->setSizeHint(row->sizeHint());
    rows_->setItemWidget(item, row);
}

void KnowledgeContent::searchList()
{
    const auto& state = model_.state();
    // The header repeats the text as typed, while the search uses the trimmed term: " toets " is
    // shown with its spaces and searched as "toets".
    const auto typed = search_->text().toStdString();
    const auto term = search_->text().trimmed();
    auto* header = new QListWidgetItem(qt(l10n_.text("KENNISBANK.SEARCH_RESULTS", {{"term", typed}})), rows_);
    header->setFlags(Qt::ItemIsEnabled);
    auto font = header->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    // Notes are searched apart from the entries and stand first, under a heading that appears only
    // when at least one matches.
    const auto notes = model_.searchNotes(term.toStdString());
    if (!notes.empty()) {
        addHeading(text("KENNISBANK.VIEWS.NOTITIES"));
        for (const auto& note : notes) noteCard(note);
    }
    // The result holds pointers to entries, so they are read during this call; addEntryRow copies
    // an entry into the callbacks that live longer.
    const auto found = model_.search(term.toStdString());
    bool entries = false;
    // Only the tenant's own sections: the public tenant shows no school or board matches at all.
    for (const auto section : state.sections()) {
        // The heading waits for the first match, so a section without matches shows no title.
        bool titled = false;
        for (const auto* entry : found) {
            // The results are walked once per section, which groups them in the order of the
            // sections and keeps the search's own order within each.
            if (entry->section != section) continue;
            if (!titled) addHeading(qt(model_.sectionTitle(section)));
            titled = true;
            entries = true;
            addEntryRow(*entry, text(viewTitleKey(entry->view)));
        }
    }
    // This tests what was shown, not whether found is empty: a match in a section outside
    // state.sections() adds no row, and the message must still appear.
    if (notes.empty() && !entries) {
        emptyRow(qt(l10n_.text("KENNISBANK.NO_RESULTS", {{"term", typed}})), "magnifyingglass");
    }
}

// Fills the filter bar and then the list. The tags come from all notes, the shown notes have
// already been filtered and sorted, and the choices themselves live in noteTag_ and noteSort_, so
// the boxes can be refilled at each redraw.
void KnowledgeContent::notesList(const std::vector<std::pair<QString, int>>& tags, const std::vector<PersonalKnowledgeNote>& shown)
{
    const auto& state = model_.state();
    noteTagTitle_->setText(text("DOCUMENTATIE.PERSONAL.FILTER_TAGS"));
    noteTagBox_->clear();
    noteTagBox_->setToolTip(text("DOCUMENTATIE.PERSONAL.FILTER_TAGS"));
    noteTagBox_->setAccessibleName(text("DOCUMENTATIE.PERSONAL.FILTER_TAGS"));
    noteTagBox_->addItem(text("DOCUMENTATIE.PERSONAL.ALL_ITEMS"), QString());
    // The label carries the count, as in "Toets (2)", while the item's data is the bare tag, which
    // is what noteTag_ is looked up by.
    for (const auto& [tag, count] : tags) noteTagBox_->addItem(QStringLiteral("%1 (%2)").arg(tag).arg(count), tag);
    noteTagBox_->addItem(text("DOCUMENTATIE.PERSONAL.UNTAGGED"), qt(untaggedNoteTag));
    noteTagBox_->setCurrentIndex(std::max(0, noteTagBox_->findData(qt(noteTag_))));
    noteSortTitle_->setText(text("DOCUMENTATIE.PERSONAL.SORT"));
    noteSortBox_->clear();
    noteSortBox_->setToolTip(text("DOCUMENTATIE.PERSONAL.SORT"));
    noteSortBox_->setAccessibleName(text("DOCUMENTATIE.PERSONAL.SORT"));
    noteSortBox_->addItem(text("DOCUMENTATIE.PERSONAL.SORT_UPDATED"), QStringLiteral("updated"));
    noteSortBox_->addItem(text("DOCUMENTATIE.PERSONAL.SORT_CREATED"), QStringLiteral("created"));
    noteSortBox_->addItem(text("DOCUMENTATIE.PERSONAL.SORT_TITLE"), QStringLiteral("title"));
    // findData gives -1 for a value it does not know, and max turns that into 0, the row that
    // sorts by last update.
    noteSortBox_->setCurrentIndex(std::max(0, noteSortBox_->findData(qt(noteSort_))));
    // One result has a text of its own; zero uses the text with a number, like two or more.
    resultCount_->setText(shown.size() == 1 ? text("DOCUMENTATIE.PERSONAL.RESULT_COUNT_ONE")
                                            : qt(l10n_.text("DOCUMENTATIE.PERSONAL.RESULT_COUNT", {{"count", std::to_string(shown.size())}})));
    // fillRows hides the bar before each redraw, so the notes view has to show it again.
    filters_->show();
    filterDivider_->show();

    auto* intro = new QListWidgetItem(text(NativeBrand::current().isSchool() ? "DOCUMENTATIE.TAB_INTRO.PERSONAL"
                                                                             : "DOCUMENTATIE.TAB_INTRO.PERSONAL_ORGANIZATION"),
                                      rows_);
    intro->setFlags(Qt::ItemIsEnabled);
    intro->setForeground(palette().color(QPalette::PlaceholderText));
    const auto failed = model_.errors().find("notes");
    // A failed load does not replace the list: the notice with its retry stands above whatever
    // notes the model still has.
    if (failed != model_.errors().end())
        addNotice(qt(failed->second), text("DOCUMENTATIE.PERSONAL.RETRY"),
                  [this] { startTask([](KnowledgeContent& content) { content.model_.loadNotes(); }); });
    for (const auto& note : shown) noteCard(note);
    // After a failure an empty list says nothing about whether notes exist, so the notice stands
    // alone. Otherwise the message tells having no notes at all from a tag that matches none.
    if (shown.empty() && failed == model_.errors().end())
        emptyRow(text(state.notes.empty() ? "DOCUMENTATIE.PERSONAL.EMPTY" : "DOCUMENTATIE.PERSONAL.NO_MATCHES"));
}

// Three parts under each other: the pinned entries, the notes updated last, and a button to the
// notes view. Each of the first two says so when it has nothing to show.
void KnowledgeContent::overviewList()
{
    const auto& state = model_.state();
    addHeading(text("KENNISBANK.PINNED"));
    const auto pinned = model_.entries(KnowledgeView::overview);
    for (const auto& entry : pinned)
        addEntryRow(entry, qt(model_.sectionTitle(entry.section)));
    if (pinned.empty()) {
        auto* none = new QListWidgetItem(text("KENNISBANK.PINNED_EMPTY"), rows_);
        none->setFlags(Qt::ItemIsEnabled);
        none->setForeground(palette().color(QPalette::PlaceholderText));
    }
    addHeading(text("KENNISBANK.RECENT_NOTES"));
    // A copy, since sorting and cutting it must leave the model's notes as they are.
    auto recent = state.notes;
    std::ranges::stable_sort(recent, std::greater<>(), &PersonalKnowledgeNote::updatedAt);
    // The test keeps resize from padding a short list with blank notes: five notes become three,
    // two stay two.
    if (recent.size() > 3) recent.resize(3);
    for (const auto& note : recent) noteCard(note);
    if (state.notes.empty()) {
        auto* none = new QListWidgetItem(text("DOCUMENTATIE.PERSONAL.EMPTY"), rows_);
        none->setFlags(Qt::ItemIsEnabled);
        none->setForeground(palette().color(QPalette::PlaceholderText));
    }
    auto* row = new QWidget(rows_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* all = new QPushButton(text("KENNISBANK.ALL_NOTES"), row);
    all->setObjectName(QStringLiteral("knowledgeAllNotes"));
    connect(all, &QPushButton::clicked, this, [this] {
        // Runs after the click has been dealt with, because the button stands in rows_, which a
        // redraw clears.
        QTimer::singleShot(0, this, [this] { showView(KnowledgeView::notes); });
    });
    layout->addWidget(all);
    layout->addStretch(1);
    auto* item = new QListWidgetItem(rows_);
    item->setFlags(Qt::ItemIsEnabled);
    item->setSizeHint(row->sizeHint());
    rows_->setItemWidget(item, row);
}

// Shows the news cards on a scrolling page beside rows_. The page stays while its column is
// replaced at each call; at the end it may scroll once to an item that was asked for.
void KnowledgeContent::newsScroll(const std::vector<KnowledgeEntry>& items)
{
    if (!newsPage_) {
        newsPage_ = new QScrollArea(rows_->parentWidget());
        newsPage_->setObjectName(QStringLiteral("knowledgeNews"));
        newsPage_->setWidgetResizable(true);
        newsPage_->setFrameShape(QFrame::NoFrame);
        static_cast<QBoxLayout*>(rows_->parentWidget()->layout())->addWidget(newsPage_, 1);
    }
    // A new column each time: the cards follow the model and the category at once.
    auto* canvas = newsColumn(items);
    // Later, not now: the redraw may come from a press on one of the old cards or the picker.
    if (auto* old = newsPage_->takeWidget()) {
        old->hide();
        // takeWidget hands ownership back, so the old column would stay in memory if it were not
        // deleted here.
        old->deleteLater();
    }
    newsPage_->setWidget(canvas);
    rows_->hide();
    newsPage_->show();
    // The exchange clears the pending mark, so one request scrolls once and a later redraw leaves
    // the reader where they are. Without a target the mark is not touched, as the first test
    // already ends the condition.
    if (!scrollTarget_ || !std::exchange(scrollPending_, false)) return;
    // Once the cards have their places: the opened item at the top, then the target is spent.
    QTimer::singleShot(0, newsPage_, [this, name = QStringLiteral("nieuws-") + qt(*std::exchange(scrollTarget_, std::nullopt))] {
        // The column is looked up when the timer fires, since another redraw may have replaced it
        // in the meantime.
        if (!newsPage_->widget()) return;
        // The card is found by its object name, "nieuws-" followed by the target. If it has no
        // card, for instance because the chosen category leaves it out, the page stays where it
        // is.
        auto* card = newsPage_->widget()->findChild<QWidget*>(name);
        if (!card) return;
        // Scrolled to, not jumped to: the reader sees where the item lies among the others. One
        // animation for the bar, so a newer target takes over from a running one.
        auto* bar = newsPage_->verticalScrollBar();
        // The animation is a child of the scroll bar and found by name, so it survives the
        // replacement of the column and is made once.
        auto* scroll = bar->findChild<QPropertyAnimation*>(QStringLiteral("newsScroll"));
        if (!scroll) {
            scroll = new QPropertyAnimation(bar, "value", bar);
            scroll->setObjectName(QStringLiteral("newsScroll"));
            scroll->setDuration(250);
            scroll->setEasingCurve(QEasingCurve::InOutQuad);
        }
        scroll->stop();
        // Starting from the bar's present value lets a new target take over halfway without a
        // jump.
        scroll->setStartValue(bar->value());
        // The bar cannot pass its maximum: for a card at 900 with a maximum of 600 the animation
        // ends at 600, instead of running on after the bar has stopped.
        scroll->setEndValue(std::min(card->mapTo(newsPage_->widget(), QPoint(0, 0)).y(), bar->maximum()));
        scroll->start();
    });
}

// Needs newsPage_ to exist, since it becomes the canvas's parent; newsScroll makes it first.
QWidget* KnowledgeContent::newsColumn(const std::vector<KnowledgeEntry>& items)
{
    auto* canvas = new QWidget(newsPage_);
    auto* centred = new QHBoxLayout(canvas);
    centred->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("knowledgeNewsColumn"));
    // Beyond this width the layout centres the column: a page 1080 wide leaves 1040 within the
    // margins, so 60 stays free on either side.
    column->setMaximumWidth(920);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    newsList(items, *stack, column);
    stack->addStretch(1);
    centred->addWidget(column, 1);
    return canvas;
}

// Adds the category picker, then a card for each item that has content, then an empty message if
// the list holds no items. Nothing is kept from the previous column, as the picker is made anew
// too.
void KnowledgeContent::newsList(const std::vector<KnowledgeEntry>& items, QBoxLayout& column, QWidget* parent)
{
    // The categories at their own size, titled as a picker is, at the top of the column; they stay
    // when no item is left, so the way back to all categories is always there.
    auto* categories = new QWidget(parent);
    categories->setObjectName(QStringLiteral("knowledgeNewsCategories"));
    auto* row = new QHBoxLayout(categories);
    row->setContentsMargins(0, 0, 0, 0);
    categoryTitle_ = new QLabel(text("KENNISBANK.CATEGORY"), categories);
    categoryTitle_->setObjectName(QStringLiteral("knowledgeCategoryTitle"));
    categoryTitle_->setTextFormat(Qt::PlainText);
    category_ = new SegmentedPicker(categories);
    category_->setObjectName(QStringLiteral("knowledgeCategory"));
    categoryTitle_->setBuddy(category_);
    category_->addItem(text("KENNISBANK.ALL"), QString());
    // The label is translated, but the data is the value that matchesNewsCategory compares with an
    // entry's "categorie", so it must stay the same in every language.
    category_->addItem(text("NIEUWS.FILTER_NEWS"), QStringLiteral("Nieuws"));
    category_->addItem(text("NIEUWS.FILTER_UPDATES"), QStringLiteral("Update"));
    category_->setCurrentIndex(std::max(0, category_->findData(qt(newsCategory_))));
    category_->setToolTip(text("KENNISBANK.CATEGORY"));
    category_->setAccessibleName(text("KENNISBANK.CATEGORY"));
    // The handler holds on to its own picker, since category_ points to the next one as soon as
    // fillRows has built it.
    connect(category_, &SegmentedPicker::activated, this, [this, picker = category_](int index) {
        newsCategory_ = picker->itemData(index).toString().toStdString();
        // This redraw runs while the picker is still sending its signal. That works because
        // newsScroll hides the old column and leaves its deletion for later.
        fillRows();
    });
    row->addWidget(categoryTitle_);
    row->addWidget(category_);
    row->addStretch(1);
    column.addWidget(categories);
    // Numbered in the filtered list, so an item without content keeps the pictures alternating.
    for (std::size_t number = 0; number < items.size(); ++number)
        if (items[number].content && makeNewsCard_) column.addWidget(makeNewsCard_(*items[number].content, number % 2 == 0, parent));
    // Tests the filtered list, so it also appears when the chosen category has no news.
    if (items.empty()) {
        auto* empty = new QWidget(parent);
        empty->setObjectName(QStringLiteral("knowledgeNewsEmpty"));
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 60, 0, 0);
        auto* symbol = new QLabel(empty);
        symbol->setPixmap(symbolIcon("newspaper").pixmap(48, 48));
        symbol->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbol);
        auto* title = new QLabel(text("NIEUWS.NO_NEWS"), empty);
        title->setAlignment(Qt::AlignCenter);
        title->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(title);
        column.addWidget(empty);
    }
}

// Redraws the screen for the current view, search text and model state. Plain lists go into rows_,
// while tasks, projects, news and media have pages beside it in the same layout; so the other
// pages are put away first and one is brought forward. The order of the returns below decides
// which views the search replaces.
void KnowledgeContent::fillRows()
{
    // Clearing also removes the widgets set on the items, so no code may keep a pointer to a row
    // across a redraw.
    rows_->clear();
    // Selection is off unless entryList turns it on, so it does not linger when another view uses
    // the same list.
    rows_->setSelectionMode(QAbstractItemView::NoSelection);
    rows_->show();
    heading_->show();
    // These pages are made at their first use, so each may still be null.
    if (projectsPage_) projectsPage_->hide();
    if (newsPage_) newsPage_->hide();
    if (mediaPage_) mediaPage_->hide();
    // Only the notes view shows the filter bar and its divider.
    filters_->hide();
    filterDivider_->hide();
    const auto& state = model_.state();
    newNote_->setVisible(view_ == KnowledgeView::notes);
    // Before loading has finished there is just the title and the loading sign; returning here
    // keeps an unfilled model from being shown as an empty view.
    if (!state.loaded) {
        heading_->setText(text(viewTitleKey(view_)));
        // The tasks pane is not among the pages hidden above, so this early return has to hide it
        // itself.
        if (tasksPane_) tasksPane_->hide();
        rows_->hide();
        loading_->setAccessibleName(text("KENNISBANK.LOADING"));
        loading_->show();
        return;
    }
    loading_->hide();
    // The tasks view is a pane of its own, which the search text filters.
    const bool tasks = view_ == KnowledgeView::tasks;
    // Made when the view is first opened and merely hidden afterwards, so the pane keeps its own
    // state between visits.
    if (tasks && !tasksPane_) {
        tasksPane_ = new KnowledgeTasksPane(model_.tasks(), taskBadge_, l10n_, rows_->parentWidget());
        static_cast<QVBoxLayout*>(rows_->parentWidget()->layout())->addWidget(tasksPane_, 1);
        // Connected in the branch that makes the pane, so it happens once; repeated at each
        // redraw, the connections would pile up.
        connect(&model_.tasks(), &NativeTakenModel::changed, this, [this] { refresh_->setEnabled(!busy()); });
    }
    rows_->setVisible(!tasks);
    if (tasksPane_) tasksPane_->setVisible(tasks);
    if (tasks) {
        heading_->setText(text("KENNISBANK.VIEWS.TAKEN"));
        // The pane gets the search text at each redraw. The return comes before the test for
        // searching, so typed text narrows the tasks instead of opening the list of results.
        tasksPane_->setSearch(search_->text());
        return;
    }
    // The projects view is the cloud projects' own page, which the search does not reach.
    const bool projects = view_ == KnowledgeView::projects && makeProjectsPage_;
    // Without a makeProjectsPage_ callback projects is false, and the view goes on to the search
    // test and the switch below like the others.
    if (projects && !projectsPage_) {
        projectsPage_ = makeProjectsPage_(rows_->parentWidget());
        static_cast<QBoxLayout*>(rows_->parentWidget()->layout())->addWidget(projectsPage_, 1);
    }
    rows_->setVisible(!projects);
    heading_->setVisible(!projects);
    if (projectsPage_) projectsPage_->setVisible(projects);
    if (projects) return;
    // Reached by the remaining views, so a search replaces news, media, notes and entry lists
    // alike.
    if (searching()) {
        // The results stand instead of the view, under their own header: the view's title would head them.
        heading_->hide();
        searchList();
        return;
    }
    heading_->setText(text(viewTitleKey(view_)));
    switch (view_) {
    case KnowledgeView::notes: notesView(); return;
    case KnowledgeView::overview: overviewList(); return;
    case KnowledgeView::schoolDepartments: departmentsList(); return;
    case KnowledgeView::latest: newViewFrame(); return;
    case KnowledgeView::videos:
    case KnowledgeView::courses: mediaFrame(viewEntries()); return;
    case KnowledgeView::news: {
        auto entries = model_.entries(view_);
        // The filtering is done on a local list before newsScroll sees it, so the cards and the
        // empty message both follow the chosen category.
        std::erase_if(entries, [&](const KnowledgeEntry& entry) { return !matchesNewsCategory(entry); });
        newsScroll(entries);
        return;
    }
    default:
        entryList(model_.entries(view_));
        return;
    }
}

std::vector<KnowledgeEntry> KnowledgeContent::viewEntries() const
{
    auto entries = model_.entries(view_);
    // The chosen category is applied to the videos alone; it stays stored while the courses are
    // shown and counts again on return.
    if (view_ == KnowledgeView::videos && !videoCategory_.empty())
        std::erase_if(entries, [&](const KnowledgeEntry& entry) {
            const auto* category = textMember(entry.data, "categorie");
            // Once a category is chosen, a video without one is left out, as is one spelled
            // differently.
            return !category || *category != videoCategory_;
        });
    return entries;
}

void KnowledgeContent::notesView()
{
    const auto& notes = model_.state().notes;
    // The tags are counted over the whole set of notes and not the filtered one, so choosing a tag
    // does not remove the others from the box.
    notesList(noteTagList(notes), filteredNotes(notes, "", noteTag_, noteSort_));
}

void KnowledgeContent::entryList(const std::vector<KnowledgeEntry>& entries)
{
    // Documents, assistants, templates and links of the school and the board: the failure of
    // their source above whatever the list still holds.
    const auto source = [&]() -> std::string {
        // Translates the view into the key under which the model files a source's failure. School
        // and board views of the same kind share one source, and views not named here count as
        // links.
        switch (view_) {
        case KnowledgeView::schoolDocuments:
        case KnowledgeView::boardDocuments: return "documents";
        case KnowledgeView::schoolAssistants:
        case KnowledgeView::boardAssistants: return "assistants";
        case KnowledgeView::schoolTemplates:
        case KnowledgeView::boardTemplates: return "templates";
        default: return "links";
        }
    }();
    if (const auto failed = model_.errors().find(source); failed != model_.errors().end()) addNotice(qt(failed->second));
    // These lists select their rows by key; Return opens the selection.
    rows_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const auto& entry : entries) addEntryRow(entry);
    if (entries.empty()) emptyRow(text("KENNISBANK.EMPTY_VIEW"));
}

// Builds one row for an entry, for the lists, the search, the overview and the departments. The
// context is a text the caller supplies for the second line, such as the name of the view or
// section the entry comes from.
void KnowledgeContent::addEntryRow(const KnowledgeEntry& entry, const QString& context)
{
    auto* row = new QWidget(rows_);
    row->setObjectName(qt(entry.key));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(10);
    // The entry's symbol in the accent colour, 26 wide, left out of the accessible tree.
    auto* symbol = new QLabel(row);
    symbol->setObjectName(QStringLiteral("entrySymbol"));
    showSymbol(symbol, entry.systemImage, 22, QPalette::Highlight);
    symbol->setFixedSize(26, 26);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setAccessibleName({});
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(qt(entry.title), row);
    title->setTextFormat(Qt::PlainText);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    texts->addWidget(title);
    // An entry without a secondary text gets no second label, so its row is lower rather than half
    // empty.
    if (const auto secondary = entrySecondaryText(entry, context, text("COURSE_PREVIEW.BADGE")); !secondary.isEmpty()) {
        auto* label = mutedLabel(secondary, row);
        label->setObjectName(QStringLiteral("entrySecondary"));
        // At most two lines keep the rows even; the sheet shows the whole text.
        label->setWordWrap(true);
        // Two lines of the label's own font: at a line spacing of 17 the label stops at 34. The
        // tooltip holds the full text.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2);
        label->setToolTip(secondary);
        texts->addWidget(label);
    }
    layout->addLayout(texts, 1);
    // Icon, checked state, tooltip and menu text all come from this one reading, so they cannot
    // disagree within a row.
    const bool pinned = model_.state().pins.contains(entry.key);
    auto* pin = new QToolButton(row);
    pin->setObjectName(QStringLiteral("pin"));
    pin->setAutoRaise(true);
    pin->setCheckable(true);
    pin->setChecked(pinned);
    pin->setIcon(symbolIcon(pinned ? "pin.fill" : "pin"));
    pin->setToolTip(text(pinned ? "KENNISBANK.UNPIN" : "KENNISBANK.PIN"));
    // The title is part of the name, because a screen reader would otherwise read the same word
    // for the pin of each row.
    pin->setAccessibleName(text(pinned ? "KENNISBANK.UNPIN" : "KENNISBANK.PIN") + QStringLiteral(" ") + qt(entry.title));
    // The entry is captured by value: the list it came from is often local to the caller and gone
    // before the button is pressed.
    connect(pin, &QToolButton::clicked, this, [this, entry] { model_.toggleFavorite(entry); });
    layout->addWidget(pin, 0, Qt::AlignTop);
    // A double-click and the menu's Open open the entry; one that has nothing to open does nothing.
    row->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* openAction = new QAction(text("COMMON.OPEN"), row);
    connect(openAction, &QAction::triggered, this, [this, entry] { open(entry); });
    row->addAction(openAction);
    // The row is the filter's parent, so the filter needs no clearing up of its own.
    row->installEventFilter(new DoubleClickFilter([this, entry] { open(entry); }, row));
    auto* pinAction = new QAction(text(pinned ? "KENNISBANK.UNPIN" : "KENNISBANK.PIN"), row);
    connect(pinAction, &QAction::triggered, this, [this, entry] { model_.toggleFavorite(entry); });
    row->addAction(pinAction);
    auto* item = new QListWidgetItem(rows_);
    item->setData(entryKeyRole, qt(entry.key));
    item->setSizeHint(row->sizeHint());
    rows_->setItemWidget(item, row);
}

bool KnowledgeContent::matchesNewsCategory(const KnowledgeEntry& entry) const
{
    if (newsCategory_.empty()) return true;
    const auto* category = textMember(entry.data, "categorie");
    // With a category chosen, an entry that has none does not match. The comparison is exact,
    // against the data of the picker's items.
    return category && *category == newsCategory_;
}

void KnowledgeContent::departmentsList()
{
    for (const auto& [name, members] : model_.departmentGroups()) {
        addHeading(qt(name));
        // Each entry says which of the school's views it comes from.
        for (const auto& entry : members) addEntryRow(entry, text(viewTitleKey(entry.view)));
        // A department without entries keeps its heading and says that it is empty, so it does not
        // seem to be missing.
        if (members.empty()) {
            auto* none = new QListWidgetItem(text("KENNISBANK.DEPARTMENT_EMPTY"), rows_);
            none->setFlags(Qt::ItemIsEnabled);
            none->setForeground(palette().color(QPalette::PlaceholderText));
        }
    }
}

// Builds one row for a note, used by the notes view, the search and the overview. It takes the
// note by reference, but its buttons, menu and double-click each keep a copy, as the caller's list
// may not last.
void KnowledgeContent::noteCard(const PersonalKnowledgeNote& note)
{
    auto* row = new QWidget(rows_);
    row->setObjectName(qt("note:" + note.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(10);
    // Notes from a chat or from speech have their own symbol; any other source gets the pencil.
    const auto* symbol = note.source == "chat" ? "bubble.left" : note.source == "voice" ? "mic" : "square.and.pencil";
    auto* source = new QLabel(row);
    source->setObjectName(QStringLiteral("noteSource"));
    showSymbol(source, symbol, 22, QPalette::Highlight);
    source->setFixedSize(26, 26);
    source->setAlignment(Qt::AlignCenter);
    // The source is the last part of the text key: "voice" is looked up as
    // DOCUMENTATIE.PERSONAL.SOURCE.voice.
    source->setToolTip(text("DOCUMENTATIE.PERSONAL.SOURCE." + note.source));
    layout->addWidget(source, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(qt(note.title), row);
    title->setTextFormat(Qt::PlainText);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    texts->addWidget(title);
    auto* summaryLabel = mutedLabel(notePreviewText(qt(note.content)), row);
    summaryLabel->setObjectName(QStringLiteral("notePreview"));
    summaryLabel->setWordWrap(true);
    // At most two lines of the preview.
    summaryLabel->setMaximumHeight(summaryLabel->fontMetrics().lineSpacing() * 2);
    texts->addWidget(summaryLabel);
    // The line is written in the chosen language, or in Dutch as long as none is set. An empty
    // line adds no label.
    if (const auto meta = noteMetaLine(note, l10n_.language() ? l10n_.language()->value() : std::string("nl")); !meta.isEmpty()) {
        auto* metaLabel = mutedLabel(meta, row);
        metaLabel->setObjectName(QStringLiteral("noteMeta"));
        auto small = metaLabel->font();
        // Scaled from the label's own font, so 10 points become 9 and the line stays below the
        // preview in weight.
        small.setPointSizeF(small.pointSizeF() * 0.9);
        metaLabel->setFont(small);
        texts->addWidget(metaLabel);
    }
    layout->addLayout(texts, 1);
    auto* edit = new QToolButton(row);
    edit->setObjectName(QStringLiteral("noteEdit"));
    edit->setAutoRaise(true);
    edit->setIcon(symbolIcon("pencil"));
    edit->setToolTip(text("COMMON.EDIT"));
    edit->setAccessibleName(text("COMMON.EDIT") + QStringLiteral(" ") + qt(note.title));
    connect(edit, &QToolButton::clicked, this, [this, note] { editNote(note); });
    layout->addWidget(edit, 0, Qt::AlignTop);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("noteDelete"));
    remove->setAutoRaise(true);
    remove->setIcon(symbolIcon("trash"));
    remove->setToolTip(text("COMMON.DELETE"));
    remove->setAccessibleName(text("COMMON.DELETE") + QStringLiteral(" ") + qt(note.title));
    connect(remove, &QToolButton::clicked, this, [this, note] { askDeleteNote(note); });
    layout->addWidget(remove, 0, Qt::AlignTop);
    auto* item = new QListWidgetItem(rows_);
    // Unlike an entry row, this item gets no entryKeyRole, so a note does not pass for an entry.
    item->setSizeHint(row->sizeHint());
    row->installEventFilter(new DoubleClickFilter([this, note] { openNote(note); }, row));
    noteMenu(*row, note);
    rows_->setItemWidget(item, row);
}

// Offers the same three actions as the double-click and the two buttons of the row, with their own
// copies of the note. The row owns the actions, so they go when the list is redrawn.
void KnowledgeContent::noteMenu(QWidget& row, const PersonalKnowledgeNote& note)
{
    // With this policy Qt builds the menu from the actions added to the row, in the order in which
    // they are added below.
    row.setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* openAction = new QAction(text("COMMON.OPEN"), &row);
    connect(openAction, &QAction::triggered, this, [this, note] { openNote(note); });
    auto* editAction = new QAction(text("COMMON.EDIT"), &row);
    connect(editAction, &QAction::triggered, this, [this, note] { editNote(note); });
    auto* deleteAction = new QAction(text("COMMON.DELETE"), &row);
    deleteAction->setObjectName(QStringLiteral("noteDeleteAction"));
    connect(deleteAction, &QAction::triggered, this, [this, note] { askDeleteNote(note); });
    row.addActions({openAction, editAction, deleteAction});
}

} // namespace Korvane
