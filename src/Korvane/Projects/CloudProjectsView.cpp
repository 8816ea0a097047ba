#include "Korvane/Projects/CloudProjectsView.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/TextMeasures.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

QString local(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters = {})
{
    return qt(projectsLocalized(key, parameters));
}

QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* errorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #c62828;"));
    label->hide();
    return label;
}

QListWidget* sectionList(QWidget* parent, const char* name)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    return list;
}

void fitHeight(QListWidget* list)
{
    int height = 2;
    for (int row = 0; row < list->count(); ++row) height += std::max(list->sizeHintForRow(row), 28);
    list->setFixedHeight(std::max(height, 4));
}

std::optional<std::chrono::system_clock::time_point> timestampOf(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (const auto stamp = value->timestampValue())
        return std::chrono::system_clock::time_point(std::chrono::seconds(stamp->seconds) + std::chrono::nanoseconds(stamp->nanoseconds));
    return std::nullopt;
}

QString dayMonth(const std::string& iso)
{
    auto when = QDateTime::fromString(qt(iso), Qt::ISODateWithMs);
    if (!when.isValid()) when = QDateTime::fromString(qt(iso), Qt::ISODate);
    return when.isValid() ? QLocale().toString(when.toLocalTime(), QStringLiteral("d MMM")) : QString();
}

// An icon-only button of a row, named for a person who cannot see it: the action and the item.
QToolButton* rowButton(const char* symbol, const QString& accessible, const char* name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    button->setMinimumSize(32, 32);
    button->setAccessibleName(accessible);
    button->setToolTip(accessible);
    return button;
}

// Puts the buttons at the row's trailing end, over the item's own icon and text.
void placeButtons(QListWidget* list, QListWidgetItem* item, const std::vector<QToolButton*>& buttons)
{
    if (buttons.empty()) return;
    auto* bar = new QWidget(list);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->addStretch(1);
    for (auto* button : buttons) {
        button->setParent(bar);
        layout->addWidget(button);
    }
    item->setSizeHint(QSize(0, std::max(item->sizeHint().height(), 44)));
    list->setItemWidget(item, bar);
}

// The second line of a project's row: the supervisor's badge, the owner's shared names, or who shared it.
QString projectLine(const Project& project)
{
    if (project.supervised) return qt(project.owner) + QStringLiteral(" · ") + local("PROJECTS.SUPERVISED.BADGE");
    if (project.isOwner) {
        QStringList names;
        for (const auto& name : project.memberNames()) names << qt(name);
        return names.join(QStringLiteral(", "));
    }
    return local("PROJECTS.SHARE.SHARED_BY", {{"name", project.owner}});
}

} // namespace

ProjectChatActions ProjectChatActions::over(WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases,
                                            std::shared_ptr<CloudBackend::Functions> functions, L10n& l10n)
{
    ProjectChatActions actions;
    const QPointer<WorkspaceModel> guard(&workspace);
    const auto& context = workspace.context();
    auto store = std::make_shared<FlamelinkStore>(context.uid, context.tenant.tenant, databases);
    actions.chats = [store, uid = context.uid](const std::string& projectId,
                                               std::function<void(NativeProjectsModel::Result<std::vector<ProjectChatSummary>>)> done) {
        auto* receiver = QCoreApplication::instance();
        inBackground([store, uid, projectId, done = std::move(done), receiver] {
            NativeProjectsModel::Result<std::vector<ProjectChatSummary>> result = std::vector<ProjectChatSummary>{};
            auto query = store->query("chats");
            if (!query) {
                result = std::unexpected(ProjectsError{ProjectsError::Kind::backend, query.error()});
            } else {
                auto read = query->where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, uid)
                                .where("projectId", CloudBackend::FilterOperator::equal, projectId)
                                .limit(500)
                                .get();
                if (!read) {
                    result = std::unexpected(ProjectsError{ProjectsError::Kind::backend, read.error()});
                } else {
                    std::vector<ProjectChatSummary> chats;
                    for (const auto& document : read->documents) {
                        ProjectChatSummary chat;
                        chat.id = std::string(document.id());
                        const auto* title = document.get("titel");
                        chat.title = title && title->stringValue() ? *title->stringValue() : std::string();
                        chat.created = timestampOf(document.get("_fl_meta_.createdDate"));
                        chat.modified = timestampOf(document.get("_fl_meta_.lastModifiedDate"));
                        chat.expires = timestampOf(document.get("vervaltOp"));
                        const auto* pinned = document.get("pinned");
                        chat.pinned = pinned && pinned->boolValue().value_or(false);
                        const auto* archived = document.get("archived");
                        chat.archived = archived && archived->boolValue().value_or(false);
                        chat.projectID = projectId;
                        chat.canJoinProject = true;
                        if (!chat.archived) chats.push_back(std::move(chat));
                    }
                    std::ranges::sort(chats, projectChatOrder);
                    result = std::move(chats);
                }
            }
            QMetaObject::invokeMethod(receiver, [done, result = std::move(result)] { done(result); }, Qt::QueuedConnection);
        });
    };
    actions.open = [guard](const std::string& chatId) {
        if (!guard) return;
        guard->setDestination(Destination::chat(chatId));
        guard->tracker().dismiss(chatId);
    };
    actions.start = [guard](const Project& project) {
        if (!guard || guard->offlineMode()) return false;
        guard->setCloudProject(std::nullopt);
        guard->setDestination({Destination::Kind::start, {}});
        if (!guard->focusComposerPending()) guard->requestComposerFocus();
        guard->setCloudProject(project.id);
        return true;
    };
    actions.startAssistant = [guard, databases, functions, l10n = QPointer<L10n>(&l10n)](
                                 const ProjectAssistant& assistant, const Project& project, std::function<void(std::optional<std::string>)> done) {
        if (!guard || !l10n) return;
        if (guard->offlineMode()) return done(l10n->text("DESKTOP_PROJECTS.ERRORS.START_CHAT"));
        inBackground([guard, databases, functions, l10n, done = std::move(done), assistantId = assistant.id, projectId = project.id,
                      tenant = guard->context().tenant.tenant] {
            std::expected<AssistantBackend::Map, CloudBackend::BackendError> record =
                std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "no backend"));
            if (functions) record = AssistantBackend(functions, tenant).read(assistantId, projectId);
            onMainThread(guard, [record = std::move(record), databases, l10n, done, assistantId, projectId](WorkspaceModel& workspace) {
                if (!l10n) return;
                // Whatever kept the record (no access through this project, gone, offline), the person reads one reason.
                if (!record) return done(l10n->text("PROJECTS.ASSISTANTS.NO_ACCESS"));
                // The chat belongs to the project it was started from.
                AssistantChats::startChat(
                    {AssistantItem::Kind::assistant, assistantId, *record}, workspace, databases,
                    [l10n, done](std::expected<std::string, std::string> started) {
                        if (started) return done(std::nullopt);
                        done(l10n ? l10n->text(started.error()) : started.error());
                    },
                    projectId);
            });
        });
    };
    actions.moved = [](const std::string&, const std::optional<std::string>&) {};
    return actions;
}

