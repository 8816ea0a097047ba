// How the task editor lays out its fields, checklist and comments, and saves or deletes.

#include "Korvane/Tasks/NativeTakenTaskEditor.h"

#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Tasks/TakenBusyButton.h"
#include "Korvane/Tasks/TakenChoiceRow.h"
#include "Korvane/Tasks/TakenCommentRow.h"
#include "Korvane/Tasks/TakenTaskLines.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopCore/TextMeasures.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// A checklist item: its mark, then its text wrapped over as many lines as the width asks, the
// whole row one flat button.
class ChecklistItemButton : public QToolButton {
public:
    // Builds the row as a layout inside the button instead of using the button's own text, which
    // could not wrap. A done item gets the filled mark, struck-out text and the placeholder
    // colour; its accessible name is the bare text, so the done state has to be told to screen
    // readers by whoever makes the row.
    ChecklistItemButton(bool done, const QString& itemText, QWidget* parent)
        : QToolButton(parent)
    {
        setAutoRaise(true);
        setAccessibleName(itemText);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(6);
        auto* mark = new QLabel(this);
        showSymbol(mark, done ? "checkmark.square.fill" : "square", 16);
        // The mark and the label let mouse events through, so a press anywhere in the row reaches
        // the button and not a child.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto* label = new QLabel(itemText, this);
        label->setObjectName(QStringLiteral("takenChecklistItemText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto font = label->font();
        font.setStrikeOut(done);
        label->setFont(font);
        if (done) label->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(label, 1);
        setMinimumHeight(32);
    }

    // Sized by its row of mark and wrapped text, not by a one-line caption.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(0, 32)); }
    QSize minimumSizeHint() const override { return layout()->minimumSize().expandedTo(QSize(0, 32)); }
    // The surrounding layout asks for heightForWidth only when this is true; without it a wrapped
    // item would get the height of its size hint and could be cut off in a narrow window.
    bool hasHeightForWidth() const override { return true; }
    // Never under 32 pixels: a row whose layout needs 28 at this width still gets 32, one that
    // needs 58 gets 58.
    int heightForWidth(int width) const override { return std::max(32, layout()->totalHeightForWidth(width)); }
};

// Empties a layout of rows; a row may be inside its own click, so it goes once that has returned.
void clearRows(QLayout* layout)
{
    // takeAt hands over the layout item, which is deleted here at once, but deleting an item does
    // not delete its widget. The widget is hidden and detached first, so it is gone from view and
    // from its parent before the event loop destroys it.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

constexpr QChar middleDot(0x00B7);
// These are the values kept in the draft, not the words shown. The upper-cased value ends the
// catalogue key, so a new value here also needs a text of its own.
constexpr std::string_view priorities[] = {"laag", "normaal", "hoog"};

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Changes a copy of the widget's palette and sets it back, leaving the other roles as they were.
// Both text roles are set because widgets differ in which of the two they paint with.
void tint(QWidget* widget, const QColor& colour)
{
    auto palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// A list of choices that tick on click; its rows carry their ids.
QListWidget* choiceList(QWidget* parent)
{
    auto* list = takenChoiceList(parent);
    list->setFrameShape(QFrame::NoFrame);
    return list;
}

// Assignee and label rows both keep their id under this role, which lets refresh treat the two
// lists in one loop and lets the change handlers find out which id was ticked.
constexpr int idRole = Qt::UserRole + 1;

} // namespace

// Keeps a reference to the model, so the model must outlive the editor. The draft, the assignee
// choices and the two permission flags are worked out before build, which reads them to decide
// which widgets exist and which are enabled.
NativeTakenTaskEditor::NativeTakenTaskEditor(NativeTakenModel& model, TakenTaskContext context, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), context_(std::move(context)), l10n_(l10n)
{
    setObjectName(QStringLiteral("takenTaskEditor"));
    // The untouched copy stays for the editor's whole life: mayDismiss compares the draft with it
    // to find unsaved changes, and save passes on the column the task started in.
    initial_ = takenTaskDraftFor(context_.task, context_.columnId, context_.board);
    draft_ = initial_;
    members_ = takenAssigneeChoices(context_.members, context_.task);
    readOnly_ = !context_.board.canEdit;
    // Without an overview the user's id is unknown and an empty one is passed. The flag matters on
    // a board the user cannot edit, where it still opens the done box and Save.
    isMine_ = takenIsAssigned(context_.task, model_.overview() ? model_.overview()->me.id : std::string());
    setWindowTitle(text(context_.task ? "TAKEN.TASK.EDIT_TITLE" : "TAKEN.TASK.NEW_TITLE"));
    setMinimumSize(520, 560);
    resize(560, 640);
    build();
    refresh();
    // The comments load once, without the busy flag: a comment sent first wins.
    if (context_.task && context_.task->comments > 0)
        model_.loadComments(context_.board.id, context_.task->id, [editor = QPointer<NativeTakenTaskEditor>(this)](auto loaded) {
            // A failed load is dropped without a message and leaves the list empty. The pointer
            // check covers an editor closed before the reply arrived.
            if (!editor || !loaded || !editor->comments_.empty()) return;
            editor->comments_ = std::move(*loaded);
            editor->showComments();
        });
}

QString NativeTakenTaskEditor::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Makes all widgets once. Each field is filled before its change signal is connected, so filling
// it cannot write back into the draft and make an untouched task look edited. Parts that do not
// apply are not made at all, and their pointers are tested wherever they are used later.
void NativeTakenTaskEditor::build()
{
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent on purpose: the scroll area takes ownership when it is given the form
    // at the end of the layout work.
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setSpacing(10);

    errorLabel_ = new QLabel(form);
    errorLabel_->setObjectName(QStringLiteral("takenEditorError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextFormat(Qt::PlainText);
    tint(errorLabel_, Appearance::tone(Appearance::Tone::error, palette()));
    layout->addWidget(errorLabel_);
    if (readOnly_) {
        auto* notice = new QHBoxLayout;
        auto* eye = new QLabel(form);
        showSymbol(eye, "eye", 16);
        notice->addWidget(eye);
        auto* words = new QLabel(text("TAKEN.READ_ONLY"), form);
        words->setObjectName(QStringLiteral("takenReadOnly"));
        words->setWordWrap(true);
        words->setForegroundRole(QPalette::PlaceholderText);
        notice->addWidget(words, 1);
        layout->addLayout(notice);
    }

    // Holds everything that needs edit rights, so one setEnabled switches it all. The error, the
    // done box, the comments and the delete button stay outside, because they follow rules of
    // their own.
    editable_ = new QWidget(form);
    auto* fields = new QVBoxLayout(editable_);
    fields->setContentsMargins(0, 0, 0, 0);
    auto* main = new QFormLayout;
    // A long title wraps, and the field grows with it.
    title_ = new QTextEdit(editable_);
    title_->setObjectName(QStringLiteral("takenTitleField"));
    title_->setAcceptRichText(false);
    title_->setTabChangesFocus(true);
    title_->setPlainText(qt(draft_.title));
    title_->setAccessibleName(qt(model_.takenLocalized("TAKEN.TASK.TITLE")));
    growWithText(title_, 1);
    main->addRow(qt(model_.takenLocalized("TAKEN.TASK.TITLE")), title_);
    connect(title_, &QTextEdit::textChanged, this, [this] {
        draft_.title = title_->toPlainText().toStdString();
        refresh();
    });
    column_ = new QComboBox(editable_);
    for (const auto& column : context_.board.columns) column_->addItem(qt(column.title), qt(column.id));
    // A column id that the board does not have gives index -1: the box shows no choice and the
    // draft keeps its id until the user picks a column.
    column_->setCurrentIndex(column_->findData(qt(draft_.columnId)));
    main->addRow(text("TAKEN.TASK.COLUMN"), column_);
    connect(column_, &QComboBox::currentIndexChanged, this, [this] {
        draft_.columnId = column_->currentData().toString().toStdString();
        refresh();
    });
    auto* deadlineRow = new QHBoxLayout;
    deadline_ = new QCheckBox(text("TAKEN.TASK.DEADLINE"), editable_);
    // Ticked for any stored text, whereas the date field is filled only when that text reads as a
    // day; refresh hides the field when it does not.
    deadline_->setChecked(!draft_.dueDate.empty());
    deadlineRow->addWidget(deadline_);
    deadlineRow->addStretch(1);
    date_ = new QDateEdit(editable_);
    date_->setCalendarPopup(true);
    date_->setAccessibleName(text("TAKEN.TASK.DEADLINE"));
    if (const auto day = takenDateFromDayText(draft_.dueDate)) date_->setDate(*day);
    deadlineRow->addWidget(date_);
    main->addRow(deadlineRow);
    connect(deadline_, &QCheckBox::toggled, this, [this](bool on) {
        // Ticking starts from today by the model's clock, not from an earlier date; unticking
        // empties the text. Ticking, unticking and ticking again therefore loses a date picked in
        // between.
        draft_.dueDate = on ? takenDayText(model_.now(), TakenCalendar{}) : std::string();
        if (const auto day = takenDateFromDayText(draft_.dueDate)) {
            // Without the blocker, setting the date would run the dateChanged handler, which would
            // write the draft and refresh a second time.
            const QSignalBlocker blocker(date_);
            date_->setDate(*day);
        }
        refresh();
    });
    connect(date_, &QDateEdit::dateChanged, this, [this](QDate day) {
        // An empty due date means no deadline, and only the checkbox may start one; a change of
        // the hidden date field must not.
        if (draft_.dueDate.empty()) return;
        draft_.dueDate = takenDayText(day);
        refresh();
    });
    priority_ = new QComboBox(editable_);
    for (const auto value : priorities) {
        std::string key = "TAKEN.TASK.PRIORITY_";
        // The cast to unsigned char is required, since toupper is undefined for negative values
        // other than EOF. "laag" gives the key "TAKEN.TASK.PRIORITY_LAAG".
        for (const char c : value) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        priority_->addItem(text(key), qt(value));
    }
    priority_->setCurrentIndex(priority_->findData(qt(draft_.priority)));
    main->addRow(text("TAKEN.TASK.PRIORITY"), priority_);
    connect(priority_, &QComboBox::currentIndexChanged, this, [this] {
        draft_.priority = priority_->currentData().toString().toStdString();
        refresh();
    });
    fields->addLayout(main);

    // A personal board has no assignee list, so assignees_ stays null and refresh skips it.
    if (!context_.board.personal) {
        fields->addWidget(sectionHeader(text("TAKEN.TASK.ASSIGNEES"), editable_));
        assignees_ = choiceList(editable_);
        assignees_->setObjectName(QStringLiteral("takenAssignees"));
        for (const auto& person : members_) {
            auto* item = new QListWidgetItem(qt(person.name.empty() ? person.id : person.name), assignees_);
            // Leaving out the selectable flag means a click can only change the tick and never
            // highlights the row as a selection.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setData(idRole, qt(person.id));
            item->setSizeHint(QSize(0, 32));
        }
        // Shows one to five rows of 32 pixels plus 4 and scrolls beyond that: no members give 36,
        // three give 100, eight give 164.
        assignees_->setFixedHeight(std::min<int>(5, std::max<int>(1, static_cast<int>(members_.size()))) * 32 + 4);
        // The row flips its own tick, by mouse or by key; either way the draft follows.
        connect(assignees_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            toggleChoice(draft_.assigneeIds, item->data(idRole).toString().toStdString());
        });
        fields->addWidget(assignees_);
    }
    if (!context_.board.labels.empty()) {
        fields->addWidget(sectionHeader(text("TAKEN.TASK.LABELS"), editable_));
        labels_ = choiceList(editable_);
        labels_->setObjectName(QStringLiteral("takenLabels"));
        for (const auto& label : context_.board.labels) {
            QPixmap dot(12, 12);
            dot.fill(Qt::transparent);
            {
                // The inner block ends the painter before the pixmap is turned into an icon; a
                // pixmap should not be copied while a painter is still active on it.
                QPainter painter(&dot);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(takenColor(label.color));
                painter.drawEllipse(dot.rect());
            }
            auto* item = new QListWidgetItem(QIcon(dot), qt(label.title), labels_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setData(idRole, qt(label.id));
            item->setSizeHint(QSize(0, 32));
        }
        // Same height rule as the assignees, without the lower bound of one, because this branch
        // runs only when the board has labels.
        labels_->setFixedHeight(std::min<int>(5, static_cast<int>(context_.board.labels.size())) * 32 + 4);
        connect(labels_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            toggleChoice(draft_.labelIds, item->data(idRole).toString().toStdString());
        });
        fields->addWidget(labels_);
    }

    auto* descriptionTop = new QHBoxLayout;
    descriptionHeader_ = sectionHeader({}, editable_);
    descriptionHeader_->setObjectName(QStringLiteral("takenDescriptionHeader"));
    descriptionTop->addWidget(descriptionHeader_, 1);
    descriptionMode_ = new QToolButton(editable_);
    descriptionMode_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    descriptionMode_->setAutoRaise(true);
    connect(descriptionMode_, &QToolButton::clicked, this, [this] {
        // Only the way the description is shown changes here; both views work on the same draft
        // text, so nothing has to be converted or saved.
        editingText_ = !editingText_;
        showDescription();
    });
    descriptionTop->addWidget(descriptionMode_);
    fields->addLayout(descriptionTop);
    description_ = new QPlainTextEdit(qt(draft_.description), editable_);
    description_->setObjectName(QStringLiteral("takenDescription"));
    description_->setMinimumHeight(120);
    description_->setAccessibleName(text("TAKEN.TASK.DESCRIPTION"));
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.description = description_->toPlainText().toStdString();
        refresh();
    });
    fields->addWidget(description_);
    descriptionCount_ = new QLabel(editable_);
    descriptionCount_->setObjectName(QStringLiteral("takenDescriptionCount"));
    tint(descriptionCount_, Appearance::tone(Appearance::Tone::error, palette()));
    auto caption = descriptionCount_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    descriptionCount_->setFont(caption);
    fields->addWidget(descriptionCount_);
    checklist_ = new QWidget(editable_);
    checklist_->setObjectName(QStringLiteral("takenChecklist"));
    checklistRows_ = new QVBoxLayout(checklist_);
    checklistRows_->setContentsMargins(0, 0, 0, 0);
    checklistRows_->setSpacing(0);
    fields->addWidget(checklist_);
    descriptionHint_ = new QLabel(text("TAKEN.TASK.DESCRIPTION_HINT"), editable_);
    descriptionHint_->setWordWrap(true);
    descriptionHint_->setForegroundRole(QPalette::PlaceholderText);
    fields->addWidget(descriptionHint_);
    editable_->setEnabled(!readOnly_);
    layout->addWidget(editable_);

    // Sits outside the editable part so that someone assigned to the task can still mark it done
    // on a board that is otherwise read-only.
    done_ = new QCheckBox(text("TAKEN.TASK.DONE"), form);
    done_->setObjectName(QStringLiteral("takenDoneSwitch"));
    done_->setChecked(draft_.done);
    done_->setEnabled(!readOnly_ || isMine_);
    connect(done_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.done = on;
        refresh();
    });
    layout->addWidget(done_);

    // Comments belong to a stored task, so a new one has no section, and showComments and
    // addComment return early. In a read-only editor the section exists but the field and the send
    // button do not.
    if (context_.task) {
        commentsSection_ = new QWidget(form);
        commentsSection_->setObjectName(QStringLiteral("takenComments"));
        auto* section = new QVBoxLayout(commentsSection_);
        section->setContentsMargins(0, 0, 0, 0);
        section->addWidget(sectionHeader(text("TAKEN.TASK.COMMENTS"), commentsSection_));
        auto* rows = new QWidget(commentsSection_);
        commentRows_ = new QVBoxLayout(rows);
        commentRows_->setContentsMargins(0, 0, 0, 0);
        section->addWidget(rows);
        if (!readOnly_) {
            auto* write = new QHBoxLayout;
            comment_ = new QPlainTextEdit(commentsSection_);
            comment_->setObjectName(QStringLiteral("takenCommentField"));
            comment_->setPlaceholderText(qt(model_.takenLocalized("TAKEN.TASK.ADD_COMMENT")));
            comment_->setAccessibleName(comment_->placeholderText());
            // One to five lines, growing with the text.
            const int line = comment_->fontMetrics().lineSpacing();
            comment_->setFixedHeight(line + 14);
            connect(comment_, &QPlainTextEdit::textChanged, this, [this, line] {
                // The document height of a QPlainTextEdit is counted in lines, not pixels, which
                // is why it can be clamped directly. With a line spacing of 17, three lines give 3
                // * 17 + 14 = 65 pixels, and eight are held at five, 99 pixels.
                const int lines = std::clamp(static_cast<int>(comment_->document()->size().height()), 1, 5);
                comment_->setFixedHeight(lines * line + 14);
                refresh();
            });
            write->addWidget(comment_, 1);
            send_ = new QToolButton(commentsSection_);
            send_->setObjectName(QStringLiteral("takenSendComment"));
            send_->setIcon(symbolIcon("paperplane.fill"));
            send_->setMinimumSize(44, 44);
            send_->setAutoRaise(true);
            send_->setToolTip(text("TAKEN.TASK.SEND"));
            send_->setAccessibleName(text("TAKEN.TASK.SEND"));
            connect(send_, &QToolButton::clicked, this, &NativeTakenTaskEditor::addComment);
            write->addWidget(send_, 0, Qt::AlignBottom);
            section->addLayout(write);
        }
        layout->addWidget(commentsSection_);
    }
    // The right to delete comes from the task itself and not from the board's edit right.
    if (context_.task && context_.task->canDelete) {
        delete_ = new QPushButton(text("COMMON.DELETE"), form);
        delete_->setObjectName(QStringLiteral("takenDeleteTask"));
        tint(delete_, Appearance::tone(Appearance::Tone::error, palette()));
        // Only asks; the request is sent from deleteTask once the destructive button is clicked.
        // The message names the title the task was opened with, not the one being typed.
        connect(delete_, &QPushButton::clicked, this, [this] {
            auto* confirm = new QMessageBox(QMessageBox::Warning, text("TAKEN.TASK.DELETE_TITLE"),
                                            qt(model_.takenLocalized("TAKEN.TASK.DELETE_MESSAGE", {{"title", context_.task->title}})),
                                            QMessageBox::NoButton, this);
            confirm->setObjectName(QStringLiteral("takenDeleteConfirm"));
            auto* yes = confirm->addButton(text("COMMON.DELETE"), QMessageBox::DestructiveRole);
            confirm->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
            // open returns at once, so the box cannot live on the stack; it deletes itself when
            // closed.
            confirm->setAttribute(Qt::WA_DeleteOnClose);
            connect(confirm, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* clicked) {
                if (clicked == yes) deleteTask();
            });
            confirm->open();
        });
        layout->addWidget(delete_, 0, Qt::AlignLeading);
    }
    layout->addStretch(1);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(text("COMMON.CANCEL"), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(text("COMMON.SAVE"), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("takenSave"));
    save_->setDefault(true);
    // Bound straight to cancel and not to reject: pressing Cancel is a clear choice and drops the
    // draft, while Escape goes through reject, which refuses when something is unsaved.
    connect(cancel_, &QPushButton::clicked, this, &NativeTakenTaskEditor::cancel);
    connect(save_, &QPushButton::clicked, this, &NativeTakenTaskEditor::save);
    outer->addWidget(buttons);
    // These must come last. Both end in refresh, which writes to the save, cancel and done widgets
    // without a null check and so needs them to exist.
    showDescription();
    showComments();
}

// On a read-only board an assignee may still save; takenTaskPayload is told about the read-only
// state when the request is built.
bool NativeTakenTaskEditor::canSave() const { return !busy_ && takenTaskDraftValid(draft_) && (!readOnly_ || isMine_); }

bool NativeTakenTaskEditor::mayDismiss() const
{
    // True when a comment was sent from here, for example three held for a task that opened with
    // two. Closing quietly would then leave the opener with the old count, so only Cancel or Save,
    // which report it, may end the editor.
    const bool newComments = context_.task && static_cast<std::int64_t>(comments_.size()) > context_.task->comments;
    return draft_ == initial_ && !busy_ && !newComments;
}

// With {"a", "b", "a"}, toggling "a" leaves {"b"} and toggling "c" appends it. The id must not
// refer to an element of the list itself, as erasing moves the elements while it compares.
void NativeTakenTaskEditor::toggleChoice(std::vector<std::string>& ids, const std::string& id)
{
    // A chosen one loses every occurrence; another is appended.
    if (std::ranges::find(ids, id) != ids.end()) std::erase(ids, id);
    else ids.push_back(id);
    refresh();
}

// Brings the widgets in line with the draft, the error and the busy flag, and is called after each
// change to any of these. It must not trigger the change handlers, since they call it again, so
// ticks are set with signals blocked. Title, column, priority and description text are left alone,
// as their fields are the source of the draft.
void NativeTakenTaskEditor::refresh()
{
    errorLabel_->setText(error_ ? qt(*error_) : QString());
    errorLabel_->setVisible(error_.has_value());
    for (auto* list : {assignees_, labels_}) {
        if (!list) continue;
        const auto& chosen = list == assignees_ ? draft_.assigneeIds : draft_.labelIds;
        // Both setData and setCheckState raise itemChanged, which would toggle the very choice
        // being shown and call refresh again.
        const QSignalBlocker blocker(list);
        for (int row = 0; row < list->count(); ++row) {
            auto* item = list->item(row);
            const bool selected = std::ranges::find(chosen, item->data(idRole).toString().toStdString()) != chosen.end();
            item->setData(Qt::AccessibleDescriptionRole, selected ? QStringLiteral("selected") : QString());
            item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
        }
    }
    date_->setVisible(takenDateFromDayText(draft_.dueDate).has_value());
    {
        // An unblocked change of the tick would run the toggled handler, which replaces the due
        // date with today or clears it.
        const QSignalBlocker blocker(deadline_);
        deadline_->setChecked(!draft_.dueDate.empty());
    }
    // Counted from the draft on each refresh, so the heading follows typing as well as ticking.
    // One of three items done adds "1/3" after the dot; a description without items shows the
    // plain heading.
    const auto [done, total] = takenChecklistProgress(draft_.description);
    auto header = qt(model_.takenLocalized("TAKEN.TASK.DESCRIPTION"));
    if (total > 0) header += QStringLiteral(" ") + middleDot + QStringLiteral(" %1/%2").arg(done).arg(total);
    descriptionHeader_->setText(header);
    // The limit is measured in UTF-16 units, so a character outside the basic plane, such as most
    // emoji, counts as two. The counter appears only above the limit, and only while the text
    // field is the view in use.
    const auto units = DesktopCore::utf16Length(draft_.description);
    descriptionCount_->setText(QStringLiteral("%1/%2").arg(units).arg(takenDescriptionLimit));
    // Also before the sheet is first shown: a task may open over the limit.
    descriptionCount_->setVisible(description_->isVisibleTo(this) && units > takenDescriptionLimit);
    save_->setEnabled(canSave());
    takenShowBusy(save_, busy_, text("COMMON.SAVE"));
    cancel_->setEnabled(!busy_);
    if (send_) send_->setEnabled(!busy_ && takenCommentValid(comment_->toPlainText().toStdString()));
    // The whole form rests while a call runs; a sent comment clears the field, so text typed meanwhile would go.
    if (comment_) comment_->setEnabled(!busy_);
    if (delete_) delete_->setEnabled(!busy_);
    editable_->setEnabled(!readOnly_ && !busy_);
    done_->setEnabled((!readOnly_ || isMine_) && !busy_);
}

// Chooses between the text field and the clickable checklist. The checklist shows only when the
// draft has items and the user has not asked for text. Typing calls refresh but not this method,
// so the view does not switch under the cursor.
void NativeTakenTaskEditor::showDescription()
{
    const auto [done, total] = takenChecklistProgress(draft_.description);
    const bool items = total > 0;
    const bool asText = !items || editingText_;
    descriptionMode_->setVisible(items && !readOnly_);
    descriptionMode_->setIcon(symbolIcon(editingText_ ? "checklist" : "pencil"));
    descriptionMode_->setText(text(editingText_ ? "TAKEN.TASK.CHECKLIST" : "TAKEN.TASK.EDIT_DESCRIPTION"));
    description_->setVisible(asText);
    // Ticking items changes the draft while the field is hidden, so the field is brought up to
    // date when it returns. Equal text is left alone because setPlainText would reset the cursor
    // and the undo history; signals are blocked because the draft already holds this text.
    if (asText && description_->toPlainText() != qt(draft_.description)) {
        const QSignalBlocker blocker(description_);
        description_->setPlainText(qt(draft_.description));
    }
    descriptionHint_->setVisible(!readOnly_ && asText);
    checklist_->setVisible(!asText);
    // Old rows go even when the text view is chosen, so no button remains with an index that later
    // typing could make wrong.
    clearRows(checklistRows_);
    if (!asText)
        for (const auto& line : takenChecklistLines(draft_.description)) {
            if (line.kind == TakenChecklistLine::Kind::text) {
                // Blank lines take no room.
                if (trimmedText(line.text).empty()) continue;
                auto* label = new QLabel(qt(line.text), checklist_);
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                checklistRows_->addWidget(label);
                continue;
            }
            auto* row = new ChecklistItemButton(line.done, qt(trimmedText(line.text)), checklist_);
            row->setObjectName(QStringLiteral("takenChecklistItem:%1").arg(line.index));
            if (line.done) row->setAccessibleDescription(QStringLiteral("selected"));
            // The index and state are copied into the handler because the line is gone when the
            // click comes. They stay right because the rows are rebuilt after each toggle.
            connect(row, &QToolButton::clicked, this, [this, index = line.index, done = line.done] { toggleChecklistLine(index, done); });
            checklistRows_->addWidget(row);
        }
    refresh();
}

// Takes the state the row was showing, rewrites the draft text and rebuilds the rows. The clicked
// button is among those replaced, which is why clearRows puts off its deletion.
void NativeTakenTaskEditor::toggleChecklistLine(std::size_t index, bool done)
{
    draft_.description = takenToggleChecklistItem(draft_.description, index, done);
    showDescription();
}

void NativeTakenTaskEditor::showComments()
{
    if (!commentsSection_) return;
    // Someone who only looks sees the section once there is something to read.
    commentsSection_->setVisible(!readOnly_ || !comments_.empty());
    clearRows(commentRows_);
    // Dutch is the fallback when no language has been chosen.
    const QLocale locale(l10n_.language() ? qt(l10n_.language()->value()) : QStringLiteral("nl"));
    for (const auto& comment : comments_) {
        auto* row = new TakenCommentRow(comment, locale);
        commentRows_->addWidget(row);
    }
    refresh();
}

// The field is checked again here although the button is disabled for unsuitable text. The busy
// flag goes up before the request, so a second click cannot send the comment twice.
void NativeTakenTaskEditor::addComment()
{
    if (!comment_ || !context_.task || busy_) return;
    const auto typed = comment_->toPlainText().toStdString();
    if (!takenCommentValid(typed)) return;
    busy_ = true;
    error_.reset();
    refresh();
    model_.addComment(context_.board.id, context_.task->id, std::string(trimmedText(typed)),
                      [editor = QPointer<NativeTakenTaskEditor>(this)](std::expected<TakenComment, TakenFailure> added) {
                          if (!editor) return;
                          // Lowered before the field is cleared: clearing raises textChanged and
                          // so refresh, which should already see the editor as idle.
                          editor->busy_ = false;
                          if (added) {
                              editor->comments_.push_back(*added);
                              editor->comment_->clear();
                              editor->showComments();
                          } else {
                              // The written text stays in the field.
                              editor->error_ = editor->model_.errorText(added.error());
                              editor->refresh();
                          }
                      });
}

// canSave also covers the busy state, so a repeated click does nothing while a request runs. On
// success the flag stays up until the window closes, which keeps a second save out.
void NativeTakenTaskEditor::save()
{
    if (!canSave()) return;
    busy_ = true;
    error_.reset();
    refresh();
    const auto payload = takenTaskPayload(draft_, context_.task, initial_.columnId, context_.board.personal, readOnly_);
    model_.saveTask(context_.board.id, payload, context_.task ? std::optional(context_.task->id) : std::nullopt,
                    [editor = QPointer<NativeTakenTaskEditor>(this)](std::expected<TakenTask, TakenFailure> saved) {
                        if (!editor) return;
                        if (!saved) {
                            // The sheet stays with the draft as it was, to correct or save again.
                            editor->busy_ = false;
                            editor->error_ = editor->model_.errorText(saved.error());
                            editor->refresh();
                            return;
                        }
                        auto task = *saved;
                        // The comments held here replace the reply's count, so ones just sent are
                        // included. With none held, the count in the reply stands.
                        if (!editor->comments_.empty()) task.comments = static_cast<std::int64_t>(editor->comments_.size());
                        editor->finish(TakenTaskResult{TakenTaskResult::Kind::saved, task, {}});
                    });
}

void NativeTakenTaskEditor::cancel()
{
    if (busy_) return;
    if (context_.task && static_cast<std::int64_t>(comments_.size()) > context_.task->comments) {
        auto task = *context_.task;
        // Comments already sent are stored whatever happens to the draft, so the opener gets the
        // task as it was opened with only the count raised, for example from 2 to 3. The edits
        // themselves are dropped.
        task.comments = static_cast<std::int64_t>(comments_.size());
        return finish(TakenTaskResult{TakenTaskResult::Kind::saved, task, {}});
    }
    finish(std::nullopt);
}

// Does not test canDelete itself; it relies on the button being made only for a task that has it.
void NativeTakenTaskEditor::deleteTask()
{
    if (!context_.task || busy_) return;
    busy_ = true;
    error_.reset();
    refresh();
    model_.deleteTask(context_.board.id, context_.task->id, [editor = QPointer<NativeTakenTaskEditor>(this)](std::expected<void, TakenFailure> deleted) {
        if (!editor) return;
        if (!deleted) {
            editor->busy_ = false;
            editor->error_ = editor->model_.errorText(deleted.error());
            editor->refresh();
            return;
        }
        editor->finish(TakenTaskResult{TakenTaskResult::Kind::deleted, std::nullopt, editor->context_.task->id});
    });
}

// The one way out that reports a result; no value means cancelled. The flag is set before the
// callback, so a nested call reports nothing twice and the close that follows is let through. The
// callback must not delete the editor directly, because the dialog is still used after it.
void NativeTakenTaskEditor::finish(std::optional<TakenTaskResult> result)
{
    if (finished_) return;
    finished_ = true;
    if (onClose_) onClose_(std::move(result));
    // Testing the result after the move is sound: a moved-from optional still tells whether it
    // held a value.
    QDialog::done(result ? QDialog::Accepted : QDialog::Rejected);
}

void NativeTakenTaskEditor::reject()
{
    // Escape closes only what holds nothing unsaved; the opener then hears nothing.
    if (finished_ || mayDismiss()) QDialog::reject();
}

void NativeTakenTaskEditor::closeEvent(QCloseEvent* event)
{
    // The window's close button follows the same rule as Escape. With unsaved edits, a running
    // request or newly sent comments the event is ignored and the window stays open.
    if (finished_ || mayDismiss()) return QDialog::closeEvent(event);
    event->ignore();
}

} // namespace Korvane
