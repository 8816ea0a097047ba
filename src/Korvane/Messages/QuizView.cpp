// How the quiz under an answer lays out its questions and sends its answers.

#include "Korvane/Messages/QuizView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/FormulaImages.h"
#include "Korvane/Messages/LatexText.h"
#include "Korvane/Messages/MarkdownDocumentWriter.h"
#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Messages/MathSegment.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <memory>

namespace Korvane {

namespace {

// Builds the quiz as one column of widgets over `m_form`, which holds the questions and the
// answers. Each control starts from the form's answer, and its signal writes the new answer back
// and then calls `refresh`, which asks the form again whether the submit button may be pressed.
// Formatted texts go through `quizMathText` into `m_texts`, so that `write` can draw them again
// from their source when a formula, the palette or the enabled state changes. Pop-up menus format
// their items while measuring and painting, so for new formulas they are only measured and painted
// again.
QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

bool hasFormula(const QString& text)
{
    // The splitter decides what counts as a formula, so a text is judged here by the same segments
    // and not by a search for marks.
    const QList<MathSegment> segments = mathSegments(text);
    return std::ranges::any_of(segments, [](const MathSegment& segment) { return segment.isMath; });
}

// A choice as formatted text in a document of its own, for the pop-up menu's items and its shown choice.
std::unique_ptr<QTextDocument> choiceDocument(const QString& text, const QFont& font, QPalette palette, const QColor& colour,
                                              FormulaImages* formulas)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    // Without a margin the document's size is that of the text alone, which the width and height
    // sums of the delegate and the combo box rely on.
    document->setDocumentMargin(0);
    // The palette came by value, so setting its text colour here leaves the caller's palette as it
    // was.
    palette.setColor(QPalette::Text, colour);
    MarkdownDocumentWriter writer(font, palette, formulas);
    QTextCursor cursor(document.get());
    writer.inlineMarkdownText(cursor, text, writer.baseFormat());
    return document;
}

// What assistive technology reads for a quiz text: a formula's plain rewriting, or else the text
// as drawn, without its Markdown marks.
QString spokenText(const QString& text)
{
    if (hasFormula(text))
        return markdownPlainText(text);
    // Only texts without a formula get here, so no formula store is needed. The default font and
    // the empty colour don't matter, as only the plain text is read.
    return choiceDocument(text, QFont(), QPalette(), QColor(), nullptr)->toPlainText();
}

// Centres by height only. In an area 20 high, a document 14 high starts 3 below the top; one 30
// high starts 5 above it and is cut equally at both edges.
void drawCentred(QPainter& painter, QTextDocument& document, const QRect& area)
{
    painter.save();
    // The clip is set before the shift, because `area` is given in the painter's unshifted
    // coordinates. Saving and restoring keeps both from reaching whatever the same painter draws
    // next.
    painter.setClipRect(area);
    painter.translate(area.left(), area.top() + (area.height() - document.size().height()) / 2);
    document.drawContents(&painter);
    painter.restore();
}

// The pop-up menu's items drawn as formatted text.
class FormattedChoiceDelegate final : public QStyledItemDelegate {
public:
    FormattedChoiceDelegate(FormulaImages* formulas, QObject* parent) : QStyledItemDelegate(parent), m_formulas(formulas) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // The text is copied before the item is handed on to have its backdrop drawn, so the
        // drawing below doesn't depend on what the item holds afterwards.
        const QString text = item.text;
        const QWidget* widget = item.widget;
        const auto* style = drawItemBackdrop(painter, item);
        const bool selected = item.state & QStyle::State_Selected;
        auto document = choiceDocument(text, item.font, item.palette,
                                       item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), m_formulas);
        drawCentred(*painter, *document, style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget));
    }

    // Starts from the hint for the raw text and adds what the formatted text needs beyond it. A
    // raw text 60 wide that is drawn 85 wide adds 25; one drawn 40 wide adds nothing, since the
    // difference is held at 0 or more. The 4 added to the height leave 2 above and 2 below the
    // centred document.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize hint = QStyledItemDelegate::sizeHint(option, index);
        const QString text = index.data().toString();
        auto document = choiceDocument(text, option.font, option.palette, option.palette.color(QPalette::Text), m_formulas);
        const int extra = qCeil(document->size().width()) - option.fontMetrics.horizontalAdvance(text);
        return {hint.width() + std::max(0, extra), std::max(hint.height(), qCeil(document->size().height()) + 4)};
    }

private:
    FormulaImages* m_formulas;
};

