#include "Korvane/Admin/Content/Quiz/QuizAuthorView.h"

#include "Korvane/Learning/NativeVideoExerciseView.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> typeKeys = {{
    {"text", "NATIVE.SURVEY_AUTHOR.TYPE_TEXT"},
    {"radiogroup", "NATIVE.SURVEY_AUTHOR.TYPE_RADIOGROUP"},
    {"checkbox", "NATIVE.SURVEY_AUTHOR.TYPE_CHECKBOX"},
    {"dropdown", "NATIVE.SURVEY_AUTHOR.TYPE_DROPDOWN"},
    {"boolean", "NATIVE.SURVEY_AUTHOR.TYPE_BOOLEAN"},
    {"rating", "NATIVE.SURVEY_AUTHOR.TYPE_RATING"},
    {"comment", "NATIVE.SURVEY_AUTHOR.TYPE_COMMENT"},
}};

// Rows of the outline: a page (question -1) or one of its questions.
constexpr int pageRole = Qt::UserRole;
constexpr int questionRole = Qt::UserRole + 1;

} // namespace

QuizAuthorView::QuizAuthorView(QuizDocument document, std::string videoID, std::string database, L10n& l10n, QWidget* parent)
    : QDialog(parent), edits_(std::move(document), "nl"), videoID_(std::move(videoID)), database_(std::move(database)), l10n_(l10n)
{
    setObjectName(QStringLiteral("quizAuthor"));
    setWindowTitle(text("NATIVE.SURVEY_AUTHOR.WINDOW_TITLE"));
    resize(860, 620);
    // Editing starts in Dutch, the base language of content.
    build();
    sync();
}

QString QuizAuthorView::text(std::string_view key) const { return qt(l10n_.text(key)); }