CloudProjectEditor::CloudProjectEditor(NativeProjectsModel& model, std::optional<Project> project, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , model_(model)
    , project_(std::move(project))
    , l10n_(l10n)
    , draft_(ProjectDraft::fromProject(project_))
    , newID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString())
{
    setObjectName(QStringLiteral("cloudProjectEditor"));
    resize(560, 600);
    setMinimumSize(520, 520);
    setWindowTitle(local(project_ ? "DESKTOP_PROJECTS.DIALOG.EDIT_TITLE" : "DESKTOP_PROJECTS.DIALOG.CREATE_TITLE"));
    if (project_) {
        persons_ = project_->persons;
        groups_ = project_->groups;
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sectionHeader(windowTitle(), this));
    error_ = errorLabel(this);
    error_->setObjectName(QStringLiteral("cloudProjectEditorError"));
    layout->addWidget(error_);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(qt(draft_.name), this);
    name_->setObjectName(QStringLiteral("projects.name"));
    form->addRow(local("DESKTOP_PROJECTS.DIALOG.NAME"), name_);
    rhythm_ = new QComboBox(this);
    rhythm_->setObjectName(QStringLiteral("projects.rhythm"));
    for (const int days : {0, 1, 7, 14, 30}) {
        rhythm_->addItem(local("PROJECTS.RHYTHM.DAYS_" + std::to_string(days)), days);
        if (days == draft_.rhythmDays) rhythm_->setCurrentIndex(rhythm_->count() - 1);
    }
    form->addRow(local("PROJECTS.RHYTHM.LABEL"), rhythm_);
    form->addRow(QString(), secondary(local("PROJECTS.RHYTHM.HINT"), this));
    layout->addLayout(form);
    layout->addWidget(sectionHeader(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS"), this));
    instructions_ = new QPlainTextEdit(qt(draft_.instructions), this);
    instructions_->setObjectName(QStringLiteral("projects.instructions"));
    layout->addWidget(instructions_, 1);
    counter_ = new QLabel(this);
    counter_->setAlignment(Qt::AlignTrailing);
    layout->addWidget(counter_);
    if (model_.canShare()) {
        layout->addWidget(sectionHeader(local("PROJECTS.SHARE.LABEL"), this));
        peopleError_ = errorLabel(this);
        layout->addWidget(peopleError_);
        people_ = new QListWidget(this);
        people_->setObjectName(QStringLiteral("projects.people"));
        people_->setMinimumHeight(120);
        layout->addWidget(people_, 1);
        layout->addWidget(secondary(local("PROJECTS.SHARE.HINT"), this));
        connect(people_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            const auto id = item->data(Qt::UserRole).toString().toStdString();
            auto& ids = item->data(Qt::UserRole + 1).toBool() ? draft_.groupIds : draft_.personIds;
            const bool chosen = item->checkState() == Qt::Checked;
            const bool listed = std::ranges::find(ids, id) != ids.end();
            if (chosen && !listed) ids.push_back(id);
            if (!chosen) std::erase(ids, id);
        });
        fillPeople();
        model_.loadColleagues([guard = QPointer<CloudProjectEditor>(this)](NativeProjectsModel::Result<ProjectPeople> people) {
            if (!guard) return;
            if (!people) {
                guard->peopleError_->setText(qt(projectsErrorText(people.error())));
                guard->peopleError_->show();
                return;
            }
            guard->persons_ = mergedPeople(people->persons, guard->persons_);
            guard->groups_ = mergedPeople(people->groups, guard->groups_);
            guard->fillPeople();
        });
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    connect(cancel, &QPushButton::clicked, this, [this] {
        model_.setError(std::nullopt);
        reject();
    });
    save_ = new QPushButton(qt(l10n_.text("COMMON.SAVE")), this);
    save_->setObjectName(QStringLiteral("projects.save"));
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &CloudProjectEditor::save);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.name = text.toStdString();
        refresh();
    });
    connect(instructions_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.instructions = instructions_->toPlainText().toStdString();
        refresh();
    });
    connect(rhythm_, &QComboBox::currentIndexChanged, this, [this] { draft_.rhythmDays = rhythm_->currentData().toInt(); });
    connect(&model_, &NativeProjectsModel::changed, this, &CloudProjectEditor::refresh);
    refresh();
}

void CloudProjectEditor::fillPeople()
{
    const QSignalBlocker block(people_);
    people_->clear();
    const auto add = [&](const ProjectPerson& entry, bool group) {
        auto* item = new QListWidgetItem(qt(entry.name.empty() ? entry.id : entry.name), people_);
        item->setData(Qt::UserRole, qt(entry.id));
        item->setData(Qt::UserRole + 1, group);
        item->setIcon(symbolIcon(group ? "person.3" : entry.student ? "graduationcap" : "person"));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const auto& ids = group ? draft_.groupIds : draft_.personIds;
        item->setCheckState(std::ranges::find(ids, entry.id) != ids.end() ? Qt::Checked : Qt::Unchecked);
    };
    const auto heading = [&](const char* key) {
        auto* item = new QListWidgetItem(local(key), people_);
        item->setFlags(Qt::ItemIsEnabled);
        auto font = item->font();
        font.setBold(true);
        item->setFont(font);
    };
    const auto [staff, pupils] = splitByStudent(persons_);
    if (!staff.empty()) heading("PROJECTS.SHARE.STAFF_GROUP");
    for (const auto& entry : staff) add(entry, false);
    if (!groups_.empty()) heading("PROJECTS.SHARE.GROUP_GROUP");
    for (const auto& entry : groups_) add(entry, true);
    if (!pupils.empty()) heading("PROJECTS.SHARE.STUDENT_GROUP");
    for (const auto& entry : pupils) add(entry, false);
}

