// How the console's chat inspection permissions and personal-data protection screens are built and save.

#include "Korvane/Admin/Policy/PrivacyScreens.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Policy/AccessTimes.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

QString upper(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper(); }

QScrollArea* scrolled(QWidget* owner, QWidget* content)
{
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

PermissionsScreen::PermissionsScreen(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), model_(&workspace.admin())
{
    setObjectName(QStringLiteral("permissionsScreen"));
    for (const auto& setting : inspectionSettings()) chosen_[setting.key] = "eigenaar";
    auto* content = new QWidget(this);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(16, 12, 16, 12);
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("permissionsError"), content);
    notice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("permissionsNotice"), content);
    form->addWidget(error_);
    form->addWidget(notice_);
    progress_ = new QProgressBar(content);
    progress_->setRange(0, 0);
    progress_->hide();
    form->addWidget(progress_);
    retry_ = new QPushButton(text("COMMON.RETRY"), content);
    retry_->setObjectName(QStringLiteral("permissionsRetry"));
    retry_->hide();
    form->addWidget(retry_, 0, Qt::AlignLeading);
    section_ = new QGroupBox(text("SHARED.NAVIGATION.PERMISSIES"), content);
    section_->setObjectName(QStringLiteral("permissionsSettings"));
    auto* rows = new QVBoxLayout(section_);
    pickers_ = new QVBoxLayout;
    rows->addLayout(pickers_);
    auto* footer = new QLabel(text("CHAT_INZAGE.UITLEG"), section_);
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    rows->addWidget(footer);
    save_ = new QPushButton(symbolIcon("checkmark", style()), text("COMMON.SAVE"), section_);
    save_->setObjectName(QStringLiteral("permissionsSave"));
    save_->setShortcut(QKeySequence::Save);
    rows->addWidget(save_, 0, Qt::AlignTrailing);
    section_->hide();
    form->addWidget(section_);
    form->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrolled(this, content));

    connect(retry_, &QPushButton::clicked, this, &PermissionsScreen::load);
    connect(save_, &QPushButton::clicked, this, &PermissionsScreen::save);
    connect(model_, &NativeAdminModel::busyChanged, this, &PermissionsScreen::sync);
    connect(model_, &NativeAdminModel::errorChanged, this, &PermissionsScreen::sync);
    connect(model_, &NativeAdminModel::noticeChanged, this, &PermissionsScreen::sync);
    connect(&workspace_, &AdminWorkspace::audienceChanged, this, &PermissionsScreen::sync);
    rebuild();
    load();
}

QString PermissionsScreen::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

bool PermissionsScreen::canEdit() const { return model_ && inspectionEditAllowed(workspace_.audience(), model_->tenant().tenant); }

QRadioButton* PermissionsScreen::option(const std::string& key, const std::string& value) const
{
    const auto setting = options_.find(key);
    if (setting == options_.end()) return nullptr;
    const auto found = setting->second.find(value);
    return found == setting->second.end() ? nullptr : found->second;
}

QGroupBox* PermissionsScreen::picker(const std::string& key) const
{
    const auto found = groups_.find(key);
    return found == groups_.end() ? nullptr : found->second;
}

void PermissionsScreen::load()
{
    loaded_ = false;
    sync();
    if (!canEdit()) return;
    const auto tenant = model_->tenant().tenant;
    callInspectionPolicy(*model_, std::nullopt, [guard = QPointer<PermissionsScreen>(this), tenant](std::optional<InspectionPolicy> policy) {
        if (!guard) return;
        if (policy) {
            // A reply for the tenant the console has left is not shown under the new one.
            if (guard->workspace_.admin().tenant().tenant != tenant) guard->model_->setError(chatText("FILE.UNAVAILABLE"));
            else guard->apply(*policy);
        }
        guard->sync();
    });
    sync();
}

void PermissionsScreen::apply(const InspectionPolicy& policy)
{
    policy_ = policy;
    chosen_ = policy.values;
    loaded_ = true;
    rebuild();
}

void PermissionsScreen::save()
{
    if (!loaded_ || !canEdit()) return;
    const auto changes = changedInspectionSettings(chosen_, policy_.values);
    if (changes.empty()) return;
    const auto tenant = model_->tenant().tenant;
    callInspectionPolicy(*model_, changes, [guard = QPointer<PermissionsScreen>(this), tenant](std::optional<InspectionPolicy> policy) {
        if (!guard) return;
        if (policy) {
            if (guard->workspace_.admin().tenant().tenant != tenant) {
                guard->model_->setError(chatText("FILE.UNAVAILABLE"));
            } else {
                guard->apply(*policy);
                guard->model_->setNotice(guard->l10n_.text("ADMIN.CHANGES_SAVED"));
            }
        }
        guard->sync();
    });
    sync();
}

