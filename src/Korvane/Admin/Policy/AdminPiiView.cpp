// How the personal-data protection screen reads the limits record, edits its categories and saves them.

#include "Korvane/Admin/Policy/AdminPiiView.h"

#include "Korvane/Admin/Policy/AccessTimes.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Policy/PrivacyScrollArea.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Turns a category or action id into the last part of a translation key. QString's toUpper()
// ignores the user's locale, so an "i" becomes "I" under Turkish settings too and the key still
// matches. The size is passed because a string_view need not end in a null.
QString upper(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper(); }

} // namespace

// Builds the frame whose parts sync() shows and hides, with an empty form that rebuild() fills
// once a record is read. The save button sits above the scroll area and so stays in view however
// long the form is.
AdminPiiView::AdminPiiView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), model_(&workspace.admin())
{
    setObjectName(QStringLiteral("piiScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 0);
    bar->addStretch();
    save_ = new QPushButton(symbolIcon("checkmark", style()), text("COMMON.SAVE"), this);
    save_->setObjectName(QStringLiteral("piiSave"));
    save_->setToolTip(text("COMMON.SAVE"));
    save_->setShortcut(QKeySequence::Save);
    bar->addWidget(save_);
    layout->addLayout(bar);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 12);
    readOnly_ = consoleNote(text("ADMIN.PII.READ_ONLY"), QStringLiteral("piiReadOnly"), content);
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("piiError"), content);
    savedLabel_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("piiSaved"), content);
    progress_ = new QProgressBar(content);
    // No percentage is known for the load, so the bar only shows activity.
    progress_->setRange(0, 0);
    empty_ = new QLabel(text("ADMIN.PII.NO_LIMIET"), content);
    empty_->setObjectName(QStringLiteral("piiNoRecord"));
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    form_ = new QWidget(content);
    formLayout_ = new QVBoxLayout(form_);
    formLayout_->setContentsMargins(0, 0, 0, 0);
    // The order of this list is the order on screen; sync() decides which of the widgets are
    // visible.
    for (auto* widget : std::initializer_list<QWidget*>{readOnly_, error_, savedLabel_, progress_, empty_, form_}) column->addWidget(widget);
    column->addStretch();
    layout->addWidget(scrolled(this, content), 1);

    connect(save_, &QPushButton::clicked, this, &AdminPiiView::save);
    // The model's notice is not followed here: the saved message comes from `saved_`, which sync()
    // reads.
    connect(model_, &NativeAdminModel::busyChanged, this, &AdminPiiView::sync);
    connect(model_, &NativeAdminModel::errorChanged, this, &AdminPiiView::sync);
    connect(&workspace_, &AdminWorkspace::audienceChanged, this, &AdminPiiView::sync);
    // With no record yet this only clears the form and syncs; the reply to load() builds the
    // controls.
    rebuild();
    load();
}

QString AdminPiiView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

bool AdminPiiView::editable() const { return workspace_.canEditLimits(); }

// Null for an unknown category and whenever no record is shown, since the pickers exist only
// beside a record.
QComboBox* AdminPiiView::picker(const std::string& category) const
{
    const auto found = pickers_.find(category);
    return found == pickers_.end() ? nullptr : found->second;
}

void AdminPiiView::load()
{
    loading_ = true;
    // Each load takes a new number and a reply with an older one is dropped. If loads 1 and 2 are
    // both under way and reply 1 comes last, 1 differs from 2 and the newer data stays.
    const int generation = ++generation_;
    // Old messages are cleared, but `saved_` is left alone: save() sets it just before reloading,
    // and its message must survive that.
    model_->setError(std::nullopt);
    model_->setNotice(std::nullopt);
    sync();
    model_->tenantLimitsRecord([guard = QPointer<AdminPiiView>(this), generation](AdminResult<std::optional<AdminManagedRecord>> result) {
        if (!guard || generation != guard->generation_) return;
        // Only the newest load gets this far, so the progress bar stays until that one has ended.
        guard->loading_ = false;
        if (!result) {
            guard->model_->setError(adminErrorMessage(result.error()));
            // A failed read leaves record, settings and unsaved edits as they were, and the form
            // comes back with them.
            return guard->sync();
        }
        // A successful read can still bring no record; the screen then shows the explanation in
        // place of the form.
        guard->record_ = std::move(*result);
        guard->settings_ = readPiiSettings(guard->record_ ? &guard->record_->data : nullptr);
        // The settings now equal the record just read, so there is nothing to save.
        guard->dirty_ = false;
        guard->rebuild();
    });
}

