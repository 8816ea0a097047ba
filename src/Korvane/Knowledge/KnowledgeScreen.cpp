#include "Korvane/Knowledge/KnowledgeScreen.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Knowledge/CourseSheet.h"
#include "Korvane/Knowledge/VideoSheet.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Tasks/TasksOverview.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace Korvane {

namespace {

constexpr int viewRole = Qt::UserRole + 1;

// A double-click anywhere on a row, its labels included (they pass it up to the row).
class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(std::function<void()> action, QObject* parent) : QObject(parent), action_(std::move(action)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        action_();
        return true;
    }

private:
    std::function<void()> action_;
};

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* iconLabel(std::string_view symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    showSymbol(label, symbol, 20);
    label->setFixedSize(24, 24);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextFormat(Qt::PlainText);
    return label;
}

bool isCourse(const KnowledgeEntry& entry)
{
    return entry.kind == KnowledgeEntry::Kind::documentation && entry.linkType() == "e-learning";
}

// A video without a player page plays its own media file.
std::optional<std::string> videoFile(const KnowledgeEntry& entry, std::string_view language)
{
    if (entry.kind != KnowledgeEntry::Kind::documentation || entry.linkType() != "video" || !entry.content) return std::nullopt;
    if (entry.content->youtubeID()) return std::nullopt;
    return videoFileReference(*entry.content, language);
}

} // namespace

QString notePreviewText(const QString& content)
{
    static const QRegularExpression marks(QStringLiteral("[#*_`>\\[\\]()!-]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    auto text = QString(content).remove(marks).replace(spaces, QStringLiteral(" ")).trimmed();
    // Counted as a reader sees characters, so an accent or an emoji is never cut in two.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (characters.toNextBoundary() >= 0) {
        if (++count == 180) {
            const auto cut = characters.position();
            return cut < text.size() ? text.left(cut) + QStringLiteral("…") : text;
        }
    }
    return text;
}

QString entrySecondaryText(const KnowledgeEntry& entry, const QString& context, const QString& badge)
{
    QStringList parts;
    if (entry.preview) parts << badge;
    if (!context.isEmpty()) parts << context;
    if (!entry.description.empty()) parts << qt(entry.description);
    return parts.join(QStringLiteral(" · "));
}

QString noteMetaLine(const PersonalKnowledgeNote& note, const std::string& language)
{
    QStringList parts;
    const auto stamp = qt(note.updatedAt);
    auto changed = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!changed.isValid()) changed = QDateTime::fromString(stamp, Qt::ISODate);
    if (changed.isValid()) {
        // The locale's own long date without its weekday and with the month abbreviated.
        const QLocale locale(qt(language));
        static const QRegularExpression weekday(QStringLiteral("dddd[,.\u060C]?\\s*"));
        auto pattern = locale.dateFormat(QLocale::LongFormat).remove(weekday).trimmed();
        pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        parts << locale.toString(changed.toLocalTime().date(), pattern);
    }
    for (const auto& tag : note.tags)
        if (!tag.empty()) parts << qt(tag);
    return parts.join(QStringLiteral(" · "));
}

std::optional<QUrl> webAddress(const KnowledgeEntry& entry)
{
    if (entry.content)
        if (const auto id = entry.content->youtubeID())
            return QUrl(QStringLiteral("https://www.youtube-nocookie.com/embed/") + qt(*id));
    for (const auto* key : {"url", "link"})
        if (const auto* address = textMember(entry.data, key)) {
            const QUrl url(qt(*address), QUrl::StrictMode);
            // Only secure pages open in the sheet; anything else is no address.
            if (url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty()) return url;
        }
    return std::nullopt;
}

