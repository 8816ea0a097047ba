// How the board editor lays out its sharing, people, columns and labels, and saves or deletes.

#include "Korvane/Tasks/NativeTakenBoardEditor.h"

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Tasks/TakenBusyButton.h"
#include "Korvane/Tasks/TakenChoiceRow.h"
#include "Korvane/Tasks/TakenPersonPicker.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// Linear search that keeps the order of the id lists. Every tick shown for a group, school,
// department or manager comes from this test on the draft, and an empty list simply gives false.
bool listed(const std::vector<std::string>& ids, const std::string& id) { return std::ranges::find(ids, id) != ids.end(); }

} // namespace

// Builds the widgets top to bottom, connects each to the draft, and fills the column, label and
// people rows last through the three rebuild methods. Widgets hold no state of their own: a
// handler writes to draft_ and calls refresh(), or a rebuild method that ends in refresh().
// Sections that do not apply are not created, so later methods test picker_, managers_, owner_ and
// personSummary_ before using them.
NativeTakenBoardEditor::NativeTakenBoardEditor(NativeTakenModel& model, TakenBoardContext context, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), context_(std::move(context)), l10n_(l10n)
{
    setObjectName(QStringLiteral("takenBoardEditor"));
    setWindowTitle(qt(text(context_.board ? "TAKEN.BOARD.EDIT_TITLE" : "TAKEN.BOARD.NEW_TITLE")));
    setMinimumSize(520, 560);
    resize(560, 640);
    // Everything from the context: the model's overview may have gone or changed since it was made.
    const auto& me = context_.me;
    // Without a current user the id is empty, and the draft is then made with an empty own id.
    const std::string ownId = me ? me->id : std::string();
    initial_ = takenBoardDraftFor(context_.board,
                                  takenDefaultColumns({l10n_.storedLanguageText("TAKEN.BOARD.DEFAULT_COLUMNS.TODO"),
                                                       l10n_.storedLanguageText("TAKEN.BOARD.DEFAULT_COLUMNS.DOING"),
                                                       l10n_.storedLanguageText("TAKEN.BOARD.DEFAULT_COLUMNS.DONE")}),
                                  ownId);
    // The form edits only draft_; initial_ keeps the opening state.
    draft_ = initial_;
    // Kept apart from draft_.ownerId, which the owner box overwrites. save() passes it beside the
    // draft, so both the owner at opening and the chosen one reach the model.
    openedOwner_ = initial_.ownerId;
    staff_ = takenStaffMembers(context_.members);
    // Only a draft that opened with an owner (a board the user owns) may hand it on.
    if (!openedOwner_.empty()) owners_ = takenOwnerChoices(context_.members, me);
    if (context_.board) knownPersons_ = context_.board->persons;

    // What the board is shared with stays listed even when the offer no longer holds it.
    const auto groups = takenGroupChoices(context_.availableGroups, context_.board);
    // Working copies: the board's own targets are added to these, while context_ keeps the plain
    // offer that the next test reads.
    std::vector<TakenTarget> schools = context_.availableSchools;
    std::vector<TakenTarget> departments = context_.availableDepartments;
    if (context_.board) {
        schools = appendMissingById(std::move(schools), context_.board->schools);
        departments = appendMissingById(std::move(departments), context_.board->departments);
    }
    // Decides on the link to colleagues, the picker and the school and department lists together.
    // A new board has no persons yet, so there only the offered schools count.
    const bool sharesWithStaff = !context_.availableSchools.empty() || (context_.board && !context_.board->persons.empty());

    auto* outer = new QVBoxLayout(this);
    // The error line sits outside the scroll area, so a refused save is visible however far the
    // form is scrolled.
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("takenBoardError"));
    error_->setWordWrap(true);
    auto palette = error_->palette();
    // This palette is used again further down for the notice about open columns, which gives both
    // the same error colour.
    palette.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, this->palette()));
    error_->setPalette(palette);
    error_->hide();
    outer->addWidget(error_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget(scroll);
    auto* layout = new QVBoxLayout(form_);
    // Takes text that is already translated. The bold tags make the label rich text, so the words
    // are escaped first: "A & B" goes in as "A &amp; B" and still reads "A & B".
    const auto headerText = [&](const std::string& shown) {
        auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(qt(shown).toHtmlEscaped()), form_);
        layout->addSpacing(6);
        layout->addWidget(label);
        return label;
    };
    // The variant for a plain key; the schools heading skips it because schoolsHeader() returns
    // finished text.
    const auto header = [&](const std::string& key) { return headerText(text(key)); };
    const auto footer = [&](const char* key) {
        auto* label = new QLabel(qt(text(key)), form_);
        label->setWordWrap(true);
        label->setForegroundRole(QPalette::PlaceholderText);
        auto font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        layout->addWidget(label);
    };
    const auto checkList = [&](const char* name) {
        auto* list = takenChoiceList(form_);
        list->setObjectName(QString::fromLatin1(name));
        layout->addWidget(list);
        return list;
    };

    title_ = new QLineEdit(qt(draft_.title), form_);
    title_->setObjectName(QStringLiteral("takenBoardName"));
    title_->setPlaceholderText(qt(model_.takenLocalized("TAKEN.BOARD.NAME")));
    title_->setAccessibleName(title_->placeholderText());
    // textEdited fires only for typing, not for setText(), so setDraft() can fill the field
    // without this handler writing back into the draft.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        draft_.title = typed.toStdString();
        refresh();
    });
    layout->addWidget(title_);

    // `tap` hears the row's id and whether it showed as selected before the tap.
    const auto fill = [this](QListWidget* list, const auto& choices, std::vector<std::string> TakenBoardDraft::* chosen, auto tap) {
        for (const auto& choice : choices) {
            auto* item = new QListWidgetItem(qt(choice.name.empty() ? choice.id : choice.name), list);
            // The handlers find a choice by this id, since the visible text may be a name, or the
            // id itself when the name is empty.
            item->setData(Qt::UserRole, qt(choice.id));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(listed(draft_.*chosen, choice.id) ? Qt::Checked : Qt::Unchecked);
        }
        takenFitChoiceList(list, 6);
        // Connected after the rows are filled, because setting a check state also emits
        // itemChanged and would toggle the draft while it is being shown. The signal comes after
        // the change, so the earlier state is the opposite of the current one: a row that is now
        // ticked passes false and its id is added, a row now unticked passes true and its id is
        // removed.
        connect(list, &QListWidget::itemChanged, this, [this, tap](QListWidgetItem* item) {
            tap(item->data(Qt::UserRole).toString().toStdString(), item->checkState() != Qt::Checked);
            refresh();
        });
    };
    if (!groups.empty()) {
        header("TAKEN.BOARD.SHARE_WITH");
        // The list is created and stored in groups_ within the call, so groups_ is only set when
        // there is at least one group to show.
        fill(groups_ = checkList("takenBoardGroups"), groups, &TakenBoardDraft::groupIds,
             [this](const std::string& id, bool shown) { toggleGroup(id, shown); });
        footer("TAKEN.BOARD.SHARE_HINT");
    }
    if (sharesWithStaff) {
        // A link to the page of colleagues: its name, and under it who is chosen.
        personsLink_ = new QPushButton(form_);
        personsLink_->setObjectName(QStringLiteral("takenBoardPersonsLink"));
        personsLink_->setFlat(true);
        // Push buttons in a dialog are auto-default, so this one would take Enter while it has the
        // focus. Switched off, Enter stays with Save, the default button.
        personsLink_->setAutoDefault(false);
        personsLink_->setMinimumHeight(32);
        personsLink_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* linkLines = new QVBoxLayout(personsLink_);
        linkLines->setContentsMargins(6, 4, 6, 4);
        linkLines->setSpacing(2);
        auto* linkRow = new QHBoxLayout;
        auto* linkTitle = new QLabel(qt(text("TAKEN.BOARD.SHARE_PERSONS")), personsLink_);
        // The labels lie on top of the button; without this attribute they would be what the mouse
        // hits instead of the button. The chevron and the summary need it for the same reason.
        linkTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        linkRow->addWidget(linkTitle, 1);
        auto* chevron = new QLabel(personsLink_);
        // The chevron points in the reading direction, so it is mirrored for right-to-left
        // languages.
        showSymbol(chevron, layoutDirection() == Qt::RightToLeft ? "chevron.left" : "chevron.right", 12, QPalette::PlaceholderText);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        linkRow->addWidget(chevron);
        linkLines->addLayout(linkRow);
        personSummary_ = new QLabel(personsLink_);
        personSummary_->setObjectName(QStringLiteral("takenBoardPersonSummary"));
        personSummary_->setWordWrap(true);
        personSummary_->setForegroundRole(QPalette::PlaceholderText);
        personSummary_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto caption = personSummary_->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        personSummary_->setFont(caption);
        linkLines->addWidget(personSummary_);
        // The button has no text of its own, only child labels, so a screen reader needs the name
        // set here.
        personsLink_->setAccessibleName(linkTitle->text());
        connect(personsLink_, &QPushButton::clicked, this, &NativeTakenBoardEditor::openPersons);
        layout->addSpacing(6);
        layout->addWidget(personsLink_);

        // The page of colleagues, over the form while it is open.
        picker_ = new TakenPersonPicker(knownPersons_, draft_.personIds,
                                        {.load = [this](auto done) { model_.loadColleagues(std::move(done)); },
                                         .errorText = [this](const TakenFailure& failure) { return model_.errorText(failure); },
                                         .searchPrompt = model_.takenLocalized("KENNISBANK.SEARCH"),
                                         .backTitle = windowTitle()},
                                        l10n_, this);
        picker_->hide();
        connect(picker_->backButton(), &QToolButton::clicked, this, &NativeTakenBoardEditor::closePersons);
        // A change in the picker must reach both the summary under the link and the state of Save.
        connect(picker_, &TakenPersonPicker::changed, this, [this] {
            showPersonSummary();
            refresh();
        });
        if (!schools.empty()) {
            headerText(schoolsHeader());
            // Unlike groups, schools and departments ignore the earlier state of the row and let
            // toggleTarget() decide from the draft.
            fill(schools_ = checkList("takenBoardSchools"), schools, &TakenBoardDraft::schoolIds,
                 [this](const std::string& id, bool) { toggleTarget(id, &TakenBoardDraft::schoolIds); });
        }
        if (!departments.empty()) {
            header("TAKEN.BOARD.SHARE_DEPARTMENTS");
            fill(departments_ = checkList("takenBoardDepartments"), departments, &TakenBoardDraft::departmentIds,
                 [this](const std::string& id, bool) { toggleTarget(id, &TakenBoardDraft::departmentIds); });
        }
    }
    // Pupils' access matters only while a group is ticked; unticking keeps the stored choice.
    accessSection_ = new QWidget(form_);
    auto* accessLayout = new QVBoxLayout(accessSection_);
    accessLayout->setContentsMargins(0, 0, 0, 0);
    accessLayout->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(qt(text("TAKEN.BOARD.STUDENT_ACCESS")).toHtmlEscaped()), accessSection_));
    access_ = new QComboBox(accessSection_);
    access_->setObjectName(QStringLiteral("takenBoardAccess"));
    access_->setAccessibleName(qt(text("TAKEN.BOARD.STUDENT_ACCESS")));
    // The first of each pair is the value kept in the draft and the second the key of its visible
    // text, so the stored value does not depend on the interface language.
    for (const auto& [value, key] : {std::pair{"geen", "TAKEN.BOARD.STUDENT_NONE"}, std::pair{"bekijken", "TAKEN.BOARD.STUDENT_VIEW"},
                                     std::pair{"meewerken", "TAKEN.BOARD.STUDENT_EDIT"}}) {
        access_->addItem(qt(text(key)), QString::fromLatin1(value));
        // The item just added is the last one: after adding "bekijken" the count is 2, so index 1
        // is selected.
        if (draft_.studentAccess == value) access_->setCurrentIndex(access_->count() - 1);
    }
    // activated fires only when the user picks an entry, so selecting the stored value above does
    // not count as an edit.
    connect(access_, &QComboBox::activated, this, [this](int index) {
        draft_.studentAccess = access_->itemData(index).toString().toStdString();
        refresh();
    });
    accessLayout->addWidget(access_);
    layout->addSpacing(6);
    layout->addWidget(accessSection_);

    // Only the owner or the creator names managers and an owner.
    const bool owns = !context_.board || context_.board->isOwner;
    if (owns && !staff_.empty()) {
        header("TAKEN.BOARD.MANAGERS");
        managers_ = checkList("takenBoardManagers");
        // Connected while the list is still empty. rebuildPeople() fills it later and blocks its
        // signals meanwhile, so only a user's tick arrives here.
        connect(managers_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            const auto id = item->data(Qt::UserRole).toString().toStdString();
            // The earlier state is read from the draft instead of the row. An owner is never shown
            // ticked, even when listed as a manager, hence the second half of the test.
            toggleManager(id, listed(draft_.managerIds, id) && id != draft_.ownerId);
            // Queued, because rebuildPeople() clears this list and would delete the item whose
            // change is still being reported.
            QMetaObject::invokeMethod(this, &NativeTakenBoardEditor::rebuildPeople, Qt::QueuedConnection);
        });
        footer("TAKEN.BOARD.MANAGERS_HINT");
    }
    // With fewer than two candidates there is nothing to hand over. owners_ stays empty for a
    // draft that opened without an owner, so the box is absent there too.
    if (owners_.size() >= 2) {
        ownerLabel_ = new QLabel(qt(text("TAKEN.BOARD.OWNER")), form_);
        layout->addSpacing(6);
        layout->addWidget(ownerLabel_);
        owner_ = new QComboBox(form_);
        owner_->setObjectName(QStringLiteral("takenBoardOwner"));
        owner_->setAccessibleName(ownerLabel_->text());
        for (const auto& person : owners_) owner_->addItem(qt(person.name.empty() ? person.id : person.name), qt(person.id));
        // The rebuild can run at once, since it does not remove this box. It moves the disabled
        // row in the managers list from the old owner to the new one.
        connect(owner_, &QComboBox::activated, this, [this](int index) {
            draft_.ownerId = owner_->itemData(index).toString().toStdString();
            rebuildPeople();
        });
        layout->addWidget(owner_);
        footer("TAKEN.BOARD.TRANSFER_HINT");
    }

    header("TAKEN.BOARD.COLUMNS");
    // An empty layout that holds the place of the rows; rebuildColumns() fills it and empties it
    // again without touching the rest of the form.
    columns_ = new QVBoxLayout;
    layout->addLayout(columns_);
    addColumn_ = new QPushButton(symbolIcon("plus"), qt(text("TAKEN.BOARD.ADD_COLUMN")), form_);
    addColumn_->setObjectName(QStringLiteral("takenBoardAddColumn"));
    connect(addColumn_, &QPushButton::clicked, this, &NativeTakenBoardEditor::addColumn);
    layout->addWidget(addColumn_, 0, Qt::AlignLeading);
    // The section's footer: red while no column is left open.
    openColumnNotice_ = new QLabel(qt(text("TAKEN.BOARD.NEEDS_OPEN_COLUMN")), form_);
    openColumnNotice_->setObjectName(QStringLiteral("takenBoardOpenColumnNotice"));
    openColumnNotice_->setWordWrap(true);
    openColumnNotice_->setPalette(palette);
    layout->addWidget(openColumnNotice_);

    header("TAKEN.TASK.LABELS");
    labels_ = new QVBoxLayout;
    layout->addLayout(labels_);
    addLabel_ = new QPushButton(symbolIcon("plus"), qt(text("TAKEN.BOARD.ADD_LABEL")), form_);
    addLabel_->setObjectName(QStringLiteral("takenBoardAddLabel"));
    // This button is not part of a label row, so the rows can be rebuilt straight from its click.
    // The existing labels are passed along when the new one is made.
    connect(addLabel_, &QPushButton::clicked, this, [this] {
        draft_.labels.push_back(takenNewLabel(draft_.labels));
        rebuildLabels();
    });
    layout->addWidget(addLabel_, 0, Qt::AlignLeading);

    if (context_.board) {
        archived_ = new QCheckBox(qt(text("TAKEN.BOARD.ARCHIVE")), form_);
        archived_->setObjectName(QStringLiteral("takenBoardArchived"));
        // Set before the signal is connected, so showing the stored state does not run the
        // handler.
        archived_->setChecked(draft_.archived);
        connect(archived_, &QCheckBox::toggled, this, [this](bool on) {
            draft_.archived = on;
            refresh();
        });
        layout->addSpacing(6);
        layout->addWidget(archived_);
    }
    if (context_.board && context_.board->isOwner) {
        delete_ = new QPushButton(qt(text("COMMON.DELETE")), form_);
        delete_->setObjectName(QStringLiteral("takenBoardDelete"));
        connect(delete_, &QPushButton::clicked, this, [this] {
            const auto heading = qt(text("TAKEN.BOARD.DELETE_TITLE"));
            // The title stands in the box too: a window title alone is not shown by every window manager.
            QMessageBox box(QMessageBox::Warning, heading, heading, QMessageBox::NoButton, this);
            box.setInformativeText(qt(model_.takenLocalized("TAKEN.BOARD.DELETE_MESSAGE", {{"title", context_.board->title}})));
            auto* confirm = box.addButton(qt(text("COMMON.DELETE")), QMessageBox::DestructiveRole);
            // Cancel is the default button, so pressing Enter at once does not delete the board.
            box.setDefaultButton(box.addButton(qt(text("COMMON.CANCEL")), QMessageBox::RejectRole));
            box.exec();
            // Only the delete button itself leads to remove(); closing the box in any other way
            // leaves the board alone.
            if (box.clickedButton() == confirm) remove();
        });
        layout->addSpacing(6);
        layout->addWidget(delete_, 0, Qt::AlignLeading);
    }
    layout->addStretch(1);
    scroll->setWidget(form_);
    outer->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(qt(text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("takenBoardCancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // A save or delete that is running cannot be cancelled from here; its reply closes the
        // dialog or shows the error.
        if (busy_) return;
        // Cancel drops the changes; only the sheet's own close asks the draft to be unchanged.
        cancelling_ = true;
        reject();
    });
    save_ = buttons->addButton(qt(text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("takenBoardSave"));
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &NativeTakenBoardEditor::save);
    outer->addWidget(buttons);

    // These three are hidden and shown as one page. The picker shares the same outer layout and
    // takes their place while it is open.
    formPage_ = {error_, scroll, buttons};
    if (picker_) outer->addWidget(picker_, 1);
    // The rebuilds come last because each ends in refresh(), which uses widgets made throughout
    // the constructor, among them save_, cancel_ and addLabel_.
    rebuildColumns();
    rebuildLabels();
    rebuildPeople();
}

