/*
 * Builds and runs the sheet in which a board is created, changed or deleted. The widgets write
 * each user edit straight into a working draft, keyed by id; the rebuild methods go the other way
 * and draw rows from that draft, then end in a refresh that sets the buttons and the hint line.
 * Saving and deleting go through the model asynchronously, with one busy flag that keeps the two
 * from overlapping. On success the result is stored before the dialog is accepted, because closing
 * is the moment it is reported to the opener.
 */
#include "Korvane/Tasks/TakenBoardEditor.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// The length is passed along, so the view need not end in a null byte.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool listed(const std::vector<std::string>& ids, const std::string& id) { return std::ranges::find(ids, id) != ids.end(); }

// Keeps the order and the entries already in people; on a shared id the first one wins. The check
// runs against the growing list, so a repeat within more is dropped too: {a, b} with {b, c, c}
// becomes {a, b, c}.
void appendMissing(std::vector<TakenPerson>& people, const std::vector<TakenPerson>& more)
{
    for (const auto& person : more)
        if (std::ranges::none_of(people, [&](const auto& known) { return known.id == person.id; })) people.push_back(person);
}

// The search of a person list: trimmed, case folded, on name or id.
bool matches(const QString& name, const QString& term)
{
    // An empty or blank term matches everything, which brings all rows back once the search is
    // cleared. The caller passes the row's text, which is the id only for a person without a name.
    const auto wanted = term.trimmed();
    return wanted.isEmpty() || name.contains(wanted, Qt::CaseInsensitive);
}

} // namespace

