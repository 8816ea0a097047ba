// How the assistant editor's "Edit with AI" section is drawn and follows its state.

#include "Korvane/Admin/Assistants/NativeAssistantAiEditor.h"

#include "Korvane/Admin/Organisation/AdminField.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/GrowingTextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

namespace {

// Builds its widgets once in the constructor and then lets refresh() bring them in line with three
// things it does not own: the AI state, the editor's working copy and the model's busy flag.
// Typing and the confirmation question write into the AI state, whose changed signal leads back to
// refresh(). The proposal block is the exception: it is torn down and rebuilt, but only when the
// proposal or its baseline differs from what was last drawn. Applying runs the other way, from the
// AI state into the working copy, and then tells the owner through a callback.
QLabel* selectable(const QString& words, QWidget* parent)
{
    auto* label = new QLabel(words, parent);
    label->setWordWrap(true);
    // Proposal and source texts come from outside the interface, so they are shown literally; with
    // Qt's automatic format, a text that looks like HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

// The model, the state and the working copy are held by reference and must outlive this widget. A
// change of the working copy raises no signal here, so whoever edits those values has to call
// refresh() for the buttons and the conflict warning to follow.
NativeAssistantAiEditor::NativeAssistantAiEditor(NativeAdminModel& model, L10n& l10n, NativeAssistantAiState& state, AssistantEditorState& editor,
                                       std::string id, std::vector<std::pair<std::string, std::string>> labels,
                                       std::function<void()> applied, QWidget* parent)
    : QGroupBox(parent), model_(model), l10n_(l10n), state_(state), editor_(editor), id_(std::move(id)), labels_(std::move(labels)),
      applied_(std::move(applied))
{
    setObjectName(QStringLiteral("assistantAiSection"));
    setTitle(text("ASSISTANTS.AI_EDIT.TITLE"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = caption(text("ASSISTANTS.AI_EDIT.HINT"), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    // Three lines at least, eight at most, standing as high as the request; longer ones scroll.
    request_ = growingPlainTextField(this, 3, 8);
    request_->setObjectName(QStringLiteral("assistantAiRequest"));
    request_->setAccessibleName(text("ASSISTANTS.AI_EDIT.REQUEST"));
    requestField_ = new AdminField(text("ASSISTANTS.AI_EDIT.REQUEST"), request_, this);
    layout->addWidget(requestField_);
    auto* row = new QHBoxLayout;
    // While the model works the button's label is a progress indicator in place of its text.
    generate_ = new QPushButton(text("ASSISTANTS.AI_EDIT.GENERATE"), this);
    generate_->setObjectName(QStringLiteral("assistantAiGenerate"));
    generate_->setAccessibleName(text("ASSISTANTS.AI_EDIT.GENERATE"));
    // A fixed width keeps the button at its own size in the row, which the minimum width set in
    // refresh() relies on.
    generate_->setSizePolicy(QSizePolicy::Fixed, generate_->sizePolicy().verticalPolicy());
    auto* inside = new QHBoxLayout(generate_);
    inside->setContentsMargins(8, 6, 8, 6);
    progress_ = new QProgressBar(generate_);
    // An empty range turns the bar into a moving indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->hide();
    inside->addWidget(progress_);
    row->addWidget(generate_);
    row->addStretch();
    layout->addLayout(row);
    // The proposal gets a container with its own layout, so rebuildProposal() can empty it without
    // touching the request field above or the warning and Apply below.
    block_ = new QWidget(this);
    block_->setObjectName(QStringLiteral("assistantAiProposal"));
    auto* blockLayout = new QVBoxLayout(block_);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(block_);
    conflict_ = new QLabel(text("ASSISTANTS.AI_EDIT.CONFLICT"), this);
    conflict_->setWordWrap(true);
    Appearance::showInTone(conflict_, Appearance::Tone::error);
    layout->addWidget(conflict_);
    apply_ = new QPushButton(text("AI_AUTHORING.APPLY"), this);
    apply_->setObjectName(QStringLiteral("assistantAiApply"));
    layout->addWidget(apply_, 0, Qt::AlignLeading);
    // An alert with a title and no message: the title is also its only text, since a window title
    // alone is often not drawn on a Linux desktop.
    confirmation_ = new QMessageBox(QMessageBox::Question, text("ASSISTANTS.AI_EDIT.TITLE"), text("ASSISTANTS.AI_EDIT.TITLE"),
                                    QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("assistantAiConfirmation"));
    auto* confirmApply = confirmation_->addButton(text("AI_AUTHORING.APPLY"), QMessageBox::AcceptRole);
    confirmation_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);

    // This answers typing as well as programmatic changes, which is why refresh() silences the
    // field while it writes the state's request back.
    connect(request_, &QPlainTextEdit::textChanged, this, [this] { state_.setRequest(request_->toPlainText().toStdString()); });
    connect(generate_, &QPushButton::clicked, this, [this] {
        if (generate_->isEnabled()) generate();
    });
    // Apply does not write yet; it only raises the confirm flag, and refresh() opens the question
    // from it.
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (apply_->isEnabled()) state_.setConfirm(true);
    });
    // Either button closes the question; only Apply writes, and only while the form still holds
    // the texts the proposal was made from.
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, confirmApply](QAbstractButton* button) {
        // The flag is lowered before anything is applied, so a refresh caused by applying does not
        // find the question still asked for.
        state_.setConfirm(false);
        if (button == confirmApply) apply();
    });
    // Covers closing without a button, such as with Escape; otherwise the flag would stay raised
    // and the next refresh would open the question again.
    connect(confirmation_, &QDialog::rejected, this, [this] { state_.setConfirm(false); });
    connect(&state_, &NativeAssistantAiState::changed, this, &NativeAssistantAiEditor::refresh);
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeAssistantAiEditor::refresh);
    // Must come last, since refresh() touches the widgets created above without checking them for
    // null.
    refresh();
}

