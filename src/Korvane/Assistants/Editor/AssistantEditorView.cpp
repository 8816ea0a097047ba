// How the assistant and role editor sheet is laid out and follows its draft.

#include "Korvane/Assistants/Editor/AssistantEditorView.h"

#include "Korvane/Assistants/Editor/AssistantVoiceOptions.h"
#include "Korvane/Assistants/Library/FileDrops.h"
#include "Korvane/Assistants/Library/FileLibrarySheet.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/SheetBody.h"
#include "Korvane/Widgets/SheetFooter.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Widgets/SheetBody.h"
#include "Korvane/Widgets/SheetFooter.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace Korvane {

namespace {

using F = AssistantDraft::Fields;

// "ASSISTANTS.OWNERSHIP." and the value in capitals, for every value the backend offers.
std::string ownershipKey(const std::string& ownership)
{
    // toUpper() runs on a QString, so the result doesn't depend on the C locale. "personal"
    // becomes the key "ASSISTANTS.OWNERSHIP.PERSONAL".
    return "ASSISTANTS.OWNERSHIP." + QString::fromStdString(ownership).toUpper().toStdString();
}

// Secondary text in the palette's own role, so it follows a change of appearance.
void secondary(QWidget* widget) { Appearance::showInRole(widget, QPalette::PlaceholderText); }

// The callout size: 12 of the body's 13 points.
QFont calloutSized(QFont font)
{
    // A 13 point font comes out at 12. The font must be sized in points, because pointSizeF() is
    // -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() * 12.0 / 13.0);
    return font;
}

} // namespace

