// How a video's quiz author is laid out and hands every edit to its host.

#include "Korvane/Admin/Content/Quiz/NativeQuizAuthorView.h"

#include "Korvane/Admin/Content/Quiz/NativeQuizQuestionAuthor.h"
#include "Korvane/Admin/DocumentTemplates/NativeConfigurationFields.h"
#include "Korvane/Assistants/Editor/AssistantVoiceOptions.h"
#include "Korvane/Knowledge/NativeVideoExerciseView.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// A text field that grows with its lines, from two lines up.
QPlainTextEdit* growingField(QWidget* parent)
{
    // The growing height is computed here and set as a fixed height, because a text edit's size
    // hint does not follow its contents. The vertical scroll bar stays off, since the box itself
    // shows the length up to its cap.
    auto* edit = new QPlainTextEdit(parent);
    edit->setTabChangesFocus(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Counts laid-out lines, so a wrapped paragraph counts more than once: three paragraphs of
    // which one wraps onto a second line give 4. A block that has not been laid out yet reports 0
    // lines and is counted as one.
    const auto fit = [edit] {
        int lines = 0;
        for (auto block = edit->document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        // An empty field is still two lines high, and from 12 lines on the box stops growing; a
        // text of 30 lines gets the height of 12.
        const int shown = std::clamp(lines, 2, 12);
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * shown + 2 * edit->frameWidth() +
                             static_cast<int>(2 * edit->document()->documentMargin()) + 4);
    };
    fit();
    // The connection is to the document and not to the edit, so the height also follows a text set
    // while the edit's own signals are blocked, as setTextQuietly does.
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, fit);
    return edit;
}

// Puts stored text in a field without its textChanged handler writing it back. A field with the
// focus is left alone, so a refresh cannot replace what is being typed or move the cursor; a
// caller that must replace it anyway clears the focus first, as setLanguage does. Equal text is
// skipped because setPlainText resets the cursor and the undo history.
void setTextQuietly(QPlainTextEdit* edit, const QString& text)
{
    if (edit->hasFocus() || edit->toPlainText() == text) return;
    const QSignalBlocker quiet(edit);
    edit->setPlainText(text);
}

// Counts the entries whatever their type, unlike questionRows: a list of one map and one text
// gives 2 here and 0 rows there. A missing key or a value that is no list gives 0.
int elementCount(const Map& page)
{
    const auto found = page.find("elements");
    return found != page.end() && found->second.arrayValue() ? static_cast<int>(found->second.arrayValue()->size()) : 0;
}

// The page's questions as rows: a list holding anything but maps shows none.
int questionRows(const Map& page)
{
    const auto found = page.find("elements");
    const auto* list = found != page.end() ? found->second.arrayValue() : nullptr;
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& entry) { return entry.mapValue() != nullptr; })) return 0;
    return static_cast<int>(list->size());
}

} // namespace

// The order matters: build makes the widgets that refresh fills. Editing starts in "nl", and
// setLanguage changes that later.
NativeQuizAuthorView::NativeQuizAuthorView(QuizDocument document, L10n& l10n, QWidget* parent)
    : QWidget(parent), edits_(std::move(document), "nl"), l10n_(l10n)
{
    setObjectName(QStringLiteral("quizAuthor"));
    bindEdits();
    build();
    refresh();
}

QString NativeQuizAuthorView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// The callback belongs to the present edits_ object, so this must run again whenever edits_ is
// replaced, or the host would hear of no further edits. The first call comes before build has made
// the preview button, hence the test on preview_.
void NativeQuizAuthorView::bindEdits()
{
    edits_.onChange([this](const QuizDocument& changed) {
        // The preview follows the survey check on every change, whichever control made it.
        if (preview_) preview_->setEnabled(isValidSurveySchema(changed));
        Q_EMIT documentChanged(changed);
    });
}

