// How the tracked-changes view steps between versions and edits, exports or reworks the shown one.

#include "Korvane/Messages/TrackedChangesView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/MessageExportSheet.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Messages/QuickEditPrompts.h"
#include "Korvane/Messages/RichCopy.h"
#include "Korvane/Messages/TrackedChanges.h"
#include "Korvane/Messages/TrackedChangesText.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Widgets/RoundedEditorFrame.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Builds the whole screen once and from then on drives it from a few fields: the messages, the
// chosen index and the flags for running, saving, editing and showing changes. Setters and button
// handlers change a field and then call refresh, which sets the header and buttons anew and ends
// in updateBody for the text. An unset index stands for the latest version, so code that needs a
// version goes through currentIndex or shown. Sending, saving, exporting, restoring and closing
// are left to the callbacks in m_services, which are tested before they are called.
QString translated(std::string_view key, const TranslationParameters& values = {})
{
    return QString::fromStdString(values.empty() ? L10n::shared().text(key) : L10n::shared().text(key, values));
}

QIcon themed(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget)
{
    return themeIcon(QString::fromLatin1(name), fallback, widget->style());
}

QToolButton* toolButton(QWidget* parent, const char* objectName, QIcon icon, const QString& help)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setToolTip(help);
    // With an icon and no text, the button gives a screen reader nothing to say, so the help text
    // serves as its name too.
    button->setAccessibleName(help);
    return button;
}

// Builds on toolButton, so the label is also the tooltip and the accessible name until a caller
// sets another tooltip, as happens for m_copy.
QToolButton* labelledButton(QWidget* parent, const char* objectName, QIcon icon, const QString& label)
{
    auto* button = toolButton(parent, objectName, std::move(icon), label);
    button->setText(label);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

// The finder starts at 0 and gives -1 past the end, so the number of successful steps is the
// number of user-perceived characters: an accented letter made of two code points counts once, and
// an empty text gives 0.
int graphemeCount(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) ++count;
    return count;
}

} // namespace