// Serves both as the checkbox's slot and as the way to set the switch from code, so state,
// checkbox and dependent sections change together.
void AdminPiiView::setActive(bool on)
{
    settings_.active = on;
    dirty_ = true;
    saved_ = false;
    // After a click the checkbox already agrees and is left alone. When called from code it is
    // updated with its signals blocked, or toggled would lead back into this method.
    if (active_ && active_->isChecked() != on) {
        const QSignalBlocker quiet(active_);
        active_->setChecked(on);
    }
    // These groups are null while no record is shown.
    if (how_) how_->setVisible(on);
    if (actions_) actions_->setVisible(on);
    sync();
}

// Reached from a category's combo box or from code. The setting is stored first, then the box and
// symbol are brought in line if the category has them.
void AdminPiiView::choose(const std::string& category, const std::string& action)
{
    settings_.actions[category] = action;
    dirty_ = true;
    saved_ = false;
    if (auto* box = picker(category)) {
        const QSignalBlocker quiet(box);
        // An action the box does not list gives index -1, which shows an empty choice, yet the
        // setting keeps the given text.
        box->setCurrentIndex(box->findData(QString::fromStdString(action)));
    }
    if (const auto icon = icons_.find(category); icon != icons_.end())
        showSymbol(icon->second, piiActionSymbol(action), 16);
    sync();
}

void AdminPiiView::save()
{
    // The button's state carries the conditions worked out by sync(), so a save from code obeys
    // them too: something changed, the right to edit, a record and an idle model.
    if (!record_ || !save_->isEnabled()) return;
    guardedLimitsSave(*model_, *record_, piiSettingsFields(settings_), [guard = QPointer<AdminPiiView>(this)](bool ok) {
        if (!guard) return;
        if (!ok) {
            // An error the model already holds is more exact, so the general text is used only
            // when there is none.
            if (!guard->model_->error()) guard->model_->setError(guard->l10n_.text("ADMIN.PII.SAVE_ERROR"));
            // `dirty_` stays set after a failure, so the edits remain and the save can be tried
            // again.
            return guard->sync();
        }
        // Set before load(), whose sync() shows the message; the next edit clears it.
        guard->saved_ = true;
        guard->dirty_ = false;
        // Reading back replaces `record_`, so the next save starts from the record as it is now
        // stored.
        guard->load();
    });
    sync();
}