// Swaps the form for the page of colleagues inside the same dialog. The picker is shown and its
// rows are rebuilt from the current choice before the visit begins.
void NativeTakenBoardEditor::openPersons()
{
    if (!picker_) return;
    for (auto* widget : formPage_) widget->hide();
    picker_->show();
    picker_->rebuild();
    picker_->beginVisit();
}

// These four pass on the picker's state and give null or false on a board without sharing with
// staff, where no picker exists.
QListWidget* NativeTakenBoardEditor::personList() const { return picker_ ? picker_->list() : nullptr; }
QLabel* NativeTakenBoardEditor::personError() const { return picker_ ? picker_->errorLabel() : nullptr; }
bool NativeTakenBoardEditor::personsLoaded() const { return picker_ && picker_->loaded(); }
bool NativeTakenBoardEditor::personsLoading() const { return picker_ && picker_->loading(); }

void NativeTakenBoardEditor::closePersons()
{
    // isVisibleTo(this) asks whether the picker would show within the dialog, so the answer also
    // holds while the dialog itself is hidden. When the form is already showing, nothing changes
    // and the focus stays where it is.
    if (!picker_ || !picker_->isVisibleTo(this)) return;
    picker_->hide();
    for (auto* widget : formPage_) widget->show();
    // The error line shows only with an error in it.
    error_->setVisible(!error_->text().isEmpty());
    // The focus returns to the link the page was opened from, so keyboard users go on where they
    // left.
    if (personsLink_) personsLink_->setFocus();
}

