// How the detail of one group is laid out, with its pupils table and its tabs.

#include "Korvane/Groups/GroupDetailView.h"

#include "Korvane/Groups/GroupAccessForm.h"
#include "Korvane/Groups/GroupPolicyForm.h"
#include "Korvane/Groups/LoginCodeStore.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace Korvane {

// A line of text with its symbol; it shows only while there is something to say.
static QToolButton* banner(QWidget* parent, std::string_view symbol, Appearance::Tone tone)
{
    // A tool button serves as the line because it draws an icon and its text side by side; it is
    // given no slot here, and without focus the Tab key passes over it.
    auto* line = new QToolButton(parent);
    line->setIcon(symbolIcon(symbol));
    line->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    line->setAutoRaise(true);
    line->setFocusPolicy(Qt::NoFocus);
    line->setFont(calloutFont(line->font()));
    Appearance::showInTone(line, tone);
    // It starts hidden, so an empty line takes no room in the header until showBanner has a text
    // for it.
    line->hide();
    return line;
}

// Sets visibility and text together from one optional. With no value the line is hidden and keeps
// its old text unseen; the next value replaces it.
static void showBanner(QToolButton* line, const std::optional<std::string>& text)
{
    line->setVisible(text.has_value());
    if (text) line->setText(QString::fromStdString(*text));
}

// Builds the parts that stay for the life of the view and decides once, from the model's group and
// edition, which optional ones exist. The code button, edit button, picker and page stack stay
// null when they don't apply, so later code tests them before use. What can change afterwards is
// filled by refresh and refreshCode, called at the end.
GroupDetailView::GroupDetailView(GroupDetailModel& model, L10n& l10n, std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName("groupDetail");
    // Set before any tab is built or the model is loaded; without a chosen language the code falls
    // back to "nl".
    model_.setLanguageCode(l10n_.language() ? l10n_.language()->resolveInitialCode() : std::string("nl"));
    const auto& group = model_.entry().group;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 14, 20, 14);
    headerLayout->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QLabel(QString::fromStdString(group.name), header);
    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    subtitle_ = new QLabel(header);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    subtitle_->setFont(calloutFont(subtitle_->font()));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles);
    row->addStretch(1);
    // A group without a login code leaves code_ null, and refreshCode then returns at once.
    if (group.hasLoginCode) {
        code_ = new QToolButton(header);
        code_->setObjectName("accessCode");
        code_->setIcon(symbolIcon("key"));
        code_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        code_->setFont(monospacedFont());
        code_->setToolTip(text("LESGROEPEN.ACTIONS.COPY_ACCESS_CODE"));
        connect(code_, &QToolButton::clicked, this, &GroupDetailView::copyAccessCode);
        row->addWidget(code_, 0, Qt::AlignTop);
        // Connected before load is asked for, so a codesChanged raised during that call already
        // reaches refreshCode.
        connect(&LoginCodeStore::shared(), &LoginCodeStore::codesChanged, this, &GroupDetailView::refreshCode);
        if (auto* groups = model_.groups())
            LoginCodeStore::shared().load({group.id}, groups->fetchLoginCodes());
    }
    const auto* groups = model_.groups();
    // Editing takes three things: a lesson group, a groups model to ask, and that model's consent
    // for this entry. The null test must stay ahead of canEdit.
    if (group.kind == TeacherGroup::Kind::lesson && groups && groups->canEdit(model_.entry())) {
        edit_ = new QPushButton(text("GROUPS_DASHBOARD.EDIT_LESSON_GROUP") + QStringLiteral("\u2026"), header);
        edit_->setObjectName("editLessonGroup");
        // The callback is copied into the slot, so it outlives the constructor's argument. Calling
        // an empty std::function throws, hence the test.
        connect(edit_, &QPushButton::clicked, this, [onEdit] {
            if (onEdit) onEdit();
        });
        row->addWidget(edit_, 0, Qt::AlignTop);
    }
    headerLayout->addLayout(row);
    // The school edition's tabs: a segmented picker in the header, above the banners.
    const bool school = model_.groups() && model_.groups()->edition().isSchool();
    if (school) {
        picker_ = new SegmentedPicker(header);
        picker_->setObjectName("groupTabs");
        picker_->setAccessibleName(text("GROUP_PAGE.ACTIONS_LABEL"));
        picker_->setMaximumWidth(760);
        headerLayout->addWidget(picker_, 0, Qt::AlignLeading);
    }
    notice_ = banner(header, "checkmark.circle", Appearance::Tone::success);
    error_ = banner(header, "exclamationmark.triangle", Appearance::Tone::error);
    headerLayout->addWidget(notice_);
    headerLayout->addWidget(error_);
    layout->addWidget(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // The pupils' tab, made again each time it is chosen.
    auto* studentsPage = makeStudentsTab();

    // The school edition adds the AI access and policy tabs, each made afresh when chosen.
    if (school) {
        pages_ = new QStackedWidget(this);
        visibleTabs_.clear();
        // Adds one tab to visibleTabs_, the picker and the page stack in the same step, so one
        // index means the same tab in all three. showTab and openTab rely on this; a tab added to
        // just one or two of them would shift the others.
        const auto add = [this](Tab tab, std::string_view key, QWidget* page) {
            visibleTabs_.push_back(tab);
            picker_->addItem(text(key), static_cast<int>(tab));
            pages_->addWidget(page);
        };
        add(Tab::students, "GROUP_PAGE.AI_POLICY.STUDENTS", studentsPage);
        // The tabs after the first start as empty placeholder widgets that hold their index;
        // showTab swaps in the real content on the first choice, so no form is built before it is
        // wanted.
        add(Tab::access, "ADMIN.TOEGANGSTIJDEN.AI_ACCESS", new QWidget(pages_));
        add(Tab::policy, "GROUP_PAGE.AI_POLICY.TITLE", new QWidget(pages_));
        add(Tab::lessons, "LESSONS.TITLE", new QWidget(pages_));
        // Reports shifts what follows: chats is at index 5 for a home group but 4 for a lesson
        // group. An index must therefore be looked up in visibleTabs_, never cast to Tab.
        if (group.kind == TeacherGroup::Kind::home) add(Tab::reports, "GROUPS_DASHBOARD.REPORTS", new QWidget(pages_));
        add(Tab::chats, "GROUP_CHAT.PANEL_TITLE", new QWidget(pages_));
        // Matches the stack, which makes the first page added its current one.
        picker_->setCurrentIndex(0);
        connect(picker_, &SegmentedPicker::activated, this, &GroupDetailView::showTab);
        layout->addWidget(pages_, 1);
    } else {
        layout->addWidget(studentsPage, 1);
    }

    connect(&model_, &GroupDetailModel::changed, this, &GroupDetailView::refresh);
    // The labels and banners are still empty here, and the signals report later changes only, so
    // both refreshes run once by hand. The code has its own, as it comes from the shared store and
    // not from the model.
    refresh();
    refreshCode();
}