void NativeQuizAuthorView::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* head = new QFormLayout;
    head->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    language_ = new QComboBox(this);
    language_->setObjectName(QStringLiteral("quizLanguage"));
    // Each language is named in the interface language.
    const auto shownIn = l10n_.language() ? l10n_.language()->value() : std::string("nl");
    for (const auto code : contentLanguages)
        language_->addItem(qt(AssistantVoiceOptions::languageName(code, shownIn)), qt(code));
    // The activated signal comes from a user's choice only, so the setCurrentIndex call in
    // setLanguage does not lead back here.
    connect(language_, &QComboBox::activated, this, [this](int index) { setLanguage(language_->itemData(index).toString().toStdString()); });
    head->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.TRANSLATIONS"), language_);
    title_ = growingField(this);
    title_->setObjectName(QStringLiteral("quizTitle"));
    connect(title_, &QPlainTextEdit::textChanged, this, [this] {
        // While refresh fills the fields, syncing_ is set and a text change is not an edit. This
        // backs up the signal blocker in setTextQuietly.
        if (syncing_) return;
        edits_.setFieldText("titel", title_->toPlainText().toStdString());
        preview_->setEnabled(isValidSurveySchema(edits_.document()));
    });
    head->addRow(text("NATIVE.SURVEY_AUTHOR.TITLE"), title_);
    description_ = growingField(this);
    description_->setObjectName(QStringLiteral("quizDescription"));
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        if (!syncing_) edits_.setFieldText("beschrijving", description_->toPlainText().toStdString());
    });
    head->addRow(text("NATIVE.SURVEY_AUTHOR.DESCRIPTION"), description_);
    column->addLayout(head);

    preview_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.PREVIEW"), this);
    preview_->setObjectName(QStringLiteral("preview"));
    connect(preview_, &QPushButton::clicked, this, [this] { preview(); });
    auto* previewRow = new QHBoxLayout;
    previewRow->addWidget(preview_);
    previewRow->addStretch();
    column->addLayout(previewRow);

    settingsToggle_ = new QToolButton(this);
    settingsToggle_->setObjectName(QStringLiteral("quizSettingsToggle"));
    settingsToggle_->setText(text("SHARED.WORKFLOW.SETTINGS"));
    settingsToggle_->setCheckable(true);
    settingsToggle_->setAutoRaise(true);
    settingsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A closed section's arrow points in the reading direction, so it is mirrored for
    // right-to-left layouts; an open one points down.
    settingsToggle_->setArrowType(layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow);
    column->addWidget(settingsToggle_);
    settings_ = new NativeConfigurationFields(l10n_, 1, this);
    settings_->setObjectName(QStringLiteral("quizSettings"));
    settings_->hide();
    column->addWidget(settings_);
    connect(settingsToggle_, &QToolButton::toggled, this, [this](bool open) {
        settings_->setVisible(open);
        settingsToggle_->setArrowType(open ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
    });
    // The fields hand over their whole value at each edit, not the one field that changed. There
    // is no refresh, so the field in use keeps its state.
    connect(settings_, &NativeConfigurationFields::edited, this, [this] { edits_.setSettings(settings_->value()); });

    pages_ = new QVBoxLayout;
    pages_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(pages_);

    addPage_ = new QPushButton(symbolIcon("plus", style()), text("NATIVE.SURVEY_AUTHOR.PAGE"), this);
    addPage_->setObjectName(QStringLiteral("addPage"));
    // This button sits outside the page sections and outlives a rebuild, which is why addPage may
    // refresh at once where the buttons inside a section have to wait.
    connect(addPage_, &QPushButton::clicked, this, &NativeQuizAuthorView::addPage);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(addPage_);
    addRow->addStretch();
    column->addLayout(addRow);
    column->addStretch();
}

