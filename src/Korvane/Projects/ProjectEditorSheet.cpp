// How the local project editor sheet chooses folders, checks its form and saves.

#include "Korvane/Projects/ProjectEditorSheet.h"

#include "Korvane/Projects/FolderRow.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SheetFooter.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopCore/TextMeasures.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace Korvane {
// Edits a draft of a project and stores it when the user saves. Input from the fields and the
// folder actions goes into draft_, and the widgets are updated from it: refreshFolders rebuilds
// the folder rows and ends in refreshState, which sets the counter, the buttons and the menu of
// approved folders. Folders picked in the chooser are approved by the host before they enter the
// draft; those in the menu already are. Saving checks the draft, writes it to the local store,
// announces the result and closes the sheet, while a failure leaves it open with a message.
ProjectEditorSheet::ProjectEditorSheet(ProjectEditorRequest request, Services services, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , request_(std::move(request))
    , services_(std::move(services))
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("projectEditor"));
    resize(560, 620);
    const bool editing = request_.project.has_value();
    setWindowTitle(qt(l10n_.text(editing ? "DESKTOP_FOLDERS.EDIT" : "DESKTOP_FOLDERS.NEW")));
    // Title, form, error line and buttons stand one under the other without spacing; each keeps its own padding.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("projectEditorTitle"));
    title->setFont(headlineFont(title->font()));
    title->setContentsMargins(20, 20, 20, 0);
    layout->addWidget(title);

    // A grouped form: each section in its own frame, a section's footer close under its frame.
    auto* form = new QVBoxLayout;
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(4);
    layout->addLayout(form, 1);
    const auto section = [&](const QString& header, const QString& name) {
        if (form->count() > 0) form->addSpacing(10);
        auto* box = new QGroupBox(header, this);
        box->setObjectName(name);
        form->addWidget(box);
        return box;
    };
    const auto footer = [](const QString& text, QWidget* parent) {
        auto* label = new QLabel(text, parent);
        label->setWordWrap(true);
        label->setFont(calloutFont(label->font()));
        label->setForegroundRole(QPalette::PlaceholderText);
        return label;
    };

    auto* nameSection = section(QString(), QStringLiteral("projectNameSection"));
    name_ = new QLineEdit(nameSection);
    name_->setObjectName(QStringLiteral("projectName"));
    name_->setPlaceholderText(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.NAME")));
    name_->setAccessibleName(name_->placeholderText());
    auto* nameForm = new QFormLayout(nameSection);
    nameForm->addRow(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.NAME")), name_);

    auto* foldersSection =
        section(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.FOLDERS")), QStringLiteral("projectFoldersSection"));
    auto* folders = new QVBoxLayout(foldersSection);
    noFolders_ = new QLabel(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.NO_FOLDERS")), foldersSection);
    noFolders_->setForegroundRole(QPalette::PlaceholderText);
    folders->addWidget(noFolders_);
    folderRows_ = new QVBoxLayout;
    folderRows_->setSpacing(4);
    folders->addLayout(folderRows_);
    auto* adding = new QHBoxLayout;
    add_ = new QPushButton(symbolIcon("folder.badge.plus"),
                           qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.ADD_FOLDER")) + QStringLiteral("…"), foldersSection);
    add_->setObjectName(QStringLiteral("projectAddFolder"));
    connect(add_, &QPushButton::clicked, this, &ProjectEditorSheet::chooseFolders);
    approved_ = new QToolButton(foldersSection);
    approved_->setObjectName(QStringLiteral("projectApprovedFolders"));
    approved_->setText(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.ADD_APPROVED")));
    approved_->setIcon(symbolIcon("folder"));
    approved_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    approved_->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so the menu gets the button as its parent.
    approved_->setMenu(new QMenu(approved_));
    adding->addWidget(add_);
    adding->addWidget(approved_);
    adding->addStretch(1);
    folders->addLayout(adding);
    auto* foldersHint = footer(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.FOLDERS_HINT")), this);
    foldersHint->setObjectName(QStringLiteral("projectFoldersFooter"));
    form->addWidget(foldersHint);

    const auto instructionsTitle = qt(l10n_.text("DESKTOP_FOLDERS.INSTRUCTIONS"));
    auto* instructionsSection = section(instructionsTitle, QStringLiteral("projectInstructionsSection"));
    auto* instructionsColumn = new QVBoxLayout(instructionsSection);
    instructions_ = new QPlainTextEdit(instructionsSection);
    instructions_->setObjectName(QStringLiteral("projectInstructions"));
    instructions_->setMinimumHeight(110);
    instructions_->setAccessibleName(instructionsTitle);
    instructionsColumn->addWidget(instructions_);
    // The instructions section is given the stretch, so a taller sheet hands its extra height to
    // the text.
    form->setStretchFactor(instructionsSection, 1);
    auto* instructionsFooter = new QWidget(this);
    instructionsFooter->setObjectName(QStringLiteral("projectInstructionsFooter"));
    auto* instructionsRow = new QHBoxLayout(instructionsFooter);
    instructionsRow->setContentsMargins(0, 0, 0, 0);
    auto* instructionsHint = footer(qt(l10n_.text("DESKTOP_FOLDERS.INSTRUCTIONS_HINT")), instructionsFooter);
    instructionsHint->setObjectName(QStringLiteral("projectInstructionsHint"));
    counter_ = footer(QString(), instructionsFooter);
    counter_->setObjectName(QStringLiteral("projectInstructionsCounter"));
    counter_->setWordWrap(false);
    // Digits of one width, so the count does not shift the counter as it changes.
    counter_->setFont(monospacedFont(counter_->font()));
    // Both stand at the top, the one with the shorter ascent lowered by the difference: one first baseline.
    const int ascents = QFontMetrics(instructionsHint->font()).ascent() - QFontMetrics(counter_->font()).ascent();
    (ascents > 0 ? counter_ : instructionsHint)->setContentsMargins(0, std::abs(ascents), 0, 0);
    // The alignment to the top is what makes the margin above work. With ascents of 12 for the
    // hint and 10 for the counter the difference is 2, and the counter starts 2 pixels lower; with
    // 10 and 12 it is -2, and the hint is lowered instead.
    instructionsRow->addWidget(instructionsHint, 1, Qt::AlignTop);
    instructionsRow->addWidget(counter_, 0, Qt::AlignTop);
    form->addWidget(instructionsFooter);

    // The error line: a red warning symbol before the message, in red.
    errorLine_ = new QWidget(this);
    errorLine_->setObjectName(QStringLiteral("projectEditorErrorLine"));
    auto* errorRow = new QHBoxLayout(errorLine_);
    errorRow->setContentsMargins(20, 0, 20, 0);
    errorRow->setSpacing(6);
    Appearance::showInTone(errorLine_, Appearance::Tone::error);
    auto* errorMark = new QLabel(errorLine_);
    showSymbol(errorMark, "exclamationmark.triangle.fill", 14);
    errorRow->addWidget(errorMark, 0, Qt::AlignTop);
    error_ = new QLabel(errorLine_);
    error_->setObjectName(QStringLiteral("projectEditorError"));
    error_->setWordWrap(true);
    // Messages can come from the host or the store, so they are shown as written and not read as
    // markup.
    error_->setTextFormat(Qt::PlainText);
    errorRow->addWidget(error_, 1);
    errorLine_->hide();
    layout->addWidget(errorLine_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    buttons->addStretch(1);
    save_ = addSheetButtons(buttons, this, qt(l10n_.text("COMMON.CANCEL")), qt(l10n_.text("COMMON.SAVE")), QStringLiteral("projectSave")).confirm;
    connect(save_, &QPushButton::clicked, this, &ProjectEditorSheet::save);
    layout->addLayout(buttons);

    // The fields are filled before their handlers are connected, so putting in the stored text is
    // not taken for an edit. refreshFolders at the end sets what depends on the draft.
    loadIfNeeded();
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The field is rewritten only when the draft kept something other than what was typed,
        // because setText moves the cursor to the end and would disturb typing in the middle.
        draft_.setName(text.toStdString());
        // Pasting more than the limit leaves its first characters.
        if (qt(draft_.name()) != text) {
            const QSignalBlocker block(name_);
            name_->setText(qt(draft_.name()));
        }
        refreshState();
    });
    // Unlike textEdited, this signal is also sent for changes made by code, so without the blocker
    // the setPlainText below would enter this handler again.
    connect(instructions_, &QPlainTextEdit::textChanged, this, [this] {
        const auto text = instructions_->toPlainText();
        draft_.setInstructions(text.toStdString());
        if (qt(draft_.instructions()) != text) {
            const QSignalBlocker block(instructions_);
            instructions_->setPlainText(qt(draft_.instructions()));
            // setPlainText leaves the cursor at the start, where further typing would go in front
            // of the text.
            instructions_->moveCursor(QTextCursor::End);
        }
        refreshState();
    });
    if (services_.runtime) connect(services_.runtime, &RuntimeHost::allowedRootsChanged, this, &ProjectEditorSheet::refreshState);
    refreshFolders();
}

void ProjectEditorSheet::loadIfNeeded()
{
    // Filled once, as the sheet is presented: a later show keeps what the user changed.
    if (loaded_) return;
    loaded_ = true;
    if (request_.project) draft_ = ProjectEditorDraft(*request_.project);
    name_->setText(qt(draft_.name()));
    instructions_->setPlainText(qt(draft_.instructions()));
    name_->setFocus();
}

// Handles the chosen folders one at a time: a refusal sets the message and the loop goes on, so it
// does not hold back the others. A folder that is added clears the message again through addPath.
void ProjectEditorSheet::chooseFolders()
{
    if (!services_.chooseFolders) return;
    // A host without an account approves nothing and cancels the approval; it is not a failed save.
    const auto cancelled = l10n_.text("LOCAL_COMMANDS.STATUS.cancelled");
    for (const auto& chosen : services_.chooseFolders(qt(l10n_.text("DESKTOP_PROJECTS.DIALOG.ADD_FOLDER")))) {
        if (!services_.runtime) {
            setError(cancelled);
            continue;
        }
        // Approved at once, as a project's folder (no default work folder for the chats without
        // one); the approval stays when the sheet is cancelled or the add is skipped.
        auto approved = services_.runtime->approveFolder(chosen);
        if (!approved) {
            const auto& failure = approved.error();
            if (failure.kind == FolderApprovalError::Kind::cancelled) setError(cancelled);
            else setError(failure.message.empty() ? l10n_.text("DESKTOP_PROJECTS.ERRORS.SAVE") : failure.message);
            continue;
        }
        // The path the host returned goes into the draft, not the one chosen, since refreshState
        // compares the draft's folders with the allowed roots by their exact text.
        addPath(*approved);
    }
}

void ProjectEditorSheet::addApproved(const std::string& path)
{
    addPath(path);
}

// When the draft refuses the folder nothing changes, not even the message. The path is not read
// after refreshFolders, which refills the menu and may destroy the action whose captured string it
// refers to.
void ProjectEditorSheet::addPath(const std::string& path)
{
    if (!draft_.addFolder(path)) return;
    setError(std::nullopt);
    refreshFolders();
}

// The path comes from the row's own captured copy, not from the draft's list, so it stays valid
// while the draft drops the entry.
void ProjectEditorSheet::removeFolder(const std::string& path)
{
    draft_.removeFolder(path);
    refreshFolders();
}

void ProjectEditorSheet::makePrimary(const std::string& path)
{
    draft_.makePrimary(path);
    refreshFolders();
}

// Nesting is checked on saving and not on adding, so a folder and one inside it, such as notes and
// notes/drafts, can stand in the draft together until then.
std::optional<std::string> ProjectEditorSheet::nestedFolderError() const
{
    if (!foldersNest(draft_.folders())) return std::nullopt;
    return l10n_.text("NATIVE.HISTORY.PROJECT_NESTED_FOLDERS");
}

// Each check that fails returns with the sheet open and the draft untouched, so the user can
// correct it and try again. The primary folder is dereferenced further down, which relies on
// canSave having passed.
void ProjectEditorSheet::save()
{
    if (!draft_.canSave()) return;
    if (auto nested = nestedFolderError()) {
        setError(std::move(nested));
        return;
    }
    const auto store = services_.runtime ? services_.runtime->store() : nullptr;
    if (!store || !services_.workspace) {
        setError(l10n_.text("DESKTOP_PROJECTS.ERRORS.SAVE"));
        return;
    }
    const auto& context = services_.workspace->context();
    const DesktopAgent::AccountScope scope{context.uid, context.tenant.tenant, "production"};
    // Without an identifier the project is saved as a new one; when editing, the existing
    // identifier is passed on.
    const auto id = request_.project ? std::optional(request_.project->id) : std::nullopt;
    const auto stored = DesktopAgent::LocalProjects(store).saveProject(scope, id, draft_.name(), draft_.folders(), *draft_.primary(),
                                                                      draft_.instructions());
    if (!stored) {
        // A ProjectError brings its own message; other failures get the general one.
        const auto* refusal = stored.error().as<DesktopAgent::ProjectError>();
        setError(refusal ? refusal->message : l10n_.text("DESKTOP_PROJECTS.ERRORS.SAVE"));
        return;
    }
    // Sent before accept, so a directly connected receiver gets the stored record while the sheet
    // is still open.
    Q_EMIT saved(*stored);
    accept();
}

// Shows a message, or empties and hides the line when given none. The label's text serves as its
// accessible name, so the event tells a screen reader of a message that takes no focus.
void ProjectEditorSheet::setError(std::optional<std::string> message)
{
    errorLine_->setVisible(message.has_value());
    error_->setText(message ? qt(*message) : QString());
    if (message) {
        QAccessibleEvent event(error_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void ProjectEditorSheet::refreshFolders()
{
    while (auto* item = folderRows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hidden at once: a row waiting for deletion would still be drawn beneath its successor.
            widget->hide();
            // Not deleted directly, since this also runs from a row's own remove or primary
            // action, which is still under way.
            widget->deleteLater();
        }
        delete item;
    }
    noFolders_->setVisible(draft_.folders().empty());
    for (const auto& folder : draft_.folders()) {
        // The actions hold copies of the path, because the loop variable refers into the draft,
        // whose list can change when one of them runs.
        FolderRow::Actions actions{.makePrimary = [this, folder] { makePrimary(folder); },
                                   .remove = [this, folder] { removeFolder(folder); },
                                   .reveal =
                                       [this, folder] {
                                           if (services_.reveal) services_.reveal({folder});
                                       }};
        auto* row = new FolderRow(folder, draft_.primary() == folder, std::move(actions), l10n_, this);
        folderRows_->addWidget(row);
    }
    refreshState();
}

void ProjectEditorSheet::refreshState()
{
    // Counted in characters as a reader sees them, so a letter with a combining accent counts
    // once.
    const auto count = DesktopCore::graphemeCount(draft_.instructions());
    counter_->setText(QStringLiteral("%1 / %2").arg(count).arg(projectInstructionsLimit));
    save_->setEnabled(draft_.canSave());
    add_->setEnabled(!draft_.full());
    // The menu is filled again with the allowed roots that the draft lacks: with roots notes,
    // drafts and plans, and drafts already in the project, it offers notes and plans. Without a
    // runtime it stays empty, and an empty menu hides its button.
    auto* menu = approved_->menu();
    menu->clear();
    if (services_.runtime)
        for (const auto& root : services_.runtime->allowedRoots())
            if (std::ranges::find(draft_.folders(), root) == draft_.folders().end())
                menu->addAction(plainMenuTitle(qt(root)), this, [this, root] { addApproved(root); });
    approved_->setVisible(!menu->isEmpty());
    approved_->setEnabled(!draft_.full());
}

} // namespace Korvane