// Leaves visibility, enabling and version texts to the refresh at its end, which touches nearly
// all member widgets; they must therefore exist before anything here can set off a refresh.
TrackedChangesView::TrackedChangesView(std::string chatId, Services services, QWidget* parent)
    : QWidget(parent), m_chatId(std::move(chatId)), m_services(std::move(services))
{
    setObjectName(QStringLiteral("trackedChanges"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // An empty chat: the symbol over its title, in the middle of the screen.
    m_placeholder = new QWidget(this);
    auto* empty = new QVBoxLayout(m_placeholder);
    empty->addStretch(1);
    auto* symbol = new QLabel(m_placeholder);
    symbol->setObjectName(QStringLiteral("trackedChangesEmptySymbol"));
    // A pixmap has its ink baked in, unlike text drawn by palette role, so it is drawn again for a
    // new palette. The label is captured by value because the function outlives the constructor.
    const auto drawSymbol = [symbol] {
        symbol->setPixmap(symbolPixmap("text.badge.checkmark", 40, Appearance::secondaryInk(symbol->palette()),
                                       symbol->devicePixelRatioF()));
    };
    drawSymbol();
    Appearance::followPalette(symbol, drawSymbol);
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto* placeholder = new QLabel(translated("CHAT.NEW_CHAT"), m_placeholder);
    placeholder->setObjectName(QStringLiteral("trackedChangesEmpty"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(placeholder);
    empty->addStretch(1);
    outer->addWidget(m_placeholder, 1);

    // Shares the window with m_placeholder: refresh shows exactly one of the two, depending on
    // whether there is a version.
    m_content = new QWidget(this);
    outer->addWidget(m_content, 1);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header: title row, prompt row, action row.
    auto* header = new QWidget(m_content);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 12, 24, 12);
    headerColumn->setSpacing(8);
    column->addWidget(header);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("trackedChangesTitle"));
    QFont headline = m_title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    m_title->setFont(headline);
    titleRow->addWidget(m_title);
    m_changesNote = new QLabel(translated("CHAT.TRACKED_CHANGES.CHANGES_MARKED"), header);
    m_changesNote->setObjectName(QStringLiteral("changesNote"));
    m_changesNote->setFont(calloutFont(m_changesNote->font()));
    // The accent by role, not a copied colour, so the note follows a change of appearance.
    m_changesNote->setForegroundRole(QPalette::Highlight);
    titleRow->addWidget(m_changesNote);
    titleRow->addStretch(1);
    m_clock = new QLabel(header);
    m_clock->setObjectName(QStringLiteral("versionTime"));
    // In the secondary ink, drawn again in a new appearance's.
    const auto drawClock = [clock = m_clock] {
        clock->setPixmap(
            symbolPixmap("clock", 16, Appearance::secondaryInk(clock->palette()), clock->devicePixelRatioF()));
    };
    drawClock();
    Appearance::followPalette(m_clock, drawClock);
    titleRow->addWidget(m_clock);
    m_previous = toolButton(header, "previousVersion", themed("go-previous-symbolic", QStyle::SP_ArrowBack, this),
                            translated("CHAT.TRACKED_CHANGES.PREVIOUS_VERSION"));
    m_next = toolButton(header, "nextVersion", themed("go-next-symbolic", QStyle::SP_ArrowForward, this),
                        translated("CHAT.TRACKED_CHANGES.NEXT_VERSION"));
    m_latest = toolButton(header, "latestVersion", themed("go-last-symbolic", QStyle::SP_MediaSkipForward, this),
                          translated("CHAT.TRACKED_CHANGES.GO_TO_LATEST_VERSION"));
    auto* close = toolButton(header, "closeTrackedChanges", themed("window-close-symbolic", QStyle::SP_TitleBarCloseButton, this),
                             translated("COMMON.CLOSE"));
    // Ctrl+[ and Ctrl+] step while the screen has the keyboard, as its buttons do.
    auto* back = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), this, this, &TrackedChangesView::showPrevious);
    auto* forward = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), this, this, &TrackedChangesView::showNext);
    back->setContext(Qt::WidgetWithChildrenShortcut);
    forward->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_previous, &QToolButton::clicked, this, &TrackedChangesView::showPrevious);
    connect(m_next, &QToolButton::clicked, this, &TrackedChangesView::showNext);
    connect(m_latest, &QToolButton::clicked, this, &TrackedChangesView::showLatest);
    connect(close, &QToolButton::clicked, this, [this] {
        // The view does not close itself; without this callback the button does nothing.
        if (m_services.onClose) m_services.onClose();
    });
    for (auto* button : {m_previous, m_next, m_latest, close}) titleRow->addWidget(button);
    headerColumn->addLayout(titleRow);

    auto* promptRow = new QHBoxLayout;
    promptRow->setSpacing(6);
    m_prompt = new QLabel(header);
    m_prompt->setObjectName(QStringLiteral("versionPrompt"));
    // QLabel guesses the format by default, so a prompt containing tags could be drawn as rich
    // text instead of as typed.
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    m_prompt->setForegroundRole(QPalette::PlaceholderText);
    // Room for two lines, the rest being cut off: with a line spacing of 17 pixels the limit is 17
    // * 2 + 2 = 36. The full text is reached through the tooltip or m_fullPrompt.
    m_prompt->setMaximumHeight(m_prompt->fontMetrics().lineSpacing() * 2 + 2);
    m_prompt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    promptRow->addWidget(m_prompt, 1, Qt::AlignTop);
    m_fullPrompt = toolButton(header, "fullPrompt", themed("view-fullscreen-symbolic", QStyle::SP_TitleBarMaxButton, this),
                              translated("CHAT.TRACKED_CHANGES.VIEW_FULL_PROMPT"));
    connect(m_fullPrompt, &QToolButton::clicked, this, [this] {
        // Asked for at the click, since the shown version may have changed many times since the
        // button was connected.
        const ChatMessage* version = shown();
        if (!version) return;
        // The whole prompt in a small popup beside the button, selectable.
        auto* popup = new QDialog(this, Qt::Popup);
        popup->setObjectName(QStringLiteral("fullPromptPopup"));
        // The view is the parent, so without this each opened popup would stay in memory until the
        // view itself goes.
        popup->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(popup);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(8);
        auto* heading = new QLabel(translated("CHAT.TRACKED_CHANGES.FULL_PROMPT"), popup);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        // Selectable and scrolling by itself; long words wrap too.
        auto* prompt = new QPlainTextEdit(QString::fromStdString(version->prompt), popup);
        prompt->setObjectName(QStringLiteral("fullPromptText"));
        prompt->setReadOnly(true);
        prompt->setFrameShape(QFrame::NoFrame);
        prompt->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        prompt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        prompt->viewport()->setAutoFillBackground(false);
        layout->addWidget(heading);
        layout->addWidget(prompt, 1);
        popup->resize(480, 320);
        // Lines up the right edges of popup and button: for a button 28 wide the popup starts at
        // 28 - 480 = -452 and ends at 28. The 480 must stay equal to the width given to resize.
        popup->move(m_fullPrompt->mapToGlobal(QPoint(m_fullPrompt->width() - 480, m_fullPrompt->height())));
        popup->show();
    });
    promptRow->addWidget(m_fullPrompt, 0, Qt::AlignTop);
    headerColumn->addLayout(promptRow);

    // The action row: one set while reading, another while editing.
    m_actions = new QWidget(header);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(12);
    m_changesToggle = labelledButton(m_actions, "changesToggle", themed("format-text-underline-symbolic", QStyle::SP_FileDialogDetailedView, this),
                                     translated("CHAT.TRACKED_CHANGES.CHANGES"));
    m_changesToggle->setCheckable(true);
    // Checked before toggled is connected: the other way round, the signal would run
    // setShowChanges and refresh while m_copy and later widgets have not been created.
    m_changesToggle->setChecked(true);
    connect(m_changesToggle, &QToolButton::toggled, this, &TrackedChangesView::setShowChanges);
    m_copy = labelledButton(m_actions, "copyVersion", themed("edit-copy-symbolic", QStyle::SP_FileDialogContentsView, this),
                            translated("CHAT.TRACKED_CHANGES.COPY"));
    m_copy->setToolTip(translated("CHAT.TRACKED_CHANGES.COPY_RESPONSE"));
    connect(m_copy, &QToolButton::clicked, this, [this] {
        // The version's own Markdown is copied, also while changes are marked, so removed words do
        // not come along.
        if (const ChatMessage* version = shown()) copyMarkdownToPasteboard(QString::fromStdString(version->response));
    });
    m_export = labelledButton(m_actions, "exportVersion", themed("document-send-symbolic", QStyle::SP_DialogSaveButton, this),
                              translated("MESSAGE.EXPORT"));
    m_exportMenu = new QMenu(m_export);
    const struct {
        HistoryExportFormat format;
        const char* key;
        std::string_view symbol;
    } formats[] = {
        {HistoryExportFormat::word, "MESSAGE.EXPORT_TO_WORD", "doc.richtext"},
        {HistoryExportFormat::powerpoint, "MESSAGE.EXPORT_TO_POWERPOINT", "rectangle.on.rectangle"},
        {HistoryExportFormat::pdf, "MESSAGE.EXPORT_TO_PDF", "doc.text"},
    };
    for (const auto& [format, key, symbol] : formats) {
        // The init-capture copies the format into the handler, which runs long after this local
        // table is gone.
        auto* item = m_exportMenu->addAction(translated(key), this, [this, format = format] { requestExport(format); });
        item->setIcon(symbolIcon(symbol, style()));
        // The symbol name doubles as the item's object name. Its length is passed along because a
        // string_view need not end in a null character.
        item->setObjectName(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    }
    m_export->setMenu(m_exportMenu);
    // A click opens the menu at once, which is why the button has no clicked handler; the work is
    // done by the menu's items.
    m_export->setPopupMode(QToolButton::InstantPopup);
    m_edit = labelledButton(m_actions, "editVersion", themed("document-edit-symbolic", QStyle::SP_FileDialogDetailedView, this),
                            translated("COMMON.EDIT"));
    connect(m_edit, &QToolButton::clicked, this, &TrackedChangesView::startEditing);
    m_quickEditsButton = labelledButton(m_actions, "quickEdits", themed("preferences-system-symbolic", QStyle::SP_FileDialogListView, this),
                                        translated("CHAT.TRACKED_CHANGES.QUICK_EDITS"));
    m_quickEdits = new QMenu(m_quickEditsButton);
    buildQuickEdits();
    m_quickEditsButton->setMenu(m_quickEdits);
    m_quickEditsButton->setPopupMode(QToolButton::InstantPopup);
    m_restore = labelledButton(m_actions, "restoreVersion", themed("document-revert-symbolic", QStyle::SP_BrowserReload, this),
                               translated("CHAT.TRACKED_CHANGES.RESTORE_HERE"));
    m_restore->setToolTip(translated("CHAT.TRACKED_CHANGES.RESTORE_TO_THIS_POINT"));
    connect(m_restore, &QToolButton::clicked, this, [this] {
        // The host receives the zero-based index, not the number in the title: with version 2 of 5
        // shown it gets 1.
        if (const auto index = currentIndex(); index && m_services.onRestore) m_services.onRestore(*index);
    });
    for (auto* button : {m_changesToggle, m_copy, m_export, m_edit, m_quickEditsButton, m_restore}) actions->addWidget(button);
    actions->addStretch(1);
    headerColumn->addWidget(m_actions);

    // Takes turns with m_actions in the same column: refresh shows this row while m_editing is set
    // and the other one otherwise.
    m_editActions = new QWidget(header);
    auto* editActions = new QHBoxLayout(m_editActions);
    editActions->setContentsMargins(0, 0, 0, 0);
    editActions->setSpacing(12);
    m_save = new QPushButton(themed("document-save-symbolic", QStyle::SP_DialogSaveButton, this), translated("COMMON.SAVE"), m_editActions);
    m_save->setObjectName(QStringLiteral("saveVersion"));
    makeProminent(m_save);
    // The shortcut also fires while no text is being edited or a save is under way; saveEdit
    // itself turns those cases away.
    auto* saveKey = new QShortcut(QKeySequence::Save, this, this, &TrackedChangesView::saveEdit);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_save, &QPushButton::clicked, this, &TrackedChangesView::saveEdit);
    m_cancel = new QPushButton(translated("COMMON.CANCEL"), m_editActions);
    m_cancel->setObjectName(QStringLiteral("cancelEdit"));
    connect(m_cancel, &QPushButton::clicked, this, &TrackedChangesView::cancelEditing);
    editActions->addWidget(m_save);
    editActions->addWidget(m_cancel);
    editActions->addStretch(1);
    headerColumn->addWidget(m_editActions);

    auto* divider = new QFrame(m_content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    // The body: at most 860 wide, centred.
    auto* scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("trackedChangesBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent, because setWidget below hands it to the scroll area, which then
    // owns it.
    auto* page = new QWidget;
    auto* centred = new QHBoxLayout(page);
    centred->setContentsMargins(24, 24, 24, 24);
    auto* bodyWidget = new QWidget(page);
    bodyWidget->setMaximumWidth(860);
    auto* body = new QVBoxLayout(bodyWidget);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    // The stretches have factor 0 against 1 for the body, so the body grows first and they share
    // what remains beyond its maximum: of 1000 pixels of room it takes 860 and about 70 are left
    // on each side.
    centred->addStretch(0);
    centred->addWidget(bodyWidget, 1);
    centred->addStretch(0);
    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("versionEditor"));
    m_editor->setFont(monospacedFont());
    m_editor->setMinimumHeight(420);
    m_editor->setAccessibleName(translated("CHAT.TRACKED_CHANGES.RESPONSE"));
    m_editorFrame = new RoundedEditorFrame(m_editor, 3, bodyWidget);
    m_editorFrame->setObjectName(QStringLiteral("versionEditorFrame"));
    // A version being written: a small busy indicator, then the text in the secondary style.
    m_generating = new QWidget(bodyWidget);
    m_generating->setObjectName(QStringLiteral("versionGenerating"));
    auto* generatingRow = new QHBoxLayout(m_generating);
    generatingRow->setContentsMargins(0, 0, 0, 0);
    generatingRow->setSpacing(8);
    auto* indicator = new QProgressBar(m_generating);
    indicator->setObjectName(QStringLiteral("versionGeneratingIndicator"));
    // An equal minimum and maximum of 0 puts the bar in its busy state, moving without a
    // percentage.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(28, 8);
    auto* generatingText = new QLabel(translated("CHAT.TRACKED_CHANGES.GENERATING_RESPONSE"), m_generating);
    generatingText->setObjectName(QStringLiteral("versionGeneratingText"));
    generatingText->setForegroundRole(QPalette::PlaceholderText);
    generatingRow->addWidget(indicator, 0, Qt::AlignVCenter);
    generatingRow->addWidget(generatingText, 0, Qt::AlignVCenter);
    generatingRow->addStretch(1);
    m_markdown = new MarkdownView(bodyWidget, m_services.formulas);
    m_markdown->setObjectName(QStringLiteral("versionMarkdown"));
    m_changes = new MarkdownTextView(MarkdownTextView::Wrapping::wrap, bodyWidget);
    m_changes->setObjectName(QStringLiteral("versionChanges"));
    // All four sit in the same column, and updateBody shows one at a time. The list's type is
    // spelled out because the widgets have different pointer types, from which no common one can
    // be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_editorFrame, m_generating, m_markdown, m_changes})
        body->addWidget(widget);
    body->addStretch(1);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);

    // The marked text's tones are those of the palette it was written in; a new appearance rewrites it.
    Appearance::followPalette(this, [this] {
        if (shown()) updateBody();
    });
    refresh();
}