// Builds the widgets first, then fills the column, label and person rows through the rebuild
// methods, and last asks the model for colleagues. Without a board the sheet creates a new one: no
// archive box, no Delete button, and the default column titles are offered to the draft.
TakenBoardEditor::TakenBoardEditor(TakenModel& model, std::optional<TakenBoard> board, std::vector<TakenPerson> members, L10n& l10n,
                                   QWidget* parent)
    : QDialog(parent), model_(model), board_(std::move(board)), l10n_(l10n), members_(std::move(members))
{
    setObjectName(QStringLiteral("takenBoardEditor"));
    setWindowTitle(qt(text(board_ ? "TAKEN.BOARD.MANAGE" : "TAKEN.BOARD.NEW")));
    resize(560, 720);
    const auto me = model_.overview() ? model_.overview()->me : TakenPerson();
    draft_ = takenBoardDraftFor(board_,
                                {text("TAKEN.BOARD.DEFAULT_COLUMNS.TODO"), text("TAKEN.BOARD.DEFAULT_COLUMNS.DOING"),
                                 text("TAKEN.BOARD.DEFAULT_COLUMNS.DONE")},
                                me.id);
    // Kept apart from the draft, as the owner box may change draft_.ownerId later. It goes along
    // with the save and also decides whether an owner can be picked at all.
    openedOwner_ = draft_.ownerId;
    // Known persons stay listed even when the staff load misses them.
    if (board_) {
        appendMissing(staff_, board_->managers);
        appendMissing(staff_, board_->persons);
    }

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(scroll);
    auto* layout = new QVBoxLayout(form);
    const auto header = [&](const char* key) {
        // The header is rich text because of the bold tags, so the translated text is escaped; a
        // "<" or "&" in it would otherwise be read as markup.
        auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(qt(text(key)).toHtmlEscaped()), form);
        layout->addSpacing(6);
        layout->addWidget(label);
        return label;
    };
    const auto checkList = [&](const char* name) {
        auto* list = new QListWidget(form);
        list->setObjectName(QString::fromLatin1(name));
        list->setMaximumHeight(120);
        layout->addWidget(list);
        return list;
    };

    header("TAKEN.BOARD.NAME");
    title_ = new QLineEdit(qt(draft_.title), form);
    title_->setObjectName(QStringLiteral("takenBoardName"));
    // textEdited fires only on typing, so the setText in setDraft does not write back into the
    // draft.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        draft_.title = typed.toStdString();
        refresh();
    });
    layout->addWidget(title_);

    // Null while the model has no overview; the group, school and department sections are then
    // left out. Used only during construction.
    const auto* overview = model_.overview() ? &*model_.overview() : nullptr;
    // Fills a list of choices and ties it to one id vector. The vector is captured by reference,
    // so it must outlive the list's signals; the callers pass members of draft_, which stay in
    // place even when setDraft assigns a new draft.
    const auto fill = [this](QListWidget* list, const auto& choices, std::vector<std::string>& chosen) {
        for (const auto& choice : choices) {
            auto* item = new QListWidgetItem(qt(choice.name.empty() ? choice.id : choice.name), list);
            item->setData(Qt::UserRole, qt(choice.id));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(listed(chosen, choice.id) ? Qt::Checked : Qt::Unchecked);
        }
        // Connected after the rows are filled, because setting an item's data, flags or check
        // state also emits itemChanged and would edit the ids while they are still being read.
        connect(list, &QListWidget::itemChanged, this, [this, &chosen](QListWidgetItem* item) {
            const auto id = item->data(Qt::UserRole).toString().toStdString();
            // Erasing first keeps an id from being listed twice, since itemChanged can also come
            // without a change of the tick. Ticking again moves an id to the end: {a, b} becomes
            // {b} and then {b, a}.
            std::erase(chosen, id);
            if (item->checkState() == Qt::Checked) chosen.push_back(id);
            refresh();
        });
    };
    if (overview && !overview->availableGroups.empty()) {
        header("TAKEN.BOARD.GROUPS");
        fill(groups_ = checkList("takenBoardGroups"), overview->availableGroups, draft_.groupIds);
    }
    header("TAKEN.BOARD.COLLEAGUES");
    auto* search = new QLineEdit(form);
    search->setObjectName(QStringLiteral("takenBoardPersonSearch"));
    search->setPlaceholderText(qt(text("COMMON.SEARCH")));
    search->setClearButtonEnabled(true);
    layout->addWidget(search);
    persons_ = checkList("takenBoardPersons");
    connect(search, &QLineEdit::textChanged, this, [this](const QString& term) {
        // Only hides rows; the ticks of hidden persons and their ids in the draft stay as they
        // are.
        for (int row = 0; row < persons_->count(); ++row) persons_->item(row)->setHidden(!matches(persons_->item(row)->text(), term));
    });
    // This list is still empty here and is filled by rebuildPeople, which has to block its signals
    // while doing so.
    connect(persons_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        std::erase(draft_.personIds, id);
        if (item->checkState() == Qt::Checked) draft_.personIds.push_back(id);
        refresh();
    });
    if (overview && !overview->availableSchools.empty()) {
        header("TAKEN.BOARD.SCHOOLS");
        fill(schools_ = checkList("takenBoardSchools"), overview->availableSchools, draft_.schoolIds);
    }
    if (overview && !overview->availableDepartments.empty()) {
        header("TAKEN.BOARD.DEPARTMENTS");
        fill(departments_ = checkList("takenBoardDepartments"), overview->availableDepartments, draft_.departmentIds);
    }
    header("TAKEN.BOARD.STUDENT_ACCESS");
    access_ = new QComboBox(form);
    access_->setObjectName(QStringLiteral("takenBoardAccess"));
    // The stored value travels as item data and the shown text comes from its first letter: "geen"
    // gives ACCESS_NONE, "bekijken" gives ACCESS_VIEW and "meewerken" falls through to
    // ACCESS_WORK.
    for (const auto* value : {"geen", "bekijken", "meewerken"}) {
        access_->addItem(qt(text(std::string("TAKEN.BOARD.ACCESS_") + (value[0] == 'g' ? "NONE" : value[0] == 'b' ? "VIEW" : "WORK"))), value);
        if (draft_.studentAccess == value) access_->setCurrentIndex(access_->count() - 1);
    }
    connect(access_, &QComboBox::activated, this, [this](int index) { draft_.studentAccess = access_->itemData(index).toString().toStdString(); });
    layout->addWidget(access_);

    // Only the owner or the creator names managers and an owner.
    const bool owns = !board_ || board_->isOwner;
    // For others managers_, owner_ and ownerLabel_ stay null, which is why rebuildPeople tests the
    // first two before use.
    if (owns) {
        header("TAKEN.BOARD.MANAGERS");
        managers_ = checkList("takenBoardManagers");
        connect(managers_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            const auto id = item->data(Qt::UserRole).toString().toStdString();
            std::erase(draft_.managerIds, id);
            if (item->checkState() == Qt::Checked) draft_.managerIds.push_back(id);
        });
        ownerLabel_ = new QLabel(qt(text("TAKEN.BOARD.OWNER")), form);
        layout->addWidget(ownerLabel_);
        owner_ = new QComboBox(form);
        owner_->setObjectName(QStringLiteral("takenBoardOwner"));
        // activated reports only a choice by the user, so refilling the box in rebuildPeople does
        // not come back here. The rebuild is needed because the owner's row in the manager list is
        // drawn differently.
        connect(owner_, &QComboBox::activated, this, [this](int index) {
            draft_.ownerId = owner_->itemData(index).toString().toStdString();
            rebuildPeople();
        });
        layout->addWidget(owner_);
    }

    header("TAKEN.BOARD.COLUMNS");
    columns_ = new QVBoxLayout;
    layout->addLayout(columns_);
    addColumn_ = new QPushButton(symbolIcon("plus"), qt(text("TAKEN.BOARD.ADD_COLUMN")), form);
    addColumn_->setObjectName(QStringLiteral("takenBoardAddColumn"));
    connect(addColumn_, &QPushButton::clicked, this, [this] {
        // The new column goes before the done ones.
        const auto firstDone = std::ranges::find_if(draft_.columns, [](const auto& column) { return column.isDone; });
        // With columns To do, Doing and a done column, the new one lands at index 2. Without a
        // done column the search gives end() and it is appended. It gets its id at once, as the
        // row handlers find columns by id.
        draft_.columns.insert(firstDone, {takenNewIdentifier(), {}, false});
        rebuildColumns();
    });
    layout->addWidget(addColumn_, 0, Qt::AlignLeading);

    header("TAKEN.BOARD.LABELS");
    labels_ = new QVBoxLayout;
    layout->addLayout(labels_);
    addLabel_ = new QPushButton(symbolIcon("plus"), qt(text("TAKEN.BOARD.ADD_LABEL")), form);
    addLabel_->setObjectName(QStringLiteral("takenBoardAddLabel"));
    connect(addLabel_, &QPushButton::clicked, this, [this] {
        // The existing labels are handed over before the new one is added.
        draft_.labels.push_back(takenNewLabel(draft_.labels));
        rebuildLabels();
    });
    layout->addWidget(addLabel_, 0, Qt::AlignLeading);

    if (board_) {
        archived_ = new QCheckBox(qt(text("TAKEN.BOARD.ARCHIVE")), form);
        archived_->setObjectName(QStringLiteral("takenBoardArchived"));
        archived_->setChecked(draft_.archived);
        connect(archived_, &QCheckBox::toggled, this, [this](bool on) { draft_.archived = on; });
        layout->addSpacing(6);
        layout->addWidget(archived_);
    }
    layout->addStretch(1);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("takenBoardProblem"));
    problem_->setWordWrap(true);
    problem_->setForegroundRole(QPalette::PlaceholderText);
    outer->addWidget(problem_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("takenBoardError"));
    error_->setWordWrap(true);
    auto palette = error_->palette();
    palette.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, this->palette()));
    error_->setPalette(palette);
    error_->hide();
    outer->addWidget(error_);

    auto* buttons = new QDialogButtonBox(this);
    // save() and remove() both report failures in error_, so that label must exist before these
    // buttons can be used.
    if (board_ && board_->isOwner) {
        delete_ = buttons->addButton(qt(text("COMMON.DELETE")), QDialogButtonBox::DestructiveRole);
        delete_->setObjectName(QStringLiteral("takenBoardDelete"));
        connect(delete_, &QPushButton::clicked, this, [this] {
            QMessageBox box(QMessageBox::Warning, qt(text("TAKEN.BOARD.DELETE_TITLE")), qt(text("TAKEN.BOARD.DELETE_MESSAGE")),
                            QMessageBox::NoButton, this);
            auto* confirm = box.addButton(qt(text("COMMON.DELETE")), QMessageBox::DestructiveRole);
            box.addButton(qt(text("COMMON.CANCEL")), QMessageBox::RejectRole);
            box.exec();
            // Only a click on the confirm button deletes; Cancel, Escape or closing the box leaves
            // the board alone.
            if (box.clickedButton() == confirm) remove();
        });
    }
    // reject also ends in done(), so the opener hears of a cancelled sheet as well.
    connect(buttons->addButton(qt(text("COMMON.CANCEL")), QDialogButtonBox::RejectRole), &QPushButton::clicked, this, &QDialog::reject);
    save_ = buttons->addButton(qt(text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("takenBoardSave"));
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &TakenBoardEditor::save);
    outer->addWidget(buttons);

    // These come after save_ is made, since refresh returns early without it and the buttons and
    // hint would not get their first state.
    rebuildColumns();
    rebuildLabels();
    rebuildPeople();
    // The answer may arrive after the sheet is gone, hence the guarded pointer. A failed load is
    // ignored and the board's own persons stay listed.
    model_.loadColleagues([guard = QPointer<TakenBoardEditor>(this), me](std::expected<std::vector<TakenPerson>, TakenFailure> staff) {
        if (!guard || !staff) return;
        auto known = *staff;
        // Loaded staff go first, so their entry wins when an id is in both lists; persons known
        // only from the board follow. Ticks made in the meantime survive, as the rows are redrawn
        // from the draft.
        appendMissing(known, guard->staff_);
        guard->staff_ = std::move(known);
        guard->rebuildPeople();
    });
}