// Builds one page's section from scratch; nothing in it is updated by a later refresh, which
// replaces it whole. The handlers capture the page's index by value, so they hold only until pages
// are moved or removed, and such a change must be followed by a rebuild.
QWidget* NativeQuizAuthorView::makePage(int page, const Map& map)
{
    auto* section = new QFrame(this);
    // The name carries the index from 0 and is what pageSection searches for; the visible label
    // counts from 1, so "page:0" is shown as page 1.
    section->setObjectName(QStringLiteral("page:%1").arg(page));
    section->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(section);
    auto* toggle = new QToolButton(section);
    toggle->setObjectName(QStringLiteral("pageToggle"));
    toggle->setText(text("NATIVE.SURVEY_AUTHOR.PAGE") + QStringLiteral(" %1").arg(page + 1));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto font = toggle->font();
    font.setBold(true);
    toggle->setFont(font);
    column->addWidget(toggle);
    auto* body = new QWidget(section);
    body->setObjectName(QStringLiteral("pageBody"));
    column->addWidget(body);
    // Whether a section is open is kept in expanded_ and not in the widget, since the widget is
    // thrown away at each refresh. The toggle is set before its handler is connected, so restoring
    // the state does not count as a click.
    const bool open = expanded_.contains(page);
    toggle->setChecked(open);
    body->setVisible(open);
    const auto arrow = [this](bool shown) { return shown ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow); };
    toggle->setArrowType(arrow(open));
    connect(toggle, &QToolButton::toggled, this, [this, body, toggle, page, arrow](bool shown) {
        body->setVisible(shown);
        toggle->setArrowType(arrow(shown));
        if (shown) expanded_.insert(page);
        else expanded_.erase(page);
    });

    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* title = new QLineEdit(qt(edits_.pageTitle(page)), body);
    title->setObjectName(QStringLiteral("pageTitle"));
    // Typing changes nothing else the author shows: no rebuild under the cursor.
    connect(title, &QLineEdit::textEdited, this, [this, page](const QString& typed) { edits_.setPageTitle(page, typed.toStdString()); });
    form->addRow(text("NATIVE.SURVEY_AUTHOR.TITLE"), title);
    content->addLayout(form);

    const int questions = questionRows(map);
    for (int question = 0; question < questions; ++question) {
        // The row's title comes from the question as edits_ holds it, in the language being
        // edited. A question without a "title" passes null to localizedFieldText.
        const auto held = edits_.question(page, question);
        const auto found = held.find("title");
        auto* row = new QPushButton(
            plainMenuTitle(qt(localizedFieldText(found == held.end() ? nullptr : &found->second, edits_.language()))),
            body);
        // The name is unique only within its page, so a lookup has to start from the page's
        // section, as the sheet's change handler does.
        row->setObjectName(QStringLiteral("question:%1").arg(question));
        row->setStyleSheet(QStringLiteral("text-align: %1; padding: 4px 8px").arg(layoutDirection() == Qt::RightToLeft ? QStringLiteral("right") : QStringLiteral("left")));
        connect(row, &QPushButton::clicked, this, [this, page, question] { selectQuestion(page, question); });
        content->addWidget(row);
    }

    auto* add = new QPushButton(text("NATIVE.SURVEY_AUTHOR.ADD_QUESTION"), body);
    add->setObjectName(QStringLiteral("addQuestion"));
    auto* menu = new QMenu(add);
    menu->setObjectName(QStringLiteral("addQuestionMenu"));
    // Each type offered needs an entry in surveyTypeLabelKeys. The action's data holds the
    // untranslated type, so an action can be identified whatever the interface language.
    for (const auto type : quizQuestionTypes)
        menu->addAction(text(surveyTypeLabelKeys().at(type)), this, [this, page, type = type] { addQuestion(type, page); })->setData(qt(type));
    add->setMenu(menu);
    // The state is worked out when the section is built, so it stays right only because adding or
    // removing a question is followed by a rebuild. addQuestion checks the limit again itself.
    add->setEnabled(edits_.canAddQuestion());
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();
    content->addLayout(addRow);

    auto* order = new QHBoxLayout;
    auto* previous = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.PREVIOUS"), body);
    previous->setObjectName(QStringLiteral("pagePrevious"));
    // The ends of the list have nowhere to go: with three pages, page 0 has no previous, and page
    // 2 has no next because 2 + 1 is not below 3.
    previous->setEnabled(page > 0);
    auto* next = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.NEXT"), body);
    next->setObjectName(QStringLiteral("pageNext"));
    next->setEnabled(page + 1 < static_cast<int>(edits_.pages().size()));
    auto* remove = new QPushButton(text("SHARED.WORKFLOW.DELETE"), body);
    remove->setObjectName(QStringLiteral("pageDelete"));
    remove->setStyleSheet(QStringLiteral("color: #b3261e"));
    connect(previous, &QPushButton::clicked, this, [this, page] { movePage(page, -1); });
    connect(next, &QPushButton::clicked, this, [this, page] { movePage(page, +1); });
    connect(remove, &QPushButton::clicked, this, [this, page] { removePage(page); });
    order->addStretch();
    for (auto* button : {previous, next, remove}) order->addWidget(button, 0, Qt::AlignVCenter);
    content->addLayout(order);
    return section;
}

