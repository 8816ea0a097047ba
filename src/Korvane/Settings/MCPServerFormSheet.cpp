// How the remote tool server form checks its fields and hands them to the save.

#include "Korvane/Settings/MCPServerFormSheet.h"

#include "Korvane/Settings/LocalModeRules.h"
#include "Korvane/Settings/SettingsSections.h"
#include "Korvane/Widgets/Appearance.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace Korvane {

namespace {

using SettingsSections::secondary;
using SettingsSections::text;

// Each pair holds the stored type and its label key, in the order the picker lists them.
// canSubmit() and update() compare against "bearer" and "api-key" literally, so a changed value
// has to be changed there too.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> authTypes{{
    {"none", "MCP.DIALOG.AUTH_NONE"},
    {"bearer", "MCP.DIALOG.AUTH_BEARER"},
    {"api-key", "MCP.DIALOG.AUTH_API_KEY"},
    {"oauth", "MCP.DIALOG.AUTH_OAUTH"},
}};

std::string textOf(const SettingsModel::Fields& fields, std::string_view key)
{
    // A missing key and a value that is not a string both read as empty, so callers cannot tell
    // them apart.
    const auto found = fields.find(key);
    const auto* value = found == fields.end() ? nullptr : found->second.stringValue();
    return value ? *value : std::string();
}

// Spaces and tabs only: a line break is content here.
bool blank(std::string_view value) { return value.find_first_not_of(" \t") == std::string_view::npos; }

QLabel* caption(const QString& content, QWidget* parent)
{
    auto* label = secondary(content, parent);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

} // namespace

bool MCPServerFormSheet::hasSavedSecret(const std::optional<SettingsModel::Server>& editing, std::string_view auth)
{
    // A secret counts as saved when the server carries a connectorId string and its stored type
    // equals `auth`. For a server stored as "bearer" this is true for "bearer" and false for
    // "api-key", so switching the type asks for a new secret and switching back does not. A server
    // being added has none.
    if (!editing) return false;
    const auto& data = editing->data;
    const auto connector = data.find("connectorId");
    if (connector == data.end() || !connector->second.stringValue()) return false;
    const auto stored = data.find("authType");
    const auto* type = stored == data.end() ? nullptr : stored->second.stringValue();
    // A server without a stored type counts as "none", the same fallback the constructor uses to
    // fill the picker.
    return (type ? *type : std::string("none")) == auth;
}

bool MCPServerFormSheet::canSubmit(const Values& values, bool savedSecret)
{
    // Name and address are required for every type; a name of spaces or tabs alone counts as
    // missing.
    if (blank(values.name) || !LocalMode::validatedServerURL(values.url)) return false;
    // With "bearer", a blank secret passes only if one is already saved. The header name is not
    // checked, and "none", "oauth" or an unknown type needs no secret at all.
    if (values.auth == "bearer" || values.auth == "api-key") return !blank(values.secret) || savedSecret;
    return true;
}