std::string TakenBoardEditor::text(std::string_view key) const { return l10n_.text(key); }

void TakenBoardEditor::setDraft(TakenBoardDraft draft)
{
    draft_ = std::move(draft);
    title_->setText(qt(draft_.title));
    rebuildColumns();
    rebuildLabels();
    rebuildPeople();
}

void TakenBoardEditor::rebuildPeople()
{
    // Without the blocker, setData on a fresh, still unticked item would run the itemChanged
    // handler, which erases that id from draft_.personIds; the lookup below would then find
    // nothing and the tick would be lost.
    const QSignalBlocker blockPersons(persons_);
    persons_->clear();
    const auto me = model_.overview() ? model_.overview()->me : TakenPerson();
    for (const auto& person : staff_) {
        // The user's own row is left out here, but they are added to the manager and owner
        // candidates below.
        if (person.id == me.id) continue;
        auto* item = new QListWidgetItem(qt(person.name.empty() ? person.id : person.name), persons_);
        item->setData(Qt::UserRole, qt(person.id));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(listed(draft_.personIds, person.id) ? Qt::Checked : Qt::Unchecked);
    }
    if (managers_) {
        const QSignalBlocker blockManagers(managers_);
        managers_->clear();
        auto candidates = staff_;
        // An empty id means there is no overview yet, and then there is no user to add.
        if (!me.id.empty()) appendMissing(candidates, {me});
        for (const auto& person : candidates) {
            // Only staff can manage; the owner manages anyway.
            if (!person.id.starts_with("medewerkers/")) continue;
            auto* item = new QListWidgetItem(qt(person.name.empty() ? person.id : person.name), managers_);
            item->setData(Qt::UserRole, qt(person.id));
            // An empty ownerId counts as the current user, so on such a draft it is the user's own
            // row that is treated as the owner's.
            const bool isOwner = person.id == (draft_.ownerId.empty() ? me.id : draft_.ownerId);
            // For the owner the enabled flag is masked out, so the row shows but cannot be ticked.
            // For the others the mask removes nothing.
            item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~(isOwner ? Qt::ItemIsEnabled : Qt::NoItemFlags));
            item->setCheckState(!isOwner && listed(draft_.managerIds, person.id) ? Qt::Checked : Qt::Unchecked);
        }
    }
    if (owner_) {
        owner_->clear();
        std::vector<TakenPerson> owners;
        // With no owner at opening the list stays empty, and the size test below then hides the
        // box and its label.
        if (!openedOwner_.empty()) {
            for (const auto& person : staff_)
                if (person.id.starts_with("medewerkers/")) owners.push_back(person);
            if (!me.id.empty()) appendMissing(owners, {me});
        }
        for (const auto& person : owners) {
            owner_->addItem(qt(person.name.empty() ? person.id : person.name), qt(person.id));
            if (person.id == draft_.ownerId) owner_->setCurrentIndex(owner_->count() - 1);
        }
        // With fewer than two candidates there is nothing to choose.
        owner_->setVisible(owners.size() >= 2);
        ownerLabel_->setVisible(owners.size() >= 2);
    }
    refresh();
}