void CloudProjectEditor::refresh()
{
    const auto units = DesktopCore::utf16Length(draft_.instructions);
    counter_->setText(QStringLiteral("%1/%2").arg(units).arg(ProjectDraft::instructionsLimit));
    counter_->setStyleSheet(units > ProjectDraft::instructionsLimit ? QStringLiteral("color: #c62828;") : QString());
    save_->setEnabled(!model_.busy() && draft_.isValid());
    error_->setVisible(model_.error().has_value());
    error_->setText(qt(model_.error().value_or("")));
}

void CloudProjectEditor::save()
{
    if (!draft_.isValid()) return;
    const auto id = project_ ? std::optional(project_->id) : std::nullopt;
    model_.saveProject(id, newID_, draft_, !groups_.empty(), [guard = QPointer<CloudProjectEditor>(this)](std::optional<Project> saved) {
        if (guard && saved) guard->accept();
    });
}

CloudProjectNoteEditor::CloudProjectNoteEditor(PersonalKnowledgeNote initial, Save save, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , initial_(std::move(initial))
    , save_(std::move(save))
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("cloudProjectNoteEditor"));
    resize(560, 600);
    setWindowTitle(local(initial_.id.empty() ? "PROJECTS.NOTES.ADD" : "PROJECTS.NOTES.EDIT"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sectionHeader(windowTitle(), this));
    error_ = errorLabel(this);
    layout->addWidget(error_);
    auto* form = new QFormLayout;
    title_ = new QLineEdit(qt(initial_.title), this);
    form->addRow(local("PROJECTS.NOTES.TITLE_FIELD"), title_);
    QStringList tags;
    for (const auto& tag : initial_.tags) tags << qt(tag);
    tags_ = new QLineEdit(tags.join(QStringLiteral(", ")), this);
    form->addRow(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS")), tags_);
    layout->addLayout(form);
    layout->addWidget(sectionHeader(local("PROJECTS.NOTES.CONTENT_FIELD"), this));
    content_ = new QPlainTextEdit(qt(initial_.content), this);
    content_->setMinimumHeight(240);
    layout->addWidget(content_, 1);
    counter_ = new QLabel(this);
    counter_->setAlignment(Qt::AlignTrailing);
    layout->addWidget(counter_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    saveButton_ = new QPushButton(qt(l10n_.text("COMMON.SAVE")), this);
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        if (busy_ || !noteToSave().isValid()) return;
        busy_ = true;
        error_->hide();
        refresh();
        save_(noteToSave(), [guard = QPointer<CloudProjectNoteEditor>(this)](std::optional<std::string> error) {
            if (!guard) return;
            guard->busy_ = false;
            if (!error) return guard->accept();
            guard->error_->setText(qt(*error));
            guard->error_->show();
            guard->refresh();
        });
    });
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);
    for (auto* field : {title_, tags_}) connect(field, &QLineEdit::textChanged, this, &CloudProjectNoteEditor::refresh);
    connect(content_, &QPlainTextEdit::textChanged, this, &CloudProjectNoteEditor::refresh);
    refresh();
}

PersonalKnowledgeNote CloudProjectNoteEditor::noteToSave() const
{
    auto note = initial_;
    note.title = title_->text().toStdString();
    note.content = content_->toPlainText().toStdString();
    note.tags = uniqueCommaSeparatedValues(tags_->text().toStdString());
    return note;
}

void CloudProjectNoteEditor::refresh()
{
    const auto units = DesktopCore::utf16Length(content_->toPlainText().toStdString());
    counter_->setText(QStringLiteral("%1/20000").arg(units));
    counter_->setStyleSheet(units > PersonalKnowledgeNote::maxContentLength ? QStringLiteral("color: #c62828;") : QString());
    saveButton_->setEnabled(!busy_ && noteToSave().isValid());
    title_->setEnabled(!busy_);
    content_->setEnabled(!busy_);
}

ProjectFilePicker::ProjectFilePicker(NativeFileService& files, std::vector<std::string> added,
                                     std::function<void(const std::string&)> choose, std::string category, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , files_(&files)
    , added_(std::move(added))
    , choose_(std::move(choose))
    , category_(std::move(category))
{
    setObjectName(QStringLiteral("projectFilePicker"));
    resize(560, 600);
    setMinimumSize(520, 520);
    setWindowTitle(local("PROJECTS.FILES.ADD"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sectionHeader(windowTitle(), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("projects.libraryFiles"));
    list_->setIconSize(QSize(20, 20));
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(item->data(Qt::UserRole).toString().toStdString()); });
    layout->addWidget(list_, 1);
    loading_ = secondary(qt(l10n.text("KENNISBANK.LOADING")), this);
    layout->addWidget(loading_);
    more_ = new QPushButton(qt(l10n.text("COMMON.LOAD_MORE")), this);
    more_->setObjectName(QStringLiteral("projects.libraryMore"));
    connect(more_, &QPushButton::clicked, this, [this] {
        if (files_) files_->loadLibrary(category_, true);
    });
    layout->addWidget(more_, 0, Qt::AlignLeading);
    empty_ = secondary(qt(l10n.text("COMMON.NO_RESULTS")), this);
    layout->addWidget(empty_);
    error_ = errorLabel(this);
    layout->addWidget(error_);
    retry_ = new QPushButton(qt(l10n.text("COMMON.RETRY")), this);
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (files_) files_->loadLibrary(category_, false);
    });
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qt(l10n.text("COMMON.CANCEL")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(&files, &NativeFileService::changed, this, &ProjectFilePicker::refresh);
    refresh();
}

void ProjectFilePicker::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Every appearance starts again from the first page.
    if (files_) files_->loadLibrary(category_, false);
}

void ProjectFilePicker::pick(const std::string& fileId)
{
    if (!files_) return;
    const auto& library = files_->library();
    const auto found = std::ranges::find(library, fileId, &NativeLibraryFile::id);
    if (found == library.end() || found->status != "afgerond" || std::ranges::find(added_, fileId) != added_.end()) return;
    if (choose_) choose_(fileId);
    accept();
}

void ProjectFilePicker::refresh()
{
    list_->clear();
    if (!files_) return;
    for (const auto& file : files_->library()) {
        const bool added = std::ranges::find(added_, file.id) != added_.end();
        const bool ready = file.status == "afgerond";
        auto* item = new QListWidgetItem(symbolIcon(added ? "checkmark.circle.fill" : "doc"),
                                         qt(file.name) + (ready ? QString() : QStringLiteral("\n") + qt(file.status)), list_);
        item->setData(Qt::UserRole, qt(file.id));
        item->setSizeHint(QSize(0, ready ? 44 : 52));
        if (added || !ready) item->setFlags(Qt::NoItemFlags);
    }
    const bool loading = files_->loadingLibrary();
    const auto& error = files_->error();
    loading_->setVisible(loading);
    more_->setVisible(!loading && files_->hasMore());
    empty_->setVisible(!loading && !files_->hasMore() && files_->library().empty() && !error);
    error_->setVisible(error.has_value());
    error_->setText(qt(error.value_or("")));
    retry_->setVisible(error.has_value());
}

