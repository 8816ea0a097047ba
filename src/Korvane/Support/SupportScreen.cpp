// How the support place shows the contact, runs the checks and exports the support bundle.

#include "Korvane/Support/SupportScreen.h"

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Settings/SettingsSections.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ScrollingPage.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

namespace {

using SettingsSections::secondary;
using SettingsSections::section;

QLabel* symbol(std::string_view name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    showSymbol(label, name, 16);
    return label;
}

// A contact line: symbol, what it is, and the address as a link the desktop opens.
QHBoxLayout* contactRow(std::string_view icon, const QString& title, const QString& shown, const QString& link,
                        const char* name, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(symbol(icon, parent));
    row->addWidget(new QLabel(title, parent));
    row->addStretch(1);
    auto* value = new QLabel(parent);
    value->setObjectName(QString::fromLatin1(name));
    value->setTextFormat(Qt::RichText);
    // Link and shown text are both escaped because the label reads rich text: an ampersand or
    // quote in an address would otherwise be taken as markup or end the href early. The
    // two-argument arg() fills both places in one pass, so a "%2" inside the link stays as it is.
    value->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), shown.toHtmlEscaped()));
    value->setOpenExternalLinks(true);
    // Lets the address be selected and copied as well as followed by mouse or keyboard.
    value->setTextInteractionFlags(Qt::TextBrowserInteraction);
    row->addWidget(value);
    return row;
}

// A word outside the three named here falls through to the warning triangle, so a new failure word
// still shows as a problem. drawChecks splits the words in the same way for its colours, except
// that "timeout" has its own symbol but shares the warning tone.
std::string_view stageSymbol(std::string_view word)
{
    if (word == "ready") return "checkmark.circle.fill";
    if (word == "unknown") return "circle.dotted";
    if (word == "timeout") return "clock.badge.exclamationmark";
    return "exclamationmark.triangle";
}

} // namespace

// The workspace and the texts are held by reference and must outlive the screen; the diagnostics
// object is a child and goes with it. Everything here is built once, and later only the rows in
// checkRows_ are redrawn. No check starts here: that waits for showEvent.
SupportScreen::SupportScreen(WorkspaceModel& workspace, const L10n& l10n, DesktopDiagnostics::Environment environment,
                             BundleFile bundleFile, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), bundleFile_(std::move(bundleFile)),
      diagnostics_(new DesktopDiagnostics(std::move(environment), this))
{
    setObjectName(QStringLiteral("supportScreen"));
    const auto text = [this](std::string_view key, const TranslationParameters& parameters = {}) {
        return SettingsSections::text(l10n_, key, parameters);
    };
    // Filling in the save panel here means exportSupportBundle can call bundleFile_ without
    // testing it. window() is asked when the panel opens, so the panel belongs to the window that
    // holds the screen at that moment.
    if (!bundleFile_)
        bundleFile_ = [this](const QString& suggested) -> std::optional<std::filesystem::path> {
            const auto chosen = QFileDialog::getSaveFileName(window(), QString(), suggested, QStringLiteral("JSON (*.json)"));
            // The panel reports a cancel as an empty name; it becomes "no file", on which the
            // export stops.
            if (chosen.isEmpty()) return std::nullopt;
            return std::filesystem::path(chosen.toStdString());
        };

    const auto page = addScrollingPage(this, QMargins(24, 20, 24, 20), 14);
    auto* content = page.content;
    auto* layout = page.layout;
    layout->addWidget(pageTitle(text("SHARED.NAVIGATION.SUPPORT"), QStringLiteral("supportTitle"), content));

    // The cast goes by value alone, so an edition and its brand case must carry the same number.
    // Renumbering one side would show another edition's contact.
    const auto brand = NativeBrand(static_cast<NativeBrand::Case>(workspace_.edition().value()));
    const auto product = std::string(brand.productName());
    auto* contact = section(layout, content, text("NATIVE.SUPPORT.CONTACT_TITLE"), "supportContact");
    const auto email = QString::fromStdString(brand.supportEmail());
    const auto phone = QString::fromStdString(brand.supportPhone());
    if (email.isEmpty() && phone.isEmpty()) {
        auto* none = secondary(text("NATIVE.SUPPORT.NO_CONTACT"), content);
        none->setObjectName(QStringLiteral("supportNoContact"));
        contact->addWidget(none);
    } else {
        contact->addWidget(secondary(text("NATIVE.SUPPORT.CONTACT_NOTE", {{"product", product}}), content));
        if (!email.isEmpty())
            contact->addLayout(contactRow("envelope", text("LABELS.EMAIL"), email, QStringLiteral("mailto:") + email,
                                          "supportEmail", content));
        if (!phone.isEmpty()) {
            // A telephone link takes the number without its spacing.
            auto dialled = phone;
            // Changes a copy, so "020 123 4567" stays readable in the row while the link becomes
            // tel:0201234567. Only the space character goes; dashes and brackets remain.
            dialled.remove(QLatin1Char(' '));
            contact->addLayout(contactRow("phone", text("NATIVE.SUPPORT.PHONE"), phone, QStringLiteral("tel:") + dialled,
                                          "supportPhone", content));
        }
    }

    auto* checks = section(layout, content, text("LOCAL.DESKTOP.STATUS.TITLE"), "supportChecks");
    checkRows_ = new QVBoxLayout;
    // The rows have a layout of their own so that drawChecks can empty it without touching the
    // note, button and notice below. It must be in place before the first drawChecks, which asks
    // it for its parent widget.
    checks->addLayout(checkRows_);
    checks->addWidget(secondary(text("NATIVE.SUPPORT.BUNDLE_NOTE"), content));
    auto* bundleRow = new QHBoxLayout;
    auto* bundle = new QPushButton(symbolIcon("square.and.arrow.down"), text("NATIVE.SETTINGS.EXPORT_DIAGNOSTICS"), content);
    bundle->setObjectName(QStringLiteral("supportBundle"));
    connect(bundle, &QPushButton::clicked, this, &SupportScreen::exportSupportBundle);
    bundleRow->addWidget(bundle);
    bundleRow->addStretch(1);
    checks->addLayout(bundleRow);
    notice_ = new QLabel(content);
    notice_->setObjectName(QStringLiteral("supportNotice"));
    notice_->setWordWrap(true);
    notice_->hide();
    checks->addWidget(notice_);
    layout->addStretch(1);

    // Later states arrive through the signal; the direct call below draws the state before any
    // run.
    connect(diagnostics_, &DesktopDiagnostics::changed, this, &SupportScreen::drawChecks);
    drawChecks();
}

