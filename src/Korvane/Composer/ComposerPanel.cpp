// How the composer's model and view are wired to the user's cloud files, drafts and the workspace.

#include "Korvane/Composer/ComposerPanel.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/ChatData/CloudFileAccess.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Composer/ComposerControlStyle.h"
#include "Korvane/Composer/ImageDataURI.h"
#include "Korvane/Composer/ModelPicker.h"
#include "Korvane/Dictation/CloudTranscription.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Workspace/ModelCatalog.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Firestore.h"
#include "DesktopAgent/Store/ComposerDrafts.h"
#include "ToolsFiles/MediaRead.h"

#include <QTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// Builds the composer out of a model and a view, and gives both their reach into the account and
// the workspace as callbacks. A submission goes from the view through the model's makeSubmission
// to the owner's handler, while steering, queueing and stopping go to handlers that may be set
// later. Most callbacks look up the chat, the workspace's state or the handler when called, so
// setChat needs no new wiring. The settings popup follows a flag in the model, and closing the
// popup resets that flag.
std::string failureText(const CloudFileFailure& failure)
{
    // A backend error brings its own description; the other kinds of failure get a fixed text.
    if (const auto* backend = std::get_if<CloudBackend::BackendError>(&failure)) return backend->description();
    if (std::holds_alternative<CloudFileError>(failure)) return cloudFileProcessingText();
    return L10n::shared().text("CHAT.INPUT.UPLOAD_FAILED");
}

// A local copy of a stored file through the process's cache, shared with the messages' thumbnails.
CloudFilePickerModel::Fetch cloudCopy(const ComposerPanel::Environment& environment)
{
    CloudFileAccount account{environment.context.uid, environment.context.tenant.tenant, {}};
    account.services.databases = environment.databases;
    account.services.functions = environment.functions;
    return cloudFileCopy(std::move(account));
}

// The functions hold copies of the account's values instead of the panel, because the model runs
// the blocking ones off the main thread, where they may outlast it.
ComposerModel::Services services(const ComposerPanel::Environment& environment)
{
    ComposerModel::Services services;
    const auto uid = environment.context.uid;
    const auto tenant = environment.context.tenant.tenant;
    CloudFileStore::Services files;
    files.databases = environment.databases;
    files.functions = environment.functions;
    services.upload = [uid, tenant, files](const std::filesystem::path& file, const std::function<void(double)>& progress)
        -> std::expected<CloudFileStore::Uploaded, std::string> {
        // A store object is made for each call, so uploads running side by side do not share one.
        auto uploaded = CloudFileStore(uid, tenant, files).uploadData(file, false, progress);
        if (!uploaded) return std::unexpected(failureText(uploaded.error()));
        return std::move(*uploaded);
    };
    services.cloudCopy = cloudCopy(environment);
    services.download = [uid, tenant, files](const std::string& path) -> std::optional<std::filesystem::path> {
        auto local = CloudFileStore(uid, tenant, files).downloadFile(path);
        if (!local) return std::nullopt;
        return std::move(*local);
    };
    services.imageDataURI = [](const std::filesystem::path& file) { return imageDataURI(file); };
    services.videoStills = [](const std::filesystem::path& file) {
        std::vector<std::pair<std::string, std::string>> named;
        for (auto& still : ToolsFiles::AttachedVideoStills::stills(file.string()))
            named.emplace_back(std::move(still.name), std::move(still.dataURI));
        return named;
    };
    // Without an agent store the pointer stays empty, and the model then neither loads nor saves
    // drafts.
    if (environment.store) services.drafts = std::make_shared<DesktopAgent::ComposerDrafts>(environment.store);
    return services;
}

// The user's own "bestanden" records of one type in the default database, newest first.
CloudFilePickerModel::Query cloudFiles(const ComposerPanel::Environment& environment)
{
    // An empty function, so there is no query to call at all, as opposed to one that reports a
    // failure when the database cannot be had.
    if (!environment.databases) return {};
    return [databases = environment.databases, uid = environment.context.uid](const std::string& type, int limit)
               -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        const auto database = databases(std::nullopt);
        if (!database) return std::unexpected(L10n::shared().text("CHAT.INPUT.FILES_UNAVAILABLE"));
        const auto snapshot = database->collection("bestanden")
                                  .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, DesktopCore::AnyValue(uid))
                                  .where("type", CloudBackend::FilterOperator::equal, DesktopCore::AnyValue(type))
                                  .orderBy("_fl_meta_.createdDate", true)
                                  .limit(limit)
                                  .get();
        if (!snapshot) return std::unexpected(snapshot.error().description());
        std::vector<CloudFilePickerModel::Document> documents;
        for (const auto& document : snapshot->documents) {
            // Documents without fields are passed over, so the result can be shorter than the
            // limit even when more records exist.
            if (!document.fields) continue;
            const auto slash = document.path.rfind('/');
            // The id is the last part of the document's path: "bestanden/abc" gives "abc", and a
            // path without a slash is taken whole.
            documents.emplace_back(slash == std::string::npos ? document.path : document.path.substr(slash + 1), *document.fields);
        }
        return documents;
    };
}

} // namespace

