#include "Korvane/Admin/AiSettings/PromptsScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Nested rows too: a button left in a taken row would keep painting over the next target's form.
void clearLayout(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (auto* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

const char* headerKey(std::string_view key) { return key == "leerlingSysteemprompt" ? "ADMIN.STUDENTS" : "ADMIN.EMPLOYEES"; }

} // namespace

PromptsScreen::PromptsScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("promptsScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* left = new QVBoxLayout;
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    left->addWidget(search_);
    progress_ = loadingBar(this, QStringLiteral("promptsLoading"));
    left->addWidget(progress_);
    error_ = errorLine(this);
    left->addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    retry_->setObjectName(QStringLiteral("promptsRetry"));
    left->addWidget(retry_, 0, Qt::AlignLeading);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("promptsTargets"));
    list_->setFixedWidth(240);
    left->addWidget(list_, 1);
    empty_ = new QLabel(text("ADMIN.PROMPTS.NO_TARGET"), this);
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    left->addWidget(empty_);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    title_ = headingLabel(QString(), this, 1.3);
    save_ = Admin::saveButton(text("COMMON.SAVE"), QStringLiteral("promptsSave"), this);
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("promptsClose"));
    addTitleRow(right, title_, {close_, save_});
    detail_ = new QWidget(this);
    form_ = new QVBoxLayout(detail_);
    // The texts wrap to the pane's width rather than widening it.
    right->addWidget(wrappingScrollArea(this, detail_), 1);
    layout->addLayout(right, 1);

    confirm_ = Admin::confirmation(this, QString(), QString(), text("COMMON.SAVE"), text("COMMON.CANCEL"), [this] { writeNow(); },
                            QStringLiteral("promptsConfirm"));

    unsaved_ = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("GROUP_PAGE.AI_POLICY.UNSAVED"),
                               QMessageBox::NoButton, this);
    unsaved_->setObjectName(QStringLiteral("promptsUnsaved"));

    connect(search_, &QLineEdit::textChanged, this, &PromptsScreen::refill);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row >= static_cast<int>(shown_.size())) return;
        const auto identity = targets_[shown_[static_cast<std::size_t>(row)]].identity();
        if (selected_ && selected_->identity() == identity) return;
        // The row of the open target stays marked until the question is answered.
        markOpenRow();
        askToDrop([this, identity] { open(identity); });
    });
    connect(retry_, &QPushButton::clicked, this, &PromptsScreen::load);
    connect(close_, &QPushButton::clicked, this, &PromptsScreen::requestClose);
    connect(save_, &QPushButton::clicked, this, &PromptsScreen::requestSave);
    connect(&model_, &NativeAdminModel::busyChanged, this, &PromptsScreen::sync);
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, &PromptsScreen::load);
    rebuild();
    load();
}

QString PromptsScreen::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

bool PromptsScreen::writable() const
{
    if (!selected_) return false;
    const auto flag = selected_->data.find("_nativeCanWritePrompts");
    return flag != selected_->data.end() && flag->second.boolValue() == true;
}

void PromptsScreen::load()
{
    if (loading_ || model_.busy()) return;
    loading_ = true;
    loadError_.reset();
    sync();
    loadPromptTargets(model_, [guard = QPointer<PromptsScreen>(this)](AdminResult<std::vector<AiPolicyTarget>> result) {
        if (!guard) return;
        guard->loading_ = false;
        guard->targets_ = result ? std::move(*result) : std::vector<AiPolicyTarget>{};
        if (!result) guard->loadError_ = userMessage(result.error());
        guard->refill();
        // The open target follows its fresh record, or closes when it is gone.
        if (guard->selected_) {
            const auto identity = guard->selected_->identity();
            guard->selected_.reset();
            if (std::ranges::find(guard->targets_, identity, &AiPolicyTarget::identity) != guard->targets_.end()) guard->open(identity);
            else guard->rebuild();
        }
    });
}

void PromptsScreen::refill()
{
    const bool environment = model_.hasRole("badmin") || model_.hasRole("super");
    const auto needle = search_->text().trimmed();
    shown_.clear();
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (std::size_t index = 0; index < targets_.size(); ++index) {
        const auto& target = targets_[index];
        if (target.scope == "tenant" && !environment) continue;
        const auto title = QString::fromStdString(target.title);
        if (!needle.isEmpty() && !title.contains(needle, Qt::CaseInsensitive)) continue;
        auto* item = new QListWidgetItem(title + QLatin1Char('\n') + QString::fromStdString(l10n_.text(policyScopeLabelKey(target.scope))), list_);
        item->setSizeHint(QSize(0, 48));
        if (selected_ && selected_->identity() == target.identity()) list_->setCurrentItem(item);
        shown_.push_back(index);
    }
    sync();
}

void PromptsScreen::open(const std::string& identity)
{
    const auto found = std::ranges::find(targets_, identity, &AiPolicyTarget::identity);
    if (found == targets_.end()) return;
    selected_ = *found;
    dirty_.clear();
    values_.clear();
    model_.setError(std::nullopt);
    model_.setNotice(std::nullopt);
    for (const auto& key : shownPromptKeys(selected_->scope, model_.services().edition)) values_[key] = storedPrompt(selected_->data, key);
    markOpenRow();
    rebuild();
}

void PromptsScreen::markOpenRow()
{
    const QSignalBlocker quiet(list_);
    for (std::size_t row = 0; row < shown_.size(); ++row)
        if (selected_ && targets_[shown_[row]].identity() == selected_->identity()) return list_->setCurrentRow(static_cast<int>(row));
    list_->setCurrentRow(-1);
}