// A pop-up menu that shows its chosen item as formatted text, as wide as its widest item.
class FormattedComboBox final : public QComboBox {
public:
    FormattedComboBox(FormulaImages* formulas, QWidget* parent) : QComboBox(parent), m_formulas(formulas)
    {
        // The delegate draws the items of the opened list only; the chosen item in the closed box
        // is drawn by `paintEvent`.
        setItemDelegate(new FormattedChoiceDelegate(formulas, this));
    }

    // Both hints get the same extra width, so a layout that shrinks the menu to its minimum still
    // counts the formatted texts.
    QSize sizeHint() const override { return widened(QComboBox::sizeHint()); }
    QSize minimumSizeHint() const override { return widened(QComboBox::minimumSizeHint()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QString shown = option.currentText;
        // The style draws the frame and the label without text, or the raw Markdown would show
        // beneath the formatted text. The text was copied to `shown` first for that reason.
        option.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        auto document = choiceDocument(shown, font(), palette(),
                                       palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText),
                                       m_formulas);
        drawCentred(painter, *document, style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this));
    }

private:
    // Adds the largest amount by which an item's formatted text is wider than its raw text. With
    // one item 100 raw and 80 formatted and another 50 raw and 90 formatted, the differences are
    // -20 and 40, so a hint made for 100 becomes 140. Starting from 0 means the hint is never
    // narrowed.
    QSize widened(QSize hint) const
    {
        int extra = 0;
        for (int i = 0; i < count(); ++i) {
            auto document = choiceDocument(itemText(i), font(), palette(), palette().color(QPalette::ButtonText), m_formulas);
            extra = std::max(extra, qCeil(document->size().width()) - fontMetrics().horizontalAdvance(itemText(i)));
        }
        return {hint.width() + extra, hint.height()};
    }

    FormulaImages* m_formulas;
};

// Pressing a choice's label presses its button, as pressing a button's own text would.
class LabelPress final : public QObject {
public:
    LabelPress(QAbstractButton* button, QObject* parent) : QObject(parent), m_button(button) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        // Press and double click are swallowed so that the label doesn't act on them itself, and
        // the release does the work. `click()` emits both `clicked`, which the radio buttons
        // listen to, and `toggled`, which the check boxes listen to, so the label takes the same
        // path as the button. Other events go on to the label.
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_button && m_button->isEnabled())
                m_button->click();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        default: return false;
        }
    }

private:
    // Becomes null when the button is destroyed, so a release that arrives after that presses
    // nothing.
    QPointer<QAbstractButton> m_button;
};

} // namespace

QuizView::Look QuizView::Look::heading(double scale, QString suffix)
{
    Look look;
    look.scale = scale;
    look.bold = true;
    look.suffix = std::move(suffix);
    return look;
}

QuizView::Look QuizView::Look::secondaryText()
{
    Look look;
    look.secondary = true;
    return look;
}

QuizView::Look QuizView::Look::choice()
{
    Look look;
    look.control = true;
    return look;
}