// The model's services are read from the member environment_, as the parameter has been moved from
// by then; environment_ therefore has to be declared before model_ in the class.
ComposerPanel::ComposerPanel(Environment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), model_(std::make_unique<ComposerModel>(services(environment_)))
{
    setObjectName(QStringLiteral("composerPanel"));
    auto* workspace = environment_.workspace;
    ComposerView::Setup setup;
    setup.isStartScreen = environment_.isStartScreen;
    setup.defaults = environment_.defaults;
    setup.onSubmit = [this] {
        // The composer empties only once the owner took the submission.
        if (submit_ && submit_(model_->makeSubmission())) model_->clear();
    };
    // Handlers are looked up at the time of the call, since setFollowUpHandlers can set or replace
    // them after the view exists.
    setup.onSteer = [this](const std::string& text) {
        if (steer_) steer_(text);
    };
    setup.onQueue = [this](const std::string& text) {
        if (queue_) queue_(text);
    };
    setup.onStop = [this] {
        if (stop_) stop_();
    };
    setup.offlineMode = [workspace] { return workspace && workspace->offlineMode(); };
    // With no workspace there is no closed mode to ask, and uploading is allowed; the offline and
    // voice questions around it answer false in that case.
    setup.fileUploadAllowed = [workspace] { return !workspace || workspace->closedMode().isAllowed(ClosedModeAccess::Feature::fileUpload); };
    setup.notice = [workspace](const std::string& text) {
        if (workspace) workspace->setNotice(text);
    };
    setup.catalog = &ModelCatalog::shared();
    setup.workspace = workspace;
    setup.voiceActive = [workspace] { return workspace && workspace->voice() && workspace->voice()->isActive(); };
    setup.voiceCanStart = [workspace] { return workspace && workspace->voice() && workspace->voice()->canStart(); };
    setup.voiceChat = [workspace]() -> std::optional<std::string> {
        if (!workspace || !workspace->voice()) return std::nullopt;
        return workspace->voice()->conversationChat();
    };
    setup.voiceChatbots = [workspace] {
        std::vector<std::string> names;
        if (!workspace || !workspace->voice()) return names;
        for (const auto& chatbot : workspace->voice()->voiceChatbots()) {
            const auto found = chatbot.find("naam");
            const auto* name = found != chatbot.end() ? found->second.stringValue() : nullptr;
            // A chatbot without a name still takes its place with an empty one, because
            // startVoiceChatbot chooses by position: if the second of three were left out, index 1
            // would start the wrong one.
            names.push_back(name ? *name : std::string());
        }
        return names;
    };
    setup.startVoiceChatbot = [workspace](std::size_t at) {
        auto* voice = workspace ? workspace->voice() : nullptr;
        if (!voice) return;
        auto chatbots = voice->voiceChatbots();
        // The list is fetched again at this point and may have become shorter since the names were
        // shown, so an index past its end starts nothing.
        if (at < chatbots.size()) voice->startWithChatbot(std::move(chatbots[at]));
    };
    setup.toggleVoice = [this, workspace] {
        auto* voice = workspace ? workspace->voice() : nullptr;
        if (!voice) return;
        if (voice->isActive()) voice->stop();
        else voice->startForChat(chatId_);
    };
    // The chat's model offers its reasoning choices.
    if (workspace) setup.chatModel = [this, workspace] { return workspace->model(chatId_); };
    // Plan mode is offered only when it can be both read and set.
    if (environment_.planMode && environment_.setPlanMode) {
        setup.planMode = [this] { return environment_.planMode(chatId_); };
        setup.setPlanMode = [this](bool on) { environment_.setPlanMode(chatId_, on); };
    }
    setup.cloudFiles = cloudFiles(environment_);
    setup.cloudCopy = cloudCopy(environment_);
    // Without an on-device model the platform's own transcription serves dictation, online only.
    setup.dictationRecognizer = [uid = environment_.context.uid, tenant = environment_.context.tenant.tenant,
                                 databases = environment_.databases, functions = environment_.functions,
                                 workspace](const std::string& locale) -> std::unique_ptr<RecognitionService> {
        CloudTranscription::Services services;
        services.uid = uid;
        services.tenant = tenant;
        // A null opt asks for the default database, as the file query above does.
        if (databases) services.database = databases(std::nullopt);
        services.functions = functions;
        services.offline = [workspace] { return workspace && workspace->offlineMode(); };
        return std::make_unique<CloudTranscription>(locale, std::move(services));
    };
    setup.basicInterface = [workspace] { return workspace && workspace->interfaceMode() == "basic"; };
    if (workspace) {
        // Made without a chat of its own, so it follows chatId_; setChat rebuilds it after each
        // change.
        picker_ = newModelPicker(std::nullopt, this);
        setup.modelPicker = picker_;
    }
    view_ = new ComposerView(*model_, std::move(setup), this);
    // Voice state can change without the view asking, so it is told to refresh. The guarded
    // pointer makes a call that comes after the view's end do nothing.
    if (workspace && workspace->voice())
        workspace->voice()->observe(view_, [view = QPointer<ComposerView>(view_)] {
            if (view) view->refreshVoice();
        });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(view_, 1);
    // Beside the box in a chat: the chat's settings, in a popup made afresh each time.
    settingsButton_ = new QToolButton(this);
    settingsButton_->setObjectName(QStringLiteral("settingsButton"));
    ComposerIconButtonStyle::apply(settingsButton_);
    settingsButton_->setIcon(tintedSymbolIcon("slider.horizontal.3", palette().color(QPalette::PlaceholderText)));
    settingsButton_->setToolTip(QString::fromStdString(L10n::shared().text("CHAT.OPEN_SETTINGS")));
    settingsButton_->setAccessibleName(settingsButton_->toolTip());
    // Stays hidden until setSettings brings something to show.
    settingsButton_->hide();
    // The click only changes the model's flag, and the popup follows from the flag's signal.
    // Anything else that sets the flag thus opens and closes the same popup.
    connect(settingsButton_, &QToolButton::clicked, this, &ComposerPanel::toggleSettings);
    connect(model_.get(), &ComposerModel::showsSettingsChanged, this, &ComposerPanel::presentSettings);
    // Raised off the foot as far as the box pads its control row, so the button stands level with that row.
    auto* settingsColumn = new QVBoxLayout;
    settingsColumn->setContentsMargins(0, 0, 0, 12);
    settingsColumn->addStretch(1);
    settingsColumn->addWidget(settingsButton_);
    layout->addLayout(settingsColumn);
    if (workspace) {
        connect(workspace, &WorkspaceModel::pendingCommandChanged, this, [this, workspace] {
            // Other commands are left in place for whoever handles them.
            if (workspace->pendingCommand() != WorkspaceCommand::focusComposer()) return;
            model_->requestFocus();
            // Cleared once every view has seen it: the group-chat page focuses its own composer.
            QTimer::singleShot(0, workspace, [workspace] {
                if (workspace->pendingCommand() == WorkspaceCommand::focusComposer()) workspace->setPendingCommand(std::nullopt);
            });
        });
        // The running state does not change; setting it again serves to refresh the view. The view
        // is the connection's context, so the connection ends when the destructor deletes it.
        connect(workspace, &WorkspaceModel::offlineModeChanged, view_, [this] { view_->setRunning(view_->running()); });
        // A change of interface mode is told as a change of the navigation.
        connect(workspace, &WorkspaceModel::navigationChanged, view_, [this] { view_->setRunning(view_->running()); });
    }
    // Comes last because it uses both the view and the picker. It puts the composer in the state
    // without a chat, with that state's own draft key.
    setChat(std::nullopt);
}

