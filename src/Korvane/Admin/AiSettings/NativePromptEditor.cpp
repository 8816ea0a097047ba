// How the prompt editor sheet lays out each audience's text with its inherited one, asks and saves.

#include "Korvane/Admin/AiSettings/NativePromptEditor.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"

#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace Korvane::Admin {

namespace {

// Shows one text editor per prompt key of a target and hands the model only the texts that were
// touched. The constructor fills values_ from the stored record before build() makes the widgets;
// after that each edit writes to values_, marks its key in dirty_ and runs sync(), which works out
// the enabled states again. Saving runs from requestSave() through the confirmation box to save(),
// whose answer either accepts the dialog or leaves the edits standing. Closing runs through
// requestClose(), which reject() calls as well, so Escape cannot pass the unsaved question.
const char* headerKey(std::string_view key) { return key == "leerlingSysteemprompt" ? "ADMIN.STUDENTS" : "ADMIN.EMPLOYEES"; }

} // namespace

// build() walks this list, so its order is the order of the texts on the sheet. The scope counts
// only in the school edition; elsewhere even a "groep" target gets the staff key.
std::vector<std::string> NativePromptEditor::promptKeys(std::string_view scope, DesktopBrand edition)
{
    if (edition != DesktopBrand::school) return {"medewerkerSysteemprompt"};
    if (scope == "groep") return {"leerlingSysteemprompt"};
    return {"leerlingSysteemprompt", "medewerkerSysteemprompt"};
}

// Looks upward from the target one level at a time and takes the first non-empty text. For a
// "groep" target whose school stores an empty pupil prompt and whose organisation stores "Be
// brief", the school is passed over and the result is "Be brief". The staff text never looks at
// the school level. Both keys are returned whatever the edition shows.
PromptTextsFallback NativePromptEditor::inheritedDefaults(const NativeAiPolicyTarget& target, const std::vector<NativeAiPolicyTarget>& targets,
                                                          const std::string& pupilDefault, const std::string& staffDefault)
{
    // Gives the first target of that scope in list order, or null when the list has none. The
    // pointer points into `targets`, so it must not outlive this call.
    const auto first = [&](std::string_view scope) -> const NativeAiPolicyTarget* {
        const auto found = std::ranges::find(targets, scope, &NativeAiPolicyTarget::scope);
        return found == targets.end() ? nullptr : &*found;
    };
    const auto* organisation = first("tenant");
    const auto* school = first("school");
    // A missing level and an empty stored text both give nullopt, so the caller moves on to the
    // next level in either case.
    const auto counted = [](const NativeAiPolicyTarget* level, std::string_view key) -> std::optional<std::string> {
        if (!level) return std::nullopt;
        auto text = storedPrompt(level->data, key);
        return text.empty() ? std::nullopt : std::optional(std::move(text));
    };
    std::optional<std::string> pupil;
    if (target.scope == "groep") pupil = counted(school, "leerlingSysteemprompt");
    // The organisation has no level above it, so it must not be offered its own text as the
    // inherited one.
    if (!pupil && target.scope != "tenant") pupil = counted(organisation, "leerlingSysteemprompt");
    std::optional<std::string> staff;
    if (target.scope != "tenant") staff = counted(organisation, "medewerkerSysteemprompt");
    return {{"leerlingSysteemprompt", pupil.value_or(pupilDefault)}, {"medewerkerSysteemprompt", staff.value_or(staffDefault)}};
}

