// How the settings window builds the signed-in user's tabs, follows the session and shows its notices.

#include "Korvane/Settings/SettingsView.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Chat/MessageRights.h"
#include "Korvane/Edition/ApplicationVersion.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Session/MinimumAppVersionGate.h"
#include "Korvane/Settings/AccountSettingsTab.h"
#include "Korvane/Settings/AdvancedSettingsTab.h"
#include "Korvane/Settings/AISettingsTab.h"
#include "Korvane/Settings/ConnectionsSettingsTab.h"
#include "Korvane/Settings/GitHubSettingsTab.h"
#include "Korvane/Settings/LocalModeSettingsTab.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Updates/MinimumVersionGated.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/FolderChooser.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/UserDefaults.h"

#include <QApplication>
#include <QPainter>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <optional>

namespace Korvane {

namespace {

// A role's badge: its text on a capsule painted in the colours of the appearance of the moment, so it
// reads in the dark as in the light and follows a change between them.
class RoleBadge : public QLabel {
public:
    explicit RoleBadge(const QString& text) : QLabel(text)
    {
        // The margins leave the capsule room around the text: 8 pixels at either end, 2 above and
        // below.
        setFont(calloutFont(font()));
        setContentsMargins(8, 2, 8, 2);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The painter has a scope of its own so that it has ended before QLabel::paintEvent()
            // starts painting the same widget; two painters may not be active on one widget. The
            // capsule goes first, so the text lands on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Appearance::capsuleFill(palette()));
            // Half the height as corner radius turns both ends into half circles: a badge 20
            // pixels high gets a radius of 10.
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }
};

// How long a notice stays before it clears itself.
constexpr int noticeMilliseconds = 5000;

// Empty until install() fills it. open() copies the value into the window it creates, so
// installing again reaches the next window and not one that is already open.
std::optional<SettingsView::Environment>& installed()
{
    static std::optional<SettingsView::Environment> environment;
    return environment;
}

// The QPointer turns null by itself when the window is destroyed, and that is how open() knows
// whether to raise the existing window or create one.
QPointer<SettingsView>& shown()
{
    static QPointer<SettingsView> window;
    return window;
}

QString translated(const L10n& l10n, std::string_view key)
{
    return QString::fromStdString(l10n.text(key));
}

// A section's footer: a secondary, wrapping text in the callout size, a little smaller than the rows
// above it.
QLabel* calloutFooter(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFont(calloutFont(label->font()));
    return label;
}

// Appends a group box to the layout and leaves its title to the caller, since some sections have
// none. The parent owns the box.
QGroupBox* section(QVBoxLayout* layout, QWidget* parent)
{
    auto* box = new QGroupBox(parent);
    layout->addWidget(box);
    return box;
}

// Tabs with less room on either side of their symbol and title, so that all eight fit the width of the
// wide tabs (and nearly that of the narrow ones) in the languages with long titles too.
class CompactTabStyle final : public QProxyStyle {
public:
    // QWidget::setStyle() does not take ownership of a style, so the owner passed in becomes its
    // parent and deletes it.
    explicit CompactTabStyle(QObject* owner) { setParent(owner); }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Only the horizontal tab padding changes: it is halved but kept at 8 or more, so 24
        // becomes 12 and 10 becomes 8, not 5. Other metrics pass through as the base style gives
        // them.
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? std::max(8, value / 2) : value;
    }
};

// Switches whose change comes from the person, not from a refresh.
void setQuietly(QAbstractButton* button, bool checked)
{
    // The blocker silences the button until the function returns, so listeners to toggled do not
    // take a state copied from the model for a new choice.
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

// --- General ---

class GeneralSettingsTab : public QWidget {
public:
    // Language, interface mode, voice support and file notifications are changed through the
    // model; appearance, desktop notifications and keeping awake go straight into the user
    // defaults. The controls get their starting values before their signals are connected, so
    // opening the tab writes nothing back. The environment must hold a non-null l10n, which is
    // dereferenced here without a check.
    GeneralSettingsTab(SettingsModel& model, const SettingsView::Environment& environment, QWidget* parent)
        : QWidget(parent), model_(model), environment_(environment)
    {
        setObjectName(QStringLiteral("settingsGeneral"));
        auto* layout = new QVBoxLayout(this);
        const auto& l10n = *environment_.l10n;

        auto* languageBox = section(layout, this);
        languageBox->setTitle(translated(l10n, "SETTINGS.LANGUAGE_PREFERENCE"));
        auto* languageForm = new QFormLayout(languageBox);
        language_ = new QComboBox(languageBox);
        language_->setObjectName(QStringLiteral("settingsLanguage"));
        // The visible text is the language's own name, while the code travels as item data and is
        // what setLanguage() receives. The length is passed along with the data, so the text need
        // not end in a null character.
        for (const auto& supported : TranslationLanguage::supported)
            language_->addItem(QString::fromUtf8(supported.nativeName.data(), static_cast<qsizetype>(supported.nativeName.size())),
                               QString::fromUtf8(supported.code.data(), static_cast<qsizetype>(supported.code.size())));
        languageForm->addRow(translated(l10n, "LANGUAGE.SELECT_LANGUAGE"), language_);
        appearance_ = new QComboBox(languageBox);
        appearance_->setObjectName(QStringLiteral("settingsAppearance"));
        // The first string of each pair is the value that gets stored. refresh() looks it up again
        // with findData() and falls back to "system", so that value must stay in the list.
        const std::array<std::pair<const char*, const char*>, 3> schemes{
            {{"system", "NATIVE.THEME_SYSTEM"}, {"light", "SHARED.THEMES.LIGHT"}, {"dark", "SHARED.THEMES.DARK"}}};
        for (const auto& [value, key] : schemes) appearance_->addItem(translated(l10n, key), QString::fromLatin1(value));
        languageForm->addRow(translated(l10n, "SHARED.SIDENAV.THEME"), appearance_);
        auto* languageFooter = calloutFooter(languageBox);
        languageFooter->setText(translated(l10n, "SETTINGS.LANGUAGE_DESCRIPTION"));
        languageForm->addRow(languageFooter);

        auto* modeBox = section(layout, this);
        modeBox->setTitle(translated(l10n, "SETTINGS.INTERFACE_MODE_TITLE"));
        auto* modeLayout = new QVBoxLayout(modeBox);
        advanced_ = new QRadioButton(translated(l10n, "SETTINGS.INTERFACE_MODE_ADVANCED"), modeBox);
        advanced_->setObjectName(QStringLiteral("settingsModeAdvanced"));
        basic_ = new QRadioButton(translated(l10n, "SETTINGS.INTERFACE_MODE_BASIC"), modeBox);
        basic_->setObjectName(QStringLiteral("settingsModeBasic"));
        // A button group is exclusive by default, so checking one mode unchecks the other.
        // refresh() relies on this.
        auto* modes = new QButtonGroup(this);
        modes->addButton(advanced_);
        modes->addButton(basic_);
        modeLayout->addWidget(advanced_);
        modeLayout->addWidget(basic_);
        auto* information = new QToolButton(modeBox);
        information->setCheckable(true);
        information->setArrowType(Qt::RightArrow);
        information->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        information->setText(translated(l10n, "COMMON.INFORMATION"));
        information->setAutoRaise(true);
        modeLayout->addWidget(information);
        auto* moreInfo = calloutFooter(modeBox);
        moreInfo->setText(translated(l10n, "SETTINGS.INTERFACE_MODE_ADVANCED_MORE_INFO") + QStringLiteral("\n\n") +
                          translated(l10n, "SETTINGS.INTERFACE_MODE_BASIC_MORE_INFO"));
        moreInfo->hide();
        modeLayout->addWidget(moreInfo);
        // The section's footer closes it, below the explanation.
        auto* modeFooter = calloutFooter(modeBox);
        modeFooter->setText(translated(l10n, "SETTINGS.INTERFACE_MODE_SUBTITLE"));
        modeLayout->addWidget(modeFooter);
        // The button works as a disclosure: its checked state drives both the arrow and the
        // explanation, which starts hidden to match the unchecked button.
        connect(information, &QToolButton::toggled, this, [information, moreInfo](bool open) {
            information->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            moreInfo->setVisible(open);
        });

        auto* voiceBox = section(layout, this);
        auto* voiceLayout = new QVBoxLayout(voiceBox);
        voice_ = new QCheckBox(translated(l10n, "SETTINGS.VOICE_SUPPORT"), voiceBox);
        voice_->setObjectName(QStringLiteral("settingsVoiceSupport"));
        voiceLayout->addWidget(voice_);
        auto* voiceFooter = calloutFooter(voiceBox);
        voiceFooter->setText(translated(l10n, "SETTINGS.CHOOSE_VOICE_SUPPORT"));
        voiceLayout->addWidget(voiceFooter);

        auto* notificationsBox = section(layout, this);
        notificationsBox->setTitle(translated(l10n, "SETTINGS.NOTIFICATIONS"));
        auto* notificationsForm = new QFormLayout(notificationsBox);
        files_ = new QComboBox(notificationsBox);
        files_->setObjectName(QStringLiteral("settingsFileNotifications"));
        // Each value does two jobs. In upper case it completes the translation key, so "altijd"
        // gives SETTINGS.FILE_PROCESSING_NOTIFICATIONS_ALTIJD; unchanged it is the item data sent
        // to the model and searched for in refresh(). Renaming one therefore needs a matching
        // translation key.
        for (const auto* value : {"groot_of_fout", "altijd", "alleen_fout", "nooit"})
            files_->addItem(translated(l10n, "SETTINGS.FILE_PROCESSING_NOTIFICATIONS_" + QString::fromLatin1(value).toUpper().toStdString()),
                            QString::fromLatin1(value));
        notificationsForm->addRow(translated(l10n, "SETTINGS.FILE_PROCESSING_NOTIFICATIONS"), files_);
        const auto* defaults = environment_.defaults.get();
        notify_ = new QCheckBox(translated(l10n, "DESKTOP_NOTIFICATIONS.NOTIFY_SETTING"), notificationsBox);
        notify_->setObjectName(QStringLiteral("settingsDesktopNotifications"));
        // Without a defaults store the switch starts on. This switch and the keep-awake one are
        // read here and not in refresh(), so a value changed elsewhere shows up when the tab is
        // next built.
        notify_->setChecked(!defaults || defaults->boolean(DesktopActivity::notificationsKey, true));
        notificationsForm->addRow(notify_);
        keepAwake_ = new QCheckBox(translated(l10n, "DESKTOP_NOTIFICATIONS.KEEP_AWAKE_SETTING"), notificationsBox);
        keepAwake_->setObjectName(QStringLiteral("settingsKeepAwake"));
        keepAwake_->setChecked(!defaults || defaults->boolean(DesktopActivity::keepAwakeKey, true));
        notificationsForm->addRow(keepAwake_);
        auto* notificationsFooter = calloutFooter(notificationsBox);
        notificationsFooter->setText(translated(l10n, "SETTINGS.FILE_PROCESSING_NOTIFICATIONS_SUBTITLE"));
        notificationsForm->addRow(notificationsFooter);
        layout->addStretch(1);

        refresh();
        connect(&model_, &SettingsModel::accountChanged, this, [this] { refresh(); });
        connect(&model_, &SettingsModel::savingChanged, this, [this] { refresh(); });
        // activated is emitted when the person picks an item, not when setCurrentIndex() runs, so
        // refresh() cannot set off another save.
        connect(language_, &QComboBox::activated, this, [this](int index) {
            model_.setLanguage(language_->itemData(index).toString().toStdString());
        });
        connect(appearance_, &QComboBox::activated, this, [this](int index) {
            // The choice is stored before applyAppearance runs, so the callback can already read
            // it from the defaults. The callback also runs when there is no store to write to.
            if (environment_.defaults)
                (void)environment_.defaults->set(Appearance::storedKey,
                                                 DesktopCore::JSONValue(appearance_->itemData(index).toString().toStdString()));
            if (environment_.applyAppearance) environment_.applyAppearance();
        });
        // setChecked() does not emit clicked, so neither refresh() nor the group unchecking the
        // other button asks the model for a mode.
        connect(advanced_, &QRadioButton::clicked, this, [this] { model_.setInterfaceMode("advanced"); });
        connect(basic_, &QRadioButton::clicked, this, [this] { model_.setInterfaceMode("basic"); });
        connect(voice_, &QCheckBox::clicked, this, [this](bool on) {
            // The click has already flipped the box. It is put back at once and the model is asked
            // for the new value: clicking an unchecked box gives on = true, the box returns to
            // unchecked, and refresh() checks it once the account says so. The switch thus shows
            // what the account holds, not what was requested.
            setQuietly(voice_, !on);
            model_.setVoiceSupport(on);
        });
        connect(files_, &QComboBox::activated, this, [this](int index) {
            model_.setFileNotificationMode(files_->itemData(index).toString().toStdString());
        });
        // toggled is enough here, because the starting state was set before this connection and
        // refresh() leaves the box alone.
        connect(notify_, &QCheckBox::toggled, this, [this](bool on) {
            if (environment_.defaults) (void)environment_.defaults->set(DesktopActivity::notificationsKey, DesktopCore::JSONValue(on));
        });
        connect(keepAwake_, &QCheckBox::toggled, this, [this](bool on) {
            // The setting is stored before setActiveRuns() is called below. That call repeats the
            // last value, so the number of tasks does not change; it only has the activity look at
            // them again.
            if (environment_.defaults) (void)environment_.defaults->set(DesktopActivity::keepAwakeKey, DesktopCore::JSONValue(on));
            // Taken or released at once while tasks run.
            if (environment_.activity) environment_.activity->setActiveRuns(environment_.activity->lastActive());
        });
    }

private:
    // Copies the current state into the controls with their signals blocked. It runs once during
    // construction and again whenever the account or the saving state changes, so it must stay
    // free of writes to the model or the defaults.
    void refresh()
    {
        const auto code = environment_.l10n->language() ? environment_.l10n->language()->value() : std::string();
        {
            const QSignalBlocker blocker(language_);
            // findData() returns -1 for a code that is not in the list, and the combo box then
            // shows no selection instead of a wrong language.
            language_->setCurrentIndex(language_->findData(QString::fromStdString(code)));
        }
        {
            const QSignalBlocker blocker(appearance_);
            const auto stored = environment_.defaults ? environment_.defaults->string(Appearance::storedKey) : std::nullopt;
            // With nothing stored, or without a store, the lookup uses "system", which is the
            // first item.
            appearance_->setCurrentIndex(appearance_->findData(QString::fromStdString(stored.value_or("system"))));
        }
        // A mode other than "basic" selects the advanced button, the same rule
        // SettingsTabs::isVisible() applies to the tabs.
        const bool basic = model_.interfaceMode() == "basic";
        // An exclusive group refuses to uncheck its checked button directly. Going from basic to
        // advanced therefore takes effect on the second of these calls, where checking advanced_
        // unchecks basic_.
        setQuietly(basic_, basic);
        setQuietly(advanced_, !basic);
        // Both buttons are disabled while a save is under way, so a second mode cannot be chosen
        // before the first is settled.
        basic_->setEnabled(!model_.saving());
        advanced_->setEnabled(!model_.saving());
        setQuietly(voice_, accountHasSpeechSupport(model_.account()));
        // This blocker needs no block of its own, since setting files_ is the last step and the
        // function ends right after it.
        const QSignalBlocker blocker(files_);
        files_->setCurrentIndex(files_->findData(QString::fromStdString(model_.fileNotificationMode())));
    }

    SettingsModel& model_;
    // A reference to the window's own environment, not a copy, so the tab must not outlive the
    // window. As a page inside the window's tab widget it is destroyed along with it.
    const SettingsView::Environment& environment_;
    QComboBox* language_ = nullptr;
    QComboBox* appearance_ = nullptr;
    QRadioButton* advanced_ = nullptr;
    QRadioButton* basic_ = nullptr;
    QCheckBox* voice_ = nullptr;
    QComboBox* files_ = nullptr;
    QCheckBox* notify_ = nullptr;
    QCheckBox* keepAwake_ = nullptr;
};

// --- Voice ---

class VoiceSettingsTab : public QWidget {
public:
    // Builds one switch per chatbot language, then follows the model as the general tab does. The
    // l10n argument is used during construction only and is not kept.
    VoiceSettingsTab(SettingsModel& model, const L10n& l10n, QWidget* parent) : QWidget(parent), model_(model)
    {
        setObjectName(QStringLiteral("settingsVoice"));
        auto* layout = new QVBoxLayout(this);
        auto* box = section(layout, this);
        box->setTitle(translated(l10n, "SETTINGS.VOICE_CHATBOTS"));
        auto* boxLayout = new QVBoxLayout(box);
        // The code identifies the chatbot to the model and also ends the row's object name. The
        // names are written in their own language, so they do not go through the translations.
        static constexpr std::array<std::array<const char*, 3>, 5> chatbots{{{"nl", "🇳🇱", "Nederlands"},
                                                                             {"en", "🇬🇧", "English"},
                                                                             {"de", "🇩🇪", "Deutsch"},
                                                                             {"fr", "🇫🇷", "Français"},
                                                                             {"es", "🇪🇸", "Español"}}};
        for (const auto& [code, flag, name] : chatbots) {
            // A desktop without a colour emoji font would draw the flag as empty boxes.
            const auto flagText = QString::fromUtf8(flag);
            // A flag consists of two characters beyond the 16-bit range, so the text is converted
            // to UCS-4 before the font is asked. Only the first is tested, as a font that draws it
            // is taken to draw flags; value(0) would give 0 for an empty text instead of reading
            // past its end.
            const bool drawsFlag = QFontMetrics(font()).inFontUcs4(flagText.toUcs4().value(0));
            auto* row = new QCheckBox((drawsFlag ? flagText + QStringLiteral("  ") : QString()) + QString::fromUtf8(name), box);
            row->setObjectName(QStringLiteral("settingsVoiceChatbot_") + QString::fromLatin1(code));
            // The accessible name leaves out the flag, so a screen reader announces just the
            // language.
            row->setAccessibleName(QString::fromUtf8(name));
            boxLayout->addWidget(row);
            switches_.emplace_back(code, row);
            // The lambda holds its own copy of the code, which stays valid after the loop has
            // moved on. As with voice support, the row goes back to its old state until the model
            // reports the change.
            connect(row, &QCheckBox::clicked, this, [this, row, id = std::string(code)](bool on) {
                setQuietly(row, !on);
                model_.setVoiceChatbot(id, on);
            });
        }
        auto* manage = calloutFooter(box);
        manage->setObjectName(QStringLiteral("settingsVoiceFooter"));
        manage->setText(translated(l10n, "SETTINGS.MANAGE_VOICE_CHATBOTS"));
        boxLayout->addWidget(manage);
        layout->addStretch(1);
        refresh();
        connect(&model_, &SettingsModel::accountChanged, this, [this] { refresh(); });
        connect(&model_, &SettingsModel::savingChanged, this, [this] { refresh(); });
    }

private:
    void refresh()
    {
        // The model lists the chatbots that are switched off, so a row is checked when its code is
        // absent. A list holding only "de" leaves Deutsch unchecked and the other four checked; an
        // empty list checks all five.
        const auto disabled = model_.disabledVoiceChatbots();
        for (const auto& [code, row] : switches_) {
            setQuietly(row, std::ranges::find(disabled, code) == disabled.end());
            row->setEnabled(!model_.saving());
        }
    }

    SettingsModel& model_;
    // Pairs each code with its row for refresh(). The group box owns the rows, so these pointers
    // are not deleted here.
    std::vector<std::pair<std::string, QCheckBox*>> switches_;
};

} // namespace

// --- Account ---

AccountSettingsTab::AccountSettingsTab(WorkspaceModel& workspace, const SettingsView::Environment& environment, QWidget* parent)
    : QWidget(parent), l10n_(*environment.l10n), session_(environment.session), workspace_(&workspace)
{
    setObjectName(QStringLiteral("settingsAccount"));
    const auto& l10n = l10n_;
    auto* layout = new QVBoxLayout(this);

    auto* identity = section(layout, this);
    auto* identityForm = new QFormLayout(identity);
    auto* person = new QHBoxLayout;
    person->setSpacing(12);
    avatar_ = new QLabel(identity);
    avatar_->setObjectName(QStringLiteral("settingsAvatar"));
    avatar_->setAlignment(Qt::AlignCenter);
    // The corner radius of 22 px in the style sheet is half this size, which makes the avatar a
    // circle. The two must change together.
    avatar_->setFixedSize(44, 44);
    avatar_->setStyleSheet(QStringLiteral("background: palette(highlight); color: white; border-radius: 22px;"
                                          "font-weight: 600; font-size: 16px;"));
    person->addWidget(avatar_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    name_ = new QLabel(identity);
    name_->setObjectName(QStringLiteral("settingsName"));
    auto font = name_->font();
    font.setBold(true);
    name_->setFont(font);
    email_ = new QLabel(identity);
    email_->setObjectName(QStringLiteral("settingsEmail"));
    email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    email_->setForegroundRole(QPalette::PlaceholderText);
    names->addWidget(name_);
    names->addWidget(email_);
    person->addLayout(names, 1);
    identityForm->addRow(person);
    environment_ = new QLabel(identity);
    environment_->setObjectName(QStringLiteral("settingsEnvironment"));
    identityForm->addRow(translated(l10n, "NATIVE.SETTINGS.ENVIRONMENT"), environment_);
    auto* badgeRow = new QWidget(identity);
    badgeRow->setObjectName(QStringLiteral("settingsRoles"));
    badges_ = new QHBoxLayout(badgeRow);
    badges_->setContentsMargins(0, 0, 0, 0);
    badges_->setSpacing(6);
    // This stretch has to stay the last item of the row: refresh() takes badges away until one
    // item is left and inserts the new ones in front of it.
    badges_->addStretch(1);
    identityForm->addRow(translated(l10n, "SHARED.ACCOUNT.ROLES_LABEL"), badgeRow);
    auto* identityFooter = calloutFooter(identity);
    identityFooter->setText(translated(l10n, "SHARED.ACCOUNT.DATA_INCORRECT_DESC") + QStringLiteral(" ") +
                            translated(l10n, "SHARED.ACCOUNT.CONTACT_ADMIN"));
    identityForm->addRow(identityFooter);

    auto* page = section(layout, this);
    auto* pageLayout = new QVBoxLayout(page);
    auto* open = new QPushButton(symbolIcon("person.text.rectangle"), translated(l10n, "NATIVE.SETTINGS.OPEN_ACCOUNT"), page);
    open->setObjectName(QStringLiteral("settingsOpenAccount"));
    pageLayout->addWidget(open, 0, Qt::AlignLeft);
    auto* openHint = calloutFooter(page);
    openHint->setText(translated(l10n, "NATIVE.SETTINGS.OPEN_ACCOUNT_HINT"));
    pageLayout->addWidget(openHint);
    // The callback is copied into the lambda, so it does not depend on the environment argument
    // after construction. The destination is set before the main window is shown, so the window
    // comes up on the account page. Either step is skipped when its target is missing.
    connect(open, &QPushButton::clicked, this, [this, show = environment.showMainWindow] {
        if (workspace_) workspace_->setDestination({Destination::Kind::account, {}});
        if (show) show();
    });

    // The switches follow the real claims, so they stay while viewing as a lesser role.
    const auto* real = session_ && session_->context() ? &*session_->context() : nullptr;
    // Whether this section exists is decided once, when the tab is built. If neither view is
    // allowed, switches_ stays empty and the loop at the end of refresh() has nothing to do.
    if (real && (real->canViewAsMedewerker() || real->canViewAsSchoolAdmin())) {
        auto* view = section(layout, this);
        view->setTitle(translated(l10n, "SHARED.ACCOUNT.ROLE_VIEW_TAB"));
        auto* viewLayout = new QVBoxLayout(view);
        // The helper captures the surrounding locals by reference, which works because it is
        // called only inside this block. The connection it makes lives longer and so captures just
        // this and the role, by value.
        const auto add = [&](std::string_view key, SignedInContext::RoleView role, const char* name) {
            auto* toggle = new QCheckBox(translated(l10n, key), view);
            toggle->setObjectName(QString::fromLatin1(name));
            viewLayout->addWidget(toggle);
            switches_.emplace_back(role, toggle);
            // The session toggles; the switches then show what it chose.
            connect(toggle, &QCheckBox::clicked, this, [this, role] {
                if (session_) session_->setViewAs(role);
                refresh();
            });
        };
        // The school brand calls this role a school admin and other brands a branch admin. Only
        // the label differs; the role passed to the session is the same.
        if (real->canViewAsSchoolAdmin())
            add(DesktopBrand::current().value() == DesktopBrand::school ? "SHARED.ACCOUNT.VIEW_AS_SCHOOL_ADMIN"
                                                                        : "SHARED.ACCOUNT.VIEW_AS_BRANCH_ADMIN",
                SignedInContext::RoleView::schoolAdmin, "settingsViewAsSchoolAdmin");
        if (real->canViewAsMedewerker())
            add("SHARED.ACCOUNT.VIEW_AS_EMPLOYEE", SignedInContext::RoleView::medewerker, "settingsViewAsEmployee");
        auto* viewFooter = calloutFooter(view);
        viewFooter->setText(translated(l10n, "SHARED.ACCOUNT.ROLE_VIEW_DESC"));
        viewLayout->addWidget(viewFooter);
    }

    auto* leave = section(layout, this);
    auto* leaveLayout = new QVBoxLayout(leave);
    auto* signOut = new QPushButton(symbolIcon("rectangle.portrait.and.arrow.right"), translated(l10n, "SHARED.NAVIGATION.LOGOUT"), leave);
    signOut->setObjectName(QStringLiteral("settingsSignOut"));
    // Signing out is destructive: the button reads in the error tone.
    Appearance::showInTone(signOut, Appearance::Tone::error);
    leaveLayout->addWidget(signOut, 0, Qt::AlignLeft);
    connect(signOut, &QPushButton::clicked, this, [this] {
        QMessageBox confirm(QMessageBox::Warning, QString(), translated(l10n_, "COMMON.LOGOUT_CONFIRM"),
                            QMessageBox::NoButton, this);
        confirm.setObjectName(QStringLiteral("settingsSignOutConfirmation"));
        auto* yes = confirm.addButton(translated(l10n_, "SHARED.NAVIGATION.LOGOUT"), QMessageBox::DestructiveRole);
        // The reject role makes this the button that Escape stands for, so dismissing the question
        // counts as cancelling.
        confirm.addButton(translated(l10n_, "COMMON.CANCEL"), QMessageBox::RejectRole);
        // exec() runs its own event loop until the box is answered, and the session may change
        // meanwhile. It is therefore tested afterwards, and signing out happens only if the logout
        // button itself was clicked.
        confirm.exec();
        if (confirm.clickedButton() == yes && session_) session_->signOut();
    });
    layout->addStretch(1);

    refresh();
    // A role view or a new workspace changes what the identity shows; nothing here is kept.
    if (session_) connect(session_, &DesktopSession::contextChanged, this, &AccountSettingsTab::refresh);
    connect(&AppModel::shared(), &AppModel::workspaceChanged, this, [this] {
        // A missing workspace does not overwrite the pointer; it moves on only when there is a
        // successor.
        if (auto* current = AppModel::shared().workspace()) workspace_ = current;
        refresh();
    });
}

// The order of the badges is fixed by the code and not by the roles given, and a role without a
// label here is left out. For example, {"admin", "medewerker"} with isDocent set gives the DOCENT
// key followed by the ADMIN key. isDocent replaces the label of "medewerker" and adds nothing on
// its own.
std::vector<std::string_view> AccountSettingsTab::roleLabelKeys(const std::vector<std::string>& roles, bool isDocent)
{
    const auto has = [&roles](std::string_view role) { return std::ranges::find(roles, role) != roles.end(); };
    std::vector<std::string_view> keys;
    if (has("leerling")) keys.push_back("SHARED.ACCOUNT.ROLES.LEERLING");
    if (has("medewerker")) keys.push_back(isDocent ? "SHARED.ACCOUNT.ROLES.DOCENT" : "SHARED.ACCOUNT.ROLES.MEDEWERKER");
    if (has("admin")) keys.push_back("SHARED.ACCOUNT.ROLES.ADMIN");
    if (has("badmin")) keys.push_back("SHARED.ACCOUNT.ROLES.BESTUUR_ADMIN");
    return keys;
}

// Reads two contexts: the identity and badges come from the workspace, the role-view switches from
// the session. Without a workspace the identity is left as it was; without a session context the
// switches all go off.
void AccountSettingsTab::refresh()
{
    if (workspace_) {
        const auto& context = workspace_->context();
        const auto anonymous = translated(l10n_, "SHARED.ACCOUNT.ANONYMOUS");
        avatar_->setText(QString::fromStdString(context.initials()));
        name_->setText(context.displayName.empty() ? anonymous : QString::fromStdString(context.displayName));
        email_->setText(context.email.empty() ? anonymous : QString::fromStdString(context.email));
        environment_->setText(QString::fromStdString(context.tenant.titel));
        // A taken item is the caller's, beside its widget.
        while (badges_->count() > 1) {
            // Taking the first item each time works through the badges from the left. With three
            // badges the count runs 4, 3, 2 and the loop ends at 1, leaving the closing stretch.
            auto* item = badges_->takeAt(0);
            delete item->widget();
            delete item;
        }
        int index = 0;
        for (const auto key : roleLabelKeys(context.roles(), context.isDocent())) {
            // The badge is created without a parent; inserting it into the layout hands it to the
            // row's widget. The rising index keeps the badges in label order and ahead of the
            // stretch.
            auto* badge = new RoleBadge(translated(l10n_, key));
            badge->setObjectName(QStringLiteral("settingsRoleBadge"));
            badges_->insertWidget(index++, badge);
        }
    }
    const auto* real = session_ && session_->context() ? &*session_->context() : nullptr;
    // The switches are compared with the role the session is viewing as, so turning one on turns
    // the other off at the next refresh. They are set quietly because the session has already made
    // the choice.
    for (const auto& [role, toggle] : switches_) setQuietly(toggle, real && real->viewAs == role);
}

// The order here does not matter, because SettingsTabs::shown() sorts by its own table:
// connections stands last in this list but fourth in the tab bar. A tab left out of this list is
// not shown in either mode.
const std::vector<SettingsTab>& SettingsView::builtTabs()
{
    static const std::vector<SettingsTab> tabs{SettingsTab::general, SettingsTab::ai, SettingsTab::voice, SettingsTab::local, SettingsTab::github, SettingsTab::account, SettingsTab::advanced, SettingsTab::connections};
    return tabs;
}

// Has to run before open(), which returns null until an environment with an l10n is installed. A
// window that is already open keeps the copy it was created with.
void SettingsView::install(Environment environment)
{
    installed() = std::move(environment);
}

// Returns null while no settings window exists.
SettingsView* SettingsView::current()
{
    return shown();
}

// Keeps to a single window: while one exists it is shown, raised and activated, and a new one is
// made only after the old one is destroyed. The result can be null, so callers must check it.
SettingsView* SettingsView::open()
{
    auto& window = shown();
    if (!window) {
        if (!installed() || !installed()->l10n) return nullptr;
        // Centred on the window it was opened from, wholly on that screen's free area.
        QWidget* from = QApplication::activeWindow();
        // The window has no parent, so WA_DeleteOnClose is what frees it; the pointer in shown()
        // then turns null and the next open() starts afresh. Placing comes after construction
        // because the centring uses the size that build() sets through fitTo().
        window = new SettingsView(*installed());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->placeOver(from);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// The timer is created before the body, because makeBody() can reach showNotice() through
// follow(), and showNotice() starts or stops that timer.
SettingsView::SettingsView(Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window), environment_(std::move(environment))
{
    setObjectName(QStringLiteral("settingsWindow"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    noticeTimer_->setInterval(noticeMilliseconds);
    // Only the text the timer was started for goes; a newer one gets its own five seconds.
    connect(noticeTimer_, &QTimer::timeout, this, [this] {
        // timedNotice_ is the text the timer was started for. If the model holds another text by
        // now, or the user is gone, this timeout has nothing to clear.
        if (!model_ || model_->notice() != timedNotice_) return;
        // The timed end slides the banner away; a close hides it at once.
        if (notice_) notice_->animateNextRemoval();
        // The notice is cleared in the model and not in the banner, since the banner reads its
        // text from the model.
        model_->setNotice(std::nullopt);
    });

    // Workspace and session changes both lead to follow(), which works out the state anew, so
    // their order of arrival does not matter.
    connect(&AppModel::shared(), &AppModel::workspaceChanged, this, &SettingsView::follow);
    if (environment_.session) connect(environment_.session, &DesktopSession::contextChanged, this, &SettingsView::follow);
    connect(environment_.l10n, &L10n::changed, this, [this] {
        // With shown_ emptied, the comparison in follow() finds a difference and rebuilds the
        // signed-in user's tabs, whose titles are translated as they are built. The stored
        // selection brings the same tab back to the front.
        shown_.clear();
        follow();
    });
    // With a gate, makeBody() is handed over as a function and the gated widget decides when to
    // call it. It must therefore cope with running after this constructor and with replacing an
    // earlier body. Without a gate the body is built here and now.
    if (environment_.gate) {
        MinimumVersionGated::Options options;
        options.productName = std::string(NativeBrand::current().productName());
        options.webAppURL = NativeBrand::current().webAppURL();
        auto& updater = environment_.updater ? *environment_.updater : AppUpdater::shared();
        outer->addWidget(new MinimumVersionGated(*environment_.gate, updater, [this] { return makeBody(); },
                                                 std::move(options), this));
    } else {
        outer->addWidget(makeBody());
    }
}

// Guards follow() and showNotice(): the layout, banner and tabs belong to the body and may be used
// only when it exists and the gate reports no requirement.
bool SettingsView::hasBody() const
{
    return body_ && !(environment_.gate && environment_.gate->requirement());
}

// Returns the body without a parent; the caller places it in the window. body_ is set first,
// because follow() asks hasBody() before it builds anything.
QWidget* SettingsView::makeBody()
{
    auto* body = new QWidget;
    body_ = body;
    layout_ = new QVBoxLayout(body);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    // The same passing banner as the main window's, overlaid at the body's bottom edge.
    notice_ = new NoticeBanner({[this]() -> std::optional<std::string> { return model_ ? model_->notice() : std::nullopt; },
                                [this] {
                                    if (model_) model_->setNotice(std::nullopt);
                                }},
                               *environment_.l10n, body);

    // A new body starts from nothing: the tabs are built for it below.
    content_ = nullptr;
    tabs_ = nullptr;
    shown_.clear();
    placeholder_ = false;
    // Since content_ and tabs_ are null here, follow() builds something even when the model is
    // unchanged: the placeholder without a model, the tabs with one.
    follow();
    return body;
}

SettingsView::~SettingsView() = default;

// Brings the window in line with the workspace and session. It picks the model, moves the
// connections when the model differs, and rebuilds only if the content no longer fits. It can be
// called at any time and as often as needed; when nothing has changed, the pages and what they
// show stay in place.
void SettingsView::follow()
{
    // While the update screen shows there is nothing to build into.
    if (!hasBody()) return;
    auto* workspace = AppModel::shared().workspace();
    // This points at the session's context holder, so there are two tests below: the pointer is
    // null without a session, and what it points at is empty while nobody is signed in. A model
    // needs both of them and a workspace.
    const auto* context = environment_.session ? &environment_.session->context() : nullptr;
    auto* model = workspace && context && *context ? &SettingsModel::shared(**context) : nullptr;
    if (model != model_) {
        // Drops every connection from the old model to this window, so a former user's changes and
        // notices no longer arrive here.
        if (model_) disconnect(model_, nullptr, this, nullptr);
        model_ = model;
        // The pages refer to the model they were built with, so a new model must bring new pages
        // even if the tab list is the same. Four tabs show in either mode, so an empty shown_
        // cannot match the list computed below.
        shown_.clear();
        if (model_) {
            // An account change runs follow() again, which is how a different interface mode comes
            // to add or remove tabs.
            connect(model_, &SettingsModel::accountChanged, this, &SettingsView::follow);
            connect(model_, &SettingsModel::noticeChanged, this, &SettingsView::showNotice);
        }
        placeholder_ = false;
    }
    if (!model_) {
        // The placeholder is built once and then kept while nobody is signed in, however often
        // follow() runs.
        if (!placeholder_ || !content_) build(nullptr);
        return;
    }
    // The mode of the workspace's user decides which tabs show.
    const auto mode = SettingsModel::shared(workspace->context()).interfaceMode();
    // In basic mode the list is general, voice, account and advanced; otherwise it holds all
    // eight. A switch of mode changes the list and causes a rebuild, while other account changes
    // leave it equal and keep the pages.
    if (SettingsTabs::shown(builtTabs(), mode) != shown_ || !tabs_) build(model_);
    showNotice();
}

// Replaces the content with the placeholder for a null model, or else with the tabs. A non-null
// model requires a current workspace, which is dereferenced without a check; follow() ensures this
// by choosing a model only when there is one.
void SettingsView::build(SettingsModel* model)
{
    const auto& l10n = *environment_.l10n;
    setWindowTitle(translated(l10n, "DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS"));
    if (content_) {
        // The old content leaves the layout and the screen at once but is deleted later. A rebuild
        // can start from a click inside one of its pages, and deleting that page immediately would
        // destroy a widget whose handler is still running.
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // Cleared before the branch, so fitTo() adds no tab bar height for the placeholder.
    tabs_ = nullptr;
    placeholder_ = model == nullptr;
    if (!model) {
        // The unavailable-content view: a large symbol over the title, centred, no description.
        auto* placeholder = new QWidget(body_);
        auto* column = new QVBoxLayout(placeholder);
        column->addStretch(1);
        auto* symbol = new QLabel(placeholder);
        symbol->setObjectName(QStringLiteral("settingsPlaceholderSymbol"));
        symbol->setAlignment(Qt::AlignCenter);
        showSymbol(symbol, "person.crop.circle.badge.questionmark", 44, QPalette::PlaceholderText);
        column->addWidget(symbol);
        auto* label = new QLabel(translated(l10n, "NATIVE.SETTINGS.SIGN_IN_FIRST"), placeholder);
        label->setObjectName(QStringLiteral("settingsPlaceholder"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        auto font = label->font();
        font.setPointSizeF(font.pointSizeF() * 1.3);
        font.setBold(true);
        label->setFont(font);
        column->addWidget(label);
        column->addStretch(1);
        content_ = placeholder;
        shown_.clear();
        layout_->insertWidget(0, content_, 1);
        fitTo(SettingsTabs::placeholderSize);
        return;
    }
    auto* workspace = AppModel::shared().workspace();
    // This must be the same calculation as the comparison in follow(); otherwise the two would
    // keep differing and each call would rebuild the tabs.
    shown_ = SettingsTabs::shown(builtTabs(), SettingsModel::shared(workspace->context()).interfaceMode());
    tabs_ = new QTabWidget(body_);
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setDocumentMode(true);
    tabs_->setIconSize(QSize(14, 14));
    tabs_->tabBar()->setStyle(new CompactTabStyle(tabs_));
    tabs_->tabBar()->setUsesScrollButtons(true);
    // Pages are added in the order of shown_, and the handler below uses the tab index to look up
    // shown_. The two must stay in step, so each tab in builtTabs() needs a case here: one skipped
    // by the default would shift the later indexes.
    for (const auto tab : shown_) {
        QWidget* page = nullptr;
        switch (tab) {
        case SettingsTab::general: page = new GeneralSettingsTab(*model, environment_, tabs_); break;
        case SettingsTab::ai: page = new AISettingsTab(*model, l10n, tabs_); break;
        case SettingsTab::voice: page = new VoiceSettingsTab(*model, l10n, tabs_); break;
        case SettingsTab::account: page = new AccountSettingsTab(*workspace, environment_, tabs_); break;
        case SettingsTab::local:
            page = new LocalModeSettingsTab(*workspace, *model, l10n, environment_.defaults, folderChooser(this, l10n, "LOCAL.FILE_TOOLS.ADD_DIRECTORY"), tabs_);
            break;
        case SettingsTab::github: page = new GitHubSettingsTab(workspace->github(), l10n, tabs_); break;
        case SettingsTab::connections: page = new ConnectionsSettingsTab(*model, l10n, workspace->runtime(), tabs_); break;
        case SettingsTab::advanced: page = new AdvancedSettingsTab(*workspace, *model, l10n, diagnosticsEnvironment(), environment_.updater, {}, tabs_); break;
        default: continue;
        }
        // Scrolled, so that a tab's size and not its content decides the window's.
        auto* scroll = new QScrollArea(tabs_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        // The raw value marks which tab a scroll area belongs to, independent of language and
        // position.
        scroll->setProperty("settingsTab", QString::fromLatin1(SettingsTabs::rawValue(tab)));
        tabs_->addTab(scroll, symbolIcon(SettingsTabs::symbol(tab)), translated(l10n, SettingsTabs::titleKey(tab)));
    }
    const auto stored = environment_.defaults ? environment_.defaults->string(SettingsTabs::storedKey) : std::nullopt;
    const auto selected = SettingsTabs::selection(stored, shown_);
    // The position in shown_ is the tab index: in basic mode, a stored "account" gives index 2,
    // after general and voice.
    tabs_->setCurrentIndex(static_cast<int>(std::ranges::find(shown_, selected) - shown_.begin()));
    // Each tab brings its own size; the window keeps its top left corner, so the tab bar stays put.
    fitTo(SettingsTabs::size(selected));
    // Connected only after the tabs are added and the selection is set, because both can change
    // the current index. Otherwise a stored "github" would be overwritten with "general" as soon
    // as the window opened in basic mode.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // The index is -1 when no tab is current, so it is checked before it is used on shown_.
        if (index < 0 || index >= static_cast<int>(shown_.size())) return;
        const auto tab = shown_[static_cast<std::size_t>(index)];
        fitTo(SettingsTabs::size(tab));
        if (environment_.defaults)
            (void)environment_.defaults->set(SettingsTabs::storedKey, DesktopCore::JSONValue(std::string(SettingsTabs::rawValue(tab))));
    });
    content_ = tabs_;
    layout_->insertWidget(0, content_, 1);
    // Loaded once, whichever tabs the mode shows; a later showing finds them loaded.
    if (!model->integrationsLoaded()) model->loadIntegrations();
}

namespace {

// Starts from the standard environment and replaces what the session, environment and workspace
// can supply. Each source may be missing, and its fields then keep their standard values, so this
// also works while nobody is signed in.
DesktopDiagnostics::Environment diagnosticsOf(const SettingsView::Environment* environment)
{
    auto diagnostics = DesktopDiagnostics::standardEnvironment();
    if (environment && environment->session) {
        const auto& services = environment->session->services();
        diagnostics.auth = services.auth;
        if (services.databases) diagnostics.database = services.databases(std::nullopt);
    }
    if (environment) diagnostics.appCheck = environment->appCheck;
    if (auto* workspace = AppModel::shared().workspace()) diagnostics.edition = workspace->edition();
    diagnostics.version = applicationVersion();
    diagnostics.build = applicationBuild();
    return diagnostics;
}

} // namespace

DesktopDiagnostics::Environment SettingsView::diagnosticsEnvironment() const { return diagnosticsOf(&environment_); }

// Reads the installed environment and not a window's copy, so it needs no open window. Before
// install() it passes null, and the result rests on the standard values, the workspace and the
// application version.
DesktopDiagnostics::Environment SettingsView::installedDiagnosticsEnvironment()
{
    const auto& environment = installed();
    return diagnosticsOf(environment ? &*environment : nullptr);
}

// The sizes in the table are for the content, so the tab bar's height is added: 640 by 340 with a
// bar of 36 gives a window of 640 by 376. The placeholder has no bar and gets exactly 480 by 280.
void SettingsView::fitTo(SettingsTabs::Size size)
{
    // The tab decides the width; where its titles need more, the bar scrolls to the rest.
    const auto bar = tabs_ ? tabs_->tabBar()->sizeHint().height() : 0;
    resize(size.width, size.height + bar);
}

// Centres the window on the given one, or on the primary screen's free area when there is none,
// and then pushes it back inside that area. Without a screen the window stays where it is.
void SettingsView::placeOver(const QWidget* from)
{
    const QScreen* screen = from && from->screen() ? from->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    QRect frame(QPoint(), size());
    frame.moveCenter(from ? from->frameGeometry().center() : free.center());
    // Within the free area, its top left corner first where it is larger: a parent partly off-screen
    // must not take the window with it.
    frame.moveLeft(std::max(free.left(), std::min(frame.left(), free.right() - frame.width() + 1)));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. In an area from 0 to
    // 999, a window 600 high may start at 400 at most. One 1200 high would get -200, which the
    // outer max raises to 0, so the title end stays visible.
    frame.moveTop(std::max(free.top(), std::min(frame.top(), free.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

// Updates the banner and keeps the timer in step with it. It runs on each notice change and also
// at the end of follow().
void SettingsView::showNotice()
{
    if (!hasBody()) return;
    // The conditional produces a temporary copy, which the reference keeps alive until the
    // function returns.
    const auto& text = model_ ? model_->notice() : std::nullopt;
    notice_->follow();
    // Only a change of text touches the timer, so repeated calls with the same notice do not
    // extend its five seconds. A new text restarts a running timer, and a cleared one stops it.
    if (text != timedNotice_) {
        timedNotice_ = text;
        if (text) noticeTimer_->start();
        else noticeTimer_->stop();
    }
}

} // namespace Korvane