NoteEditor::NoteEditor(KnowledgeModel& model, std::optional<PersonalKnowledgeNote> note, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), original_(note.value_or(PersonalKnowledgeNote{})), tags_(original_.tags)
{
    setObjectName(QStringLiteral("noteEditor"));
    if (original_.source.empty()) original_.source = "manual";
    setWindowTitle(qt(l10n_.text(original_.id.empty() ? "DOCUMENTATIE.PERSONAL.NEW_TITLE" : "DOCUMENTATIE.PERSONAL.EDIT_TITLE")));
    setMinimumSize(600, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TITLE")), this));
    title_ = new QLineEdit(qt(original_.title), this);
    title_->setAccessibleName(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TITLE")));
    layout->addWidget(title_);

    layout->addWidget(new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS")), this));
    auto* tagLine = new QHBoxLayout;
    tagInput_ = new QLineEdit(this);
    tagInput_->setAccessibleName(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS")));
    tagInput_->setPlaceholderText(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS_HINT")));
    tagLine->addWidget(tagInput_, 1);
    suggest_ = new QToolButton(this);
    suggest_->setObjectName(QStringLiteral("tagSuggestions"));
    suggest_->setText(QStringLiteral("\u2026"));
    suggest_->setPopupMode(QToolButton::InstantPopup);
    suggest_->setMenu(new QMenu(suggest_));
    tagLine->addWidget(suggest_);
    layout->addLayout(tagLine);
    tagRow_ = new QWidget(this);
    new QHBoxLayout(tagRow_);
    tagRow_->layout()->setContentsMargins(0, 0, 0, 0);
    tagRow_->layout()->setSpacing(6);
    layout->addWidget(tagRow_);

    layout->addWidget(new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.CONTENT")), this));
    content_ = new QPlainTextEdit(this);
    content_->setPlainText(qt(original_.content));
    content_->setAccessibleName(qt(l10n_.text("DOCUMENTATIE.PERSONAL.CONTENT")));
    content_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    content_->setMinimumHeight(240);
    content_->setPlaceholderText(qt(l10n_.text(NativeBrand::current().isSchool() ? "DOCUMENTATIE.PERSONAL.CONTENT_HINT"
                                                                              : "DOCUMENTATIE.PERSONAL.CONTENT_HINT_ORGANIZATION")));
    layout->addWidget(content_, 1);
    invalid_ = new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.CONTENT_INVALID",
                                        {{"max", std::to_string(PersonalKnowledgeNote::maxContentLength)}})), this);
    invalid_->setObjectName(QStringLiteral("contentInvalid"));
    invalid_->setWordWrap(true);
    {
        auto palette = invalid_->palette();
        palette.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
        invalid_->setPalette(palette);
        auto font = invalid_->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        invalid_->setFont(font);
    }
    layout->addWidget(invalid_);

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(qt(l10n_.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(qt(l10n_.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setDefault(true);
    layout->addWidget(buttons);
    connect(save_, &QPushButton::clicked, this, &NoteEditor::saveNote);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // Never longer than the title may be stored.
        const auto cut = qt(stringFirstCharacters(PersonalKnowledgeNote::maxTitleLength, typed.toStdString()));
        if (cut != typed) {
            const QSignalBlocker blocker(title_);
            title_->setText(cut);
        }
        refresh();
    });
    connect(content_, &QPlainTextEdit::textChanged, this, &NoteEditor::refresh);
    connect(tagInput_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        if (typed.contains(u',')) commitTags();
        refresh();
    });
    connect(tagInput_, &QLineEdit::returnPressed, this, [this] {
        commitTags();
        refresh();
    });
    showTags();
    refresh();
}

std::vector<std::string> NoteEditor::knownTags() const
{
    std::vector<std::string> known;
    for (const auto& other : model_.state().notes) known.insert(known.end(), other.tags.begin(), other.tags.end());
    const TitleOrder before;
    std::ranges::stable_sort(known, [&](const auto& a, const auto& b) { return before(a, b); });
    std::vector<std::string> unique;
    for (auto& tag : known)
        if (std::ranges::find(unique, tag) == unique.end()) unique.push_back(std::move(tag));
    return unique;
}

std::vector<std::string> NoteEditor::tagSuggestions() const
{
    const auto typed = tagInput_->text();
    std::vector<std::string> found;
    if (typed.isEmpty()) return found;
    for (const auto& tag : knownTags())
        if (qt(tag).contains(typed, Qt::CaseInsensitive) && std::ranges::find(tags_, tag) == tags_.end()) found.push_back(tag);
    return found;
}

PersonalKnowledgeNote NoteEditor::note() const
{
    auto note = original_;
    note.title = title_->text().toStdString();
    note.content = content_->toPlainText().toStdString();
    note.tags = tags_;
    return note;
}

void NoteEditor::commitTags()
{
    tags_ = committedNoteTags(tags_, tagInput_->text().toStdString(), knownTags());
    {
        const QSignalBlocker blocker(tagInput_);
        tagInput_->clear();
    }
    showTags();
}

void NoteEditor::showTags()
{
    while (auto* item = tagRow_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& tag : tags_) {
        auto* chip = new QToolButton(tagRow_);
        chip->setText(qt(tag));
        chip->setIcon(symbolIcon("xmark.circle.fill"));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setAccessibleName(qt(l10n_.text("COMMON.DELETE")) + QStringLiteral(" ") + qt(tag));
        chip->setToolTip(chip->accessibleName());
        connect(chip, &QToolButton::clicked, this, [this, tag] {
            std::erase(tags_, tag);
            showTags();
            refresh();
        });
        tagRow_->layout()->addWidget(chip);
    }
    tagRow_->setVisible(!tags_.empty());
    static_cast<QHBoxLayout*>(tagRow_->layout())->addStretch(1);
}

void NoteEditor::refresh()
{
    invalid_->setVisible(static_cast<std::size_t>(content_->toPlainText().size()) > PersonalKnowledgeNote::maxContentLength);
    auto* menu = suggest_->menu();
    menu->clear();
    const auto suggestions = tagSuggestions();
    for (std::size_t index = 0; index < suggestions.size() && index < suggestionsShown; ++index) {
        const auto tag = suggestions[index];
        connect(menu->addAction(qt(tag)), &QAction::triggered, this, [this, tag] {
            {
                const QSignalBlocker blocker(tagInput_);
                tagInput_->setText(qt(tag));
            }
            commitTags();
            refresh();
        });
    }
    suggest_->setVisible(!suggestions.empty());
    save_->setEnabled(!saving_ && note().isValid());
}

void NoteEditor::saveNote()
{
    commitTags();
    if (saving_ || !note().isValid()) return refresh();
    saving_ = true;
    refresh();
    model_.savePersonalNote(note(), [editor = QPointer<NoteEditor>(this)](bool saved) {
        if (!editor) return;
        editor->saving_ = false;
        // A failed save keeps the editor and its text; the hub shows why.
        if (saved) editor->accept();
        else editor->refresh();
    });
}

void MarkdownSheet::build(const QString& title, L10n& l10n)
{
    setObjectName(QStringLiteral("markdownSheet"));
    setWindowTitle(title);
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(title, this);
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title_->setFont(font);
    title_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(false);
    browser_->setOpenLinks(false);
    browser_->setPlainText(qt(l10n.text("KENNISBANK.LOADING")));
    layout->addWidget(browser_, 1);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("markdownSheetCopy"));
    copy_->setIcon(symbolIcon("doc.on.doc"));
    copy_->setToolTip(qt(l10n.text("MESSAGE.COPY")));
    copy_->setAccessibleName(copy_->toolTip());
    copy_->setVisible(false);
    connect(copy_, &QToolButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(markdown_); });
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qt(l10n.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* footer = new QHBoxLayout;
    footer->addWidget(copy_);
    footer->addWidget(buttons, 1);
    layout->addLayout(footer);
}

void MarkdownSheet::showMarkdown(const QString& title, const QString& markdown)
{
    title_->setText(title);
    markdown_ = markdown;
    browser_->setMarkdown(markdown_);
    copy_->setVisible(true);
    loaded_ = true;
}

MarkdownSheet::MarkdownSheet(KnowledgeModel& model, const KnowledgeEntry& entry, L10n& l10n, QWidget* parent) : QDialog(parent)
{
    build(qt(entry.title), l10n);
    model.centralMarkdown(entry, [sheet = QPointer<MarkdownSheet>(this)](auto result) {
        if (!sheet) return;
        if (!result) {
            sheet->browser_->setPlainText(qt(result.error()));
            return;
        }
        sheet->showMarkdown(qt(result->first), qt(result->second));
    });
}

MarkdownSheet::MarkdownSheet(const QString& title, const QString& markdown, L10n& l10n, QWidget* parent) : QDialog(parent)
{
    build(title, l10n);
    showMarkdown(title, markdown);
}

WebSheet::WebSheet(const QString& title, const QUrl& address, L10n& l10n, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("webSheet"));
    setWindowTitle(title);
    resize(900, 640);
    // A profile without a storage name is off the record: no cookies or cache outlive the sheet.
    profile_ = new QWebEngineProfile(this);
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* download) { download->cancel(); });
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    header->addWidget(heading, 1);
    auto* external = new QPushButton(symbolIcon("safari"), qt(l10n.text("ADMIN.DOCUMENTATIE_CARD.OPEN_EXTERNAL_LINK")), this);
    external->setObjectName(QStringLiteral("webSheetOpenExternal"));
    connect(external, &QPushButton::clicked, this, [this, address, &l10n] { Korvane::openAddress(address, this, l10n); });
    header->addWidget(external);
    auto* close = new QPushButton(qt(l10n.text("COMMON.CLOSE")), this);
    close->setObjectName(QStringLiteral("webSheetClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);
    view_ = new QWebEngineView(profile_, this);
    layout->addWidget(view_, 1);
    // Only web pages open here; anything else leaves the view blank.
    if (address.scheme() == QStringLiteral("https") || address.scheme() == QStringLiteral("http")) {
        if (!address.host().isEmpty() && address.userName().isEmpty() && address.password().isEmpty()) view_->load(address);
    }
}

WebSheet::~WebSheet()
{
    // The page goes before its profile.
    delete view_;
}

KnowledgeScreen::KnowledgeScreen(KnowledgeModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), http_(std::make_shared<DesktopCore::HttpClient>())
{
    setObjectName(QStringLiteral("knowledgeScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* side = new QWidget(this);
    side->setMinimumWidth(230);
    side->setMaximumWidth(280);
    auto* sideLayout = new QVBoxLayout(side);
    search_ = new QLineEdit(side);
    search_->setObjectName(QStringLiteral("knowledgeSearch"));
    search_->setClearButtonEnabled(true);
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    sideLayout->addWidget(search_);
    sidebar_ = new QListWidget(side);
    sidebar_->setObjectName(QStringLiteral("knowledgeViews"));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(18, 18));
    sideLayout->addWidget(sidebar_, 1);
    layout->addWidget(side);

    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    auto* header = new QHBoxLayout;
    heading_ = new QLabel(main);
    heading_->setObjectName(QStringLiteral("knowledgeHeading"));
    auto font = heading_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading_->setFont(font);
    header->addWidget(heading_, 1);
    newNote_ = new QPushButton(symbolIcon("square.and.pencil"), {}, main);
    newNote_->setObjectName(QStringLiteral("knowledgeNewNote"));
    newNote_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(newNote_, &QPushButton::clicked, this, [this] { openNote(std::nullopt); });
    header->addWidget(newNote_);
    refresh_ = new QToolButton(main);
    refresh_->setObjectName(QStringLiteral("knowledgeRefresh"));
    refresh_->setIcon(symbolIcon("arrow.clockwise"));
    refresh_->setAutoRaise(true);
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (view_ == KnowledgeView::tasks) model_.tasks().load();
        else if (view_ == KnowledgeView::projects && projects_) projects_->load();
        else model_.load();
        refresh();
    });
    header->addWidget(refresh_);
    mainLayout->addLayout(header);
    message_ = new QLabel(main);
    message_->setObjectName(QStringLiteral("knowledgeMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    mainLayout->addWidget(message_);
    filters_ = new QWidget(main);
    filters_->setObjectName(QStringLiteral("knowledgeFilters"));
    auto* filterLayout = new QHBoxLayout(filters_);
    filterLayout->setContentsMargins(16, 10, 16, 10);
    filterLayout->setSpacing(12);
    category_ = new QComboBox(filters_);
    category_->setObjectName(QStringLiteral("knowledgeCategory"));
    noteTagBox_ = new QComboBox(filters_);
    noteTagBox_->setObjectName(QStringLiteral("knowledgeNoteTag"));
    noteSortBox_ = new QComboBox(filters_);
    noteSortBox_->setObjectName(QStringLiteral("knowledgeNoteSort"));
    resultCount_ = mutedLabel({}, filters_);
    resultCount_->setWordWrap(false);
    filterLayout->addWidget(category_);
    filterLayout->addWidget(noteTagBox_);
    filterLayout->addWidget(noteSortBox_);
    filterLayout->addStretch(1);
    filterLayout->addWidget(resultCount_);
    mainLayout->addWidget(filters_);
    connect(category_, &QComboBox::activated, this, [this](int index) {
        const auto value = category_->itemData(index).toString().toStdString();
        if (view_ == KnowledgeView::news) newsCategory_ = value;
        else videoCategory_ = value;
        fillRows();
    });
    connect(noteTagBox_, &QComboBox::activated, this, [this](int index) {
        noteTag_ = noteTagBox_->itemData(index).toString().toStdString();
        fillRows();
    });
    connect(noteSortBox_, &QComboBox::activated, this, [this](int index) {
        noteSort_ = noteSortBox_->itemData(index).toString().toStdString();
        fillRows();
    });
    rows_ = new QListWidget(main);
    rows_->setObjectName(QStringLiteral("knowledgeRows"));
    rows_->setFrameShape(QFrame::NoFrame);
    rows_->setSelectionMode(QAbstractItemView::NoSelection);
    rows_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    mainLayout->addWidget(rows_, 1);
    layout->addWidget(main, 1);

    connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item || !item->data(viewRole).isValid()) return;
        const auto view = knowledgeView(item->data(viewRole).toString().toStdString());
        if (!view || *view == view_) return;
        // A view the person picked while the hub still loaded is not overruled by the restore.
        started_ = true;
        view_ = *view;
        search_->clear();
        model_.rememberView(view_);
        fillRows();
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { fillRows(); });
    connect(&model_, &KnowledgeModel::changed, this, &KnowledgeScreen::refresh);
    connect(&l10n_, &L10n::changed, this, &KnowledgeScreen::refresh);
    // The model outlives the screen: it speaks this translator only while the screen shows.
    model_.setTranslator([l10n = &l10n_](std::string_view key) { return l10n->text(key); },
                         [l10n = &l10n_](const CloudBackend::BackendError& error) { return friendlyErrorMessage(error, *l10n); });
    noteCount_ = model_.state().notes.size();
    if (!model_.state().loaded && !model_.loading()) model_.load();
    refresh();
}

KnowledgeScreen::~KnowledgeScreen() { model_.setTranslator({}); }

void KnowledgeScreen::setTaskBadge(TakenBadge* badge)
{
    taskBadge_ = badge;
    if (tasksPane_) tasksPane_->setBadge(badge);
}

void KnowledgeScreen::setOfflineMode(bool offline)
{
    if (offline_ == offline) return;
    offline_ = offline;
    refresh();
}

void KnowledgeScreen::setWorkspace(WorkspaceModel* workspace, FlamelinkStore::DatabaseProvider databases)
{
    workspace_ = workspace;
    databases_ = std::move(databases);
    refresh();
}

void KnowledgeScreen::setProjectsModel(NativeProjectsModel* projects)
{
    projects_ = projects;
    if (projects) connect(projects, &NativeProjectsModel::changed, this, [this] { refresh_->setEnabled(!busy()); });
    refresh();
}

bool KnowledgeScreen::busy() const
{
    return model_.loading() || model_.tasks().loading() || (projects_ && projects_->loading());
}

QString KnowledgeScreen::text(std::string_view key) const { return qt(l10n_.text(key)); }

QString KnowledgeScreen::sectionTitle(KnowledgeSection section) const
{
    const bool school = NativeBrand::current().isSchool();
    switch (section) {
    case KnowledgeSection::platform: return qt(DesktopBrand::current().productName());
    case KnowledgeSection::personal: return text("KENNISBANK.SECTIONS.PERSONAL");
    case KnowledgeSection::school:
        if (!model_.schoolName().empty()) return qt(model_.schoolName());
        return text(school ? "KENNISBANK.SECTIONS.SCHOOL" : "KENNISBANK.SECTIONS.LOCATION");
    case KnowledgeSection::board: return text(school ? "KENNISBANK.SECTIONS.BOARD_SCHOOL" : "KENNISBANK.SECTIONS.BOARD_ORGANIZATION");
    }
    return {};
}

std::vector<KnowledgeView> KnowledgeScreen::offeredViews(KnowledgeSection section) const
{
    auto views = model_.state().availableViews(section);
    if (offline_) std::erase(views, KnowledgeView::projects);
    return views;
}

void KnowledgeScreen::showView(KnowledgeView view)
{
    for (int row = 0; row < sidebar_->count(); ++row)
        if (sidebar_->item(row)->data(viewRole).toString() == qt(rawValue(view))) sidebar_->setCurrentRow(row);
}

KnowledgeView KnowledgeScreen::fallbackView() const
{
    const auto& state = model_.state();
    const auto platform = offeredViews(KnowledgeSection::platform);
    if (std::ranges::find(platform, KnowledgeView::latest) != platform.end()) return KnowledgeView::latest;
    return state.count(KnowledgeView::news) >= 1 ? KnowledgeView::news : KnowledgeView::overview;
}

void KnowledgeScreen::chooseInitialView()
{
    if (!model_.state().loaded || started_) return;
    started_ = true;
    std::vector<KnowledgeView> offered;
    for (const auto section : model_.state().sections())
        for (const auto view : offeredViews(section)) offered.push_back(view);
    const auto saved = model_.savedView();
    const auto chosen = saved && std::ranges::find(offered, *saved) != offered.end() ? *saved : fallbackView();
    if (chosen == view_) return;
    view_ = chosen;
    model_.rememberView(view_);
}

void KnowledgeScreen::refresh()
{
    setAccessibleName(text("SHARED.NAVIGATION.DOCUMENTATIE"));
    sidebar_->setAccessibleName(text("KENNISBANK.NAV_LABEL"));
    search_->setPlaceholderText(text("KENNISBANK.SEARCH"));
    search_->setAccessibleName(text("KENNISBANK.SEARCH"));
    newNote_->setText(text("DOCUMENTATIE.PERSONAL.ADD"));
    newNote_->setToolTip(text("DOCUMENTATIE.PERSONAL.ADD"));
    refresh_->setToolTip(text("COMMON.REFRESH"));
    refresh_->setAccessibleName(text("COMMON.REFRESH"));
    refresh_->setEnabled(!busy());
    message_->setText(model_.notice() ? qt(*model_.notice()) : QString());
    message_->setVisible(model_.notice().has_value());
    chooseInitialView();
    // A tag no note carries any longer, once the number of notes changed, gives way to all notes.
    const auto& notes = model_.state().notes;
    if (notes.size() != noteCount_) {
        noteCount_ = notes.size();
        if (!noteTag_.empty() && noteTag_ != untaggedNoteTag) {
            const auto wanted = qt(noteTag_).toLower();
            const bool carried = std::ranges::any_of(notes, [&](const PersonalKnowledgeNote& note) {
                return std::ranges::any_of(note.tags, [&](const std::string& tag) { return qt(tag).toLower() == wanted; });
            });
            if (!carried) noteTag_.clear();
        }
    }
    fillSidebar();
    fillRows();
    showError();
}

void KnowledgeScreen::showError()
{
    if (!model_.error() || alert_) return;
    alert_ = new QMessageBox(QMessageBox::Warning, text("DOCUMENTATIE.ERROR_OCCURRED"), qt(*model_.error()), QMessageBox::NoButton, this);
    alert_->setObjectName(QStringLiteral("knowledgeError"));
    alert_->addButton(text("COMMON.CLOSE"), QMessageBox::RejectRole);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert_, &QDialog::finished, this, [this] { model_.clearError(); });
    alert_->open();
}

