// How the tool-server store, the preset setup sheet and the launch approval are built.

#include "Korvane/Settings/LocalToolServerSheets.h"

#include "Korvane/Settings/LocalModeRules.h"
#include "Korvane/Settings/SettingsSections.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "ToolsIntegrations/MCPServerConfig.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace Korvane {

namespace {

using SettingsSections::secondary;
using SettingsSections::text;

// Sheets that only collect close first and hand their result over once the closing has played.
constexpr int handOverMilliseconds = 350;

// A label `scale` times its own font size: the caption (0.85) and callout (0.92) sizes of these sheets.
QLabel* scaled(QLabel* label, qreal scale)
{
    // The size is read from the label's current font, so two calls multiply: 0.92 twice comes to
    // about 0.85. A 13 point label becomes 11.96 points at 0.92. The font needs a size in points,
    // since Qt reports -1 for one set in pixels. The same label is returned so that the call can
    // stand inside addWidget().
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

constexpr qreal calloutScale = 0.92;

QString presetName(std::string_view presetID)
{
    // An id without a preset is shown as it is, so a heading or a store row never ends up without
    // a name.
    const auto* preset = ToolsIntegrations::MCPPreset::preset(presetID);
    return QString::fromStdString(preset ? preset->name : std::string(presetID));
}

} // namespace

LocalMCPModel::ShowWarningAlert warningAlertOver(QWidget* owner)
{
    // The callback may outlive the widget it was made for. QPointer turns null when the widget is
    // destroyed, and the window is looked up at the time of asking, not when the callback is
    // built.
    return [owner = QPointer<QWidget>(owner)](const LocalMCPModel::WarningAlert& shown) {
        // An install confirmed in a tab closed since still asks, on its own.
        const auto message = QString::fromStdString(shown.message);
        QMessageBox alert(QMessageBox::Warning, message, message, QMessageBox::NoButton, owner ? owner->window() : nullptr);
        alert.setObjectName(QStringLiteral("mcpApprovalAlert"));
        alert.setInformativeText(QString::fromStdString(shown.informative));
        // The roles, not the order of adding, decide where each platform places the two buttons.
        auto* first = alert.addButton(QString::fromStdString(shown.firstButton), QMessageBox::RejectRole);
        auto* second = alert.addButton(QString::fromStdString(shown.secondButton), QMessageBox::AcceptRole);
        second->setObjectName(QStringLiteral("mcpApprove"));
        // Return and Escape both land on the refusing button, so approval takes a deliberate
        // choice of the second one.
        alert.setDefaultButton(first);
        alert.setEscapeButton(first);
        alert.exec();
        // exec() blocks until the alert is answered. Only the second button counts as approval;
        // every other way out yields false.
        return alert.clickedButton() == second;
    };
}

namespace {

// The texts of one store row. `symbol` is only a view and has to point at storage that outlives
// the row's construction, as the literals passed here do. `name` is the button's object name, the
// one MCPStoreSheet::button() searches for, and is not displayed.
struct StoreEntry {
    std::string_view symbol;
    QString title;
    QString badge;
    QString description;
    QString button;
    QString name;
};

void addStoreEntry(MCPStoreSheet& store, QVBoxLayout& rows, const StoreEntry& entry, MCPStoreSheet::Choice choice)
{
    // The row's widgets are made without a parent. Adding the finished row to `rows` hands them to
    // the widget that `rows` lays out, which is also what lets findChild() reach the button.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("mcpStoreSymbol"));
    // In the accent colour, as the platform tints a list's leading symbols.
    showSymbol(icon, std::string(entry.symbol), 24, QPalette::Highlight);
    icon->setAlignment(Qt::AlignTop);
    // A fixed width keeps the titles of all rows on one line, however wide each symbol is.
    icon->setFixedWidth(24);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* name = new QLabel(entry.title);
    auto bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    heading->addWidget(name);
    auto* badge = secondary(entry.badge);
    badge->setObjectName(QStringLiteral("mcpStoreBadge"));
    // The radius below counts a single line of text, so the badge must not wrap.
    badge->setWordWrap(false);
    badge->setFont(captionFont(badge->font()));
    // The 1 above and the 1 below are the 2 added to the font height in the radius; change them
    // together.
    badge->setContentsMargins(6, 1, 6, 1);
    // A capsule: the radius is half the badge's height.
    const int radius = (badge->fontMetrics().height() + 2) / 2;
    // Whole-number division rounds down: a font height of 14 gives (14 + 2) / 2 = 8, and 15 gives
    // 8 as well, so the radius never exceeds half the height.
    badge->setStyleSheet(QStringLiteral("background: palette(midlight); border-radius: %1px;").arg(radius));
    heading->addWidget(badge);
    heading->addStretch(1);
    column->addLayout(heading);
    auto* description = scaled(secondary(entry.description), calloutScale);
    description->setObjectName(QStringLiteral("mcpStoreDescription"));
    column->addWidget(description);
    // The column takes all spare width, which pushes the buttons of all rows to the same right
    // edge.
    row->addLayout(column, 1);
    auto* button = new QPushButton(entry.button);
    button->setObjectName(entry.name);
    // Several rows share one caption, such as the configure text, so the title is added to tell
    // them apart for a screen reader.
    button->setAccessibleName(entry.button + QStringLiteral(", ") + entry.title);
    button->setAutoDefault(false);
    row->addWidget(button, 0, Qt::AlignTop);
    rows.addLayout(row);
    // With the store as context the connection ends when the store does, so the captured reference
    // cannot dangle. The choice itself is owned by the connection.
    QObject::connect(button, &QPushButton::clicked, &store, [&store, choice = std::move(choice)] { store.pick(choice); });
}

QString localDescription(const L10n& l10n, std::string_view id)
{
    // A translated description wins over a plain one. "nextcloud" is found here, "memory" only in
    // the second map, and an id in neither gives an empty string. std::less<> lets both maps be
    // searched with a string_view without building a string.
    if (const auto key = MCPStoreSheet::localDescriptionKeys().find(id); key != MCPStoreSheet::localDescriptionKeys().end())
        return text(l10n, key->second);
    if (const auto plain = MCPStoreSheet::localDescriptionTexts().find(id); plain != MCPStoreSheet::localDescriptionTexts().end())
        return QString::fromStdString(plain->second);
    return {};
}

} // namespace

std::string MCPStoreSheet::Choice::id() const
{
    // A local choice for "memory" gives "local-memory", whereas button() expects plain "memory"
    // for that row. For remote and custom entries both use the same text. There is no default
    // case, so a compiler can warn when a new kind is not handled.
    switch (kind) {
    case Kind::local:
        return "local-" + local;
    case Kind::remote:
        return "remote-" + remote.id;
    case Kind::custom:
        break;
    }
    return "custom";
}

const std::map<std::string, std::string, std::less<>>& MCPStoreSheet::localDescriptionKeys()
{
    // Built on the first call and kept until the program ends, so the returned reference and
    // iterators into it stay valid.
    static const std::map<std::string, std::string, std::less<>> keys{{"nextcloud", "LOCAL.MCP.SUITES.NEXTCLOUD.DESCRIPTION"}};
    return keys;
}

const std::map<std::string, std::string, std::less<>>& MCPStoreSheet::localDescriptionTexts()
{
    static const std::map<std::string, std::string, std::less<>> texts{
        {"puppeteer", "Automate browser interactions"},
        {"memory", "Onthoud lokaal voorkeuren, projecten en relaties tussen gesprekken"},
    };
    return texts;
}

MCPStoreSheet::MCPStoreSheet(const L10n& l10n, std::vector<NativeSettingsCatalog::Preset> presets, std::function<void(const Choice&)> choose,
                             QWidget* parent)
    : QDialog(parent), choose_(std::move(choose))
{
    setObjectName(QStringLiteral("mcpStoreSheet"));
    setWindowTitle(text(l10n, "MCP.STORE.TITLE"));
    resize(620, 560);
    setMinimumWidth(620);
    // Header, form and bar follow one another without spacing; each brings its own padding.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(20, 20, 20, 8);
    header->setSpacing(6);
    auto* title = new QLabel(text(l10n, "MCP.STORE.TITLE"), this);
    title->setObjectName(QStringLiteral("mcpStoreTitle"));
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    header->addWidget(title);
    header->addWidget(secondary(text(l10n, "MCP.STORE.DESCRIPTION"), this));
    layout->addLayout(header);
    auto* form = new QVBoxLayout;
    form->setContentsMargins(20, 0, 20, 0);
    layout->addLayout(form);
    auto* local = SettingsSections::section(form, this, text(l10n, "SETTINGS.INTEGRATIONS.LOCAL_TITLE"), "mcpStoreLocal");
    for (const auto id : localPresetIDs) {
        // Ids not named in these conditions get the cloud symbol, the local badge and the select
        // caption. A new entry in localPresetIDs therefore also needs a description in one of the
        // two maps, or its row shows an empty one.
        const StoreEntry entry{id == "memory" ? "brain" : id == "puppeteer" ? "safari" : "cloud",
                               presetName(id),
                               text(l10n, id == "nextcloud" ? "MCP.STORE.LOCAL_MCP_BADGE" : "MCP.STORE.LOCAL_BADGE"),
                               localDescription(l10n, id),
                               text(l10n, id == "nextcloud" ? "MCP.STORE.INSTALL" : "MCP.STORE.SELECT"),
                               QStringLiteral("mcpStorePick_") + QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()))};
        addStoreEntry(*this, *local, entry, Choice{Choice::Kind::local, std::string(id), {}});
    }
    auto* remote = SettingsSections::section(form, this, text(l10n, "SETTINGS.INTEGRATIONS.PERSONAL_TITLE"), "mcpStoreRemote");
    for (auto& preset : presets) {
        // The "remote-" prefix keeps a catalogue preset apart from a local one with the same id:
        // "mcpStorePick_remote-memory" against "mcpStorePick_memory".
        const StoreEntry entry{"network",
                               QString::fromStdString(preset.name),
                               text(l10n, "MCP.STORE.WEB_BADGE"),
                               QString::fromStdString(preset.description),
                               text(l10n, "MCP.STORE.CONFIGURE"),
                               QStringLiteral("mcpStorePick_remote-") + QString::fromStdString(preset.id)};
        // The preset may be moved only now, because the entry above has already copied its name,
        // description and id.
        addStoreEntry(*this, *remote, entry, Choice{Choice::Kind::remote, {}, std::move(preset)});
    }
    // A default Choice is of the custom kind. This row closes the section and is there even when
    // the catalogue has no presets.
    addStoreEntry(*this, *remote,
                  {"slider.horizontal.3", text(l10n, "MCP.STORE.CUSTOM_TITLE"), text(l10n, "MCP.STORE.ADVANCED_BADGE"),
                   text(l10n, "MCP.STORE.CUSTOM_DESCRIPTION"), text(l10n, "MCP.STORE.CONFIGURE"), QStringLiteral("mcpStorePick_custom")},
                  Choice{});
    layout->addStretch(1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->addStretch(1);
    // Escape rejects the dialog as the button does.
    auto* cancel = new QPushButton(text(l10n, "COMMON.CANCEL"), this);
    cancel->setObjectName(QStringLiteral("mcpStoreCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(cancel);
    layout->addLayout(bar);
}

void MCPStoreSheet::pick(const Choice& choice)
{
    accept();
    // The timer belongs to the application, not to the store, so the pick still arrives if the
    // store is deleted after closing. For the same reason the lambda holds its own copies of the
    // callback and the choice. An empty callback is skipped.
    QTimer::singleShot(handOverMilliseconds, QCoreApplication::instance(), [choose = choose_, choice] {
        if (choose) choose(choice);
    });
}

QPushButton* MCPStoreSheet::button(const std::string& entry) const
{
    // The search covers all nested children and returns null when no entry has that name.
    return findChild<QPushButton*>(QStringLiteral("mcpStorePick_") + QString::fromStdString(entry));
}

LocalPresetSheet::LocalPresetSheet(const L10n& l10n, std::string presetID,
                                   std::function<void(const std::map<std::string, std::string>&)> install, QWidget* parent)
    : QDialog(parent), presetID_(std::move(presetID))
{
    setObjectName(QStringLiteral("localPresetSheet"));
    setFixedWidth(520);
    const auto name = presetName(presetID_).toStdString();
    // The prefix of this preset's translation keys: ".SETUP" and ".FIELDS.<field>.LABEL" or
    // ".HELP" are appended to it.
    const auto suite = LocalMode::suiteKey(presetID_);
    setWindowTitle(text(l10n, "LOCAL.MCP.SUITE_INSTALL_TITLE", {{"name", name}}));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(windowTitle(), this);
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(secondary(text(l10n, suite + ".SETUP"), this));
    auto* form = new QFormLayout;
    // The preset's own input fields, in their order: the sheet and the manager ask for the same names.
    const auto* preset = ToolsIntegrations::MCPPreset::preset(presetID_);
    // An unknown preset yields an empty list and so a sheet without inputs. The conditional
    // produces a vector of its own, which the loop keeps alive until it ends.
    for (const auto& field : preset ? preset->inputFields() : std::vector<std::string>{}) {
        auto* input = new QLineEdit(this);
        input->setObjectName(QStringLiteral("localPresetField_") + QString::fromStdString(field));
        // A secret's content is never shown.
        if (LocalMode::isSecretField(field)) input->setEchoMode(QLineEdit::Password);
        const auto key = suite + ".FIELDS." + field;
        form->addRow(text(l10n, key + ".LABEL"), input);
        if (l10n.hasText(key + ".HELP")) {
            auto* help = secondary(text(l10n, key + ".HELP"), this);
            help->setFont(captionFont(help->font()));
            // The empty label puts the help text in the input column, directly under its field.
            form->addRow(QString(), help);
        }
        fields_.emplace(field, input);
        // textEdited reports typing only, not clear() or setText(). `install_` is still null while
        // this loop runs, but the handler reads it only after the constructor has finished. A
        // field that was never typed in has no entry in `values_`.
        connect(input, &QLineEdit::textEdited, this, [this, field](const QString& typed) {
            values_[field] = typed.toStdString();
            install_->setEnabled(LocalMode::canInstall(presetID_, values_));
        });
    }
    // The fields stand in one grouped box of at least 160 points, also for a preset without fields.
    auto* fields = new QGroupBox(this);
    fields->setObjectName(QStringLiteral("localPresetFields"));
    fields->setLayout(form);
    fields->setMinimumHeight(160);
    layout->addWidget(fields);
    layout->addWidget(scaled(secondary(text(l10n, "LOCAL.MCP.SECRETS_LOCAL_ONLY"), this), calloutScale));
    auto* warning = new QLabel(text(l10n, "LOCAL.MCP.FULL_ACCESS_WARNING", {{"name", name}}), this);
    warning->setWordWrap(true);
    scaled(warning, calloutScale);
    layout->addWidget(warning);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(text(l10n, "LOCAL.MCP.CANCEL"), this);
    install_ = new QPushButton(text(l10n, "LOCAL.MCP.INSTALL_AND_CONNECT"), this);
    install_->setObjectName(QStringLiteral("localPresetInstall"));
    install_->setDefault(true);
    // `values_` is still empty here, so the button starts enabled only if the preset can be
    // installed without any typed value.
    install_->setEnabled(LocalMode::canInstall(presetID_, values_));
    buttons->addWidget(cancel);
    buttons->addWidget(install_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(install_, &QPushButton::clicked, this, [this, install] {
        if (!LocalMode::canInstall(presetID_, values_)) return;
        // The cleaned copy has to be taken before the fields and `values_` are emptied below,
        // otherwise nothing would reach `install`.
        auto values = LocalMode::cleanedValues(values_);
        // The typed secrets leave the sheet with the values and nowhere else.
        for (auto& [field, input] : fields_) input->clear();
        values_.clear();
        accept();
        // As in the store, the application owns the timer and the lambda owns its data, so neither
        // depends on the sheet. `install` is called without a check and has to be callable.
        QTimer::singleShot(handOverMilliseconds, QCoreApplication::instance(),
                           [install, values = std::move(values)] { install(values); });
    });
}

QLineEdit* LocalPresetSheet::field(const std::string& name) const
{
    // Null for a name the preset does not ask for. The input stays owned by the sheet.
    const auto found = fields_.find(name);
    return found == fields_.end() ? nullptr : found->second;
}

} // namespace Korvane