// Fills one submenu per kind of edit. In the first three tables the left string goes into the
// prompt and the right one is the key of the visible label, so translating the menu leaves the
// prompt's wording alone. Handlers look up the shown version when triggered, so the menu need not
// be rebuilt when the version changes. Choosing "korter", for example, sends the text that
// QuickEditPrompts::length makes from the current response and that word, without tool settings.
void TrackedChangesView::buildQuickEdits()
{
    const auto submenu = [this](const char* titleKey) { return m_quickEdits->addMenu(translated(titleKey)); };
    QMenu* length = submenu("CHAT.TRACKED_CHANGES.LENGTH");
    const std::pair<const char*, const char*> lengths[] = {
        {"veel korter", "CHAT.TRACKED_CHANGES.MUCH_SHORTER"}, {"korter", "CHAT.TRACKED_CHANGES.SHORTER"},
        {"langer", "CHAT.TRACKED_CHANGES.LONGER"}, {"veel langer", "CHAT.TRACKED_CHANGES.MUCH_LONGER"}};
    for (const auto& [value, key] : lengths)
        length->addAction(translated(key), this, [this, value = std::string(value)] {
            if (const ChatMessage* version = shown()) quickEdit(QuickEditPrompts::length(version->response, value), {});
        });
    QMenu* difficulty = submenu("CHAT.TRACKED_CHANGES.DIFFICULTY");
    const std::pair<const char*, const char*> levels[] = {{"makkelijker", "CHAT.TRACKED_CHANGES.MAKE_EASIER"},
                                                          {"moeilijker", "CHAT.TRACKED_CHANGES.MAKE_HARDER"}};
    for (const auto& [value, key] : levels)
        difficulty->addAction(translated(key), this, [this, value = std::string(value)] {
            if (const ChatMessage* version = shown()) quickEdit(QuickEditPrompts::difficulty(version->response, value), {});
        });
    QMenu* style = submenu("CHAT.TRACKED_CHANGES.WRITING_STYLE");
    const std::pair<const char*, const char*> styles[] = {
        {"formeel", "CHAT.TRACKED_CHANGES.FORMAL"},       {"informeel", "CHAT.TRACKED_CHANGES.INFORMAL"},
        {"vriendelijk", "CHAT.TRACKED_CHANGES.FRIENDLY"}, {"neutraal", "CHAT.TRACKED_CHANGES.NEUTRAL"},
        {"humoristisch", "CHAT.TRACKED_CHANGES.HUMOROUS"}};
    for (const auto& [value, key] : styles)
        style->addAction(translated(key), this, [this, value = std::string(value)] {
            if (const ChatMessage* version = shown()) quickEdit(QuickEditPrompts::style(version->response, value), {});
        });
    QMenu* verification = submenu("CHAT.TRACKED_CHANGES.VERIFICATION");
    for (const auto& tool : QuickEditPrompts::AccuracyTool::all) {
        // An entry with a key gets a translated title; one without a key is shown under its own
        // name.
        const QString title = tool.key ? translated(*tool.key) : QString::fromUtf8(tool.name.data(), qsizetype(tool.name.size()));
        // Unlike the other kinds this one sends a tool setting along: a map with one entry, the
        // entry's setting name with the value "enabled". Both names are copied into strings that
        // the handler owns.
        verification->addAction(title, this, [this, name = std::string(tool.tool), setting = std::string(tool.setting)] {
            if (const ChatMessage* version = shown())
                quickEdit(QuickEditPrompts::accuracy(version->response, name), {{setting, DesktopCore::AnyValue("enabled")}});
        });
    }
}

