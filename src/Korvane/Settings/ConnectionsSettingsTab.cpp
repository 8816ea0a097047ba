#include "Korvane/Settings/ConnectionsSettingsTab.h"

#include "Korvane/Settings/IntegrationRules.h"
#include "Korvane/Settings/SettingsSections.h"
#include "Korvane/Shell/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace Korvane {

namespace {

void clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
}

std::string textOf(const SettingsModel::Fields& fields, std::string_view key)
{
    const auto found = fields.find(key);
    const auto* text = found == fields.end() ? nullptr : found->second.stringValue();
    return text ? *text : std::string();
}

} // namespace

ConnectionsSettingsTab::ConnectionsSettingsTab(SettingsModel& model, const L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("settingsConnections"));
    auto* layout = new QVBoxLayout(this);
    access_ = SettingsSections::secondary(text("SETTINGS.INTEGRATIONS.NO_ACCESS"), this);
    access_->setObjectName(QStringLiteral("connectionsNoAccess"));
    layout->addWidget(access_);
    organisation_ = SettingsSections::section(layout, this, text("SETTINGS.INTEGRATIONS.ORGANISATION_TITLE"), "connectionsOrganisation");
    personal_ = SettingsSections::section(layout, this, text("SETTINGS.INTEGRATIONS.PERSONAL_TITLE"), "connectionsPersonal");

    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("connectionsForm"));
    auto* fields = new QFormLayout(form);
    name_ = new QLineEdit(form);
    url_ = new QLineEdit(form);
    url_->setPlaceholderText(QStringLiteral("https://"));
    authType_ = new QComboBox(form);
    authType_->addItem(text("SETTINGS.INTEGRATIONS.AUTH_NONE"), QStringLiteral("none"));
    authType_->addItem(text("SETTINGS.INTEGRATIONS.AUTH_BEARER"), QStringLiteral("bearer"));
    authType_->addItem(text("SETTINGS.INTEGRATIONS.AUTH_API_KEY"), QStringLiteral("api-key"));
    secret_ = new QLineEdit(form);
    secret_->setEchoMode(QLineEdit::Password);
    fields->addRow(text("SETTINGS.INTEGRATIONS.SERVER_NAME"), name_);
    fields->addRow(text("SETTINGS.INTEGRATIONS.SERVER_URL"), url_);
    fields->addRow(text("SETTINGS.INTEGRATIONS.AUTH_TYPE"), authType_);
    fields->addRow(text("SETTINGS.INTEGRATIONS.SECRET"), secret_);
    error_ = new QLabel(form);
    error_->setObjectName(QStringLiteral("connectionsError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c62828"));
    error_->hide();
    fields->addRow(error_);
    add_ = new QPushButton(symbolIcon("plus"), text("SETTINGS.INTEGRATIONS.ADD_SERVER"), form);
    add_->setObjectName(QStringLiteral("connectionsAdd"));
    fields->addRow(add_);
    layout->addWidget(form);
    layout->addStretch(1);

    const auto secretShown = [this] { secret_->setEnabled(authType_->currentData().toString() != QStringLiteral("none")); };
    connect(authType_, &QComboBox::currentIndexChanged, this, secretShown);
    secretShown();
    connect(add_, &QPushButton::clicked, this, &ConnectionsSettingsTab::addServer);
    connect(&model_, &SettingsModel::accountChanged, this, &ConnectionsSettingsTab::refresh);
    connect(&model_, &SettingsModel::integrationsChanged, this, &ConnectionsSettingsTab::refresh);
    connect(&model_, &SettingsModel::savingChanged, this, &ConnectionsSettingsTab::refresh);
    refresh();
}

QString ConnectionsSettingsTab::text(std::string_view key, const TranslationParameters& parameters) const
{
    return SettingsSections::text(l10n_, key, parameters);
}

void ConnectionsSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!model_.integrationsLoaded()) model_.loadIntegrations();
}

