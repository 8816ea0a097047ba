// How a school's Somtoday or Edu-V sheet lays out its configuration, actions, connection test and runs.

#include "Korvane/Admin/Integrations/NativeSchoolIntegrationView.h"

#include "Korvane/Admin/Integrations/IntegrationConfig.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStringList>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Lets an administrator edit one school's Somtoday or Edu-V settings, start or stop a sync, and
// read past runs. The dialog keeps little state of its own: controls write user input through
// bindings into a SchoolIntegration, whose changed signal leads to update(), which fills the
// controls again from it and rebuilds the test rows and history. Because refilling a checkbox also
// fires its signal, filling_ marks that phase so the value is not written back. Saving, starting
// and stopping pass through askFor() for a confirmation, and every finished close ends in done().
QLabel* plainLabel(const std::string& text, QWidget* parent)
{
    auto* label = new QLabel(qt(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A backend text in another script still starts at the sheet's leading edge (a wrapped label
    // would follow its own text's direction).
    const bool rightToLeft = (parent ? parent->layoutDirection() : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
    label->setAlignment(Qt::AlignAbsolute | Qt::AlignTop | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    return label;
}

// Empties a layout but keeps the layout itself for refilling. Widgets are deleted later and not at
// once, so one whose own click is still being handled survives until control returns to the event
// loop.
void clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        // Hidden at once: until its deferred deletion a taken widget would still paint where it stood.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Nested layouts are emptied before they are deleted, because deleting a layout does not
        // delete the widgets it arranged. For a nested layout the item is that layout, so the
        // delete below frees it.
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

// The subheadline and caption 2 sizes beside the body's (about 11 and 10 to its 13).
constexpr qreal subheadlineScale = 0.85;
constexpr qreal caption2Scale = 0.77;

} // namespace

// Returns a widget even when there are no issues, so the caller can add it without a check. It is
// then hidden explicitly, which keeps the layout from showing it along with its parent.
QWidget* issueList(const std::vector<Record>& issues, const SyncText& text, QWidget* parent)
{
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("syncIssues"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    list->setVisible(!issues.empty());
    if (issues.empty()) return list;
    auto* heading = plainLabel(text("SOMTODAY.ISSUES.TITLE", {}), list);
    heading->setObjectName(QStringLiteral("syncIssuesHeading"));
    auto font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * subheadlineScale);
    heading->setFont(font);
    column->addWidget(heading);
    for (const auto& issue : issues) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("syncIssue"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setAlignment(Qt::AlignTop);
        // One test picks both the symbol and its tone, so errors and warnings differ in shape as
        // well as in colour.
        const bool severe = issueIsError(issue);
        auto* mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("syncIssueSymbol"));
        mark->setAlignment(Qt::AlignTop);
        // Drawn for the label's pixel ratio to stay sharp on dense screens. The colour is taken
        // from the palette now and fixed in the pixmap until the row is built again.
        mark->setPixmap(symbolPixmap(severe ? "exclamationmark.octagon.fill" : "exclamationmark.triangle.fill", 16,
                                     Appearance::tone(severe ? Appearance::Tone::error : Appearance::Tone::warning, mark->palette()),
                                     mark->devicePixelRatioF()));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = plainLabel(issueLine(issue, text), row);
        title->setObjectName(QStringLiteral("syncIssueLine"));
        texts->addWidget(title);
        auto* explain = plainLabel(text(issueKindKey(issue, "EXPLAIN"), {}), row);
        explain->setObjectName(QStringLiteral("syncIssueExplanation"));
        explain->setFont(captionFont(explain->font()));
        texts->addWidget(explain);
        // The sample line exists only when the issue holds a text under "example"; a missing key
        // or another type leaves out the line instead of showing a blank one.
        if (const auto example = issue.find("example"); example != issue.end() && example->second.stringValue()) {
            auto* sample = plainLabel(*example->second.stringValue(), row);
            sample->setObjectName(QStringLiteral("syncIssueExample"));
            auto small = monospacedFont(sample->font());
            small.setPointSizeF(small.pointSizeF() * caption2Scale);
            sample->setFont(small);
            // A palette role, not a fixed colour, so the muted text follows a change of colour
            // scheme.
            sample->setForegroundRole(QPalette::PlaceholderText);
            texts->addWidget(sample);
        }
        line->addLayout(texts, 1);
        column->addWidget(row);
    }
    return list;
}

// Shows a test reply as one row per result, in the order connectionTestResults gives them. The
// widget is a snapshot: update() throws it away and builds a new one from the reply that the
// integration holds.
QWidget* connectionTestView(const Record& reply, const SyncText& text, QWidget* parent)
{
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("connectionTest"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    for (const auto& result : connectionTestResults(reply, text)) {
        using State = ConnectionTestRow::State;
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("connectionTestRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setAlignment(Qt::AlignTop);
        auto* mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("connectionTestSymbol"));
        mark->setAlignment(Qt::AlignTop);
        if (result.state == State::skipped) {
            // Secondary: follows the light or dark scheme as the other secondary lines do.
            showSymbol(mark, "minus.circle", 16, QPalette::PlaceholderText);
        } else {
            // Skipped was handled above, so anything that is neither empty nor ok ends up as an
            // error. A state added later would therefore show as an error until it gets its own
            // case here.
            const auto [symbol, tone] = result.state == State::empty ? std::pair{"exclamationmark.triangle.fill", Appearance::Tone::warning}
                                        : result.state == State::ok  ? std::pair{"checkmark.circle.fill", Appearance::Tone::success}
                                                                     : std::pair{"exclamationmark.octagon.fill", Appearance::Tone::error};
            mark->setPixmap(symbolPixmap(symbol, 16, Appearance::tone(tone, mark->palette()), mark->devicePixelRatioF()));
        }
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = plainLabel(result.title, row);
        title->setObjectName(QStringLiteral("connectionTestTitle"));
        title->setFont(headlineFont(title->font()));
        texts->addWidget(title);
        auto* status = plainLabel(result.status, row);
        status->setObjectName(QStringLiteral("connectionTestStatus"));
        texts->addWidget(status);
        // The explanation is left out when it is empty, the message when it is absent. Without
        // these tests a row would carry blank lines under its status.
        if (!result.explanation.empty()) {
            auto* explain = plainLabel(result.explanation, row);
            explain->setObjectName(QStringLiteral("connectionTestExplanation"));
            explain->setFont(captionFont(explain->font()));
            texts->addWidget(explain);
        }
        if (result.message) {
            auto* message = plainLabel(*result.message, row);
            message->setObjectName(QStringLiteral("connectionTestMessage"));
            auto small = monospacedFont(message->font());
            small.setPointSizeF(small.pointSizeF() * caption2Scale);
            message->setFont(small);
            message->setForegroundRole(QPalette::PlaceholderText);
            texts->addWidget(message);
        }
        line->addLayout(texts, 1);
        column->addWidget(row);
    }
    return list;
}

// The order matters here. The integration must exist before the controls, since they take their
// bindings from it, and the signals are connected before start(), so a change during the first
// load already reaches update().
NativeSchoolIntegrationView::NativeSchoolIntegrationView(NativeAdminModel& model, AdminManagedRecord school, bool eduV, L10n& l10n,
                                               std::shared_ptr<const DesktopCore::Clock> clock, QWidget* parent)
    : QDialog(parent), l10n_(l10n)
{
    setObjectName(eduV ? QStringLiteral("eduVSheet") : QStringLiteral("somtodaySheet"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(620, 460);
    resize(720, 760);
    // Read before the school is moved into the integration below; afterwards the local record can
    // no longer be relied on.
    const auto name = recordName(school.data, school.id);
    // Owned by the dialog as its child. The text callback keeps a reference to l10n, as the dialog
    // itself does, so the localisation object must outlive the sheet.
    integration_ = new SchoolIntegration(
        model, std::move(school), eduV,
        [&l10n](std::string_view key, const std::map<std::string, std::string, std::less<>>& values) { return l10n.text(key, values); },
        std::move(clock), this);
    setWindowTitle(qt(l10n_.text(eduV ? "EDUV.TITLE" : "SOMTODAY.CONFIG.TITLE")));

    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    close_ = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    close_->setObjectName(QStringLiteral("integrationClose"));
    // Connected to this class's own reject(), which Escape and the window's close button reach
    // too, so all of them meet the same question about unsaved edits.
    connect(close_, &QPushButton::clicked, this, &NativeSchoolIntegrationView::reject);
    auto* title = new QLabel(qt(name), this);
    title->setObjectName(QStringLiteral("integrationTitle"));
    title->setTextFormat(Qt::PlainText);
    // A Latin school name still starts at the leading edge of a right-to-left sheet.
    title->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                        (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title->setFont(font);
    bar->addWidget(title, 1);
    // After a failed first load the sections (and their refresh) are hidden: this one tries again.
    retry_ = new QPushButton(qt(l10n_.text("EDUV.REFRESH")), this);
    retry_->setObjectName(QStringLiteral("integrationRetry"));
    connect(retry_, &QPushButton::clicked, this, [this] { integration_->refresh(); });
    bar->addWidget(retry_);
    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, this, [this] { integration_->refresh(); });
    bar->addWidget(close_);
    outer->addLayout(bar);
    progress_ = new QProgressBar(this);
    // An empty range turns the bar into a moving busy indicator without a percentage, as the work
    // has no known length.
    progress_->setRange(0, 0);
    progress_->setMaximumHeight(6);
    progress_->setTextVisible(false);
    outer->addWidget(progress_);
    error_ = plainLabel({}, this);
    error_->setObjectName(QStringLiteral("integrationError"));
    Appearance::showInTone(error_, Appearance::Tone::error);
    outer->addWidget(error_);
    notice_ = plainLabel({}, this);
    notice_->setObjectName(QStringLiteral("integrationNotice"));
    Appearance::showInTone(notice_, Appearance::Tone::success);
    outer->addWidget(notice_);

    auto* scroll = scroll_ = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    sections_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(sections_);
    scroll->setWidget(sections_);
    outer->addWidget(scroll, 1);

    // The configuration.
    auto* form = new QFormLayout;
    column->addLayout(form);
    enabled_ = new QCheckBox(qt(l10n_.text(eduV ? "EDUV.ENABLED" : "SOMTODAY.CONFIG.ENABLED")), sections_);
    enabled_->setObjectName(QStringLiteral("integrationEnabled"));
    // The toggled signal fires for setChecked() as well as for a click. Without the filling_ test,
    // each refill in update() would write the value straight back into the configuration.
    connect(enabled_, &QCheckBox::toggled, this, [this, enabled = integration_->configBoolBinding("enabled")](bool on) {
        if (!filling_) enabled.set(on);
    });
    form->addRow(enabled_);
    if (eduV) {
        partner_ = picker(*form, "integrationPartner", "partner", "EDUV.PARTNER");
        orgID_ = textField(*form, "integrationOrgId", "orgId", "EDUV.ORG_ID");
        orgType_ = picker(*form, "integrationOrgType", "orgIdType", "EDUV.ORG_TYPE");
        // The same five values that eduVConfigValid accepts. The two lists are kept separately, so
        // a type added only here could be picked but would fail that check.
        for (const auto* type : {"DD_ID", "AS_ID", "V_ID", "OIE_CODE", "BP_ID"}) orgType_->addItem(QLatin1String(type), QLatin1String(type));
        filter_ = new QCheckBox(qt(l10n_.text("EDUV.FILTER")), sections_);
        filter_->setObjectName(QStringLiteral("integrationFilter"));
        connect(filter_, &QCheckBox::toggled, this, [this, filter = integration_->configBoolBinding("filterByOrgId")](bool on) {
            if (!filling_) filter.set(on);
        });
        form->addRow(filter_);
        discoveryControl(*form);
    } else {
        somtodayIdentifiers(*form);
    }
    auto* info = plainLabel(l10n_.text("SOMTODAY.CONFIG.CREDENTIALS_INFO"), sections_);
    info->setObjectName(QStringLiteral("integrationCredentialsInfo"));
    info->setFont(captionFont(info->font()));
    info->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(info);
    const auto saveKey = std::string(eduV ? "EDUV.SAVE" : "SOMTODAY.CONFIG.SAVE");
    save_ = new QPushButton(qt(l10n_.text(saveKey)), sections_);
    save_->setObjectName(QStringLiteral("integrationSave"));
    // The label's key also names the action handed to ask(), so the button, the question and the
    // action that runs share one key.
    connect(save_, &QPushButton::clicked, this, [this, saveKey] { askFor(saveKey); });
    form->addRow(save_);

    column->addLayout(actionSection(eduV));

    // The history.
    auto* header = new QLabel(qt(l10n_.text(eduV ? "EDUV.HISTORY" : "SOMTODAY.SYNC_HISTORY")), sections_);
    header->setStyleSheet(QStringLiteral("font-weight: bold; margin-top: 12px;"));
    column->addWidget(header);
    history_ = new QVBoxLayout;
    column->addLayout(history_);
    column->addStretch(1);

    connect(integration_, &SchoolIntegration::changed, this, &NativeSchoolIntegrationView::update);
    consoleError_ = model.error();
    connect(&model, &NativeAdminModel::errorChanged, this, &NativeSchoolIntegrationView::update);
    // Likewise the model's notice (a saved Somtoday configuration); one the console showed before the
    // sheet opened is left to the console until the model clears it.
    consoleNotice_ = model.notice();
    // Forgetting the remembered notice once the model clears it lets the same text count as new.
    // If "Saved" stood on the console when the sheet opened, it stays hidden here; after it is
    // cleared, a second "Saved" differs from the now empty memory and is shown.
    connect(&model, &NativeAdminModel::noticeChanged, this, [this, &model] {
        if (!model.notice()) consoleNotice_.reset();
        update();
    });
    // Kept as a replaceable function, so the question can be answered without opening a box. Only
    // the Yes button gives true; Cancel and Escape both count as a refusal.
    confirm = [this](const QString& title, const QString& message) {
        // The action is the box's own text too: a window title alone is not shown by every desktop.
        QMessageBox question(QMessageBox::Question, title, title, QMessageBox::NoButton, this);
        question.setInformativeText(message);
        question.setTextFormat(Qt::PlainText);
        question.setObjectName(QStringLiteral("integrationQuestion"));
        auto* yes = question.addButton(qt(l10n_.text("COMMON.YES")), QMessageBox::AcceptRole);
        question.addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
        question.exec();
        return question.clickedButton() == yes;
    };
    // The first update() brings the controls into a consistent state before loading begins. Until
    // settings arrive it keeps the sections hidden.
    update();
    integration_->start();
}

// Returns a layout without an owner, which the constructor hands to the column straight away. It
// needs integration_ and sections_ to exist already. Refreshing and testing run at once, while
// starting and stopping ask first.
QLayout* NativeSchoolIntegrationView::actionSection(bool eduV)
{
    auto* section = new QVBoxLayout;
    auto* actions = new QHBoxLayout;
    section->addLayout(actions);
    auto* refresh = new QPushButton(qt(l10n_.text("EDUV.REFRESH")), sections_);
    refresh->setObjectName(QStringLiteral("integrationRefresh"));
    connect(refresh, &QPushButton::clicked, integration_, &SchoolIntegration::refresh);
    actions->addWidget(refresh);
    const auto startKey = std::string(eduV ? "EDUV.SYNC" : "SOMTODAY.SYNC_NOW");
    start_ = new QPushButton(qt(l10n_.text(startKey)), sections_);
    start_->setObjectName(QStringLiteral("integrationStart"));
    connect(start_, &QPushButton::clicked, this, [this, startKey] { askFor(startKey); });
    actions->addWidget(start_);
    const auto stopKey = std::string(eduV ? "EDUV.STOP" : "SOMTODAY.STATUS.CANCEL_SYNC");
    stop_ = new QPushButton(qt(l10n_.text(stopKey)), sections_);
    stop_->setObjectName(QStringLiteral("integrationStop"));
    Appearance::showInTone(stop_, Appearance::Tone::error);
    connect(stop_, &QPushButton::clicked, this, [this, stopKey] { askFor(stopKey); });
    actions->addWidget(stop_);
    // Only Somtoday gets a test button, so update() checks test_ before using it. The rows for a
    // test result are created for both kinds and simply stay empty for Edu-V.
    if (!eduV) {
        test_ = new QPushButton(symbolIcon("network", style()), qt(l10n_.text("SOMTODAY.CONNECTION_TEST.BUTTON")), sections_);
        test_->setObjectName(QStringLiteral("integrationTest"));
        connect(test_, &QPushButton::clicked, integration_, &SchoolIntegration::testConnection);
        actions->addWidget(test_);
    }
    actions->addStretch(1);
    testRows_ = new QVBoxLayout;
    section->addLayout(testRows_);
    return section;
}

// Passes on every edit as it is typed. The textEdited signal is silent when code sets the text, so
// this needs no filling_ test, unlike the checkboxes.
QLineEdit* NativeSchoolIntegrationView::textField(QFormLayout& form, const char* objectName, const char* key, const char* label)
{
    auto* field = new QLineEdit(sections_);
    field->setObjectName(QLatin1String(objectName));
    connect(field, &QLineEdit::textEdited, this,
            [binding = integration_->configTextBinding(key)](const QString& text) { binding.set(text.toStdString()); });
    form.addRow(qt(l10n_.text(label)), field);
    return field;
}

// Returns an empty box that the caller or update() fills. Each item must carry its stored value as
// item data, because that is what gets written, while the item text is only shown. The activated
// signal comes from the user alone, so refilling the box writes nothing.
QComboBox* NativeSchoolIntegrationView::picker(QFormLayout& form, const char* objectName, const char* key, const char* label)
{
    auto* box = new QComboBox(sections_);
    box->setObjectName(QLatin1String(objectName));
    connect(box, &QComboBox::activated, this, [box, binding = integration_->configTextBinding(key)](int index) {
        binding.set(box->itemData(index).toString().toStdString());
    });
    form.addRow(qt(l10n_.text(label)), box);
    return box;
}

// The choices come from the same array that somtodayConfigValid tests against, so the picker
// cannot offer an environment that the check refuses.
void NativeSchoolIntegrationView::somtodayIdentifiers(QFormLayout& form)
{
    environment_ = picker(form, "integrationEnvironment", "environment", "SOMTODAY.CONFIG.ENVIRONMENT");
    for (const auto environment : somtodayEnvironments) {
        // A string view need not end in a null character, so its length is passed along
        // explicitly.
        const auto text = QString::fromUtf8(environment.data(), static_cast<qsizetype>(environment.size()));
        environment_->addItem(text, text);
    }
    organisation_ = textField(form, "integrationOrganisation", "organizationUuid", "SOMTODAY.CONFIG.ORGANIZATION_UUID");
    location_ = textField(form, "integrationLocation", "vestigingUuid", "SOMTODAY.CONFIG.VESTIGING_UUID");
    discoveryControl(form);
}

// Shared by both kinds of sheet. The choices start empty and are filled by update(); their label
// is kept as a member so that it can be hidden together with the box.
void NativeSchoolIntegrationView::discoveryControl(QFormLayout& form)
{
    discover_ = new QPushButton(qt(l10n_.text("EDUV.DISCOVER")), sections_);
    discover_->setObjectName(QStringLiteral("integrationDiscover"));
    connect(discover_, &QPushButton::clicked, integration_, &SchoolIntegration::discoverSchools);
    form.addRow(discover_);
    choices_ = new QComboBox(sections_);
    choices_->setObjectName(QStringLiteral("integrationChoices"));
    // Picking a school writes its id as typing it would.
    connect(choices_, &QComboBox::activated, this,
            [this, binding = integration_->configTextBinding(integration_->eduV() ? "orgId" : "vestigingUuid")](int index) {
                binding.set(choices_->itemData(index).toString().toStdString());
            });
    choicesLabel_ = new QLabel(qt(l10n_.text("EDUV.SCHOOL")), sections_);
    form.addRow(choicesLabel_, choices_);
}

// The action is registered with ask() first and run only after a yes. On a refusal, or when no
// confirm function is set, runConfirmedAction() is not called. The school's name in the message
// tells the user which school is meant.
void NativeSchoolIntegrationView::askFor(const std::string& key)
{
    integration_->ask(key);
    if (confirm && confirm(qt(l10n_.text(key)), qt(recordName(integration_->school().data, integration_->school().id))))
        integration_->runConfirmedAction();
}

bool NativeSchoolIntegrationView::eventFilter(QObject* watched, QEvent* event)
{
    // A run's row: a click or Return/Space picks it, as a button would.
    const auto run = watched->property("runID");
    // Only run rows carry this property. Events of other watched objects fall through to the base
    // class unchanged.
    if (run.isValid()) {
        const bool clicked = event->type() == QEvent::MouseButtonRelease;
        const bool keyed = event->type() == QEvent::KeyPress &&
                           (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter ||
                            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
        // A filter sees an event before the widget does, so the enabled state has to be tested
        // here. During work update() disables the sections and the rows with them, and a click
        // must then not start another load.
        if ((clicked || keyed) && static_cast<QWidget*>(watched)->isEnabled()) {
            // Passes false for a newly picked run, where the button under the changes passes true
            // to continue with the selected one. Returning true ends the handling of the event
            // here.
            integration_->loadChanges(run.toString().toStdString(), false);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Refuses to close during work and asks before dropping edits. The busy test is needed although
// update() disables the Close button, because Escape arrives here without it. Only the leave
// button goes on; Cancel or Escape in the question keeps the sheet and its edits.
void NativeSchoolIntegrationView::reject()
{
    auto& screen = *integration_;
    if (screen.anyBusy()) return;
    if (screen.dirty()) {
        const auto unsaved = qt(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED"));
        QMessageBox question(QMessageBox::Warning, unsaved, unsaved, QMessageBox::NoButton, this);
        question.setObjectName(QStringLiteral("integrationUnsaved"));
        auto* leave = question.addButton(qt(l10n_.text("COMMON.CLOSE")), QMessageBox::DestructiveRole);
        question.addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
        question.exec();
        if (question.clickedButton() != leave) return;
    }
    QDialog::reject();
}

// QDialog::reject() ends here as well, so following stops on each way out. A close that was
// refused never gets this far, and the integration then keeps following.
void NativeSchoolIntegrationView::done(int result)
{
    integration_->stopFollowing();
    QDialog::done(result);
}

// Redraws the entire sheet from the integration and the model, whichever signal called it. It can
// run at any time after construction and as often as needed, since it replaces what it shows
// instead of adding to it.
void NativeSchoolIntegrationView::update()
{
    auto& screen = *integration_;
    const bool busy = screen.anyBusy();
    // Stays set until the last line of this method. An early return added in between would leave
    // it on, and clicks on the checkboxes would then be ignored.
    filling_ = true;
    progress_->setVisible(busy);
    // A refused Somtoday save reports on the console's error line, which this window covers: it
    // shows here too, but not an error the console already showed before the sheet opened.
    auto shownError = screen.error();
    if (!shownError && screen.model().error() && screen.model().error() != consoleError_) shownError = screen.model().error();
    error_->setText(shownError ? qt(*shownError) : QString());
    error_->setVisible(shownError.has_value());
    const auto& notice = screen.model().notice();
    // An error wins over a notice, so the sheet does not report success and failure together.
    const bool showsNotice = !shownError && notice && notice != consoleNotice_;
    notice_->setText(showsNotice ? qt(*notice) : QString());
    notice_->setVisible(showsNotice);
    // The original settings are absent until a load has succeeded, and without them there is
    // nothing to edit.
    sections_->setVisible(screen.original().has_value());
    scroll_->setFrameShape(screen.original() ? QFrame::StyledPanel : QFrame::NoFrame);
    // Offered only when no settings are loaded and no work is going on; otherwise the refresh
    // button inside the sections takes over.
    retry_->setVisible(!screen.original() && !busy);
    sections_->setEnabled(!busy);
    // Pushed onto the console's path: its back leaves a clean screen, and waits while there are edits or work,
    // when Close (which asks first) stands in the toolbar instead.
    setProperty("holdsBack", busy || screen.dirty());
    close_->setVisible(screen.dirty());
    close_->setEnabled(!busy);
    enabled_->setChecked(screen.configBoolBinding("enabled").get());
    const auto setText = [](QLineEdit* field, const std::string& value) {
        // Compared first because setText() moves the cursor to the end. When someone types in the
        // middle of an id, the stored value already equals the field, so the text is left alone
        // and the cursor stays put.
        if (field && field->text().toStdString() != value) field->setText(qt(value));
    };
    const auto select = [](QComboBox* box, const std::string& value) {
        if (!box) return;
        // An unknown value gives index -1, which leaves the box without a selection instead of
        // showing a choice that is not stored.
        const int index = box->findData(qt(value));
        box->setCurrentIndex(index);
    };
    if (screen.eduV()) {
        // Refilled on each call, as the partners may have changed. Clearing drops the selection,
        // so it is restored by value afterwards. A partner without a text id or name gets an empty
        // string in its place.
        partner_->clear();
        for (const auto& partner : screen.partners()) {
            const auto id = partner.contains("id") && partner.at("id").stringValue() ? *partner.at("id").stringValue() : std::string();
            const auto name = partner.contains("name") && partner.at("name").stringValue() ? *partner.at("name").stringValue() : std::string();
            partner_->addItem(qt(name), qt(id));
        }
        select(partner_, screen.configTextBinding("partner").get());
        setText(orgID_, screen.configTextBinding("orgId").get());
        select(orgType_, screen.configTextBinding("orgIdType").get());
        filter_->setChecked(screen.configBoolBinding("filterByOrgId").get());
        // While the connection is locked, all the Edu-V fields are closed together, but the switch
        // for enabling the integration is not among them.
        for (QWidget* locked : std::initializer_list<QWidget*>{partner_, orgID_, orgType_, filter_})
            locked->setEnabled(!screen.eduVConnectionLocked());
    } else {
        select(environment_, screen.configTextBinding("environment").get());
        setText(organisation_, screen.configTextBinding("organizationUuid").get());
        setText(location_, screen.configTextBinding("vestigingUuid").get());
    }
    discover_->setEnabled(screen.canDiscover());
    // The choices are rebuilt before one is selected. An id typed by hand that matches no school
    // simply leaves the box without a selection.
    choices_->clear();
    for (const auto& choice : screen.choices()) choices_->addItem(qt(choice.name), qt(choice.id));
    select(choices_, screen.configTextBinding(screen.eduV() ? "orgId" : "vestigingUuid").get());
    choices_->setVisible(!screen.choices().empty());
    choicesLabel_->setVisible(!screen.choices().empty());
    // These rules narrow what the busy state allows: a control enabled here still stays disabled
    // as long as the sections around it are.
    save_->setEnabled(screen.canSave());
    start_->setEnabled(screen.canStart());
    stop_->setVisible(screen.isSyncRunning());
    if (test_) test_->setEnabled(screen.canTest());

    clear(testRows_);
    if (screen.connectionTest()) {
        SyncText text = [this](std::string_view key, const auto& values) { return l10n_.text(key, values); };
        testRows_->addWidget(connectionTestView(*screen.connectionTest(), text, sections_));
    }
    fillHistory();
    filling_ = false;
}

// Rebuilds the list from nothing: the runs or a line saying there are none, a button for more
// runs, then the changes and a button for more of those. Rows hold no state between calls, so
// anything that must last has to live in the integration.
void NativeSchoolIntegrationView::fillHistory()
{
    clear(history_);
    auto& screen = *integration_;
    const bool eduV = screen.eduV();
    SyncText text = [this](std::string_view key, const auto& values) { return l10n_.text(key, values); };
    const auto formatTime = [this](std::int64_t msecs) {
        // Turns milliseconds since 1970 into the computer's local time, written in the app's
        // chosen language and not the system's.
        return QLocale(qt(l10n_.language()->value())).toString(QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime(), QLocale::ShortFormat).toStdString();
    };
    if (screen.runs().empty()) history_->addWidget(plainLabel(l10n_.text(eduV ? "EDUV.NO_RUNS" : "SOMTODAY.HISTORY.NO_HISTORY"), sections_));
    for (const auto& run : screen.runs()) {
        // A pressable row rather than a push button: a button sizes itself by its own text, so a
        // column of wrapped lines inside one would be squeezed or spread apart.
        auto* button = new QFrame(sections_);
        button->setObjectName(qt("run." + run.id));
        button->setProperty("runID", qt(run.id));
        button->setFrameShape(QFrame::StyledPanel);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::StrongFocus);
        exposeRole(*button, QAccessible::Button);
        button->installEventFilter(this);
        auto* lines = new QVBoxLayout(button);
        lines->setSpacing(2);
        const auto summary = runSummaryLines(run.data, eduV, text, formatTime);
        // Read as the run it stands for, as its lines show it.
        QStringList said;
        for (const auto& line : summary)
            said << qt(line.text);
        button->setAccessibleName(said.join(u'\n'));
        for (std::size_t at = 0; at < summary.size(); ++at) {
            const auto& line = summary[at];
            auto* label = plainLabel(line.text, button);
            // The status heads the row.
            if (at == 0) label->setStyleSheet(QStringLiteral("font-weight: bold;"));
            if (line.error) Appearance::showInTone(label, Appearance::Tone::error);
            lines->addWidget(label);
        }
        const auto issues = run.data.find("issues");
        // Only Somtoday rows list issues. A run without the key passes null to mapsIn, and an
        // empty result gives a hidden list.
        if (!eduV) lines->addWidget(issueList(mapsIn(issues == run.data.end() ? nullptr : &issues->second), text, button));
        history_->addWidget(button);
    }
    if (screen.moreRuns()) {
        auto* more = new QPushButton(qt(l10n_.text("EDUV.MORE")), sections_);
        more->setObjectName(QStringLiteral("integrationMoreRuns"));
        connect(more, &QPushButton::clicked, integration_, &SchoolIntegration::loadMoreRuns);
        history_->addWidget(more);
    }
    for (const auto& change : screen.changes()) {
        auto* block = new QWidget(sections_);
        auto* lines = new QVBoxLayout(block);
        auto* title = plainLabel(changeTitle(change), block);
        title->setStyleSheet(QStringLiteral("font-weight: bold;"));
        lines->addWidget(title);
        const auto action = change.find("action");
        // A change without a text action still gets this line, left blank, so the blocks keep the
        // same order of lines.
        lines->addWidget(plainLabel(action != change.end() && action->second.stringValue() ? *action->second.stringValue() : std::string(), block));
        for (const auto& line : changeFieldLines(change, eduV)) lines->addWidget(plainLabel(line, block));
        history_->addWidget(block);
    }
    // Both are required: the cursor shows there is more to load, and the click handler
    // dereferences the selected run.
    if (screen.cursor() && screen.selectedRun()) {
        auto* more = new QPushButton(qt(l10n_.text("EDUV.MORE")), sections_);
        more->setObjectName(QStringLiteral("integrationMoreChanges"));
        connect(more, &QPushButton::clicked, integration_, [this] { integration_->loadChanges(*integration_->selectedRun(), true); });
        history_->addWidget(more);
    }
}

} // namespace Korvane::Admin