// A null `formulas` falls back to the shared store. `submit` may be empty, in which case pressing
// the button does nothing.
QuizView::QuizView(NativeQuiz quiz, std::optional<QuizAnswers> savedAnswers, bool disabled,
                   std::function<void(const QuizAnswers&)> submit, QWidget* parent, FormulaImages* formulas)
    : QWidget(parent), m_form(std::move(quiz), std::move(savedAnswers)), m_disabled(disabled), m_onSubmit(std::move(submit)),
      m_formulas(formulas ? formulas : &FormulaImages::shared())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // The quiz is read from the form from here on, because the parameter has been moved into it.
    const NativeQuiz& q = m_form.quiz();
    if (q.title && !q.title->empty()) {
        auto* title = quizMathText(qt(*q.title), this, Look::heading(1.3));
        title->setObjectName(QStringLiteral("quizTitle"));
        // Assistive technology hears the title as the quiz's heading, read as the text it shows.
        exposeRole(*title, QAccessible::Heading);
        // `quizMathText` names only texts with a formula, so the title gets its name here, after
        // that call, whatever it contains.
        title->setAccessibleName(spokenText(qt(*q.title)));
        layout->addWidget(title);
    }
    if (q.description && !q.description->empty())
        layout->addWidget(quizMathText(qt(*q.description), this, Look::secondaryText()));
    for (const NativeQuiz::Page& page : q.pages) {
        // The title is dereferenced without a check of its own, so `showsPageTitle` must be true
        // only for a page that has one.
        if (m_form.showsPageTitle(page))
            layout->addWidget(quizMathText(qt(*page.title), this, Look::heading(1.15)));
        for (const NativeQuiz::Question& question : page.elements)
            layout->addWidget(questionBox(question));
    }
    if (m_form.isSubmitted()) {
        // The submitted mark: its symbol before the text, both in the secondary colour.
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        const QColor secondary = Appearance::secondaryInk(palette());
        auto* symbol = new QLabel(row);
        symbol->setObjectName(QStringLiteral("quizSubmittedSymbol"));
        const int side = fontMetrics().height();
        symbol->setPixmap(symbolPixmap("checkmark.circle", side, secondary, devicePixelRatioF()));
        auto* label = new QLabel(translated("NATIVE.QUIZ_SUBMITTED"), row);
        label->setObjectName(QStringLiteral("quizSubmittedLabel"));
        // The stored functions hold plain pointers to children of this view. They run only while
        // the view exists, so a widget named in one must not be deleted before the view.
        m_retranslations.push_back([label] { label->setText(translated("NATIVE.QUIZ_SUBMITTED")); });
        label->setForegroundRole(QPalette::PlaceholderText);
        rowLayout->addWidget(symbol);
        rowLayout->addWidget(label);
        rowLayout->addStretch(1);
        layout->addWidget(row);
    } else {
        m_submit = new QPushButton(translated("NATIVE.QUIZ_SUBMIT"), this);
        m_submit->setDefault(true);
        m_retranslations.push_back([button = m_submit] { button->setText(translated("NATIVE.QUIZ_SUBMIT")); });
        // A click only hands over the answers as they are at that moment. Nothing in the view
        // changes by it.
        connect(m_submit, &QPushButton::clicked, this, [this] {
            if (m_onSubmit)
                m_onSubmit(m_form.answers());
        });
        layout->addWidget(m_submit, 0, Qt::AlignLeading);
    }
    // Formulas typeset after the view was made replace their LaTeX.
    connect(m_formulas, &FormulaImages::imageReady, this, [this] {
        if (m_rewriteQueued)
            return;
        m_rewriteQueued = true;
        QTimer::singleShot(0, this, [this] { rewritePendingFormulas(); });
    });
    // The view outlives a change of the interface language, and so do the answers entered in it.
    connect(&L10n::shared(), &L10n::changed, this, [this] {
        for (const auto& retranslate : m_retranslations)
            retranslate();
    });
    // Done after the children exist, since disabling the view disables them with it. The change
    // also reaches `changeEvent`, which draws the choice labels again in grey.
    setEnabled(!m_disabled && !m_form.isSubmitted());
    refresh();
}

// A submitted quiz stays blocked even when `disabled` is false: input is free only when neither
// condition holds.
void QuizView::setInputDisabled(bool disabled)
{
    m_disabled = disabled;
    setEnabled(!m_disabled && !m_form.isSubmitted());
    refresh();
}

void QuizView::refresh()
{
    // A submitted quiz has no button and `m_submit` stays null, so there is nothing to update.
    if (m_submit)
        m_submit->setEnabled(m_form.canSubmit(m_disabled));
}

// Quiz texts are drawn like answer text: inline Markdown and formulas; a text with a formula is
// read out as its plain rewriting.
MarkdownTextView* QuizView::quizMathText(const QString& text, QWidget* parent, Look look)
{
    // The parent owns the view. `m_texts` keeps a guarded pointer beside the source text and the
    // final font, which is all that `write` needs to draw it again.
    auto* view = new MarkdownTextView(MarkdownTextView::Wrapping::wrap, parent);
    QFont font = view->font();
    font.setPointSizeF(font.pointSizeF() * look.scale);
    if (look.bold)
        font.setWeight(QFont::DemiBold);
    view->setFont(font);
    if (hasFormula(text))
        view->setAccessibleName(markdownPlainText(text));
    m_texts.push_back({view, text, font, std::move(look)});
    // The reference to the last entry holds only until the vector grows, so it is used at once and
    // not kept.
    write(m_texts.back());
    return view;
}