// Replaces the whole form from `record_` and `settings_`. It runs after construction and after
// each successful load, not on an edit; setActive() and choose() adjust the existing controls
// instead.
void AdminPiiView::rebuild()
{
    while (auto* item = formLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Deletion waits for the event loop, so the old group is hidden now to keep it from
            // showing beside its replacement.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The lookups and pointers below refer to widgets inside the discarded groups. They are reset
    // before anything else, so the null tests elsewhere hold when no new form is built.
    pickers_.clear();
    icons_.clear();
    active_ = nullptr;
    hint_ = nullptr;
    how_ = nullptr;
    actions_ = nullptr;
    // Without a record there is nothing to edit or write to, and the form stays empty.
    if (record_) {
        auto* intro = new QGroupBox(text("ADMIN.PII.SUBTITLE"), form_);
        auto* rows = new QVBoxLayout(intro);
        active_ = new QCheckBox(text("ADMIN.PII.ACTIVEER"), intro);
        active_->setObjectName(QStringLiteral("piiActive"));
        // Set before connecting, otherwise showing a stored "on" would run setActive() and mark
        // the form as changed.
        active_->setChecked(settings_.active);
        connect(active_, &QCheckBox::toggled, this, &AdminPiiView::setActive);
        hint_ = new QLabel(text("ADMIN.PII.ACTIVEER_HINT"), intro);
        hint_->setObjectName(QStringLiteral("piiActiveHint"));
        hint_->setWordWrap(true);
        hint_->setForegroundRole(QPalette::PlaceholderText);
        hint_->setContentsMargins(24, 0, 0, 0);
        auto* footer = new QLabel(text("ADMIN.PII.DESCRIPTION"), intro);
        footer->setWordWrap(true);
        footer->setForegroundRole(QPalette::PlaceholderText);
        rows->addWidget(active_);
        rows->addWidget(hint_);
        rows->addWidget(footer);
        formLayout_->addWidget(intro);

        // How it works: collapsed at first.
        how_ = new QGroupBox(form_);
        auto* howRows = new QVBoxLayout(how_);
        auto* disclose = new QToolButton(how_);
        disclose->setObjectName(QStringLiteral("piiHowItWorks"));
        disclose->setText(text("ADMIN.PII.HOW_IT_WORKS"));
        disclose->setCheckable(true);
        disclose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The closed arrow points in the reading direction, so it is mirrored for right-to-left
        // languages.
        disclose->setArrowType(layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow);
        disclose->setAutoRaise(true);
        auto* body = new QWidget(how_);
        auto* bodyRows = new QVBoxLayout(body);
        bodyRows->setContentsMargins(8, 0, 0, 0);
        auto* howIntro = new QLabel(text("ADMIN.PII.HOW_IT_WORKS_INTRO"), body);
        howIntro->setWordWrap(true);
        howIntro->setForegroundRole(QPalette::PlaceholderText);
        bodyRows->addWidget(howIntro);
        for (const auto& action : piiActionKeys()) {
            auto* line = new QHBoxLayout;
            auto* icon = new QLabel(body);
            showSymbol(icon, piiActionSymbol(action), 16);
            icon->setAlignment(Qt::AlignTop);
            // The label is rich text for the bold title, so the translations are escaped; a "<" or
            // "&" in them is shown as written and not read as markup.
            auto* words = new QLabel(QStringLiteral("<b>%1</b><br>%2").arg(text("ADMIN.PII.ACTIE." + upper(action).toStdString()).toHtmlEscaped(),
                                                                         text("ADMIN.PII.ACTIE_UITLEG." + upper(action).toStdString()).toHtmlEscaped()),
                                     body);
            words->setWordWrap(true);
            line->addWidget(icon);
            line->addWidget(words, 1);
            bodyRows->addLayout(line);
        }
        // Matches the unchecked button at the start. A rebuild makes both anew, so the explanation
        // is closed again after each load or save.
        body->hide();
        connect(disclose, &QToolButton::toggled, this, [this, disclose, body](bool open) {
            body->setVisible(open);
            disclose->setArrowType(open ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
        });
        howRows->addWidget(disclose, 0, Qt::AlignLeading);
        howRows->addWidget(body);
        formLayout_->addWidget(how_);

        actions_ = new QGroupBox(text("ADMIN.PII.ACTIE_LABEL"), form_);
        actions_->setObjectName(QStringLiteral("piiActions"));
        auto* pickers = new QVBoxLayout(actions_);
        for (const auto& category : piiCategoryKeys()) {
            const auto stored = settings_.actions.find(category);
            // A category without a stored action is shown as "niets", but `settings_` is not
            // filled in: the entry is added only once the user picks something.
            const auto current = stored == settings_.actions.end() ? std::string("niets") : stored->second;
            auto* line = new QHBoxLayout;
            auto* icon = new QLabel(actions_);
            showSymbol(icon, piiActionSymbol(current), 16);
            icon->setAlignment(Qt::AlignTop);
            const auto name = upper(category).toStdString();
            auto* words = new QLabel(QStringLiteral("<b>%1</b><br>%2").arg(text("ADMIN.PII.CATEGORIE." + name).toHtmlEscaped(),
                                                                         text("ADMIN.PII.CATEGORIE_UITLEG." + name).toHtmlEscaped()),
                                     actions_);
            words->setWordWrap(true);
            auto* box = new QComboBox(actions_);
            box->setObjectName(QString::fromStdString("piiPicker-" + category));
            for (const auto& action : piiActionKeys())
                box->addItem(symbolIcon(piiActionSymbol(action), style()), text("ADMIN.PII.ACTIE." + upper(action).toStdString()),
                             QString::fromStdString(action));
            // A stored action the list does not know shows no choice, and is written back as it was.
            box->setCurrentIndex(box->findData(QString::fromStdString(current)));
            // activated fires only for a choice by the user, so setting the index above does not
            // count as an edit.
            connect(box, &QComboBox::activated, this, [this, box, category] {
                choose(category, box->currentData().toString().toStdString());
            });
            line->addWidget(icon);
            line->addWidget(words, 1);
            line->addWidget(box);
            pickers->addLayout(line);
            pickers_[category] = box;
            icons_[category] = icon;
        }
        formLayout_->addWidget(actions_);
        // The same rule as in setActive(): the explanation and the categories are visible only
        // while protection is on. Turning it off hides the chosen actions but does not clear them.
        how_->setVisible(settings_.active);
        actions_->setVisible(settings_.active);
    }
    sync();
}

// Derives every visible state from the fields and the model, and so must run after each change to
// them. It creates nothing and can be called at any time once the constructor has built the
// widgets.
void AdminPiiView::sync()
{
    if (!model_) return;
    const bool busy = model_->busy();
    readOnly_->setVisible(!editable());
    error_->setMessage(model_->error());
    savedLabel_->setMessage(saved_ ? text("ADMIN.PII.SAVED") : QString());
    progress_->setVisible(loading_);
    // Waits for the load to end, so a missing record is not announced while the answer is still
    // unknown. After a failed first load this text stands beside the error.
    empty_->setVisible(!loading_ && !record_);
    form_->setVisible(!loading_ && record_);
    form_->setEnabled(editable() && !busy);
    // All four conditions must hold. An edit made with the right to edit and a record present
    // enables the button, and it is disabled again while the model is busy.
    save_->setEnabled(dirty_ && editable() && record_ && !busy);
}

} // namespace Korvane::Admin