void ConnectionsSettingsTab::refresh()
{
    const bool access = model_.hasMcpAccess();
    access_->setVisible(model_.integrationsLoaded() && !access);
    organisation_->parentWidget()->setVisible(access);
    personal_->parentWidget()->setVisible(access);
    add_->parentWidget()->setVisible(access);
    add_->setEnabled(!model_.saving());

    clear(organisation_);
    const auto enabled = model_.enabledEnvironmentServerIds();
    const auto offered = model_.organisationToolServers();
    // An organisation that offers no server shows no empty section.
    organisation_->parentWidget()->setVisible(access && !offered.empty());
    for (const auto& server : offered) {
        const auto identity = Integrations::serverIdentity(server);
        const auto name = textOf(server, "name");
        auto* box = new QCheckBox(QString::fromStdString(name.empty() ? identity : name), organisation_->parentWidget());
        box->setChecked(std::ranges::find(enabled, identity) != enabled.end());
        box->setEnabled(!model_.saving());
        connect(box, &QCheckBox::toggled, this, [this, identity](bool on) { setOrganisationServer(identity, on); });
        organisation_->addWidget(box);
        if (const auto description = textOf(server, "description"); !description.empty())
            organisation_->addWidget(SettingsSections::secondary(QString::fromStdString(description), organisation_->parentWidget()));
    }

    clear(personal_);
    const auto servers = model_.personalRemoteServers();
    if (servers.empty())
        personal_->addWidget(SettingsSections::secondary(text("SETTINGS.INTEGRATIONS.PERSONAL_EMPTY"), personal_->parentWidget()));
    for (const auto& server : servers) {
        auto* row = new QWidget(personal_->parentWidget());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new QLabel(QString::fromStdString(textOf(server, "name")), row), 1);
        const auto type = textOf(server, "authType");
        const std::string_view typeKey = type == "bearer"    ? "SETTINGS.INTEGRATIONS.AUTH_BEARER"
                                         : type == "api-key" ? "SETTINGS.INTEGRATIONS.AUTH_API_KEY"
                                                             : "SETTINGS.INTEGRATIONS.AUTH_NONE";
        line->addWidget(SettingsSections::secondary(text(typeKey), row));
        auto* remove = new QToolButton(row);
        remove->setIcon(symbolIcon("trash"));
        remove->setToolTip(text("COMMON.DELETE"));
        remove->setAccessibleName(text("COMMON.DELETE"));
        remove->setEnabled(!model_.saving());
        connect(remove, &QToolButton::clicked, this, [this, server] { removeServer(server, false); });
        line->addWidget(remove);
        personal_->addWidget(row);
    }
}

void ConnectionsSettingsTab::setOrganisationServer(const std::string& identity, bool enabled)
{
    auto preferences = model_.integrationPreferences();
    auto ids = model_.enabledEnvironmentServerIds();
    std::erase(ids, identity);
    if (enabled) ids.push_back(identity);
    DesktopCore::AnyValue::Array list(ids.begin(), ids.end());
    preferences["enabledEnvironmentMcpServerIds"] = DesktopCore::AnyValue(std::move(list));
    model_.save({{"mcpIntegrationPreferences", DesktopCore::AnyValue(std::move(preferences))}}, "SETTINGS.INTEGRATIONS.SAVED");
}

void ConnectionsSettingsTab::addServer()
{
    error_->hide();
    add_->setEnabled(false);
    model_.saveRemoteServer(name_->text().toStdString(), url_->text().toStdString(), authType_->currentData().toString().toStdString(),
                            secret_->text().toStdString(), std::nullopt, "", "",
                            [guard = QPointer<ConnectionsSettingsTab>(this)](std::optional<std::string> message) {
                                if (!guard) return;
                                guard->add_->setEnabled(true);
                                // The typed secret is gone from the form whatever the outcome.
                                guard->secret_->clear();
                                if (message) {
                                    guard->error_->setText(QString::fromStdString(*message));
                                    guard->error_->show();
                                    return;
                                }
                                guard->name_->clear();
                                guard->url_->clear();
                            });
}

void ConnectionsSettingsTab::removeServer(const SettingsModel::Fields& server, bool confirmed)
{
    if (!confirmed) {
        const auto answer = QMessageBox::question(window(), text("COMMON.DELETE"),
                                                  text("SETTINGS.INTEGRATIONS.REMOVE_CONFIRM", {{"name", textOf(server, "name")}}));
        if (answer != QMessageBox::Yes) return;
    }
    model_.removePersonalServer(server, [guard = QPointer<ConnectionsSettingsTab>(this)](std::optional<std::string> message) {
        if (guard && message) guard->model_.setNotice(*message);
    });
}

} // namespace Korvane