void PermissionsScreen::rebuild()
{
    while (auto* item = pickers_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    groups_.clear();
    options_.clear();
    const bool school = workspace_.audience().brand == DesktopBrand::school;
    for (const auto& setting : inspectionSettings()) {
        if (setting.schoolOnly && !school) continue;
        auto* box = new QGroupBox(text(setting.titleKey), section_);
        box->setObjectName(QString::fromStdString("permissionsPicker-" + setting.key));
        auto* column = new QVBoxLayout(box);
        auto* group = new QButtonGroup(box);
        auto values = setting.presets;
        const auto current = inspectionCurrentOption(policy_, setting.key, [this](std::string_view key) { return l10n_.text(key); });
        if (current) values.emplace_back("huidig");
        for (const auto& value : values) {
            static const std::map<std::string, const char*> names{{"eigenaar", "CHAT_INZAGE.EIGENAAR"}, {"bestuur", "CHAT_INZAGE.BESTUUR"},
                                                                 {"beheerders", "CHAT_INZAGE.BEHEERDERS"}, {"docenten", "CHAT_INZAGE.DOCENTEN"}};
            const auto name = names.find(value);
            auto* radio = new QRadioButton(name == names.end() ? QString::fromStdString(current.value_or(value)) : text(name->second), box);
            radio->setObjectName(QString::fromStdString("permissionsOption-" + setting.key + "-" + value));
            group->addButton(radio);
            column->addWidget(radio);
            const auto chosen = chosen_.find(setting.key);
            radio->setChecked(chosen != chosen_.end() && chosen->second == value);
            connect(radio, &QRadioButton::toggled, this, [this, key = setting.key, value](bool on) {
                if (on) chosen_[key] = value;
            });
            options_[setting.key][value] = radio;
        }
        pickers_->addWidget(box);
        groups_[setting.key] = box;
    }
    sync();
}

void PermissionsScreen::sync()
{
    if (!model_) return;
    const bool busy = model_->busy();
    error_->setMessage(model_->error());
    notice_->setMessage(model_->notice());
    section_->setVisible(loaded_);
    section_->setEnabled(!busy && canEdit());
    progress_->setVisible(!loaded_ && busy);
    retry_->setVisible(!loaded_ && !busy && canEdit());
}

PiiScreen::PiiScreen(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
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
    progress_->setRange(0, 0);
    empty_ = new QLabel(text("ADMIN.PII.NO_LIMIET"), content);
    empty_->setObjectName(QStringLiteral("piiNoRecord"));
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    form_ = new QWidget(content);
    formLayout_ = new QVBoxLayout(form_);
    formLayout_->setContentsMargins(0, 0, 0, 0);
    for (auto* widget : std::initializer_list<QWidget*>{readOnly_, error_, savedLabel_, progress_, empty_, form_}) column->addWidget(widget);
    column->addStretch();
    layout->addWidget(scrolled(this, content), 1);

    connect(save_, &QPushButton::clicked, this, &PiiScreen::save);
    connect(model_, &NativeAdminModel::busyChanged, this, &PiiScreen::sync);
    connect(model_, &NativeAdminModel::errorChanged, this, &PiiScreen::sync);
    connect(&workspace_, &AdminWorkspace::audienceChanged, this, &PiiScreen::sync);
    rebuild();
    load();
}

QString PiiScreen::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

bool PiiScreen::editable() const { return limitsEditAllowed(workspace_.audience()); }

QComboBox* PiiScreen::picker(const std::string& category) const
{
    const auto found = pickers_.find(category);
    return found == pickers_.end() ? nullptr : found->second;
}

void PiiScreen::load()
{
    loading_ = true;
    const int generation = ++generation_;
    model_->setError(std::nullopt);
    model_->setNotice(std::nullopt);
    sync();
    loadTenantLimitsRecord(*model_, [guard = QPointer<PiiScreen>(this), generation](AdminResult<std::optional<AdminManagedRecord>> result) {
        if (!guard || generation != guard->generation_) return;
        guard->loading_ = false;
        if (!result) {
            guard->model_->setError(adminErrorMessage(result.error()));
            return guard->sync();
        }
        guard->record_ = std::move(*result);
        guard->settings_ = readPiiSettings(guard->record_ ? &guard->record_->data : nullptr);
        guard->dirty_ = false;
        guard->rebuild();
    });
}

void PiiScreen::setActive(bool on)
{
    settings_.active = on;
    dirty_ = true;
    saved_ = false;
    if (active_ && active_->isChecked() != on) {
        const QSignalBlocker quiet(active_);
        active_->setChecked(on);
    }
    if (offHint_) offHint_->setVisible(!on);
    if (how_) how_->setVisible(on);
    if (actions_) actions_->setVisible(on);
    sync();
}

void PiiScreen::choose(const std::string& category, const std::string& action)
{
    settings_.actions[category] = action;
    dirty_ = true;
    saved_ = false;
    if (auto* box = picker(category)) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(box->findData(QString::fromStdString(action)));
    }
    if (const auto icon = icons_.find(category); icon != icons_.end())
        showSymbol(icon->second, piiActionSymbol(action), 16);
    sync();
}