std::string NativeTakenBoardEditor::text(std::string_view key) const { return l10n_.text(key); }

// Replaces the draft from code instead of through the fields. The rows for columns, labels and
// people are made anew because their handlers carry ids and positions of the old draft.
void NativeTakenBoardEditor::setDraft(TakenBoardDraft draft)
{
    draft_ = std::move(draft);
    title_->setText(qt(draft_.title));
    rebuildColumns();
    rebuildLabels();
    rebuildPeople();
}

void NativeTakenBoardEditor::rebuildPersons()
{
    if (!picker_) return;
    picker_->rebuild();
    showPersonSummary();
}

// Whether the line shows depends on the chosen ids and not on the text, so it is hidden exactly
// when no one is chosen.
void NativeTakenBoardEditor::showPersonSummary()
{
    if (!personSummary_) return;
    personSummary_->setText(qt(personsSummary()));
    personSummary_->setVisible(!draft_.personIds.empty());
}

// Follows what the row showed before the tap. With groups a and b, a tap on a ticked a leaves b; a
// tap on an unticked c gives a, b, c. Erasing removes every copy of the id.
void NativeTakenBoardEditor::toggleGroup(const std::string& id, bool shownSelected)
{
    if (shownSelected) std::erase(draft_.groupIds, id);
    else draft_.groupIds.push_back(id);
}

