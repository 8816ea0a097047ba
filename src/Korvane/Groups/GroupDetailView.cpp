// How the detail of one group is laid out, with its pupils table and its tabs.

#include "Korvane/Groups/GroupDetailView.h"

#include "Korvane/Groups/GroupAccessForm.h"
#include "Korvane/Groups/GroupPolicyForm.h"
#include "Korvane/Groups/LoginCodeStore.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/FittedColumns.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTableView>
#include <QItemSelection>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace Korvane {
namespace {

// Opens in plain text order; once a header is chosen, names sort as a file browser sorts them:
// "Groep 9" before "Groep 10", case ignored.
class NameOrderProxy final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void chooseNameOrder()
    {
        if (asNames_) return;
        asNames_ = true;
        invalidate();
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        if (!asNames_) return left.data().toString() < right.data().toString();
        return precedesAsName(left.data().toString().toStdString(), right.data().toString().toStdString());
    }

private:
    bool asNames_ = false;
};

}

// A line of text with its symbol; it shows only while there is something to say.
static QToolButton* banner(QWidget* parent, std::string_view symbol, Appearance::Tone tone)
{
    auto* line = new QToolButton(parent);
    line->setIcon(symbolIcon(symbol));
    line->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    line->setAutoRaise(true);
    line->setFocusPolicy(Qt::NoFocus);
    line->setFont(calloutFont(line->font()));
    Appearance::showInTone(line, tone);
    line->hide();
    return line;
}

static void showBanner(QToolButton* line, const std::optional<std::string>& text)
{
    line->setVisible(text.has_value());
    if (text) line->setText(QString::fromStdString(*text));
}

namespace {

QTableView* table(QWidget* parent, QStandardItemModel* rows, bool sortable)
{
    auto* view = new QTableView(parent);
    if (sortable) {
        auto* proxy = new NameOrderProxy(view);
        proxy->setSourceModel(rows);
        view->setModel(proxy);
        view->setSortingEnabled(true);
        view->sortByColumn(0, Qt::AscendingOrder);
        QObject::connect(view->horizontalHeader(), &QHeaderView::sortIndicatorChanged, proxy, [proxy] { proxy->chooseNameOrder(); });
    } else {
        view->setModel(rows);
    }
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setShowGrid(false);
    view->setAlternatingRowColors(true);
    return view;
}

} // namespace

