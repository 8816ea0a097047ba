// How the migration sheet offers its choices, waits on a running migration and closes on a finished one.

#include "Korvane/Account/AccountMigrationSheet.h"

#include "Korvane/Localisation/L10n.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "AccountScreenText.h"

namespace Korvane {

namespace {

// Builds the dialog from the model's list of choice keys, writes the user's ticks straight into
// the caller's map, and passes a copy of that map to the model when the migration starts. Each
// tick and each change signal from the model leads to refresh, which sets the buttons and the
// progress bar from the model's busy state. While the model is busy the sheet can be neither
// cancelled nor started again. The model and the map are held by reference, so both have to
// outlive the sheet.
std::string migrationChoiceLabelKey(std::string_view key)
{
    if (key == "profiel") return "SHARED.ACCOUNT.MIGRATION_OPTION_PROFILE";
    if (key == "chats") return "SHARED.ACCOUNT.MIGRATION_OPTION_CHATS";
    if (key == "bestanden") return "SHARED.ACCOUNT.MIGRATION_OPTION_FILES";
    if (key == "assistenten") return "SHARED.ACCOUNT.MIGRATION_OPTION_ASSISTANTS";
    return {};
}

} // namespace

std::map<std::string, bool> defaultMigrationChoices()
{
    std::map<std::string, bool> choices;
    for (const auto key : AccountModel::migrationChoiceKeys) choices.emplace(std::string(key), true);
    return choices;
}

AccountMigrationSheet::AccountMigrationSheet(AccountModel& model, std::string source, std::map<std::string, bool>& choices, L10n& l10n,
                                             QWidget* parent)
    : QDialog(parent), model_(model), source_(std::move(source)), choices_(choices)
{
    setObjectName(QStringLiteral("accountMigrationSheet"));
    setWindowTitle(QString::fromStdString(l10n.text("SHARED.ACCOUNT.MIGRATION_OPTIONS_TITLE")));
    setFixedSize(420, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    auto* group = new QGroupBox(QString::fromStdString(l10n.text("SHARED.ACCOUNT.MIGRATION_OPTIONS_TITLE")), this);
    auto* options = new QVBoxLayout(group);
    for (const auto key : AccountModel::migrationChoiceKeys) {
        auto* box = new QCheckBox(QString::fromStdString(l10n.text(migrationChoiceLabelKey(key))), group);
        box->setObjectName(QStringLiteral("accountMigrationChoice-") + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        const auto shown = choices_.find(std::string(key));
        // A key missing from the map shows as unticked and enters the map only once the user
        // toggles its box. The state is set before the signal is connected, so filling in the
        // boxes writes nothing back.
        box->setChecked(shown != choices_.end() && shown->second);
        connect(box, &QCheckBox::toggled, this, [this, key = std::string(key)](bool on) {
            choices_[key] = on;
            refresh();
        });
        options->addWidget(box);
        boxes_.emplace(std::string(key), box);
    }
    options->addWidget(secondary(QString::fromStdString(migrationSourceLabel(l10n, source_)), group));
    options->addStretch(1);
    layout->addWidget(group, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(14, 14, 14, 14);
    progress_ = new QProgressBar(this);
    // An empty range makes Qt show a moving busy indicator instead of a percentage, as the model
    // reports no steps.
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(60);
    progress_->setTextVisible(false);
    buttons->addWidget(progress_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QString::fromStdString(l10n.text("COMMON.CANCEL")), this);
    cancel_->setObjectName(QStringLiteral("accountMigrationCancel"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // Cancel whenever it has the focus.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    start_ = new QPushButton(QString::fromStdString(l10n.text("SHARED.ACCOUNT.START_MIGRATION")), this);
    start_->setObjectName(QStringLiteral("accountMigrationStart"));
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, &AccountMigrationSheet::startMigration);
    buttons->addWidget(start_);
    layout->addLayout(buttons);
    connect(&model_, &AccountModel::changed, this, &AccountMigrationSheet::refresh);
    // The model may already be busy when the sheet opens, so the first state is not left to a
    // later signal.
    refresh();
}

QCheckBox* AccountMigrationSheet::choiceBox(std::string_view key) const
{
    const auto found = boxes_.find(key);
    return found == boxes_.end() ? nullptr : found->second;
}

void AccountMigrationSheet::refresh()
{
    const bool busy = model_.busy();
    progress_->setVisible(busy);
    cancel_->setEnabled(!busy);
    // With every choice off there is nothing to copy, so Start needs an idle model and at least
    // one choice that is true.
    start_->setEnabled(!busy && std::ranges::any_of(choices_, [](const auto& choice) { return choice.second; }));
}

void AccountMigrationSheet::reject()
{
    if (model_.busy()) return;
    QDialog::reject();
}

void AccountMigrationSheet::startMigration()
{
    if (!start_->isEnabled()) return;
    // The sheet closes only on a start that ran to its end; a failure leaves it open to try again.
    model_.startMigration(source_, choices_, [guard = QPointer<AccountMigrationSheet>(this)](bool succeeded) {
        // The answer can come after the sheet is gone, hence the guarded pointer. Success here
        // means any status but "failed", so the sheet also closes on a job that has started and
        // not yet completed.
        if (guard && succeeded) guard->accept();
    });
}

} // namespace Korvane
