// How the prompt composer lays out its chips, editor and control row, and takes drops.

#include "Korvane/Composer/ComposerView.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Composer/AnnotationListView.h"
#include "Korvane/Composer/CloudFilePickerSheet.h"
#include "Korvane/Composer/ComposerContextControls.h"
#include "Korvane/Composer/ComposerControlStyle.h"
#include "Korvane/Composer/ComposerPreferences.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Composer/LiveVoiceButton.h"
#include "Korvane/Dictation/NativeDictation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SteadyShadow.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/ModelCatalog.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace Korvane {

namespace {

// The symbols of the row's larger controls (stop, stop recording, send), a size above the others' 18.
constexpr int largeSymbol = 20;

// Base of the row's round controls and of the chip toggle. The object name is what style sheets
// and findChild go by. The enlarged font matters for text glyphs; symbolButton passes an empty
// glyph and shows an icon instead.
QToolButton* iconButton(const QString& glyph, QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(glyph);
    ComposerIconButtonStyle::apply(button);
    auto font = button->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    button->setFont(font);
    return button;
}

// A round control showing one of the interface's symbols (theme icons, never emoji).
QToolButton* symbolButton(std::string_view symbol, QWidget* parent, const char* name)
{
    auto* button = iconButton(QString(), parent, name);
    button->setIcon(symbolIcon(symbol));
    button->setIconSize(QSize(18, 18));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

// A chip's small borderless button: a symbol in the secondary colour.
QToolButton* chipButton(std::string_view symbol, QWidget* chip, const char* name)
{
    auto* button = new QToolButton(chip);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setCursor(Qt::ArrowCursor);
    button->setIcon(tintedSymbolIcon(symbol, chip->palette().color(QPalette::PlaceholderText)));
    button->setIconSize(QSize(14, 14));
    return button;
}

// An upload's progress: a ring filled clockwise by the share done.
class UploadRing final : public QWidget {
public:
    // The progress is fixed when the ring is made. It moves on because attachmentsChanged rebuilds
    // the strips, and a new ring is made with the newer share.
    UploadRing(double progress, QWidget* parent) : QWidget(parent), progress_(progress)
    {
        // The same name as the label that a failed or finished upload shows in this place, so a
        // lookup by name finds the status in either form.
        setObjectName(QStringLiteral("status"));
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 2 wide and centred on the path, so it reaches 1 beyond it. With the inset of
        // 2, the 14 square holds a ring 10 across whose stroke is not cut off.
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        auto track = palette().color(QPalette::PlaceholderText);
        track.setAlphaF(0.3f);
        painter.setPen(QPen(track, 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. 90 * 16
        // starts at the top and the negative span runs clockwise: a progress of 0.25 gives -1440,
        // a quarter ending at three o'clock. The clamp keeps a share outside 0 to 1 from drawing a
        // wrong span.
        painter.drawArc(ring, 90 * 16, -static_cast<int>(std::clamp(progress_, 0.0, 1.0) * 360 * 16));
    }

private:
    double progress_;
};

// The label over the box while files are dragged over it: the symbol beside the text, padded 8, on a
// capsule of the window's colour, slightly translucent.
class DropBadge final : public QWidget {
public:
    explicit DropBadge(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dropLabel"));
        // The badge lies over the editor and the controls, so the pointer has to pass through it
        // to what is beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        auto* symbol = new QLabel(this);
        symbol->setObjectName(QStringLiteral("dropSymbol"));
        showSymbol(symbol, "arrow.down.doc", 16);
        auto* text = new QLabel(this);
        // ComposerView finds this label by its name and sets its text on each drag. Under another
        // name the lookup gives null, and setDropTargeted would write through it.
        text->setObjectName(QStringLiteral("dropText"));
        layout->addWidget(symbol);
        layout->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.85f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(material);
        const QRectF capsule(rect());
        // A radius of half the height makes both ends full half circles, whatever the height of
        // the translated text.
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }
};

void clearLayout(QHBoxLayout* layout)
{
    // takeAt hands the item over to the caller, hence the delete at the end of the loop. Deleting
    // an item does not delete its widget, so the two go separately; a stretch has no widget and
    // just loses its item.
    while (auto* item = layout->takeAt(0)) {
        // A chip may be rebuilt from its own button's click: it leaves at once and goes later.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

// Gives an empty chip whose layout is a QHBoxLayout. rebuildStrips casts the layout back to that
// type without a check, so another kind of layout here would break it.
QWidget* chipFrame(QWidget* parent, const QString& background)
{
    auto* chip = new QFrame(parent);
    // The style sheet's selector names this object, so the background colours the frame and is not
    // inherited by the labels and buttons inside it.
    chip->setObjectName(QStringLiteral("chip"));
    // A capsule: rounded by half its height. Its width is its contents' once they are laid out (a fixed width
    // taken now, before the style is applied, left the names running under the next chip).
    chip->setStyleSheet(QStringLiteral("#chip { border-radius: 14px; background: %1; }").arg(background));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Twice the corner radius of 14, which makes the ends round. It also has to fit the strip's
    // scroll area, which is 34 high.
    chip->setFixedHeight(28);
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(6);
    return chip;
}

// Shortens a name to 180 pixels by cutting the middle, so its start and its file extension stay
// readable. The caller passes the metrics, and the width holds for text drawn in that font.
QString elided(const std::string& name, const QFontMetrics& metrics)
{
    return metrics.elidedText(qt(name), Qt::ElideMiddle, 180);
}

} // namespace

// The model is held by reference and must outlive the view, whose destructor still saves the draft
// through it. The widgets are made first, then the model's signals are connected, and last the
// model's present content is shown, because the handlers use the widgets.
ComposerView::ComposerView(ComposerModel& model, Setup setup, QWidget* parent)
    : QFrame(parent), model_(model), setup_(std::move(setup))
{
    setObjectName(QStringLiteral("composerBox"));
    setFrameShape(QFrame::NoFrame);
    const auto& media = mediaServices();
    dictation_ = std::make_unique<NativeDictation>(
        NativeDictation::Services{media.capture, media.onDeviceRecognizer, setup_.dictationRecognizer, {}}, this);
    setAcceptDrops(true);
    // Runs before the badge exists; the null check in setDropTargeted is there for this call.
    setDropTargeted(false);
    // A faint shadow lifts the box off the page.
    setGraphicsEffect(new SteadyShadow(QColor(0, 0, 0, 15), 10, QPointF(0, 3), this));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    annotations_ = new ComposerAnnotationRow(L10n::shared(), this);
    // The row gets its first annotations here and later ones through annotationsChanged. Neither
    // rebuildStrips nor refresh fills it.
    annotations_->setAnnotations(model_.annotations());
    // Queued: the row is rebuilt from the model, and the pressed button is one of its rows.
    connect(
        annotations_, &ComposerAnnotationRow::removeRequested, this,
        [this](const QString& id) { model_.removeAnnotation(id.toStdString()); }, Qt::QueuedConnection);
    column->addWidget(annotations_);

    repeatStrip_ = new QWidget(this);
    repeatStrip_->setObjectName(QStringLiteral("repeatDocuments"));
    repeatLayout_ = new QHBoxLayout(repeatStrip_);
    repeatLayout_->setContentsMargins(0, 0, 0, 0);
    repeatLayout_->setSpacing(6);
    attachmentStrip_ = new QWidget(this);
    attachmentStrip_->setObjectName(QStringLiteral("attachmentStrip"));
    attachmentLayout_ = new QHBoxLayout(attachmentStrip_);
    attachmentLayout_->setContentsMargins(0, 0, 0, 0);
    attachmentLayout_->setSpacing(6);
    // Chips scroll sideways rather than squeeze; the expand button stays in view beside them.
    for (auto* strip : {repeatStrip_, attachmentStrip_}) {
        // Each strip ends up nested as strip, viewport, scroll area, row, since setWidget moves
        // the strip under the viewport. The chains of three parentWidget calls below and in
        // rebuildStrips count on this depth, so another layer here means changing them too.
        auto* row = new QWidget(this);
        row->setObjectName(strip->objectName() + QStringLiteral("Row"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(row);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the strip fill the viewport when the chips are narrower, so that the stretch behind
        // them keeps them to the left.
        scroll->setWidgetResizable(true);
        scroll->setFixedHeight(34);
        scroll->setWidget(strip);
        scroll->viewport()->setAutoFillBackground(false);
        strip->setAutoFillBackground(false);
        rowLayout->addWidget(scroll, 1);
        column->addWidget(row);
    }
    // Three parents up from the strip is its row. The toggle sits there and not in the strip, so
    // clearLayout does not remove it with the chips and it does not scroll away with them.
    chipToggle_ = iconButton(QString(), attachmentStrip_->parentWidget()->parentWidget()->parentWidget(), "chipToggle");
    // Undoes the enlarged font from iconButton, as this button shows words and not a glyph.
    chipToggle_->setFont(font());
    attachmentStrip_->parentWidget()->parentWidget()->parentWidget()->layout()->addWidget(chipToggle_);
    connect(chipToggle_, &QToolButton::clicked, this, [this] {
        showsAllChips_ = !showsAllChips_;
        rebuildStrips();
    });

    editor_ = new ComposerTextView(this);
    editor_->setObjectName(QStringLiteral("promptEditor"));
    editor_->setPlaceholderText(qt(translated("CHAT.INPUT.PLACEHOLDER_QUESTION")));
    editor_->setAccessibleName(qt(translated("CHAT.INPUT.LABEL")));
    // The same two ranges stand in setStartScreen, 96 to 200 on the start screen and 44 to 300 in
    // a chat. Change them together, or the editor's size depends on how the screen was reached.
    editor_->setHeightRange(setup_.isStartScreen ? 96 : 44, setup_.isStartScreen ? 200 : 300);
    // Answers true even when submit finds nothing to send, so a plain Return never breaks the
    // line. When handleTab answers false, the key goes on to the text field, which inserts a tab.
    editor_->onReturn = [this] {
        submit(true);
        return true;
    };
    editor_->onTab = [this] { return handleTab(); };
    editor_->onPasteFiles = [this](const QMimeData& data) { return pasteFiles(data); };
    column->addWidget(editor_);

    dropLabel_ = new DropBadge(this);
    dropText_ = dropLabel_->findChild<QLabel*>(QStringLiteral("dropText"));
    dropLabel_->hide();

    auto* row = new QHBoxLayout;
    controlRow_ = row;
    row->setSpacing(10);
    attachButton_ = symbolButton("plus.circle", this, "attachButton");
    attachMenu_ = new QMenu(attachButton_);
    // The per-document item explains itself in its tooltip.
    attachMenu_->setToolTipsVisible(true);
    attachButton_->setMenu(attachMenu_);
    attachButton_->setPopupMode(QToolButton::InstantPopup);
    ComposerHoverHighlight::apply(attachButton_);
    // The menu is filled anew at each opening, because its items depend on the present
    // attachments, the chat's model and the language.
    connect(attachMenu_, &QMenu::aboutToShow, this, &ComposerView::buildAttachMenu);
    // Takes the chat and the start-screen flag as they are now. Later changes reach it through
    // setChat and setStartScreen, which have to pass them on.
    contextControls_ = new ComposerContextControls({.chatId = setup_.chatId,
                                                    .isStartScreen = setup_.isStartScreen,
                                                    .defaults = setup_.defaults,
                                                    .chatModel = setup_.chatModel,
                                                    .catalog = setup_.catalog,
                                                    .workspace = setup_.workspace,
                                                    .planMode = setup_.planMode,
                                                    .setPlanMode = setup_.setPlanMode,
                                                    .basicInterface = setup_.basicInterface,
                                                    .modelPicker = setup_.modelPicker,
                                                    .text = [this](std::string_view key) { return translated(key); }},
                                                   this);
    // A model change can change the room the plan switch's label has.
    if (setup_.workspace) connect(setup_.workspace, &WorkspaceModel::modelsChanged, this, &ComposerView::fitPlanLabel);
    // Ctrl+. belongs to the Chat menu's stop command: a second binding here would make the
    // sequence ambiguous, and Qt then fires neither.
    stopButton_ = symbolButton("stop.circle.fill", this, "stopButton");
    stopButton_->setIconSize(QSize(largeSymbol, largeSymbol));
    // Pressing stop only asks the owner. The row keeps its running look until the owner calls
    // setRunning(false).
    connect(stopButton_, &QToolButton::clicked, this, [this] {
        if (setup_.onStop) setup_.onStop();
    });
    micButton_ = symbolButton("mic", this, "microphoneButton");
    // One button: stop recording while dictating, otherwise the microphone.
    connect(micButton_, &QToolButton::clicked, this, [this] {
        // A dictation that is still starting counts as running, so a quick second press ends it
        // and does not begin another. Unlike the send button, this leaves the words in the editor
        // unsent.
        if (dictation_->recording() || dictation_->starting()) return dictation_->stop();
        startDictation();
    });
    connect(dictation_.get(), &NativeDictation::stateChanged, this, &ComposerView::refresh);
    voiceButton_ = new LiveVoiceButton({.active = setup_.voiceActive,
                                        .chat = setup_.voiceChat,
                                        .chatbots = setup_.voiceChatbots,
                                        .toggle = setup_.toggleVoice,
                                        .startChatbot = setup_.startVoiceChatbot},
                                       [this](std::string_view key) { return translated(key); }, this);
    sendOptionsButton_ = symbolButton("chevron.down", this, "sendOptionsButton");
    auto* sendOptions = new QMenu(sendOptionsButton_);
    // Both menu entries name the delivery outright, so they go past submit and the stored
    // follow-up preference. The text is taken from the model only when a handler is there to
    // receive it.
    sendOptions->addAction(qt(translated("DESKTOP_COMPOSER.STEER_NOW")), this, [this] {
        if (setup_.onSteer) setup_.onSteer(model_.takeText());
    });
    sendOptions->addAction(qt(translated("DESKTOP_COMPOSER.QUEUE_NEXT")), this, [this] {
        if (setup_.onQueue) setup_.onQueue(model_.takeText());
    });
    sendOptionsButton_->setMenu(sendOptions);
    sendOptionsButton_->setPopupMode(QToolButton::InstantPopup);
    ComposerHoverHighlight::apply(sendOptionsButton_);
    sendButton_ = symbolButton("arrow.up.circle.fill", this, "sendButton");
    sendButton_->setIconSize(QSize(largeSymbol, largeSymbol));
    // While dictating, send ends the dictation first, also when nothing can be sent yet.
    connect(sendButton_, &QToolButton::clicked, this, [this] {
        if (dictation_->recording() || dictation_->starting()) return stopDictation(true);
        submit(true);
    });

    row->addWidget(attachButton_);
    row->addWidget(contextControls_);
    // The stretch keeps the attach button and the context controls to the left and pushes the run,
    // voice and send controls to the right.
    row->addStretch(1);
    row->addWidget(stopButton_);
    row->addWidget(micButton_);
    row->addWidget(voiceButton_);
    row->addWidget(sendOptionsButton_);
    row->addWidget(sendButton_);
    column->addLayout(row);
    // Tab follows the row as it is shown: the model picker is made before the composer.
    QWidget* previous = editor_;
    for (QWidget* next :
         {static_cast<QWidget*>(attachButton_), static_cast<QWidget*>(contextControls_->reasoningButton()),
          static_cast<QWidget*>(contextControls_->planButton()), static_cast<QWidget*>(setup_.modelPicker),
          static_cast<QWidget*>(stopButton_), static_cast<QWidget*>(micButton_), static_cast<QWidget*>(voiceButton_),
          static_cast<QWidget*>(sendOptionsButton_), static_cast<QWidget*>(sendButton_)})
        if (next) {
            // A missing control is skipped and previous stays on the last one present, so the
            // chain has no gap. Without a model picker, for example, the plan button is followed
            // by the stop button.
            QWidget::setTabOrder(previous, next);
            previous = next;
        }

    // Typing goes to the model, whose textChanged comes back to showText. That finds the same text
    // in the editor and returns, so the cursor does not jump to the end and the two do not call
    // each other endlessly. A change that starts in the model, such as a loaded draft, takes the
    // other half of the loop and does replace the text.
    connect(editor_, &QTextEdit::textChanged, this, [this] { model_.setText(editor_->toPlainText().toStdString()); });
    connect(&model_, &ComposerModel::textChanged, this, [this] {
        editor_->showText(qt(model_.text()));
        refresh();
    });
    // Attachments change both the chips and what can be sent, so the strips and the row are
    // brought up to date. Repeat documents below touch the strips alone.
    connect(&model_, &ComposerModel::attachmentsChanged, this, [this] {
        rebuildStrips();
        refresh();
    });
    connect(&model_, &ComposerModel::repeatDocumentsChanged, this, &ComposerView::rebuildStrips);
    connect(&model_, &ComposerModel::annotationsChanged, this, [this] {
        annotations_->setAnnotations(model_.annotations());
        refresh();
    });
    // The picker follows a flag in the model. Whoever sets the flag opens or closes the sheet, be
    // it the attach menu or other code that holds the model.
    connect(&model_, &ComposerModel::showsFilePickerChanged, this, [this] { presentCloudPicker(false); });
    connect(&model_, &ComposerModel::showsRepeatPickerChanged, this, [this] { presentCloudPicker(true); });
    connect(&model_, &ComposerModel::focusRequested, editor_, [this] { editor_->setFocus(Qt::OtherFocusReason); });
    connect(&model_, &ComposerModel::notice, this, [this](const QString& text) { showNotice(text.toStdString()); });
    // A save on quitting is complete before the application goes.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &model_, &ComposerModel::saveDraft);
    // An open composer keeps its place through a change of language; its texts follow.
    connect(&L10n::shared(), &L10n::changed, this, &ComposerView::refresh);

    // The model may hold text and files already, and the signals for those went out before the
    // connections above. refresh also gives the row its first tooltips and decides which controls
    // are visible.
    editor_->showText(qt(model_.text()));
    rebuildStrips();
    refresh();
    if (setup_.isStartScreen) editor_->setFocus(Qt::OtherFocusReason);
}

// Hiding, quitting and changing the chat save the draft as well; this covers a view deleted
// without any of them.
ComposerView::~ComposerView() { model_.saveDraft(); }

// Switches an existing composer between the two forms, so the text, the files and the draft stay
// as they are. The focus is taken on entering the start screen and left alone on leaving it.
void ComposerView::setStartScreen(bool startScreen)
{
    setup_.isStartScreen = startScreen;
    editor_->setHeightRange(startScreen ? 96 : 44, startScreen ? 200 : 300);
    contextControls_->setStartScreen(startScreen);
    if (startScreen) editor_->setFocus(Qt::OtherFocusReason);
}

std::string ComposerView::translated(std::string_view key) const { return model_.translated(key); }

void ComposerView::showNotice(const std::string& text) const
{
    if (setup_.notice) setup_.notice(text);
}

bool ComposerView::isOffline() const
{
    // Either sign is enough: a chat whose id begins with "offline-" counts as offline even while
    // the workspace's offline mode is off. A missing callback or chat counts as not offline.
    return (setup_.offlineMode && setup_.offlineMode()) || (setup_.chatId && setup_.chatId->starts_with("offline-"));
}

// The owner reports the state of the run here; the view does not find it out by itself. Besides
// the look of the row, the flag decides whether submit sends a new prompt or a follow-up, and
// whether Tab is taken.
void ComposerView::setRunning(bool running)
{
    running_ = running;
    refresh();
}

void ComposerView::setChat(std::optional<std::string> chatId, std::optional<std::string> draftKey)
{
    // Has to come before clear and loadDraft: the model still holds the old chat's prompt here,
    // and a later save would find it emptied or replaced.
    model_.saveDraft();
    // Each chat (and the start screen) has its own prompt: what was written for the one left stays in
    // its draft rather than following into the next, whose own draft then fills the emptied composer.
    if (chatId != setup_.chatId) {
        // A dictation belongs to the prompt left behind: its next words must not land in this one.
        if (dictation_->recording() || dictation_->starting()) dictation_->stop();
        // Skipped when the same chat is set again, so a prompt being written is not emptied by a
        // repeated call.
        model_.clear();
    }
    // The comparison above needs the old id, so the new one is stored only now. chatId is moved
    // from after this line, which is why the next call reads setup_.chatId.
    setup_.chatId = std::move(chatId);
    contextControls_->setChat(setup_.chatId);
    model_.loadDraft(std::move(draftKey));
    refresh();
}

void ComposerView::refreshVoice()
{
    const bool active = setup_.voiceActive && setup_.voiceActive();
    const bool canStart = setup_.voiceCanStart && setup_.voiceCanStart();
    const bool dictating = dictation_->recording() || dictation_->starting();
    const bool localChat = setup_.chatId && setup_.chatId->starts_with("offline-");
    // A live conversation keeps the button even when a new one could not be started, so that it
    // can still be ended here. A run, a dictation or a local chat hides it in either case. The
    // test for a local chat looks at the id alone; the workspace's offline mode does not count
    // here.
    voiceButton_->setVisible(!running_ && !dictating && !localChat && (canStart || active));
    voiceButton_->setChat(setup_.chatId);
}

void ComposerView::startDictation()
{
    // Comes before the start, since the callback below feeds its words to the same model through
    // applyTranscript.
    model_.beginDictation();
    editor_->setFocus(Qt::OtherFocusReason);
    // How to end it: the send button (or the spoken send word) stops and sends.
    showNotice(translated("CHAT.VOICE_RECORDING_SEND_HINT"));
    // The recogniser may call back after the view is gone. The guarded pointer turns null then,
    // and the callback leaves before it touches the model.
    const QPointer<ComposerView> self(this);
    dictation_->start(TranslationLanguage::shared()->value(), [self](const std::string& text) {
        if (!self) return;
        // A spoken send word ends dictation and sends what was said before it.
        if (self->model_.applyTranscript(text)) self->stopDictation(true);
    });
    // Only a failure to start is said; one after recording has begun ends dictation quietly.
    if (const auto& key = dictation_->errorKey()) showNotice(translated(*key));
}

// With send set, the dictation ends even if there is nothing to send, because the stop comes
// before submit's own check. Calling submit directly, as Return does, leaves the dictation running
// in that case.
void ComposerView::stopDictation(bool send)
{
    dictation_->stop();
    if (send) submit(true);
}

// The common way out for Return, Tab and the send button; primary is false for Tab alone. The
// model weighs the running state, the key and the stored preference, and its outcome picks the one
// handler that is called.
void ComposerView::submit(bool primary)
{
    // Nothing to send leaves a dictation running; a send takes the prompt as it stands, so words the
    // engine still finishes would arrive after it.
    if ((model_.isTextEmpty() && model_.annotations().empty()) || model_.hasUnfinishedAttachment()) return;
    if (dictation_->recording() || dictation_->starting()) dictation_->stop();
    // Read at each send, so a changed preference holds from the next prompt on. Without user
    // defaults the answer is steer, the same as for a missing or unknown stored value.
    const auto behavior = setup_.defaults ? ComposerPreferences::followUpBehavior(*setup_.defaults)
                                          : ComposerPreferences::FollowUpBehavior::steer;
    const auto send = model_.send(running_, primary, behavior);
    switch (send.outcome) {
    case ComposerModel::SendOutcome::nothing: return;
    case ComposerModel::SendOutcome::submit:
        // This handler is called without data, while steer and queue below are given the text.
        if (setup_.onSubmit) setup_.onSubmit();
        return;
    case ComposerModel::SendOutcome::steer:
        if (setup_.onSteer) setup_.onSteer(send.text);
        return;
    case ComposerModel::SendOutcome::queue:
        if (setup_.onQueue) setup_.onQueue(send.text);
        return;
    }
}

bool ComposerView::handleTab()
{
    // A false answer gives Tab back to the editor. Once the model claims the key it is used up,
    // even if submit then finds nothing to send.
    if (!model_.takesTab(running_)) return false;
    submit(false);
    return true;
}

// The file dialog, drops and pastes all end here, so the permission check stands in one place. A
// missing callback counts as allowed. The model may answer with a message, which is shown as a
// notice.
void ComposerView::addFiles(const QList<QUrl>& files)
{
    if (setup_.fileUploadAllowed && !setup_.fileUploadAllowed()) return showNotice(translated("CHAT.INPUT.PASTE_FILES_NOT_ALLOWED"));
    if (const auto message = model_.addFiles(files, isOffline())) showNotice(*message);
}

std::optional<std::filesystem::path> ComposerView::pastedImageFile(const QImage& image) const
{
    if (image.isNull()) return std::nullopt;
    // A folder of its own for each pasted image lets several carry the same translated name
    // without overwriting each other.
    const auto folder = QDir::temp().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(folder);
    // The translated name must stay one file name.
    auto name = qt(translated("CHAT.INPUT.PASTED_IMAGE_NAME")).remove(QLatin1Char('/')).trimmed();
    // Removing the slashes and outer spaces can leave nothing: a translation of " / " would give a
    // file called just ".png".
    if (name.isEmpty()) name = QStringLiteral("image");
    const auto file = QDir(folder).filePath(name + QStringLiteral(".png"));
    // A failed save gives no path. pasteFiles then has no file to add and answers false.
    if (!image.save(file, "PNG")) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

// True means the paste is dealt with, also when it was refused with a notice; false lets the
// editor insert any plain text the data holds. The refusals for offline and for a running upload
// come first, before the data is looked at.
bool ComposerView::pasteFiles(const QMimeData& data)
{
    if (isOffline()) {
        showNotice(translated("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
        return true;
    }
    if (model_.hasUnfinishedAttachment()) {
        showNotice(translated("CHAT.INPUT.PASTE_WAIT_FOR_UPLOAD"));
        return true;
    }
    QList<QUrl> files;
    for (const auto& url : data.urls())
        if (url.isLocalFile()) files.push_back(url);
    const bool image = data.hasImage();
    if (setup_.fileUploadAllowed && !setup_.fileUploadAllowed()) {
        // Nothing here is a file or an image, so there is nothing to refuse and the editor may
        // treat the paste as text.
        if (files.isEmpty() && !image) return false;
        showNotice(translated("CHAT.INPUT.PASTE_FILES_NOT_ALLOWED"));
        return true;
    }
    // Local files win over image data. Data that offers a picture both as a file address and as
    // pixels is added once, from the file, and keeps its own name.
    if (files.isEmpty() && image) {
        if (const auto file = pastedImageFile(qvariant_cast<QImage>(data.imageData())))
            files.push_back(QUrl::fromLocalFile(QString::fromStdString(file->string())));
    }
    if (files.isEmpty()) return false;
    addFiles(files);
    return true;
}

void ComposerView::setDropTargeted(bool targeted)
{
    dropTargeted_ = targeted;
    // Repaints the box, whose line paintEvent draws wider and in the accent colour while files are
    // over it.
    update();
    if (dropLabel_) {
        // Set on each call and not once in the constructor, so the badge follows a change of
        // language.
        dropText_->setText(qt(translated("CHAT.INPUT.DROP_FILES_HERE")));
        placeDropLabel();
        dropLabel_->setVisible(targeted);
    }
}

void ComposerView::placeDropLabel()
{
    // The size must be settled first, as the next line centres by it. A box of 600 by 100 has its
    // centre at (299, 49) and a badge of 120 by 32 at (59, 15), so the badge goes to (240, 34).
    // raise then keeps it above the editor and the row.
    dropLabel_->adjustSize();
    dropLabel_->move(rect().center() - dropLabel_->rect().center());
    dropLabel_->raise();
}

void ComposerView::paintEvent(QPaintEvent*)
{
    // The box: the window's colour inside a line of the separator colour, or a wider accent one while files
    // are dragged over it. Drawn rather than a frame, so the wider line moves nothing inside.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = dropTargeted_ ? 2 : 1;
    painter.setPen(QPen(palette().color(dropTargeted_ ? QPalette::Highlight : QPalette::Mid), width));
    painter.setBrush(palette().color(QPalette::Window));
    // A pen is drawn centred on its path, so the rectangle is inset by half the line. A width of 2
    // moves it in by 1 and a width of 1 by 0.5, and the line's outer edge meets the widget's edge
    // both times.
    painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 14, 14);
}

void ComposerView::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (dropLabel_) placeDropLabel();
    fitPlanLabel();
}

void ComposerView::dragEnterEvent(QDragEnterEvent* event)
{
    // The box takes file addresses: a link dragged from a web page is no file.
    const auto urls = event->mimeData()->urls();
    // none_of is also true for an empty list, so dragged text without addresses is left alone too.
    // As the event is not accepted, Qt sends no drop to the box for it.
    if (std::none_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) return;
    setDropTargeted(true);
    event->acceptProposedAction();
}

void ComposerView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QFrame::dragLeaveEvent(event);
}

void ComposerView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event when a drag ends in a drop, so the highlight has to be taken back
    // here.
    setDropTargeted(false);
    event->acceptProposedAction();
    loadDroppedFiles(*event->mimeData());
}

void ComposerView::loadDroppedFiles(const QMimeData& data)
{
    // Every dropped file address goes on, as a pasted one does: what gives no file's data (a folder,
    // a socket) fails in its own chip. What is no file address (a web link) is skipped, and an empty
    // drop still goes on to the check.
    QList<QUrl> files;
    for (const auto& url : data.urls())
        if (url.isLocalFile()) files.push_back(url);
    addFiles(files);
}

void ComposerView::previewAttachment(const std::shared_ptr<ComposerAttachment>& attachment)
{
    // The desktop's viewer stands in for a quick look at the file.
    model_.previewFile(attachment, [](const std::filesystem::path& file) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    });
}

void ComposerView::retryUpload(const std::shared_ptr<ComposerAttachment>& attachment)
{
    if (attachment) model_.retryAttachment(attachment->id());
}

void ComposerView::hideEvent(QHideEvent* event)
{
    model_.saveDraft();
    QFrame::hideEvent(event);
}

void ComposerView::openCloudPicker(bool perFile)
{
    // Only sets the flag; the model's signal then leads to presentCloudPicker, which makes the
    // sheet.
    if (perFile) model_.setShowsRepeatPicker(true);
    else model_.setShowsFilePicker(true);
}

// Brings one of the two pickers in line with its flag in the model. A cleared flag closes an open
// sheet; a set flag opens one unless it is open already. The handlers at the end clear the flag
// when the sheet goes, whoever closed it.
void ComposerView::presentCloudPicker(bool perFile)
{
    auto& open = perFile ? repeatPicker_ : filePicker_;
    // Captures the model and not the view, because it may run after the view is gone.
    const auto clearFlag = [model = &model_, perFile] {
        if (perFile) model->setShowsRepeatPicker(false);
        else model->setShowsFilePicker(false);
    };
    if (!(perFile ? model_.showsRepeatPicker() : model_.showsFilePicker())) {
        if (open) open->close();
        return;
    }
    if (open) return;
    // Without cloud files there is no sheet whose closing would reset the flag, so it is cleared
    // at once.
    if (!setup_.cloudFiles) return clearFlag();
    // The per-document choice replaces the whole list when it is confirmed, so the sheet starts
    // with the documents chosen before; otherwise they would be lost. Ordinary cloud files are
    // added to what is there and need no preselection.
    std::vector<CloudFileRecord> preselected = perFile ? model_.repeatDocuments() : std::vector<CloudFileRecord>{};
    auto* sheet = new CloudFilePickerSheet(
        std::make_unique<CloudFilePickerModel>(setup_.cloudFiles, perFile, std::move(preselected)),
        translated(perFile ? "CHAT.PROCESS_PER_FILE" : "CHAT.SELECT_EXISTING_FILES"), [this](std::string_view key) { return translated(key); },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->model().setFetch(setup_.cloudCopy);
    // The desktop's viewer stands in for a quick look at the file.
    connect(sheet, &CloudFilePickerSheet::previewReady, this,
            [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); });
    connect(sheet, &CloudFilePickerSheet::selected, this, [this, perFile](const std::vector<CloudFileRecord>& records) {
        // Asked again when the choice arrives, since the permission may have changed while the
        // sheet was open. If uploads are no longer allowed, the per-document list is emptied, and
        // ordinary files are ignored.
        const auto allowed = !setup_.fileUploadAllowed || setup_.fileUploadAllowed();
        if (perFile) model_.setRepeatDocuments(allowed ? records : std::vector<CloudFileRecord>{});
        else if (allowed) model_.addCloudFiles(records);
    });
    // The model as the context: the picker, a child of the window, may outlive this view.
    connect(sheet, &QDialog::finished, &model_, clearFlag);
    // Covers a sheet deleted along with its window without having finished. After a normal close
    // it clears the flag a second time, which changes nothing.
    connect(sheet, &QObject::destroyed, &model_, clearFlag);
    // Remembered before it is shown, so another signal with the flag still set finds the sheet and
    // makes no second one.
    open = sheet;
    // open returns at once and does not wait for the user; the choice arrives through the signals
    // connected above.
    sheet->open();
}

void ComposerView::buildAttachMenu()
{
    attachMenu_->clear();
    attachMenu_->addAction(symbolIcon("arrow.up.doc"), qt(translated("CHAT.UPLOAD_FILES")), this, [this] {
        const auto files = QFileDialog::getOpenFileUrls(this, qt(translated("CHAT.UPLOAD_FILES")));
        // A cancelled dialog gives an empty list, which must not reach addFiles and its checks.
        if (!files.isEmpty()) addFiles(files);
    });
    if (setup_.cloudFiles)
        attachMenu_->addAction(symbolIcon("folder"), qt(translated("CHAT.SELECT_EXISTING_FILES")), this, [this] { openCloudPicker(false); });
    // Choosing a file in this submenu removes it. The action keeps the id and not a place in the
    // list, so it still means the same file if the list changes while the menu is open.
    if (!model_.attachments().empty()) {
        auto* manage = attachMenu_->addMenu(symbolIcon("folder.badge.gearshape"), qt(translated("CHAT.MANAGE_FILES")));
        for (const auto& attachment : model_.attachments())
            manage->addAction(symbolIcon("checkmark.circle.fill"), plainMenuTitle(qt(attachment->name())), this,
                              [this, id = attachment->id()] { model_.removeAttachment(id); });
    }
    // Working through documents one by one needs cloud files and a model that is not local. When
    // no model is known the entry is still offered.
    const auto model = setup_.chatModel ? setup_.chatModel() : std::nullopt;
    if (setup_.cloudFiles && !(model && model->isLocal)) {
        auto* perFile = attachMenu_->addAction(symbolIcon("repeat"), qt(translated("CHAT.PROCESS_PER_FILE")), this,
                                               [this] { openCloudPicker(true); });
        perFile->setToolTip(qt(translated("CHAT.PROCESS_PER_FILE_TOOLTIP")));
    }
}

// Takes both strips down and builds them again from the model. The chips keep no state of their
// own, so any change to the files, an upload's progress included, is shown by a fresh set.
void ComposerView::rebuildStrips()
{
    clearLayout(repeatLayout_);
    for (const auto& record : model_.repeatDocuments()) {
        auto* chip = chipFrame(repeatStrip_, QStringLiteral("rgba(10, 132, 255, 30)"));
        chip->setToolTip(qt(translated("CHAT.PROCESS_PER_FILE_TOOLTIP")));
        auto* layout = static_cast<QHBoxLayout*>(chip->layout());
        auto* symbol = new QLabel(chip);
        showSymbol(symbol, "repeat", 14);
        layout->addWidget(symbol);
        layout->addWidget(new QLabel(elided(record.name, fontMetrics()), chip));
        auto* remove = chipButton("xmark.circle.fill", chip, "removeDocument");
        remove->setToolTip(qt(translated("COMMON.DELETE")));
        remove->setAccessibleName(qt(translated("COMMON.DELETE") + " " + record.name));
        connect(remove, &QToolButton::clicked, this, [this, id = record.id] { model_.removeRepeatDocument(id); });
        layout->addWidget(remove);
        repeatLayout_->addWidget(chip);
    }
    // clearLayout removes the stretch with the chips, so it is added anew each time, behind the
    // last chip.
    repeatLayout_->addStretch(1);
    // Hides the whole row with its scroll area. Hiding the strip alone would leave an empty band
    // 34 high above the editor.
    repeatStrip_->parentWidget()->parentWidget()->parentWidget()->setVisible(!model_.repeatDocuments().empty());

    clearLayout(attachmentLayout_);
    const auto& attachments = model_.attachments();
    const auto shown = ComposerModel::shownChipCount(attachments.size(), showsAllChips_);
    for (int i = 0; i < shown; ++i) {
        const auto& attachment = attachments[static_cast<std::size_t>(i)];
        auto* chip = chipFrame(attachmentStrip_, QStringLiteral("rgba(128, 128, 128, 40)"));
        auto* layout = static_cast<QHBoxLayout*>(chip->layout());
        const auto viewKey = attachment->isImage() ? "MESSAGE.CLICK_TO_VIEW_IMAGE" : "MESSAGE.CLICK_TO_VIEW_FILE";
        // A failed upload says why in the tooltip, in place of the hint about viewing the file.
        chip->setToolTip(qt(attachment->error().value_or(translated(viewKey))));
        // The error is tested before the finished state, so a failed upload shows the triangle
        // whatever else holds. A file still on its way has no use for the label, which is deleted
        // in favour of the ring.
        auto* statusLabel = new QLabel(chip);
        statusLabel->setObjectName(QStringLiteral("status"));
        if (attachment->error())
            statusLabel->setPixmap(symbolPixmap("exclamationmark.triangle.fill", 14,
                                                Appearance::tone(Appearance::Tone::error, palette()), devicePixelRatioF()));
        else if (attachment->isFinished()) showSymbol(statusLabel, attachment->isImage() ? "photo" : "doc", 14);
        if (attachment->error() || attachment->isFinished()) layout->addWidget(statusLabel);
        else {
            // The upload's share done, as a small ring.
            delete statusLabel;
            layout->addWidget(new UploadRing(attachment->progress(), chip));
        }
        auto* name = new QToolButton(chip);
        name->setObjectName(QStringLiteral("attachmentName"));
        name->setText(plainMenuTitle(elided(attachment->name(), fontMetrics())));
        name->setAutoRaise(true);
        // The name opens the preview, so it can be pressed only once the file is uploaded and
        // without an error.
        name->setEnabled(attachment->uploaded() && !attachment->error());
        name->setAccessibleDescription(qt(translated(viewKey)));
        connect(name, &QToolButton::clicked, this, [this, attachment] { previewAttachment(attachment); });
        layout->addWidget(name);
        // With an error code, exists reports trouble in place of throwing, and a file that cannot
        // be checked counts as missing. Retry is offered only for a failed upload whose local file
        // is still there to be sent again.
        std::error_code error;
        if (attachment->error() && std::filesystem::exists(attachment->file(), error)) {
            auto* retry = chipButton("arrow.clockwise", chip, "retryUpload");
            retry->setToolTip(qt(translated("CHAT.INPUT.RETRY_UPLOAD")));
            retry->setAccessibleName(retry->toolTip());
            connect(retry, &QToolButton::clicked, this, [this, attachment] { retryUpload(attachment); });
            layout->addWidget(retry);
        }
        auto* remove = chipButton("xmark.circle.fill", chip, "removeAttachment");
        remove->setToolTip(qt(translated(attachment->error() ? "CHAT.INPUT.REMOVE_FAILED_UPLOAD" : "COMMON.DELETE")));
        remove->setAccessibleName(remove->toolTip());
        connect(remove, &QToolButton::clicked, this, [this, id = attachment->id()] { model_.removeAttachment(id); });
        layout->addWidget(remove);
        attachmentLayout_->addWidget(chip);
    }
    // No title means there is nothing to expand or fold, and the toggle is hidden.
    const auto toggle = model_.chipToggleTitle(showsAllChips_);
    chipToggle_->setText(qt(toggle.value_or(std::string())));
    chipToggle_->setVisible(toggle.has_value());
    attachmentLayout_->addStretch(1);
    attachmentStrip_->parentWidget()->parentWidget()->parentWidget()->setVisible(!attachments.empty());
}

// Sets the whole row from the model, the run flag and the dictation, and keeps nothing from the
// last call. It may therefore be called on any change and in any order. Texts are set again each
// time because a change of language also arrives here.
void ComposerView::refresh()
{
    const auto blank = model_.isTextEmpty();
    const auto unfinished = model_.hasUnfinishedAttachment();
    const auto uploadAllowed = !setup_.fileUploadAllowed || setup_.fileUploadAllowed();
    attachButton_->setVisible(!isOffline() && uploadAllowed);
    attachButton_->setToolTip(qt(translated("CHAT.INPUT.ATTACHMENT_TOOLTIP")));
    attachButton_->setAccessibleName(attachButton_->toolTip());

    contextControls_->refresh();
    editor_->setPlaceholderText(qt(translated("CHAT.INPUT.PLACEHOLDER_QUESTION")));
    editor_->setAccessibleName(qt(translated("CHAT.INPUT.LABEL")));

    stopButton_->setVisible(running_);
    stopButton_->setToolTip(qt(translated("PENDING_MESSAGE.STOP_GENERATION")));
    stopButton_->setAccessibleName(stopButton_->toolTip());
    const bool dictating = dictation_->recording() || dictation_->starting();
    // While dictating, the button is the way to stop, so it stays even though the first recognised
    // words fill the editor. Otherwise it is offered only for an empty prompt without annotations
    // and with no run going.
    micButton_->setVisible(dictating || (blank && model_.annotations().empty() && !running_));
    micButton_->setIcon(symbolIcon(dictating ? "stop.circle" : dictation_->permissionDenied() ? "mic.slash" : "mic"));
    // Stopping a recording is one of the row's larger controls, as stop and send are.
    micButton_->setIconSize(dictating ? QSize(largeSymbol, largeSymbol) : QSize(18, 18));
    micButton_->setToolTip(qt(translated(dictating                        ? "CHAT.STOP_RECORDING"
                                         : dictation_->permissionDenied() ? "CHAT.MICROPHONE_PERMISSION_REQUIRED"
                                                                          : "CHAT.START_VOICE_RECORDING")));
    micButton_->setAccessibleName(micButton_->toolTip());
    refreshVoice();
    // Steering or queueing needs a run and some text. Annotations alone do not bring the menu up,
    // as its entries pass on the text.
    sendOptionsButton_->setVisible(running_ && !blank);
    sendOptionsButton_->setToolTip(qt(translated("DESKTOP_COMPOSER.SEND_OPTIONS")));
    sendOptionsButton_->setAccessibleName(sendOptionsButton_->toolTip());

    sendButton_->setEnabled(model_.canSend());
    // In the accent colour once something can be sent, else in the secondary colour.
    sendButton_->setIcon(tintedSymbolIcon("arrow.up.circle.fill",
                                          palette().color(model_.canSend() ? QPalette::Highlight : QPalette::PlaceholderText)));
    // The first that applies wins: a file still uploading is named before a dictation, and a
    // dictation before a run.
    const char* tip = unfinished ? "CHAT.INPUT.WAIT_FOR_FILES"
                      : dictating ? "CHAT.STOP_AND_SEND"
                      : running_  ? "LOCAL.STEER"
                                  : "CHAT.SEND_PROMPT";
    sendButton_->setToolTip(qt(translated(tip)));
    sendButton_->setAccessibleName(qt(translated(running_ ? "LOCAL.STEER" : "CHAT.SEND_PROMPT")));
    // The row's controls are settled: the plan switch's label follows the room they leave.
    fitPlanLabel();
}

void ComposerView::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Tinted symbols take their colours from the palette: a change of appearance draws them again.
    if (event->type() == QEvent::PaletteChange) refresh();
}

void ComposerView::fitPlanLabel()
{
    // A resize or a change in the workspace's models may lead here at any time, so the row and its
    // controls are checked first.
    if (!controlRow_ || !contextControls_) return;
    // The callback answers whether the row still fits when the label takes the extra width. A box
    // 400 wide with margins of 12 has 376 to give: a row needing at least 340 fits with 30 more,
    // but not with 40.
    contextControls_->fitPlanLabel([this](int extraWidth) {
        // The layout caches its minimum size. Dropping the cache makes the next line measure the
        // controls as they are now, after some were shown, hidden or relabelled.
        controlRow_->invalidate();
        const auto margins = layout()->contentsMargins();
        return controlRow_->minimumSize().width() + extraWidth <= width() - margins.left() - margins.right();
    });
}

} // namespace Korvane