GroupDetailView::GroupDetailView(GroupDetailModel& model, L10n& l10n, std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName("groupDetail");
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
    if (group.hasLoginCode) {
        code_ = new QToolButton(header);
        code_->setObjectName("accessCode");
        code_->setIcon(symbolIcon("key"));
        code_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        code_->setFont(monospacedFont());
        code_->setToolTip(text("LESGROEPEN.ACTIONS.COPY_ACCESS_CODE"));
        connect(code_, &QToolButton::clicked, this, &GroupDetailView::copyAccessCode);
        row->addWidget(code_, 0, Qt::AlignTop);
        connect(&LoginCodeStore::shared(), &LoginCodeStore::codesChanged, this, &GroupDetailView::refreshCode);
        if (auto* groups = model_.groups())
            LoginCodeStore::shared().load({group.id}, groups->fetchLoginCodes());
    }
    const auto* groups = model_.groups();
    if (group.kind == TeacherGroup::Kind::lesson && groups && groups->canEdit(model_.entry())) {
        edit_ = new QPushButton(text("GROUPS_DASHBOARD.EDIT_LESSON_GROUP") + QStringLiteral("\u2026"), header);
        edit_->setObjectName("editLessonGroup");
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

    // The pupils, sorted by first name until a header is chosen.
    const bool history = model_.groups() && model_.groups()->canViewHistory();
    studentRows_ = new QStandardItemModel(0, history ? 4 : 3, this);
    QStringList studentHeaders{text("GROUP_PAGE.TABLE.FIRST_NAME"), text("GROUP_PAGE.TABLE.LAST_NAME"), text("GROUP_PAGE.TABLE.EMAIL")};
    if (history) studentHeaders << text("GROUP_PAGE.TABLE.HISTORY");
    studentRows_->setHorizontalHeaderLabels(studentHeaders);
    students_ = table(this, studentRows_, true);
    students_->setObjectName("students");
    // Names and addresses whole within the pane; the history column keeps its 90 points.
    students_->horizontalHeader()->setStretchLastSection(false);
    std::vector<ColumnRoom> studentRooms{{60, 110}, {60, 130}, {100, 200}};
    if (history) studentRooms.push_back({90, 90, false});
    FittedColumns::install(*students_, std::move(studentRooms));
    if (history) {
        // The history column orders nothing: a click on its header puts back the order chosen before.
        auto* header = students_->horizontalHeader();
        connect(header, &QHeaderView::sortIndicatorChanged, this,
                [header, last = std::make_shared<std::pair<int, Qt::SortOrder>>(0, Qt::AscendingOrder)](
                    int section, Qt::SortOrder order) {
                    if (section != 3) {
                        *last = {section, order};
                        return;
                    }
                    header->setSortIndicator(last->first, last->second);
                });
    }
    students_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(students_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto rows = students_->selectionModel()->selectedRows(0);
        if (rows.size() != 1) return;
        const auto id = rows.front().data(Qt::UserRole).toString().toStdString();
        const auto pupil = std::ranges::find(model_.students(), id, &StudentRow::id);
        if (pupil == model_.students().end()) return;
        QMenu menu(this);
        if (pupil->hasAccount && model_.groups() && model_.groups()->canViewHistory())
            menu.addAction(text("GROUP_PAGE.TABLE.VIEW_HISTORY", {{"name", pupil->firstName}}), this,
                           [this, index = rows.front()] { openStudentHistory(index); });
        if (!pupil->email.empty()) {
            const auto email = QString::fromStdString(pupil->email);
            menu.addAction(text("NATIVE.GROUPS.COPY_EMAIL"), this, [email] {
                QApplication::clipboard()->clear();
                QApplication::clipboard()->setText(email);
            });
        }
        if (!menu.isEmpty()) menu.exec(students_->viewport()->mapToGlobal(at));
    });
    // A double-click, or a click on the history cell, opens the pupil's chats.
    connect(students_, &QTableView::doubleClicked, this, &GroupDetailView::openStudentHistory);
    connect(students_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 3) openStudentHistory(index);
    });
    // The pupils' page: the table, and below it a login-code group's accounts.
    auto* studentsPage = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(studentsPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto* studentsArea = new QWidget(studentsPage);
    auto* studentsLayout = new QVBoxLayout(studentsArea);
    studentsLayout->setContentsMargins(0, 0, 0, 0);
    studentsLayout->addWidget(students_);
    empty_ = new QLabel(students_->viewport());
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    // While the first pupils load: a busy indicator over the loading text.
    emptyBusy_ = new QProgressBar(students_->viewport());
    emptyBusy_->setObjectName("studentsLoading");
    emptyBusy_->setRange(0, 0);
    emptyBusy_->setTextVisible(false);
    emptyBusy_->setFixedSize(120, 8);
    emptyBusy_->hide();
    pageLayout->addWidget(studentsArea, 1);

    if (group.kind == TeacherGroup::Kind::lesson && group.hasLoginCode) {
        accountsSection_ = new QWidget(studentsPage);
        auto* accountsLayout = new QVBoxLayout(accountsSection_);
        accountsLayout->setContentsMargins(0, 0, 0, 0);
        accountsLayout->setSpacing(0);
        auto* line = new QFrame(accountsSection_);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        accountsLayout->addWidget(line);
        auto* heading = new QLabel(text("GROUP_PAGE.TABLE.ANONYMOUS"), accountsSection_);
        auto headingFont = heading->font();
        headingFont.setBold(true);
        heading->setFont(headingFont);
        heading->setContentsMargins(20, 8, 20, 8);
        accountsLayout->addWidget(heading);
        accountRows_ = new QStandardItemModel(0, history ? 3 : 2, this);
        QStringList accountHeaders{text("GROUP_PAGE.TABLE.NAME"), text("GROUP_PAGE.TABLE.EMAIL")};
        if (history) accountHeaders << text("GROUP_PAGE.TABLE.HISTORY");
        accountRows_->setHorizontalHeaderLabels(accountHeaders);
        accounts_ = table(accountsSection_, accountRows_, false);
        accounts_->setObjectName("accounts");
        accounts_->horizontalHeader()->setStretchLastSection(false);
        std::vector<ColumnRoom> accountRooms{{80, 160}, {100, 200}};
        if (history) accountRooms.push_back({90, 90, false});
        FittedColumns::install(*accounts_, std::move(accountRooms));
        connect(accounts_, &QTableView::clicked, this, [this](const QModelIndex& index) {
            if (index.column() != 2) return;
            const auto row = static_cast<std::size_t>(index.row());
            if (row >= model_.accounts().size()) return;
            const auto& account = model_.accounts()[row];
            showHistory({account.id, account.displayName, std::nullopt, account.id});
        });
        accounts_->setFixedHeight(180);
        accountsLayout->addWidget(accounts_);
        accountsEmpty_ = new QLabel(text("GROUP_PAGE.TABLE.ACCOUNTS_EMPTY"), accounts_->viewport());
        accountsEmpty_->setForegroundRole(QPalette::PlaceholderText);
        pageLayout->addWidget(accountsSection_);
    }

    // The school edition adds the AI access and policy tabs, each made afresh when chosen.
    if (school) {
        pages_ = new QStackedWidget(this);
        visibleTabs_.clear();
        const auto add = [this](Tab tab, std::string_view key, QWidget* page) {
            visibleTabs_.push_back(tab);
            picker_->addItem(text(key), static_cast<int>(tab));
            pages_->addWidget(page);
        };
        add(Tab::students, "GROUP_PAGE.AI_POLICY.STUDENTS", studentsPage);
        add(Tab::access, "ADMIN.TOEGANGSTIJDEN.AI_ACCESS", new QWidget(pages_));
        add(Tab::policy, "GROUP_PAGE.AI_POLICY.TITLE", new QWidget(pages_));
        add(Tab::lessons, "LESSONS.TITLE", new QWidget(pages_));
        if (group.kind == TeacherGroup::Kind::home) add(Tab::reports, "GROUPS_DASHBOARD.REPORTS", new QWidget(pages_));
        add(Tab::chats, "GROUP_CHAT.PANEL_TITLE", new QWidget(pages_));
        picker_->setCurrentIndex(0);
        connect(picker_, &SegmentedPicker::activated, this, &GroupDetailView::showTab);
        layout->addWidget(pages_, 1);
    } else {
        layout->addWidget(studentsPage, 1);
    }

    connect(&model_, &GroupDetailModel::changed, this, &GroupDetailView::refresh);
    refresh();
    refreshCode();
}