CloudProjectsView::CloudProjectsView(NativeProjectsModel& model, ProjectChatActions chat, L10n& l10n, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , chat_(std::move(chat))
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("cloudProjects"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    listPage_ = new QWidget(pages_);
    auto* list = new QVBoxLayout(listPage_);
    auto* top = new QHBoxLayout;
    top->addWidget(sectionHeader(local("DESKTOP_PROJECTS.TITLE"), listPage_), 1);
    new_ = new QToolButton(listPage_);
    new_->setObjectName(QStringLiteral("projects.new"));
    new_->setIcon(symbolIcon("plus"));
    new_->setText(local("DESKTOP_PROJECTS.NEW_PROJECT"));
    new_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(new_, &QToolButton::clicked, this, &CloudProjectsView::createProject);
    // A load in progress, the first or a refresh of a loaded overview.
    listProgress_ = new QProgressBar(listPage_);
    listProgress_->setObjectName(QStringLiteral("cloudProjectsProgress"));
    listProgress_->setRange(0, 0);
    listProgress_->setTextVisible(false);
    listProgress_->setFixedWidth(80);
    top->insertWidget(1, listProgress_);
    top->addWidget(new_);
    list->addLayout(top);
    list->addWidget(secondary(local("PROJECTS.INTRO"), listPage_));
    status_ = new QLabel(listPage_);
    status_->setObjectName(QStringLiteral("cloudProjectsStatus"));
    status_->setWordWrap(true);
    list->addWidget(status_);
    listRetry_ = new QPushButton(qt(l10n.text("DOCUMENTATIE.PERSONAL.RETRY")), listPage_);
    listRetry_->setObjectName(QStringLiteral("cloudProjectsRetry"));
    connect(listRetry_, &QPushButton::clicked, this, [this] { model_.load(); });
    list->addWidget(listRetry_, 0, Qt::AlignLeading);
    list_ = new QListWidget(listPage_);
    list_->setObjectName(QStringLiteral("cloudProjectsList"));
    list_->setIconSize(QSize(20, 20));
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString();
        if (!id.isEmpty()) openProject(id.toStdString());
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString();
        if (!id.isEmpty()) openProject(id.toStdString());
    });
    list->addWidget(list_, 1);
    pages_->addWidget(listPage_);

    // A project's page.
    auto* scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    page_ = new QWidget(scroll);
    page_->setObjectName(QStringLiteral("cloudProjectPage"));
    page_->setMaximumWidth(760);
    auto* sections = new QVBoxLayout(page_);
    auto* pageTop = new QHBoxLayout;
    auto* back = new QToolButton(page_);
    back->setIcon(symbolIcon("chevron.backward"));
    back->setText(local("DESKTOP_PROJECTS.TITLE"));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &CloudProjectsView::showList);
    pageTop->addWidget(back);
    pageTitle_ = sectionHeader(QString(), page_);
    pageTitle_->setObjectName(QStringLiteral("cloudProjectTitle"));
    auto titleFont = pageTitle_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    pageTitle_->setFont(titleFont);
    // At the leading edge whatever the name's own direction, so an Arabic page starts it at the right.
    pageTop->addWidget(pageTitle_);
    pageTop->addStretch(1);
    menu_ = new QToolButton(page_);
    menu_->setObjectName(QStringLiteral("projects.menu"));
    menu_->setIcon(symbolIcon("ellipsis.circle"));
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setMenu(new QMenu(menu_));
    pageTop->addWidget(menu_);
    sections->addLayout(pageTop);
    pageHeader_ = secondary(QString(), page_);
    sections->addWidget(pageHeader_);
    pageError_ = errorLabel(page_);
    pageError_->setObjectName(QStringLiteral("cloudProjectError"));
    sections->addWidget(pageError_);
    newChat_ = new QPushButton(symbolIcon("square.and.pencil"), local("DESKTOP_PROJECTS.NEW_CHAT"), page_);
    newChat_->setObjectName(QStringLiteral("projects.newChat"));
    connect(newChat_, &QPushButton::clicked, this, [this] {
        const auto* project = shown_ ? model_.project(*shown_) : nullptr;
        if (!project || !chat_.start) return;
        if (!chat_.start(*project)) {
            error_ = projectsLocalized("DESKTOP_PROJECTS.ERRORS.START_CHAT");
            refreshPage();
        }
    });
    sections->addWidget(newChat_, 0, Qt::AlignLeading);
    sections->addWidget(sectionHeader(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS"), page_), 0, Qt::AlignLeading);
    instructions_ = new QLabel(page_);
    instructions_->setWordWrap(true);
    instructions_->setTextFormat(Qt::PlainText);
    instructions_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sections->addWidget(instructions_);
    sections->addWidget(secondary(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS_HINT"), page_));
    myChatsTitle_ = sectionHeader(QString(), page_);
    sections->addWidget(myChatsTitle_, 0, Qt::AlignLeading);
    myChats_ = sectionList(page_, "projects.myChats");
    connect(myChats_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        if (!id.empty() && chat_.open) chat_.open(id);
    });
    myChats_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(myChats_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showChatMenu(myChats_, at); });
    sections->addWidget(myChats_);
    sections->addWidget(sectionHeader(local("PROJECTS.FILES.TITLE"), page_), 0, Qt::AlignLeading);
    files_ = sectionList(page_, "projects.files");
    sections->addWidget(files_);
    addFile_ = new QPushButton(symbolIcon("plus"), local("PROJECTS.FILES.ADD"), page_);
    addFile_->setObjectName(QStringLiteral("projects.addFile"));
    addFile_->setMinimumHeight(32);
    connect(addFile_, &QPushButton::clicked, this, &CloudProjectsView::openFilePicker);
    sections->addWidget(addFile_, 0, Qt::AlignLeading);
    sections->addWidget(secondary(local("PROJECTS.FILES.HINT"), page_));
    sections->addWidget(sectionHeader(local("PROJECTS.ASSISTANTS.TITLE"), page_), 0, Qt::AlignLeading);
    assistants_ = sectionList(page_, "projects.assistants");
    sections->addWidget(assistants_);
    assistantsHint_ = secondary(local("PROJECTS.ASSISTANTS.EMPTY_HINT"), page_);
    sections->addWidget(assistantsHint_);
    sections->addWidget(sectionHeader(local("PROJECTS.NOTES.TITLE"), page_), 0, Qt::AlignLeading);
    notes_ = sectionList(page_, "projects.notes");
    connect(notes_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        const auto* project = shown_ ? model_.project(*shown_) : nullptr;
        if (!project || !noteList_) return;
        const auto found = std::ranges::find(*noteList_, id, &PersonalKnowledgeNote::id);
        if (found == noteList_->end()) return;
        if (project->supervised) {
            QMessageBox::information(this, qt(found->title), qt(found->content));
            return;
        }
        openNoteEditor(*found, project->id);
    });
    notes_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(notes_, &QWidget::customContextMenuRequested, this, &CloudProjectsView::showNoteMenu);
    sections->addWidget(notes_);
    sections->addWidget(secondary(local("PROJECTS.NOTES.HINT"), page_));
    addNote_ = new QPushButton(symbolIcon("plus"), local("PROJECTS.NOTES.ADD"), page_);
    addNote_->setObjectName(QStringLiteral("projects.addNote"));
    connect(addNote_, &QPushButton::clicked, this, [this] {
        if (!shown_) return;
        PersonalKnowledgeNote fresh;
        fresh.source = "manual";
        openNoteEditor(std::move(fresh), *shown_);
    });
    sections->addWidget(addNote_, 0, Qt::AlignLeading);
    sharedTitle_ = sectionHeader(local("PROJECTS.SHARED_CHATS.TITLE"), page_);
    sections->addWidget(sharedTitle_, 0, Qt::AlignLeading);
    sharedChats_ = sectionList(page_, "projects.sharedChats");
    connect(sharedChats_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto* project = shown_ ? model_.project(*shown_) : nullptr;
        if (!project) return;
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        const auto found = std::ranges::find(project->sharedChats, id, &ProjectSharedChat::chatId);
        if (found != project->sharedChats.end()) openSharedChat(*found);
    });
    sharedChats_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sharedChats_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showChatMenu(sharedChats_, at); });
    sections->addWidget(sharedChats_);
    sections->addStretch(1);
    scroll->setWidget(page_);
    pages_->addWidget(scroll);

    // A shared chat, read only.
    auto* chatScroll = new QScrollArea(pages_);
    chatScroll->setWidgetResizable(true);
    chatScroll->setFrameShape(QFrame::NoFrame);
    sharedChatPage_ = new QWidget(chatScroll);
    sharedChatPage_->setObjectName(QStringLiteral("cloudSharedChat"));
    sharedChatPage_->setMaximumWidth(760);
    auto* chatLayout = new QVBoxLayout(sharedChatPage_);
    chatLayout->setSpacing(20);
    auto* chatTop = new QHBoxLayout;
    auto* chatBack = new QToolButton(sharedChatPage_);
    chatBack->setIcon(symbolIcon("chevron.backward"));
    chatBack->setAutoRaise(true);
    connect(chatBack, &QToolButton::clicked, this, [this] { pages_->setCurrentIndex(1); });
    chatTop->addWidget(chatBack);
    sharedChatTitle_ = sectionHeader(QString(), sharedChatPage_);
    chatTop->addWidget(sharedChatTitle_, 1);
    chatLayout->addLayout(chatTop);
    turns_ = new QVBoxLayout;
    turns_->setSpacing(20);
    chatLayout->addLayout(turns_);
    chatLayout->addStretch(1);
    chatScroll->setWidget(sharedChatPage_);
    pages_->addWidget(chatScroll);

    connect(&model_, &NativeProjectsModel::changed, this, [this] {
        refreshList();
        refreshPage();
    });
    refreshList();
}

void CloudProjectsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!fileService_ && makeFiles_) fileService_ = makeFiles_(this);
    // Showing the list always reads the overview again.
    model_.load();
}

void CloudProjectsView::refreshList()
{
    new_->setEnabled(model_.loaded() && !model_.busy());
    QString status;
    QString colour;
    if (!model_.available()) status = local("PROJECTS.UNAVAILABLE");
    else if (model_.loadFailed()) {
        status = local("DESKTOP_PROJECTS.ERRORS.LOAD");
        colour = QStringLiteral("color: #c62828;");
    } else if (model_.error()) {
        status = qt(*model_.error());
        colour = QStringLiteral("color: #c62828;");
    }
    listProgress_->setVisible(model_.available() && model_.loading());
    listRetry_->setVisible(model_.available() && model_.loadFailed());
    status_->setText(status);
    status_->setStyleSheet(colour);
    status_->setVisible(!status.isEmpty());
    list_->clear();
    if (!model_.loaded() || model_.loadFailed()) return;
    const auto addProject = [this](const Project& project) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(project.id));
        auto line = projectLine(project);
        if (project.due) line += (line.isEmpty() ? QString() : QStringLiteral("\n")) + local("PROJECTS.RHYTHM.DUE");
        item->setText(line.isEmpty() ? qt(project.name) : qt(project.name) + QStringLiteral("\n") + line);
        const auto members = project.memberNames();
        item->setIcon(symbolIcon(project.supervised ? "eye" : project.isOwner && members.empty() ? "folder" : "folder.badge.person.crop"));
        item->setSizeHint(QSize(0, line.isEmpty() ? 44 : 52));
        item->setData(Qt::AccessibleTextRole, qt(project.name));
    };
    if (model_.projects().empty()) {
        auto* empty = new QListWidgetItem(local("DESKTOP_PROJECTS.EMPTY_TITLE") + QStringLiteral("\n") + local("PROJECTS.EMPTY_MESSAGE"), list_);
        empty->setFlags(Qt::ItemIsEnabled);
        empty->setIcon(symbolIcon("folder"));
    }
    for (const auto& project : model_.projects()) addProject(project);
    if (!model_.supervised().empty()) {
        auto* heading = new QListWidgetItem(local("PROJECTS.SUPERVISED.TITLE"), list_);
        heading->setFlags(Qt::NoItemFlags);
        auto font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        for (const auto& project : model_.supervised()) addProject(project);
        auto* hint = new QListWidgetItem(local("PROJECTS.SUPERVISED.HINT"), list_);
        hint->setFlags(Qt::NoItemFlags);
    }
}