// Tests busy again although refresh disables the button, because a menu that was already open when
// a run began can still be clicked. No state changes here; a resulting version is shown once the
// host passes it to setMessages.
void TrackedChangesView::quickEdit(std::string text, DesktopCore::AnyValue::Map toolSettings)
{
    if (busy() || !m_services.onSend) return;
    m_services.onSend(text, toolSettings);
}

// With an unchanged number of messages, as when the text of an existing version changes, the
// chosen index stays. With index 1 chosen out of four, a fifth message clears the choice and
// version 5 is shown. The sizes must be compared before the move, which replaces the old list.
void TrackedChangesView::setMessages(std::vector<ChatMessage> messages)
{
    // A version that arrives or goes brings the latest one back into view.
    if (messages.size() != m_messages.size()) m_index.reset();
    m_messages = std::move(messages);
    refresh();
}

void TrackedChangesView::setRunning(bool running)
{
    // The host reports after every event of every run; only a change of the flag changes the view.
    if (running == m_running) return;
    m_running = running;
    refresh();
}

// The stored choice is fitted to the present list at each call: with three messages an unset index
// gives 2, a stored 4 also gives 2, and without messages there is no index.
std::optional<int> TrackedChangesView::currentIndex() const
{
    return TrackedChanges::currentIndex(m_index, int(m_messages.size()));
}