// Replaces the page at the index with newly built content and makes it current. It serves both the
// picker's signal and openTab, and choosing the tab already showing rebuilds it as well.
void GroupDetailView::showTab(int index)
{
    // Without the school edition there is no stack or picker, so nothing past this line may run
    // then.
    if (!pages_ || index < 0 || index >= static_cast<int>(visibleTabs_.size())) return;
    // Needed for openTab, where the choice comes from code and the picker has not moved yet.
    picker_->setCurrentIndex(index);
    QWidget* fresh = nullptr;
    switch (visibleTabs_[static_cast<std::size_t>(index)]) {
    case Tab::students:
        fresh = makeStudentsTab();
        break;
    case Tab::access: fresh = new GroupAccessForm(model_, l10n_, pages_); break;
    case Tab::policy: fresh = new GroupPolicyForm(model_, l10n_, pages_); break;
    case Tab::lessons: fresh = new LessonsTab(model_, l10n_, navigate_, pages_); break;
    case Tab::reports: fresh = new ReportsTab(model_, l10n_, navigate_, pages_); break;
    case Tab::chats: fresh = new GroupChatsTab(model_, l10n_, navigate_, pages_); break;
    }
    // Each choice makes the tab afresh.
    auto* old = pages_->widget(index);
    // The new page goes in first and pushes the old one up by one; removing the old one restores
    // the count. For index 2, the new page takes 2, the old one moves to 3 and leaves, and the
    // later tabs are back at their own indexes.
    pages_->insertWidget(index, fresh);
    pages_->removeWidget(old);
    pages_->setCurrentIndex(index);
    // removeWidget takes a page out of the stack without deleting it, so the old page is freed
    // here. Its connections to the model end with it.
    delete old;
    // The casts give null for any other kind of page, so each pointer is set only while its form
    // is the page in the stack and never refers to the one just deleted.
    accessForm_ = qobject_cast<GroupAccessForm*>(fresh);
    policyForm_ = qobject_cast<GroupPolicyForm*>(fresh);
}

