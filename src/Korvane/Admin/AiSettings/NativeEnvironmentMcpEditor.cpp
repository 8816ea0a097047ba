// How the tool server editor lays out the server's fields, checks them and saves the registration.

#include "Korvane/Admin/AiSettings/NativeEnvironmentMcpEditor.h"

#include "Korvane/Admin/AiSettings/ToolServers.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/LoadingBar.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "ToolRecordText.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Each pair holds the stored value and the key of its visible text; the order here is the order in
// the picker. The stored value is what ends up in authValue_ and in the registration, so changing
// one would stop findData from matching existing entries.
const std::vector<std::pair<std::string, std::string>>& authTypes()
{
    static const std::vector<std::pair<std::string, std::string>> types{{"none", "MCP.DIALOG.AUTH_NONE"},
                                                                        {"oauth", "MCP.DIALOG.AUTH_OAUTH"},
                                                                        {"bearer", "MCP.DIALOG.AUTH_BEARER"},
                                                                        {"api-key", "MCP.DIALOG.AUTH_API_KEY"}};
    return types;
}
bool needsSecret(std::string_view auth) { return auth == "bearer" || auth == "api-key"; }
// Comma-separated scopes, each trimmed, once, in the order first seen.
std::vector<std::string> keywordList(const QString& text)
{
    // For example, " read, write,,read" splits into four parts and gives "read" and "write": the
    // empty part and the repeat are dropped.
    std::vector<std::string> out;
    for (const auto& part : text.split(QLatin1Char(','))) {
        const auto scope = part.trimmed().toStdString();
        if (!scope.empty() && std::ranges::find(out, scope) == out.end()) out.push_back(scope);
    }
    return out;
}

} // namespace

NativeEnvironmentMcpEditor::NativeEnvironmentMcpEditor(NativeAdminModel& model, L10n& l10n, NativeMcpEdit initial, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), id_(std::move(initial.id)), initial_(std::move(initial.data))
{
    setObjectName(QStringLiteral("toolServerEditor"));
    setWindowTitle(text("TOOLS.MCP_SERVERS.ADD"));
    setModal(true);
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    // The console's error and notice, here in the sheet: the bar behind a modal sheet is out of sight.
    messages_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("toolServerMessages"), this);
    layout->addWidget(messages_);
    invalidLabel_ = new QLabel(text("TOOLS.MCP_SERVERS.REMOTE_REGISTRY_INVALID_RESPONSE"), this);
    invalidLabel_->setWordWrap(true);
    Appearance::showInTone(invalidLabel_, Appearance::Tone::error);
    layout->addWidget(invalidLabel_);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("toolServerName"));
    form->addRow(text("MCP.DIALOG.NAME_LABEL"), name_);
    url_ = new QLineEdit(this);
    url_->setObjectName(QStringLiteral("toolServerUrl"));
    form->addRow(text("TOOLS.MCP_SERVERS.REMOTE_URL_LABEL"), url_);
    layout->addLayout(form);
    // Between the two forms, so the wrapped caption takes its full height.
    layout->addWidget(captionLabel(text("TOOLS.MCP_SERVERS.REMOTE_DIALOG_DESCRIPTION"), this));
    form = new QFormLayout;
    auth_ = new QComboBox(this);
    auth_->setObjectName(QStringLiteral("toolServerAuth"));
    // The stored value travels as item data, so the translated text can change without affecting
    // findData or itemData.
    for (const auto& [value, key] : authTypes()) auth_->addItem(text(key), QString::fromStdString(value));
    // The other methods read the type from authValue_, not from the picker, because the picker
    // cannot show a type outside its list. It is set here before any signal is connected, so no
    // handler runs on a half-built dialog.
    authValue_ = "none";
    auth_->setCurrentIndex(auth_->findData(QString::fromStdString(authValue_)));
    form->addRow(text("SETTINGS.INTEGRATIONS.AUTH_TYPE"), auth_);
    secret_ = new QLineEdit(this);
    secret_->setObjectName(QStringLiteral("toolServerSecret"));
    secret_->setEchoMode(QLineEdit::Password);
    secretLabel_ = new QLabel(text("SETTINGS.INTEGRATIONS.SECRET_REQUIRED"), this);
    form->addRow(secretLabel_, secret_);
    // The text of this field goes into the registration whatever the type, although the field is
    // visible for "api-key" alone.
    header_ = new QLineEdit(QStringLiteral("X-API-Key"), this);
    header_->setObjectName(QStringLiteral("toolServerHeader"));
    headerLabel_ = new QLabel(text("MCP.DIALOG.API_KEY_HEADER_LABEL"), this);
    form->addRow(headerLabel_, header_);
    scopes_ = new QLineEdit(this);
    scopes_->setObjectName(QStringLiteral("toolServerScopes"));
    scopesLabel_ = new QLabel(text("MCP.DIALOG.SCOPES_LABEL"), this);
    form->addRow(scopesLabel_, scopes_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(text("COMMON.CANCEL"), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(text("COMMON.SAVE"), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("toolServerSave"));
    // While the model is busy the button shows a progress indicator in place of its text.
    auto* inside = new QHBoxLayout(save_);
    inside->setContentsMargins(8, 4, 8, 4);
    saving_ = loadingBar(save_, QStringLiteral("toolServerSaving"));
    saving_->hide();
    inside->addWidget(saving_);
    // Measured while the button still has its text, so that it does not shrink when sync() empties
    // the text during a registration.
    save_->setMinimumWidth(save_->sizeHint().width());
    layout->addWidget(buttons);

    connect(cancel_, &QPushButton::clicked, this, &NativeEnvironmentMcpEditor::reject);
    connect(save_, &QPushButton::clicked, this, &NativeEnvironmentMcpEditor::save);
    // These are the line edits whose text canSave() reads, so each edit must update the Save
    // button. The header and the scopes have no part in that decision.
    for (auto* field : {name_, url_, secret_}) connect(field, &QLineEdit::textChanged, this, &NativeEnvironmentMcpEditor::sync);
    connect(auth_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that nothing is chosen, and authValue_ is then left alone. With a stored
        // type of "basic", findData gives -1, the picker goes blank and authValue_ stays "basic".
        if (index >= 0) authValue_ = auth_->itemData(index).toString().toStdString();
        sync();
    });
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeEnvironmentMcpEditor::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &NativeEnvironmentMcpEditor::sync);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &NativeEnvironmentMcpEditor::sync);
    sync();
}

void NativeEnvironmentMcpEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once: a sheet shown again (after being minimised) keeps what was typed.
    if (std::exchange(shownOnce_, true)) return;
    // Queued, so the fields are filled from the event loop once this show event has been handled,
    // not in the middle of it.
    QMetaObject::invokeMethod(this, &NativeEnvironmentMcpEditor::loadInitial, Qt::QueuedConnection);
}

// Overwrites what is in the fields with the initial data, which is why it must run just once per
// dialog. The secret is not filled in, and an entry without "url" leaves that field empty;
// keepsRegistration() relies on both being empty.
void NativeEnvironmentMcpEditor::loadInitial()
{
    name_->setText(QString::fromStdString(textOr(initial_, "name")));
    url_->setText(QString::fromStdString(textOr(initial_, "url")));
    // A stored type outside the four stays the value and leaves the picker without a choice.
    authValue_ = textOr(initial_, "authType", "none");
    auth_->setCurrentIndex(auth_->findData(QString::fromStdString(authValue_)));
    QStringList scopes;
    if (const auto found = initial_.find("requiredScopes"); found != initial_.end() && found->second.arrayValue()) {
        for (const auto& scope : *found->second.arrayValue())
            if (scope.stringValue()) scopes << QString::fromStdString(*scope.stringValue());
        // All or nothing: if one element is not text, the whole list is dropped. ["read", 5] gives
        // one text for two elements, so the field stays empty instead of showing part of the list.
        if (scopes.size() != static_cast<qsizetype>(found->second.arrayValue()->size())) scopes.clear();
    }
    scopes_->setText(scopes.join(QStringLiteral(", ")));
    // An error or notice left over from an earlier action would otherwise appear in this sheet, as
    // sync() shows whatever the model holds.
    if (model_.error()) model_.setError(std::nullopt);
    if (model_.notice()) model_.setNotice(std::nullopt);
    sync();
}

QString NativeEnvironmentMcpEditor::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// True when the initial data is a readable server entry and the user has entered no URL or secret
// and kept the type. save() then changes the name alone and contacts no server. Typing a secret
// makes this false, and canSave() then asks for a valid URL too.
bool NativeEnvironmentMcpEditor::keepsRegistration() const
{
    return decodeMcpServers(initial_).has_value() && url_->text().isEmpty() && secret_->text().isEmpty()
        && authValue_ == textOr(initial_, "authType", "none");
}

