// How the advanced settings tab shows its checks, tools, exports and version.

#include "Korvane/Settings/AdvancedSettingsTab.h"

#include "Korvane/Edition/ApplicationVersion.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsSections.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace Korvane {

namespace {

using SettingsSections::footer;
using SettingsSections::section;

// LibreOffice's public download page.
constexpr auto libreOfficeDownload = "https://www.libreoffice.org/download/download-libreoffice/";

using SettingsSections::clear;

// The label is made without a parent. The layout it is added to hands it to the widget that layout
// belongs to, so a caller must place every icon it asks for.
QLabel* icon(std::string_view symbol)
{
    auto* label = new QLabel;
    showSymbol(label, symbol, 16);
    return label;
}

// A symbol and its text in one colour: a tone, else the secondary colour.
struct StageLook {
    // A view, not a copy, so it must point at text that outlives the look. The looks built here
    // all use string literals.
    std::string_view symbol;
    std::optional<Appearance::Tone> tone;
};

// Takes the same tone as the symbol beside the text, so that both read as one. Without a tone the
// label uses a palette role instead of a fixed colour.
void colour(QLabel* label, const std::optional<Appearance::Tone>& tone)
{
    if (tone) Appearance::showInTone(label, *tone);
    else label->setForegroundRole(QPalette::PlaceholderText);
}

// The role handed to showSymbol has to match what colour() chose for the label: WindowText with a
// tone, PlaceholderText without one.
QLabel* icon(const StageLook& look)
{
    auto* label = new QLabel;
    colour(label, look.tone);
    showSymbol(label, look.symbol, 16, look.tone ? QPalette::WindowText : QPalette::PlaceholderText);
    return label;
}

// A labelled row: the title at the leading edge, the value with its symbol at the trailing one.
QHBoxLayout* labelled(const QString& title, QWidget* value, QLabel* symbol = nullptr)
{
    // The row has no parent yet; the caller passes it to addLayout, which takes it over. A null
    // symbol leaves the value alone at the trailing edge, as the office, version and build rows
    // do.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title));
    row->addStretch(1);
    if (symbol) row->addWidget(symbol);
    row->addWidget(value);
    return row;
}

// Turns a word of the diagnostics into a symbol and tone. "ready" gives the tick in the success
// tone and "unknown" the dotted circle without a tone. Any word not listed falls through to the
// warning triangle, so a new outcome shows as a problem until it gets a line of its own.
StageLook look(std::string_view word)
{
    if (word == "ready") return {"checkmark.circle.fill", Appearance::Tone::success};
    if (word == "unknown") return {"circle.dotted", std::nullopt};
    if (word == "timeout") return {"clock.badge.exclamationmark", Appearance::Tone::warning};
    return {"exclamationmark.triangle", Appearance::Tone::warning};
}

} // namespace