void QuizAuthorView::build()
{
    auto* column = new QVBoxLayout(this);
    auto* head = new QFormLayout;
    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("quizTitle"));
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& typed) { edits_.setFieldText("titel", typed.toStdString()); });
    head->addRow(text("NATIVE.SURVEY_AUTHOR.QUIZ_TITLE"), title_);
    column->addLayout(head);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    outline_ = new QListWidget(this);
    outline_->setObjectName(QStringLiteral("outline"));
    connect(outline_, &QListWidget::currentRowChanged, this, [this] {
        if (syncing_) return;
        auto* item = outline_->currentItem();
        if (!item) return;
        const int question = item->data(questionRole).toInt();
        edits_.select(question < 0 ? std::nullopt : std::optional(QuizSelection{item->data(pageRole).toInt(), question}));
        showQuestion();
    });
    left->addWidget(outline_, 1);
    auto* tools = new QHBoxLayout;
    addPage_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.ADD_PAGE"), this);
    addPage_->setObjectName(QStringLiteral("addPage"));
    connect(addPage_, &QPushButton::clicked, this, &QuizAuthorView::addPage);
    questionType_ = new QComboBox(this);
    questionType_->setObjectName(QStringLiteral("questionType"));
    for (const auto& [type, key] : typeKeys) questionType_->addItem(text(key), qt(type));
    addQuestion_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.ADD_QUESTION"), this);
    addQuestion_->setObjectName(QStringLiteral("addQuestion"));
    connect(addQuestion_, &QPushButton::clicked, this, [this] { addQuestion(questionType_->currentData().toString().toStdString()); });
    for (auto* widget : std::initializer_list<QWidget*>{addPage_, questionType_, addQuestion_}) tools->addWidget(widget);
    left->addLayout(tools);
    auto* order = new QHBoxLayout;
    up_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.MOVE_UP"), this);
    down_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.MOVE_DOWN"), this);
    remove_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.REMOVE"), this);
    remove_->setObjectName(QStringLiteral("remove"));
    const auto move = [this](int delta) {
        auto* item = outline_->currentItem();
        if (!item) return;
        const int page = item->data(pageRole).toInt();
        const int question = item->data(questionRole).toInt();
        if (question < 0) edits_.movePage(page, delta);
        else edits_.moveQuestion(page, question, delta);
        sync();
    };
    connect(up_, &QPushButton::clicked, this, [move] { move(-1); });
    connect(down_, &QPushButton::clicked, this, [move] { move(+1); });
    connect(remove_, &QPushButton::clicked, this, [this] {
        auto* item = outline_->currentItem();
        if (!item) return;
        const int page = item->data(pageRole).toInt();
        const int question = item->data(questionRole).toInt();
        if (question < 0) edits_.removePage(page);
        else edits_.removeQuestion(page, question);
        sync();
    });
    for (auto* widget : {up_, down_, remove_}) order->addWidget(widget);
    left->addLayout(order);
    body->addLayout(left, 2);

    auto* right = new QFormLayout;
    pageTitle_ = new QLineEdit(this);
    pageTitle_->setObjectName(QStringLiteral("pageTitle"));
    connect(pageTitle_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (auto* item = outline_->currentItem()) {
            edits_.setPageTitle(item->data(pageRole).toInt(), typed.toStdString());
            sync();
        }
    });
    right->addRow(text("NATIVE.SURVEY_AUTHOR.PAGE_TITLE"), pageTitle_);
    questionTitle_ = new QLineEdit(this);
    questionTitle_->setObjectName(QStringLiteral("questionTitle"));
    connect(questionTitle_, &QLineEdit::textEdited, this, &QuizAuthorView::storeQuestion);
    right->addRow(text("NATIVE.SURVEY_AUTHOR.QUESTION_TITLE"), questionTitle_);
    required_ = new QCheckBox(text("NATIVE.SURVEY_AUTHOR.REQUIRED"), this);
    connect(required_, &QCheckBox::toggled, this, &QuizAuthorView::storeQuestion);
    right->addRow(QString(), required_);
    choices_ = new QPlainTextEdit(this);
    choices_->setObjectName(QStringLiteral("choices"));
    choices_->setPlaceholderText(text("NATIVE.SURVEY_AUTHOR.CHOICES_HINT"));
    connect(choices_, &QPlainTextEdit::textChanged, this, &QuizAuthorView::storeQuestion);
    right->addRow(text("NATIVE.SURVEY_AUTHOR.CHOICES"), choices_);
    body->addLayout(right, 3);
    column->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    preview_ = new QPushButton(text("NATIVE.SURVEY_AUTHOR.PREVIEW"), this);
    preview_->setObjectName(QStringLiteral("preview"));
    connect(preview_, &QPushButton::clicked, this, [this] { preview(); });
    buttons->addWidget(preview_);
    buttons->addStretch();
    auto* cancel = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* done = new QPushButton(text("NATIVE.SURVEY_AUTHOR.DONE"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(done);
    column->addLayout(buttons);
}

void QuizAuthorView::addPage()
{
    if (!edits_.canAddPage()) return;
    edits_.addPage();
    edits_.select(std::nullopt);
    sync();
    outline_->setCurrentRow(outline_->count() - 1);
}

void QuizAuthorView::addQuestion(std::string_view type)
{
    auto* item = outline_->currentItem();
    const int page = item ? item->data(pageRole).toInt() : static_cast<int>(edits_.pages().size()) - 1;
    if (!edits_.canAddQuestion()) return;
    edits_.addQuestion(type, page, l10n_.text("NATIVE.SURVEY_AUTHOR.TITLE"), l10n_.text("NATIVE.SURVEY_AUTHOR.ADD_CHOICE"));
    sync();
}

void QuizAuthorView::sync()
{
    syncing_ = true;
    if (!title_->hasFocus()) title_->setText(qt(edits_.fieldText("titel")));
    outline_->clear();
    const auto pages = edits_.pages();
    int current = -1;
    for (int page = 0; page < static_cast<int>(pages.size()); ++page) {
        auto title = edits_.pageTitle(page);
        auto* row = new QListWidgetItem(text("NATIVE.SURVEY_AUTHOR.PAGE") + QStringLiteral(" %1").arg(page + 1) +
                                            (title.empty() ? QString() : QStringLiteral(": ") + qt(title)),
                                        outline_);
        auto font = row->font();
        font.setBold(true);
        row->setFont(font);
        row->setData(pageRole, page);
        row->setData(questionRole, -1);
        const auto* elements = pages[static_cast<std::size_t>(page)].find("elements") != pages[static_cast<std::size_t>(page)].end()
                                   ? pages[static_cast<std::size_t>(page)].at("elements").arrayValue()
                                   : nullptr;
        if (!edits_.selection() && page == static_cast<int>(pages.size()) - 1) current = outline_->count() - 1;
        for (int question = 0; elements && question < static_cast<int>(elements->size()); ++question) {
            const auto map = edits_.question(page, question);
            const auto found = map.find("title");
            auto* entry = new QListWidgetItem(QStringLiteral("    ") + qt(localizedFieldText(found == map.end() ? nullptr : &found->second, edits_.language())),
                                              outline_);
            entry->setData(pageRole, page);
            entry->setData(questionRole, question);
            if (edits_.selection() == QuizSelection{page, question}) current = outline_->count() - 1;
        }
    }
    outline_->setCurrentRow(current);
    addPage_->setEnabled(edits_.canAddPage());
    addQuestion_->setEnabled(edits_.canAddQuestion() && !pages.empty());
    preview_->setEnabled(isValidSurveySchema(edits_.document()));
    syncing_ = false;
    showQuestion();
}

void QuizAuthorView::showQuestion()
{
    const bool wasSyncing = std::exchange(syncing_, true);
    auto* item = outline_->currentItem();
    const int page = item ? item->data(pageRole).toInt() : -1;
    const auto selection = edits_.selection();
    const auto map = selection ? edits_.question(selection->page, selection->question) : Map{};
    pageTitle_->setEnabled(item != nullptr);
    if (!pageTitle_->hasFocus()) pageTitle_->setText(page >= 0 ? qt(edits_.pageTitle(page)) : QString());
    const bool question = !map.empty();
    for (QWidget* widget : std::initializer_list<QWidget*>{questionTitle_, required_}) widget->setEnabled(question);
    const auto title = map.find("title");
    if (!questionTitle_->hasFocus())
        questionTitle_->setText(question ? qt(localizedFieldText(title == map.end() ? nullptr : &title->second, edits_.language())) : QString());
    const auto required = map.find("isRequired");
    required_->setChecked(required != map.end() && required->second.boolValue() == true);
    const auto choices = map.find("choices");
    choices_->setEnabled(choices != map.end());
    if (!choices_->hasFocus()) {
        QStringList lines;
        if (choices != map.end() && choices->second.arrayValue())
            for (const auto& choice : *choices->second.arrayValue()) lines << qt(choiceText(choice, edits_.language()));
        choices_->setPlainText(lines.join(u'\n'));
    }
    up_->setEnabled(item != nullptr);
    down_->setEnabled(item != nullptr);
    remove_->setEnabled(item != nullptr);
    syncing_ = wasSyncing;
}

void QuizAuthorView::storeQuestion()
{
    if (syncing_) return;
    const auto selection = edits_.selection();
    if (!selection) return;
    auto map = edits_.question(selection->page, selection->question);
    if (map.empty()) return;
    const auto title = map.find("title");
    map["title"] = writtenLocalized(title == map.end() ? nullptr : &title->second, edits_.language(), questionTitle_->text().toStdString());
    map["isRequired"] = required_->isChecked();
    if (const auto held = map.find("choices"); held != map.end()) {
        // Choices keep their values; a new line becomes a choice with a fresh value of its own.
        const auto old = held->second.arrayValue() ? *held->second.arrayValue() : AnyValue::Array{};
        AnyValue::Array next;
        const auto lines = choices_->toPlainText().split(u'\n');
        for (int at = 0; at < lines.size(); ++at) {
            const auto line = lines[at].trimmed().toStdString();
            if (line.empty()) continue;
            AnyValue value = static_cast<std::size_t>(at) < old.size() ? choiceValue(old[static_cast<std::size_t>(at)])
                                                                         : AnyValue(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
            const auto* previous = static_cast<std::size_t>(at) < old.size() ? old[static_cast<std::size_t>(at)]["text"] : nullptr;
            next.emplace_back(Map{{"value", value}, {"text", writtenLocalized(previous, edits_.language(), line)}});
        }
        map["choices"] = AnyValue(std::move(next));
    }
    edits_.setQuestion(selection->page, selection->question, std::move(map));
    const bool wasSyncing = std::exchange(syncing_, true);
    if (auto* item = outline_->currentItem())
        item->setText(QStringLiteral("    ") + questionTitle_->text());
    preview_->setEnabled(isValidSurveySchema(edits_.document()));
    syncing_ = wasSyncing;
}

NativeVideoExerciseView* QuizAuthorView::preview()
{
    if (!isValidSurveySchema(edits_.document())) return nullptr;
    VideoExerciseItem item;
    item.sourceID = videoID_;
    item.database = database_;
    item.language = l10n_.language() ? l10n_.language()->value() : std::string("nl");
    item.data = Map{{"titel", AnyValue(edits_.fieldText("titel"))}, {"verwerking", AnyValue(edits_.document())}};
    // Without a feedback service the sheet is the author's preview: answers are checked, not sent.
    auto* sheet = new NativeVideoExerciseView(std::move(item), nullptr, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace Korvane::Admin