// Runs at every show, not just the first, so returning to the page renews both the support offer
// and the checks.
void SupportScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page asks again whether support is offered; a "no" takes its entry from the sidebar.
    workspace_.refreshSupportAllowed();
    runDiagnostics();
}

void SupportScreen::runDiagnostics()
{
    // A request during a run is dropped, not queued. The disabled button alone would not be
    // enough, since showEvent and outside callers come here too.
    if (!diagnostics_->running()) diagnostics_->run(workspace_.context());
}

void SupportScreen::exportSupportBundle()
{
    const auto file = bundleFile_(QString::fromStdString(diagnostics_->supportBundleName()));
    // A cancel leaves the notice as it was, including the result of an earlier export.
    if (!file) return;
    const bool written = diagnostics_->exportSupportBundle(*file);
    notice_->setText(SettingsSections::text(l10n_, written ? "DESKTOP_PREMIUM.DATA_EXPORT_SAVED" : "DESKTOP_PREMIUM.DATA_EXPORT_FAILED"));
    Appearance::showInTone(notice_, written ? Appearance::Tone::success : Appearance::Tone::error);
    notice_->show();
}

void SupportScreen::drawChecks()
{
    const auto text = [this](std::string_view key) { return SettingsSections::text(l10n_, key); };
    // The rows are rebuilt from nothing at each change; without this, every redraw would add
    // another set below the last.
    SettingsSections::clear(checkRows_);
    auto* parent = checkRows_->parentWidget();
    for (const auto stage : DesktopDiagnostics::stages) {
        // The raw value forms both the translation key and the object name of the row, so renaming
        // a stage's raw value changes both.
        const auto raw = std::string(DesktopDiagnostics::rawValue(stage));
        const auto word = diagnostics_->word(stage);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(text("DESKTOP_PREMIUM.CHAIN." + raw), parent));
        row->addStretch(1);
        row->addWidget(symbol(stageSymbol(word), parent));
        auto* value = new QLabel(text("DESKTOP_PREMIUM.CONNECTION." + word), parent);
        value->setObjectName(QStringLiteral("supportStage_") + QString::fromStdString(raw));
        // The word also ends the translation key above. "unknown" takes a palette role instead of
        // a tone, so an unchecked stage looks muted rather than good or bad.
        if (word == "ready") Appearance::showInTone(value, Appearance::Tone::success);
        else if (word == "unknown") value->setForegroundRole(QPalette::PlaceholderText);
        else Appearance::showInTone(value, Appearance::Tone::warning);
        row->addWidget(value);
        checkRows_->addLayout(row);
    }
    auto* actions = new QHBoxLayout;
    if (diagnostics_->running()) {
        auto* spinner = new QProgressBar(parent);
        // An empty range makes Qt show a moving busy bar, as no share of the work is known here.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 8);
        actions->addWidget(spinner);
    }
    actions->addStretch(1);
    auto* run = new QPushButton(symbolIcon("stethoscope"), text("LOCAL.DESKTOP.STATUS.RUN_DIAGNOSTICS"), parent);
    run->setObjectName(QStringLiteral("supportRun"));
    // The state is fixed when the button is made, so it becomes usable again only through a redraw
    // after the run.
    run->setEnabled(!diagnostics_->running());
    connect(run, &QPushButton::clicked, this, &SupportScreen::runDiagnostics);
    actions->addWidget(run);
    checkRows_->addLayout(actions);
}

} // namespace Korvane
