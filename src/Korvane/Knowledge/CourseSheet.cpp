// How the course sheet lists its skills, ticks skills and opens their videos and quizzes.

#include "Korvane/Knowledge/CourseSheet.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Knowledge/CourseModel.h"
#include "Korvane/Knowledge/CourseSkills.h"
#include "Korvane/Localisation/InterfaceLocale.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {
namespace {

// Builds the dialog for one course, a flat checklist with a tick and sometimes a play button on
// each row, and keeps it in step with the course model. The constructor leaves only a busy bar
// showing; attach connects the model, shows the list and starts the load. From then on each change
// of the model runs sync, which writes the model's state into the widgets. A click takes the
// opposite path: the delegate sets the check state, the item-change handler asks the model to
// toggle, and sync puts the stored state back. The syncing_ flag keeps these two directions from
// feeding each other.
constexpr int tickSize = 18;
constexpr int depthIndent = 16;
// Qt::UserRole itself holds the skill's id in the same column, so the depth needs a role of its
// own.
constexpr int depthRole = Qt::UserRole + 1;

// A skill's tick is its symbol: a green filled check when ticked, an open circle in the secondary
// colour when not, drawn disabled while a change is saved. A click on it ticks or unticks. The title
// after it stands in by 16 points for every level of the skill's depth.
class SkillTickDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Swaps the style's check box for a drawn symbol placed as the row's icon. The base class
    // paints from these options and editorEvent calls this method too, so the painted tick and the
    // clickable area come from one layout.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != 0) return;
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The parent is the tree given at construction; its palette and pixel ratio keep the
        // symbol in the tree's colours and sharp on a scaled screen. Without a widget as parent,
        // the option's palette and a ratio of 1 stand in.
        const auto* view = qobject_cast<const QWidget*>(parent());
        const auto& colours = view ? view->palette() : option->palette;
        const auto ratio = view ? view->devicePixelRatioF() : 1.0;
        const auto symbol = ticked ? "checkmark.circle.fill" : "circle";
        const auto colour = ticked ? Appearance::tone(Appearance::Tone::success, colours) : colours.color(QPalette::PlaceholderText);
        auto tick = symbolPixmap(symbol, tickSize, colour, ratio);
        // sync takes the checkable flag away while the model is busy. The row stays enabled, so
        // the title keeps its normal look and just the tick fades.
        if (!(index.flags() & Qt::ItemIsUserCheckable)) {
            auto* style = view ? view->style() : QApplication::style();
            tick = style->generatedIconPixmap(QIcon::Disabled, tick, option);
        }
        // The indent is blank room after the tick, so the title moves and the tick stays.
        const int indent = depthIndent * std::max(0, index.data(depthRole).toInt());
        // Sized in device pixels: at depth 2 and ratio 2 the indent is 32, so 50 by 18 points
        // becomes 100 by 36 pixels. Setting the ratio on the pixmap next lets the painter below
        // work in points.
        QPixmap shown(QSize(tickSize + indent, tickSize) * ratio);
        shown.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined, so it must be cleared before the tick is drawn on
        // it.
        shown.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is copied into the icon.
            QPainter painter(&shown);
            const bool leftToRight = option->direction != Qt::RightToLeft;
            // Read from right to left, the tick goes to the right edge and the blank room to its
            // left, again between tick and title.
            painter.drawPixmap(leftToRight ? 0 : indent, 0, tick);
        }
        // With this feature left on, the style would draw its own check box beside the symbol.
        option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = QIcon(shown);
        // The same size in points as the pixmap, so the icon is not scaled down and the title
        // starts after the indent.
        option->decorationSize = QSize(tickSize + indent, tickSize);
    }

    // Takes the place of the base class's check handling, which looks for the click in the style's
    // check box that initStyleOption removes. Returning false leaves the event to the view.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        // The checkable flag is gone while the model is busy, so a click then changes nothing.
        if (index.column() != 0 || !(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled)) return false;
        // The cast to a mouse event further down relies on this test.
        if (event->type() != QEvent::MouseButtonRelease) return false;
        // The option passed in is const and lacks the symbol, so a copy is filled as for painting
        // before the style is asked where the icon lies.
        QStyleOptionViewItem shown(option);
        initStyleOption(&shown, index);
        const auto* widget = option.widget;
        auto* style = widget ? widget->style() : QApplication::style();
        auto symbol = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &shown, widget);
        // Only the tick itself answers, not the indent after it.
        if (shown.direction == Qt::RightToLeft) symbol.setLeft(symbol.right() - tickSize);
        else symbol.setWidth(tickSize);
        // At depth 2 the icon is 50 points wide, yet from left to right a click counts only in its
        // first 18.
        if (!symbol.contains(static_cast<QMouseEvent*>(event)->position().toPoint())) return false;
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // This write emits itemChanged, which leads to the model's toggle and then to sync. The
        // value is a request: the box ends up showing what the model holds.
        return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

} // namespace