void TakenBoardEditor::rebuildColumns()
{
    // takeAt hands over the layout item but not its widget, so both are disposed of. The widget
    // goes through deleteLater because one of its own signals may still be running, and is hidden
    // at once so that it does not linger beside the new rows.
    while (auto* item = columns_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& column : draft_.columns) {
        // Made without a parent; adding it to the layout below gives it one.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("takenBoardColumn"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLineEdit(qt(column.title), row);
        name->setPlaceholderText(qt(text("TAKEN.BOARD.COLUMN_NAME")));
        // Captures the id by value and looks the column up on each edit. A reference or index
        // would go stale once a column is inserted or removed; an id no longer present simply
        // changes nothing.
        connect(name, &QLineEdit::textEdited, this, [this, id = column.id](const QString& typed) {
            for (auto& element : draft_.columns)
                if (element.id == id) element.title = typed.toStdString();
            refresh();
        });
        layout->addWidget(name, 1);
        auto* done = new QCheckBox(qt(text("TAKEN.TASK.DONE")), row);
        done->setChecked(column.isDone);
        // Connected after setChecked, so drawing the row does not write to the draft.
        connect(done, &QCheckBox::toggled, this, [this, id = column.id](bool on) {
            for (auto& element : draft_.columns)
                if (element.id == id) element.isDone = on;
            refresh();
        });
        layout->addWidget(done);
        auto* remove = new QToolButton(row);
        remove->setIcon(symbolIcon("trash"));
        remove->setToolTip(qt(text("COMMON.DELETE")));
        connect(remove, &QToolButton::clicked, this, [this, id = column.id] {
            std::erase_if(draft_.columns, [&](const auto& element) { return element.id == id; });
            // Queued, so the rows are replaced after this click handler has returned and not while
            // the clicked button is still in use.
            QMetaObject::invokeMethod(this, &TakenBoardEditor::rebuildColumns, Qt::QueuedConnection);
        });
        layout->addWidget(remove);
        columns_->addWidget(row);
    }
    refresh();
}