AssistantAiTexts NativeAssistantAiEditor::snapshot() const
{
    return assistantAiSnapshot(editor_.values);
}

bool NativeAssistantAiEditor::fieldsValid() const
{
    return assistantAiFieldsValid(snapshot());
}

void NativeAssistantAiEditor::generate()
{
    // Without a stored revision there is nothing to base the request on, so nothing is sent;
    // refresh() keeps the button disabled in the same case.
    if (editor_.revision) generateAssistantAiEdit(model_, state_, editor_.values, id_, *editor_.revision);
}

void NativeAssistantAiEditor::apply()
{
    // The callback runs only when the proposal was really written, and may be left empty.
    if (applyAssistantAiProposal(state_, editor_.values, editor_.dirty) && applied_) applied_();
}

QString NativeAssistantAiEditor::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

QLabel* NativeAssistantAiEditor::caption(const QString& words, QWidget* parent) const
{
    auto* label = new QLabel(words, parent);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Null for an unknown key and while no proposal is drawn. The returned widget, like those of the
// two lookups below, lasts only until the next rebuildProposal().
QToolButton* NativeAssistantAiEditor::disclosure(const std::string& key) const
{
    const auto found = groups_.find(key);
    return found == groups_.end() ? nullptr : found->second.toggle;
}

QLabel* NativeAssistantAiEditor::currentText(const std::string& key) const
{
    const auto found = groups_.find(key);
    return found == groups_.end() ? nullptr : found->second.current;
}

QLabel* NativeAssistantAiEditor::proposedText(const std::string& key) const
{
    const auto found = groups_.find(key);
    return found == groups_.end() ? nullptr : found->second.proposed;
}

QToolButton* NativeAssistantAiEditor::addDisclosure(QVBoxLayout* into, const QString& title, QWidget* content)
{
    auto* toggle = new QToolButton(block_);
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    // Worked out at each use rather than once, so a closed group points along the current reading
    // direction: right normally, left in a right-to-left layout.
    const auto closedArrow = [toggle] { return toggle->layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow; };
    toggle->setArrowType(closedArrow());
    content->setVisible(false);
    // The content is the connection's context, so the handler is disconnected when the content is
    // destroyed and cannot reach a dead widget.
    connect(toggle, &QToolButton::toggled, content, [toggle, content, closedArrow](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : closedArrow());
        content->setVisible(open);
    });
    into->addWidget(toggle, 0, Qt::AlignLeading);
    into->addWidget(content);
    return toggle;
}