// One method serves both schoolIds and departmentIds through the member pointer. It flips whatever
// the draft holds now, so calling it twice with the same id restores the selection, though the id
// may move to the end.
void NativeTakenBoardEditor::toggleTarget(const std::string& id, std::vector<std::string> TakenBoardDraft::* ids)
{
    auto& chosen = draft_.*ids;
    if (listed(chosen, id)) std::erase(chosen, id);
    else chosen.push_back(id);
}

void NativeTakenBoardEditor::toggleManager(const std::string& id, bool shownSelected)
{
    if (shownSelected) std::erase(draft_.managerIds, id);
    else draft_.managerIds.push_back(id);
}

// Names appear in the order of knownPersons_, not in the order of choosing: with A, B and C known
// and C then A chosen, the text is "A, C". A chosen id without a known person adds nothing.
std::string NativeTakenBoardEditor::personsSummary() const
{
    std::string summary;
    for (const auto& person : knownPersons_) {
        if (!listed(draft_.personIds, person.id)) continue;
        if (!summary.empty()) summary += ", ";
        summary += person.name;
    }
    return summary;
}

std::string NativeTakenBoardEditor::schoolsHeader() const
{
    return text(NativeBrand::current().isSchool() ? "TAKEN.BOARD.SHARE_SCHOOLS" : "TAKEN.BOARD.SHARE_LOCATIONS");
}