void TakenBoardEditor::rebuildLabels()
{
    while (auto* item = labels_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& label : draft_.labels) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("takenBoardLabel"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* colour = new QPushButton(row);
        colour->setObjectName(QStringLiteral("takenBoardLabelColour"));
        const auto rgb = takenColorFromHex(label.color);
        // Each channel is held within 0 to 1 before the colour is made, so 1.2 counts as 1.0. The
        // result colours the button and is the starting colour of the picker.
        const auto fill = QColor::fromRgbF(static_cast<float>(std::clamp(rgb[0], 0.0, 1.0)), static_cast<float>(std::clamp(rgb[1], 0.0, 1.0)),
                                           static_cast<float>(std::clamp(rgb[2], 0.0, 1.0)));
        colour->setFixedSize(28, 24);
        colour->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 4px;").arg(fill.name()));
        colour->setAccessibleName(qt(text("TAKEN.BOARD.LABEL_COLOUR")));
        connect(colour, &QPushButton::clicked, this, [this, id = label.id, fill] {
            // sRGB without alpha, stored as six lower-case digits.
            const auto chosen = QColorDialog::getColor(fill, this, qt(text("TAKEN.BOARD.LABEL_COLOUR")));
            // An invalid colour means the picker was cancelled; the label keeps its colour.
            if (!chosen.isValid()) return;
            for (auto& element : draft_.labels)
                if (element.id == id) element.color = takenHexFromColor(chosen.redF(), chosen.greenF(), chosen.blueF());
            // The rebuild makes a new button with the new fill; the old one keeps the colour it
            // captured. Queued for the same reason as a removal.
            QMetaObject::invokeMethod(this, &TakenBoardEditor::rebuildLabels, Qt::QueuedConnection);
        });
        layout->addWidget(colour);
        auto* name = new QLineEdit(qt(label.title), row);
        name->setPlaceholderText(qt(text("TAKEN.BOARD.LABEL_NAME")));
        connect(name, &QLineEdit::textEdited, this, [this, id = label.id](const QString& typed) {
            for (auto& element : draft_.labels)
                if (element.id == id) element.title = typed.toStdString();
            refresh();
        });
        layout->addWidget(name, 1);
        auto* remove = new QToolButton(row);
        remove->setIcon(symbolIcon("trash"));
        remove->setToolTip(qt(text("COMMON.DELETE")));
        connect(remove, &QToolButton::clicked, this, [this, id = label.id] {
            std::erase_if(draft_.labels, [&](const auto& element) { return element.id == id; });
            QMetaObject::invokeMethod(this, &TakenBoardEditor::rebuildLabels, Qt::QueuedConnection);
        });
        layout->addWidget(remove);
        labels_->addWidget(row);
    }
    refresh();
}