// Fills in missing panels, builds the sections once, then connects the signals. From then on the
// diagnostics, the run tracker and the updater all lead to draw(), which refills rows inside the
// boxes made here. The actions tell their outcome through notice(), which passes it to the
// settings model.
AdvancedSettingsTab::AdvancedSettingsTab(WorkspaceModel& workspace, SettingsModel& model, const L10n& l10n,
                                         DesktopDiagnostics::Environment environment, QPointer<AppUpdater> updater, Panels panels,
                                         QWidget* parent)
    : QWidget(parent), workspace_(workspace), model_(&model), l10n_(l10n), updater_(std::move(updater)), panels_(std::move(panels)),
      diagnostics_(new DesktopDiagnostics(std::move(environment), this))
{
    setObjectName(QStringLiteral("settingsAdvanced"));
    // A panel the caller supplied is kept; an empty one is replaced by a file dialog. After these
    // two blocks both functions can be called without a check, which the export methods rely on.
    if (!panels_.bundleFile)
        panels_.bundleFile = [this](const QString& suggested) -> std::optional<std::filesystem::path> {
            // The dialog blocks until it closes and returns an empty string when cancelled. That
            // becomes nullopt, on which exportSupportBundle stops without a notice.
            const auto chosen = QFileDialog::getSaveFileName(window(), QString(), suggested, QStringLiteral("JSON (*.json)"));
            if (chosen.isEmpty()) return std::nullopt;
            return std::filesystem::path(chosen.toStdString());
        };
    if (!panels_.exportFolder)
        panels_.exportFolder = [this]() -> std::optional<std::filesystem::path> {
            // Built as an object because the static getExistingDirectory has no way to set the
            // label of the accept button.
            QFileDialog dialog(window());
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setLabelText(QFileDialog::Accept, text("COMMON.SAVE"));
            // A closed dialog and an empty selection both count as cancelled, so front() below is
            // reached only with an entry in the list.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
            return std::filesystem::path(dialog.selectedFiles().front().toStdString());
        };
    // The sections in the order they stand; each makes its box the first time it is drawn.
    form_ = new QVBoxLayout(this);
    // This order decides the positions for good, since later calls refill a box where it stands.
    // The warning and the former data are drawn from here alone: they keep no pointer to their
    // box, so a second call would append another.
    warningSection();
    runtimeStatusSection();
    toolsSection();
    exportsSection();
    formerDataSection();
    versionSection();
    // Takes up the spare height so that the sections stay at the top. It has to come last, because
    // a box added after it would sit at the bottom of the tab.
    form_->addStretch(1);

    // The run tracker matters here as well, because the restart button depends on the number of
    // active runs.
    connect(diagnostics_, &DesktopDiagnostics::changed, this, &AdvancedSettingsTab::draw);
    connect(&workspace_.tracker(), &RunTracker::entriesChanged, this, &AdvancedSettingsTab::draw);
    // Without an updater the version section shows just the version and build rows, and there is
    // nothing to listen to.
    if (updater_) {
        connect(updater_, &AppUpdater::stateChanged, this, &AdvancedSettingsTab::draw);
        connect(updater_, &AppUpdater::latestVersionChanged, this, &AdvancedSettingsTab::draw);
        // A second failed check keeps the state but brings its own text.
        connect(updater_, &AppUpdater::errorChanged, this, &AdvancedSettingsTab::draw);
    }
}

// Each showing gets a fresh token, because hideEvent cancelled the one of the showing before. The
// token belongs to this automatic run; a run started with the button does not carry it.
void AdvancedSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    shownRun_ = {};
    diagnostics_->run(workspace_.context(), {}, shownRun_);
}

// Cancels just the run that showEvent started. Checks the user asked for through runDiagnostics
// are not tied to this token.
void AdvancedSettingsTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    shownRun_.cancel();
}

// The text is translated before it is handed over. Once the settings model is gone the message is
// dropped.
void AdvancedSettingsTab::notice(std::string_view key)
{
    if (model_) model_->setNotice(l10n_.text(key));
}

void AdvancedSettingsTab::runDiagnostics()
{
    diagnostics_->run(workspace_.context());
}

// The outcome arrives through a callback that may come after the tab has closed, hence the guarded
// pointer. A refused restart adds the busy notice; in both cases the checks run again so that the
// rows show the present state.
void AdvancedSettingsTab::restartRuntime()
{
    diagnostics_->restartRuntime(workspace_, [self = QPointer<AdvancedSettingsTab>(this)](bool restarted) {
        if (!self) return;
        if (!restarted) self->notice("NATIVE.SETTINGS.RUNTIME_BUSY");
        self->runDiagnostics();
    });
}

// Asks for the file first and writes afterwards. Cancelling ends it without a notice; otherwise
// the result of the write picks the saved or the failed text.
void AdvancedSettingsTab::exportSupportBundle()
{
    const auto file = panels_.bundleFile(QString::fromStdString(diagnostics_->supportBundleName()));
    if (!file) return;
    notice(diagnostics_->exportSupportBundle(*file) ? "DESKTOP_PREMIUM.DATA_EXPORT_SAVED" : "DESKTOP_PREMIUM.DATA_EXPORT_FAILED");
}

void AdvancedSettingsTab::exportLocalData()
{
    // Refused before the panel while a run writes to the store.
    if (workspace_.tracker().activeCount() > 0) return notice("DESKTOP_PREMIUM.DATA_EXPORT_FAILED");
    // Reached only when no run was active at the click. A cancelled panel leaves without a notice,
    // and `written` decides which notice follows an export.
    const auto folder = panels_.exportFolder();
    if (!folder) return;
    notice(diagnostics_->exportLocalData(workspace_, *folder).written ? "DESKTOP_PREMIUM.DATA_EXPORT_SAVED"
                                                                      : "DESKTOP_PREMIUM.DATA_EXPORT_FAILED");
}

// Refills the four sections whose content can change while the tab is open. The warning and the
// former data are left out because each call of theirs adds a new box.
void AdvancedSettingsTab::draw()
{
    runtimeStatusSection();
    toolsSection();
    exportsSection();
    versionSection();
}