// Brings everything that depends on persons, managers and the owner back in line with the draft.
// It is safe to call with any of those sections absent.
void NativeTakenBoardEditor::rebuildPeople()
{
    rebuildPersons();
    if (managers_) {
        // Clearing and refilling emits itemChanged. Unblocked, that would toggle managers in the
        // draft and queue yet another rebuild.
        const QSignalBlocker blockManagers(managers_);
        managers_->clear();
        for (const auto& person : staff_) {
            auto* item = new QListWidgetItem(qt(person.name.empty() ? person.id : person.name), managers_);
            item->setData(Qt::UserRole, qt(person.id));
            // The owner manages anyway: no tick, and no way to untick.
            const bool isOwner = person.id == draft_.ownerId;
            // For the owner the enabled flag is masked out. For others the mask is built from
            // NoItemFlags, so it removes nothing.
            item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~(isOwner ? Qt::ItemIsEnabled : Qt::NoItemFlags));
            // The owner's id may remain in managerIds while its tick is hidden. If the owner is
            // changed to a manager and then back, that manager's tick returns.
            item->setCheckState(!isOwner && listed(draft_.managerIds, person.id) ? Qt::Checked : Qt::Unchecked);
        }
        takenFitChoiceList(managers_, 6);
    }
    if (owner_) {
        // An owner who is not among the choices gives -1, which leaves the box without a
        // selection. Setting the index from code does not emit activated, so the draft is not
        // changed.
        const auto found = owner_->findData(qt(draft_.ownerId));
        owner_->setCurrentIndex(found);
    }
    refresh();
}