void TakenBoardEditor::refresh()
{
    // Of the widgets used below save_ is created last, so a null here means the sheet is still
    // being built.
    if (!save_) return;
    const auto problem = takenBoardDraftProblem(draft_);
    save_->setEnabled(!problem && !busy_);
    if (delete_) delete_->setEnabled(!busy_);
    // The button goes off on reaching the limit, and a removal turns it on again through the
    // rebuild.
    addColumn_->setEnabled(draft_.columns.size() < takenColumnLimit);
    addLabel_->setEnabled(draft_.labels.size() < takenLabelLimit);
    const char* key = nullptr;
    // Picks the hint for the first problem reported. An empty name disables Save but shows no
    // hint, so a new sheet does not open with a complaint; a name that is filled in yet refused
    // shows NAME_RULE, as does any problem not named here.
    if (problem == TakenDraftProblem::tooManyColumns) key = "TAKEN.BOARD.TOO_MANY_COLUMNS";
    else if (problem == TakenDraftProblem::tooManyLabels) key = "TAKEN.BOARD.TOO_MANY_LABELS";
    else if (problem == TakenDraftProblem::noOpenColumn || problem == TakenDraftProblem::noColumns) key = "TAKEN.BOARD.NEEDS_OPEN_COLUMN";
    else if (problem && !(problem == TakenDraftProblem::title && draft_.title.empty())) key = "TAKEN.BOARD.NAME_RULE";
    problem_->setText(key ? qt(text(key)) : QString());
    problem_->setVisible(key != nullptr);
}

void TakenBoardEditor::save()
{
    // Checked again here and not left to the disabled button, so a direct call cannot start a
    // second request or send a draft with a problem.
    if (busy_ || takenBoardDraftProblem(draft_)) return;
    busy_ = true;
    error_->hide();
    refresh();
    // A missing id tells the model that the board is new. The owner from opening goes along beside
    // the draft, which may name another one by now.
    model_.saveBoard(draft_, board_ ? std::optional(board_->id) : std::nullopt, openedOwner_,
                     [guard = QPointer<TakenBoardEditor>(this)](std::expected<std::string, TakenFailure> id) {
                         if (!guard) return;
                         guard->busy_ = false;
                         if (!id) {
                             // A refused save keeps the sheet and the draft.
                             guard->error_->setText(qt(guard->model_.errorText(id.error())));
                             guard->error_->show();
                             // busy_ is cleared before this, otherwise Save would stay disabled
                             // and the user could not try again.
                             guard->refresh();
                             return;
                         }
                         // Set before accept(), which runs done() and passes result_ on. The id
                         // comes from the answer, since a new board has none in board_.
                         guard->result_ = TakenBoardResult{TakenBoardResult::Kind::saved, *id};
                         guard->accept();
                     });
}

void TakenBoardEditor::remove()
{
    // Shares busy_ with save(), so a delete does not start while a save is running, nor the
    // reverse.
    if (busy_ || !board_) return;
    busy_ = true;
    error_->hide();
    refresh();
    model_.deleteBoard(board_->id, [guard = QPointer<TakenBoardEditor>(this)](std::expected<void, TakenFailure> outcome) {
        if (!guard) return;
        guard->busy_ = false;
        if (!outcome) {
            guard->error_->setText(qt(guard->model_.errorText(outcome.error())));
            guard->error_->show();
            guard->refresh();
            return;
        }
        guard->result_ = TakenBoardResult{TakenBoardResult::Kind::deleted, guard->board_->id};
        guard->accept();
    });
}

// Both accept() and reject() pass through here, which makes it the one place where the opener is
// told.
void TakenBoardEditor::done(int result)
{
    QDialog::done(result);
    // The callback is taken out of onClose_ before it is called, so a second done(), even from
    // within the callback, does not report again. Without a callback nothing happens.
    if (auto onClose = std::exchange(onClose_, {})) onClose(result_);
}

} // namespace Korvane