bool NativeEnvironmentMcpEditor::canSave() const
{
    const auto name = name_->text();
    // The length is counted in UTF-16 units before trimming, so spaces around the name count
    // towards the limit.
    if (name.trimmed().isEmpty() || name.size() > maximumToolServerNameUnits) return false;
    // Must come before the URL and secret checks, because a kept registration has both fields
    // empty.
    if (keepsRegistration()) return true;
    if (!isValidToolServerURL(url_->text().toStdString())) return false;
    return !needsSecret(authValue_) || !secret_->text().isEmpty();
}

// Derives the state of the widgets from authValue_, invalid_ and the model, and can be called at
// any time. It changes no line edit's text and no picker choice, so it does not set itself off
// through the signals connected to it.
void NativeEnvironmentMcpEditor::sync()
{
    const auto& auth = authValue_;
    const bool busy = model_.busy();
    const auto& error = model_.error();
    const auto& notice = model_.notice();
    // An error takes precedence over a notice; with neither, the message is empty.
    messages_->setMessage(error ? Appearance::Tone::error : Appearance::Tone::success,
                          QString::fromStdString(error ? *error : notice.value_or(std::string())));
    invalidLabel_->setVisible(invalid_);
    secretLabel_->setVisible(needsSecret(auth));
    secret_->setVisible(needsSecret(auth));
    headerLabel_->setVisible(auth == "api-key");
    header_->setVisible(auth == "api-key");
    scopesLabel_->setVisible(auth == "oauth");
    scopes_->setVisible(auth == "oauth");
    for (auto* field : {name_, url_, secret_, header_, scopes_}) field->setEnabled(!busy);
    auth_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    save_->setText(busy ? QString() : text("COMMON.SAVE"));
    saving_->setVisible(busy);
    save_->setEnabled(!busy && canSave());
}

void NativeEnvironmentMcpEditor::reject()
{
    // Escape or the close button while a registration runs would drop its answer.
    if (model_.busy()) return;
    // Emptied before closing, since a closed dialog can live on as an object with its fields
    // intact.
    secret_->clear();
    QDialog::reject();
}

// Has two ways to succeed, a renamed entry or a new registration, and both end in the saved
// signal. Neither closes the dialog, so that is left to the receiver.
void NativeEnvironmentMcpEditor::save()
{
    if (!save_->isEnabled()) return;
    if (keepsRegistration()) {
        // Dereferencing is sound here because keepsRegistration() has just found that the same
        // initial_ decodes.
        auto entry = *decodeMcpServers(initial_);
        entry.insert_or_assign("name", AnyValue(name_->text().trimmed().toStdString()));
        secret_->clear();
        Q_EMIT saved(entry);
        return;
    }
    // A header name cannot hold white space, so a pasted space around it would name a header no server receives.
    ToolServerRegistration registration{textOr(initial_, "connectorId", id_),
                                        name_->text().trimmed().toStdString(),
                                        url_->text().trimmed().toStdString(),
                                        authValue_,
                                        secret_->text().toStdString(),
                                        header_->text().trimmed().toStdString(),
                                        keywordList(scopes_->text())};
    // Checks the trimmed values as they would be sent. On failure nothing is registered and the
    // fields keep their contents.
    if (!toolServerRegistrationValid(registration)) {
        invalid_ = true;
        return sync();
    }
    // The answer can arrive after the dialog is gone; the guard is then null and the answer is
    // ignored.
    registerToolServer(model_, registration, [guard = QPointer<NativeEnvironmentMcpEditor>(this)](std::optional<SettingsMap> entry) {
        if (!guard) return;
        if (!entry) {
            // The typed values stay, the secret too, so Save can be pressed again.
            guard->invalid_ = true;
            return guard->sync();
        }
        // An edited server keeps its own id in place of the one in the answer, so the result still
        // refers to the same entry. Without a stored id, the entry stays as it was returned.
        if (const auto* id = recordTextAt(guard->initial_, "id")) entry->insert_or_assign("id", AnyValue(*id));
        // A server that was switched off stays off after being registered again. When "enabled" is
        // absent or true, the returned entry is left as it is.
        if (const auto enabled = guard->initial_.find("enabled"); enabled != guard->initial_.end() && enabled->second.boolValue() == false)
            entry->insert_or_assign("enabled", AnyValue(false));
        guard->secret_->clear();
        Q_EMIT guard->saved(*entry);
    });
    sync();
}

} // namespace Korvane::Admin
