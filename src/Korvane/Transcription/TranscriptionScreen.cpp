// The transcription screen: obtaining the model, the progress indicator before it, and the screen's place among the
// window's destinations.

#include "Korvane/Transcription/TranscriptionScreen.h"

#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Transcription/TranscriptPlayerBar.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include "CloudBackend/Firestore.h"

#include <QProgressBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace Korvane {

// Builds only the waiting page; the model and the actual content follow in loadModel, once the
// screen is first shown. The widgets are owned through their Qt parents.
TranscriptionScreen::TranscriptionScreen(Inputs inputs, L10n& l10n, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), l10n_(l10n)
{
    setObjectName(QStringLiteral("transcriptionScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    // Until the model exists only an indeterminate indicator fills the screen.
    auto* waiting = new QWidget(pages_);
    auto* column = new QVBoxLayout(waiting);
    loading_ = new QProgressBar(waiting);
    loading_->setObjectName(QStringLiteral("transcriptionLoading"));
    // An equal minimum and maximum of 0 makes Qt draw a busy indicator instead of a percentage.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setMaximumWidth(240);
    column->addStretch(1);
    column->addWidget(loading_, 0, Qt::AlignCenter);
    column->addStretch(1);
    pages_->addWidget(waiting);
    layout->addWidget(pages_);
}

// Each showing that the window system did not cause queues one loadModel. The timer is tied to
// this screen, so the call is dropped if the screen is destroyed first.
void TranscriptionScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window brought back from the dock is no new visit. Queued, so the first frame shows the indicator.
    if (!event->spontaneous()) QTimer::singleShot(0, this, &TranscriptionScreen::loadModel);
}

// Runs again on later visits, but obtains the model and builds the content only once. Starting the
// model is repeated every time, so start() has to bear being called on a model that already runs.
void TranscriptionScreen::loadModel()
{
    if (!model_) {
        // Only services that were not supplied are filled in, so those given by the creator win.
        // Without a configured backend they stay as they were, and the model's cloud reads test
        // for a missing database factory.
        if (const auto backend = configuredBackend()) {
            if (!inputs_.storage) inputs_.storage = backend->storage();
            if (!inputs_.databases) inputs_.databases = [](std::optional<std::string_view> name) { return firestore(name); };
            if (!inputs_.functions) inputs_.functions = backendFunctions();
            if (!inputs_.auth) inputs_.auth = backend->auth();
        }
        // Capture and playback are filled in outside the backend check, so they are set without a
        // configured backend too.
        if (!inputs_.capture) inputs_.capture = mediaServices().capture;
        if (!inputs_.playback) inputs_.playback = makeQtMediaPlayback;
        if (inputs_.storageHost.empty()) inputs_.storageHost = storageHost();
        // The inputs are copied here and not moved, because the content built below is given the
        // same inputs.
        TranscriptionModel::Services services{
            .context = inputs_.context,
            .recordingsFolder = inputs_.recordingsFolder,
            .key = inputs_.key,
            .databases = inputs_.databases,
            .functions = inputs_.functions,
            .storage = inputs_.storage,
            .signedInUid = [auth = inputs_.auth]() -> std::optional<std::string> {
                // The user is looked up at each call, so a sign-in or sign-out after the model was
                // made is noticed. Without an auth service the answer is no uid.
                const auto user = auth ? auth->currentUser() : std::nullopt;
                return user ? std::optional(user->uid) : std::nullopt;
            },
            .capture = inputs_.capture,
            .temporaryFolder = inputs_.temporaryFolder,
            .processingWait = inputs_.processingWait,
            .activity = inputs_.activity,
            .freeSpace = inputs_.freeSpace,
            .projectID = inputs_.projectID,
            .languagePreference = inputs_.languagePreference};
        // With a model store the model comes from there and may be shared; otherwise this screen
        // creates its own. Both are held by shared pointer, so the code below treats them alike.
        model_ = inputs_.models ? inputs_.models->shared(std::move(services), l10n_)
                                : std::make_shared<TranscriptionModel>(std::move(services), l10n_);
    }
    model_->start();
    // On a later visit the content is already the page in front, and nothing needs to be added or
    // switched.
    if (content_) return;
    content_ = new TranscriptionContent(inputs_, model_, l10n_, pages_);
    pages_->addWidget(content_);
    // The page can be made current only after it has been added to the stack. The waiting page
    // stays in the stack behind it.
    pages_->setCurrentWidget(content_);
}

namespace {

// The model a new chat of the window would use.
std::function<std::optional<std::string>()> windowModel(WorkspaceModel* workspace)
{
    // Without a workspace the returned function is empty, so it must be tested before it is
    // called.
    if (!workspace) return {};
    // The workspace is asked at each call, so a changed choice of model is followed. It is
    // captured as a plain pointer and must outlive the returned function.
    return [workspace] -> std::optional<std::string> {
        const auto model = workspace->model(std::nullopt);
        return model ? std::optional(model->identifier) : std::nullopt;
    };
}

} // namespace

// Combines the window's services with the settings kept in this destination. The storage host is
// left empty on purpose of loadModel, which fills it in; the project id is read once here, unlike
// the model identifier, which is looked up when asked for.
QWidget* TranscriptionDestination::makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const
{
    return new TranscriptionScreen({.context = inputs.context,
                                   .recordingsFolder = folder_,
                                   .key = key_,
                                   .databases = inputs.services.databases,
                                   .functions = inputs.services.functions,
                                   .storage = inputs.services.storage,
                                   .auth = inputs.services.auth,
                                   .capture = capture_,
                                   .temporaryFolder = TemporaryCopies::defaultFolder(
                                                           QString::fromStdString(inputs.services.edition.dataFolderName()))
                                                           .toStdString(),
                                   .modelIdentifier = windowModel(inputs.workspace),
                                   .processingWait = processingWait_,
                                   .chooseDestination = chooseDestination_,
                                   .playback = playback_,
                                   .storageHost = {},
                                   .activity = inputs.services.activity,
                                   .freeSpace = freeSpace_,
                                   .models = models_,
                                   .openMicrophoneSettings = openMicrophoneSettings_,
                                   .projectID = inputs.workspace ? inputs.workspace->projectID() : std::string(),
                                   .languagePreference = languagePreference_
                                                              ? std::function<std::optional<std::string>()>(
                                                                    [preference = languagePreference_, context = inputs.context] {
                                                                        // Binds this window's context, so the model can ask
                                                                        // for the language without passing anything. Without
                                                                        // a stored preference the function stays empty.
                                                                        return preference(context);
                                                                    })
                                                              : nullptr},
                                  inputs.l10n, parent);
}


} // namespace Korvane