void CloudProjectsView::createProject()
{
    if (editor_ || !model_.loaded() || model_.busy()) return;
    model_.setError(std::nullopt);
    editor_ = new CloudProjectEditor(model_, std::nullopt, l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

void CloudProjectsView::openProject(const std::string& projectId)
{
    shown_ = projectId;
    chats_.reset();
    noteList_.reset();
    error_.reset();
    pages_->setCurrentIndex(1);
    refreshPage();
    loadPage();
}

void CloudProjectsView::loadPage()
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project) return;
    const auto id = project->id;
    const QPointer<CloudProjectsView> guard(this);
    if (!project->supervised && chat_.chats)
        chat_.chats(id, [guard, id](NativeProjectsModel::Result<std::vector<ProjectChatSummary>> chats) {
            if (!guard || guard->shown_ != id) return;
            if (chats) guard->chats_ = std::move(*chats);
            else guard->error_ = projectsErrorText(chats.error());
            guard->refreshPage();
        });
    model_.notes(id, [guard, id](NativeProjectsModel::Result<std::vector<PersonalKnowledgeNote>> notes) {
        if (!guard || guard->shown_ != id) return;
        if (notes) guard->noteList_ = std::move(*notes);
        else guard->error_ = projectsErrorText(notes.error());
        guard->refreshPage();
    });
}

void CloudProjectsView::showList()
{
    shown_.reset();
    pages_->setCurrentIndex(0);
}

void CloudProjectsView::refreshPage()
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project) {
        pageTitle_->setText(local("PROJECTS.NOT_FOUND"));
        return;
    }
    const bool members = !project->persons.empty() || !project->groups.empty();
    pageTitle_->setText(qt(project->name));
    QStringList lines;
    if (project->supervised || !project->isOwner) lines << projectLine(*project);
    if (const auto names = project->memberNames(); !names.empty()) {
        QStringList joined;
        for (const auto& name : names) joined << qt(name);
        lines << (project->groups.empty() ? local("PROJECTS.SHARE.SHARED_WITH", {{"count", std::to_string(project->persons.size())}})
                                          : local("PROJECTS.SHARE.LABEL")) +
                     QStringLiteral(": ") + joined.join(QStringLiteral(", "));
    }
    if (project->due) lines << local("PROJECTS.RHYTHM.DUE");
    pageHeader_->setText(lines.join(QStringLiteral("\n")));
    const auto shownError = error_ ? error_ : model_.error();
    pageError_->setVisible(shownError.has_value());
    pageError_->setText(qt(shownError.value_or("")));
    newChat_->setVisible(!project->supervised);
    instructions_->setText(project->instructions.empty() ? local("PROJECTS.NO_INSTRUCTIONS") : qt(project->instructions));
    page_->setEnabled(!model_.busy());

    // The menu: the owner edits or deletes, a member may leave.
    auto* menu = menu_->menu();
    menu->clear();
    menu_->setVisible(!project->supervised && (project->isOwner || project->canLeave));
    const auto current = *project;
    if (project->isOwner) {
        menu->addAction(symbolIcon("pencil"), local("DESKTOP_PROJECTS.EDIT"), this, [this, current] {
            if (editor_) return;
            model_.setError(std::nullopt);
            editor_ = new CloudProjectEditor(model_, current, l10n_, this);
            editor_->setAttribute(Qt::WA_DeleteOnClose);
            editor_->open();
        });
        menu->addAction(symbolIcon("trash"), local("DESKTOP_PROJECTS.DELETE"), this, [this, current] {
            if (QMessageBox::question(this, local("DESKTOP_PROJECTS.DELETE_CONFIRM_TITLE"),
                                      local("PROJECTS.DELETE_CONFIRM_MESSAGE", {{"name", current.name}})) != QMessageBox::Yes)
                return;
            model_.deleteProject(current, [guard = QPointer<CloudProjectsView>(this)](std::optional<bool> done) {
                if (guard && done) guard->showList();
            });
        });
    } else if (project->canLeave) {
        menu->addAction(symbolIcon("rectangle.portrait.and.arrow.right"), local("PROJECTS.SHARE.LEAVE"), this, [this, current] {
            if (QMessageBox::question(this, local("PROJECTS.SHARE.LEAVE_CONFIRM_TITLE"),
                                      local("PROJECTS.SHARE.LEAVE_CONFIRM_MESSAGE", {{"name", current.name}})) != QMessageBox::Yes)
                return;
            model_.leaveProject(current, [guard = QPointer<CloudProjectsView>(this)](std::optional<bool> done) {
                if (guard && done) guard->showList();
            });
        });
    }

    myChatsTitle_->setVisible(!project->supervised);
    myChats_->setVisible(!project->supervised);
    myChatsTitle_->setText(local(project->isOwner && !members ? "DESKTOP_PROJECTS.CHATS" : "PROJECTS.MY_CHATS"));
    myChats_->clear();
    if (chats_) {
        if (chats_->empty()) new QListWidgetItem(local("DESKTOP_PROJECTS.NO_CHATS"), myChats_);
        for (const auto& summary : *chats_) {
            const bool sharedByMe = std::ranges::any_of(project->sharedChats, [&](const ProjectSharedChat& shared) {
                return shared.chatId == summary.id && shared.isOwn;
            });
            auto* item = new QListWidgetItem(qt(summary.title.empty() ? chatText("HISTORY.UNNAMED_CHAT") : summary.title), myChats_);
            item->setData(Qt::UserRole, qt(summary.id));
            if (sharedByMe) {
                item->setIcon(symbolIcon("person.2"));
                item->setData(Qt::AccessibleDescriptionRole, local("PROJECTS.SHARED_CHATS.SHARED"));
            }
        }
    }
    fitHeight(myChats_);

    // Row buttons act after the click has returned: the model's change rebuilds these rows.
    const auto later = [this](std::function<void()> action) { QTimer::singleShot(0, this, std::move(action)); };
    files_->clear();
    if (project->files.empty()) new QListWidgetItem(local("PROJECTS.FILES.EMPTY"), files_);
    for (const auto& file : project->files) {
        const bool showAdder = !file.addedBy.empty() && (!project->isOwner || !project->persons.empty());
        auto* item = new QListWidgetItem(symbolIcon("doc"), qt(file.title) + (showAdder ? QStringLiteral("\n") + qt(file.addedBy) : QString()), files_);
        item->setData(Qt::UserRole, qt(file.id));
        if (showAdder) item->setSizeHint(QSize(0, 48));
        if (!file.canRemove || project->supervised) continue;
        auto* remove = rowButton("minus.circle", local("PROJECTS.FILES.REMOVE") + QStringLiteral(" ") + qt(file.title), "projects.removeFile", files_);
        connect(remove, &QToolButton::clicked, this, [later, this, id = file.id] { later([this, id] { removeFile(id); }); });
        placeButtons(files_, item, {remove});
    }
    fitHeight(files_);
    // Without a file service there is no library to pick from.
    addFile_->setVisible(!project->supervised && (fileService_ || makeFiles_));

    assistants_->clear();
    if (project->assistants.empty()) new QListWidgetItem(local("PROJECTS.ASSISTANTS.EMPTY"), assistants_);
    assistantsHint_->setVisible(project->assistants.empty());
    const bool accessLine = !project->isOwner || !project->persons.empty() || !project->groups.empty();
    for (const auto& assistant : project->assistants) {
        const auto name = qt(assistant.name.empty() ? std::string("-") : assistant.name);
        auto* item = new QListWidgetItem(
            symbolIcon("sparkles"),
            name + (accessLine ? QStringLiteral("\n") + local(assistant.sharesAccess ? "PROJECTS.ASSISTANTS.SHARED_ACCESS" : "PROJECTS.ASSISTANTS.OWN_ACCESS")
                               : QString()),
            assistants_);
        item->setData(Qt::UserRole, qt(assistant.id));
        if (project->supervised) continue;
        std::vector<QToolButton*> buttons;
        if (assistant.canRemove) {
            auto* remove = rowButton("minus.circle", local("PROJECTS.FILES.REMOVE") + QStringLiteral(" ") + name, "projects.removeAssistant", assistants_);
            connect(remove, &QToolButton::clicked, this, [later, this, id = assistant.id] { later([this, id] { removeAssistant(id); }); });
            buttons.push_back(remove);
        }
        auto* chat = rowButton("square.and.pencil", local("DESKTOP_PROJECTS.NEW_CHAT") + QStringLiteral(" ") + name, "projects.assistantChat", assistants_);
        chat->setEnabled(!working_);
        connect(chat, &QToolButton::clicked, this, [later, this, id = assistant.id] { later([this, id] { startAssistantChat(id); }); });
        buttons.push_back(chat);
        placeButtons(assistants_, item, buttons);
    }
    fitHeight(assistants_);

    notes_->clear();
    addNote_->setVisible(!project->supervised);
    addNote_->setEnabled(noteList_.has_value());
    if (noteList_) {
        auto ordered = *noteList_;
        // Newest change first; notes without a time last.
        std::ranges::stable_sort(ordered, [](const PersonalKnowledgeNote& a, const PersonalKnowledgeNote& b) { return a.updatedAt > b.updatedAt; });
        if (ordered.empty()) new QListWidgetItem(local("PROJECTS.NOTES.EMPTY"), notes_);
        for (const auto& note : ordered) {
            auto* item = new QListWidgetItem(qt(note.title) + QStringLiteral("\n") + qt(note.content).left(140), notes_);
            item->setData(Qt::UserRole, qt(note.id));
            item->setSizeHint(QSize(0, 48));
        }
    }
    fitHeight(notes_);

    auto others = project->sharedChats;
    std::erase_if(others, [](const ProjectSharedChat& shared) { return shared.isOwn; });
    std::ranges::stable_sort(others, [](const ProjectSharedChat& a, const ProjectSharedChat& b) { return a.sharedAt > b.sharedAt; });
    sharedTitle_->setVisible(!others.empty());
    sharedChats_->setVisible(!others.empty());
    sharedChats_->clear();
    for (const auto& shared : others) {
        const auto title = shared.title.empty() ? chatText("HISTORY.UNNAMED_CHAT") : shared.title;
        auto* item = new QListWidgetItem(qt(title) + QStringLiteral("\n") + qt(shared.owner) + QStringLiteral("  ") + dayMonth(shared.sharedAt), sharedChats_);
        item->setData(Qt::UserRole, qt(shared.chatId));
        item->setSizeHint(QSize(0, 48));
        // The owner takes a chat out of the project's shared ones.
        if (!project->isOwner || project->supervised) continue;
        auto* unshare = rowButton("person.2.slash", local("PROJECTS.SHARED_CHATS.UNSHARE") + QStringLiteral(" ") + qt(title), "projects.unshareChat",
                                  sharedChats_);
        connect(unshare, &QToolButton::clicked, this, [later, this, id = shared.chatId] { later([this, id] { setChatShared(id, false); }); });
        placeButtons(sharedChats_, item, {unshare});
    }
    fitHeight(sharedChats_);
}