QString AdvancedSettingsTab::text(std::string_view key, const TranslationParameters& parameters) const
{
    return SettingsSections::text(l10n_, key, parameters);
}

// Both conditions are fixed for the run: the policy is read once, the store decided at start.
void AdvancedSettingsTab::warningSection()
{
    // The runtime may be null; then neither condition can hold and no warning appears.
    auto* runtime = workspace_.runtime();
    // An invalid policy outranks a volatile store. When both apply, one row appears with the
    // policy text in the error tone, and the storage text is left out.
    const bool policyInvalid = runtime && runtime->policy().invalid;
    if (!policyInvalid && !(runtime && runtime->isVolatile())) return;
    auto* box = section(form_, this, QString(), "settingsAdvancedWarning");
    auto* row = new QHBoxLayout;
    const StageLook warning{policyInvalid ? "exclamationmark.octagon" : "lock.trianglebadge.exclamationmark",
                            policyInvalid ? Appearance::Tone::error : Appearance::Tone::warning};
    row->addWidget(icon(warning));
    auto* label = new QLabel(text(policyInvalid ? "DESKTOP_PREMIUM.POLICY_INVALID" : "DESKTOP_PREMIUM.STORAGE_UNAVAILABLE"));
    label->setWordWrap(true);
    colour(label, warning.tone);
    row->addWidget(label, 1);
    box->addLayout(row);
}

void AdvancedSettingsTab::runtimeStatusSection()
{
    // The box and its footer are made once, and the rows live in a layout of their own between
    // title and footer. Later calls empty just that inner layout, so the footer stays and the box
    // keeps its place.
    if (!statusRows_) {
        auto* box = section(form_, this, text("LOCAL.DESKTOP.STATUS.TITLE"), "settingsAdvancedStatus");
        statusRows_ = new QVBoxLayout;
        box->addLayout(statusRows_);
        box->addWidget(footer(text("DESKTOP_PREMIUM.CLOUD_DIAGNOSTIC_NOTE")));
    }
    auto& diagnostics = *diagnostics_;
    clear(statusRows_);
    // This row has two states and depends on restarting() alone; the outcomes of the checks appear
    // in the stage rows below it.
    const auto runtimeLook = diagnostics.restarting() ? StageLook{"hourglass", std::nullopt}
                                                      : StageLook{"checkmark.circle.fill", Appearance::Tone::success};
    auto* runtimeValue = new QLabel(text(diagnostics.restarting() ? "LOCAL.DESKTOP.STATUS.STARTING" : "LOCAL.DESKTOP.STATUS.ACTIVE"));
    colour(runtimeValue, runtimeLook.tone);
    auto* runtimeSymbol = icon(runtimeLook);
    runtimeSymbol->setObjectName(QStringLiteral("settingsAdvancedRuntimeSymbol"));
    statusRows_->addLayout(labelled(text("LOCAL.DESKTOP.STATUS.LOCAL_RUNTIME"), runtimeValue, runtimeSymbol));
    for (const auto stage : DesktopDiagnostics::stages) {
        // The raw stage name and the word become parts of translation keys and object names. The
        // word "ready", for example, looks up DESKTOP_PREMIUM.CONNECTION.ready, so a new stage or
        // word needs a translation under exactly that spelling.
        const auto raw = std::string(DesktopDiagnostics::rawValue(stage));
        const auto word = diagnostics.word(stage);
        const auto shape = look(word);
        auto* value = new QLabel(text("DESKTOP_PREMIUM.CONNECTION." + word));
        value->setObjectName(QStringLiteral("settingsAdvancedStage_") + QString::fromStdString(raw));
        colour(value, shape.tone);
        auto* symbol = icon(shape);
        symbol->setObjectName(QStringLiteral("settingsAdvancedStageSymbol_") + QString::fromStdString(raw));
        statusRows_->addLayout(labelled(text("DESKTOP_PREMIUM.CHAIN." + raw), value, symbol));
    }
    auto* actions = new QHBoxLayout;
    // A range from 0 to 0 makes the bar a busy indicator without a percentage. It needs no hiding:
    // the next draw after the run leaves it out.
    if (diagnostics.running()) {
        auto* spinner = new QProgressBar;
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 8);
        actions->addWidget(spinner);
    }
    actions->addStretch(1);
    auto* run = new QPushButton(symbolIcon("stethoscope"), text("LOCAL.DESKTOP.STATUS.RUN_DIAGNOSTICS"));
    run->setObjectName(QStringLiteral("settingsAdvancedRun"));
    run->setEnabled(!diagnostics.running());
    connect(run, &QPushButton::clicked, this, &AdvancedSettingsTab::runDiagnostics);
    auto* restart = new QPushButton(symbolIcon("arrow.clockwise"), text("LOCAL.DESKTOP.STATUS.RESTART_RUNTIME"));
    restart->setObjectName(QStringLiteral("settingsAdvancedRestart"));
    // A restart has to wait for active runs. With one run active the button is disabled, and the
    // tracker's entriesChanged redraws it once the count is back at 0.
    restart->setEnabled(!diagnostics.restarting() && workspace_.tracker().activeCount() == 0);
    connect(restart, &QPushButton::clicked, this, &AdvancedSettingsTab::restartRuntime);
    actions->addWidget(run);
    actions->addWidget(restart);
    statusRows_->addLayout(actions);
}