// Starts from an empty document each time and writes the source text again, so it may be called as
// often as needed without doubling the text or its suffix.
void QuizView::write(Formatted& formatted)
{
    QTextDocument* document = formatted.view->document();
    document->clear();
    QPalette palette = formatted.view->palette();
    // The enabled state is that of the whole quiz, not of one button. Only texts with the
    // `control` look turn grey; titles and descriptions keep their colour.
    if (formatted.look.control && !isEnabled())
        palette.setColor(QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
    MarkdownDocumentWriter writer(formatted.font, palette, m_formulas);
    QTextCursor cursor(document);
    const QTextCharFormat base = formatted.look.secondary ? writer.secondaryFormat() : writer.baseFormat();
    writer.inlineMarkdownText(cursor, formatted.text, base);
    if (!formatted.look.suffix.isEmpty())
        cursor.insertText(formatted.look.suffix, base);
    // Set anew by each write. While a formula is still missing the text stays marked and the next
    // pass tries it again; once all are drawn, later signals pass it by.
    formatted.pending = writer.wrotePendingFormula();
    formatted.view->contentChanged();
}

void QuizView::changeEvent(QEvent* event)
{
    // Choice labels grey and brighten with their controls.
    if (event->type() == QEvent::EnabledChange)
        for (Formatted& formatted : m_texts)
            if (formatted.look.control && formatted.view)
                write(formatted);
    // A light or dark scheme colours the texts and their formulas anew, once the views have the new palette.
    if (event->type() == QEvent::PaletteChange && !m_restyleQueued) {
        // Palette changes that arrive before the timer fires share one pass. Unlike the pass for
        // formulas, it rewrites every text that still has a view, pending or not.
        m_restyleQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_restyleQueued = false;
            for (Formatted& formatted : m_texts)
                if (formatted.view)
                    write(formatted);
        });
    }
    QWidget::changeEvent(event);
}

void QuizView::rewritePendingFormulas()
{
    // Cleared before the work, so that a formula that becomes ready during the loop queues another
    // pass and isn't lost.
    m_rewriteQueued = false;
    for (Formatted& formatted : m_texts)
        if (formatted.pending && formatted.view)
            write(formatted);
    for (const QPointer<QWidget>& menu : m_menus)
        if (menu) {
            // The width hint depends on the typeset formulas too, so the layout has to ask for it
            // again before the repaint is enough.
            menu->updateGeometry();
            menu->update();
        }
    updateGeometry();
}

