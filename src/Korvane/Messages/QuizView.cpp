// How the quiz under an answer lays out its questions and sends its answers.

#include "Korvane/Messages/QuizView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/LatexText.h"
#include "Korvane/Messages/MarkdownDocumentWriter.h"
#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Messages/MathSegment.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

// Quiz texts are drawn like answer text: inline Markdown and formulas; a text with a formula is
// read out as its plain rewriting.
MarkdownTextView* formattedText(const QString& text, QWidget* parent, double scale = 1, bool bold = false)
{
    auto* view = new MarkdownTextView(MarkdownTextView::Wrapping::wrap, parent);
    QFont font = view->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    if (bold)
        font.setWeight(QFont::DemiBold);
    view->setFont(font);
    MarkdownDocumentWriter writer(font, view->palette(), nullptr);
    QTextCursor cursor(view->document());
    writer.insertInline(cursor, text, writer.baseFormat());
    for (const MathSegment& segment : mathSegments(text))
        if (segment.isMath) {
            view->setAccessibleName(markdownPlainText(text));
            break;
        }
    view->contentChanged();
    return view;
}

} // namespace

QuizView::QuizView(NativeQuiz quiz, std::optional<QuizAnswers> saved, bool disabled,
                   std::function<void(const QuizAnswers&)> submit, QWidget* parent)
    : QWidget(parent), m_form(std::move(quiz), std::move(saved)), m_disabled(disabled), m_onSubmit(std::move(submit))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    const NativeQuiz& q = m_form.quiz();
    if (q.title && !q.title->empty())
        layout->addWidget(formattedText(qt(*q.title), this, 1.3, true));
    if (q.description && !q.description->empty()) {
        auto* description = formattedText(qt(*q.description), this);
        QPalette palette = description->palette();
        QColor text = palette.color(QPalette::Text);
        text.setAlphaF(0.62);
        palette.setColor(QPalette::Text, text);
        description->setPalette(palette);
        layout->addWidget(description);
    }
    for (const NativeQuiz::Page& page : q.pages) {
        if (m_form.showsPageTitle(page))
            layout->addWidget(formattedText(qt(*page.title), this, 1.15, true));
        for (const NativeQuiz::Question& question : page.elements)
            layout->addWidget(questionBox(question));
    }
    if (m_form.isSubmitted()) {
        // The submitted mark: its symbol before the text, both in the secondary colour.
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.62);
        auto* symbol = new QLabel(row);
        symbol->setObjectName(QStringLiteral("quizSubmittedSymbol"));
        const int side = fontMetrics().height();
        symbol->setPixmap(symbolPixmap("checkmark.circle", side, secondary, devicePixelRatioF()));
        auto* label = new QLabel(translated("NATIVE.QUIZ_SUBMITTED"), row);
        label->setObjectName(QStringLiteral("quizSubmittedLabel"));
        label->setForegroundRole(QPalette::PlaceholderText);
        rowLayout->addWidget(symbol);
        rowLayout->addWidget(label);
        rowLayout->addStretch(1);
        layout->addWidget(row);
    } else {
        m_submit = new QPushButton(translated("NATIVE.QUIZ_SUBMIT"), this);
        m_submit->setDefault(true);
        connect(m_submit, &QPushButton::clicked, this, [this] {
            if (m_onSubmit)
                m_onSubmit(m_form.answers());
        });
        layout->addWidget(m_submit, 0, Qt::AlignLeading);
    }
    setEnabled(!m_disabled && !m_form.isSubmitted());
    refresh();
}

void QuizView::refresh()
{
    if (m_submit)
        m_submit->setEnabled(m_form.canSubmit(m_disabled));
}

