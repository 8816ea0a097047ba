// The people table's smaller sheets: the expiry date, departments and a person's welcome-mail history.

#include "Korvane/Admin/People/AdminPeopleSheets.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/People/SheetParts.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>


namespace Korvane::Admin {

// Builds three small window-modal dialogs and hands their answers back to whoever opened them. The
// expiry and department sheets keep the answer in their own controls, emit it in chosen when Save
// is pressed and then close with accept, so a receiver has the answer before finished fires. The
// welcome-mail sheet takes no answer: its constructor asks the model for one person's mails, and
// the reply, a failure included, goes through show. The first two sheets keep pairs of key and
// control, which tie a choice to its button or checkbox.
AdminExpirySheet::AdminExpirySheet(const std::string& names, L10n& l10n, QWidget* parent, QDate today)
    : QDialog(parent), today_(today)
{
    setObjectName(QStringLiteral("adminExpirySheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(qt(l10n.text("ADMIN.SET_EXPIRY")));
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(sheetHeading(windowTitle(), this));
    auto* who = new QLabel(qt(l10n.text("ADMIN.SET_EXPIRY_FOR", {{"naam", names}})), this);
    who->setObjectName(QStringLiteral("expiryNames"));
    who->setWordWrap(true);
    who->setForegroundRole(QPalette::PlaceholderText);
    // A long list of names is held to three lines of text plus 2 pixels, so at a line spacing of
    // 18 the label is at most 56 pixels high.
    who->setMaximumHeight(who->fontMetrics().lineSpacing() * 3 + 2);
    layout->addWidget(who);
    date_ = new QDateEdit(this);
    date_->setObjectName(QStringLiteral("expiryDate"));
    date_->setCalendarPopup(true);
    date_->setMinimumDate(today_);
    date_->setDate(today_.addMonths(1).isValid() ? today_.addMonths(1) : today_);
    auto* quick = new QHBoxLayout;
    for (const auto& [months, key] : {std::pair{1, "ADMIN.EXPIRY_IN_1_MONTH"}, std::pair{2, "ADMIN.EXPIRY_IN_2_MONTHS"},
                                      std::pair{3, "ADMIN.EXPIRY_IN_3_MONTHS"}, std::pair{6, "ADMIN.EXPIRY_IN_6_MONTHS"}}) {
        auto* button = new QPushButton(qt(l10n.text(key)), this);
        button->setObjectName(QStringLiteral("expiryIn%1").arg(months));
        // Push buttons in a dialog are auto-default, so without this Enter on a focused quick
        // choice would press it instead of Save.
        button->setAutoDefault(false);
        // Counts from today_, not from the date in the field, so presses do not add up: with today
        // at 15 March, the 6 button and then the 1 button leave 15 April. Only the field changes;
        // nothing is sent until Save.
        connect(button, &QPushButton::clicked, this, [this, months] {
            if (const auto day = today_.addMonths(months); day.isValid()) date_->setDate(day);
        });
        quick->addWidget(button);
        quick_.emplace_back(months, button);
    }
    quick->addStretch();
    layout->addLayout(quick);
    auto* form = new QFormLayout;
    form->addRow(qt(l10n.text("ADMIN.EXPIRY_CUSTOM_DATE")), date_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(qt(l10n.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(qt(l10n.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("expirySave"));
    save_->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The day goes out before accept, while the sheet is still open. AdminPeopleTable forgets the
    // people it keeps for this sheet on finished, so in the other order applyExpiry would find
    // nobody.
    connect(save_, &QPushButton::clicked, this, [this] {
        Q_EMIT chosen(date_->date());
        accept();
    });
    layout->addWidget(buttons);
}

QPushButton* AdminExpirySheet::quickChoice(int months) const { return controlUnder(quick_, months); }

AdminDepartmentsSheet::AdminDepartmentsSheet(std::vector<std::string> available, std::size_t count, L10n& l10n, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("adminDepartmentsSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(qt(l10n.text("ASSIGN_DEPARTMENTS.TITLE")));
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(sheetHeading(windowTitle(), this));
    auto* message = new QLabel(qt(l10n.text("ASSIGN_DEPARTMENTS.MULTIPLE_EMPLOYEES_MESSAGE", {{"count", std::to_string(count)}})), this);
    message->setWordWrap(true);
    message->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(message);
    // Without departments there are no switches, so nothing can turn Save on and the sheet can
    // only be closed.
    if (available.empty()) {
        auto* none = new QLabel(qt(l10n.text("ASSIGN_DEPARTMENTS.NO_DEPARTMENTS_WARNING")), this);
        none->setObjectName(QStringLiteral("departmentsNone"));
        none->setWordWrap(true);
        none->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(none);
    } else {
        auto* list = new QScrollArea(this);
        list->setObjectName(QStringLiteral("departmentsList"));
        list->setMinimumHeight(160);
        list->setWidgetResizable(true);
        auto* inner = new QWidget(list);
        auto* rows = new QVBoxLayout(inner);
        for (const auto& name : available) {
            // The name as stored, never translated; a comma in it is part of the name.
            auto* toggle = new QCheckBox(plainMenuTitle(qt(name)), inner);
            // Looks at all the switches, so Save goes off again when the last tick is removed.
            // save_ gets its button further down, so no switch may be ticked in code before that
            // point.
            connect(toggle, &QCheckBox::toggled, this, [this] { save_->setEnabled(!chosenDepartments().empty()); });
            rows->addWidget(toggle);
            switches_.emplace_back(name, toggle);
        }
        rows->addStretch();
        list->setWidget(inner);
        layout->addWidget(list);
    }
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(qt(l10n.text("ASSIGN_DEPARTMENTS.CANCEL")), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(qt(l10n.text("ASSIGN_DEPARTMENTS.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("departmentsSave"));
    save_->setDefault(true);
    save_->setEnabled(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        // The same test at the moment of saving, so chosen never carries an empty list.
        if (chosenDepartments().empty()) return;
        Q_EMIT chosen(chosenDepartments());
        accept();
    });
    layout->addWidget(buttons);
}

QCheckBox* AdminDepartmentsSheet::departmentSwitch(std::string_view name) const { return controlUnder(switches_, name); }

// Walks the switches in the order they were built, not the order of ticking: with Art, Music and
// Sport on offer, ticking Sport and then Art gives Art, Sport. Both the state of Save and the
// emitted answer come from here.
std::vector<std::string> AdminDepartmentsSheet::chosenDepartments() const
{
    std::vector<std::string> chosen;
    for (const auto& [name, toggle] : switches_)
        if (toggle->isChecked()) chosen.push_back(name);
    return chosen;
}

// Lays out the progress bar, a hidden failure line, a hidden empty line and the list, and leaves
// it to show to reveal what fits the reply. The row is used only while building, for the title and
// for the id in the request.
AdminWelcomeHistory::AdminWelcomeHistory(NativeAdminModel& model, std::string collection, AdminPersonRow row, L10n& l10n,
                                         QWidget* parent)
    : QDialog(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminWelcomeHistory"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 380);
    const auto title = qt(l10n.text("ADMIN.WELCOME_MAIL_HISTORY_TITLE", {{"naam", recordFullName(row.record.data)}}));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(sheetHeading(title, this));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("historyProgress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("historyFailure"));
    failure_->setWordWrap(true);
    Appearance::showInTone(failure_, Appearance::Tone::error);
    failure_->hide();
    layout->addWidget(failure_);
    empty_ = new QLabel(qt(l10n.text("ADMIN.NO_WELCOME_MAIL_HISTORY")), this);
    empty_->setObjectName(QStringLiteral("historyEmpty"));
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->hide();
    layout->addWidget(empty_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("historyList"));
    list_->setMinimumHeight(180);
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(this);
    auto* close = buttons->addButton(qt(l10n.text("COMMON.CLOSE")), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);

    // Asked last, so that every widget show touches exists by the time an answer arrives, however
    // soon.
    model.welcomeMailHistory(std::move(collection), row.id(), [guard = QPointer<AdminWelcomeHistory>(this)](auto mails) {
        // A sheet closed while the history loaded has nothing to show it in.
        if (guard) guard->show(std::move(mails));
    });
}

void AdminWelcomeHistory::show(AdminResult<std::vector<Record>> mails)
{
    loading_ = false;
    progress_->hide();
    // The early return keeps the empty line hidden, so a failed load does not look like a person
    // without mails.
    if (!mails) {
        failure_->setText(qt(userMessage(mails.error())));
        failure_->show();
        return;
    }
    const auto textAt = [](const Record& mail, std::string_view key) {
        const auto found = mail.find(key);
        return found != mail.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
    };
    for (const auto& mail : *mails) {
        // Joins only the parts that have text, with the dot between them: a status and an error
        // without a time give status, dot, error, and no dot at either end.
        std::string details;
        for (const char* key : {"status", "createdAt", "error"})
            if (const auto part = textAt(mail, key); !part.empty()) details += (details.empty() ? "" : " \u00b7 ") + part;
        // The subject over a caption line of status, time and error, dimmed.
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(details));
        // The labels in the cell draw the text and the item has none of its own, so the words for
        // a screen reader are set here.
        item->setData(Qt::AccessibleTextRole, qt(textAt(mail, "subject")) + QLatin1Char('\n') + qt(details));
        auto* cell = new QWidget(list_);
        auto* lines = new QVBoxLayout(cell);
        lines->setContentsMargins(6, 4, 6, 4);
        lines->setSpacing(2);
        auto* subject = new QLabel(qt(textAt(mail, "subject")), cell);
        subject->setObjectName(QStringLiteral("historySubject"));
        subject->setTextFormat(Qt::PlainText);
        auto* second = new QLabel(qt(details), cell);
        second->setObjectName(QStringLiteral("historyDetails"));
        second->setTextFormat(Qt::PlainText);
        second->setForegroundRole(QPalette::PlaceholderText);
        auto caption = second->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        second->setFont(caption);
        lines->addWidget(subject);
        lines->addWidget(second);
        // A list row takes its height from the item, not from the widget set on it, so the hint is
        // read once both labels are in the layout.
        item->setSizeHint(cell->sizeHint());
        list_->setItemWidget(item, cell);
    }
    empty_->setVisible(mails->empty());
}

} // namespace Korvane::Admin