// The pointer leads into m_messages and holds only until setMessages replaces that list, so
// callers ask for it anew instead of storing it. It is null exactly when there are no messages.
const ChatMessage* TrackedChangesView::shown() const
{
    const auto index = currentIndex();
    return index ? &m_messages[std::size_t(*index)] : nullptr;
}

// Three separate causes: the shown version is still being written, the host reports a run, or a
// save has not been answered. Editing is not among them, so m_editing has to be tested separately.
bool TrackedChangesView::busy() const
{
    const ChatMessage* version = shown();
    return (version && version->isInProgress()) || m_running || m_saving;
}

// Starts from the resolved index, so it also works while none is chosen: with three versions an
// unset index counts as 2 and one step back stores 1. At the first version, or while editing, the
// index stays put.
void TrackedChangesView::showPrevious()
{
    if (const auto index = currentIndex(); index && *index > 0 && !m_editing) m_index = *index - 1;
    refresh();
}

// Stepping onto the last version stores its number instead of clearing the index. A newer version
// still comes into view by itself, since setMessages clears the index when the count changes.
void TrackedChangesView::showNext()
{
    if (const auto index = currentIndex(); index && *index + 1 < int(m_messages.size()) && !m_editing) m_index = *index + 1;
    refresh();
}

// Clearing the index, rather than storing the last number, is what makes the view follow the
// latest version.
void TrackedChangesView::showLatest()
{
    if (!m_editing) m_index.reset();
    refresh();
}