void PiiScreen::save()
{
    if (!record_ || !save_->isEnabled()) return;
    saveLimitsRecord(*model_, *record_, piiSettingsFields(settings_), [guard = QPointer<PiiScreen>(this)](bool ok) {
        if (!guard) return;
        if (!ok) {
            if (!guard->model_->error()) guard->model_->setError(guard->l10n_.text("ADMIN.PII.SAVE_ERROR"));
            return guard->sync();
        }
        guard->saved_ = true;
        guard->dirty_ = false;
        guard->load();
    });
    sync();
}

void PiiScreen::rebuild()
{
    while (auto* item = formLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    pickers_.clear();
    icons_.clear();
    active_ = nullptr;
    offHint_ = nullptr;
    how_ = nullptr;
    actions_ = nullptr;
    if (record_) {
        auto* intro = new QGroupBox(text("ADMIN.PII.SUBTITLE"), form_);
        auto* rows = new QVBoxLayout(intro);
        active_ = new QCheckBox(text("ADMIN.PII.ACTIVEER"), intro);
        active_->setObjectName(QStringLiteral("piiActive"));
        active_->setChecked(settings_.active);
        connect(active_, &QCheckBox::toggled, this, &PiiScreen::setActive);
        offHint_ = new QLabel(text("ADMIN.PII.ACTIVEER_HINT"), intro);
        offHint_->setObjectName(QStringLiteral("piiOffHint"));
        offHint_->setWordWrap(true);
        offHint_->setForegroundRole(QPalette::PlaceholderText);
        offHint_->setContentsMargins(24, 0, 0, 0);
        // The hint words the off state: beside a ticked box it would contradict it.
        offHint_->setVisible(!settings_.active);
        auto* footer = new QLabel(text("ADMIN.PII.DESCRIPTION"), intro);
        footer->setWordWrap(true);
        footer->setForegroundRole(QPalette::PlaceholderText);
        rows->addWidget(active_);
        rows->addWidget(offHint_);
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
            auto* words = new QLabel(QStringLiteral("<b>%1</b><br>%2").arg(text("ADMIN.PII.ACTIE." + upper(action).toStdString()).toHtmlEscaped(),
                                                                         text("ADMIN.PII.ACTIE_UITLEG." + upper(action).toStdString()).toHtmlEscaped()),
                                     body);
            words->setWordWrap(true);
            line->addWidget(icon);
            line->addWidget(words, 1);
            bodyRows->addLayout(line);
        }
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
        for (const auto& [category, fallback] : piiCategoryDefaults()) {
            const auto stored = settings_.actions.find(category);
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
        how_->setVisible(settings_.active);
        actions_->setVisible(settings_.active);
    }
    sync();
}

void PiiScreen::sync()
{
    if (!model_) return;
    const bool busy = model_->busy();
    readOnly_->setVisible(!editable());
    error_->setMessage(model_->error());
    savedLabel_->setMessage(saved_ ? text("ADMIN.PII.SAVED") : QString());
    progress_->setVisible(loading_);
    empty_->setVisible(!loading_ && !record_);
    form_->setVisible(!loading_ && record_);
    form_->setEnabled(editable() && !busy);
    save_->setEnabled(dirty_ && editable() && record_ && !busy);
}

void registerPrivacyScreens(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::permissies, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new PermissionsScreen(in.workspace, in.l10n, parent);
    });
    console.registerScreen(AdminRoute::pii, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new PiiScreen(in.workspace, in.l10n, parent);
    });
}

} // namespace Korvane::Admin
