#include "Korvane/Settings/LocalToolServerSheets.h"

#include "Korvane/Settings/LocalModeRules.h"
#include "Korvane/Settings/SettingsSections.h"
#include "Korvane/Shell/SymbolIcon.h"

#include "ToolsIntegrations/MCPServerConfig.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace Korvane {

namespace {

using SettingsSections::secondary;
using SettingsSections::text;

// Sheets that only collect close first and hand their result over once the closing has played.
constexpr int handOverMilliseconds = 350;

QString presetName(std::string_view presetID)
{
    const auto* preset = ToolsIntegrations::MCPPreset::preset(presetID);
    return QString::fromStdString(preset ? preset->name : std::string(presetID));
}

} // namespace

MCPStoreSheet::MCPStoreSheet(const L10n& l10n, std::function<void(const std::string&)> choose, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("mcpStoreSheet"));
    setWindowTitle(text(l10n, "MCP.STORE.TITLE"));
    setMinimumWidth(620);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(text(l10n, "MCP.STORE.TITLE"), this);
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(secondary(text(l10n, "MCP.STORE.DESCRIPTION"), this));
    auto* rows = SettingsSections::section(layout, this, text(l10n, "SETTINGS.INTEGRATIONS.LOCAL_TITLE"), "mcpStoreLocal");
    for (const auto id : LocalMode::storePresetIDs) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon(id == "memory" ? "brain" : id == "puppeteer" ? "safari" : "cloud").pixmap(24, 24));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
        auto* column = new QVBoxLayout;
        auto* heading = new QHBoxLayout;
        auto* name = new QLabel(presetName(id));
        auto bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        heading->addWidget(name);
        auto* badge = secondary(text(l10n, id == "nextcloud" ? "MCP.STORE.LOCAL_MCP_BADGE" : "MCP.STORE.LOCAL_BADGE"));
        badge->setWordWrap(false);
        heading->addWidget(badge);
        heading->addStretch(1);
        column->addLayout(heading);
        // Two descriptions are fixed texts, shown as they are.
        column->addWidget(secondary(id == "nextcloud"   ? text(l10n, "LOCAL.MCP.SUITES.NEXTCLOUD.DESCRIPTION")
                                    : id == "puppeteer" ? QStringLiteral("Automate browser interactions")
                                                        : QStringLiteral("Onthoud lokaal voorkeuren, projecten en relaties tussen gesprekken")));
        row->addLayout(column, 1);
        auto* pick = new QPushButton(text(l10n, id == "nextcloud" ? "MCP.STORE.INSTALL" : "MCP.STORE.SELECT"));
        pick->setObjectName(QStringLiteral("mcpStorePick_") + QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size())));
        pick->setAccessibleName(pick->text() + QStringLiteral(", ") + presetName(id));
        row->addWidget(pick, 0, Qt::AlignTop);
        rows->addLayout(row);
        connect(pick, &QPushButton::clicked, this, [this, choose, presetID = std::string(id)] {
            accept();
            QTimer::singleShot(handOverMilliseconds, QCoreApplication::instance(), [choose, presetID] { choose(presetID); });
        });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(text(l10n, "COMMON.CANCEL"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addStretch(1);
    layout->addWidget(buttons);
}

QPushButton* MCPStoreSheet::button(const std::string& presetID) const
{
    return findChild<QPushButton*>(QStringLiteral("mcpStorePick_") + QString::fromStdString(presetID));
}

LocalPresetSheet::LocalPresetSheet(const L10n& l10n, std::string presetID,
                                   std::function<void(const std::map<std::string, std::string>&)> install, QWidget* parent)
    : QDialog(parent), presetID_(std::move(presetID))
{
    setObjectName(QStringLiteral("localPresetSheet"));
    setFixedWidth(520);
    const auto name = presetName(presetID_).toStdString();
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
    for (const auto& field : LocalMode::setupFields(presetID_)) {
        auto* input = new QLineEdit(this);
        input->setObjectName(QStringLiteral("localPresetField_") + QString::fromStdString(field));
        // A secret's content is never shown.
        if (LocalMode::isSecretField(field)) input->setEchoMode(QLineEdit::Password);
        const auto key = suite + ".FIELDS." + field;
        form->addRow(text(l10n, key + ".LABEL"), input);
        if (l10n.hasText(key + ".HELP")) form->addRow(QString(), secondary(text(l10n, key + ".HELP"), this));
        fields_.emplace(field, input);
        connect(input, &QLineEdit::textEdited, this, [this, field](const QString& typed) {
            values_[field] = typed.toStdString();
            install_->setEnabled(LocalMode::canInstall(presetID_, values_));
        });
    }
    layout->addLayout(form);
    layout->addWidget(secondary(text(l10n, "LOCAL.MCP.SECRETS_LOCAL_ONLY"), this));
    auto* warning = new QLabel(text(l10n, "LOCAL.MCP.FULL_ACCESS_WARNING", {{"name", name}}), this);
    warning->setWordWrap(true);
    layout->addWidget(warning);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(text(l10n, "LOCAL.MCP.CANCEL"), this);
    install_ = new QPushButton(text(l10n, "LOCAL.MCP.INSTALL_AND_CONNECT"), this);
    install_->setObjectName(QStringLiteral("localPresetInstall"));
    install_->setDefault(true);
    install_->setEnabled(LocalMode::canInstall(presetID_, values_));
    buttons->addWidget(cancel);
    buttons->addWidget(install_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(install_, &QPushButton::clicked, this, [this, install] {
        if (!LocalMode::canInstall(presetID_, values_)) return;
        auto values = LocalMode::cleanedValues(values_);
        // The typed secrets leave the sheet with the values and nowhere else.
        for (auto& [field, input] : fields_) input->clear();
        values_.clear();
        accept();
        QTimer::singleShot(handOverMilliseconds, QCoreApplication::instance(),
                           [install, values = std::move(values)] { install(values); });
    });
}

QLineEdit* LocalPresetSheet::field(const std::string& name) const
{
    const auto found = fields_.find(name);
    return found == fields_.end() ? nullptr : found->second;
}

} // namespace Korvane