// The model and the localisation are held by reference and must outlive the sheet. The target and
// the defaults are the sheet's own, so a later reload of the list does not change what is being
// edited.
NativePromptEditor::NativePromptEditor(NativeAdminModel& model, NativeAiPolicyTarget target, PromptTextsFallback defaults, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), target_(std::move(target)), defaults_(std::move(defaults))
{
    setObjectName(QStringLiteral("promptsEditor"));
    setWindowTitle(QString::fromStdString(target_.title));
    setMinimumSize(620, 560);
    auto* layout = new QVBoxLayout(this);
    // The toolbar: Close in the cancellation place, the target's title, Save in the confirmation place.
    auto* bar = new QHBoxLayout;
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("promptsClose"));
    // In a QDialog a push button is auto-default unless told otherwise, and Return could then
    // press it.
    close_->setAutoDefault(false);
    bar->addWidget(close_);
    bar->addStretch(1);
    bar->addWidget(headingLabel(QString::fromStdString(target_.title), this, 1.1));
    bar->addStretch(1);
    save_ = Admin::saveButton(text("COMMON.SAVE"), QStringLiteral("promptsSave"), this);
    save_->setAutoDefault(false);
    // While the model is busy the button shows a progress indicator in place of its text.
    auto* inside = new QHBoxLayout(save_);
    inside->setContentsMargins(8, 4, 8, 4);
    saving_ = loadingBar(save_, QStringLiteral("promptsSaving"));
    inside->addWidget(saving_);
    // Fixed while the label is still on the button: sync() empties the text during a save, and the
    // button would otherwise be free to shrink.
    save_->setMinimumWidth(save_->sizeHint().width());
    bar->addWidget(save_);
    layout->addLayout(bar);
    // A refused save is the model's error; the sheet covers the list, so it is shown here too.
    messages_ = new AdminMessages(model_, this);
    layout->addWidget(messages_);
    detail_ = new QWidget(this);
    // The texts wrap to the sheet's width rather than widening it.
    layout->addWidget(wrappingScrollArea(this, detail_), 1);

    // The question's title is its main text as well; it has no informative text.
    confirm_ = Admin::confirmation(
        this, QString::fromStdString(target_.title), QString::fromStdString(target_.title), text("COMMON.SAVE"),
        text("COMMON.CANCEL"), [this] { save(); }, QStringLiteral("promptsConfirm"));
    unsaved_ = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("GROUP_PAGE.AI_POLICY.UNSAVED"),
                               QMessageBox::NoButton, this);
    unsaved_->setObjectName(QStringLiteral("promptsUnsaved"));
    auto* drop = unsaved_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    unsaved_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // Dropping calls the base class's reject. The override would lead back to requestClose(),
    // which would ask again because dirty_ is still filled.
    connect(unsaved_, &QMessageBox::buttonClicked, this, [this, drop](QAbstractButton* button) {
        if (button == drop) QDialog::reject();
    });

    connect(close_, &QPushButton::clicked, this, &NativePromptEditor::requestClose);
    connect(save_, &QPushButton::clicked, this, &NativePromptEditor::requestSave);
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativePromptEditor::sync);

    // Shown: no earlier message stands, and each text starts as stored.
    model_.setError(std::nullopt);
    model_.setNotice(std::nullopt);
    for (const auto& key : promptKeys(target_.scope, model_.services().edition)) values_[key] = storedPrompt(target_.data, key);
    build();
}

QString NativePromptEditor::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// A missing flag, a flag that is not a Boolean and a stored false all mean read-only.
bool NativePromptEditor::writable() const
{
    const auto flag = target_.data.find("_nativeCanWritePrompts");
    return flag != target_.data.end() && flag->second.boolValue() == true;
}

QPlainTextEdit* NativePromptEditor::editorFor(const std::string& key) const
{
    const auto found = editors_.find(key);
    return found == editors_.end() ? nullptr : found->second;
}