// Reached from the toggle's own signal as well as by direct calls; refresh then brings the toggle
// in line with the field.
void TrackedChangesView::setShowChanges(bool shown)
{
    m_showChanges = shown;
    refresh();
}

void TrackedChangesView::startEditing()
{
    const ChatMessage* version = shown();
    if (!version || busy()) return;
    // The raw Markdown is edited, not its rendering. This is the one place that fills the editor,
    // so a refresh during editing leaves typed text as it is.
    m_editor->setPlainText(QString::fromStdString(version->response));
    m_editing = true;
    refresh();
    // Comes after refresh, which has made the editor visible by then.
    m_editor->setFocus();
}

void TrackedChangesView::cancelEditing()
{
    // Once a save is under way its outcome decides whether the editor closes, so cancelling has to
    // wait for it.
    if (m_saving) return;
    m_editing = false;
    // The typed text is not cleared but no longer counts: the next startEditing overwrites it with
    // the version's response.
    refresh();
}

void TrackedChangesView::saveEdit()
{
    const ChatMessage* version = shown();
    if (!version || !m_editing || m_saving || !m_services.save) return;
    // Set before the service is called, because the service might answer at once; setting it
    // afterwards would then leave the view locked in the saving state. The refresh also disables
    // both buttons of the editing row.
    m_saving = true;
    refresh();
    // The pointer turns null when the view is destroyed. The notice callback is copied into the
    // handler for the same reason, as m_services disappears along with the view.
    QPointer<TrackedChangesView> guard(this);
    // The outcome is told even when the view closed meanwhile; only the editor's state needs the view.
    m_services.save(*version, m_editor->toPlainText().toStdString(), [guard, notice = m_services.notice](Saved saved) {
        if (notice)
            notice(saved ? L10n::shared().text("APP_MESSAGES.M_79931A8143FD")
                         : L10n::shared().text("APP_MESSAGES.M_247456A484A9", {{"value1", saved.error()}}));
        if (!guard) return;
        guard->m_saving = false;
        // A failed save keeps the typed text in the editor so the person can try again.
        if (saved) guard->m_editing = false;
        guard->refresh();
    });
}

