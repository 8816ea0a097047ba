// How the group chats page chooses between the offline placeholder and its content.

#include "Korvane/GroupChats/GroupChatsScreen.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QStackedLayout>

namespace Korvane {

// Builds the model once, then swaps between a lasting placeholder and content that is created
// online and deleted offline. Model changes and offline switches both end in updateTitle, which
// announces a title only when its text differs. The chosen chat is kept here, so content built
// later opens with it. The workspace and the texts are held by reference and must outlive the
// page.
GroupChatsScreen::GroupChatsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), contentServices_{services.defaults, services.clock}
{
    setObjectName("groupChatsScreen");
    // Creating the model loads nothing; loading starts with the content.
    GroupChatsModel::Environment environment;
    environment.context = services.context;
    environment.call = services.call ? services.call : GroupChatsModel::callable(services.functions);
    environment.defaults = services.defaults;
    // The language object is taken once, but its code is resolved anew at every call; without such
    // an object the code is "nl".
    environment.language = [language = l10n.language()] { return language ? language->resolveInitialCode() : std::string("nl"); };
    environment.texts = {[&l10n](std::string_view key) { return l10n.text(key); }, [&l10n](std::string_view key) { return l10n.hasText(key); }};
    environment.clock = services.clock;
    model_ = std::make_unique<GroupChatsModel>(std::move(environment));
    model_->loadSeen();

    layout_ = new QStackedLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    offline_ = new UnavailableView(this);
    offline_->setObjectName("groupChatsOffline");
    offline_->show("icloud.slash", qt(l10n_.text("GROUP_CHAT.PANEL_TITLE")),
                   qt(l10n_.text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE")));
    layout_->addWidget(offline_);
    connect(model_.get(), &GroupChatsModel::changed, this, &GroupChatsScreen::updateTitle);
    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, &GroupChatsScreen::showContent);
    showContent();
}

// Left to Qt, the child content would be deleted in the base destructor, after model_ is already
// gone.
GroupChatsScreen::~GroupChatsScreen()
{
    // The content and its polls go before the model they poll.
    delete content_.data();
}

void GroupChatsScreen::showContent()
{
    if (workspace_.offlineMode()) {
        layout_->setCurrentWidget(offline_);
        // Offline the content, its polls and its sheets end; back online it starts afresh.
        delete content_.data();
    } else if (!content_) {
        content_ = new GroupChatsContent(*model_, chatID_, contentServices_, workspace_, l10n_, this);
        layout_->addWidget(content_);
        // Adding a widget does not make it current while the placeholder is in the layout, so the
        // switch is explicit.
        layout_->setCurrentWidget(content_);
    }
    updateTitle();
}

QString GroupChatsScreen::title() const
{
    const auto& held = model_->conversation();
    return held ? qt(held->chat.name) : qt(l10n_.text("GROUP_CHAT.PANEL_TITLE"));
}

void GroupChatsScreen::updateTitle()
{
    const auto shown = title();
    // The model's signal does not say what changed, so most of the filtering happens here by
    // comparing texts.
    if (shown == shownTitle_) return;
    // Stored before the signal, so a slot that leads back here finds the same title and stops.
    shownTitle_ = shown;
    setWindowTitle(shown);
    Q_EMIT titleChanged(shown);
}

void GroupChatsScreen::setChatID(std::optional<std::string> chatID)
{
    // Kept even while offline, when there is no content to tell; showContent passes it on later.
    chatID_ = std::move(chatID);
    if (content_) content_->setChatID(chatID_);
    updateTitle();
}

void GroupChatsScreen::openCreateSheet(std::optional<std::string> preselectedGroup)
{
    // Offline the request is dropped, not queued: no sheet opens when the page comes back online.
    // The commands below behave the same way.
    if (content_) content_->openCreateSheet(std::move(preselectedGroup));
}

void GroupChatsScreen::openAISheet()
{
    if (content_) content_->openAISheet();
}

void GroupChatsScreen::openManagementSheet()
{
    if (content_) content_->openManagementSheet();
}

void GroupChatsScreen::openPins()
{
    if (content_) content_->openPins();
}

void GroupChatsScreen::openActivity()
{
    if (content_) content_->openActivity();
}

void GroupChatsScreen::showQuestion(const GroupChatMessage& message)
{
    if (content_) content_->showQuestion(message);
}

void GroupChatsScreen::refreshNow()
{
    if (content_) content_->refreshNow();
}

} // namespace Korvane