// Qt deletes child widgets in the QWidget destructor, which runs after this class's members are
// gone. Left to that, the view would still be there when model_ is not.
ComposerPanel::~ComposerPanel()
{
    // The view saves the draft as it goes, before the model it edits.
    delete view_;
    view_ = nullptr;
}

// Replaces all three handlers at once; an empty one makes its action do nothing.
void ComposerPanel::setFollowUpHandlers(std::function<void(const std::string&)> steer,
                                        std::function<void(const std::string&)> queue, std::function<void()> stop)
{
    steer_ = std::move(steer);
    queue_ = std::move(queue);
    stop_ = std::move(stop);
}

void ComposerPanel::setStartScreen(bool startScreen) { view_->setStartScreen(startScreen); }

// A picker with a chat id stays with that chat, and one without follows the composer. Returns null
// without a workspace, since the choice is recorded there.
ModelPicker* ComposerPanel::newModelPicker(std::optional<std::string> chatId, QWidget* parent)
{
    auto* workspace = environment_.workspace;
    if (!workspace) return nullptr;
    // The picker records the choice for the chat key in the workspace; the run asks the workspace.
    // Without a chat it follows the chat the composer writes to next.
    const auto key = [this, chatId] { return chatId ? chatId : chatId_; };
    // The callbacks hold the bare workspace pointer, and a picker without a chat id also reads
    // chatId_ through this panel. Both therefore have to outlive the picker, whichever parent it
    // is given.
    auto* picker = new ModelPicker({.local = nullptr,
                                    .localModels = [workspace] { return workspace->localModels(); },
                                    .localConnected = [workspace] { return workspace->ollamaConnected(); },
                                    .refreshLocal = [workspace] { workspace->refreshLocalModels(); },
                                    .cloudModels = environment_.cloudModels,
                                    .offlineMode = [workspace] { return workspace->offlineMode(); },
                                    .current = [workspace, key] { return workspace->model(key()); },
                                    .text = [](std::string_view text) { return L10n::shared().text(text); }},
                                   parent);
    // The key is worked out when the model is chosen, so the choice is recorded for the chat shown
    // then, not for the one at the picker's making.
    connect(picker, &ModelPicker::chosen, this,
            [workspace, key](const DesktopModel& model) { workspace->setModelChoice(model, key()); });
    connect(workspace, &WorkspaceModel::modelsChanged, picker, &ModelPicker::rebuild);
    connect(workspace, &WorkspaceModel::offlineModeChanged, picker, &ModelPicker::rebuild);
    return picker;
}