void PromptsScreen::askToDrop(std::function<void()> leave)
{
    if (dirty_.empty()) return leave();
    for (auto* button : unsaved_->buttons()) {
        unsaved_->removeButton(button);
        button->deleteLater();
    }
    auto* drop = unsaved_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    unsaved_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    unsaved_->disconnect(this);
    connect(unsaved_, &QMessageBox::buttonClicked, this, [drop, leave = std::move(leave)](QAbstractButton* button) {
        if (button == drop) leave();
    });
    unsaved_->open();
}

void PromptsScreen::requestClose()
{
    if (!selected_ || model_.busy()) return;
    askToDrop([this] { closeEditor(); });
}

void PromptsScreen::closeEditor()
{
    selected_.reset();
    values_.clear();
    dirty_.clear();
    refill();
    rebuild();
    load();
}

QPlainTextEdit* PromptsScreen::editorFor(const std::string& key) const
{
    const auto found = editors_.find(key);
    return found == editors_.end() ? nullptr : found->second;
}

void PromptsScreen::rebuild()
{
    clearLayout(form_);
    editors_.clear();
    title_->setText(selected_ ? QString::fromStdString(selected_->title) : text("ADMIN.PROMPTS.TITLE"));
    if (selected_) {
        const auto edition = model_.services().edition;
        const auto staffKey = std::string("DEFAULT_SYSTEM_PROMPTS.") + (edition == DesktopBrand::school ? "EMPLOYEE_SCHOOL" : "EMPLOYEE_CORPORATE");
        const auto defaults = inheritedPromptDefaults(*selected_, targets_, l10n_.text("DEFAULT_SYSTEM_PROMPTS.STUDENT"), l10n_.text(staffKey));
        for (const auto& key : shownPromptKeys(selected_->scope, edition)) {
            auto* header = new QLabel(text(headerKey(key)), detail_);
            auto font = header->font();
            font.setBold(true);
            header->setFont(font);
            form_->addWidget(header);
            auto* editor = new QPlainTextEdit(detail_);
            editor->setObjectName(QString::fromStdString(key));
            editor->setAccessibleName(text(headerKey(key)));
            editor->setMinimumHeight(180);
            editor->setPlainText(QString::fromStdString(values_[key]));
            editor->setReadOnly(!writable());
            connect(editor, &QPlainTextEdit::textChanged, this, [this, editor, key] {
                values_[key] = editor->toPlainText().toStdString();
                dirty_.insert(key);
                sync();
            });
            editors_[key] = editor;
            form_->addWidget(editor);
            auto* hint = captionLabel(text("ADMIN.PROMPTS.HINT"), detail_);
            form_->addWidget(hint);
            auto* actions = new QVBoxLayout;
            auto* show = new QPushButton(text("ADMIN.PROMPTS.SHOW_DEFAULT"), detail_);
            show->setCheckable(true);
            show->setFlat(true);
            actions->addWidget(show, 0, Qt::AlignLeading);
            if (writable()) {
                auto* reset = new QPushButton(text("ADMIN.PROMPTS.USE_DEFAULT_PROMPT"), detail_);
                reset->setObjectName(QStringLiteral("promptsUseDefault"));
                // Emptied, the level inherits again.
                connect(reset, &QPushButton::clicked, editor, [editor] { editor->setPlainText(QString()); });
                actions->addWidget(reset, 0, Qt::AlignLeading);
            }
            form_->addLayout(actions);
            const auto inherited = defaults.find(key);
            auto* fallback = new QLabel(QString::fromStdString(inherited == defaults.end() ? std::string() : inherited->second), detail_);
            fallback->setObjectName(QStringLiteral("promptsDefault"));
            fallback->setWordWrap(true);
            fallback->setTextInteractionFlags(Qt::TextSelectableByMouse);
            fallback->setForegroundRole(QPalette::PlaceholderText);
            fallback->setVisible(false);
            connect(show, &QPushButton::toggled, fallback, &QLabel::setVisible);
            form_->addWidget(fallback);
        }
    }
    form_->addStretch();
    sync();
}

void PromptsScreen::sync()
{
    const bool busy = model_.busy();
    progress_->setVisible(loading_);
    error_->setText(QString::fromStdString(loadError_.value_or("")));
    error_->setVisible(loadError_.has_value());
    retry_->setVisible(loadError_.has_value());
    retry_->setEnabled(!loading_ && !busy);
    empty_->setVisible(targets_.empty() && !loading_);
    list_->setEnabled(!loading_ && !busy);
    detail_->setEnabled(!busy);
    const bool fits = std::ranges::all_of(values_, [](const auto& entry) { return entry.second.size() <= maximumPromptBytes; });
    save_->setVisible(selected_.has_value());
    save_->setEnabled(writable() && !busy && !dirty_.empty() && fits);
    close_->setVisible(selected_.has_value());
    close_->setEnabled(!busy);
}

void PromptsScreen::requestSave()
{
    if (!save_->isEnabled() || !selected_) return;
    confirm_->setText(QString::fromStdString(selected_->title));
    confirm_->open();
}

void PromptsScreen::writeNow()
{
    if (!selected_) return;
    PromptTexts changed;
    for (const auto& key : dirty_) changed[key] = values_[key];
    savePrompts(model_, *selected_, changed, [guard = QPointer<PromptsScreen>(this)](bool saved) {
        if (!guard) return;
        // A refused save keeps the texts and what changed; a stored one closes the editor, whose
        // closing loads the list again.
        finishSave(guard->model_, saved, [&] { guard->sync(); }, [&] { guard->closeEditor(); });
    });
    sync();
}

void registerPrompts(AdminConsoleDestination& console)
{
    for (const auto route : {AdminRoute::prompts, AdminRoute::schoolPrompts})
        console.registerScreen(route, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
            return new PromptsScreen(in.workspace.admin(), in.l10n, parent);
        });
}

} // namespace Korvane::Admin