void AdvancedSettingsTab::toolsSection()
{
    // Same pattern as the status section: box and footer once, rows on every draw.
    if (!toolRows_) {
        auto* box = section(form_, this, text("NATIVE.SETTINGS.TOOLS_TITLE"), "settingsAdvancedTools");
        toolRows_ = new QVBoxLayout;
        box->addLayout(toolRows_);
        box->addWidget(footer(text("DESKTOP_PREMIUM.OPTIONAL_TOOLS")));
    }
    auto& diagnostics = *diagnostics_;
    clear(toolRows_);
    toolRows_->addLayout(labelled(text("DESKTOP_PREMIUM.OFFICE_VIEW"),
                                  new QLabel(text(diagnostics.libreOffice() ? "DESKTOP_PREMIUM.OFFICE_LIBREOFFICE"
                                                                            : "DESKTOP_PREMIUM.OFFICE_BUILTIN"))));
    // The install link is offered only while LibreOffice is not found; a later draw that finds it
    // drops the link.
    if (!diagnostics.libreOffice()) {
        auto* link = new QPushButton(text("DESKTOP_PREMIUM.OFFICE_INSTALL"));
        link->setObjectName(QStringLiteral("settingsAdvancedOfficeInstall"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        // A link, drawn in the link colour.
        auto linkColours = link->palette();
        // A button paints its text with the ButtonText role, so the palette's link colour is
        // copied into that role for this button alone.
        linkColours.setColor(QPalette::ButtonText, linkColours.color(QPalette::Link));
        link->setPalette(linkColours);
        connect(link, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(libreOfficeDownload))); });
        auto* row = new QHBoxLayout;
        row->addWidget(link);
        row->addStretch(1);
        toolRows_->addLayout(row);
    }
    // Whether a path was found decides the symbol, the tooltip and the word at the end of the row.
    // A missing tool gets an empty tooltip, which Qt does not show.
    for (const auto& tool : diagnostics.tools()) {
        auto* row = new QHBoxLayout;
        row->addWidget(icon(tool.path ? "checkmark.circle" : "minus.circle"));
        auto* name = new QLabel(QString::fromStdString(tool.command));
        name->setFont(monospacedFont());
        name->setToolTip(QString::fromStdString(tool.path.value_or("")));
        row->addWidget(name);
        row->addStretch(1);
        auto* state = new QLabel(text(tool.path ? "LOCAL.DESKTOP.STATUS.AVAILABLE" : "LOCAL.DESKTOP.STATUS.MISSING"));
        state->setObjectName(QStringLiteral("settingsAdvancedTool_") + QString::fromStdString(tool.command));
        if (!tool.path) state->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(state);
        toolRows_->addLayout(row);
    }
}

void AdvancedSettingsTab::exportsSection()
{
    if (!exportRows_) {
        auto* box = section(form_, this, text("NATIVE.SETTINGS.EXPORTS_TITLE"), "settingsAdvancedExports");
        exportRows_ = new QVBoxLayout;
        box->addLayout(exportRows_);
        box->addWidget(footer(text("DESKTOP_PREMIUM.DATA_EXPORT_NOTE")));
    }
    // The buttons are made anew on each draw because the data export is disabled while exporting()
    // holds.
    clear(exportRows_);
    auto* exportRow = new QHBoxLayout;
    auto* bundle = new QPushButton(symbolIcon("square.and.arrow.down"), text("NATIVE.SETTINGS.EXPORT_DIAGNOSTICS"));
    bundle->setObjectName(QStringLiteral("settingsAdvancedBundle"));
    connect(bundle, &QPushButton::clicked, this, &AdvancedSettingsTab::exportSupportBundle);
    auto* data = new QPushButton(symbolIcon("archivebox"), text("DESKTOP_PREMIUM.DATA_EXPORT"));
    data->setObjectName(QStringLiteral("settingsAdvancedDataExport"));
    data->setEnabled(!diagnostics_->exporting());
    connect(data, &QPushButton::clicked, this, &AdvancedSettingsTab::exportLocalData);
    exportRow->addWidget(bundle);
    exportRow->addStretch(1);
    exportRow->addWidget(data);
    exportRows_->addLayout(exportRow);
}