// The button itself has no text: the choice is drawn by a label beside it and spoken through the
// button's accessible name. The button moves from the box into the row, so each choice has a
// parent widget of its own.
QWidget* QuizView::choiceRow(QAbstractButton* button, const QString& choice, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    button->setParent(row);
    button->setAccessibleName(spokenText(choice));
    auto* label = quizMathText(choice, row, Look::choice());
    label->setObjectName(QStringLiteral("quizChoiceLabel"));
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->viewport()->setCursor(Qt::ArrowCursor);
    // The filter sits on the viewport, since a scrolling text view gets its mouse events there.
    // The label owns the filter.
    label->viewport()->installEventFilter(new LabelPress(button, label));
    // Aligned to the top, the button stays beside the first line when a long choice wraps.
    layout->addWidget(button, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

QWidget* QuizView::questionBox(const NativeQuiz::Question& question)
{
    auto* box = new QGroupBox(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(8);
    // The required mark follows the formatted title as plain text, never read as Markdown with it.
    layout->addWidget(quizMathText(qt(question.title), box,
                                    Look::heading(1.05, m_form.showsRequiredMark(question) ? QStringLiteral(" *") : QString())));

    const std::string& name = question.name;
    // A question without choices gets an empty list: its box then shows the title alone, or a menu
    // with just the dash.
    const std::vector<std::string> choices = question.choices.value_or(std::vector<std::string>{});
    if (question.type == "radiogroup" || question.type == "boolean" || question.type == "rating") {
        // The group makes the buttons exclusive. Radio buttons in separate rows have no common
        // parent to do so, and the rating's tool buttons are exclusive only through it.
        auto* group = new QButtonGroup(box);
        auto* row = question.type == "rating" ? new QHBoxLayout : nullptr;
        // Sets up one button for all three kinds. `choose` stores the answer and `refresh`
        // follows, in that order, so the submit button is judged by the new answer. A rating's
        // buttons go into `row`; the others go under each other, with `shown` in place of the
        // button when it sits in a row of its own.
        auto add = [&](QAbstractButton* button, bool checked, std::function<void()> choose, QWidget* shown = nullptr) {
            button->setChecked(checked);
            group->addButton(button);
            connect(button, &QAbstractButton::clicked, this, [this, choose = std::move(choose)] {
                choose();
                refresh();
            });
            if (row)
                row->addWidget(button);
            else
                layout->addWidget(shown ? shown : button);
        };
        const QuizAnswer* answer = m_form.shownAnswer(name);
        if (question.type == "radiogroup") {
            for (const std::string& choice : choices) {
                auto* button = new QRadioButton(box);
                add(button, m_form.textAnswerBinding(name).read() == choice,
                    [this, name, choice] { m_form.textAnswerBinding(name).write(choice); },
                    choiceRow(button, qt(choice), box));
            }
        } else if (question.type == "boolean") {
            // -1 when there is no Boolean answer to show.
            const std::optional<bool> stored = answer ? answer->booleanValue() : std::nullopt;
            // A stored true gives 1 and checks Yes, a stored false gives 0 and checks No, and -1
            // matches neither, so an unanswered question shows no choice.
            const int value = stored.has_value() ? int(stored.value_or(false)) : -1;
            auto* yes = new QRadioButton(translated("NATIVE.QUIZ_YES"), box);
            auto* no = new QRadioButton(translated("NATIVE.QUIZ_NO"), box);
            m_retranslations.push_back([yes, no] {
                yes->setText(translated("NATIVE.QUIZ_YES"));
                no->setText(translated("NATIVE.QUIZ_NO"));
            });
            add(yes, value == 1, [this, name] { m_form.setBoolean(name, true); });
            add(no, value == 0, [this, name] { m_form.setBoolean(name, false); });
        } else {
            // With no rating the value is 0, which none of the buttons 1 to 5 matches, so none is
            // pressed.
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
        auto* combo = new FormattedComboBox(m_formulas, box);
        m_menus.emplace_back(combo);
        // The dash carries an empty string as its data, so picking it writes an empty text as the
        // answer.
        combo->addItem(QStringLiteral("—"), QString());
        for (const std::string& choice : choices) {
            // The raw choice is stored as the item's data, and that is what gets written as the
            // answer, not the formatted or spoken form.
            combo->addItem(qt(choice), qt(choice));
            combo->setItemData(combo->count() - 1, spokenText(qt(choice)), Qt::AccessibleTextRole);
        }
        // An unanswered question reads as empty and finds the dash at 0. An answer that is not
        // among the choices gives -1 and also falls back to the dash, without changing the stored
        // answer.
        const int shown = combo->findData(qt(m_form.textAnswerBinding(name).read()));
        combo->setCurrentIndex(shown < 0 ? 0 : shown);
        // `activated` comes only from the user's choice, so setting the index above writes nothing
        // to the form.
        connect(combo, &QComboBox::activated, this, [this, name, combo](int index) {
            m_form.textAnswerBinding(name).write(combo->itemData(index).toString().toStdString());
            refresh();
        });
        layout->addWidget(combo, 0, Qt::AlignLeading);
    } else if (question.type == "checkbox") {
        for (const std::string& choice : choices) {
            auto* check = new QCheckBox(box);
            // Set before the connection is made: `toggled` also fires for changes made by code,
            // and restoring a check would otherwise write to the form.
            check->setChecked(m_form.isChecked(name, choice));
            connect(check, &QCheckBox::toggled, this, [this, name, choice](bool on) {
                m_form.setChoice(name, choice, on);
                refresh();
            });
            layout->addWidget(choiceRow(check, qt(choice), box));
        }
    } else {
        // Takes every type not handled above, not only text and comment, so a question of another
        // kind can still be answered as text.
        auto* edit = new QPlainTextEdit(box);
        edit->setPlaceholderText(translated("NATIVE.QUIZ_ENTER_ANSWER"));
        m_retranslations.push_back([edit] { edit->setPlaceholderText(translated("NATIVE.QUIZ_ENTER_ANSWER")); });
        edit->setPlainText(qt(m_form.textAnswerBinding(name).read()));
        edit->setAccessibleName(qt(question.title));
        // The field grows with its text between 1 and 4 lines (3 and 8 for a comment), then scrolls.
        const int fewest = question.type == "comment" ? 3 : 1;
        const int most = question.type == "comment" ? 8 : 4;
        // With a line spacing of 16 and a frame of 1, two lines give 16 * 2 + 2 + 8 = 42. Seven
        // lines in a plain field are held to 4 and give 74.
        auto fit = [edit, fewest, most] {
            const int lines = std::clamp(int(edit->document()->lineCount()), fewest, most);
            edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 2 * edit->frameWidth() + 8);
        };
        // The first fit comes after the saved text is in, and the signal is connected only
        // afterwards, so filling the field doesn't count as an entry.
        fit();
        connect(edit, &QPlainTextEdit::textChanged, this, [this, name, edit, fit] {
            m_form.textAnswerBinding(name).write(edit->toPlainText().toStdString());
            fit();
            refresh();
        });
        layout->addWidget(edit);
    }
    return box;
}

} // namespace Korvane