QWidget* QuizView::questionBox(const NativeQuiz::Question& question)
{
    auto* box = new QGroupBox(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(8);
    QString header = qt(question.title);
    if (m_form.showsRequiredMark(question))
        header += QStringLiteral(" *");
    layout->addWidget(formattedText(header, box, 1.05, true));

    const std::string& name = question.name;
    const std::vector<std::string> choices = question.choices.value_or(std::vector<std::string>{});
    if (question.type == "radiogroup" || question.type == "boolean" || question.type == "rating") {
        auto* group = new QButtonGroup(box);
        auto* row = question.type == "rating" ? new QHBoxLayout : nullptr;
        auto add = [&](QAbstractButton* button, bool checked, std::function<void()> choose) {
            button->setChecked(checked);
            group->addButton(button);
            connect(button, &QAbstractButton::clicked, this, [this, choose = std::move(choose)] {
                choose();
                refresh();
            });
            if (row)
                row->addWidget(button);
            else
                layout->addWidget(button);
        };
        const QuizAnswer* answer = m_form.shownAnswer(name);
        if (question.type == "radiogroup") {
            for (const std::string& choice : choices)
                add(new QRadioButton(qt(choice), box), m_form.shownText(name) == choice,
                    [this, name, choice] { m_form.setText(name, choice); });
        } else if (question.type == "boolean") {
            // -1 when there is no Boolean answer to show.
            const std::optional<bool> stored = answer ? answer->booleanValue() : std::nullopt;
            const int value = stored.has_value() ? int(stored.value_or(false)) : -1;
            add(new QRadioButton(translated("NATIVE.QUIZ_YES"), box), value == 1, [this, name] { m_form.setBoolean(name, true); });
            add(new QRadioButton(translated("NATIVE.QUIZ_NO"), box), value == 0, [this, name] { m_form.setBoolean(name, false); });
        } else {
            const std::int64_t value = answer ? answer->ratingValue().value_or(0) : 0;
            for (int r = 1; r <= 5; ++r) {
                auto* button = new QToolButton(box);
                button->setText(QString::number(r));
                button->setCheckable(true);
                add(button, value == r, [this, name, r] { m_form.setRating(name, r); });
            }
            row->addStretch(1);
            layout->addLayout(row);
        }
    } else if (question.type == "dropdown") {
        auto* combo = new QComboBox(box);
        combo->addItem(QStringLiteral("—"), QString());
        for (const std::string& choice : choices)
            combo->addItem(qt(choice), qt(choice));
        const int shown = combo->findData(qt(m_form.shownText(name)));
        combo->setCurrentIndex(shown < 0 ? 0 : shown);
        connect(combo, &QComboBox::activated, this, [this, name, combo](int index) {
            m_form.setText(name, combo->itemData(index).toString().toStdString());
            refresh();
        });
        layout->addWidget(combo, 0, Qt::AlignLeading);
    } else if (question.type == "checkbox") {
        for (const std::string& choice : choices) {
            auto* check = new QCheckBox(qt(choice), box);
            check->setChecked(m_form.isChecked(name, choice));
            connect(check, &QCheckBox::toggled, this, [this, name, choice](bool on) {
                m_form.setChoice(name, choice, on);
                refresh();
            });
            layout->addWidget(check);
        }
    } else {
        auto* edit = new QPlainTextEdit(box);
        edit->setPlaceholderText(translated("NATIVE.QUIZ_ENTER_ANSWER"));
        edit->setPlainText(qt(m_form.shownText(name)));
        edit->setAccessibleName(qt(question.title));
        // The field grows with its text between 1 and 4 lines (3 and 8 for a comment), then scrolls.
        const int fewest = question.type == "comment" ? 3 : 1;
        const int most = question.type == "comment" ? 8 : 4;
        auto fit = [edit, fewest, most] {
            const int lines = std::clamp(int(edit->document()->lineCount()), fewest, most);
            edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 2 * edit->frameWidth() + 8);
        };
        fit();
        connect(edit, &QPlainTextEdit::textChanged, this, [this, name, edit, fit] {
            m_form.setText(name, edit->toPlainText().toStdString());
            fit();
            refresh();
        });
        layout->addWidget(edit);
    }
    return box;
}

} // namespace Korvane
