#include "Korvane/Groups/GroupDetailView.h"

#include "Korvane/Groups/GroupAccessForm.h"
#include "Korvane/Groups/LoginCodeStore.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Shell/Appearance.h"
#include "Korvane/Shell/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {
namespace {

// Names as a file browser sorts them: "Groep 9" before "Groep 10", case ignored.
class NameOrderProxy final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        return precedesAsName(left.data().toString().toStdString(), right.data().toString().toStdString());
    }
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
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles);
    row->addStretch(1);
    if (group.hasLoginCode) {
        code_ = new QToolButton(header);
        code_->setObjectName("accessCode");
        code_->setIcon(symbolIcon("key"));
        code_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        code_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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
    headerRow_ = row;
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
    studentRows_ = new QStandardItemModel(0, 3, this);
    studentRows_->setHorizontalHeaderLabels(
        {text("GROUP_PAGE.TABLE.FIRST_NAME"), text("GROUP_PAGE.TABLE.LAST_NAME"), text("GROUP_PAGE.TABLE.EMAIL")});
    students_ = table(this, studentRows_, true);
    students_->setObjectName("students");
    students_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(students_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto rows = students_->selectionModel()->selectedRows(2);
        if (rows.size() != 1 || rows.front().data().toString().isEmpty()) return;
        QMenu menu(this);
        const auto email = rows.front().data().toString();
        menu.addAction(text("NATIVE.GROUPS.COPY_EMAIL"), this, [email] {
            QApplication::clipboard()->clear();
            QApplication::clipboard()->setText(email);
        });
        menu.exec(students_->viewport()->mapToGlobal(at));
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
        accountRows_ = new QStandardItemModel(0, 2, this);
        accountRows_->setHorizontalHeaderLabels({text("GROUP_PAGE.TABLE.NAME"), text("GROUP_PAGE.TABLE.EMAIL")});
        accounts_ = table(accountsSection_, accountRows_, false);
        accounts_->setObjectName("accounts");
        accounts_->setFixedHeight(180);
        accountsLayout->addWidget(accounts_);
        accountsEmpty_ = new QLabel(text("GROUP_PAGE.TABLE.ACCOUNTS_EMPTY"), accounts_->viewport());
        accountsEmpty_->setForegroundRole(QPalette::PlaceholderText);
        pageLayout->addWidget(accountsSection_);
    }

    // The school edition adds the AI access and policy tabs, each made afresh when chosen.
    if (groups && groups->edition().isSchool()) {
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName("groupTabs");
        tabs_->setDocumentMode(true);
        tabs_->addTab(studentsPage, text("GROUP_PAGE.TABS.STUDENTS"));
        tabs_->addTab(new QWidget(tabs_), text("GROUP_PAGE.TABS.ACCESS"));
        tabs_->addTab(new QWidget(tabs_), text("GROUP_PAGE.TABS.POLICY"));
        connect(tabs_, &QTabWidget::currentChanged, this, &GroupDetailView::showTab);
        layout->addWidget(tabs_, 1);
    } else {
        layout->addWidget(studentsPage, 1);
    }

    connect(&model_, &GroupDetailModel::changed, this, &GroupDetailView::refresh);
    refresh();
    refreshCode();
}

void GroupDetailView::showTab(int index)
{
    if (!tabs_ || index < 1) return;
    QWidget* fresh = index == 1 ? static_cast<QWidget*>(new GroupAccessForm(model_, l10n_, tabs_))
                                : static_cast<QWidget*>(new GroupPolicyForm(model_, l10n_, tabs_));
    const QSignalBlocker quiet(tabs_);
    auto* old = tabs_->widget(index);
    const auto title = tabs_->tabText(index);
    tabs_->removeTab(index);
    tabs_->insertTab(index, fresh, title);
    tabs_->setCurrentIndex(index);
    delete old;
    accessForm_ = qobject_cast<GroupAccessForm*>(fresh);
    policyForm_ = qobject_cast<GroupPolicyForm*>(fresh);
}

void GroupDetailView::openTab(Tab tab)
{
    if (!tabs_) return;
    const auto index = static_cast<int>(tab);
    if (tabs_->currentIndex() == index) showTab(index);
    else tabs_->setCurrentIndex(index);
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

void GroupDetailView::refresh()
{
    const auto& entry = model_.entry();
    const auto& group = entry.group;
    QStringList parts;
    parts << text(group.kind == TeacherGroup::Kind::home ? "GROUPS_DASHBOARD.HOME_GROUP" : "GROUPS_DASHBOARD.LESSON_GROUP");
    if (!group.schoolYear.empty()) parts << QString::fromStdString(group.schoolYear);
    parts << text("GROUPS_DASHBOARD.LESSON_GROUP_STUDENTS", {{"count", std::to_string(model_.students().size())}});
    if (group.kind == TeacherGroup::Kind::lesson) {
        const auto teachers = referenceIDs(entry.data.contains("medewerkers") ? &entry.data.at("medewerkers") : nullptr);
        parts << text("GROUPS_DASHBOARD.LESSON_GROUP_TEACHERS", {{"count", std::to_string(teachers ? teachers->size() : 0)}});
    }
    subtitle_->setText(parts.join(QStringLiteral(" \u00B7 ")));
    showBanner(notice_, model_.notice());
    showBanner(error_, model_.error());

    studentRows_->setRowCount(0);
    for (const auto& student : model_.students()) {
        QList<QStandardItem*> cells{new QStandardItem(QString::fromStdString(student.firstName)),
                                    new QStandardItem(QString::fromStdString(student.lastName)),
                                    new QStandardItem(QString::fromStdString(student.email))};
        cells.front()->setData(QString::fromStdString(student.id), Qt::UserRole);
        studentRows_->appendRow(cells);
    }
    const bool none = model_.students().empty();
    empty_->setVisible(none);
    empty_->setText(model_.loading() ? text("GROUP_PAGE.TABLE.LOADING") : text("GROUP_PAGE.TABLE.EMPTY"));
    empty_->resize(students_->viewport()->size());
    if (accountRows_) {
        accountRows_->setRowCount(0);
        for (const auto& account : model_.accounts())
            accountRows_->appendRow({new QStandardItem(QString::fromStdString(account.displayName)),
                                     new QStandardItem(account.email.empty() ? text("GROUP_PAGE.TABLE.ANONYMOUS")
                                                                             : QString::fromStdString(account.email))});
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

void GroupDetailView::addHeaderButton(QWidget* button)
{
    button->setParent(this);
    headerRow_->addWidget(button, 0, Qt::AlignTop);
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