void GroupDetailView::showTab(int index)
{
    if (!pages_ || index < 0 || index >= static_cast<int>(visibleTabs_.size())) return;
    picker_->setCurrentIndex(index);
    QWidget* fresh = nullptr;
    switch (visibleTabs_[static_cast<std::size_t>(index)]) {
    case Tab::students:
        // The pupils tab comes back as new: nothing selected.
        students_->clearSelection();
        if (accounts_) accounts_->clearSelection();
        pages_->setCurrentIndex(index);
        return;
    case Tab::access: fresh = new GroupAccessForm(model_, l10n_, pages_); break;
    case Tab::policy: fresh = new GroupPolicyForm(model_, l10n_, pages_); break;
    case Tab::lessons: fresh = new LessonsTab(model_, l10n_, navigate_, pages_); break;
    case Tab::reports: fresh = new ReportsTab(model_, l10n_, navigate_, pages_); break;
    case Tab::chats: fresh = new GroupChatsTab(model_, l10n_, navigate_, pages_); break;
    }
    // Each choice makes the tab afresh.
    auto* old = pages_->widget(index);
    pages_->insertWidget(index, fresh);
    pages_->removeWidget(old);
    pages_->setCurrentIndex(index);
    delete old;
    accessForm_ = qobject_cast<GroupAccessForm*>(fresh);
    policyForm_ = qobject_cast<GroupPolicyForm*>(fresh);
}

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
    model_.load();
}

void GroupDetailView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    model_.stopLessonListener();
}

QWidget* GroupDetailView::currentTabContent() const
{
    return pages_ ? pages_->currentWidget() : nullptr;
}

void GroupDetailView::openStudentHistory(const QModelIndex& index)
{
    if (!index.isValid() || !model_.groups() || !model_.groups()->canViewHistory()) return;
    const auto id = index.siblingAtColumn(0).data(Qt::UserRole).toString().toStdString();
    const auto pupil = std::ranges::find(model_.students(), id, &StudentRow::id);
    if (pupil == model_.students().end() || !pupil->hasAccount) return;
    showHistory({pupil->id, pupil->fullName(), *pupil, std::nullopt});
}