QString AssistantEditorView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Builds the widgets once, connects them to the draft and ends with refresh(), which puts the
// values in. No field gets its stored value here. The `model` argument is moved from in the
// initialiser list, so the body has to go through model_.
AssistantEditorView::AssistantEditorView(std::unique_ptr<AssistantEditorModel> model, std::vector<DesktopModel> models, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), models_(std::move(models)), l10n_(l10n)
{
    setObjectName("assistantEditor");
    // The dialog deletes itself once closed, so it has to be created with new, and a callback that
    // can arrive late must check that the view still exists, as startSave() does.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(640, 620);
    resize(700, 760);
    setWindowTitle(text(model_->isNew() ? "SHARED.NAVIGATION.NIEUWE_ASSISTENT" : "SHARED.NAVIGATION.BEWERK_ASSISTENT"));
    // For a role the voice box, the permissions, the ownership section, the AI section and the
    // closing note are not built. Code that runs for both kinds has to test those pointers before
    // using them.
    const bool assistant = kind() == Kind::assistant;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // While loading: a busy indicator with its text, in the middle of the whole content area.
    loading_ = new QWidget(this);
    loading_->setObjectName("assistantEditorLoading");
    auto* loadingRows = new QVBoxLayout(loading_);
    loadingRows->addStretch(1);
    auto* spinner = new QProgressBar(loading_);
    spinner->setObjectName("assistantEditorLoadingIndicator");
    // An empty range turns a QProgressBar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    loadingRows->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(text("DIALOGS.CHATBOT_FORM.FORM_LOADING"), loading_);
    loadingText->setAlignment(Qt::AlignCenter);
    secondary(loadingText);
    loadingRows->addWidget(loadingText);
    loadingRows->addStretch(1);
    outer->addWidget(loading_, 1);

    const auto body = addSheetBody(outer, this);
    // The scroll area and loading_ sit in the same outer layout, and refresh() shows exactly one
    // of them at a time.
    form_ = body.scroll;
    auto* content = body.content;
    auto* sections = body.sections;

    auto* purpose = new QGroupBox(text("DIALOGS.CHATBOT_FORM.STEP_PURPOSE"), content);
    auto* purposeForm = new QFormLayout(purpose);
    name_ = new QLineEdit(purpose);
    name_->setObjectName("assistantEditorName");
    name_->setPlaceholderText(text("DIALOGS.CHATBOT_FORM.ASSISTANT_NAME_HINT"));
    purposeForm->addRow(text("DIALOGS.CHATBOT_FORM.NAME_LABEL"), name_);
    summary_ = new QTextEdit(purpose);
    summary_->setObjectName("assistantEditorSummary");
    // The draft stores toPlainText(), so pasted formatting is refused here instead of being shown
    // and then lost on save.
    summary_->setAcceptRichText(false);
    summary_->setTabChangesFocus(true);
    summary_->setPlaceholderText(text("DIALOGS.CHATBOT_FORM.ASSISTANT_DESCRIPTION_HINT"));
    growWithText(summary_, 2, 4);
    summaryLabel_ = new QLabel(text("DIALOGS.CHATBOT_FORM.DESCRIPTION_LABEL"), purpose);
    purposeForm->addRow(summaryLabel_, summary_);
    if (assistant) {
        voice_ = new QCheckBox(text("DIALOGS.CHATBOT_FORM.VOICE_ASSISTANT_LABEL"), purpose);
        voice_->setObjectName("assistantEditorVoice");
        purposeForm->addRow(voice_);
        auto* usage = new QLabel(text("DIALOGS.CHATBOT_FORM.VOICE_ASSISTANT_USAGE_HINT"), purpose);
        usage->setWordWrap(true);
        secondary(usage);
        purposeForm->addRow(usage);
    }
    // A section's explanation under its rows, in the secondary colour.
    const auto sectionFooter = [this](QGroupBox* section, QLayout* layout, std::string_view key) {
        auto* shown = new QLabel(text(key), section);
        shown->setObjectName("assistantEditorSectionFooter");
        shown->setWordWrap(true);
        secondary(shown);
        // The cast is unchecked: a layout passed here must be a QFormLayout or a kind of
        // QBoxLayout. The label is returned because the options section has its explanation
        // replaced when the voice setting changes.
        if (auto* form = qobject_cast<QFormLayout*>(layout)) form->addRow(shown);
        else static_cast<QBoxLayout*>(layout)->addWidget(shown);
        return shown;
    };
    sectionFooter(purpose, purposeForm, "DIALOGS.CHATBOT_FORM.PURPOSE_INTRO");
    sections->addWidget(purpose);

    auto* instructions = new QGroupBox(text("DIALOGS.CHATBOT_FORM.STEP_INSTRUCTIONS"), content);
    auto* instructionsForm = new QVBoxLayout(instructions);
    instructionsForm->addWidget(new QLabel(text("DIALOGS.CHATBOT_FORM.ASSISTANT_SYSTEM_PROMPT_LABEL"), instructions));
    prompt_ = new QPlainTextEdit(instructions);
    prompt_->setObjectName("assistantEditorPrompt");
    prompt_->setMinimumHeight(140);
    prompt_->setAccessibleName(text("DIALOGS.CHATBOT_FORM.ASSISTANT_SYSTEM_PROMPT_LABEL"));
    // Each edition suggests its own kind of instructions.
    auto edition = std::string(DesktopBrand::current().rawValue());
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can hold. A raw value of "abc" would select the key that ends in "_ABC".
    std::ranges::transform(edition, edition.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    prompt_->setPlaceholderText(text("DIALOGS.CHATBOT_FORM.ASSISTANT_SYSTEM_PROMPT_PLACEHOLDER_" + edition));
    instructionsForm->addWidget(prompt_);
    auto* promptHint = new QLabel(text("DIALOGS.CHATBOT_FORM.ASSISTANT_SYSTEM_PROMPT_HINT"), instructions);
    promptHint->setWordWrap(true);
    secondary(promptHint);
    auto hintFont = promptHint->font();
    // Scales from the label's own size, so 13 points become about 11.
    hintFont.setPointSizeF(hintFont.pointSizeF() * 0.85);
    promptHint->setFont(hintFont);
    instructionsForm->addWidget(promptHint);
    firstPromptLabel_ = new QLabel(text("DIALOGS.CHATBOT_FORM.ASSISTANT_START_QUESTION_LABEL"), instructions);
    instructionsForm->addWidget(firstPromptLabel_);
    firstPrompt_ = new QTextEdit(instructions);
    firstPrompt_->setObjectName("assistantEditorFirstPrompt");
    firstPrompt_->setAcceptRichText(false);
    firstPrompt_->setPlaceholderText(text("DIALOGS.CHATBOT_FORM.PROMPT_SUGGESTION_PLACEHOLDER"));
    firstPrompt_->setToolTip(text("DIALOGS.CHATBOT_FORM.ASSISTANT_START_QUESTION_HINT"));
    firstPrompt_->setTabChangesFocus(true);
    growWithText(firstPrompt_, 1, 3);
    instructionsForm->addWidget(firstPrompt_);
    voiceOptions_ = new QWidget(instructions);
    voiceOptions_->setObjectName("assistantEditorVoiceOptions");
    auto* voiceForm = new QFormLayout(voiceOptions_);
    voiceForm->setContentsMargins(0, 6, 0, 0);
    // Adds one labelled row and returns label and box together. Rows that come and go need both,
    // since hiding just the box would leave its label standing. The voice model and language rows
    // stay as long as voiceOptions_ does, so their labels are dropped with `.second`.
    const auto picker = [&](const char* name, const char* key) {
        auto* box = new QComboBox(voiceOptions_);
        box->setObjectName(name);
        auto* label = new QLabel(text(key), voiceOptions_);
        voiceForm->addRow(label, box);
        return std::pair{label, box};
    };
    namespace Voice = AssistantVoiceOptions;
    voiceModel_ = picker("assistantEditorVoiceModel", "DIALOGS.CHATBOT_FORM.VOICE_MODEL_LABEL").second;
    // Each entry carries the stored value as item data next to the text shown. The draft is
    // written from that data, and refresh() finds the selection through it, so the shown text may
    // change without touching stored records.
    for (const auto& choice : Voice::voiceModels()) voiceModel_->addItem(QString::fromStdString(choice.shown), QString::fromStdString(choice.value));
    language_ = picker("assistantEditorLanguage", "DIALOGS.CHATBOT_FORM.LANGUAGE_LABEL").second;
    // This decides in which language the language names are written, not which languages are
    // offered. Without an interface language the names are asked for in "nl".
    const auto interfaceLanguage = l10n_.language() ? l10n_.language()->value() : std::string("nl");
    for (const auto& code : Voice::languages())
        language_->addItem(QString::fromStdString(Voice::languageName(code, interfaceLanguage)), QString::fromStdString(code));
    auto [geminiVoiceLabel, geminiVoice] = picker("assistantEditorGeminiVoice", "DIALOGS.CHATBOT_FORM.GEMINI_VOICE_LABEL");
    geminiVoice_ = geminiVoice;
    for (const auto& name : Voice::geminiVoices()) geminiVoice_->addItem(QString::fromStdString(name), QString::fromStdString(name));
    auto [geminiLanguageLabel, geminiLanguage] = picker("assistantEditorGeminiLanguage", "DIALOGS.CHATBOT_FORM.GEMINI_LANGUAGE_LABEL");
    geminiLanguage_ = geminiLanguage;
    for (const auto& code : Voice::geminiLanguages()) geminiLanguage_->addItem(QString::fromStdString(code), QString::fromStdString(code));
    auto [voiceNameLabel, voiceName] = picker("assistantEditorVoiceName", "DIALOGS.CHATBOT_FORM.VOICE_LABEL");
    voiceName_ = voiceName;
    // The entry with an empty name is the default voice. It shows a translated text but keeps the
    // empty string as its data, so choosing it stores an empty voice name in the draft.
    for (const auto& name : Voice::voices())
        voiceName_->addItem(name.empty() ? text("DIALOGS.CHATBOT_FORM.VOICE_DEFAULT") : QString::fromStdString(Voice::voiceLabel(name)), QString::fromStdString(name));
    // refresh() shows one of these two groups and hides the other, depending on the voice model. A
    // new row that belongs to just one kind of voice has to be listed here, label included.
    geminiRows_ = {geminiVoiceLabel, geminiVoice_, geminiLanguageLabel, geminiLanguage_};
    voiceRows_ = {voiceNameLabel, voiceName_};
    instructionsForm->addWidget(voiceOptions_);
    sectionFooter(instructions, instructionsForm, "DIALOGS.CHATBOT_FORM.INSTRUCTIONS_INTRO");
    sections->addWidget(instructions);

    // Edit with AI: only a stored assistant, and not while it is a voice assistant.
    if (assistant && !model_->isNew()) {
        // The voice setting is not tested here because the user can change it while the sheet is
        // open. The section is built once, and refresh() hides or shows it through offersAiEdit().
        aiSection_ = new SymbolGroupBox("wand.and.stars", text("ASSISTANTS.AI_EDIT.TITLE"), content);
        aiSection_->setObjectName("assistantEditorAi");
        auto* aiRows = new QVBoxLayout(aiSection_);
        // aiSection_ must be set before this call, since aiEditContent() returns null without it.
        // The call also creates the widgets that refresh() uses whenever aiSection_ exists, so the
        // section can't be left without its content.
        aiRows->addWidget(aiEditContent());
        aiRows->addWidget(aiEditHint());
        sections->addWidget(aiSection_);
    }

    auto* options = new QGroupBox(text("DIALOGS.CHATBOT_FORM.STEP_OPTIONS"), content);
    auto* optionRows = new QVBoxLayout(options);
    // Builds one attachment block and hands its row layout and button back through the two
    // reference parameters. The handlers capture `images` by value, because they run long after
    // this helper has returned.
    const auto makeAttachmentList = [&](bool images, QVBoxLayout*& rows, QPushButton*& button) {
        auto* part = new QWidget(options);
        auto* column = new QVBoxLayout(part);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* title = new QHBoxLayout;
        title->addWidget(new QLabel(text(images ? "DIALOGS.CHATBOT_FORM.IMAGES_TITLE" : "DIALOGS.CHATBOT_FORM.FILES_TITLE"), part), 1);
        button = new QPushButton(text(images ? "DIALOGS.CHATBOT_FORM.SELECT_IMAGES" : "DIALOGS.CHATBOT_FORM.SELECT_FILES"), part);
        button->setObjectName(images ? "assistantEditorPickImages" : "assistantEditorPickFiles");
        title->addWidget(button);
        column->addLayout(title);
        rows = new QVBoxLayout;
        rows->setSpacing(4);
        column->addLayout(rows);
        optionRows->addWidget(part);
        connect(button, &QPushButton::clicked, this, [this, images] { pick(images); });
        part->setObjectName(images ? "assistantEditorImages" : "assistantEditorFiles");
        // The whole block takes drops, title and rows included. The block a file lands on decides
        // which list it joins, not the type of the file.
        acceptFileDrops(part, [this, images](const QList<QUrl>& urls) { model_->uploadDroppedFiles(urls, images); });
        return part;
    };
    filesPart_ = makeAttachmentList(false, fileRows_, pickFiles_);
    imagesPart_ = makeAttachmentList(true, imageRows_, pickImages_);
    optionsIntro_ = sectionFooter(options, optionRows, "DIALOGS.CHATBOT_FORM.OPTIONS_INTRO");
    sections->addWidget(options);

    // Roles have a language model too, so this section is built for both kinds. The picker stays
    // empty until refresh() fills it.
    modelSection_ = new QGroupBox(text("DIALOGS.CHATBOT_FORM.ASSISTANT_MODEL_SETTINGS_TITLE"), content);
    auto* modelForm = new QFormLayout(modelSection_);
    modelPicker_ = new QComboBox(modelSection_);
    modelPicker_->setObjectName("assistantEditorModel");
    modelForm->addRow(text("DIALOGS.CHATBOT_FORM.LANGUAGE_MODEL_LABEL"), modelPicker_);
    sectionFooter(modelSection_, modelForm, "DIALOGS.CHATBOT_FORM.ASSISTANT_MODEL_SETTINGS_HINT");
    sections->addWidget(modelSection_);

    if (assistant) {
        permissions_ = new QGroupBox(text("DIALOGS.CHATBOT_FORM.ASSISTANT_PERMISSIONS_TITLE"), content);
        auto* rightsForm = new QFormLayout(permissions_);
        // The order counts: refresh() sets the boxes by position from an array that lists view
        // files, view images, add files, add images. A right added or moved here must be added or
        // moved there as well, or a box would show another right's value.
        const std::pair<const char*, bool F::*> rights[] = {
            {"DIALOGS.CHATBOT_FORM.USER_CAN_VIEW_FILES", &F::canViewFiles},
            {"DIALOGS.CHATBOT_FORM.USER_CAN_VIEW_IMAGES", &F::canViewImages},
            {"DIALOGS.CHATBOT_FORM.USER_CAN_ADD_FILES", &F::canAddFiles},
            {"DIALOGS.CHATBOT_FORM.USER_CAN_ADD_IMAGES", &F::canAddImages},
        };
        for (const auto& [key, field] : rights) {
            auto* box = new QCheckBox(text(key), permissions_);
            rightsForm->addRow(box);
            rights_.push_back(box);
            connect(box, &QCheckBox::toggled, this, [this, field](bool on) { model_->draft().set(field, on); });
        }
        sourceText_ = new QComboBox(permissions_);
        sourceText_->setObjectName("assistantEditorSourceText");
        // refresh() selects these two entries by index, 0 for automatic and 1 for full, while a
        // choice by the user is stored through the item data. The order of the two lines therefore
        // has to stay.
        sourceText_->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_AUTO"), "automatisch");
        sourceText_->addItem(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_FULL"), "volledig_vereist");
        rightsForm->addRow(text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_LABEL"), sourceText_);
        sectionFooter(permissions_, rightsForm, "DIALOGS.CHATBOT_FORM.SOURCE_TEXT_HINT_ASSISTANT");
        sections->addWidget(permissions_);

        // Creates ownership_, public_ and personal_, which the connections further down test for.
        // It has to run before them, or the pickers would be shown without writing to the draft.
        buildOwnershipSection(content);
        sections->addWidget(ownershipSection_);

        afterSave_ = new QLabel(text("DIALOGS.CHATBOT_FORM.AFTER_SAVE_MANAGE"), content);
        afterSave_->setObjectName("assistantEditorAfterSave");
        afterSave_->setWordWrap(true);
        afterSave_->setFont(calloutSized(afterSave_->font()));
        secondary(afterSave_);
        sections->addWidget(afterSave_);
    }
    tools_ = new QGroupBox(toolsHeader(), content);
    tools_->setObjectName("assistantEditorTools");
    auto* toolsLayout = new QVBoxLayout(tools_);
    toolRows_ = new QWidget(tools_);
    // The layout installs itself on toolRows_, which owns it from then on. The tool rows reach it
    // through toolRows_->layout(), so no pointer is kept.
    new QVBoxLayout(toolRows_);
    toolRows_->layout()->setContentsMargins(0, 0, 0, 0);
    toolsLayout->addWidget(toolRows_);
    toolsIntro_ = new QLabel(tools_);
    toolsIntro_->setWordWrap(true);
    secondary(toolsIntro_);
    toolsLayout->addWidget(toolsIntro_);
    // The tools come before the note that closes an assistant's form.
    sections->insertWidget(afterSave_ ? sections->indexOf(afterSave_) : sections->count(), tools_);
    // The stretch has to come after the tools are placed. For a role the tools go in at count(),
    // so a stretch added earlier would end up above them and push them to the bottom.
    sections->addStretch(1);

    // The footer belongs to the outer layout, not to the scroll area, so the status and the
    // buttons stay in view while the form scrolls and while it is loading.
    auto* footer = addSheetFooter(outer, this, 16);
    statusSymbol_ = new QLabel(this);
    statusSymbol_->setObjectName("assistantEditorStatusSymbol");
    const int symbolSize = statusSymbol_->fontMetrics().height();
    // The colour and the pixel ratio are fixed in the pixmap once it is drawn. The drawing is
    // therefore a function that can run again and reads the label's palette at that moment. It
    // captures the label and the size, not the view.
    const auto drawStatusSymbol = [symbol = statusSymbol_, symbolSize] {
        symbol->setPixmap(symbolPixmap("exclamationmark.triangle", symbolSize, Appearance::tone(Appearance::Tone::error, symbol->palette()),
                                       symbol->devicePixelRatioF()));
    };
    drawStatusSymbol();
    Appearance::followPalette(statusSymbol_, drawStatusSymbol);
    statusSymbol_->setFixedSize(symbolSize, symbolSize);
    statusSymbol_->hide();
    footer->addWidget(statusSymbol_, 0, Qt::AlignTop);
    status_ = new QLabel(this);
    status_->setObjectName("assistantEditorStatus");
    status_->setWordWrap(true);
    // An error keeps to two lines; the whole text stays in the tooltip.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
    footer->addWidget(status_, 1);
    const auto buttons = addSheetButtons(footer, this, text("COMMON.CANCEL"),
                                         text(assistant ? "DIALOGS.CHATBOT_FORM.SAVE_ASSISTANT" : "COMMON.SAVE"), "assistantEditorSave");
    buttons.cancel->setObjectName("assistantEditorCancel");
    save_ = buttons.confirm;

    // This refers to the draft inside the model, not to a copy, so the lambdas that capture it
    // keep working after the constructor ends. They rely on model_ holding the same model for as
    // long as the widgets can send signals.
    auto& draft = model_->draft();
    // textEdited reports typing and not setText(), so the value refresh() writes into the name
    // field does not come back as an edit.
    connect(name_, &QLineEdit::textEdited, this, [&draft](const QString& value) { draft.set(&F::name, value.toStdString()); });
    // QTextEdit has no signal for user edits alone, so the setPlainText() in refresh() passes
    // through here too and returns the draft's own text. The comparison refresh() makes first
    // keeps this from happening on every pass. The two prompt fields work the same way.
    connect(summary_, &QTextEdit::textChanged, this, [this, &draft] { draft.set(&F::summary, summary_->toPlainText().toStdString()); });
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this, &draft] { draft.set(&F::systemPrompt, prompt_->toPlainText().toStdString()); });
    connect(firstPrompt_, &QTextEdit::textChanged, this, [this, &draft] { draft.set(&F::firstPrompt, firstPrompt_->toPlainText().toStdString()); });
    if (voice_) connect(voice_, &QCheckBox::toggled, this, [&draft](bool on) { draft.set(&F::voice, on); });
    // activated is sent when the user picks an entry, not when code changes the index. refresh()
    // can therefore clear and refill this picker without the draft's model being overwritten along
    // the way. The other pickers use the same signal for the same reason.
    connect(modelPicker_, &QComboBox::activated, this, [this, &draft](int index) {
        draft.set(&F::model, modelPicker_->itemData(index).toString().toStdString());
    });
    if (sourceText_)
        connect(sourceText_, &QComboBox::activated, this, [this, &draft](int index) {
            draft.set(&F::sourceText, sourceText_->itemData(index).toString().toStdString());
        });
    if (ownership_)
        connect(ownership_, &QComboBox::activated, this, [this, &draft](int index) {
            draft.set(&F::ownership, ownership_->itemData(index).toString().toStdString());
        });
    const auto bindPicker = [this, &draft](QComboBox* box, std::string F::* field) {
        // `box` and `field` are captured by value because they are parameters of the helper, which
        // has returned by the time the user picks anything.
        connect(box, &QComboBox::activated, this, [box, field, &draft](int index) { draft.set(field, box->itemData(index).toString().toStdString()); });
    };
    bindPicker(voiceModel_, &F::voiceModel);
    bindPicker(language_, &F::language);
    bindPicker(geminiVoice_, &F::geminiVoice);
    bindPicker(geminiLanguage_, &F::geminiLanguage);
    bindPicker(voiceName_, &F::voiceName);
    if (public_) {
        // clicked is used rather than toggled, so only the button that was pressed writes. With
        // toggled, the button losing its mark would report as well. The two strings are the stored
        // values that ownershipContent() compares with.
        connect(public_, &QRadioButton::clicked, this, [&draft] { draft.set(&F::visibility, std::string("openbaar")); });
        connect(personal_, &QRadioButton::clicked, this, [&draft] { draft.set(&F::visibility, std::string("persoonlijk")); });
    }
    // The button starts a save instead of accepting the dialog, which closes only after the model
    // reports success.
    connect(save_, &QPushButton::clicked, this, &AssistantEditorView::startSave);
    // Connected before the first refresh(), so no later change of the model is missed. That first
    // call already needs every widget built above, so it has to stay at the end.
    connect(model_.get(), &AssistantEditorModel::changed, this, &AssistantEditorView::refresh);
    refresh();
}

void AssistantEditorView::startSave()
{
    // The save reports back later, and by then the user may have cancelled and the dialog may have
    // deleted itself. The QPointer is null in that case. After a failed save the sheet stays open
    // with the draft as it was, and refresh() shows the error.
    const QPointer<AssistantEditorView> guard(this);
    model_->save([guard](bool saved) {
        if (guard && saved) guard->accept();
    });
}

void AssistantEditorView::startAiEdit()
{
    // Queued, so the button's click handler has finished before the request starts and changes the
    // state the button is drawn from. With `this` as context, the call is dropped if the view is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { runAiEdit(); }, Qt::QueuedConnection);
}

void AssistantEditorView::runAiEdit(std::function<void()> done)
{
    // Starts the request at once, unlike startAiEdit(), and passes `done` on for a caller that
    // wants to know when it ends. The proposal is written into the draft by the model, and the
    // fields follow through refresh().
    model_->requestAiEdit(std::move(done));
}

QWidget* AssistantEditorView::aiEditContent()
{
    // Builds the content at the first call and returns the same widget after that. Without an AI
    // section, as for a role or a new assistant, the result is null. Placing the widget in a
    // layout is left to the caller.
    if (aiContent_ || !aiSection_) return aiContent_;
    aiContent_ = new QWidget(aiSection_);
    aiContent_->setObjectName("assistantEditorAiContent");
    auto* aiRows = new QVBoxLayout(aiContent_);
    aiRows->setContentsMargins(0, 0, 0, 0);
    aiRequest_ = new QPlainTextEdit(aiContent_);
    aiRequest_->setObjectName("assistantEditorAiRequest");
    aiRequest_->setPlaceholderText(text("ASSISTANTS.AI_EDIT.REQUEST"));
    aiRequest_->setAccessibleName(text("ASSISTANTS.AI_EDIT.REQUEST"));
    const int line = aiRequest_->fontMetrics().lineSpacing();
    // The field is between two and five lines high, with 12 pixels added for its edges. A line
    // spacing of 16 gives 44 to 92 pixels, after which the text scrolls.
    aiRequest_->setMinimumHeight(line * 2 + 12);
    aiRequest_->setMaximumHeight(line * 5 + 12);
    aiRows->addWidget(aiRequest_);
    auto* aiButtons = new QHBoxLayout;
    aiExplanation_ = new QLabel(aiContent_);
    aiExplanation_->setObjectName("assistantEditorAiExplanation");
    aiExplanation_->setWordWrap(true);
    aiExplanation_->setFont(calloutSized(aiExplanation_->font()));
    secondary(aiExplanation_);
    aiButtons->addWidget(aiExplanation_, 1);
    // Keeps Generate at its own width while no explanation shows.
    aiButtons->addStretch(0);
    aiProgress_ = new QProgressBar(aiContent_);
    aiProgress_->setRange(0, 0);
    aiProgress_->setTextVisible(false);
    aiProgress_->setFixedWidth(60);
    aiButtons->addWidget(aiProgress_);
    aiGenerate_ = new QPushButton(symbolIcon("wand.and.stars"), text("ASSISTANTS.AI_EDIT.GENERATE"), aiContent_);
    aiGenerate_->setObjectName("assistantEditorAiGenerate");
    aiButtons->addWidget(aiGenerate_);
    aiRows->addLayout(aiButtons);
    // Keeps the request in the model, where canRequestAiEdit() and the payload can use it.
    // refresh() writes the other way, from model to field, with this signal blocked.
    connect(aiRequest_, &QPlainTextEdit::textChanged, this,
            [this] { model_->setAiRequest(aiRequest_->toPlainText().toStdString()); });
    connect(aiGenerate_, &QPushButton::clicked, this, &AssistantEditorView::startAiEdit);
    return aiContent_;
}

QLabel* AssistantEditorView::aiEditHint()
{
    // Follows the same rule as aiEditContent(): created once, null without an AI section, and laid
    // out by the caller.
    if (aiHint_ || !aiSection_) return aiHint_;
    aiHint_ = new QLabel(text("ASSISTANTS.AI_EDIT.HINT"), aiSection_);
    aiHint_->setObjectName("assistantEditorAiHint");
    aiHint_->setWordWrap(true);
    secondary(aiHint_);
    return aiHint_;
}

// One source for the box title, the picker's own title and its accessible name, so the three can't
// drift apart.
QString AssistantEditorView::ownershipHeader() const { return text("ASSISTANTS.OWNERSHIP.LABEL"); }

void AssistantEditorView::buildOwnershipSection(QWidget* content)
{
    // Ownership and visibility each get a widget of their own inside the box, because
    // ownershipContent() hides them independently. The box is created here but added to the form
    // by the constructor. The picker has no entries and the visibility hint no text until the
    // first refresh().
    ownershipSection_ = new QGroupBox(ownershipHeader(), content);
    auto* ownershipForm = new QFormLayout(ownershipSection_);
    ownershipPart_ = new QWidget(ownershipSection_);
    auto* ownershipRows = new QVBoxLayout(ownershipPart_);
    ownershipRows->setContentsMargins(0, 0, 0, 0);
    ownership_ = new QComboBox(ownershipPart_);
    ownership_->setObjectName("assistantEditorOwnership");
    // The picker carries its own title, as a form's picker does, so it is named wherever it is read.
    auto* pickerRow = new QFormLayout;
    pickerRow->setContentsMargins(0, 0, 0, 0);
    auto* pickerTitle = new QLabel(ownershipHeader(), ownershipPart_);
    pickerTitle->setObjectName("assistantEditorOwnershipTitle");
    pickerTitle->setBuddy(ownership_);
    ownership_->setAccessibleName(ownershipHeader());
    pickerRow->addRow(pickerTitle, ownership_);
    ownershipRows->addLayout(pickerRow);
    ownershipHint_ = new QLabel(text("ASSISTANTS.OWNERSHIP.HINT"), ownershipPart_);
    ownershipHint_->setWordWrap(true);
    ownershipHint_->setFont(captionFont(ownershipHint_->font()));
    secondary(ownershipHint_);
    ownershipRows->addWidget(ownershipHint_);
    ownershipForm->addRow(ownershipPart_);
    visibilityPart_ = new QWidget(ownershipSection_);
    visibilityPart_->setObjectName("assistantEditorVisibility");
    auto* visibilityRows = new QVBoxLayout(visibilityPart_);
    visibilityRows->setContentsMargins(0, 0, 0, 0);
    visibilityRows->addWidget(new QLabel(text("ASSISTANTS.VISIBILITY.LABEL"), visibilityPart_));
    // Both buttons have the same parent, which is what makes Qt treat them as one exclusive pair.
    // Giving one of them another parent would let both be marked.
    public_ = new QRadioButton(text("ASSISTANTS.VISIBILITY.PUBLIC"), visibilityPart_);
    public_->setObjectName("assistantEditorPublic");
    personal_ = new QRadioButton(text("ASSISTANTS.VISIBILITY.PERSONAL"), visibilityPart_);
    personal_->setObjectName("assistantEditorPersonal");
    visibilityRows->addWidget(public_);
    visibilityRows->addWidget(personal_);
    visibilityHint_ = new QLabel(visibilityPart_);
    visibilityHint_->setWordWrap(true);
    visibilityHint_->setFont(captionFont(visibilityHint_->font()));
    secondary(visibilityHint_);
    visibilityRows->addWidget(visibilityHint_);
    ownershipForm->addRow(visibilityPart_);
    ownershipSection_->setObjectName("assistantEditorOwnershipSection");
}

void AssistantEditorView::ownershipContent(const std::vector<std::string>& options)
{
    // Fills the picker and decides which of the two parts show. refresh() passes a list with at
    // least one entry, replacing an empty one with "personal".
    const auto& f = model_->draft().fields();
    const QSignalBlocker block(ownership_);
    ownership_->clear();
    for (const auto& owner : options) ownership_->addItem(text(ownershipKey(owner)), QString::fromStdString(owner));
    // findData() returns -1 for an ownership that is not among the options. The picker then stands
    // on its first entry, and the draft keeps its own value until the user picks one.
    ownership_->setCurrentIndex(std::max(0, ownership_->findData(QString::fromStdString(f.ownership))));
    // The picker is hidden just when "personal" is the sole option. Two options show it, and so
    // does a single option other than "personal", which tells the user where the assistant will
    // belong.
    const bool ownershipShown = !(options.size() == 1 && options.front() == "personal");
    // Visibility is a question for personal assistants alone. It is also left out for a pupil
    // without a staff role, whose personal assistants are always public.
    const bool visibilityShown = f.ownership == "personal" && !model_->studentOnly();
    ownershipPart_->setVisible(ownershipShown);
    visibilityPart_->setVisible(visibilityShown);
    // A pupil offered only "personal" has nothing to choose: no empty titled box.
    ownershipSection_->setVisible(ownershipShown || visibilityShown);
    const QSignalBlocker blockPublic(public_);
    const QSignalBlocker blockPersonal(personal_);
    // Neither entry is chosen for a stored value that is neither.
    public_->setAutoExclusive(false);
    // While a button is auto-exclusive, Qt refuses to uncheck the marked one of the pair. With
    // that off, each button can follow the draft by itself, so a visibility of neither "openbaar"
    // nor "persoonlijk" clears both.
    personal_->setAutoExclusive(false);
    public_->setChecked(f.visibility == "openbaar");
    personal_->setChecked(f.visibility == "persoonlijk");
    // Switched back on after the values are set, so that a click on one button clears the other
    // again.
    public_->setAutoExclusive(true);
    personal_->setAutoExclusive(true);
    visibilityHint_->setText(text(f.visibility == "openbaar" ? "ASSISTANTS.VISIBILITY.PUBLIC_HINT" : "ASSISTANTS.VISIBILITY.PERSONAL_HINT"));
}

void AssistantEditorView::refresh()
{
    // Brings the widgets in line with the model and runs after every change it reports, often
    // while the user is typing. It therefore has to give the same result when repeated, and must
    // not pass its own writes to the draft as user edits. The form is filled even while it is
    // hidden for loading.
    const auto& f = model_->draft().fields();
    const bool loading = model_->loading();
    loading_->setVisible(loading);
    form_->setVisible(!loading);
    // Fields are written only when they differ, so typing keeps its cursor.
    if (name_->text().toStdString() != f.name) name_->setText(QString::fromStdString(f.name));
    if (summary_->toPlainText().toStdString() != f.summary) summary_->setPlainText(QString::fromStdString(f.summary));
    if (prompt_->toPlainText().toStdString() != f.systemPrompt) prompt_->setPlainText(QString::fromStdString(f.systemPrompt));
    if (firstPrompt_->toPlainText().toStdString() != f.firstPrompt) firstPrompt_->setPlainText(QString::fromStdString(f.firstPrompt));
    // A voice assistant has no first question. The field is hidden, not cleared, so its text comes
    // back when the voice box is unticked.
    firstPromptLabel_->setVisible(!f.voice);
    firstPrompt_->setVisible(!f.voice);
    summaryLabel_->setText(text(f.voice ? "DIALOGS.CHATBOT_FORM.DESCRIPTION_OPTIONAL" : "DIALOGS.CHATBOT_FORM.DESCRIPTION_LABEL"));
    optionsIntro_->setText(text(f.voice ? "DIALOGS.CHATBOT_FORM.VOICE_OPTIONS_INTRO" : "DIALOGS.CHATBOT_FORM.OPTIONS_INTRO"));
    if (voice_) {
        const QSignalBlocker block(voice_);
        voice_->setChecked(f.voice);
    }
    {
        const QSignalBlocker block(modelPicker_);
        // The list is rebuilt on each pass because it depends on the draft as well as on models_.
        // With models m1 and m2 and a stored m3 there are three entries. Once the user picks m1,
        // the next pass leaves m3 out.
        modelPicker_->clear();
        bool offered = false;
        for (const auto& entry : models_) {
            // A model without a label is listed under its identifier, so no entry is blank as long
            // as it has one of the two.
            modelPicker_->addItem(QString::fromStdString(entry.label.empty() ? entry.identifier : entry.label), QString::fromStdString(entry.identifier));
            offered = offered || entry.identifier == f.model;
        }
        // A stored model the tenant no longer offers stays visible and chosen.
        if (!f.model.empty() && !offered) modelPicker_->addItem(QString::fromStdString(f.model), QString::fromStdString(f.model));
        // If the draft names no model and no entry has an empty identifier, findData() returns -1
        // and the picker shows no selection, rather than suggesting that the first model was
        // chosen.
        modelPicker_->setCurrentIndex(modelPicker_->findData(QString::fromStdString(f.model)));
    }
    modelSection_->setVisible(!f.voice);
    voiceOptions_->setVisible(f.voice);
    const auto choose = [](QComboBox* box, const std::string& value) {
        const QSignalBlocker block(box);
        // A stored value outside the list shows no selection and stays in the draft.
        box->setCurrentIndex(box->findData(QString::fromStdString(value)));
    };
    choose(voiceModel_, f.voiceModel);
    choose(language_, f.language);
    choose(geminiVoice_, f.geminiVoice);
    choose(geminiLanguage_, f.geminiLanguage);
    choose(voiceName_, f.voiceName);
    // The voice model decides which voice rows apply. The values behind the hidden rows stay in
    // the draft, so switching the voice model and back brings the earlier choice up again.
    const bool gemini = AssistantVoiceOptions::usesGeminiVoices(f.voiceModel);
    for (auto* row : geminiRows_) row->setVisible(gemini);
    for (auto* row : voiceRows_) row->setVisible(!gemini);
    refreshTools();
    // Images are not offered to a voice assistant, while the files stay available. The image rows
    // are still kept up to date below, ready for when the voice box is unticked.
    imagesPart_->setVisible(!f.voice);
    refreshAttachments(false);
    refreshAttachments(true);
    if (permissions_) {
        permissions_->setVisible(!f.voice);
        // Must list the values in the order in which the constructor added the boxes to rights_,
        // with one value for each box.
        const bool values[] = {f.canViewFiles, f.canViewImages, f.canAddFiles, f.canAddImages};
        for (std::size_t index = 0; index < rights_.size(); ++index) {
            // Without the blocker setChecked() would send toggled, and its handler would write to
            // the draft in the middle of this pass. The blocker lives for one turn of the loop, so
            // each box reports clicks again right after.
            const QSignalBlocker block(rights_[index]);
            rights_[index]->setChecked(values[index]);
        }
        const QSignalBlocker block(sourceText_);
        // Every value other than "volledig_vereist" shows as automatic. The draft is not changed
        // by this, so an unfamiliar stored value stays until the user picks an entry.
        sourceText_->setCurrentIndex(f.sourceText == "volledig_vereist" ? 1 : 0);
    }
    if (ownership_) {
        // A copy, because an empty list is replaced on the next line and the model's own list must
        // stay as it is.
        auto options = model_->ownerships();
        if (options.empty()) options = {"personal"};
        ownershipContent(options);
    }
    if (aiSection_) {
        // Ticking the voice box hides the section and unticking it brings it back, with the
        // request text kept in the model.
        aiSection_->setVisible(model_->offersAiEdit());
        // Writes only when the text differs, so typing keeps its cursor. A request changed by the
        // model still reaches the field.
        if (aiRequest_->toPlainText().toStdString() != model_->aiRequest()) {
            const QSignalBlocker block(aiRequest_);
            aiRequest_->setPlainText(QString::fromStdString(model_->aiRequest()));
        }
        aiExplanation_->setText(QString::fromStdString(model_->aiExplanation()));
        aiExplanation_->setVisible(!model_->aiExplanation().empty());
        aiProgress_->setVisible(model_->aiBusy());
        aiGenerate_->setEnabled(model_->canRequestAiEdit());
    }
    statusSymbol_->setVisible(model_->error().has_value());
    status_->setToolTip(model_->error() ? QString::fromStdString(*model_->error()) : QString());
    // The status line has three states: an error comes first, then the note that required fields
    // are missing, and it is empty once the draft is complete.
    if (model_->error()) {
        status_->setText(QString::fromStdString(*model_->error()));
        status_->setFont(font());
        Appearance::showInTone(status_, Appearance::Tone::error);
    } else {
        status_->setText(model_->draft().isComplete() ? QString() : text("DIALOGS.CHATBOT_FORM.MISSING_FIELDS"));
        // Starts from the dialog's font, not from the label's current one. Otherwise each pass
        // would shrink the text further, from 13 points to 12 and then to about 11. The error
        // state sets the full size back for the same reason.
        status_->setFont(calloutSized(font()));
        secondary(status_);
    }
    save_->setEnabled(model_->canSave());
}

void AssistantEditorView::refreshAttachments(bool images)
{
    const auto& list = images ? model_->draft().fields().images : model_->draft().fields().files;
    auto& shown = images ? shownImages_ : shownFiles_;
    // The rows are rebuilt only when the list itself differs from the one last drawn. Typing in
    // another field then leaves them, and the focus on their buttons, alone.
    if (shown == list) return;
    shown = list;
    auto* rows = images ? imageRows_ : fileRows_;
    // takeAt() hands over the item, which this loop then has to delete. An item is either the hint
    // label for an empty list or the horizontal layout of one attachment.
    while (auto* child = rows->takeAt(0)) {
        // Deletion is deferred because this can run from the click on a row's own remove button.
        // The button and its handler, which holds the stored name being removed, must survive
        // until the click has returned.
        if (auto* widget = child->widget()) widget->deleteLater();
        if (auto* layout = child->layout()) {
            while (auto* inner = layout->takeAt(0)) {
                // The widgets in a row belong to the surrounding block and not to the row's
                // layout. Deleting the layout alone would leave them on screen, so they are
                // deleted one by one.
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete child;
    }
    if (list.empty()) {
        rows->addWidget(new QLabel(text(images ? "DIALOGS.CHATBOT_FORM.ASSISTANT_IMAGES_HINT" : "DIALOGS.CHATBOT_FORM.SELECT_FILES_ASSISTANT"), rows->parentWidget()));
        // The layout was emptied above, so item 0 is the label just added.
        if (auto* hint = qobject_cast<QLabel*>(rows->itemAt(0)->widget())) {
            hint->setObjectName(images ? "assistantEditorImagesHint" : "assistantEditorFilesHint");
            hint->setFont(captionFont(hint->font()));
            secondary(hint);
        }
        return;
    }
    for (const auto& stored : list) attachmentRow(rows, stored, images);
}

void AssistantEditorView::attachmentRow(QVBoxLayout* rows, const std::string& stored, bool images)
{
    // The widgets are given the layout's parent widget as parent, so `rows` must already be part
    // of the block's layout when this is called.
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* icon = new QLabel(rows->parentWidget());
    icon->setObjectName("assistantEditorAttachmentIcon");
    showSymbol(icon, images ? "photo" : "doc.text", icon->fontMetrics().height());
    row->addWidget(icon);
    auto* label = new QLabel(QString::fromStdString(model_->shownName(stored)), rows->parentWidget());
    // The name for the user goes into the text, and the stored name into the object name, where it
    // identifies the row even if two attachments are shown alike.
    label->setObjectName(QString::fromStdString("assistantEditorAttachment:" + stored));
    row->addWidget(label, 1);
    auto* remove = new QPushButton(symbolIcon("minus.circle"), QString(), rows->parentWidget());
    remove->setFlat(true);
    remove->setToolTip(text("COMMON.DELETE"));
    // The button shows just an icon, and each row has one. Adding the attachment's name tells a
    // screen reader which file would be removed.
    remove->setAccessibleName(text("COMMON.DELETE") + " " + label->text());
    row->addWidget(remove);
    rows->addLayout(row);
    // `stored` refers to an entry of the very list that the click changes, so the lambda keeps its
    // own copy. If the list holds a name twice, one click removes both: a, b, a becomes b.
    connect(remove, &QPushButton::clicked, this, [this, images, stored] { model_->removeAttachment(stored, images); });
}

void AssistantEditorView::pick(bool images)
{
    // While a library sheet is held, a further click does nothing, so two sheets can't both set a
    // list in the draft.
    if (fileLibrary_) return;
    const auto& environment = model_->environment();
    // When the environment has no database provider the library gets a null store. Calling the
    // empty std::function instead would throw.
    auto library = std::make_unique<FileLibraryModel>(environment.context.uid, images ? FileLibraryModel::Kind::images : FileLibraryModel::Kind::files,
                                                      environment.databases ? environment.databases(std::nullopt) : nullptr, model_->fileUpload(), &l10n_);
    auto* sheet = new FileLibrarySheet(
        std::move(library), [this, images] { return images ? model_->draft().fields().images : model_->draft().fields().files; }, l10n_, this);
    sheet->setWindowModality(Qt::WindowModal);
    // The signal carries the complete selection, which is set as the new list and not appended to
    // the old one. Entries the user deselected in the sheet disappear this way.
    connect(sheet, &FileLibrarySheet::saved, this, [this, images, sheet](const std::vector<std::string>& selected) {
        // The names are remembered before the list is set, because the rows made for the new list
        // ask shownName() when they are built.
        for (const auto& file : sheet->model().files()) model_->rememberShownName(file.name, file.display);
        model_->draft().set(images ? &F::images : &F::files, selected);
    });
    fileLibrary_ = sheet;
    sheet->show();
}

std::vector<QComboBox*> AssistantEditorView::shownVoicePickers() const
{
    std::vector<QComboBox*> out;
    // isHidden() asks whether the widget itself was hidden, so it works before the dialog is on
    // screen, where isVisible() would be false for everything. It doesn't look at the parent,
    // which is why the voice block is tested first. With Gemini voices the result is four pickers,
    // otherwise three.
    if (voiceOptions_->isHidden()) return out;
    for (auto* box : {voiceModel_, language_, geminiVoice_, geminiLanguage_, voiceName_})
        if (!box->isHidden()) out.push_back(box);
    return out;
}

QString AssistantEditorView::toolsHeader() const { return text("DIALOGS.CHATBOT_FORM.STEP_TOOLS"); }

QString AssistantEditorView::toolsIntro() const
{
    return text(model_->draft().fields().voice ? "DIALOGS.CHATBOT_FORM.VOICE_TOOLS_INTRO" : "DIALOGS.CHATBOT_FORM.TOOLS_INTRO");
}

// Models are matched by identifier, the value the draft stores, and not by label, which may be
// empty.
bool AssistantEditorView::isChosenModel(const DesktopModel& model) const { return model.identifier == model_->draft().fields().model; }

void AssistantEditorView::refreshTools()
{
    const auto& f = model_->draft().fields();
    const auto chosen = std::ranges::find_if(models_, [this](const DesktopModel& entry) { return isChosenModel(entry); });
    // A stored model that is no longer in models_ has no known provider. An empty one is passed on
    // then, and available() decides what to offer for it.
    const std::string provider = chosen == models_.end() ? std::string() : chosen->provider;
    const auto offered = AssistantTools::available(provider, NativeBrand::current().isSchool(), f.voice, f.voiceModel);
    toolsIntro_->setText(toolsIntro());
    // The rows are rebuilt only when the offered list changes, so a toggle keeps its focus while clicked.
    if (offered != shownTools_) {
        shownTools_ = offered;
        toolGroups(offered);
    }
    AssistantTools::Settings settings(f.tools.begin(), f.tools.end());
    for (auto* toggle : toolRows_->findChildren<QCheckBox*>()) {
        // setChecked() would otherwise run the toggle's handler and write to the draft while this
        // pass is still reading it.
        const QSignalBlocker block(toggle);
        // The tool's identifier is the part of the object name after the first colon. From
        // "assistantEditorTool:a:b" section() returns "a:b", so an identifier with a colon in it
        // stays whole.
        toggle->setChecked(AssistantTools::isEnabled(toggle->objectName().section(':', 1).toStdString(), settings));
    }
}

void AssistantEditorView::toolGroups(const std::vector<std::string>& offered)
{
    auto* layout = toolRows_->layout();
    while (auto* child = layout->takeAt(0)) {
        // Deleted at once, because refreshTools() searches toolRows_ for check boxes straight
        // after and would still find the old ones under deleteLater(). The offered list depends on
        // provider, edition, voice and voice model, not on the toggles, so a click on a toggle
        // does not lead to its own deletion.
        delete child->widget();
        delete child;
    }
    using AssistantTools::Group;
    // This list fixes the order of the groups in the form. A tool whose group is not in it gets no
    // row.
    for (const auto group : {Group::create, Group::search, Group::education, Group::analysis, Group::other}) toolGroupSection(group, offered);
}

void AssistantEditorView::toolGroupSection(AssistantTools::Group group, const std::vector<std::string>& offered)
{
    // Picks the tools of one group in the order they were offered. If a, b and c are offered and b
    // belongs elsewhere, the header is followed by a and c. A group without tools adds nothing, so
    // no header stands alone.
    std::vector<std::string> kept;
    for (const auto& tool : offered)
        if (AssistantTools::group(tool) == group) kept.push_back(tool);
    if (kept.empty()) return;
    const auto raw = AssistantTools::rawValue(group);
    // The length is passed along because a string view need not end in a zero byte. The group's
    // raw value in capitals completes the translation key.
    const auto name = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toUpper().toStdString();
    auto* header = new QLabel(QString::fromStdString(l10n_.text("DIALOGS.CHATBOT_FORM.TOOL_GROUP_" + name)), toolRows_);
    header->setObjectName(QString::fromStdString("assistantEditorToolGroup:" + std::string(raw)));
    // The subheadline size: about eleven points to the body's thirteen.
    auto font = header->font();
    font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    secondary(header);
    toolRows_->layout()->addWidget(header);
    for (const auto& tool : kept) toolToggle(tool);
}

void AssistantEditorView::toolToggle(const std::string& tool)
{
    // The box is created unchecked. refreshTools() sets its state right after building the rows,
    // so a toggle added from elsewhere would not show the draft's value until the next refresh.
    auto* toggle = new QCheckBox(QString::fromStdString(AssistantTools::label(tool, l10n_)), toolRows_);
    // refreshTools() reads the tool back from this name, so the prefix must contain exactly one
    // colon, at its end.
    toggle->setObjectName(QString::fromStdString("assistantEditorTool:" + tool));
    toggle->setIcon(symbolIcon(AssistantTools::icon(tool)));
    if (const auto help = AssistantTools::explanation(tool, l10n_)) toggle->setToolTip(QString::fromStdString(*help));
    toolRows_->layout()->addWidget(toggle);
    connect(toggle, &QCheckBox::toggled, this, [this, tool](bool on) {
        // The settings are read when the box is clicked, not when it was built, so choices made in
        // between are kept. The draft's fields are read-only from here: one entry is changed in a
        // copy, and set() then replaces the whole collection.
        const auto& current = model_->draft().fields().tools;
        AssistantTools::Settings next(current.begin(), current.end());
        AssistantTools::setEnabled(tool, on, next);
        model_->draft().set(&F::tools, AssistantDraft::Tools(next.begin(), next.end()));
    });
}

} // namespace Korvane