// Runs once, at the end of the constructor, and ends in sync() so that the buttons start in the
// right state.
void NativePromptEditor::build()
{
    auto* form = new QVBoxLayout(detail_);
    for (const auto& key : promptKeys(target_.scope, model_.services().edition)) {
        auto* header = new QLabel(text(headerKey(key)), detail_);
        auto font = header->font();
        font.setBold(true);
        header->setFont(font);
        form->addWidget(header);
        auto* editor = new QPlainTextEdit(detail_);
        editor->setObjectName(QString::fromStdString(key));
        editor->setAccessibleName(text(headerKey(key)));
        editor->setMinimumHeight(180);
        // Set before textChanged is connected; the other way round, filling in the stored text
        // would mark the key as edited.
        editor->setPlainText(QString::fromStdString(values_[key]));
        editor->setEnabled(writable());
        // The key is captured by copy because the loop variable is gone when the signal comes. A
        // key stays in dirty_ even when the old text is typed back, so it means touched, not
        // different.
        connect(editor, &QPlainTextEdit::textChanged, this, [this, editor, key] {
            values_[key] = editor->toPlainText().toStdString();
            dirty_.insert(key);
            sync();
        });
        editors_[key] = editor;
        form->addWidget(editor);
        auto* hint = new QLabel(text("ADMIN.PROMPTS.HINT"), detail_);
        hint->setWordWrap(true);
        hint->setFont(captionFont(hint->font()));
        hint->setForegroundRole(QPalette::PlaceholderText);
        form->addWidget(hint);
        auto* show = new QPushButton(text("ADMIN.PROMPTS.SHOW_DEFAULT"), detail_);
        show->setCheckable(true);
        show->setFlat(true);
        show->setAutoDefault(false);
        form->addWidget(show, 0, Qt::AlignLeading);
        // The disclosure opens right under its label; the use-default button follows what it opens.
        const auto inherited = defaults_.find(key);
        // A key without an inherited text shows an empty label instead of failing.
        auto* fallback = new QLabel(QString::fromStdString(inherited == defaults_.end() ? std::string() : inherited->second), detail_);
        fallback->setObjectName(QStringLiteral("promptsDefault"));
        fallback->setWordWrap(true);
        fallback->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fallback->setForegroundRole(QPalette::PlaceholderText);
        fallback->setVisible(false);
        connect(show, &QPushButton::toggled, fallback, &QLabel::setVisible);
        form->addWidget(fallback);
        if (writable()) {
            // Emptying the editor emits textChanged, so this takes the same path as typing: the
            // value becomes "", the key is marked and nothing is stored until Save.
            auto* reset = new QPushButton(text("ADMIN.PROMPTS.USE_DEFAULT_PROMPT"), detail_);
            reset->setObjectName(QStringLiteral("promptsUseDefault"));
            reset->setAutoDefault(false);
            // Emptied, the level inherits again.
            connect(reset, &QPushButton::clicked, editor, [editor] { editor->setPlainText(QString()); });
            form->addWidget(reset, 0, Qt::AlignLeading);
        }
    }
    form->addStretch();
    sync();
}

// Derives everything from the model's busy flag, values_ and dirty_ and keeps no state of its own,
// so it can be called at any time.
void NativePromptEditor::sync()
{
    const bool busy = model_.busy();
    // Disabling the parent leaves each editor's own flag alone, so a read-only editor is still
    // read-only when the model is idle again.
    detail_->setEnabled(!busy);
    // The size is counted in UTF-8 bytes, not characters: 60,000 times "é" is 120,000 bytes and
    // keeps Save off. Untouched texts are checked too.
    const bool fits = std::ranges::all_of(values_, [](const auto& entry) { return entry.second.size() <= maximumPromptBytes; });
    save_->setEnabled(writable() && !busy && !dirty_.empty() && fits);
    save_->setText(busy ? QString() : text("COMMON.SAVE"));
    saving_->setVisible(busy);
    close_->setEnabled(!busy);
}

void NativePromptEditor::requestSave()
{
    // This method is public, so the button's state, as sync() last set it, decides here as well.
    if (!save_->isEnabled()) return;
    confirm_->open();
}

void NativePromptEditor::requestClose()
{
    if (model_.busy()) return;
    if (dirty_.empty()) return QDialog::reject();
    unsaved_->open();
}

void NativePromptEditor::reject() { requestClose(); }

void NativePromptEditor::save()
{
    PromptTexts changed;
    // Each key in dirty_ has an entry in values_, because the edit handler writes both.
    for (const auto& key : dirty_) changed[key] = values_[key];
    // The sheet can be destroyed before the answer comes; the guarded pointer is then null and the
    // callback does nothing.
    model_.savePrompts(target_, changed, [guard = QPointer<NativePromptEditor>(this)](bool saved) {
        if (!guard) return;
        // A refused save keeps the texts and what changed; the banner shows the model's error.
        if (saved) return guard->accept();
        guard->sync();
    });
    sync();
}

} // namespace Korvane::Admin