void GroupDetailView::showHistory(const HistoryTarget& target)
{
    if (history_) history_->deleteLater();
    history_ = new StudentHistorySheet(model_, target, l10n_, this);
    history_->setAttribute(Qt::WA_DeleteOnClose);
    history_->open();
}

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
        const auto teachers = referenceIDs(entry.data.contains("medewerkers") ? &entry.data.at("medewerkers") : nullptr);
        parts << QString::fromStdString(l10n_.countText("GROUPS_DASHBOARD.LESSON_GROUP_TEACHERS",
                                                        static_cast<std::int64_t>(teachers ? teachers->size() : 0)));
    }
    subtitle_->setText(parts.join(QStringLiteral(" \u00B7 ")));
    showBanner(notice_, model_.notice());
    showBanner(error_, model_.error());

    // The rows are made anew from the model; the pupils chosen stay chosen while they are listed.
    QSet<QString> chosen;
    for (const auto& row : students_->selectionModel()->selectedRows(0)) chosen.insert(row.data(Qt::UserRole).toString());
    studentRows_->setRowCount(0);
    for (const auto& student : model_.students()) {
        QList<QStandardItem*> cells{new QStandardItem(QString::fromStdString(student.firstName)),
                                    new QStandardItem(QString::fromStdString(student.lastName)),
                                    new QStandardItem(QString::fromStdString(student.email))};
        cells.front()->setData(QString::fromStdString(student.id), Qt::UserRole);
        if (studentRows_->columnCount() == 4) {
            auto* cell = new QStandardItem(symbolIcon(student.hasAccount ? "clock.arrow.circlepath" : "xmark"), QString());
            const auto tip = text(student.hasAccount ? "GROUP_PAGE.TABLE.VIEW_HISTORY" : "GROUP_PAGE.TABLE.NO_ACCOUNT",
                                  {{"name", student.firstName}});
            cell->setToolTip(tip);
            cell->setData(tip, Qt::AccessibleTextRole);
            if (!student.hasAccount) cell->setEnabled(false);
            cells << cell;
        }
        studentRows_->appendRow(cells);
    }
    if (!chosen.isEmpty()) {
        auto* shown = students_->model();
        QItemSelection again;
        for (int row = 0; row < shown->rowCount(); ++row)
            if (chosen.contains(shown->index(row, 0).data(Qt::UserRole).toString()))
                again.select(shown->index(row, 0), shown->index(row, shown->columnCount() - 1));
        students_->selectionModel()->select(again, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    const bool none = model_.students().empty();
    empty_->setVisible(none);
    empty_->setText(model_.loading() ? text("GROUP_PAGE.TABLE.LOADING") : text("GROUP_PAGE.TABLE.EMPTY"));
    empty_->resize(students_->viewport()->size());
    emptyBusy_->setVisible(none && model_.loading());
    emptyBusy_->move((students_->viewport()->width() - emptyBusy_->width()) / 2,
                     students_->viewport()->height() / 2 - empty_->fontMetrics().height() - emptyBusy_->height());
    if (accountRows_) {
        accountRows_->setRowCount(0);
        for (const auto& account : model_.accounts())
        {
            QList<QStandardItem*> cells{new QStandardItem(QString::fromStdString(account.displayName)),
                                        new QStandardItem(account.email.empty() ? text("GROUP_PAGE.TABLE.ANONYMOUS")
                                                                                : QString::fromStdString(account.email))};
            if (accountRows_->columnCount() == 3) {
                auto* cell = new QStandardItem(symbolIcon("clock.arrow.circlepath"), QString());
                cell->setToolTip(text("GROUP_PAGE.TABLE.VIEW_HISTORY", {{"name", account.displayName}}));
                cells << cell;
            }
            accountRows_->appendRow(cells);
        }
        accountsEmpty_->setVisible(model_.accounts().empty());
        accountsEmpty_->resize(accounts_->viewport()->size());
        accountsEmpty_->setAlignment(Qt::AlignCenter);
    }
}

void GroupDetailView::refreshCode()
{
    if (!code_) return;
    const auto code = QString::fromStdString(LoginCodeStore::shared().code(model_.entry().group.id));
    code_->setText(code);
    code_->setEnabled(!code.isEmpty());
    code_->setAccessibleName(text("LESGROEPEN.TABLE.ACCESS_CODE") + " " + code + ", " + text("LESGROEPEN.ACTIONS.COPY_ACCESS_CODE"));
}

void GroupDetailView::copyAccessCode()
{
    const auto code = LoginCodeStore::shared().code(model_.entry().group.id);
    if (code.empty()) return;
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(QString::fromStdString(code));
    model_.setNotice(l10n_.text("LESGROEPEN.ACTIONS.COPY_ACCESS_CODE") + ": " + code);
}

} // namespace Korvane