MCPServerFormSheet::MCPServerFormSheet(const L10n& l10n, std::optional<SettingsModel::Server> editing, Template start,
                                       Submit submit, QWidget* parent)
    : QDialog(parent), l10n_(l10n), editing_(std::move(editing)), submit_(std::move(submit))
{
    setObjectName(QStringLiteral("mcpServerFormSheet"));
    setModal(true);
    resize(540, 500);
    setMinimumWidth(540);
    // An edited server takes precedence and `start` is then ignored. Neither branch fills the
    // secret, and only editing can bring a header name.
    if (editing_) {
        const auto& data = editing_->data;
        values_.name = textOf(data, "name");
        values_.description = textOf(data, "description");
        values_.url = textOf(data, "url");
        const auto stored = data.find("authType");
        // The type is kept as stored, even if the picker does not offer it, because update() and
        // the save work from `values_` and not from the picker.
        values_.auth = stored != data.end() && stored->second.stringValue() ? *stored->second.stringValue() : "none";
        values_.header = textOf(data, "apiKeyHeader");
    } else {
        values_.name = std::move(start.name);
        values_.description = std::move(start.description);
        values_.url = std::move(start.url);
        values_.auth = std::move(start.auth);
    }

    const auto heading = text(l10n_, editing_ ? "MCP.DIALOG.TITLE_EDIT" : "MCP.DIALOG.TITLE_NEW");
    setWindowTitle(heading);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(heading, this);
    auto font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    layout->addWidget(title);

    // The text is set while the field is created, before any signal is connected, so filling the
    // form does not trigger update().
    const auto lineEdit = [this](const char* name, std::string_view placeholder, const std::string& value) {
        auto* edit = new QLineEdit(QString::fromStdString(value), this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(text(l10n_, placeholder));
        return edit;
    };
    auto* server = new QGroupBox(this);
    auto* serverRows = new QFormLayout(server);
    name_ = lineEdit("mcpFormName", "MCP.DIALOG.NAME_PLACEHOLDER", values_.name);
    description_ = lineEdit("mcpFormDescription", "MCP.DIALOG.DESCRIPTION_PLACEHOLDER", values_.description);
    url_ = lineEdit("mcpFormUrl", "MCP.DIALOG.URL_PLACEHOLDER", values_.url);
    // An address reads left to right in every language.
    url_->setLayoutDirection(Qt::LeftToRight);
    urlError_ = new QLabel(text(l10n_, "MCP.DIALOG.URL_PATTERN_ERROR"), this);
    urlError_->setObjectName(QStringLiteral("mcpFormUrlError"));
    urlError_->setWordWrap(true);
    // The error tone reads on the light and the dark appearance alike.
    Appearance::showInTone(urlError_, Appearance::Tone::error);
    auto small = urlError_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    urlError_->setFont(small);
    auto* urlColumn = new QVBoxLayout;
    urlColumn->setSpacing(2);
    urlColumn->addWidget(url_);
    urlColumn->addWidget(urlError_);
    serverRows->addRow(text(l10n_, "MCP.DIALOG.NAME_LABEL"), name_);
    serverRows->addRow(text(l10n_, "MCP.DIALOG.DESCRIPTION_LABEL"), description_);
    // Address and error share one form row, so the error appears under the field and leaves no
    // labelled gap when hidden.
    serverRows->addRow(text(l10n_, "MCP.DIALOG.URL_LABEL"), urlColumn);
    layout->addWidget(server);

    auto* authentication = new QGroupBox(text(l10n_, "MCP.DIALOG.AUTH_TITLE"), this);
    auto* authColumn = new QVBoxLayout(authentication);
    authRows_ = new QFormLayout;
    authPicker_ = new QComboBox(this);
    authPicker_->setObjectName(QStringLiteral("mcpFormAuth"));
    for (const auto& [value, key] : authTypes)
        authPicker_->addItem(text(l10n_, key), QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
    // A stored type outside the four selects nothing and is handed back unchanged.
    authPicker_->setCurrentIndex(authPicker_->findData(QString::fromStdString(values_.auth)));
    // Both secret fields start empty even when a secret is saved; the hint is what tells the user
    // about it.
    token_ = lineEdit("mcpFormToken", "MCP.DIALOG.BEARER_TOKEN_PLACEHOLDER", {});
    key_ = lineEdit("mcpFormKey", "MCP.DIALOG.API_KEY_PLACEHOLDER", {});
    header_ = lineEdit("mcpFormHeader", "MCP.DIALOG.API_KEY_HEADER_PLACEHOLDER", values_.header);
    for (auto* masked : {token_, key_}) masked->setEchoMode(QLineEdit::Password);
    hint_ = caption({}, this);
    hint_->setObjectName(QStringLiteral("mcpFormHint"));
    authRows_->addRow(text(l10n_, "MCP.DIALOG.AUTH_TYPE_LABEL"), authPicker_);
    authRows_->addRow(text(l10n_, "MCP.DIALOG.BEARER_TOKEN_LABEL"), token_);
    authRows_->addRow(text(l10n_, "MCP.DIALOG.API_KEY_LABEL"), key_);
    authRows_->addRow(text(l10n_, "MCP.DIALOG.API_KEY_HEADER_LABEL"), header_);
    authRows_->addRow(QString(), hint_);
    authColumn->addLayout(authRows_);
    // The section's footer, in the callout size: a little larger than the hint's caption.
    auto* footer = secondary(text(l10n_, "MCP.DIALOG.AUTH_DESCRIPTION"), this);
    footer->setObjectName(QStringLiteral("mcpFormAuthFooter"));
    auto callout = footer->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    footer->setFont(callout);
    authColumn->addWidget(footer);
    layout->addWidget(authentication);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    // Spinner and text sit in one widget so that update() shows or hides them with a single call.
    progress_ = new QWidget(this);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(progress_);
    // An equal minimum and maximum of 0 makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 8);
    progressRow->addWidget(spinner);
    progressRow->addWidget(secondary(text(l10n_, "MCP.DIALOG.SUBMITTING"), progress_));
    buttons->addWidget(progress_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(text(l10n_, "MCP.DIALOG.CANCEL"), this);
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(text(l10n_, editing_ ? "MCP.DIALOG.UPDATE" : "MCP.DIALOG.ADD"), this);
    confirm_->setObjectName(QStringLiteral("mcpFormConfirm"));
    // Return confirms from any line edit, but does nothing while update() keeps the button
    // disabled.
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    // Ties a line edit to one member of `values_` through a member pointer. textChanged also
    // reports text set by code, so the two stay equal whoever changes the field.
    const auto bind = [this](QLineEdit* edit, std::string Values::*member) {
        connect(edit, &QLineEdit::textChanged, this, [this, member](const QString& typed) {
            values_.*member = typed.toStdString();
            update();
        });
    };
    bind(name_, &Values::name);
    bind(description_, &Values::description);
    bind(url_, &Values::url);
    bind(header_, &Values::header);
    // One secret, whichever field shows it: switching the type neither clears nor hides it from the save.
    for (auto* masked : {token_, key_})
        connect(masked, &QLineEdit::textEdited, this, [this](const QString& typed) {
            values_.secret = typed.toStdString();
            // The loop meets the typed field too, and the comparison skips it so its cursor stays
            // in place. setText() does not emit textEdited, so the two fields cannot trigger each
            // other. Typing "ab" as token stores "ab" once and puts it in the key field as well.
            for (auto* other : {token_, key_})
                if (other->text() != typed) other->setText(typed);
            update();
        });
    // activated reports only the user's own choice, so the index set by the constructor, -1
    // included, never overwrites the stored type.
    connect(authPicker_, &QComboBox::activated, this, [this](int index) {
        values_.auth = authPicker_->itemData(index).toString().toStdString();
        update();
    });
    // This goes through the override below, so a running save holds the sheet open here as well.
    connect(cancel_, &QPushButton::clicked, this, &MCPServerFormSheet::reject);
    connect(confirm_, &QPushButton::clicked, this, &MCPServerFormSheet::confirm);
    // Has to come last: it touches the rows, labels and buttons created above and gives them their
    // first state.
    update();
}

QLineEdit* MCPServerFormSheet::field(std::string_view name) const
{
    // These are short names, not object names: "token" finds the field whose object name is
    // "mcpFormToken". Anything else gives null.
    if (name == "name") return name_;
    if (name == "description") return description_;
    if (name == "url") return url_;
    if (name == "token") return token_;
    if (name == "key") return key_;
    if (name == "header") return header_;
    return nullptr;
}

// Derives everything that can change from `values_`, `editing_` and `submitting_`, so it can run
// after any change, in any order. It hides QWidget::update(): calling it by this name on the sheet
// does not ask for a repaint.
void MCPServerFormSheet::update()
{
    const bool bearer = values_.auth == "bearer";
    const bool apiKey = values_.auth == "api-key";
    const bool saved = hasSavedSecret(editing_, values_.auth);
    // Hiding a row takes its label along and keeps the field's text, so a type chosen again shows
    // what was typed before.
    authRows_->setRowVisible(token_, bearer);
    authRows_->setRowVisible(key_, apiKey);
    authRows_->setRowVisible(header_, apiKey);
    authRows_->setRowVisible(hint_, bearer || apiKey);
    // For "none" and "oauth" this also picks a text, but the hint's row is hidden then.
    hint_->setText(text(l10n_, saved ? "MCP.DIALOG.SECRET_SAVED" : bearer ? "MCP.DIALOG.BEARER_TOKEN_HINT" : "MCP.DIALOG.API_KEY_HEADER_HINT"));
    // An empty address shows no error, so a new form does not open with one; canSubmit() still
    // keeps the confirm button disabled.
    urlError_->setVisible(!values_.url.empty() && !LocalMode::validatedServerURL(values_.url));
    progress_->setVisible(submitting_);
    cancel_->setEnabled(!submitting_);
    confirm_->setEnabled(!submitting_ && canSubmit(values_, saved));
}

void MCPServerFormSheet::confirm()
{
    // Repeats the button's own conditions, so a second call during a save cannot submit twice.
    if (submitting_ || !canSubmit(values_, hasSavedSecret(editing_, values_.auth))) return;
    // Set before the call because the save may answer at once, from inside submit_(). Set
    // afterwards, it would undo that answer and leave the form locked.
    submitting_ = true;
    update();
    // The answer may come after the sheet is gone; the guard is null then and the answer is
    // dropped.
    submit_(values_, [guard = QPointer<MCPServerFormSheet>(this)](bool saved) {
        if (!guard) return;
        // Cleared for either answer. After false the sheet stays open with everything typed, ready
        // for another try.
        guard->submitting_ = false;
        guard->update();
        if (saved) guard->accept();
    });
}

void MCPServerFormSheet::reject()
{
    // Escape while a save runs does not leave it without its form.
    if (!submitting_) QDialog::reject();
}

} // namespace Korvane