void CloudProjectsView::openFilePicker()
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || project->supervised || !fileService_ || picker_) return;
    fileService_->setError(std::nullopt);
    std::vector<std::string> added;
    for (const auto& file : project->files) added.push_back(file.id);
    picker_ = new ProjectFilePicker(
        *fileService_, std::move(added),
        [this, projectId = project->id](const std::string& fileId) {
            QTimer::singleShot(0, this, [this, projectId, fileId] { model_.addFile(projectId, fileId, {}); });
        },
        "documents", l10n_, this);
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->open();
}

void CloudProjectsView::removeFile(const std::string& fileId)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (project && !project->supervised) model_.removeFile(project->id, fileId, {});
}

void CloudProjectsView::startAssistantChat(const std::string& assistantId)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || project->supervised || working_ || !chat_.startAssistant) return;
    const auto assistant = std::ranges::find(project->assistants, assistantId, &ProjectAssistant::id);
    if (assistant == project->assistants.end()) return;
    working_ = true;
    error_.reset();
    refreshPage();
    chat_.startAssistant(*assistant, *project, [guard = QPointer<CloudProjectsView>(this)](std::optional<std::string> message) {
        if (!guard) return;
        guard->working_ = false;
        guard->error_ = std::move(message);
        guard->refreshPage();
    });
}

void CloudProjectsView::removeAssistant(const std::string& assistantId)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (project && !project->supervised) model_.removeAssistant(project->id, assistantId, {});
}

void CloudProjectsView::setChatShared(const std::string& chatId, bool shared)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (project && !project->supervised) model_.setChatShared(project->id, chatId, shared, {});
}

void CloudProjectsView::removeChat(const std::string& chatId)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || project->supervised) return;
    model_.moveChatAndRefresh(chatId, std::nullopt, [guard = QPointer<CloudProjectsView>(this), chatId, id = project->id](std::optional<bool> moved) {
        if (!guard || moved != true) return;
        if (guard->chat_.moved) guard->chat_.moved(chatId, std::nullopt);
        if (guard->shown_ == id && guard->chats_) std::erase_if(*guard->chats_, [&](const ProjectChatSummary& chat) { return chat.id == chatId; });
        guard->refreshPage();
    });
}