void KnowledgeScreen::askDeleteNote(const PersonalKnowledgeNote& note)
{
    if (confirm_) confirm_->close();
    confirm_ = new QMessageBox(QMessageBox::Question, text("DOCUMENTATIE.PERSONAL.DELETE_TITLE"),
                               qt(l10n_.text("DOCUMENTATIE.PERSONAL.DELETE_MESSAGE", {{"title", note.title}})), QMessageBox::NoButton,
                               this);
    confirm_->setObjectName(QStringLiteral("knowledgeDeleteNote"));
    auto* remove = confirm_->addButton(text("COMMON.DELETE"), QMessageBox::DestructiveRole);
    confirm_->setDefaultButton(confirm_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole));
    confirm_->setAttribute(Qt::WA_DeleteOnClose);
    // The note the dialog names is the one deleted, whatever was asked about since.
    connect(remove, &QPushButton::clicked, this, [this, note] { model_.deletePersonalNote(note); });
    confirm_->open();
}

void KnowledgeScreen::fillSidebar()
{
    const QSignalBlocker blocker(sidebar_);
    sidebar_->clear();
    const auto& state = model_.state();
    // A view that went away (no latest video, no departments, offline projects) gives way as at the start.
    bool present = false;
    for (const auto section : state.sections())
        for (const auto view : offeredViews(section)) present = present || view == view_;
    if (!present && state.loaded) view_ = fallbackView();
    for (const auto section : state.sections()) {
        const auto views = offeredViews(section);
        if (views.empty()) continue;
        auto* heading = new QListWidgetItem(sectionTitle(section).toUpper(), sidebar_);
        heading->setFlags(Qt::NoItemFlags);
        auto font = heading->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        heading->setFont(font);
        for (const auto view : views) {
            auto label = text(viewTitleKey(view));
            // The tasks and projects views count in their own panes.
            if (state.loaded && view != KnowledgeView::tasks && view != KnowledgeView::projects)
                label += QStringLiteral("  ·  %1").arg(state.count(view));
            auto* item = new QListWidgetItem(symbolIcon(systemImage(view)), label, sidebar_);
            item->setData(viewRole, qt(rawValue(view)));
            if (view == view_) sidebar_->setCurrentItem(item);
        }
    }
}

