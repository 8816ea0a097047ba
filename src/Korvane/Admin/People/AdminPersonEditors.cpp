// The sheets that edit one employee or one pupil.

#include "Korvane/Admin/People/AdminPersonEditors.h"

#include "Korvane/Admin/People/PeopleSelection.h"
#include "Korvane/Admin/People/SheetParts.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>


namespace Korvane::Admin {

namespace {

// A section of a grouped form: a frame without a title around its own rows.
QFormLayout* addFormSection(QVBoxLayout& layout, QWidget& sheet, const QString& name)
{
    auto* box = new QGroupBox(&sheet);
    box->setObjectName(name);
    auto* form = new QFormLayout(box);
    layout.addWidget(box);
    return form;
}

// A stored person's welcome-mail button; none for a new one. The press runs `send`.
QPushButton* addWelcomeMailButton(QBoxLayout& layout, QDialog& sheet, const std::string& id, bool pupil, L10n& l10n,
                                  std::function<void()> send)
{
    // Both callers test the id before they build the mail frame, so this guard serves a caller
    // that does not; such a caller must be ready for a null button.
    if (id.empty()) return nullptr;
    auto* button = new QPushButton(qt(l10n.text(pupil ? "LEERLING_FORMULIER.FORM.SEND_WELCOME_MAIL"
                                                       : "MEDEWERKER_FORMULIER.FORM.SEND_WELCOME_MAIL")),
                                   &sheet);
    button->setObjectName(QStringLiteral("editorWelcomeMail"));
    // Push buttons in a dialog are auto-default unless told otherwise, so without this Enter in a
    // text field could press the button and send a mail.
    button->setAutoDefault(false);
    // The button is also the connection's context object, so the stored callback goes when the
    // button does. Both callers pass a lambda that captures the sheet, which owns the button as
    // its parent.
    QObject::connect(button, &QPushButton::clicked, button, std::move(send));
    auto* row = new QHBoxLayout;
    // The stretch after the button takes up the spare width, so the button keeps its natural size
    // at the leading edge instead of filling the row.
    row->addWidget(button);
    row->addStretch();
    layout.addLayout(row);
    return button;
}

// The welcome mail for the stored record: unsaved changes in the form are not saved first, and the
// sheet stays open. A busy console makes the press do nothing.
void sendStoredWelcomeMail(NativeAdminModel& model, const std::string& id, bool pupil, L10n& l10n)
{
    if (model.busy()) return;
    // The lambda holds l10n by reference, so the L10n object has to outlive every use the model
    // makes of this function.
    const auto translate = [&l10n](std::string_view key) { return l10n.text(key); };
    // Employee ids go in the first list and pupil ids in the second, so the flag decides which of
    // them carries the single id; the other lists stay empty.
    if (pupil) model.sendWelcomeMail({}, {id}, {}, translate);
    else model.sendWelcomeMail({id}, {}, {}, translate);
}

// Once saved, the table reloads before the sheet closes.
template <typename Editor> std::function<void(bool)> reportSaved(Editor& editor, std::function<void(bool)> done)
{
    // The sheet may be deleted while the save is still running. The QPointer then turns null and
    // the signal is skipped, but done is still called, so the caller gets its answer either way.
    return [guard = QPointer<Editor>(&editor), done = std::move(done)](bool saved) {
        if (saved && guard) Q_EMIT guard->saved();
        done(saved);
    };
}

} // namespace

// The base class is initialised before the members, so the title can still read employee.id; only
// afterwards is employee moved into employee_. The save lambda captures this but uses it only when
// called. The notice is translated here so that save() can copy a plain string into its work.
AdminEmployeeEditor::AdminEmployeeEditor(NativeAdminModel& model, AdminEmployee employee, L10n& l10n, QWidget* parent)
    : AdminEditorSheet(
          qt(l10n.text(employee.id.empty() ? "ADMIN.ADD_EMPLOYEE" : "ADMIN.EDIT_EMPLOYEE")), model, false,
          [this](auto done) { save(std::move(done)); }, new QWidget, l10n, parent),
      l10n_(l10n), employee_(std::move(employee)), notice_(l10n.text("ADMIN.CHANGES_SAVED"))
{
    setObjectName(QStringLiteral("adminEmployeeEditor"));
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    // The names and address, then the person's role and account, then the mail: three sections apart.
    auto* form = addFormSection(*layout, *this, QStringLiteral("employeeNames"));
    // The first element of each tuple is both the end of the object name and the key that field()
    // looks up. current() reads these five keys by name, so a key changed here must change there
    // as well.
    for (const auto& [name, labelKey, value] :
         {std::tuple{"firstName", "MEDEWERKER_FORMULIER.FORM.FIRST_NAME_LABEL", employee_.firstName},
          std::tuple{"prefix", "MEDEWERKER_FORMULIER.FORM.PREFIX_LABEL", employee_.prefix},
          std::tuple{"lastName", "MEDEWERKER_FORMULIER.FORM.LAST_NAME_LABEL", employee_.lastName},
          std::tuple{"email", "MEDEWERKER_FORMULIER.FORM.EMAIL_LABEL", employee_.email},
          std::tuple{"function", "MEDEWERKER_FORMULIER.FORM.FUNCTION_LABEL", employee_.function}}) {
        auto* edit = new QLineEdit(qt(value), this);
        edit->setObjectName(QStringLiteral("employee.") + QString::fromLatin1(name));
        // The address of a person with an account is that account's.
        if (std::string_view(name) == "email") edit->setEnabled(!employee_.hasAccount);
        // Connected after the constructor has set the text, so filling the form does not run
        // updateState, which reads controls that are not made yet.
        connect(edit, &QLineEdit::textChanged, this, &AdminEmployeeEditor::updateState);
        form->addRow(qt(l10n.text(labelKey)), edit);
        fields_.emplace_back(name, edit);
    }
    form = addFormSection(*layout, *this, QStringLiteral("employeeRole"));
    teacher_ = new QCheckBox(this);
    teacher_->setObjectName(QStringLiteral("employee.isTeacher"));
    teacher_->setChecked(employee_.isTeacher);
    form->addRow(qt(l10n.text(model.services().edition == DesktopBrand::school ? "MEDEWERKER_FORMULIER.FORM.IS_TEACHER_LABEL_SCHOOL"
                                                                                : "MEDEWERKER_FORMULIER.FORM.IS_TEACHER_LABEL_OTHER")),
                 teacher_);
    branch_ = new QComboBox(this);
    branch_->setObjectName(QStringLiteral("employee.mainBranch"));
    // The name is what the user sees and the id travels as item data, so current() gets the id
    // back without a lookup and two schools may share a name.
    for (const auto& school : model.schools()) branch_->addItem(qt(school.name), qt(school.id));
    // Adding the first item to an empty combo box selects it, so the index has to be set even when
    // nothing matches. findData then gives -1, which clears the choice: with schools "a" and "b"
    // and an employee of "c", the box shows no school and current() keeps "c" rather than storing
    // "a".
    branch_->setCurrentIndex(branch_->findData(qt(employee_.schoolID)));
    connect(branch_, &QComboBox::currentIndexChanged, this, &AdminEmployeeEditor::updateState);
    form->addRow(qt(l10n.text("MEDEWERKER_FORMULIER.FORM.MAIN_BRANCH_LABEL")), branch_);
    accountType_ = new QComboBox(this);
    accountType_->setObjectName(QStringLiteral("employee.accountType"));
    accountType_->addItem(qt(l10n.text("MEDEWERKER_FORMULIER.FORM.ACCOUNT_TYPE_FEDERATED")), QStringLiteral("federated"));
    accountType_->addItem(qt(l10n.text("MEDEWERKER_FORMULIER.FORM.ACCOUNT_TYPE_PASSWORD")), QStringLiteral("password"));
    // Matches the stored type against the item data, not the translated labels. Any other stored
    // value gives -1 and leaves the box without a choice.
    accountType_->setCurrentIndex(accountType_->findData(qt(employee_.accountType)));
    // An existing account fixes the type. The disabled box still has its current item, so
    // current() reads it as usual.
    accountType_->setEnabled(!employee_.hasAccount);
    form->addRow(qt(l10n.text("MEDEWERKER_FORMULIER.FORM.ACCOUNT_TYPE_LABEL")), accountType_);
    // For a new employee there is no mail frame and welcome_ stays null, which is why updateState
    // tests the pointer first.
    if (!employee_.id.empty()) {
        auto* mail = new QGroupBox(this);
        mail->setObjectName(QStringLiteral("employeeMail"));
        auto* mailLayout = new QVBoxLayout(mail);
        layout->addWidget(mail);
        welcome_ = addWelcomeMailButton(*mailLayout, *this, employee_.id, false, l10n, [this] { sendWelcomeMail(); });
    }
    layout->addStretch();
    // The framed sections are taller than the sheet's least height; squeezed, their fields would
    // lose their height.
    resize(size().expandedTo(sizeHint()));
    // The welcome button depends on whether the model is busy, which can change without any edit
    // in the form, so the state has to be worked out again on this signal too.
    connect(&model, &NativeAdminModel::busyChanged, this, &AdminEmployeeEditor::updateState);
    // Comes last because updateState goes through current(), which dereferences the text fields,
    // the teacher box and both combo boxes.
    updateState();
}

// The callers in this class dereference the result directly, so they may pass only names that the
// constructor put in fields_.
QLineEdit* AdminEmployeeEditor::field(std::string_view name) const { return controlUnder(fields_, name); }

AdminEmployee AdminEmployeeEditor::current() const
{
    // Starts from the stored employee so that values without a control, such as the id and
    // hasAccount, pass through unchanged; the controls then overwrite the rest.
    auto employee = employee_;
    employee.firstName = field("firstName")->text().toStdString();
    employee.prefix = field("prefix")->text().toStdString();
    employee.lastName = field("lastName")->text().toStdString();
    employee.email = field("email")->text().toStdString();
    employee.function = field("function")->text().toStdString();
    employee.isTeacher = teacher_->isChecked();
    // A main branch among no choices stays the employee's until another is picked.
    if (branch_->currentIndex() >= 0) employee.schoolID = branch_->currentData().toString().toStdString();
    // A stored type outside the two choices stays the employee's until one is picked.
    if (accountType_->currentIndex() >= 0) employee.accountType = accountType_->currentData().toString().toStdString();
    return employee;
}

void AdminEmployeeEditor::updateState()
{
    // A model that is gone counts as busy, which keeps the welcome button disabled.
    const bool busy = !model() || model()->busy();
    setValid(isValid());
    // The address exactly as typed: one with a blank at either end sends nothing.
    // Part of the form, so it rests with the rest of it while the model works.
    if (welcome_) welcome_->setEnabled(!busy && isAdminEmail(field("email")->text().toStdString()));
}

bool AdminEmployeeEditor::isValid() const
{
    // Judged afresh from the controls on each call, so there is no cached result to keep in step
    // with the form.
    return employeeEditValid(current());
}

void AdminEmployeeEditor::sendWelcomeMail()
{
    // Uses the id the sheet was opened with and does nothing when the model is gone.
    if (auto* admin = model()) sendStoredWelcomeMail(*admin, employee_.id, false, l10n_);
}

void AdminEmployeeEditor::save(std::function<void(bool)> done)
{
    // The form is read before the work starts, and the work captures copies and not the sheet. It
    // therefore touches no widget, and edits made while it runs do not change what is stored.
    const auto employee = current();
    auto& admin = *model();
    auto scope = admin.scope();
    auto selection = OrganisationSelection::of(admin);
    // reportSaved gets a copy of done, so the original can still be called here. When
    // performWithScope returns false, the caller learns of the failure through done(false).
    if (!admin.performWithScope(
            [scope, employee, selection, notice = notice_] { return savedWithNotice(saveEmployee(*scope, employee, selection), notice); },
            reportSaved(*this, done)))
        done(false);
}

// The groups are copied into groups_ because the footer looks up their names on later edits, when
// the caller's vector may be gone. As in the employee sheet, the title reads student.id before
// student is moved into its member.
AdminStudentEditor::AdminStudentEditor(NativeAdminModel& model, AdminStudent student, const std::vector<AdminGroup>& groups,
                                       L10n& l10n, QWidget* parent)
    : AdminEditorSheet(qt(l10n.text(student.id.empty() ? "LEERLING_FORMULIER.TITLE_NEW" : "ADMIN.EDIT_STUDENT")), model, false,
                       [this](auto done) { save(std::move(done)); }, new QWidget, l10n, parent),
      l10n_(l10n), student_(std::move(student)), groups_(groups), notice_(l10n.text("ADMIN.CHANGES_SAVED")),
      selection_(peopleSelection(model, l10n))
{
    setObjectName(QStringLiteral("adminStudentEditor"));
    // For a new pupil this stays empty, even when student_.groupID already preselects a group;
    // save() then passes on an empty starting group.
    if (!student_.id.empty()) originalGroupID_ = student_.groupID;
    const bool created = student_.id.empty();
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    // The pupil's details with the move footer beneath them, then, for a stored pupil, the welcome mail.
    auto* form = addFormSection(*layout, *this, QStringLiteral("studentDetails"));
    for (const auto& [name, labelKey, value] :
         {std::tuple{"studentNumber", "LEERLING_FORMULIER.FORM.STUDENT_NUMBER_LABEL", student_.studentNumber},
          std::tuple{"firstName", "LEERLING_FORMULIER.FORM.FIRST_NAME_LABEL", student_.firstName},
          std::tuple{"prefix", "LEERLING_FORMULIER.FORM.PREFIX_LABEL", student_.prefix},
          std::tuple{"lastName", "LEERLING_FORMULIER.FORM.LAST_NAME_LABEL", student_.lastName},
          std::tuple{"email", "LEERLING_FORMULIER.FORM.EMAIL_LABEL", student_.email}}) {
        auto* edit = new QLineEdit(qt(value), this);
        edit->setObjectName(QStringLiteral("student.") + QString::fromLatin1(name));
        const std::string_view key(name);
        // The number can be typed only while the pupil is new. For a stored pupil the disabled
        // field still shows it, and current() reads the same text back.
        if (key == "studentNumber") edit->setEnabled(created);
        if (key == "email") edit->setEnabled(!student_.hasAccount);
        connect(edit, &QLineEdit::textChanged, this, &AdminStudentEditor::updateState);
        form->addRow(qt(l10n.text(labelKey)), edit);
        fields_.emplace_back(name, edit);
    }
    group_ = new QComboBox(this);
    group_->setObjectName(QStringLiteral("student.group"));
    for (const auto& group : groups) group_->addItem(qt(group.name), qt(group.id));
    // Gives -1 when the pupil's group is not among the choices, which clears the automatic choice
    // of the first group and lets current() keep the stored id.
    group_->setCurrentIndex(group_->findData(qt(student_.groupID)));
    connect(group_, &QComboBox::currentIndexChanged, this, &AdminStudentEditor::updateState);
    form->addRow(qt(l10n.text("LEERLING_FORMULIER.FORM.GROUP_LABEL")), group_);
    // The section's footer, under its frame in the caption font.
    footer_ = new QLabel(this);
    footer_->setObjectName(QStringLiteral("studentMoveFooter"));
    footer_->setWordWrap(true);
    footer_->setForegroundRole(QPalette::PlaceholderText);
    auto small = footer_->font();
    // Scales the label's own font instead of fixing a size, so the caption follows the user's
    // font: 10 points become 9.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    footer_->setFont(small);
    footer_->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(footer_);
    if (!created) {
        auto* mail = new QGroupBox(this);
        mail->setObjectName(QStringLiteral("studentMail"));
        auto* mailLayout = new QVBoxLayout(mail);
        layout->addWidget(mail);
        welcome_ = addWelcomeMailButton(*mailLayout, *this, student_.id, true, l10n, [this] { sendWelcomeMail(); });
    }
    layout->addStretch();
    // The framed sections are taller than the sheet's least height; squeezed, their fields would
    // lose their height.
    resize(size().expandedTo(sizeHint()));
    // Sets the first state of Save, the welcome button and the footer once all the controls exist;
    // a freshly opened sheet has no move to announce, so the footer starts hidden.
    updateState();
}

QLineEdit* AdminStudentEditor::field(std::string_view name) const { return controlUnder(fields_, name); }

AdminStudent AdminStudentEditor::current() const
{
    // Copying the stored pupil first keeps the id and the other values that have no control in
    // this form.
    auto student = student_;
    student.studentNumber = field("studentNumber")->text().toStdString();
    student.firstName = field("firstName")->text().toStdString();
    student.prefix = field("prefix")->text().toStdString();
    student.lastName = field("lastName")->text().toStdString();
    student.email = field("email")->text().toStdString();
    // A starting group among no choices stays the pupil's until another is picked.
    if (group_->currentIndex() >= 0) student.groupID = group_->currentData().toString().toStdString();
    return student;
}

bool AdminStudentEditor::isValid() const { return studentEditValid(current()); }

std::optional<std::string> AdminStudentEditor::groupMoveFooter() const
{
    const auto working = current();
    // A new pupil has no group to leave, and picking the starting group again cancels the move.
    // From "g1", choosing "g2" goes on to the lookup below, and choosing "g1" again gives no text.
    if (working.id.empty() || working.groupID == originalGroupID_) return std::nullopt;
    // The footer names the move only when both groups are among the choices.
    const auto nameOf = [this](const std::string& id) -> std::optional<std::string> {
        for (const auto& group : groups_)
            if (group.id == id) return group.name;
        return std::nullopt;
    };
    const auto source = nameOf(originalGroupID_);
    // The target is looked up only when the source was found, so the single test on target below
    // covers both names.
    const auto target = source ? nameOf(working.groupID) : std::nullopt;
    if (!target) return std::nullopt;
    return l10n_.text("ADMIN.GROUP_MOVE.EFFECT", {{"source", *source}, {"target", *target}});
}

void AdminStudentEditor::updateState()
{
    setValid(isValid());
    if (welcome_) welcome_->setEnabled(isAdminEmail(current().email));
    const auto move = groupMoveFooter();
    footer_->setText(move ? qt(*move) : QString());
    // The label is hidden as well as emptied, so without a move it takes no room under the frame.
    footer_->setVisible(move.has_value());
}

void AdminStudentEditor::save(std::function<void(bool)> done)
{
    const auto student = current();
    auto& admin = *model();
    auto scope = admin.scope();
    // Works on a copy of the selection made when the sheet opened, with the school and the list of
    // schools replaced by the model's values at the moment of saving.
    auto selection = selection_;
    selection.schoolID = admin.schoolID();
    selection.schools = admin.schools();
    if (!admin.performWithScope(
            [scope, student, selection, notice = notice_, starting = originalGroupID_] {
                // The starting group goes along because student already carries the newly chosen
                // one; without it the old group could not be told from the copy.
                return savedWithNotice(saveStudent(*scope, student, selection, starting), notice);
            },
            reportSaved(*this, done)))
        done(false);
}

void AdminStudentEditor::sendWelcomeMail()
{
    if (auto* admin = model()) sendStoredWelcomeMail(*admin, student_.id, true, l10n_);
}

} // namespace Korvane::Admin