// Everything but the header and the busy bar goes into body_, which stays hidden until attach. The
// entry is only read here, and the language is copied, but l10n is kept by reference and must
// outlive the sheet.
CourseSheet::CourseSheet(const KnowledgeEntry& entry, const std::string& language, L10n& l10n, QWidget* parent)
    : QDialog(parent), l10n_(l10n), language_(language)
{
    setObjectName(QStringLiteral("courseSheet"));
    setWindowTitle(qt(entry.title));
    setMinimumSize(620, 560);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(qt(entry.title), this);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    // A label guesses at rich text by default; plain text shows any markup in a title as it was
    // typed.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    header->addWidget(title);
    if (entry.preview) {
        auto* badge = new QLabel(qt(l10n.text("COURSE_PREVIEW.BADGE")), this);
        badge->setObjectName(QStringLiteral("previewBadge"));
        // The shade is worked out against the window's background, and both places marked %1 in
        // the style sheet take it, so text and border match.
        const auto orange = Appearance::legible(QColor(0xc3, 0x5a, 0x00), palette().color(QPalette::Window)).name();
        badge->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %1; border-radius: 4px; padding: 1px 6px;").arg(orange));
        header->addWidget(badge);
    }
    header->addStretch(1);
    auto* close = new QPushButton(qt(l10n.text("COMMON.CLOSE")), this);
    close->setObjectName(QStringLiteral("courseClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("courseDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    // Until the course model exists a progress fills the sheet; the list stands in its place then.
    waiting_ = new QProgressBar(this);
    waiting_->setObjectName(QStringLiteral("courseWaiting"));
    // An empty range makes the bar run without an end, as there is no amount to show.
    waiting_->setRange(0, 0);
    waiting_->setTextVisible(false);
    waiting_->setMaximumWidth(240);
    // The bar and body_ have the same stretch and are not shown together, so whichever is visible
    // takes the room below the divider.
    layout->addWidget(waiting_, 1, Qt::AlignCenter);
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("courseBody"));
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    body_->hide();
    layout->addWidget(body_, 1);
    if (!entry.description.empty()) {
        auto* description = new QLabel(qt(entry.description), this);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setForegroundRole(QPalette::PlaceholderText);
        bodyLayout->addWidget(description);
    }
    // A failure reads in orange after its warning symbol; a notice stands alone.
    auto* messageRow = new QHBoxLayout;
    messageSymbol_ = new QLabel(this);
    messageSymbol_->setObjectName(QStringLiteral("courseMessageSymbol"));
    messageSymbol_->setPixmap(symbolPixmap("exclamationmark.triangle", 16, warningColours().color(QPalette::WindowText), devicePixelRatioF()));
    messageSymbol_->hide();
    messageRow->addWidget(messageSymbol_, 0, Qt::AlignTop);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("courseMessage"));
    message_->setWordWrap(true);
    message_->hide();
    messageRow->addWidget(message_, 1);
    bodyLayout->addLayout(messageRow);

    emptyBox_ = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(emptyBox_);
    auto* emptySymbol = new QLabel(emptyBox_);
    emptySymbol->setObjectName(QStringLiteral("courseEmptySymbol"));
    emptySymbol->setPixmap(symbolPixmap("graduationcap", 32, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    emptySymbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptySymbol);
    // The markup here makes the title bold, so both translated texts are escaped to keep their own
    // characters literal.
    empty_ = new QLabel(QStringLiteral("<b>%1</b><br>%2")
                            .arg(qt(l10n.text("DOCUMENTATIE_DETAIL.NO_COURSE")).toHtmlEscaped(),
                                 qt(l10n.text("DOCUMENTATIE_DETAIL.NO_COURSE_DESC")).toHtmlEscaped()),
                        this);
    empty_->setObjectName(QStringLiteral("courseEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(empty_);
    bodyLayout->addWidget(emptyBox_);

    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("courseProgress"));
    auto progressFont = progress_->font();
    progressFont.setBold(true);
    progress_->setFont(progressFont);
    bodyLayout->addWidget(progress_);
    skills_ = new QTreeWidget(this);
    skills_->setObjectName(QStringLiteral("courseSkills"));
    skills_->setHeaderHidden(true);
    skills_->setColumnCount(2);
    // A flat checklist: every skill a row of its own, none folded under another.
    skills_->setIndentation(0);
    skills_->setRootIsDecorated(false);
    skills_->setItemsExpandable(false);
    // The tree does not take ownership of a delegate, so the parent given here frees it. The
    // delegate also reads palette, style and pixel ratio from that parent.
    skills_->setItemDelegate(new SkillTickDelegate(skills_));
    // With the last column no longer stretching, the titles take the spare width and the second
    // column is only as wide as its play buttons.
    skills_->header()->setStretchLastSection(false);
    skills_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    skills_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    skills_->installEventFilter(this);
    bodyLayout->addWidget(skills_, 1);

    certificate_ = new QPushButton(qt(l10n.text("DOCUMENTATIE_DETAIL.REQUEST_CERTIFICATE_LABEL")), this);
    certificate_->setObjectName(QStringLiteral("courseCertificate"));
    certificate_->hide();
    bodyLayout->addWidget(certificate_, 0, Qt::AlignLeading);
}

bool CourseSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == skills_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        // A row's Enter must not reach the dialog's default button, which would close the course.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Replaces all rows. Clearing also deletes the play buttons set on them, which sync adds again.
// Filling a row emits itemChanged, so once attach has connected its handler, rows must be built
// with syncing_ set, as sync does.
void CourseSheet::buildTree(const std::vector<NativeCourseSkill>& skills)
{
    skills_->clear();
    shownIDs_.clear();
    // In the order given: pre-order already puts each parent above its children.
    for (const auto& skill : skills) {
        auto* item = new QTreeWidgetItem(skills_);
        item->setText(0, qt(skillText(skill, "title", language_)));
        item->setData(0, Qt::AccessibleTextRole, item->text(0));
        // The id is the row's link to its skill: skillItem and the item-change handler both read
        // it.
        item->setData(0, Qt::UserRole, qt(skill.id));
        item->setData(0, depthRole, skill.depth);
        // sync compares this list with the model's ids to decide whether rows must be rebuilt.
        shownIDs_.push_back(skill.id);
    }
    skillCount_ = skills.size();
    skills_->setVisible(!skills.empty());
}

void CourseSheet::showCounts(std::size_t selected, std::size_t total)
{
    progress_->setText(progressCountText(l10n_, selected, total));
}

// Searches the rows from the top. The pointer is good only until the next buildTree, which deletes
// the rows.
QTreeWidgetItem* CourseSheet::skillItem(const std::string& id) const
{
    if (!skills_) return nullptr;
    for (QTreeWidgetItemIterator it(skills_); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == qt(id)) return *it;
    return nullptr;
}

// Needs a model that is not null and makes the sheet its owner. Each call adds connections, so a
// second one would make a single click toggle twice.
void CourseSheet::attach(NativeCourseModel* model, ViewerMaker makeViewer)
{
    model_ = model;
    model_->setParent(this);
    waiting_->hide();
    body_->show();
    makeViewer_ = std::move(makeViewer);
    connect(model_, &NativeCourseModel::changed, this, &CourseSheet::sync);
    connect(certificate_, &QPushButton::clicked, model_, &NativeCourseModel::requestCertificate);
    // A tick is the reader's: the box shows the stored state until the save has landed.
    connect(skills_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // sync sets check states too, and without this test each of those would come back as a
        // toggle. Column 1 holds no tick.
        if (syncing_ || column != 0) return;
        const auto id = item->data(0, Qt::UserRole).toString().toStdString();
        const auto& skills = model_->skills();
        // The row carries only an id, so the skill is looked up in the model's present list, and
        // an id no longer there toggles nothing.
        const auto skill = std::ranges::find(skills, id, &NativeCourseSkill::id);
        if (skill != skills.end()) model_->toggle(*skill);
        sync();
    });
    // The course model's skills are the ones ticked; until it has loaded there are none.
    buildTree({});
    // Shows the model's state before the load. Loading comes last so that its changes find every
    // connection in place.
    sync();
    model_->load();
}

// Works in three steps: the title is read here, the session check and the lookup run in the
// background, and the viewer is made back on the main thread.
void CourseSheet::openSkillVideo(const std::string& id)
{
    if (!model_) return;
    // The lookup can outlast the sheet, so the background work carries a guarded pointer instead
    // of this.
    QPointer<CourseSheet> guard(this);
    // The viewer is titled as the skill's row is.
    const auto title = [&] {
        // Read before the background work starts, because the list of skills belongs to the main
        // thread. An unknown id gives an empty title.
        const auto& skills = model_->skills();
        const auto skill = std::ranges::find(skills, id, &NativeCourseSkill::id);
        return skill == skills.end() ? std::string() : skillText(*skill, "title", language_);
    }();
    // Lookups are not held back; each one that succeeds shows its video in the one viewer.
    inBackground([guard, inspiration = model_->inspiration(), course = model_->course(), id, title] {
        // The captured values are copies, so nothing here reaches into model_. Without a session
        // the lookup is skipped and the session's error becomes the result.
        const auto session = NativeCourseModel::verifySession(inspiration.reader());
        auto video = session ? inspiration.loadCourseVideo(course, id) : CourseLoad<NativeContentItem>(std::unexpected(session.error()));
        onMainThread(guard, [video = std::move(video), title](CourseSheet& sheet) {
            // A failed lookup or an empty maker gives an empty Viewer, which takes the same path
            // to the error message as a video that cannot be played.
            const auto made = video && sheet.makeViewer_ ? sheet.makeViewer_(*video, qt(title)) : Viewer{};
            // A video the desktop's browser shows was shown: no error, and the viewer open here stays.
            if (made.shownElsewhere) return;
            auto* viewer = made.sheet;
            // A video that cannot be shown, whatever the reason, says so where the course's errors show.
            if (!viewer) {
                // The error goes through the model because sync hides any message the model has no
                // error for.
                if (sheet.model_) sheet.model_->showError(sheet.l10n_.text("COURSE_REPAIR.VIDEO_ERROR"));
                return;
            }
            if (sheet.playing_) {
                // Hidden at once, since deleteLater removes the old viewer only when control is
                // back in the event loop.
                sheet.playing_->hide();
                sheet.playing_->deleteLater();
            }
            sheet.playing_ = viewer;
            // Closing deletes the viewer, and the guarded pointer playing_ then becomes null
            // without further code.
            viewer->setAttribute(Qt::WA_DeleteOnClose);
            viewer->open();
        });
    });
}

void CourseSheet::showFailure(const QString& text)
{
    message_->setPalette(warningColours());
    message_->setText(text);
    message_->show();
    messageSymbol_->show();
}

// Starts from the sheet's current palette and replaces only the role in which labels draw their
// text.
QPalette CourseSheet::warningColours() const
{
    auto colours = palette();
    colours.setColor(QPalette::WindowText, QColor(0xd9, 0x7a, 0x00));
    return colours;
}

// Copies the model's whole state into the widgets, so it can run after any change and as often as
// needed. Before attach it does nothing.
void CourseSheet::sync()
{
    if (!model_) return;
    // Set before the first change to a row and cleared at the very end; a return added in between
    // would leave the checklist deaf to clicks.
    syncing_ = true;
    std::vector<std::string> ids;
    for (const auto& skill : model_->skills()) ids.push_back(skill.id);
    // Rows are rebuilt only when the ids or their order differ. After a mere tick the rows stay,
    // and with them the scroll position and the play buttons.
    if (ids != shownIDs_) buildTree(model_->skills());
    const bool busy = model_->busy();
    for (const auto& skill : model_->skills()) {
        auto* item = skillItem(skill.id);
        if (!item) continue;
        auto flags = item->flags() & ~Qt::ItemIsAutoTristate;
        item->setFlags(busy ? flags & ~Qt::ItemIsUserCheckable : flags | Qt::ItemIsUserCheckable);
        item->setCheckState(0, model_->isSelected(skill) ? Qt::Checked : Qt::Unchecked);
        const auto video = skill.data.find("videoId");
        // The last test keeps the existing button, as this code runs again on every change. Any
        // text under "videoId" counts, and another type gives no button.
        if (video != skill.data.end() && video->second.stringValue() && !skills_->itemWidget(item, 1)) {
            auto* play = new QPushButton(symbolIcon("play.circle", style()), {}, skills_);
            play->setObjectName(QStringLiteral("skillVideo-") + qt(skill.id));
            play->setFlat(true);
            play->setToolTip(qt(l10n_.text("ADMIN.DOCUMENTATIE_CARD.VIEW_VIDEO")));
            play->setAccessibleName(play->toolTip());
            // The id is copied because skill refers to an element of the model's list, which may
            // be replaced before the click.
            connect(play, &QPushButton::clicked, this, [this, id = skill.id] { openSkillVideo(id); });
            skills_->setItemWidget(item, 1, play);
        }
    }
    showCounts(model_->completedSkillCount(), model_->skills().size());
    // While the model loads, an empty list does not yet mean that the course has no skills.
    emptyBox_->setVisible(model_->skills().empty() && !model_->loading());
    certificate_->setVisible(model_->canRequestCertificate());
    if (model_->error()) {
        showFailure(qt(*model_->error()));
    } else {
        message_->hide();
        messageSymbol_->hide();
    }
    syncing_ = false;
}

} // namespace Korvane