void KnowledgeScreen::addHeading(const QString& title)
{
    auto* item = new QListWidgetItem(title, rows_);
    item->setFlags(Qt::ItemIsEnabled);
    auto font = item->font();
    font.setBold(true);
    item->setFont(font);
}

void KnowledgeScreen::addEmptyRow(const QString& title)
{
    auto* item = new QListWidgetItem(symbolIcon("tray"), title, rows_);
    item->setFlags(Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignCenter);
    item->setSizeHint(QSize(0, 96));
}

void KnowledgeScreen::addNotice(const QString& message, const QString& retry, std::function<void()> action)
{
    auto* row = new QWidget(rows_);
    row->setObjectName(QStringLiteral("knowledgeSourceError"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(iconLabel("exclamationmark.triangle", row), 0, Qt::AlignTop);
    auto* label = new QLabel(message, row);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd9, 0x7a, 0x00));
    label->setPalette(palette);
    layout->addWidget(label, 1);
    if (action) {
        auto* button = new QPushButton(retry, row);
        connect(button, &QPushButton::clicked, this, std::move(action));
        layout->addWidget(button, 0, Qt::AlignTop);
    }
    auto* item = new QListWidgetItem(rows_);
    item->setFlags(Qt::ItemIsEnabled);
    item->setSizeHint(row->sizeHint());
    rows_->setItemWidget(item, row);
}