void CloudProjectsView::deleteNote(const std::string& noteId, bool confirmed)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || project->supervised || !noteList_) return;
    const auto found = std::ranges::find(*noteList_, noteId, &PersonalKnowledgeNote::id);
    if (found == noteList_->end()) return;
    if (!confirmed &&
        QMessageBox::question(this, local("PROJECTS.NOTES.DELETE_CONFIRM_TITLE"), local("PROJECTS.NOTES.DELETE_CONFIRM_MESSAGE", {{"name", found->title}}),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    error_.reset();
    refreshPage();
    model_.deleteNote(noteId, project->id, [guard = QPointer<CloudProjectsView>(this), noteId, id = project->id](NativeProjectsModel::Result<void> done) {
        if (!guard || guard->shown_ != id) return;
        if (!done) guard->error_ = projectsErrorText(done.error());
        else if (guard->noteList_) std::erase_if(*guard->noteList_, [&](const PersonalKnowledgeNote& note) { return note.id == noteId; });
        guard->refreshPage();
    });
}

void CloudProjectsView::openNoteEditor(PersonalKnowledgeNote note, std::string projectId)
{
    auto* editor = new CloudProjectNoteEditor(
        std::move(note),
        [this, projectId = std::move(projectId)](PersonalKnowledgeNote edited, std::function<void(std::optional<std::string>)> finished) {
            model_.saveNote(edited, projectId, [guard = QPointer<CloudProjectsView>(this), finished](auto stored) {
                if (!stored) return finished(projectsErrorText(stored.error()));
                if (guard) {
                    guard->noteList_ = withSavedNote(guard->noteList_.value_or(std::vector<PersonalKnowledgeNote>{}), *stored);
                    guard->refreshPage();
                }
                finished(std::nullopt);
            });
        },
        l10n_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
}

void CloudProjectsView::showNoteMenu(const QPoint& at)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    auto* item = notes_->itemAt(at);
    if (!project || project->supervised || !item || item->data(Qt::UserRole).toString().isEmpty()) return;
    QMenu menu(this);
    const auto id = item->data(Qt::UserRole).toString().toStdString();
    menu.addAction(symbolIcon("trash"), qt(l10n_.text("COMMON.DELETE")), this, [this, id] { deleteNote(id); });
    menu.exec(notes_->viewport()->mapToGlobal(at));
}

void CloudProjectsView::showChatMenu(QListWidget* list, const QPoint& at)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    auto* item = list->itemAt(at);
    if (!project || project->supervised || !item || item->data(Qt::UserRole).toString().isEmpty()) return;
    const auto id = item->data(Qt::UserRole).toString().toStdString();
    QMenu menu(this);
    if (list == sharedChats_) {
        if (!project->isOwner) return;
        menu.addAction(symbolIcon("person.2.slash"), local("PROJECTS.SHARED_CHATS.UNSHARE"), this, [this, id] { setChatShared(id, false); });
    } else {
        // Sharing means something only where others see the project.
        const bool members = !project->persons.empty() || !project->groups.empty();
        if (!project->isOwner || members) {
            const bool shared = std::ranges::any_of(project->sharedChats, [&](const ProjectSharedChat& chat) { return chat.chatId == id && chat.isOwn; });
            menu.addAction(symbolIcon(shared ? "person.2.slash" : "person.2"), local(shared ? "PROJECTS.SHARED_CHATS.UNSHARE" : "PROJECTS.SHARED_CHATS.SHARE"),
                           this, [this, id, shared] { setChatShared(id, !shared); });
        }
        menu.addAction(symbolIcon("folder.badge.minus"), local("PROJECTS.FILES.REMOVE"), this, [this, id] { removeChat(id); });
    }
    menu.exec(list->viewport()->mapToGlobal(at));
}

void CloudProjectsView::openSharedChat(const ProjectSharedChat& shared)
{
    if (!shown_) return;
    pages_->setCurrentIndex(2);
    sharedChatTitle_->setText(qt(shared.title.empty() ? chatText("HISTORY.UNNAMED_CHAT") : shared.title));
    while (auto* item = turns_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    auto* intro = secondary(local("PROJECTS.SHARE.SHARED_BY", {{"name", shared.owner}}) + QStringLiteral(" ") + local("PROJECTS.SHARED_CHATS.HINT"),
                            sharedChatPage_);
    turns_->addWidget(intro);
    model_.sharedChat(shared.chatId, *shown_, [guard = QPointer<CloudProjectsView>(this), intro](NativeProjectsModel::Result<ProjectSharedChatContent> content) {
        if (!guard) return;
        auto* page = guard->sharedChatPage_;
        if (!content) {
            auto* failed = errorLabel(page);
            failed->setText(qt(projectsErrorText(content.error())));
            failed->show();
            guard->turns_->addWidget(failed);
            return;
        }
        guard->sharedChatTitle_->setText(
            qt(content->chat.title.empty() ? chatText("HISTORY.UNNAMED_CHAT") : content->chat.title));
        intro->setText(local("PROJECTS.SHARE.SHARED_BY", {{"name", content->chat.owner}}) + QStringLiteral(" ") + local("PROJECTS.SHARED_CHATS.HINT"));
        if (content->messages.empty()) guard->turns_->addWidget(secondary(qt(guard->l10n_.text("COMMON.NO_RESULTS")), page));
        for (const auto& message : content->messages) {
            if (!message.prompt.empty()) {
                auto* bubble = new QLabel(qt(message.prompt), page);
                bubble->setObjectName(QStringLiteral("sharedChatPrompt"));
                bubble->setWordWrap(true);
                bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
                bubble->setStyleSheet(QStringLiteral("background: palette(highlight); color: white; border-radius: 18px; padding: 14px;"));
                auto* row = new QHBoxLayout;
                row->addSpacing(32);
                row->addStretch(1);
                row->addWidget(bubble, 4);
                guard->turns_->addLayout(row);
            }
            if (!message.response.empty()) {
                auto* answer = new QLabel(qt(message.response), page);
                answer->setObjectName(QStringLiteral("sharedChatResponse"));
                answer->setWordWrap(true);
                answer->setTextFormat(Qt::PlainText);
                answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
                guard->turns_->addWidget(answer);
            }
        }
    });
}

} // namespace Korvane