// Offered only where the former application left its folder; nothing in it is read.
void AdvancedSettingsTab::formerDataSection()
{
    // Looked up once, as the tab is built. Without a folder the section is not made at all.
    const auto former = diagnostics_->legacyDataFolder();
    if (!former) return;
    auto* rows = section(form_, this, text("DESKTOP_PREMIUM.LEGACY_TITLE"), "settingsAdvancedFormerData");
    auto* detail = new QLabel(text("DESKTOP_PREMIUM.LEGACY_DETAIL"));
    detail->setWordWrap(true);
    rows->addWidget(detail);
    auto* open = new QPushButton(symbolIcon("folder"), text("COMMON.OPEN"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(open);
    rows->addLayout(row);
    // The path is copied into the handler, since `former` ends with this method.
    connect(open, &QPushButton::clicked, this, [folder = QString::fromStdString(former->string())] { SettingsSections::reveal(folder); });
}

void AdvancedSettingsTab::versionSection()
{
    // The edition's product name, not looked up.
    const auto product = QString::fromUtf8(workspace_.edition().productName().data(),
                                           static_cast<qsizetype>(workspace_.edition().productName().size())) +
                         QStringLiteral(" Desktop");
    // Here the section's own layout is the one that gets refilled. There is no footer to preserve,
    // so no inner layout is needed.
    if (!versionRows_) versionRows_ = section(form_, this, product, "settingsAdvancedVersion");
    auto& diagnostics = *diagnostics_;
    clear(versionRows_);
    auto* version = new QLabel(QString::fromStdString(diagnostics.appVersion()));
    version->setObjectName(QStringLiteral("settingsAdvancedVersion"));
    versionRows_->addLayout(labelled(text("NATIVE.SETTINGS.VERSION"), version));
    auto* build = new QLabel(QString::fromStdString(diagnostics.appBuild()));
    build->setObjectName(QStringLiteral("settingsAdvancedBuild"));
    versionRows_->addLayout(labelled(text("NATIVE.SETTINGS.BUILD"), build));
    if (updater_) {
        using State = AppUpdater::State;
        const auto running = appShortVersion();
        QString line;
        // Picks the one line beside the check button. While downloading and after the installer
        // opened, the line still names the current and latest versions; with 2.1 running and 2.2
        // found, these two fill the placeholders. A missing latest version or error text becomes
        // an empty string, and idle and disabled leave the line empty.
        switch (updater_->state()) {
        case State::available:
        case State::downloading:
        case State::installerOpened:
            line = text("LOCAL.DESKTOP.UPDATE.VERSION_AVAILABLE", {{"current", running}, {"latest", updater_->latestVersion().value_or("")}});
            break;
        case State::error: line = QString::fromStdString(updater_->error().value_or("")); break;
        case State::upToDate: line = product + QLatin1Char(' ') + QString::fromStdString(running) + QStringLiteral(" \u2713");
            break;
        case State::idle:
        case State::disabled: break;
        }
        auto* status = new QLabel(line);
        status->setObjectName(QStringLiteral("settingsAdvancedUpdateStatus"));
        status->setWordWrap(true);
        if (updater_->state() == State::error) Appearance::showInTone(status, Appearance::Tone::error);
        auto* check = new QPushButton(text("DESKTOP_PREMIUM.CHECK_UPDATES"));
        check->setObjectName(QStringLiteral("settingsAdvancedCheckUpdates"));
        // No new check can be started from here during a download; stateChanged redraws the button
        // afterwards.
        check->setEnabled(updater_->state() != State::downloading);
        // The handler holds its own guarded copy of the pointer, so a click after the updater is
        // gone does nothing.
        connect(check, &QPushButton::clicked, this, [updater = updater_] {
            if (updater) updater->check(true);
        });
        auto* row = new QHBoxLayout;
        row->addWidget(status, 1);
        row->addWidget(check);
        versionRows_->addLayout(row);
    }
}

} // namespace Korvane
