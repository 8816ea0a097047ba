// How the template editor's AI section asks for a proposal, applies it as the draft and saves a sample Word file.

#include "Korvane/Admin/DocumentTemplates/TemplateAiAuthoring.h"

#include "Korvane/Admin/DocumentTemplates/NativeConfigurationFields.h"
#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplateEditor.h"
#include "Korvane/Admin/DocumentTemplates/TemplateFiles.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/GrowingTextField.h"

#include <QByteArray>
#include <QFileDevice>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Turns a written instruction into a proposed template, then into a draft the user adjusts,
// previews and saves. Control runs from proposeWithAi, whose reply fills revision_ and proposal_,
// through the apply question to applyProposal, which moves the proposal into draft_ and reveals
// the finishing fields. Preview and save then send that draft back with the revision. The three
// requests go to the same backend function and differ by the action in aiPayload. What is visible
// or enabled is derived from this state in sync, so a change to the state has to be followed by a
// call to it.
QString textIn(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found != map.end() && found->second.stringValue() ? qt(*found->second.stringValue()) : QString();
}
QLabel* caption(const QString& words, QWidget* parent)
{
    auto* label = new QLabel(words, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFont(captionFont(label->font()));
    return label;
}

} // namespace

// Builds three stacked parts: the request, the proposal box and the finishing fields. The last two
// are shown or hidden by sync, which reads widgets from all three and therefore runs only at the
// end, once they exist.
TemplateAiAuthoring::TemplateAiAuthoring(NativeAdminModel& model, L10n& l10n, std::optional<std::string> school, std::string id,
                                         QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), school_(std::move(school)), id_(std::move(id))
{
    setObjectName(QStringLiteral("templateAiAuthoring"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* heading = new QLabel(text("AI_AUTHORING.TEMPLATE"), this);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* hint = caption(text("ASSISTANTS.AI_EDIT.HINT"), this);
    hint->setObjectName(QStringLiteral("templateAiHint"));
    layout->addWidget(hint);
    layout->addWidget(new QLabel(text("ASSISTANTS.AI_EDIT.REQUEST"), this));
    request_ = new QPlainTextEdit(this);
    request_->setObjectName(QStringLiteral("templateAiRequest"));
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    request_->setTabChangesFocus(true);
    // The field stands as high as the instruction, so a long one is read whole in the editor's page.
    growWithText(request_, 4);
    layout->addWidget(request_);
    generate_ = new QPushButton(text("ASSISTANTS.AI_EDIT.GENERATE"), this);
    generate_->setObjectName(QStringLiteral("templateAiGenerate"));
    // In a dialog, an auto-default button can be pressed by Enter typed in another field; turning
    // this off means a request is sent only by a deliberate press.
    generate_->setAutoDefault(false);
    layout->addWidget(generate_, 0, Qt::AlignLeading);

    proposalBox_ = new QWidget(this);
    proposalBox_->setObjectName(QStringLiteral("templateAiProposal"));
    auto* proposalRows = new QVBoxLayout(proposalBox_);
    proposalRows->setContentsMargins(0, 0, 0, 0);
    proposalToggle_ = new QToolButton(proposalBox_);
    proposalToggle_->setObjectName(QStringLiteral("templateAiProposalToggle"));
    proposalToggle_->setText(text("ASSISTANTS.AI_EDIT.PROPOSAL"));
    proposalToggle_->setCheckable(true);
    proposalToggle_->setChecked(true);
    proposalToggle_->setAutoRaise(true);
    proposalToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    proposalToggle_->setArrowType(Qt::DownArrow);
    proposalRows->addWidget(proposalToggle_, 0, Qt::AlignLeading);
    proposalContent_ = new QWidget(proposalBox_);
    auto* shown = new QVBoxLayout(proposalContent_);
    proposalName_ = new QLabel(proposalContent_);
    proposalName_->setObjectName(QStringLiteral("name"));
    auto bold = proposalName_->font();
    bold.setBold(true);
    proposalName_->setFont(bold);
    proposalDescription_ = new QLabel(proposalContent_);
    proposalDescription_->setObjectName(QStringLiteral("description"));
    for (auto* label : {proposalName_, proposalDescription_}) {
        label->setWordWrap(true);
        // The words come from the backend's reply, so they are shown literally: "<b>" appears as
        // those three characters and is not read as rich text.
        label->setTextFormat(Qt::PlainText);
        shown->addWidget(label);
    }
    proposalParagraphs_ = new QVBoxLayout;
    shown->addLayout(proposalParagraphs_);
    proposalRows->addWidget(proposalContent_);
    apply_ = new QPushButton(text("AI_AUTHORING.APPLY"), proposalBox_);
    apply_->setObjectName(QStringLiteral("templateAiApply"));
    apply_->setAutoDefault(false);
    proposalRows->addWidget(apply_, 0, Qt::AlignLeading);
    layout->addWidget(proposalBox_);
    connect(proposalToggle_, &QToolButton::toggled, this, [this](bool open) {
        proposalContent_->setVisible(open);
        // The closed arrow points along the reading direction, so it is mirrored in a
        // right-to-left layout. QToolButton does not turn the arrow by itself when checked.
        proposalToggle_->setArrowType(open ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
    });

    finishing_ = new QWidget(this);
    auto* finish = new QVBoxLayout(finishing_);
    finish->setContentsMargins(0, 0, 0, 0);
    draftEditor_ = new NativeConfigurationFields(l10n_, 0, finishing_);
    draftEditor_->setObjectName(QStringLiteral("templateAiDraft"));
    finish->addWidget(draftEditor_);
    auto* buttons = new QHBoxLayout;
    preview_ = new QPushButton(text("BRANDING.PREVIEW_TEMPLATE"), finishing_);
    preview_->setObjectName(QStringLiteral("templateAiPreview"));
    preview_->setAutoDefault(false);
    save_ = new QPushButton(text("BRANDING.METADATA.SAVE"), finishing_);
    save_->setObjectName(QStringLiteral("templateAiSave"));
    save_->setAutoDefault(false);
    buttons->addWidget(preview_);
    buttons->addWidget(save_);
    buttons->addStretch();
    finish->addLayout(buttons);
    layout->addWidget(finishing_);

    // The question is its title alone: no message under it.
    applyQuestion_ = new QMessageBox(QMessageBox::Question, text("AI_AUTHORING.APPLY"), QString(), QMessageBox::NoButton, this);
    applyQuestion_->setObjectName(QStringLiteral("templateAiApplyQuestion"));
    auto* yes = applyQuestion_->addButton(text("AI_AUTHORING.APPLY"), QMessageBox::AcceptRole);
    applyQuestion_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // The handler compares the button itself, so Cancel or closing the question leaves both the
    // proposal and the draft as they were.
    connect(applyQuestion_, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* button) {
        if (button == yes) applyProposal();
    });

    connect(request_, &QPlainTextEdit::textChanged, this, &TemplateAiAuthoring::sync);
    connect(generate_, &QPushButton::clicked, this, &TemplateAiAuthoring::proposeWithAi);
    // open() returns at once and the answer arrives through buttonClicked above; nothing after
    // this call may assume that the question has been answered.
    connect(apply_, &QPushButton::clicked, applyQuestion_, [this] { applyQuestion_->open(); });
    connect(preview_, &QPushButton::clicked, this, &TemplateAiAuthoring::previewAiTemplate);
    connect(save_, &QPushButton::clicked, this, &TemplateAiAuthoring::saveAiTemplate);
    // Each edit is copied into draft_ straight away, because aiPayload reads draft_ and not the
    // fields. A preview or save thus sends what is on screen.
    connect(draftEditor_, &NativeConfigurationFields::edited, this, [this] { draft_ = draftEditor_->value(); });
    // The busy flag is part of the condition for the generate button, so the button has to be
    // judged again whenever the flag changes.
    connect(&model_, &NativeAdminModel::busyChanged, this, &TemplateAiAuthoring::sync);
    sync();
}

QString TemplateAiAuthoring::text(std::string_view key) const { return qt(l10n_.text(key)); }

void TemplateAiAuthoring::setUnsavedEdits(bool unsaved)
{
    if (unsaved_ == unsaved) return;
    unsaved_ = unsaved;
    sync();
}

void TemplateAiAuthoring::sync()
{
    // The length is counted in code points, not UTF-16 units: an emoji outside the basic plane
    // counts as 1 though QString stores it as 2. A request of exactly 10,000 is accepted and one
    // of 10,001 disables the button, as does one of blanks alone.
    const auto request = request_->toPlainText();
    const bool asked = !request.trimmed().isEmpty() && request.toUcs4().size() <= maximumRequest;
    // Unsaved edits block a request only for an existing template. With an empty id_ there is no
    // stored entry to save first, so a new template can be drafted regardless.
    generate_->setEnabled(asked && !(unsaved_ && !id_.empty()) && !model_.busy());
    proposalBox_->setVisible(proposal_.has_value());
    finishing_->setVisible(savingAi_);
}

// Optional keys are left out rather than sent empty. "propose" never carries a revision, since its
// reply supplies the one that "preview" and "save" send. It does carry a draft that was already
// applied, so a further request goes out with the user's adjustments.
AnyValue::Map TemplateAiAuthoring::aiPayload(std::string_view action) const
{
    AnyValue::Map payload{{"action", AnyValue(std::string(action))}};
    if (action != "propose" && !revision_.empty()) payload.insert_or_assign("revision", AnyValue(revision_));
    if (!id_.empty()) payload.insert_or_assign("templateId", AnyValue(id_));
    if (!draft_.empty()) payload.insert_or_assign("draft", AnyValue(draft_));
    return payload;
}

void TemplateAiAuthoring::showProposal()
{
    const auto map = proposal_.value_or(AnyValue::Map{});
    proposalName_->setText(textIn(map, "name"));
    proposalDescription_->setText(textIn(map, "description"));
    // takeAt hands the item to the caller, and a layout item does not own its widget, so both are
    // deleted here. The widget goes first because it is reached through the item. Without this,
    // labels of the previous proposal would stay on screen.
    while (auto* item = proposalParagraphs_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (const auto found = map.find("paragraphs"); found != map.end() && found->second.arrayValue())
        for (const auto& entry : *found->second.arrayValue()) {
            // An entry that is not a map, or has no "text" string, still gets an empty label, so
            // the labels match the entries one to one.
            auto* paragraph = new QLabel(entry.mapValue() ? textIn(*entry.mapValue(), "text") : QString(), proposalContent_);
            paragraph->setObjectName(QStringLiteral("paragraph"));
            paragraph->setWordWrap(true);
            paragraph->setTextFormat(Qt::PlainText);
            // The paragraphs may be copied into a template of one's own.
            paragraph->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            proposalParagraphs_->addWidget(paragraph);
        }
}

void TemplateAiAuthoring::proposeWithAi()
{
    // The method is public and can be called without a click, so the button's state serves as the
    // precondition that sync has worked out: a valid length, no blocking edits and no call under
    // way.
    if (!generate_->isEnabled()) return;
    auto payload = aiPayload("propose");
    payload.insert_or_assign("prompt", AnyValue(request_->toPlainText().toStdString()));
    callTemplateFunction(model_, "authorDocumentTemplateWithAi", school_, std::move(payload),
                         [guard = QPointer<TemplateAiAuthoring>(this)](std::expected<AnyValue::Map, std::string> reply) {
                             // The reply may arrive after the editor has been closed. The QPointer
                             // is null by then, and no member may be touched.
                             if (!guard) return;
                             if (!reply) return Q_EMIT guard->failed(qt(reply.error()));
                             const auto revision = reply->find("revision");
                             // The revision is checked before any state changes. A reply without
                             // one is reported as a failure and leaves the earlier proposal and
                             // revision in place.
                             if (revision == reply->end() || !revision->second.stringValue() || revision->second.stringValue()->empty())
                                 return Q_EMIT guard->failed(qt(userMessage(unavailableFailure())));
                             guard->revision_ = *revision->second.stringValue();
                             const auto draft = reply->find("draft");
                             // A reply with a revision but no "draft" map clears the old proposal,
                             // so a proposal never stands beside a revision from a later reply.
                             if (draft != reply->end() && draft->second.mapValue()) guard->proposal_ = *draft->second.mapValue();
                             else guard->proposal_.reset();
                             guard->showProposal();
                             guard->sync();
                             Q_EMIT guard->succeeded();
                             // Sent after the state is complete, so a listener that asks pending()
                             // gets the new answer.
                             Q_EMIT guard->changed();
                         });
}

void TemplateAiAuthoring::applyProposal()
{
    // The copy has to come before the reset. From here savingAi_ keeps pending() true although the
    // proposal is gone. Called without a proposal, the method keeps the present draft and shows
    // the fields for it.
    if (proposal_) draft_ = *proposal_;
    proposal_.reset();
    savingAi_ = true;
    draftEditor_->setValue(draft_);
    sync();
    Q_EMIT changed();
}

std::optional<std::filesystem::path> TemplateAiAuthoring::writeSample(const AnyValue* sample, const std::filesystem::path& folder)
{
    // The length is tested before decoding to bound the work. Base64 turns 4 characters into 3
    // bytes, so 12,582,912 characters can still give 9,437,184 bytes, above the 8,388,608 allowed;
    // the decoded size is therefore tested again below.
    if (!sample || !sample->stringValue() || sample->stringValue()->size() > 12'582'912) return std::nullopt;
    const auto& encoded = *sample->stringValue();
    // fromRawData does not copy, so the sample's string must outlive this statement, as it does
    // here. The abort option makes a stray character fail the decoding instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || std::size_t(decoded.decoded.size()) > maximumTemplateFileBytes) return std::nullopt;
    const auto file = folder / ("template-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".docx");
    QSaveFile out(QString::fromStdString(file.string()));
    // The order matters: permissions are narrowed to the owner before the content is written.
    // QSaveFile puts the file under its final name only in commit(), so a failure at an earlier
    // step leaves no partial document there.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(decoded.decoded) != decoded.decoded.size() || !out.commit())
        return std::nullopt;
    return file;
}

// Changes no state here: the draft and revision stay as they are, so a preview can be repeated
// between edits. The reply is passed on undecoded.
void TemplateAiAuthoring::previewAiTemplate()
{
    callTemplateFunction(model_, "authorDocumentTemplateWithAi", school_, aiPayload("preview"),
                         [guard = QPointer<TemplateAiAuthoring>(this)](std::expected<AnyValue::Map, std::string> reply) {
                             if (!guard) return;
                             if (!reply) return Q_EMIT guard->failed(qt(reply.error()));
                             const auto sample = reply->find("sampleBase64");
                             Q_EMIT guard->sampleReceived(sample != reply->end() ? sample->second : AnyValue());
                         });
}

void TemplateAiAuthoring::saveAiTemplate()
{
    callTemplateFunction(model_, "authorDocumentTemplateWithAi", school_, aiPayload("save"),
                         [guard = QPointer<TemplateAiAuthoring>(this)](std::expected<AnyValue::Map, std::string> reply) {
                             if (!guard) return;
                             if (!reply) return Q_EMIT guard->failed(qt(reply.error()));
                             // Only a successful save ends the finishing stage. After a failure
                             // the fields and the draft remain, so the user can try again. The
                             // state is cleared before saved() is sent, so pending() is already
                             // false for its listeners.
                             guard->savingAi_ = false;
                             guard->proposal_.reset();
                             guard->sync();
                             Q_EMIT guard->saved();
                         });
}

} // namespace Korvane::Admin