void NativeTakenBoardEditor::addColumn()
{
    // The new column starts with a fresh id, no title and not marked as done, so it counts as an
    // open column at once.
    draft_.columns.push_back({takenNewIdentifier(), {}, false});
    rebuildColumns();
}

// The buttons are off at the ends; a stale index still moves nothing.
void NativeTakenBoardEditor::moveColumnUp(std::size_t index)
{
    // The zero test comes first because the index is unsigned and index - 1 would wrap round. With
    // three columns, index 2 swaps with 1, while 0 and 3 do nothing.
    if (index == 0 || index >= draft_.columns.size()) return;
    std::swap(draft_.columns[index], draft_.columns[index - 1]);
    // The clicked arrow sits in a row that the rebuild throws away, so the rebuild waits until the
    // click has been handled.
    QMetaObject::invokeMethod(this, &NativeTakenBoardEditor::rebuildColumns, Qt::QueuedConnection);
}

void NativeTakenBoardEditor::moveColumnDown(std::size_t index)
{
    // Written as a sum so that an empty list is covered too: 0 + 1 >= 0 returns, whereas size() -
    // 1 would wrap.
    if (index + 1 >= draft_.columns.size()) return;
    std::swap(draft_.columns[index], draft_.columns[index + 1]);
    QMetaObject::invokeMethod(this, &NativeTakenBoardEditor::rebuildColumns, Qt::QueuedConnection);
}

void NativeTakenBoardEditor::deleteColumn(const TakenColumn& column)
{
    // Removes every column with this id, copies included, as one row stands for all of them.
    std::erase_if(draft_.columns, [&](const auto& element) { return element.id == column.id; });
    QMetaObject::invokeMethod(this, &NativeTakenBoardEditor::rebuildColumns, Qt::QueuedConnection);
}

// Gives a getter and a setter for one column that search by id on each call. Rows live longer than
// positions in the vector: a move or an insertion would make a kept pointer or index refer to
// another column or to freed memory.
NativeTakenBoardEditor::ColumnAccessor NativeTakenBoardEditor::columnAccessor(const std::string& id)
{
    const auto first = [this, id] { return std::ranges::find(draft_.columns, id, &TakenColumn::id); };
    return {[this, id, first] {
                const auto found = first();
                // When the column is gone the getter gives a blank one with the same id, and the
                // setter below then drops the change instead of adding the column again.
                return found == draft_.columns.end() ? TakenColumn{id, {}, false} : *found;
            },
            [this, first](const TakenColumn& value) {
                const auto found = first();
                if (found == draft_.columns.end()) return;
                *found = value;
                // Only the derived state is updated. Rebuilding the rows here would take away the
                // field the user is typing in.
                refresh();
            }};
}