void ComposerPanel::setSettings(std::function<QWidget*(QWidget* parent)> settings)
{
    settings_ = std::move(settings);
    // An open popup holds a panel made by the previous function, so it is closed rather than left
    // showing old settings.
    if (settingsPopup_) settingsPopup_->close();
    settingsButton_->setVisible(static_cast<bool>(settings_));
}

// Goes by whether a popup is there, not by the flag.
void ComposerPanel::toggleSettings() { model_->setShowsSettings(!settingsPopup_); }

// Brings the popup in line with the model's flag: true builds and shows one, false closes it. Runs
// on every change of the flag, including those it causes itself.
void ComposerPanel::presentSettings()
{
    if (!model_->showsSettings()) {
        if (settingsPopup_) settingsPopup_->close();
        return;
    }
    if (settingsPopup_) return;
    // Takes the request back when there is nothing to show, so the flag does not claim an open
    // panel. The signal enters this method once more, finds no popup and ends there.
    if (!settings_) return model_->setShowsSettings(false);
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("settingsPopup"));
    // A popup also closes on a click outside it. Deleting it then fires destroyed, which is what
    // resets the flag; merely hiding it would leave the flag true.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel at its own height, never squeezed: where the room above the button is shorter, it scrolls.
    auto* scroll = new QScrollArea(popup);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* content = settings_(scroll);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    // The button's top right corner on the screen, from which both the height available and the
    // popup's position are measured.
    const QPoint corner = settingsButton_->mapToGlobal(QPoint(settingsButton_->width(), 0));
    const auto* screen = settingsButton_->screen();
    // The height from the button up to the top of the usable screen, less a margin of 12. With no
    // screen known, the content's own height is used.
    const int room = screen ? corner.y() - screen->availableGeometry().top() - 12 : content->sizeHint().height();
    // The settings panel is at most 560 high; beyond that it scrolls.
    const int wanted = std::min(content->sizeHint().height(), settingsHeightLimit) + 2 * popup->frameWidth();
    // Taking the smaller and the larger of 200 and room keeps the lower bound at or below the
    // upper one, as std::clamp requires. With a wanted height of 562, a room of 700 gives 562 and
    // a room of 500 gives 500; a wanted 90 in that room is raised to 200.
    const int height = std::clamp(wanted, std::min(200, room), std::max(200, room));
    // Sideways scrolling is off, so the popup has to be as wide as the content's hint or minimum,
    // whichever is larger, plus the frame. A height cut down by the room adds the scroll bar's
    // width, which would otherwise cover part of the content.
    const int width = content->sizeHint().expandedTo(content->minimumSize()).width() + 2 * popup->frameWidth() +
                      (wanted > height ? scroll->verticalScrollBar()->sizeHint().width() : 0);
    // Sized before it is moved, because the position below is worked out from the popup's width
    // and height.
    popup->resize(width, height);
    // Above the button, its trailing edge on the button's.
    popup->move(corner.x() - popup->width(), corner.y() - popup->height() - 4);
    // The model as the connection's context: the panel's own end deletes it before the popup.
    connect(popup, &QObject::destroyed, model_.get(), [model = model_.get()] { model->setShowsSettings(false); });
    settingsPopup_ = popup;
    popup->show();
}

void ComposerPanel::setChat(std::optional<std::string> chatId)
{
    // Set before the rebuild, as the picker reads the current chat through this member.
    chatId_ = chatId;
    if (picker_) picker_->rebuild();
    // The account is part of the draft key, so the same chat id under another user or tenant has
    // its own draft. Having no chat is passed on too and gives a key as well.
    const DesktopAgent::AccountScope scope{environment_.context.uid, environment_.context.tenant.tenant, "production"};
    view_->setChat(chatId, DesktopAgent::ComposerDrafts::draftKey(scope, chatId));
}

} // namespace Korvane
