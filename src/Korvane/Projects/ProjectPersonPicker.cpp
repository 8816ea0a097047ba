// How the project editor's sharing page loads, filters and lists people and groups, and how its rows read.

#include "Korvane/Projects/ProjectPersonPicker.h"

#include "Korvane/Widgets/ChoiceAccessible.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include <algorithm>

#include "CloudProjectsParts.h"

namespace Korvane {
namespace {

// Shows people and groups as rows that toggle ids in selection lists owned by the caller. The four
// lists are held by reference, so they must outlive the picker, and a load or a click changes them
// directly. loadPeople merges the answer into the lists and calls fill, which rebuilds the rows
// for the current search term; a click only toggles an id and lets markSelections update the
// checkmarks. Both paths end with the changed signal, while a new search term emits nothing.
constexpr int rowHeight = 32;
constexpr int markSize = 14;
constexpr int margin = 6;
const char* const entryId = "projectEntryId";
const char* const groupEntry = "projectGroupEntry";

QAccessibleInterface* choiceRowAccessible(const QString& className, QObject* object)
{
    // The text must equal the meta-object name with its namespace, or the row falls back to Qt's
    // ordinary accessible interface. The match is also what makes the static_cast valid; null
    // leaves other objects to the other factories.
    if (className == QLatin1String("Korvane::ProjectChoiceRow")) {
        auto* row = static_cast<ProjectChoiceRow*>(object);
        return new ChoiceAccessible(row, {[row] { return row->title(); }, [row] { return row->selected(); }, [row] { row->click(); }});
    }
    return nullptr;
}

} // namespace

ProjectChoiceRow::ProjectChoiceRow(const QString& title, bool selected, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), selected_(selected)
{
    // The function-local static installs the factory once, when the first row is built. The comma
    // expression supplies a value to store, as installFactory returns nothing.
    static const bool installed = (QAccessible::installFactory(choiceRowAccessible), true);
    (void)installed;
    setObjectName(QStringLiteral("projects.choiceRow"));
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void ProjectChoiceRow::setSelected(bool selected)
{
    // markSelections calls this on every row, so unchanged rows return here and neither repaint
    // nor announce anything.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
    QAccessible::State changed;
    // The event names which state changed, not its new value; assistive technology then reads that
    // from the row, so selected_ has to be updated first.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize ProjectChoiceRow::sizeHint() const
{
    // The width is the title plus 14 for the mark and 24 for margins. A font 16 high gives 28, so
    // the minimum of 32 applies; one 24 high gives 36.
    return {fontMetrics().horizontalAdvance(text()) + markSize + 4 * margin, std::max(rowHeight, fontMetrics().height() + 2 * margin)};
}

void ProjectChoiceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto area = rect().adjusted(margin, 0, -margin, 0);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Room for the checkmark is kept even while it is hidden, so the title does not shift or
    // shorten differently when the row is toggled.
    auto titleArea = area.adjusted(rtl ? markSize + margin : 0, 0, rtl ? 0 : -(markSize + margin), 0);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(titleArea, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, titleArea.width()));
    if (selected_) {
        // QRect::right() is the last column inside the rectangle, hence the + 1. In a row 200 wide
        // the area covers 6 to 193, and the mark starts at 180 and ends at 193.
        const QRect mark(rtl ? area.left() : area.right() - markSize + 1, area.center().y() - markSize / 2, markSize, markSize);
        symbolIcon("checkmark").paint(&painter, mark);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

ProjectPersonPicker::ProjectPersonPicker(std::vector<ProjectPerson>& persons, std::vector<ProjectPerson>& groups,
                                         std::vector<std::string>& selection, std::vector<std::string>& groupSelection, Load load,
                                         QWidget* parent)
    : QWidget(parent)
    , persons_(persons)
    , groups_(groups)
    , selection_(selection)
    , groupSelection_(groupSelection)
    , load_(std::move(load))
{
    setObjectName(QStringLiteral("projects.peoplePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sectionHeader(local("PROJECTS.SHARE.LABEL"), this));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("projects.peopleSearch"));
    search_->setPlaceholderText(qt(projectsLocalized("COMMON.SEARCH")));
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &ProjectPersonPicker::fill);
    layout->addWidget(search_);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    progress_->hide();
    layout->addWidget(progress_);
    error_ = errorLabel(this);
    error_->setObjectName(QStringLiteral("projects.peopleError"));
    layout->addWidget(error_);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("projects.people"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    sections_ = new QWidget(scroll);
    sectionsLayout_ = new QVBoxLayout(sections_);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    sectionsLayout_->setSpacing(0);
    scroll->setWidget(sections_);
    layout->addWidget(scroll, 1);
    // This comes last because fill reads the search field and writes to the sections layout; it
    // shows entries the caller's lists already hold before any load.
    fill();
}

std::vector<ProjectPerson> ProjectPersonPicker::filtered(const std::vector<ProjectPerson>& entries, const QString& term)
{
    const auto wanted = term.trimmed().toLower();
    // A term of spaces alone counts as no term and keeps every entry.
    if (wanted.isEmpty()) return entries;
    std::vector<ProjectPerson> kept;
    for (const auto& entry : entries)
        if (QString::fromStdString(entry.name).toLower().contains(wanted)) kept.push_back(entry);
    return kept;
}

void ProjectPersonPicker::toggle(std::vector<std::string>& ids, const std::string& id)
{
    if (std::ranges::find(ids, id) != ids.end())
        std::erase(ids, id);
    else
        ids.push_back(id);
}

void ProjectPersonPicker::loadPeople()
{
    // A second call during a load or after a successful one does nothing. A failure leaves loaded_
    // false, so a later call tries again.
    if (loaded_ || loading_) return;
    // Set before load_ is called, so an answer delivered within that call still ends with loading_
    // false.
    loading_ = true;
    error_->hide();
    progress_->show();
    load_([guard = QPointer<ProjectPersonPicker>(this)](NativeProjectsModel::Result<ProjectPeople> people) {
        // The answer may arrive after the picker is gone; the guard is then null and the caller's
        // lists are left alone.
        if (!guard) return;
        if (!people) {
            guard->error_->setText(qt(projectsErrorText(people.error())));
            guard->error_->show();
        } else {
            guard->persons_ = mergedPeople(people->persons, guard->persons_);
            guard->groups_ = mergedPeople(people->groups, guard->groups_);
            guard->loaded_ = true;
        }
        // The flags, the bar and the rows are settled before changed goes out, so a listener that
        // asks loading() or rows() sees the finished state.
        guard->loading_ = false;
        guard->progress_->hide();
        guard->fill();
        Q_EMIT guard->changed();
    });
}

std::vector<ProjectChoiceRow*> ProjectPersonPicker::rows() const
{
    std::vector<ProjectChoiceRow*> shown;
    // Section headers fail the cast and the closing stretch has no widget, so both are skipped.
    for (int at = 0; at < sectionsLayout_->count(); ++at)
        if (auto* row = qobject_cast<ProjectChoiceRow*>(sectionsLayout_->itemAt(at)->widget())) shown.push_back(row);
    return shown;
}

void ProjectPersonPicker::markSelections()
{
    for (auto* row : rows()) {
        // The property tells which list the id belongs to, so a group and a person with equal ids
        // are marked independently.
        const auto& ids = row->property(groupEntry).toBool() ? groupSelection_ : selection_;
        row->setSelected(std::ranges::find(ids, row->property(entryId).toString().toStdString()) != ids.end());
    }
}

void ProjectPersonPicker::fill()
{
    // The old rows go once the event that changed the term is done.
    while (auto* item = sectionsLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hidden at once, as the deferred deletion would otherwise leave the old row visible
            // among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt passes ownership of the layout item to the caller, and deleting the item does not
        // delete its widget.
        delete item;
    }
    // The entries may be a temporary from filtered, so each row copies its id. The selection list
    // belongs to the picker's caller and is kept by address, so a later click changes the real
    // list.
    const auto section = [&](const char* key, const std::vector<ProjectPerson>& entries, std::vector<std::string>& ids) {
        if (entries.empty()) return;
        sectionsLayout_->addWidget(sectionHeader(local(key), sections_));
        for (const auto& entry : entries) {
            const bool chosen = std::ranges::find(ids, entry.id) != ids.end();
            // Only the marks change, so the pressed row keeps the focus a key press gave it.
            auto* row = new ProjectChoiceRow(qt(entry.name.empty() ? entry.id : entry.name), chosen, [this, list = &ids, id = entry.id] {
                toggle(*list, id);
                markSelections();
                Q_EMIT changed();
            }, sections_);
            row->setProperty(entryId, qt(entry.id));
            // Comparing addresses, not contents, identifies the group list even when both
            // selections hold the same ids.
            row->setProperty(groupEntry, &ids == &groupSelection_);
            sectionsLayout_->addWidget(row);
        }
    };
    const auto term = search_->text();
    const auto [staff, pupils] = splitByStudent(filtered(persons_, term));
    section("PROJECTS.SHARE.STAFF_GROUP", staff, selection_);
    section("PROJECTS.SHARE.GROUP_GROUP", filtered(groups_, term), groupSelection_);
    section("PROJECTS.SHARE.STUDENT_GROUP", pupils, selection_);
    // The stretch takes the spare height, which keeps a few matches together at the top.
    sectionsLayout_->addStretch(1);
}

} // namespace Korvane