void NativeTakenBoardEditor::rebuildColumns()
{
    // Taking an item out of a layout hands over ownership, so the item is deleted here. Its widget
    // is deleted later, as it may still be handling an event, and is hidden at once so that old
    // and new rows do not show together.
    while (auto* item = columns_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // A row stands for an id: it shows and edits the first column carrying it, even when the board holds copies.
    for (const auto& shown : draft_.columns) {
        const auto& id = shown.id;
        // The position of the first column with this id, which copies share. For ids a, b, a the
        // third row gets index 0, so its arrows act on the first a.
        const auto index =
            static_cast<std::size_t>(std::ranges::find(draft_.columns, id, &TakenColumn::id) - draft_.columns.begin());
        const auto column = columnAccessor(id).get();
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("takenBoardColumn"));
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        auto* name = new QLineEdit(qt(column.title), row);
        name->setPlaceholderText(qt(text("TAKEN.BOARD.COLUMN_NAME")));
        // The column is read again at each keystroke and only its title replaced, so a done mark
        // set since the row was built is kept. The check box below does the same the other way
        // round.
        connect(name, &QLineEdit::textEdited, this, [this, id](const QString& typed) {
            const auto accessor = columnAccessor(id);
            auto changed = accessor.get();
            changed.title = typed.toStdString();
            accessor.set(changed);
        });
        lines->addWidget(name);
        auto* layout = new QHBoxLayout;
        layout->setSpacing(0);
        auto* done = new QCheckBox(qt(text("TAKEN.BOARD.DONE_COLUMN")), row);
        auto small = done->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        done->setFont(small);
        // Checked before the signal is connected, so building a row does not write to the draft.
        done->setChecked(column.isDone);
        connect(done, &QCheckBox::toggled, this, [this, id](bool on) {
            const auto accessor = columnAccessor(id);
            auto changed = accessor.get();
            changed.isDone = on;
            accessor.set(changed);
        });
        layout->addWidget(done, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        const auto button = [&](const char* symbol, const std::string& label) {
            auto* action = new QToolButton(row);
            action->setIcon(symbolIcon(symbol));
            action->setAutoRaise(true);
            action->setMinimumSize(44, 44);
            action->setAccessibleName(qt(label));
            action->setToolTip(action->accessibleName());
            layout->addWidget(action, 0, Qt::AlignVCenter);
            return action;
        };
        // The order of the columns is the board's, left to right.
        for (const int step : {-1, 1}) {
            auto* move = button(step < 0 ? "arrow.up" : "arrow.down", text(step < 0 ? "TAKEN.BOARD.MOVE_UP" : "TAKEN.BOARD.MOVE_DOWN"));
            move->setObjectName(QString::fromLatin1(step < 0 ? "takenBoardColumnUp" : "takenBoardColumnDown"));
            // With three columns, index 0 has only the down arrow on, since 0 > 0 fails and 1 < 3
            // holds; index 2 has only the up arrow, since 3 < 3 fails.
            move->setEnabled(step < 0 ? index > 0 : index + 1 < draft_.columns.size());
            // The index is fixed when the row is built. A second click before the queued rebuild
            // may therefore carry an old position, which the range tests in the move methods keep
            // within the list.
            connect(move, &QToolButton::clicked, this,
                    [this, index, step] { step < 0 ? moveColumnUp(index) : moveColumnDown(index); });
        }
        // A board keeps at least one column.
        auto* remove = button("trash", text("COMMON.DELETE"));
        remove->setObjectName(QStringLiteral("takenBoardColumnDelete"));
        remove->setEnabled(draft_.columns.size() != 1);
        // The handler holds its own copy of the column. A reference into the draft would change
        // under the comparison while the erase shifts elements.
        connect(remove, &QToolButton::clicked, this, [this, column] { deleteColumn(column); });
        lines->addLayout(layout);
        columns_->addWidget(row);
    }
    refresh();
}

void NativeTakenBoardEditor::rebuildLabels()
{
    while (auto* item = labels_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // A row stands for an id: it shows and edits the first label carrying it, even when the board holds copies.
    const auto firstLabel = [this](const std::string& id) -> TakenLabel* {
        const auto found = std::ranges::find(draft_.labels, id, &TakenLabel::id);
        return found == draft_.labels.end() ? nullptr : &*found;
    };
    for (const auto& row_label : draft_.labels) {
        // The id comes from the list being walked, so the lookup always finds a label here and the
        // result can be dereferenced.
        const auto& label = *firstLabel(row_label.id);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("takenBoardLabel"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* colour = new QPushButton(row);
        colour->setObjectName(QStringLiteral("takenBoardLabelColour"));
        const auto rgb = takenColorFromHex(label.color);
        // Each part is clamped to the range 0 to 1 before it becomes a colour: 1.2 counts as 1.0
        // and -0.1 as 0.0.
        const auto fill = QColor::fromRgbF(static_cast<float>(std::clamp(rgb[0], 0.0, 1.0)), static_cast<float>(std::clamp(rgb[1], 0.0, 1.0)),
                                           static_cast<float>(std::clamp(rgb[2], 0.0, 1.0)));
        colour->setFixedSize(28, 24);
        colour->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 4px;").arg(fill.name()));
        colour->setAccessibleName(qt(text("TAKEN.BOARD.COLOR")));
        // The id is captured by value, since label refers into the draft. The fill colour is the
        // one the dialog starts with and is renewed by the rebuild after each choice.
        connect(colour, &QPushButton::clicked, this, [this, firstLabel, id = label.id, fill] {
            // sRGB without alpha, stored as six lower-case digits.
            const auto chosen = QColorDialog::getColor(fill, this, qt(text("TAKEN.BOARD.COLOR")));
            // A cancelled colour dialog returns an invalid colour, and the label keeps the one it
            // had.
            if (!chosen.isValid()) return;
            if (auto* first = firstLabel(id)) first->color = takenHexFromColor(chosen.redF(), chosen.greenF(), chosen.blueF());
            QMetaObject::invokeMethod(this, &NativeTakenBoardEditor::rebuildLabels, Qt::QueuedConnection);
        });
        layout->addWidget(colour);
        auto* name = new QLineEdit(qt(label.title), row);
        name->setPlaceholderText(qt(text("TAKEN.BOARD.LABEL_NAME")));
        // Typing changes the draft and refreshes, without a rebuild, so the field keeps its focus
        // and cursor.
        connect(name, &QLineEdit::textEdited, this, [this, firstLabel, id = label.id](const QString& typed) {
            if (auto* first = firstLabel(id)) first->title = typed.toStdString();
            refresh();
        });
        layout->addWidget(name, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("takenBoardLabelDelete"));
        remove->setIcon(symbolIcon("trash"));
        remove->setAutoRaise(true);
        remove->setMinimumSize(44, 44);
        remove->setAccessibleName(qt(text("COMMON.DELETE")));
        remove->setToolTip(remove->accessibleName());
        connect(remove, &QToolButton::clicked, this, [this, id = label.id] {
            std::erase_if(draft_.labels, [&](const auto& element) { return element.id == id; });
            QMetaObject::invokeMethod(this, &NativeTakenBoardEditor::rebuildLabels, Qt::QueuedConnection);
        });
        layout->addWidget(remove);
        labels_->addWidget(row);
    }
    refresh();
}

// The one place where the state of buttons and sections is derived from draft_ and busy_. Whoever
// changes either calls this afterwards, directly or through a rebuild.
void NativeTakenBoardEditor::refresh()
{
    // Save is made near the end of the constructor; a call before that has nothing to update yet.
    if (!save_) return;
    const auto problem = takenBoardDraftProblem(draft_);
    save_->setEnabled(!problem && !busy_);
    takenShowBusy(save_, busy_, qt(text("COMMON.SAVE")));
    cancel_->setEnabled(!busy_);
    form_->setEnabled(!busy_);
    // Only the visibility follows the groups; draft_.studentAccess is left alone, so ticking a
    // group again shows the earlier choice.
    accessSection_->setVisible(!draft_.groupIds.empty());
    addColumn_->setEnabled(draft_.columns.size() < takenColumnLimit);
    addLabel_->setEnabled(draft_.labels.size() < takenLabelLimit);
    // Only a board without an open column is told why; the other limits just keep Save off.
    openColumnNotice_->setVisible(std::ranges::none_of(draft_.columns, [](const auto& column) { return !column.isDone; }));
}

void NativeTakenBoardEditor::save()
{
    // The conditions that switch Save off are tested again, so a call that does not come through
    // the button cannot start a second save or send a draft with a problem.
    if (busy_ || takenBoardDraftProblem(draft_)) return;
    busy_ = true;
    error_->clear();
    error_->hide();
    // Runs after busy_ is set, so that the form and both buttons are off before the request
    // starts.
    refresh();
    // A new board has no id and passes nullopt, which tells the model apart from saving an
    // existing one. The guard lets the reply arrive after the dialog is gone.
    model_.saveBoard(draft_, context_.board ? std::optional(context_.board->id) : std::nullopt, openedOwner_,
                     [guard = QPointer<NativeTakenBoardEditor>(this)](std::expected<std::string, TakenFailure> id) {
                         if (!guard) return;
                         guard->busy_ = false;
                         if (!id) {
                             // A refused save keeps the sheet and the draft.
                             guard->error_->setText(qt(guard->model_.errorText(id.error())));
                             guard->error_->show();
                             guard->refresh();
                             return;
                         }
                         // The result must be set before accept(), because accept() leads to
                         // done(), which hands result_ to the callback.
                         guard->result_ = TakenBoardResult{TakenBoardResult::Kind::saved, *id};
                         guard->accept();
                     });
}

// Shares busy_ with save(), so the two cannot overlap. The draft is not checked, as a board can be
// deleted whatever state the form is in.
void NativeTakenBoardEditor::remove()
{
    if (busy_ || !context_.board) return;
    busy_ = true;
    error_->clear();
    error_->hide();
    refresh();
    model_.deleteBoard(context_.board->id, [guard = QPointer<NativeTakenBoardEditor>(this)](std::expected<void, TakenFailure> outcome) {
        if (!guard) return;
        guard->busy_ = false;
        if (!outcome) {
            guard->error_->setText(qt(guard->model_.errorText(outcome.error())));
            guard->error_->show();
            guard->refresh();
            return;
        }
        // The id comes from the context, since a successful delete returns no value. As with
        // saving, it is set before accept().
        guard->result_ = TakenBoardResult{TakenBoardResult::Kind::deleted, guard->context_.board->id};
        guard->accept();
    });
}

// Cancel, Escape and the close event all pass through here. Cancel sets cancelling_ first and so
// skips both tests; the flag is cleared as it is read, so a later Escape is judged by mayDismiss()
// again.
void NativeTakenBoardEditor::reject()
{
    // Escape on the colleagues' page goes back to the form.
    if (!cancelling_ && picker_ && picker_->isVisibleTo(this)) return closePersons();
    // Escape and the window's close button: a changed draft or a running save stays.
    if (!std::exchange(cancelling_, false) && !mayDismiss()) return;
    QDialog::reject();
}

void NativeTakenBoardEditor::closeEvent(QCloseEvent* event)
{
    // Tested before the base class, whose close event calls reject() on a visible dialog. An
    // ignored event keeps the window open.
    if (!mayDismiss()) return event->ignore();
    QDialog::closeEvent(event);
}

// Both accept() and reject() end here, so this is where the callback learns the outcome. It is
// moved out of onClose_ before it runs, so it is called at most once even if done() is entered
// again.
void NativeTakenBoardEditor::done(int result)
{
    QDialog::done(result);
    if (auto onClose = std::exchange(onClose_, {})) onClose(result_);
}

} // namespace Korvane
