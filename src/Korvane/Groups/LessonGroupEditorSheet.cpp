// How the lesson group editor sheet is laid out and saves.

#include "Korvane/Groups/LessonGroupEditorSheet.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SheetBody.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace Korvane {
namespace {

// Builds the dialog's widgets once, in the constructor, and from then on brings them in line with
// the model in refresh. An edit travels from a widget's signal to a setter on the model, and the
// model's changed signal leads back into refresh. While refresh writes to the widgets it holds
// refreshing_ on, so that handlers which also fire on changes made by code do not send those
// changes back as edits. Showing the sheet starts the model's load. Save runs through trySave,
// whose callback can outlive the sheet, which is why the destructor gives away a model that is
// still saving.
QLabel* sectionHeader(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(title, parent);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Empties a layout and destroys the widgets in it. takeAt hands over the item but an item does not
// own its widget, so both are deleted; for an item without a widget the first delete gets null and
// does nothing. Pointers kept elsewhere to these widgets dangle afterwards.
void clear(QVBoxLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// The model must not be null, as it is read straight away. Whether this is a school and whether
// the group is synchronised are read here to decide which widgets exist: schoolYear_ and
// loginCode_ stay null outside a school, and homeGroup_, toggleAll_ and homeGroupRows_ stay null
// for a synchronised group. Code that uses them has to test for that, as refresh does.
LessonGroupEditorSheet::LessonGroupEditorSheet(std::unique_ptr<LessonGroupEditorModel> model, L10n& l10n,
                                               std::function<void()> onSaved, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), l10n_(l10n), onSaved_(std::move(onSaved))
{
    setObjectName("lessonGroupEditor");
    setWindowTitle(model_->existing() ? text("GROUPS_DASHBOARD.EDIT_LESSON_GROUP") : text("BEWERK_LESGROEP_DIALOG.TITLE_NEW"));
    setFixedSize(560, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto body = addSheetBody(layout, this);
    auto* form = body.content;
    auto* formLayout = body.sections;

    // Purpose: only while a school makes a new group.
    purposeSection_ = new QWidget(form);
    auto* purposeLayout = new QVBoxLayout(purposeSection_);
    purposeLayout->setContentsMargins(0, 0, 0, 0);
    purposeLayout->addWidget(sectionHeader(text("BEWERK_LESGROEP_DIALOG.PURPOSE.LABEL"), purposeSection_));
    auto* purposes = new QButtonGroup(this);
    // Takes the button by reference so that it fills the member itself, which refresh needs later.
    const auto option = [&](QRadioButton*& button, std::string_view title, std::string_view hint, LessonGroupEditorModel::Purpose purpose) {
        button = new QRadioButton(text(title), purposeSection_);
        button->setObjectName(QStringLiteral("purpose:") +
                              QString::fromUtf8(LessonGroupEditorModel::rawValue(purpose)));
        purposes->addButton(button);
        // The hint in the caption size and the secondary colour, 2 points under its title.
        auto* hintLabel = captionLabel(text(hint), purposeSection_, 0.85);
        hintLabel->setObjectName("purposeHint");
        hintLabel->setContentsMargins(24, 2, 0, 3);
        purposeLayout->addWidget(button);
        purposeLayout->addWidget(hintLabel);
        // Choosing one button unchecks the other, so a single click gives two toggled signals.
        // Only the one that turns on carries the choice. The purpose is captured by value because
        // the handler outlives this lambda's arguments.
        connect(button, &QRadioButton::toggled, this, [this, purpose](bool on) {
            if (on && !refreshing_) model_->choosePurpose(purpose);
        });
    };
    option(studentsPurpose_, "BEWERK_LESGROEP_DIALOG.PURPOSE.STUDENTS", "BEWERK_LESGROEP_DIALOG.PURPOSE.STUDENTS_HINT",
           LessonGroupEditorModel::Purpose::students);
    option(loginCodePurpose_, "BEWERK_LESGROEP_DIALOG.PURPOSE.LOGIN_CODE", "BEWERK_LESGROEP_DIALOG.PURPOSE.LOGIN_CODE_HINT",
           LessonGroupEditorModel::Purpose::loginCode);
    formLayout->addWidget(purposeSection_);

    // Details.
    details_ = new QWidget(form);
    auto* detailsLayout = new QVBoxLayout(details_);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsHeader_ = sectionHeader(QString(), details_);
    detailsLayout->addWidget(detailsHeader_);
    auto* fields = new QFormLayout;
    name_ = new QLineEdit(QString::fromStdString(model_->name()), details_);
    name_->setObjectName("lessonGroupName");
    name_->setPlaceholderText(text("BEWERK_LESGROEP_DIALOG.FORM.NAME_PLACEHOLDER"));
    // textEdited fires for typing but not for setText, so this handler needs no refreshing_ test.
    // The field gets its text once, at construction, and refresh leaves it alone, which keeps the
    // cursor in place while the user types.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& value) { model_->setName(value.toStdString()); });
    fields->addRow(text("BEWERK_LESGROEP_DIALOG.FORM.NAME_LABEL"), name_);
    order_ = new QSpinBox(details_);
    order_->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // The model's order has 64 bits and the spin box holds an int, so the value is clamped for
    // display: 3000000000 shows as 2147483647. The handler is connected after this call, so the
    // clamped number does not reach the model unless the user changes the field.
    order_->setValue(static_cast<int>(std::clamp<std::int64_t>(model_->order(), std::numeric_limits<int>::min(),
                                                                std::numeric_limits<int>::max())));
    connect(order_, &QSpinBox::valueChanged, this, [this](int value) {
        if (!refreshing_) model_->setOrder(value);
    });
    fields->addRow(text("BEWERK_LESGROEP_DIALOG.FORM.ORDER_LABEL"), order_);
    if (model_->isSchool()) {
        schoolYear_ = new QLineEdit(QString::fromStdString(model_->schoolYear()), details_);
        schoolYear_->setObjectName("lessonGroupSchoolYear");
        connect(schoolYear_, &QLineEdit::textEdited, this, [this](const QString& value) { model_->setSchoolYear(value.toStdString()); });
        fields->addRow(text("BEWERK_LESGROEP_DIALOG.FORM.SCHOOL_YEAR_LABEL"), schoolYear_);
    }
    detailsLayout->addLayout(fields);
    if (const auto& source = model_->syncSource()) {
        auto* note = new QLabel(text("BEWERK_LESGROEP_DIALOG.SYNCED", {{"source", *source}}), details_);
        note->setWordWrap(true);
        note->setForegroundRole(QPalette::PlaceholderText);
        note->setFont(calloutFont(note->font()));
        detailsLayout->addWidget(note);
    }
    formLayout->addWidget(details_);
    // Stands beside the details rather than inside a member section; refresh shows it after a
    // failed load.
    loadError_ = new QLabel(text("BEWERK_LESGROEP_DIALOG.MEMBERS.LOAD_ERROR"), form);
    Appearance::showInTone(loadError_, Appearance::Tone::error);
    formLayout->addWidget(loadError_);

    // Teachers.
    teachersSection_ = new QWidget(form);
    auto* teachersLayout = new QVBoxLayout(teachersSection_);
    teachersLayout->setContentsMargins(0, 0, 0, 0);
    teachersLayout->addWidget(sectionHeader(text("BEWERK_LESGROEP_DIALOG.MEMBERS.TEACHERS"), teachersSection_));
    teacherRows_ = new QVBoxLayout;
    teachersLayout->addLayout(teacherRows_);
    teachersRequired_ = new QLabel(text("BEWERK_LESGROEP_DIALOG.MEMBERS.TEACHERS_REQUIRED"), teachersSection_);
    Appearance::showInTone(teachersRequired_, Appearance::Tone::error);
    teachersLayout->addWidget(teachersRequired_);
    formLayout->addWidget(teachersSection_);

    // Pupils.
    pupilsSection_ = new QWidget(form);
    auto* pupilsLayout = new QVBoxLayout(pupilsSection_);
    pupilsLayout->setContentsMargins(0, 0, 0, 0);
    pupilsHeader_ = sectionHeader(QString(), pupilsSection_);
    pupilsLayout->addWidget(pupilsHeader_);
    pupilRows_ = new QVBoxLayout;
    pupilsLayout->addLayout(pupilRows_);
    const bool synced = model_->syncSource().has_value();
    if (!synced) {
        auto* pickerRow = new QFormLayout;
        homeGroup_ = new QComboBox(pupilsSection_);
        homeGroup_->setObjectName("homeGroupPicker");
        // Refilling the picker in refresh moves its index as well, so those signals are dropped
        // here. The dash entry carries no id, and choosing it clears the model's home group.
        connect(homeGroup_, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (refreshing_) return;
            const auto id = homeGroup_->itemData(index).toString();
            model_->setHomeGroup(id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString()));
        });
        pickerRow->addRow(text("BEWERK_LESGROEP_DIALOG.MEMBERS.ADD_FROM_HOME_GROUP"), homeGroup_);
        pupilsLayout->addLayout(pickerRow);
        toggleAll_ = new QPushButton(pupilsSection_);
        connect(toggleAll_, &QPushButton::clicked, this, [this] { model_->toggleHomeGroupStudents(); });
        pupilsLayout->addWidget(toggleAll_, 0, Qt::AlignLeading);
        homeGroupRows_ = new QVBoxLayout;
        pupilsLayout->addLayout(homeGroupRows_);
    }
    formLayout->addWidget(pupilsSection_);

    if (model_->isSchool()) {
        loginCode_ = new QCheckBox(text("BEWERK_LESGROEP_DIALOG.FORM.LOGIN_CODE"), form);
        connect(loginCode_, &QCheckBox::toggled, this, [this](bool on) {
            if (!refreshing_) model_->setLoginCode(on);
        });
        formLayout->addWidget(loginCode_);
    }
    error_ = new QLabel(form);
    error_->setObjectName("lessonGroupError");
    error_->setWordWrap(true);
    Appearance::showInTone(error_, Appearance::Tone::error);
    formLayout->addWidget(error_);
    formLayout->addStretch(1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    progress_ = new QProgressBar(this);
    // Equal minimum and maximum turn the bar into a busy indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(60);
    progress_->setTextVisible(false);
    footer->addWidget(progress_);
    footer->addStretch(1);
    auto* cancel = new QPushButton(text("BEWERK_LESGROEP_DIALOG.BUTTONS.CANCEL"), this);
    // Closes the sheet without stopping a save that is under way; the destructor and trySave's
    // callback deal with that case.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new QPushButton(text("BEWERK_LESGROEP_DIALOG.BUTTONS.SAVE"), this);
    save_->setObjectName("lessonGroupSave");
    // Enter in a text field then presses Save, provided the button is enabled.
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &LessonGroupEditorSheet::trySave);
    footer->addWidget(cancel);
    footer->addWidget(save_);
    layout->addLayout(footer);

    connect(model_.get(), &LessonGroupEditorModel::changed, this, &LessonGroupEditorSheet::refresh);
    // The first pass fills what was left blank above, such as the section headers and the
    // select-all caption, and sets what is visible before the sheet is shown.
    refresh();
}

LessonGroupEditorSheet::~LessonGroupEditorSheet()
{
    // A save still running when the sheet goes keeps running: its model stays with the presenter until
    // the answer, which trySave's callback then delivers.
    if (model_ && model_->saving()) {
        // Released first, because the unique_ptr would otherwise delete the model with the save
        // still pending.
        auto* model = model_.release();
        // The parent widget becomes the owner, so the model goes with it at the latest, even if no
        // answer comes.
        model->setParent(parentWidget());
        // Without a parent widget nobody takes ownership, so the model is queued for deletion. The
        // QPointer in trySave's callback then reads null.
        if (!model->parent()) model->deleteLater();
    }
}

QString LessonGroupEditorSheet::text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

// Null when no row has this id. The pointer holds only until refresh rebuilds the teacher rows.
QCheckBox* LessonGroupEditorSheet::teacherBox(const std::string& id) const
{
    for (const auto& [teacher, box] : teacherBoxes_)
        if (teacher == id) return box;
    return nullptr;
}

// load gets no callback: the sheet hears of the result through the model's changed signal alone.
void LessonGroupEditorSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    model_->load();
}

// Derives everything it sets from the model's current state, so it may run any number of times. It
// must not return early, since refreshing_ would stay on and the guarded handlers would ignore the
// user from then on.
void LessonGroupEditorSheet::refresh()
{
    refreshing_ = true;
    auto& model = *model_;
    const bool school = model.isSchool();
    const bool creating = !model.existing();
    // A school starting a new group sees just the purpose choice until it picks one. With an
    // existing group, or outside a school, this is false and the details show at once.
    const bool awaitingPurpose = school && creating && !model.purpose();
    const bool synced = model.syncSource().has_value();
    purposeSection_->setVisible(school && creating);
    studentsPurpose_->setChecked(model.purpose() == LessonGroupEditorModel::Purpose::students);
    loginCodePurpose_->setChecked(model.purpose() == LessonGroupEditorModel::Purpose::loginCode);
    details_->setVisible(!awaitingPurpose);
    // An existing group is headed by its name as the model holds it now, with the general title as
    // a fallback while the name is empty.
    detailsHeader_->setText(creating ? text("BEWERK_LESGROEP_DIALOG.TITLE_NEW")
                            : model.name().empty() ? text("GROUPS_DASHBOARD.EDIT_LESSON_GROUP")
                                                   : QString::fromStdString(model.name()));
    name_->setEnabled(!synced);
    if (schoolYear_) schoolYear_->setEnabled(!synced);
    loadError_->setVisible(school && !awaitingPurpose && model.loadFailed());

    teachersSection_->setVisible(school && !awaitingPurpose);
    std::vector<std::string> shownTeachers, wantedTeachers;
    for (const auto& [id, box] : teacherBoxes_) shownTeachers.push_back(id);
    for (const auto& person : model.teachers()) wantedTeachers.push_back(person.id);
    // Compares ids in order and rebuilds only on a difference. Ticking a teacher leaves the list
    // as it was, so the boxes, the keyboard focus and the box whose signal is being handled all
    // survive; a teacher added, removed or moved replaces every row.
    if (shownTeachers != wantedTeachers) {
        clear(teacherRows_);
        // These pointers refer to the boxes just deleted, so they have to go in the same step.
        teacherBoxes_.clear();
        for (const auto& person : model.teachers()) {
            auto* box = new QCheckBox(plainMenuTitle(QString::fromStdString(person.name)), teachersSection_);
            connect(box, &QCheckBox::toggled, this, [this, id = person.id](bool on) {
                if (!refreshing_) model_->setTeacher(id, on);
            });
            teacherRows_->addWidget(box);
            teacherBoxes_.emplace_back(person.id, box);
        }
    }
    for (const auto& [id, box] : teacherBoxes_) {
        box->setChecked(model.teacherIDs().contains(id));
        box->setEnabled(!synced);
    }
    // Looks at the chosen ids, not at the boxes, so a chosen teacher who has no row still counts.
    teachersRequired_->setVisible(model.teacherIDs().empty());

    // An existing group without a purpose differs from loginCode too, so its pupils are shown.
    pupilsSection_->setVisible(school && !awaitingPurpose && model.purpose() != LessonGroupEditorModel::Purpose::loginCode);
    pupilsHeader_->setText(text("BEWERK_LESGROEP_DIALOG.MEMBERS.STUDENTS", {{"count", std::to_string(model.selectedStudents().size())}}));
    clear(pupilRows_);
    for (const auto& pupil : model.selectedStudents()) {
        auto* row = new QWidget(pupilsSection_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new QLabel(QString::fromStdString(pupil.name), row));
        rowLayout->addStretch(1);
        if (!synced) {
            auto* remove = new QToolButton(row);
            remove->setIcon(tintedSymbolIcon("minus.circle.fill", remove->palette().color(QPalette::PlaceholderText)));
            remove->setAutoRaise(true);
            const auto tip = text("BEWERK_LESGROEP_DIALOG.MEMBERS.REMOVE_STUDENT", {{"name", pupil.name}});
            remove->setToolTip(tip);
            remove->setAccessibleName(tip);
            // The pupil is copied into the handler, because the model's list may have changed by
            // the time of the click.
            connect(remove, &QToolButton::clicked, this, [this, pupil] { model_->setStudent(pupil, false); });
            rowLayout->addWidget(remove);
        }
        pupilRows_->addWidget(row);
    }
    if (homeGroup_) {
        // Clearing sets the index to -1 and the first addItem sets it to 0. Without refreshing_
        // each of these would reach the handler as a choice of no home group and wipe the model's
        // one.
        homeGroup_->clear();
        homeGroup_->addItem(QStringLiteral("\u2014"), QString());
        for (const auto& group : model.homeGroups())
            homeGroup_->addItem(QString::fromStdString(group.name), QString::fromStdString(group.id));
        const auto current = model.homeGroup() ? homeGroup_->findData(QString::fromStdString(*model.homeGroup())) : 0;
        // findData gives -1 when the chosen home group is not in the list, and the picker then
        // falls back to the dash at 0. The model's choice stays as it is.
        homeGroup_->setCurrentIndex(std::max(0, current));
        const auto chosen = model.selectedStudentIDs();
        const auto& offered = model.homeGroupStudents();
        // all_of is true for an empty list, hence the separate test. With three pupils offered and
        // two of them chosen this is false and the button reads as select all; with the third
        // chosen it turns into deselect all.
        const bool all = !offered.empty() && std::ranges::all_of(offered, [&](const auto& pupil) { return chosen.contains(pupil.id); });
        toggleAll_->setVisible(!offered.empty());
        toggleAll_->setText(text(all ? "BEWERK_LESGROEP_DIALOG.MEMBERS.DESELECT_ALL" : "BEWERK_LESGROEP_DIALOG.MEMBERS.SELECT_ALL"));
        clear(homeGroupRows_);
        for (const auto& pupil : offered) {
            auto* box = new QCheckBox(plainMenuTitle(QString::fromStdString(pupil.name)), pupilsSection_);
            // Set before the handler is connected, so the starting state is not taken for an edit.
            box->setChecked(chosen.contains(pupil.id));
            connect(box, &QCheckBox::toggled, this, [this, pupil](bool on) {
                if (!refreshing_) model_->setStudent(pupil, on);
            });
            homeGroupRows_->addWidget(box);
        }
    }
    if (loginCode_) {
        loginCode_->setVisible(!awaitingPurpose);
        loginCode_->setChecked(model.loginCode());
    }
    error_->setVisible(model.error().has_value());
    if (model.error()) error_->setText(QString::fromStdString(*model.error()));
    progress_->setVisible(model.loading() || model.saving());
    save_->setEnabled(!model.saveDisabled());
    // Comes last, after the final write to a guarded widget.
    refreshing_ = false;
}

void LessonGroupEditorSheet::trySave()
{
    // The callback holds its own copy of onSaved and weak pointers to the sheet and the model, and
    // does not capture this, because the answer may come after the sheet is destroyed.
    model_->save([guard = QPointer(this), model = QPointer(model_.get()), onSaved = onSaved_](bool saved) {
        if (!guard) {
            // Cancelled while saving: a save that succeeded is still reported; the model it kept alive goes.
            if (saved && onSaved) onSaved();
            // The destructor has released this model, so no unique_ptr will delete it. deleteLater
            // waits for the event loop, as this callback may be running inside the model's own
            // code.
            if (model) model->deleteLater();
            return;
        }
        // A failed save keeps the sheet with its message.
        if (!saved) return;
        // The caller is told before the sheet closes with an accepted result.
        if (onSaved) onSaved();
        guard->accept();
    });
}

} // namespace Korvane