void NativeAssistantAiEditor::rebuildProposal()
{
    // Remembers what is drawn, so refresh() can tell a new proposal from a repeated signal and
    // leave the opened groups alone.
    shown_ = state_.proposal();
    shownBaseline_ = state_.baseline();
    // The lookups are emptied before the widgets go, so no accessor hands out a label that is
    // waiting for deletion.
    groups_.clear();
    settingLines_.clear();
    sourceLines_.clear();
    sourcesToggle_ = nullptr;
    explanation_ = nullptr;
    auto* layout = static_cast<QVBoxLayout*>(block_->layout());
    while (auto* item = layout->takeAt(0)) {
        // takeAt() gives up the layout item but not its widget, so both are released separately.
        // The widget goes through the event loop, since the rebuild may run inside a signal
        // handler.
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // Without usable proposed texts the block stays empty and the lookups stay null; the proposal
    // is dereferenced only after this check.
    const auto proposed = assistantAiProposedTexts(state_);
    if (!proposed) return;
    const auto& proposal = *state_.proposal();
    if (const auto said = assistantAiText(proposal, "explanation")) {
        explanation_ = selectable(QString::fromStdString(*said), block_);
        explanation_->setObjectName(QStringLiteral("assistantAiExplanation"));
        layout->addWidget(explanation_);
    }
    // Each text beside the one the proposal was made from, not the live one.
    const auto& baseline = state_.baseline();
    for (const auto& [key, label] : labels_) {
        auto* content = new QWidget(block_);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(18, 0, 0, 6);
        column->addWidget(caption(text("ASSISTANTS.AI_EDIT.CURRENT"), content));
        // A key missing on either side gives an empty label, so each configured text keeps its
        // pair of current and proposed.
        const auto before = baseline.find(key);
        auto* current = selectable(before == baseline.end() ? QString() : QString::fromStdString(before->second), content);
        column->addWidget(current);
        column->addWidget(caption(text("ASSISTANTS.AI_EDIT.PROPOSAL"), content));
        const auto after = proposed->find(key);
        auto* next = selectable(after == proposed->end() ? QString() : QString::fromStdString(after->second), content);
        column->addWidget(next);
        // The groups appear in the order of the label list; the map, sorted by key, serves only
        // for lookup.
        groups_[key] = {addDisclosure(layout, text(label), content), current, next};
    }
    if (const auto settings = assistantAiTextMap(proposal, "settings"))
        for (const auto& [key, value] : *settings) {
            // The wording is chosen by the setting's value, not its key; a value without a label
            // of its own falls back to the general proposal label. The key stays readable as a
            // property on the line.
            const auto label = assistantAiSettingLabel(value).value_or("ASSISTANTS.AI_EDIT.PROPOSAL");
            auto* line = new QLabel(text(label), block_);
            line->setWordWrap(true);
            line->setProperty("setting", QString::fromStdString(key));
            layout->addWidget(line);
            settingLines_.push_back(line);
        }
    auto* sources = new QWidget(block_);
    auto* list = new QVBoxLayout(sources);
    list->setContentsMargins(18, 0, 0, 6);
    for (const auto& source : assistantAiSources(proposal)) {
        auto* name = selectable(QString::fromStdString(source.name), sources);
        list->addWidget(name, 0, Qt::AlignLeading);
        list->addWidget(caption(text(source.hasText ? "ASSISTANTS.AI_EDIT.SOURCE_USED" : "ASSISTANTS.AI_EDIT.SOURCE_UNAVAILABLE"), sources),
                        0, Qt::AlignLeading);
        sourceLines_.push_back(name);
    }
    // Added even when the proposal names no sources; the group then opens to nothing and the list
    // of source lines is empty.
    sourcesToggle_ = addDisclosure(layout, text("ASSISTANTS.AI_EDIT.SOURCES"), sources);
}

void NativeAssistantAiEditor::refresh()
{
    // A reply equal to the last one still rests on the texts of its own request.
    if (shown_ != state_.proposal() || shownBaseline_ != state_.baseline()) rebuildProposal();
    // Writes only on a difference, because setPlainText() moves the cursor to the start and clears
    // the undo history, which would disturb someone typing. The blocker keeps this write from
    // being reported back as typing.
    if (const auto typed = QString::fromStdString(state_.request()); request_->toPlainText() != typed) {
        const QSignalBlocker quiet(request_);
        request_->setPlainText(typed);
    }
    const bool busy = model_.busy();
    request_->setEnabled(!busy);
    // Needs an idle model, a stored revision, fields within their limits and a sendable request;
    // the revision test matches the one in generate().
    generate_->setEnabled(!busy && editor_.revision && fieldsValid() && assistantAiRequestSendable(state_.request()));
    if (busy) {
        generate_->setText(QString());
    } else {
        // The button keeps the width of its text while the indicator stands in for it.
        generate_->setText(text("ASSISTANTS.AI_EDIT.GENERATE"));
        generate_->setMinimumWidth(0);
        generate_->setMinimumWidth(generate_->sizeHint().width());
        // The 16 pixels are the layout's left and right margins of 8 each. A button 120 wide gets
        // a bar of 104; one 30 wide would leave 14, so the bar stays at 24.
        progress_->setFixedWidth(std::max(24, generate_->minimumWidth() - 16));
    }
    progress_->setVisible(busy);
    const bool proposing = assistantAiProposedTexts(state_).has_value();
    // Compares the live form with the texts the proposal was made from. Any difference shows the
    // warning and disables Apply, and putting the old text back lifts both.
    const bool changed = snapshot() != state_.baseline();
    block_->setVisible(proposing);
    conflict_->setVisible(proposing && changed);
    apply_->setVisible(proposing);
    apply_->setEnabled(!busy && !changed);
    // The dialog follows the flag in both directions. The visibility tests stop a refresh from
    // opening it twice, and open() returns at once, so the rest of the window's events keep
    // flowing.
    if (state_.confirm() && !confirmation_->isVisible()) confirmation_->open();
    else if (!state_.confirm() && confirmation_->isVisible()) confirmation_->hide();
}

} // namespace Korvane::Admin