// A tab this group doesn't have, such as reports for a lesson group, is ignored. The pages_ test
// matters too: without the school edition visibleTabs_ still holds students, so the search alone
// would succeed.
void GroupDetailView::openTab(Tab tab)
{
    const auto found = std::ranges::find(visibleTabs_, tab);
    if (!pages_ || found == visibleTabs_.end()) return;
    showTab(static_cast<int>(found - visibleTabs_.begin()));
}

QString GroupDetailView::text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

void GroupDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at every show event, so coming back to the view loads again.
    model_.load();
}

void GroupDetailView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The counterpart of the load in showEvent: the lesson listener doesn't go on while the view
    // is hidden.
    model_.stopLessonListener();
}

QWidget* GroupDetailView::currentTabContent() const
{
    return pages_ ? pages_->currentWidget() : nullptr;
}

StudentsTab* GroupDetailView::makeStudentsTab()
{
    // Also moves studentsTab_ to the new tab before showTab deletes the old one, so the accessors
    // built on it keep a live object. The view is the parent at first; the stack or layout takes
    // the widget over when it is added.
    studentsTab_ = new StudentsTab(
        model_, l10n_, [this](const HistoryTarget& target) { showHistory(target); }, this);
    return studentsTab_;
}

void GroupDetailView::showHistory(const HistoryTarget& target)
{
    // At most one sheet is kept: an earlier one still open is deleted once control is back in the
    // event loop. A closed sheet deletes itself, which sets the QPointer to null, so it is not
    // deleted twice.
    if (history_) history_->deleteLater();
    history_ = new StudentHistorySheet(model_, target, l10n_, this);
    history_->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, with the sheet modal to its window; the sheet must therefore live on the
    // heap and not in this scope.
    history_->open();
}

// Rebuilds the summary line and both banners from the model at each change. A lesson group with a
// school year, 24 pupils and 2 teachers gives four parts joined by dots; a home group without a
// year gives two, its kind and its pupil count.
void GroupDetailView::refresh()
{
    const auto& entry = model_.entry();
    const auto& group = entry.group;
    QStringList parts;
    parts << text(group.kind == TeacherGroup::Kind::home ? "GROUPS_DASHBOARD.HOME_GROUP" : "GROUPS_DASHBOARD.LESSON_GROUP");
    if (!group.schoolYear.empty()) parts << QString::fromStdString(group.schoolYear);
    parts << QString::fromStdString(
        l10n_.countText("GROUPS_DASHBOARD.LESSON_GROUP_STUDENTS", static_cast<std::int64_t>(model_.students().size())));
    if (group.kind == TeacherGroup::Kind::lesson) {
        // The entry may lack this field, so a null pointer is passed instead of calling at, which
        // would throw. No list of references counts as 0 teachers.
        const auto teachers = referenceIDs(entry.data.contains("medewerkers") ? &entry.data.at("medewerkers") : nullptr);
        parts << QString::fromStdString(l10n_.countText("GROUPS_DASHBOARD.LESSON_GROUP_TEACHERS",
                                                        static_cast<std::int64_t>(teachers ? teachers->size() : 0)));
    }
    subtitle_->setText(parts.join(QStringLiteral(" \u00B7 ")));
    showBanner(notice_, model_.notice());
    showBanner(error_, model_.error());
}

void GroupDetailView::refreshCode()
{
    if (!code_) return;
    const auto code = QString::fromStdString(LoginCodeStore::shared().code(model_.entry().group.id));
    code_->setText(code);
    // Until the store has a code the text is empty and the button is off, so there is nothing to
    // copy by a click.
    code_->setEnabled(!code.isEmpty());
    code_->setAccessibleName(text("LESGROEPEN.TABLE.ACCESS_CODE") + " " + code + ", " + text("LESGROEPEN.ACTIONS.COPY_ACCESS_CODE"));
}

void GroupDetailView::copyAccessCode()
{
    // Read from the store again and not from the button, so this also works when called directly.
    // An empty code leaves the clipboard and the notice as they were.
    const auto code = LoginCodeStore::shared().code(model_.entry().group.id);
    if (code.empty()) return;
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(QString::fromStdString(code));
    // The notice is set on the model, not on the banner, because refresh fills the banner from
    // there and would overwrite a text set directly.
    model_.setNotice(l10n_.text("LESGROEPEN.ACTIONS.COPY_ACCESS_CODE") + ": " + code);
}

} // namespace Korvane