// Null when no preview is open: the sheet deletes itself on closing, and the guarded pointer then
// clears.
NativeVideoExerciseView* NativeQuizAuthorView::previewSheet() const { return previewSheet_.data(); }

NativeQuizQuestionAuthor* NativeQuizAuthorView::questionEditor() const
{
    return questionEditor_.data();
}

// Null when there is no section for that index. It relies on rebuildPages taking the name away
// from sections that are waiting to be deleted.
QWidget* NativeQuizAuthorView::pageSection(int page) const { return findChild<QWidget*>(QStringLiteral("page:%1").arg(page)); }

void NativeQuizAuthorView::rebuildPages()
{
    // takeAt hands over the layout item but not the widget it shows, so the two are disposed of
    // separately. The widget goes through deleteLater because one of its own signals may still be
    // running. Until then it remains a child of this view, so it is hidden and loses its name;
    // otherwise pageSection could find the old section instead of the new one.
    while (auto* item = pages_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
    const auto pages = edits_.pages();
    for (int page = 0; page < static_cast<int>(pages.size()); ++page)
        pages_->addWidget(makePage(page, pages[static_cast<std::size_t>(page)]));
}

// Brings all the widgets in line with edits_. The fields are filled under syncing_, the sections
// are made anew, and the sheet comes last, so that a question sheet opens over rows that already
// exist.
void NativeQuizAuthorView::refresh()
{
    syncing_ = true;
    setTextQuietly(title_, qt(edits_.fieldText("titel")));
    setTextQuietly(description_, qt(edits_.fieldText("beschrijving")));
    settings_->setValue(edits_.settings());
    syncing_ = false;
    rebuildPages();
    addPage_->setEnabled(edits_.canAddPage());
    preview_->setEnabled(isValidSurveySchema(edits_.document()));
    showSheet();
}

// A button's own click must not delete the button under it.
void NativeQuizAuthorView::refreshLater()
{
    // The queued call runs once control is back in the event loop, after the click handler has
    // returned. With this view as its context it is dropped if the view is destroyed first.
    // Several edits in a row queue several refreshes, each of which shows the state at the time it
    // runs.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Replaces the whole edit state and keeps the language being edited. expanded_ is left as it is,
// so the same page positions stay open in the new document.
void NativeQuizAuthorView::setDocument(QuizDocument document)
{
    const auto language = edits_.language();
    edits_ = QuizEdits(std::move(document), language);
    bindEdits();
    refresh();
}

void NativeQuizAuthorView::addPage()
{
    if (!edits_.canAddPage()) return;
    edits_.addPage();
    refresh();
}

void NativeQuizAuthorView::removePage(int page)
{
    if (page < 0 || page >= static_cast<int>(edits_.pages().size())) return;
    edits_.removePage(page);
    // Open sections are remembered by index, so those behind the removed page move down one. With
    // 0, 2 and 3 open, removing page 2 leaves 0 and 2: the old page 3 is now page 2.
    std::set<int> shifted;
    for (const int open : expanded_)
        if (open != page) shifted.insert(open > page ? open - 1 : open);
    expanded_ = std::move(shifted);
    refreshLater();
}

void NativeQuizAuthorView::movePage(int page, int delta)
{
    // A move past either end does nothing, whoever calls it; the disabled buttons are not relied
    // on.
    const int target = page + delta;
    const int count = static_cast<int>(edits_.pages().size());
    if (page < 0 || page >= count || target < 0 || target >= count) return;
    edits_.movePage(page, delta);
    // The open section follows its page.
    const bool here = expanded_.contains(page);
    // Both flags are read before either is erased, since each is written to the other's index.
    // With page 1 open and page 2 closed, moving page 1 by +1 leaves 2 open and 1 closed.
    const bool there = expanded_.contains(target);
    expanded_.erase(page);
    expanded_.erase(target);
    if (here) expanded_.insert(target);
    if (there) expanded_.insert(page);
    refreshLater();
}

// For changes that do not come from the view's own fields: it edits and then refreshes so the
// widgets show the result. The typing handlers call edits_ directly and skip the refresh, which
// would rebuild the sections under the cursor.
void NativeQuizAuthorView::setFieldText(std::string_view key, std::string_view text)
{
    edits_.setFieldText(key, text);
    refreshLater();
}

void NativeQuizAuthorView::settings(const QuizDocument& settings)
{
    edits_.setSettings(settings);
    refreshLater();
}

void NativeQuizAuthorView::setPageTitle(int page, std::string_view text)
{
    edits_.setPageTitle(page, text);
    refreshLater();
}

void NativeQuizAuthorView::removeQuestion(int page, int question)
{
    edits_.removeQuestion(page, question);
    refreshLater();
}

void NativeQuizAuthorView::moveQuestion(int page, int question, int delta)
{
    edits_.moveQuestion(page, question, delta);
    refreshLater();
}

// Replaces the question's whole map and rebuilds the rows. An open sheet does not write through
// here but straight to edits_, so typing in it causes no rebuild.
void NativeQuizAuthorView::setQuestion(int page, int question, DesktopCore::AnyValue::Map map)
{
    edits_.setQuestion(page, question, std::move(map));
    refreshLater();
}

void NativeQuizAuthorView::updatePage(int page, const std::function<void(DesktopCore::AnyValue::Map&)>& change)
{
    edits_.updatePage(page, change);
    refreshLater();
}

void NativeQuizAuthorView::addQuestion(std::string_view type, int page)
{
    if (!edits_.canAddQuestion()) return;
    // The two texts are looked up in the interface language, which may differ from the language
    // being edited.
    edits_.addQuestion(type, page, l10n_.text("NATIVE.SURVEY_AUTHOR.TITLE"), l10n_.text("NATIVE.SURVEY_AUTHOR.ADD_CHOICE"));
    refreshLater();
}

// Only records the choice; the sheet opens in the refresh that follows, through showSheet. An
// empty map stands for a question that is not there, and such a choice is ignored.
void NativeQuizAuthorView::selectQuestion(int page, int question)
{
    if (edits_.question(page, question).empty()) return;
    edits_.select(QuestionSelection{page, question});
    refreshLater();
}

// Takes the sheet away without touching the selection, so a caller can have the same question
// opened again. sheetFor_ is reset even when there is no sheet, which keeps showSheet from
// matching an old one.
void NativeQuizAuthorView::closeSheet()
{
    sheetFor_.reset();
    if (!sheet_) return;
    auto* sheet = sheet_.data();
    sheet_.clear();
    questionEditor_.clear();
    // Cuts the link from the sheet's finished signal to this view. That handler clears the
    // selection, which must not happen when the sheet is merely being replaced.
    sheet->disconnect(this);
    sheet->hide();
    sheet->deleteLater();
}

void NativeQuizAuthorView::showSheet()
{
    // The sheet belongs to one selection: another one (a move) replaces it.
    const auto selection = edits_.selection();
    // The same question is already open, so its editor only rereads its values; a new dialog would
    // lose the focus and the cursor.
    if (selection && selection == sheetFor_ && sheet_) {
        questionEditor_->refresh();
        return;
    }
    closeSheet();
    if (!selection || edits_.question(selection->page, selection->question).empty()) {
        // The selected question no longer exists, for instance after its removal, or nothing was
        // selected. Clearing the selection keeps a later refresh from opening a sheet for whatever
        // takes that index.
        edits_.select(std::nullopt);
        return;
    }
    const int page = selection->page;
    const int question = selection->question;
    const auto pages = edits_.pages();
    const int count = elementCount(pages[static_cast<std::size_t>(page)]);
    // The editor holds no copy tied to this view: it reads and writes through edits_ by page and
    // question index. Those indexes are fixed for the life of the sheet, which is why a changed
    // selection needs a new one.
    NativeQuizQuestionAuthor::Value value{
        .read = [this, page, question] { return edits_.question(page, question); },
        .write = [this, page, question](QuizQuestion map) { edits_.setQuestion(page, question, std::move(map)); },
    };
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("questionSheet"));
    sheet->setWindowTitle(text("ADMIN.VIDEOS.VIDEO_FORM.PROCESSING"));
    sheet->resize(620, 640);
    auto* layout = new QVBoxLayout(sheet);
    auto* editor = new NativeQuizQuestionAuthor(
        std::move(value), edits_.language(), [this, page, question] { removeQuestion(page, question); },
        [this, page, question](int delta) { moveQuestion(page, question, delta); }, question > 0, question + 1 < count,
        l10n_, sheet);
    layout->addWidget(editor);
    // Updates the one row in place instead of refreshing, because a rebuild at each keystroke
    // would replace every section behind the open sheet. The row is found by the current
    // selection, and nothing happens when its section or row is absent.
    connect(editor, &NativeQuizQuestionAuthor::changed, this, [this] {
        // The question's row shows its title; the preview follows the check.
        preview_->setEnabled(isValidSurveySchema(edits_.document()));
        const auto current = edits_.selection();
        if (!current) return;
        const auto held = edits_.question(current->page, current->question);
        const auto found = held.find("title");
        if (auto* section = pageSection(current->page))
            if (auto* row = section->findChild<QPushButton*>(QStringLiteral("question:%1").arg(current->question)))
                row->setText(plainMenuTitle(
                    qt(localizedFieldText(found == held.end() ? nullptr : &found->second, edits_.language()))));
    });
    connect(editor, &NativeQuizQuestionAuthor::closeRequested, sheet, &QDialog::reject);
    // However the user closes the sheet, the selection is cleared first; the queued refresh then
    // reaches closeSheet, which deletes the dialog. Without clearing it, that refresh would find
    // the same selection and keep the finished sheet.
    connect(sheet, &QDialog::finished, this, [this] {
        edits_.select(std::nullopt);
        refreshLater();
    });
    sheet_ = sheet;
    questionEditor_ = editor;
    sheetFor_ = selection;
    sheet->open();
}

// The language goes into edits_ first, since the refresh at the end reads its texts from there. A
// code that the box does not list leaves the box as it was.
void NativeQuizAuthorView::setLanguage(const std::string& language)
{
    edits_.setLanguage(language);
    if (const int index = language_->findData(qt(language)); index >= 0) language_->setCurrentIndex(index);
    // Every text shows in the new language; an open sheet is made anew for it.
    closeSheet();
    // setTextQuietly passes over a field with the focus, which would go on showing the old
    // language and write it into the new one at the next keystroke.
    title_->clearFocus();
    description_->clearFocus();
    refresh();
}

// Answers the open sheet when there is one, and null when the document fails the survey check. The
// check is repeated here because a caller can come in without the button.
NativeVideoExerciseView* NativeQuizAuthorView::preview()
{
    if (!isValidSurveySchema(edits_.document())) return nullptr;
    if (previewSheet_) return previewSheet_.data();
    NativeContentItem item;
    // Under its own identifier in the platform's database, never the video's: the preview keeps nothing.
    item.sourceID = "preview";
    item.database = "default";
    item.kind = NativeContentItem::Kind::video;
    item.language = edits_.language();
    // The item takes the document as it stands at this call, with the title in the language being
    // edited.
    item.data = Map{{"titel", AnyValue(edits_.fieldText("titel"))}, {"verwerking", AnyValue(edits_.document())}};
    // Without a feedback service the sheet is the author's preview: answers are checked, not sent.
    auto* sheet = new NativeVideoExerciseView(std::move(item), nullptr, l10n_, this);
    // Closing deletes the sheet and clears previewSheet_, so the next call builds a fresh one from
    // the document of that moment.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    previewSheet_ = sheet;
    sheet->open();
    return sheet;
}

} // namespace Korvane::Admin