void KnowledgeScreen::fillFilters()
{
    const auto& state = model_.state();
    const bool searching = !search_->text().trimmed().isEmpty();
    category_->clear();
    noteTagBox_->clear();
    noteSortBox_->clear();
    bool categories = false;
    if (!searching && view_ == KnowledgeView::videos) {
        std::vector<std::string> found;
        for (const auto& entry : state.entriesOf(KnowledgeView::videos))
            if (const auto* category = textMember(entry.data, "categorie")) found.push_back(*category);
        std::ranges::sort(found);
        found.erase(std::unique(found.begin(), found.end()), found.end());
        if (!found.empty()) {
            categories = true;
            category_->addItem(text("KENNISBANK.ALL"), QString());
            for (const auto& category : found) {
                const auto key = "DOCUMENTATIE.TABS." + qt(category).toUpper().toStdString();
                category_->addItem(l10n_.hasText(key) ? qt(l10n_.text(key)) : qt(category), qt(category));
            }
            category_->setCurrentIndex(std::max(0, category_->findData(qt(videoCategory_))));
            if (category_->findData(qt(videoCategory_)) < 0) category_->setCurrentIndex(-1);
        }
    } else if (!searching && view_ == KnowledgeView::news) {
        categories = true;
        category_->addItem(text("KENNISBANK.ALL"), QString());
        category_->addItem(text("NIEUWS.FILTER_NEWS"), QStringLiteral("Nieuws"));
        category_->addItem(text("NIEUWS.FILTER_UPDATES"), QStringLiteral("Update"));
        category_->setCurrentIndex(std::max(0, category_->findData(qt(newsCategory_))));
    }
    category_->setToolTip(text("KENNISBANK.CATEGORY"));
    category_->setAccessibleName(text("KENNISBANK.CATEGORY"));
    category_->setVisible(categories);
    const bool notes = !searching && view_ == KnowledgeView::notes;
    noteTagBox_->setVisible(notes);
    noteSortBox_->setVisible(notes);
    resultCount_->setVisible(notes);
    if (notes) {
        noteTagBox_->setToolTip(text("DOCUMENTATIE.PERSONAL.FILTER_TAGS"));
        noteTagBox_->setAccessibleName(text("DOCUMENTATIE.PERSONAL.FILTER_TAGS"));
        noteTagBox_->addItem(text("DOCUMENTATIE.PERSONAL.ALL_ITEMS"), QString());
        // Each tag once without regard to case, spelled as met first, with the notes that carry it.
        std::vector<std::pair<QString, int>> pairs;
        for (const auto& note : state.notes)
            for (const auto& tag : note.tags) {
                const auto found = std::ranges::find_if(pairs, [&](const auto& pair) { return pair.first.toLower() == qt(tag).toLower(); });
                if (found == pairs.end()) pairs.emplace_back(qt(tag), 1);
                else ++found->second;
            }
        std::ranges::stable_sort(pairs, [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
        for (const auto& [tag, count] : pairs) noteTagBox_->addItem(QStringLiteral("%1 (%2)").arg(tag).arg(count), tag);
        noteTagBox_->addItem(text("DOCUMENTATIE.PERSONAL.UNTAGGED"), qt(untaggedNoteTag));
        noteTagBox_->setCurrentIndex(std::max(0, noteTagBox_->findData(qt(noteTag_))));
        noteSortBox_->setToolTip(text("DOCUMENTATIE.PERSONAL.SORT"));
        noteSortBox_->setAccessibleName(text("DOCUMENTATIE.PERSONAL.SORT"));
        noteSortBox_->addItem(text("DOCUMENTATIE.PERSONAL.SORT_UPDATED"), QStringLiteral("updated"));
        noteSortBox_->addItem(text("DOCUMENTATIE.PERSONAL.SORT_CREATED"), QStringLiteral("created"));
        noteSortBox_->addItem(text("DOCUMENTATIE.PERSONAL.SORT_TITLE"), QStringLiteral("title"));
        noteSortBox_->setCurrentIndex(std::max(0, noteSortBox_->findData(qt(noteSort_))));
        const auto shown = filteredNotes(state.notes, "", noteTag_, noteSort_).size();
        resultCount_->setText(shown == 1 ? text("DOCUMENTATIE.PERSONAL.RESULT_COUNT_ONE")
                                         : qt(l10n_.text("DOCUMENTATIE.PERSONAL.RESULT_COUNT", {{"count", std::to_string(shown)}})));
    }
    filters_->setVisible(categories || notes);
}

void KnowledgeScreen::fillSearch(const QString& term)
{
    const auto& state = model_.state();
    const auto typed = search_->text().toStdString();
    auto* header = new QListWidgetItem(qt(l10n_.text("KENNISBANK.SEARCH_RESULTS", {{"term", typed}})), rows_);
    header->setFlags(Qt::ItemIsEnabled);
    auto font = header->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    const auto notes = state.searchNotes(term.toStdString());
    if (!notes.empty()) {
        addHeading(text("KENNISBANK.VIEWS.NOTITIES"));
        for (const auto& note : notes) addNoteRow(note);
    }
    const auto found = state.search(term.toStdString());
    bool entries = false;
    // Only the tenant's own sections: the public tenant shows no school or board matches at all.
    for (const auto section : state.sections()) {
        bool titled = false;
        for (const auto* entry : found) {
            if (entry->section != section) continue;
            if (!titled) addHeading(sectionTitle(section));
            titled = true;
            entries = true;
            addEntryRow(*entry, text(viewTitleKey(entry->view)));
        }
    }
    if (notes.empty() && !entries) {
        auto* none = new QListWidgetItem(symbolIcon("magnifyingglass"), qt(l10n_.text("KENNISBANK.NO_RESULTS", {{"term", typed}})), rows_);
        none->setFlags(Qt::ItemIsEnabled);
        none->setTextAlignment(Qt::AlignCenter);
        none->setSizeHint(QSize(0, 96));
    }
}

void KnowledgeScreen::fillNotes()
{
    const auto& state = model_.state();
    auto* intro = new QListWidgetItem(text(NativeBrand::current().isSchool() ? "DOCUMENTATIE.TAB_INTRO.PERSONAL"
                                                                             : "DOCUMENTATIE.TAB_INTRO.PERSONAL_ORGANIZATION"),
                                      rows_);
    intro->setFlags(Qt::ItemIsEnabled);
    intro->setForeground(palette().color(QPalette::PlaceholderText));
    const auto failed = model_.errors().find("notes");
    if (failed != model_.errors().end())
        addNotice(qt(failed->second), text("DOCUMENTATIE.PERSONAL.RETRY"), [this] { model_.loadNotes(); });
    const auto shown = filteredNotes(state.notes, "", noteTag_, noteSort_);
    for (const auto& note : shown) addNoteRow(note);
    if (shown.empty() && failed == model_.errors().end())
        addEmptyRow(text(state.notes.empty() ? "DOCUMENTATIE.PERSONAL.EMPTY" : "DOCUMENTATIE.PERSONAL.NO_MATCHES"));
}

void KnowledgeScreen::fillOverview()
{
    const auto& state = model_.state();
    addHeading(text("KENNISBANK.PINNED"));
    const auto pinned = state.entriesOf(KnowledgeView::overview);
    for (const auto& entry : pinned) addEntryRow(entry, sectionTitle(entry.section));
    if (pinned.empty()) {
        auto* none = new QListWidgetItem(text("KENNISBANK.PINNED_EMPTY"), rows_);
        none->setFlags(Qt::ItemIsEnabled);
        none->setForeground(palette().color(QPalette::PlaceholderText));
    }
    addHeading(text("KENNISBANK.RECENT_NOTES"));
    auto recent = state.notes;
    std::ranges::stable_sort(recent, std::greater<>(), &PersonalKnowledgeNote::updatedAt);
    if (recent.size() > 3) recent.resize(3);
    for (const auto& note : recent) addNoteRow(note);
    if (state.notes.empty()) {
        auto* none = new QListWidgetItem(text("DOCUMENTATIE.PERSONAL.EMPTY"), rows_);
        none->setFlags(Qt::ItemIsEnabled);
        none->setForeground(palette().color(QPalette::PlaceholderText));
    }
    auto* row = new QWidget(rows_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* all = new QPushButton(text("KENNISBANK.ALL_NOTES"), row);
    all->setObjectName(QStringLiteral("knowledgeAllNotes"));
    connect(all, &QPushButton::clicked, this, [this] {
        QTimer::singleShot(0, this, [this] { showView(KnowledgeView::notes); });
    });
    layout->addWidget(all);
    layout->addStretch(1);
    auto* item = new QListWidgetItem(rows_);
    item->setFlags(Qt::ItemIsEnabled);
    item->setSizeHint(row->sizeHint());
    rows_->setItemWidget(item, row);
}

void KnowledgeScreen::fillNews(const std::vector<KnowledgeEntry>& items)
{
    if (!newsPage_) {
        newsPage_ = new QScrollArea(rows_->parentWidget());
        newsPage_->setObjectName(QStringLiteral("knowledgeNews"));
        newsPage_->setWidgetResizable(true);
        newsPage_->setFrameShape(QFrame::NoFrame);
        static_cast<QBoxLayout*>(rows_->parentWidget()->layout())->addWidget(newsPage_, 1);
    }
    // A new canvas each time: the cards follow the model and the category at once.
    auto* canvas = new QWidget(newsPage_);
    auto* centred = new QHBoxLayout(canvas);
    centred->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("knowledgeNewsColumn"));
    column->setMaximumWidth(920);
    auto* cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(18);
    // Numbered in the filtered list, so an item without content keeps the pictures alternating.
    for (std::size_t number = 0; number < items.size(); ++number)
        if (items[number].content) cards->addWidget(makeNewsCard_(*items[number].content, number % 2 == 0, column));
    if (items.empty()) {
        auto* empty = new QWidget(column);
        empty->setObjectName(QStringLiteral("knowledgeNewsEmpty"));
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 60, 0, 0);
        auto* symbol = new QLabel(empty);
        symbol->setPixmap(symbolIcon("newspaper").pixmap(48, 48));
        symbol->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbol);
        auto* title = new QLabel(text("NIEUWS.NO_NEWS"), empty);
        title->setAlignment(Qt::AlignCenter);
        title->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(title);
        cards->addWidget(empty);
    }
    cards->addStretch(1);
    centred->addWidget(column, 1);
    // Later, not now: the redraw may come from a press on one of the old cards.
    if (auto* old = newsPage_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    newsPage_->setWidget(canvas);
    rows_->hide();
    newsPage_->show();
    if (!scrollTarget_) return;
    // Once the cards have their places: the opened item at the top, then the target is spent.
    QTimer::singleShot(0, newsPage_, [this, name = QStringLiteral("nieuws-") + qt(*std::exchange(scrollTarget_, std::nullopt))] {
        if (!newsPage_->widget()) return;
        if (auto* card = newsPage_->widget()->findChild<QWidget*>(name))
            newsPage_->verticalScrollBar()->setValue(card->mapTo(newsPage_->widget(), QPoint(0, 0)).y());
    });
}

void KnowledgeScreen::fillRows()
{
    rows_->clear();
    rows_->show();
    heading_->show();
    if (projectsPage_) projectsPage_->hide();
    if (newsPage_) newsPage_->hide();
    fillFilters();
    const auto& state = model_.state();
    const auto term = search_->text().trimmed();
    newNote_->setVisible(view_ == KnowledgeView::notes);
    if (!state.loaded) {
        heading_->setText(text(viewTitleKey(view_)));
        if (tasksPane_) tasksPane_->hide();
        addEmptyRow(text("KENNISBANK.LOADING"));
        return;
    }
    // The tasks view is a pane of its own, which the search text filters.
    const bool tasks = view_ == KnowledgeView::tasks;
    if (tasks && !tasksPane_) {
        tasksPane_ = new KnowledgeTasksPane(model_.tasks(), taskBadge_, l10n_, rows_->parentWidget());
        static_cast<QVBoxLayout*>(rows_->parentWidget()->layout())->addWidget(tasksPane_, 1);
        connect(&model_.tasks(), &TakenModel::changed, this, [this] { refresh_->setEnabled(!busy()); });
    }
    rows_->setVisible(!tasks);
    if (tasksPane_) tasksPane_->setVisible(tasks);
    if (tasks) {
        heading_->setText(text("KENNISBANK.VIEWS.TAKEN"));
        tasksPane_->setSearch(search_->text());
        return;
    }
    // The projects view is the cloud projects' own page, which the search does not reach.
    const bool projects = view_ == KnowledgeView::projects && makeProjectsPage_;
    if (projects && !projectsPage_) {
        projectsPage_ = makeProjectsPage_(rows_->parentWidget());
        static_cast<QBoxLayout*>(rows_->parentWidget()->layout())->addWidget(projectsPage_, 1);
    }
    rows_->setVisible(!projects);
    heading_->setVisible(!projects);
    if (projectsPage_) projectsPage_->setVisible(projects);
    if (projects) return;
    if (!term.isEmpty()) {
        heading_->setText(text(viewTitleKey(view_)));
        fillSearch(term);
        return;
    }
    heading_->setText(text(viewTitleKey(view_)));
    switch (view_) {
    case KnowledgeView::notes: fillNotes(); return;
    case KnowledgeView::overview: fillOverview(); return;
    case KnowledgeView::schoolDepartments:
        for (const auto& [name, members] : state.departmentGroups()) {
            addHeading(qt(name));
            // Each entry says which of the school's views it comes from.
            for (const auto& entry : members) addEntryRow(entry, text(viewTitleKey(entry.view)));
            if (members.empty()) addEmptyRow(text("KENNISBANK.DEPARTMENT_EMPTY"));
        }
        return;
    case KnowledgeView::latest:
        if (state.latestVideo) {
            addHeading(text("KENNISBANK.LATEST_VIDEO"));
            addEntryRow(*state.latestVideo);
        }
        if (const auto more = state.entriesOf(view_); !more.empty()) {
            addHeading(text("KENNISBANK.MORE_NEW_VIDEOS"));
            for (const auto& entry : more) addEntryRow(entry);
        }
        if (rows_->count() == 0) addEmptyRow(text("KENNISBANK.EMPTY_VIEW"));
        return;
    case KnowledgeView::videos:
    case KnowledgeView::courses: {
        auto entries = state.entriesOf(view_);
        if (view_ == KnowledgeView::videos && !videoCategory_.empty())
            std::erase_if(entries, [&](const KnowledgeEntry& entry) {
                const auto* category = textMember(entry.data, "categorie");
                return !category || *category != videoCategory_;
            });
        for (const auto& entry : entries) addEntryRow(entry);
        if (entries.empty()) addEmptyRow(text("KENNISBANK.EMPTY_VIEW"));
        return;
    }
    case KnowledgeView::news: {
        auto entries = state.entriesOf(view_);
        if (!newsCategory_.empty())
            std::erase_if(entries, [&](const KnowledgeEntry& entry) {
                const auto* category = textMember(entry.data, "categorie");
                return !category || *category != newsCategory_;
            });
        if (makeNewsCard_) return fillNews(entries);
        for (const auto& entry : entries) addEntryRow(entry);
        if (entries.empty()) addEmptyRow(text("NIEUWS.NO_NEWS"));
        return;
    }
    default: break;
    }
    // Documents, assistants, templates and links of the school and the board: the failure of
    // their source above whatever the list still holds.
    const auto source = [&]() -> std::string {
        switch (view_) {
        case KnowledgeView::schoolDocuments:
        case KnowledgeView::boardDocuments: return "documents";
        case KnowledgeView::schoolAssistants:
        case KnowledgeView::boardAssistants: return "assistants";
        case KnowledgeView::schoolTemplates:
        case KnowledgeView::boardTemplates: return "templates";
        default: return "links";
        }
    }();
    if (const auto failed = model_.errors().find(source); failed != model_.errors().end()) addNotice(qt(failed->second));
    const auto entries = state.entriesOf(view_);
    for (const auto& entry : entries) addEntryRow(entry);
    if (entries.empty()) addEmptyRow(text("KENNISBANK.EMPTY_VIEW"));
}

void KnowledgeScreen::addEntryRow(const KnowledgeEntry& entry, const QString& context)
{
    auto* row = new QWidget(rows_);
    row->setObjectName(qt(entry.key));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 6, 6, 6);
    if (const auto address = entry.imageURL()) {
        // The card's own picture, in place of the kind's symbol.
        auto* picture = new ContentImage(entry.systemImage, http_, row);
        picture->setFixedSize(96, 54);
        picture->setAccessibleName(text("ADMIN.DOCUMENTATIE_CARD.ALT_IMAGE"));
        picture->setAddress(QUrl(qt(*address)));
        layout->addWidget(picture, 0, Qt::AlignTop);
    } else {
        layout->addWidget(iconLabel(entry.systemImage, row), 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(qt(entry.title), row);
    title->setTextFormat(Qt::PlainText);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    texts->addWidget(title);
    if (const auto secondary = entrySecondaryText(entry, context, text("COURSE_PREVIEW.BADGE")); !secondary.isEmpty()) {
        auto* label = mutedLabel(secondary, row);
        label->setObjectName(QStringLiteral("entrySecondary"));
        // At most two lines keep the rows even; the sheet shows the whole text.
        label->setWordWrap(true);
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2);
        label->setToolTip(secondary);
        texts->addWidget(label);
    }
    layout->addLayout(texts, 1);
    const bool starts = workspace_ && (entry.kind == KnowledgeEntry::Kind::assistant || entry.kind == KnowledgeEntry::Kind::template_);
    const bool opens = starts || entry.kind == KnowledgeEntry::Kind::knowledge || (entry.kind == KnowledgeEntry::Kind::news && makeNewsCard_) ||
                       isCourse(entry) ||
                       videoFile(entry, model_.reader().language) || webAddress(entry).has_value();
    if (opens) {
        auto* openButton = new QToolButton(row);
        // A card says what opening it does: a video, a course, a side panel or a web page.
        const auto type = entry.linkType().value_or("");
        const auto* action = entry.kind != KnowledgeEntry::Kind::documentation ? "KENNISBANK.OPEN"
                             : type == "video"                                ? "ADMIN.DOCUMENTATIE_CARD.VIEW_VIDEO"
                             : type == "e-learning"                           ? "ADMIN.DOCUMENTATIE_CARD.VIEW_COURSE"
                             : type == "sidebar"                              ? "ADMIN.DOCUMENTATIE_CARD.OPEN_IN_SIDEBAR"
                                                                              : "ADMIN.DOCUMENTATIE_CARD.OPEN_EXTERNAL_LINK";
        openButton->setText(text(action));
        openButton->setToolTip(text(action) + QStringLiteral(": ") + qt(entry.title));
        connect(openButton, &QToolButton::clicked, this, [this, entry] { open(entry); });
        layout->addWidget(openButton, 0, Qt::AlignTop);
    }
    const bool pinned = model_.state().pins.contains(entry.key);
    auto* pin = new QToolButton(row);
    pin->setObjectName(QStringLiteral("pin"));
    pin->setAutoRaise(true);
    pin->setCheckable(true);
    pin->setChecked(pinned);
    pin->setIcon(symbolIcon(pinned ? "pin.fill" : "pin"));
    pin->setToolTip(text(pinned ? "KENNISBANK.UNPIN" : "KENNISBANK.PIN"));
    connect(pin, &QToolButton::clicked, this, [this, entry] { model_.toggleFavorite(entry); });
    layout->addWidget(pin, 0, Qt::AlignTop);
    // The row's menu and double-click do what its buttons do.
    row->setContextMenuPolicy(Qt::ActionsContextMenu);
    if (opens) {
        auto* openAction = new QAction(text("COMMON.OPEN"), row);
        connect(openAction, &QAction::triggered, this, [this, entry] { open(entry); });
        row->addAction(openAction);
        row->installEventFilter(new DoubleClickFilter([this, entry] { open(entry); }, row));
    }
    auto* pinAction = new QAction(text(pinned ? "KENNISBANK.UNPIN" : "KENNISBANK.PIN"), row);
    connect(pinAction, &QAction::triggered, this, [this, entry] { model_.toggleFavorite(entry); });
    row->addAction(pinAction);
    auto* item = new QListWidgetItem(rows_);
    item->setSizeHint(row->sizeHint());
    rows_->setItemWidget(item, row);
}

void KnowledgeScreen::addNoteRow(const PersonalKnowledgeNote& note)
{
    auto* row = new QWidget(rows_);
    row->setObjectName(qt("note:" + note.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 6, 6, 6);
    const auto* symbol = note.source == "chat" ? "bubble.left" : note.source == "voice" ? "mic" : "square.and.pencil";
    auto* source = iconLabel(symbol, row);
    source->setToolTip(text("DOCUMENTATIE.PERSONAL.SOURCE." + note.source));
    layout->addWidget(source, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(qt(note.title), row);
    title->setTextFormat(Qt::PlainText);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    texts->addWidget(title);
    auto* summaryLabel = mutedLabel(notePreviewText(qt(note.content)), row);
    summaryLabel->setObjectName(QStringLiteral("notePreview"));
    summaryLabel->setWordWrap(true);
    // At most two lines of the preview.
    summaryLabel->setMaximumHeight(summaryLabel->fontMetrics().lineSpacing() * 2);
    texts->addWidget(summaryLabel);
    if (const auto meta = noteMetaLine(note, l10n_.language() ? l10n_.language()->value() : std::string("nl")); !meta.isEmpty()) {
        auto* metaLabel = mutedLabel(meta, row);
        metaLabel->setObjectName(QStringLiteral("noteMeta"));
        auto small = metaLabel->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        metaLabel->setFont(small);
        texts->addWidget(metaLabel);
    }
    layout->addLayout(texts, 1);
    auto* edit = new QToolButton(row);
    edit->setObjectName(QStringLiteral("noteEdit"));
    edit->setAutoRaise(true);
    edit->setIcon(symbolIcon("pencil"));
    edit->setToolTip(text("COMMON.EDIT"));
    edit->setAccessibleName(text("COMMON.EDIT") + QStringLiteral(" ") + qt(note.title));
    connect(edit, &QToolButton::clicked, this, [this, note] { openNote(note); });
    layout->addWidget(edit, 0, Qt::AlignTop);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("noteDelete"));
    remove->setAutoRaise(true);
    remove->setIcon(symbolIcon("trash"));
    remove->setToolTip(text("COMMON.DELETE"));
    remove->setAccessibleName(text("COMMON.DELETE") + QStringLiteral(" ") + qt(note.title));
    connect(remove, &QToolButton::clicked, this, [this, note] { askDeleteNote(note); });
    layout->addWidget(remove, 0, Qt::AlignTop);
    auto* item = new QListWidgetItem(rows_);
    item->setSizeHint(row->sizeHint());
    const auto read = [this, title = qt(note.title), markdown = qt(note.content)] {
        if (sheet_) sheet_->close();
        sheet_ = new MarkdownSheet(title, markdown, l10n_, this);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->open();
    };
    row->installEventFilter(new DoubleClickFilter(read, row));
    // Open, edit and delete, as the row's menu.
    row->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* openAction = new QAction(text("COMMON.OPEN"), row);
    connect(openAction, &QAction::triggered, this, read);
    auto* editAction = new QAction(text("COMMON.EDIT"), row);
    connect(editAction, &QAction::triggered, this, [this, note] { openNote(note); });
    auto* deleteAction = new QAction(text("COMMON.DELETE"), row);
    deleteAction->setObjectName(QStringLiteral("noteDeleteAction"));
    connect(deleteAction, &QAction::triggered, this, [this, note] { askDeleteNote(note); });
    row->addActions({openAction, editAction, deleteAction});
    rows_->setItemWidget(item, row);
}

void KnowledgeScreen::open(const KnowledgeEntry& entry)
{
    if (entry.kind == KnowledgeEntry::Kind::assistant) {
        if (!workspace_) return;
        // The chat starts in the main window; only a failure comes back here.
        const AssistantItem item{AssistantItem::Kind::assistant, entry.key.substr(std::min<std::size_t>(10, entry.key.size())), entry.data};
        AssistantChats::startChat(item, *workspace_, databases_, [screen = QPointer<KnowledgeScreen>(this)](std::expected<std::string, std::string> started) {
            if (!screen || started) return;
            screen->model_.showError(screen->l10n_.text(started.error()));
        });
        return;
    }
    if (entry.kind == KnowledgeEntry::Kind::template_) {
        if (!workspace_) return;
        // A template is written in a new chat: the start page with the composer ready.
        workspace_->setCloudProject(std::nullopt);
        workspace_->setDestination({Destination::Kind::start, {}});
        if (!workspace_->focusComposerPending()) workspace_->requestComposerFocus();
        return;
    }
    if (entry.kind == KnowledgeEntry::Kind::news && makeNewsCard_) {
        // A news item is read as its card in the news view, all categories shown.
        newsCategory_.clear();
        scrollTarget_ = entry.content ? std::optional(entry.content->sourceID) : std::nullopt;
        const QSignalBlocker quiet(search_);
        search_->clear();
        started_ = true;
        if (view_ == KnowledgeView::news) fillRows();
        else showView(KnowledgeView::news);
        return;
    }
    if (sheet_) sheet_->close();
    if (entry.kind == KnowledgeEntry::Kind::knowledge) {
        sheet_ = new MarkdownSheet(model_, entry, l10n_, this);
    } else if (isCourse(entry)) {
        auto* course = new CourseSheet(entry, model_.reader().language, l10n_, this);
        sheet_ = course;
        if (courseServices_ && entry.content) {
            course->attach(new NativeCourseModel(*entry.content, courseServices_()), [this, course](const NativeContentItem& video, const QString& title) {
                QDialog* player = nullptr;
                if (const auto file = videoFileReference(video, model_.reader().language)) {
                    player = new VideoSheet(title, video, *file, media_, l10n_, course);
                } else if (const auto id = video.youtubeID()) {
                    const QUrl address(QStringLiteral("https://www.youtube-nocookie.com/embed/") + qt(*id));
                    if (WebEngineSandbox::refusesToStart()) {
                        Korvane::openAddress(address, course, l10n_);
                        return;
                    }
                    player = new WebSheet(title, address, l10n_, course);
                }
                if (!player) return;
                player->setObjectName(QStringLiteral("courseVideo"));
                player->setAttribute(Qt::WA_DeleteOnClose);
                player->open();
            });
        }
    } else if (const auto file = videoFile(entry, model_.reader().language)) {
        sheet_ = new VideoSheet(qt(entry.title), *entry.content, *file, media_, l10n_, this);
    } else if (const auto address = webAddress(entry)) {
        // Where the web engine cannot start (as root, sandboxed), the desktop's browser shows the page.
        if (WebEngineSandbox::refusesToStart()) {
            Korvane::openAddress(*address, this, l10n_);
            return;
        }
        sheet_ = new WebSheet(qt(entry.title), *address, l10n_, this);
    } else {
        return;
    }
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

void KnowledgeScreen::openNote(std::optional<PersonalKnowledgeNote> note)
{
    if (sheet_) sheet_->close();
    sheet_ = new NoteEditor(model_, std::move(note), l10n_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

} // namespace Korvane