// Exports only a finished version, and none from a chat whose id starts with "offline-". The
// menu's state already reflects most of this, but it may have been opened before the state
// changed.
void TrackedChangesView::requestExport(HistoryExportFormat format)
{
    const ChatMessage* version = shown();
    if (!version || busy() || m_chatId.starts_with("offline-") || version->status != "afgerond") return;
    const QString response = QString::fromStdString(version->response);
    // Built before the sheet opens and captured by value, so the export holds the answer as it was
    // at the click, even if the messages change while the sheet is up.
    const auto request = MessageExporter::request(response, format, translated("CHAT.TRACKED_CHANGES.RESPONSE"));
    // The sheet is a child of the view, so it cannot outlive the object its handler refers to.
    auto* sheet = new MessageExportSheet(
        format,
        [this, request](bool headers) {
            if (m_services.exportAnswer) m_services.exportAnswer(request, headers);
        },
        this);
    sheet->setObjectName(QStringLiteral("exportSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Returns immediately instead of waiting for the choice, so the sheet lives on the heap and
    // deletes itself on closing.
    sheet->open();
}

// Derives the display entirely from the fields and may be repeated at will. It has to follow each
// change of a field, or buttons and text would still show the former state.
void TrackedChangesView::refresh()
{
    const ChatMessage* version = shown();
    m_placeholder->setVisible(!version);
    m_content->setVisible(version != nullptr);
    if (!version) return;
    // Can be dereferenced without a test, since a version was found just above and both rest on
    // the same index.
    const int index = *currentIndex();
    const int count = int(m_messages.size());
    const bool finished = version->status == "afgerond";
    const bool isBusy = busy();

    // Counted from 1 for the reader: index 1 in a list of three gives "2" as current and "3" as
    // total.
    m_title->setText(translated("CHAT.TRACKED_CHANGES.VERSION_OF",
                                {{"current", std::to_string(index + 1)}, {"total", std::to_string(count)}}));
    // The first version has no predecessor to be compared with, so the note starts at index 1.
    m_changesNote->setVisible(index >= 1 && m_showChanges && !m_editing);
    // The abbreviated date with the time to the second ("4 jan 2027 08:42:37").
    const auto created =
        std::chrono::duration_cast<std::chrono::milliseconds>(version->createdAt.time_since_epoch()).count();
    const QString time =
        QString::fromStdString(localDateText(double(created), "yMMMdjmmss", QLocale().bcp47Name().toStdString()));
    // The label shows just a picture of a clock; the time itself is found in its tooltip and
    // accessible name.
    m_clock->setToolTip(time);
    m_clock->setAccessibleName(time);
    m_previous->setEnabled(index > 0 && !m_editing);
    m_next->setEnabled(index < count - 1 && !m_editing);
    m_latest->setEnabled(!m_editing);

    const QString prompt = QString::fromStdString(version->prompt);
    m_prompt->setText(prompt);
    m_prompt->setToolTip(prompt);
    // A prompt of exactly 100 characters gets no button, one of 101 does.
    m_fullPrompt->setVisible(graphemeCount(prompt) > 100);

    m_actions->setVisible(!m_editing);
    m_editActions->setVisible(m_editing);
    {
        // Without the blocker, a change made here would emit toggled and run setShowChanges, and
        // with it a second refresh inside this one.
        const QSignalBlocker blocker(m_changesToggle);
        m_changesToggle->setChecked(m_showChanges);
    }
    m_changesToggle->setToolTip(translated(m_showChanges ? "CHAT.TRACKED_CHANGES.HIDE_CHANGES" : "CHAT.TRACKED_CHANGES.SHOW_CHANGES"));
    m_copy->setVisible(finished);
    m_export->setVisible(finished);
    // Hidden at the latest version: with three versions it appears at indexes 0 and 1.
    m_restore->setVisible(index < count - 1);
    for (auto* button : {m_changesToggle, m_copy, m_edit, m_quickEditsButton, m_restore}) button->setEnabled(!isBusy);
    // Kept out of the loop above because it has a further condition, the kind of chat.
    m_export->setEnabled(!isBusy && !m_chatId.starts_with("offline-"));
    m_save->setText(translated(m_saving ? "CHAT.TRACKED_CHANGES.SAVING" : "COMMON.SAVE"));
    m_save->setEnabled(!m_saving);
    m_cancel->setEnabled(!m_saving);
    updateBody();
}

// Needs at least one message, as it uses the version and its index untested; refresh and the
// palette handler see to that. The conditions exclude one another, so exactly one of the four body
// widgets is visible, with editing taking precedence over generating and generating over marking.
void TrackedChangesView::updateBody()
{
    const ChatMessage* version = shown();
    const int index = *currentIndex();
    const bool generating = version->isInProgress();
    // The test on index also keeps index - 1 below within the list.
    const bool marked = !m_editing && !generating && m_showChanges && index > 0;
    m_editorFrame->setVisible(m_editing);
    m_generating->setVisible(!m_editing && generating);
    m_markdown->setVisible(!m_editing && !generating && !marked);
    m_changes->setVisible(marked);
    if (marked) {
        // Written anew at every drawing, in the palette of the moment; a selection in the same text survives.
        const QString before = m_changes->document()->toPlainText();
        const int anchor = m_changes->textCursor().anchor();
        const int position = m_changes->textCursor().position();
        trackedChangesText(m_changes, QString::fromStdString(m_messages[std::size_t(index - 1)].response),
                           QString::fromStdString(version->response));
        // Positions are character offsets, so in a different text they would select other words;
        // they are put back only if the new text equals the old and something was selected.
        if (anchor != position && m_changes->document()->toPlainText() == before) {
            QTextCursor selection(m_changes->document());
            // Anchor first, then the cursor with the anchor kept, which preserves the direction: a
            // selection dragged backwards from 12 to 5 has its moving end at 5 again.
            selection.setPosition(anchor);
            selection.setPosition(position, QTextCursor::KeepAnchor);
            m_changes->setTextCursor(selection);
        }
    } else if (!m_editing && !generating) {
        m_markdown->setSource(QString::fromStdString(version->response));
    }
}

} // namespace Korvane
