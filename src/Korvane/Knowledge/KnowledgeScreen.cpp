#include "Korvane/Knowledge/KnowledgeScreen.h"

#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Knowledge/ContentImage.h"
#include "Korvane/Knowledge/CourseSheet.h"
#include "Korvane/Knowledge/VideoSheet.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Shell/SymbolIcon.h"
#include "Korvane/Tasks/TasksOverview.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace Korvane {

namespace {

constexpr int viewRole = Qt::UserRole + 1;

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* iconLabel(std::string_view symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolIcon(symbol).pixmap(20, 20));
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
    setWindowTitle(qt(l10n_.text(note ? "DOCUMENTATIE.PERSONAL.EDIT_TITLE" : "DOCUMENTATIE.PERSONAL.NEW_TITLE")));
    resize(560, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TITLE")), this));
    title_ = new QLineEdit(qt(original_.title), this);
    title_->setAccessibleName(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TITLE")));
    layout->addWidget(title_);
    layout->addWidget(new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.CONTENT")), this));
    content_ = new QPlainTextEdit(this);
    content_->setPlainText(qt(original_.content));
    content_->setAccessibleName(qt(l10n_.text("DOCUMENTATIE.PERSONAL.CONTENT")));
    layout->addWidget(content_, 1);
    length_ = mutedLabel({}, this);
    length_->setAlignment(Qt::AlignTrailing);
    layout->addWidget(length_);
    layout->addWidget(new QLabel(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS")), this));
    tagRow_ = new QWidget(this);
    new QHBoxLayout(tagRow_);
    tagRow_->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tagRow_);
    tagInput_ = new QLineEdit(this);
    tagInput_->setAccessibleName(qt(l10n_.text("DOCUMENTATIE.PERSONAL.TAGS")));
    layout->addWidget(tagInput_);

    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(qt(l10n_.text("DOCUMENTATIE.PERSONAL.SAVE")), QDialogButtonBox::AcceptRole);
    buttons->addButton(qt(l10n_.text("DOCUMENTATIE.PERSONAL.CANCEL")), QDialogButtonBox::RejectRole);
    if (note && !note->id.empty()) {
        delete_ = buttons->addButton(qt(l10n_.text("DOCUMENTATIE.PERSONAL.DELETE")), QDialogButtonBox::DestructiveRole);
        connect(delete_, &QPushButton::clicked, this, [this] {
            model_.deletePersonalNote(original_);
            accept();
        });
    }
    save_->setDefault(true);
    layout->addWidget(buttons);
    connect(save_, &QPushButton::clicked, this, &NoteEditor::saveNote);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(title_, &QLineEdit::textChanged, this, &NoteEditor::refresh);
    connect(content_, &QPlainTextEdit::textChanged, this, &NoteEditor::refresh);
    connect(tagInput_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        if (typed.contains(u',')) commitTags(false);
        refresh();
    });
    showTags();
    refresh();
}

PersonalKnowledgeNote NoteEditor::note() const
{
    auto note = original_;
    note.title = title_->text().toStdString();
    note.content = content_->toPlainText().toStdString();
    // What is still typed counts as a tag once saved.
    std::vector<std::string> known;
    for (const auto& other : model_.state().notes) known.insert(known.end(), other.tags.begin(), other.tags.end());
    note.tags = committedNoteTags(tags_, tagInput_->text().toStdString(), known);
    return note;
}

void NoteEditor::commitTags(bool all)
{
    auto typed = tagInput_->text();
    // Up to the last comma; the rest is still being typed.
    const auto cut = all ? typed.size() : typed.lastIndexOf(u',') + 1;
    std::vector<std::string> known;
    for (const auto& other : model_.state().notes) known.insert(known.end(), other.tags.begin(), other.tags.end());
    tags_ = committedNoteTags(tags_, typed.left(cut).toStdString(), known);
    const QSignalBlocker blocker(tagInput_);
    tagInput_->setText(typed.mid(cut).trimmed());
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
        chip->setIcon(symbolIcon("xmark"));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setToolTip(qt(l10n_.text("DOCUMENTATIE.PERSONAL.DELETE")) + QStringLiteral(" ") + qt(tag));
        connect(chip, &QToolButton::clicked, this, [this, tag] {
            std::erase(tags_, tag);
            showTags();
            refresh();
        });
        tagRow_->layout()->addWidget(chip);
    }
    static_cast<QHBoxLayout*>(tagRow_->layout())->addStretch(1);
}

void NoteEditor::refresh()
{
    const auto current = note();
    const auto length = content_->toPlainText().trimmed().size();
    length_->setText(QStringLiteral("%1 / %2").arg(length).arg(PersonalKnowledgeNote::maxContentLength));
    length_->setForegroundRole(static_cast<std::size_t>(length) > PersonalKnowledgeNote::maxContentLength ? QPalette::Highlight
                                                                                                      : QPalette::PlaceholderText);
    save_->setEnabled(!saving_ && current.isValid());
}

void NoteEditor::saveNote()
{
    if (saving_ || !note().isValid()) return;
    commitTags(true);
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

MarkdownSheet::MarkdownSheet(KnowledgeModel& model, const KnowledgeEntry& entry, L10n& l10n, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("markdownSheet"));
    setWindowTitle(qt(entry.title));
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(qt(entry.title), this);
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
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qt(l10n.text("KENNISBANK.CLOSE")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    model.centralMarkdown(entry, [sheet = QPointer<MarkdownSheet>(this)](auto result) {
        if (!sheet) return;
        if (!result) {
            sheet->browser_->setPlainText(qt(result.error()));
            return;
        }
        sheet->title_->setText(qt(result->first));
        sheet->browser_->setMarkdown(qt(result->second));
        sheet->loaded_ = true;
    });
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
    view_ = new QWebEngineView(profile_, this);
    layout->addWidget(view_, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qt(l10n.text("KENNISBANK.CLOSE")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    view_->load(address);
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
    side->setMinimumWidth(220);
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
    connect(newNote_, &QPushButton::clicked, this, [this] { openNote(std::nullopt); });
    header->addWidget(newNote_);
    refresh_ = new QToolButton(main);
    refresh_->setIcon(symbolIcon("arrow.clockwise"));
    refresh_->setAutoRaise(true);
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (view_ == KnowledgeView::tasks) model_.tasks().load();
        else model_.load();
    });
    header->addWidget(refresh_);
    mainLayout->addLayout(header);
    message_ = new QLabel(main);
    message_->setObjectName(QStringLiteral("knowledgeMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    mainLayout->addWidget(message_);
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
        viewChosen_ = true;
        view_ = *view;
        search_->clear();
        model_.rememberView(view_);
        fillRows();
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { fillRows(); });
    connect(&model_, &KnowledgeModel::changed, this, &KnowledgeScreen::refresh);
    connect(&model_, &KnowledgeModel::loadedOnce, this, [this] {
        // The view shown last time, once the first load tells which views there are.
        if (viewChosen_) return;
        if (const auto saved = model_.savedView()) {
            const auto views = model_.state().availableViews(sectionOf(*saved));
            if (std::ranges::find(views, *saved) != views.end()) view_ = *saved;
        }
        refresh();
    });
    connect(&l10n_, &L10n::changed, this, &KnowledgeScreen::refresh);
    // The model outlives the screen: it speaks this translator only while the screen shows.
    model_.setTranslator([l10n = &l10n_](std::string_view key) { return l10n->text(key); });
    if (!model_.state().loaded && !model_.loading()) model_.load();
    else if (const auto saved = model_.savedView()) view_ = *saved;
    refresh();
}

KnowledgeScreen::~KnowledgeScreen() { model_.setTranslator({}); }

void KnowledgeScreen::setTaskBadge(TakenBadge* badge)
{
    taskBadge_ = badge;
    if (tasksPane_) tasksPane_->setBadge(badge);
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

void KnowledgeScreen::showView(KnowledgeView view)
{
    for (int row = 0; row < sidebar_->count(); ++row)
        if (sidebar_->item(row)->data(viewRole).toString() == qt(rawValue(view))) sidebar_->setCurrentRow(row);
}

void KnowledgeScreen::refresh()
{
    search_->setPlaceholderText(text("KENNISBANK.SEARCH"));
    search_->setAccessibleName(text("KENNISBANK.SEARCH"));
    newNote_->setText(text("KENNISBANK.NEW_NOTE"));
    refresh_->setToolTip(text("KENNISBANK.REFRESH"));
    refresh_->setEnabled(!model_.loading());
    std::vector<QString> messages;
    if (model_.error()) messages.push_back(qt(*model_.error()));
    if (model_.notice()) messages.push_back(qt(*model_.notice()));
    message_->setText(messages.empty() ? QString() : messages.front());
    message_->setForegroundRole(model_.error() ? QPalette::Highlight : QPalette::WindowText);
    message_->setVisible(!messages.empty());
    fillSidebar();
    fillRows();
}

void KnowledgeScreen::fillSidebar()
{
    const QSignalBlocker blocker(sidebar_);
    sidebar_->clear();
    const auto& state = model_.state();
    // A view that went away (no latest video, no departments) gives way to its section's first.
    bool present = false;
    for (const auto section : state.sections())
        for (const auto view : state.availableViews(section)) present = present || view == view_;
    if (!present) {
        const auto views = state.availableViews(KnowledgeSection::platform);
        view_ = views.empty() ? KnowledgeView::overview : views.front();
    }
    for (const auto section : state.sections()) {
        const auto views = state.availableViews(section);
        if (views.empty()) continue;
        auto* heading = new QListWidgetItem(sectionTitle(section).toUpper(), sidebar_);
        heading->setFlags(Qt::NoItemFlags);
        auto font = heading->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        heading->setFont(font);
        for (const auto view : views) {
            const auto count = state.count(view);
            auto label = text(viewTitleKey(view));
            if (count > 0) label += QStringLiteral("  ·  %1").arg(count);
            auto* item = new QListWidgetItem(symbolIcon(systemImage(view)), label, sidebar_);
            item->setData(viewRole, qt(rawValue(view)));
            if (view == view_) sidebar_->setCurrentItem(item);
        }
    }
}

void KnowledgeScreen::addHeading(const QString& title)
{
    auto* item = new QListWidgetItem(title, rows_);
    item->setFlags(Qt::NoItemFlags);
    auto font = item->font();
    font.setBold(true);
    item->setFont(font);
}

void KnowledgeScreen::fillRows()
{
    rows_->clear();
    rows_->show();
    heading_->show();
    if (projectsPage_) projectsPage_->hide();
    const auto& state = model_.state();
    const auto query = search_->text().trimmed().toStdString();
    newNote_->setVisible(query.empty() && view_ == KnowledgeView::notes);
    // The tasks view is a pane of its own, which the search text filters.
    const bool tasks = view_ == KnowledgeView::tasks;
    if (tasks && !tasksPane_) {
        tasksPane_ = new KnowledgeTasksPane(model_.tasks(), taskBadge_, l10n_, rows_->parentWidget());
        static_cast<QVBoxLayout*>(rows_->parentWidget()->layout())->addWidget(tasksPane_, 1);
    }
    rows_->setVisible(!tasks);
    if (tasksPane_) tasksPane_->setVisible(tasks);
    if (tasks) {
        heading_->setText(text(viewTitleKey(view_)));
        tasksPane_->setSearch(search_->text());
        return;
    }
    if (!query.empty()) {
        heading_->setText(text("KENNISBANK.RESULTS"));
        for (const auto& note : state.searchNotes(query)) addNoteRow(note);
        for (const auto* entry : state.search(query)) addEntryRow(*entry);
        if (rows_->count() == 0) addHeading(text("KENNISBANK.NO_RESULTS"));
        return;
    }
    heading_->setText(text(viewTitleKey(view_)));
    // The projects view is the cloud projects' own page, not a list of entries.
    const bool projects = view_ == KnowledgeView::projects && makeProjectsPage_;
    if (projects && !projectsPage_) {
        projectsPage_ = makeProjectsPage_(rows_->parentWidget());
        static_cast<QBoxLayout*>(rows_->parentWidget()->layout())->addWidget(projectsPage_, 1);
    }
    rows_->setVisible(!projects);
    heading_->setVisible(!projects);
    if (projectsPage_) projectsPage_->setVisible(projects);
    if (projects) return;
    if (view_ == KnowledgeView::notes) {
        for (const auto& note : filteredNotes(state.notes, "", "", "updated")) addNoteRow(note);
    } else if (view_ == KnowledgeView::schoolDepartments) {
        for (const auto& [name, members] : state.departmentGroups()) {
            addHeading(qt(name));
            for (const auto& entry : members) addEntryRow(entry);
        }
    } else {
        if (view_ == KnowledgeView::latest && state.latestVideo) {
            addHeading(text("KENNISBANK.LATEST"));
            addEntryRow(*state.latestVideo);
            addHeading(text("KENNISBANK.VIEWS.VIDEOS"));
        }
        for (const auto& entry : state.entriesOf(view_)) addEntryRow(entry);
    }
    if (rows_->count() == 0) addHeading(model_.loading() ? text("KENNISBANK.LOADING") : text("KENNISBANK.EMPTY"));
}

void KnowledgeScreen::addEntryRow(const KnowledgeEntry& entry)
{
    auto* row = new QWidget(rows_);
    row->setObjectName(qt(entry.key));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 6, 6, 6);
    if (const auto address = entry.imageURL()) {
        // The card's own picture, in place of the kind's symbol.
        auto* picture = new ContentImage(entry.systemImage, http_, row);
        picture->setFixedSize(96, 54);
        picture->setAccessibleName(text("KENNISBANK.PICTURE"));
        picture->setAddress(QUrl(qt(*address)));
        layout->addWidget(picture, 0, Qt::AlignTop);
    } else {
        layout->addWidget(iconLabel(entry.systemImage, row), 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(qt(entry.title), row);
    title->setTextFormat(Qt::PlainText);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    texts->addWidget(title);
    auto description = qt(entry.description);
    if (entry.preview) description = text("KENNISBANK.PREVIEW") + QStringLiteral(" · ") + description;
    if (!description.isEmpty()) {
        auto* label = mutedLabel(description, row);
        // One line a row keeps the rows even; the sheet shows the whole text.
        label->setWordWrap(false);
        label->setToolTip(description);
        texts->addWidget(label);
    }
    layout->addLayout(texts, 1);
    const bool opens = entry.kind == KnowledgeEntry::Kind::knowledge || isCourse(entry) || videoFile(entry, model_.reader().language) ||
                       webAddress(entry).has_value();
    if (opens) {
        auto* openButton = new QToolButton(row);
        openButton->setText(text("KENNISBANK.OPEN"));
        openButton->setToolTip(text("KENNISBANK.OPEN") + QStringLiteral(": ") + qt(entry.title));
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
    layout->addWidget(iconLabel("note.text", row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(qt(note.title), row);
    title->setTextFormat(Qt::PlainText);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    texts->addWidget(title);
    auto summary = qt(note.content).section(u'\n', 0, 0);
    if (summary.size() > 160) summary = summary.left(160) + QStringLiteral("…");
    auto* summaryLabel = mutedLabel(summary, row);
    summaryLabel->setWordWrap(false);
    texts->addWidget(summaryLabel);
    if (!note.tags.empty()) {
        QStringList tags;
        for (const auto& tag : note.tags) tags << QStringLiteral("#") + qt(tag);
        texts->addWidget(mutedLabel(tags.join(QStringLiteral("  ")), row));
    }
    layout->addLayout(texts, 1);
    auto* edit = new QToolButton(row);
    edit->setText(text("KENNISBANK.OPEN"));
    edit->setToolTip(text("KENNISBANK.OPEN") + QStringLiteral(": ") + qt(note.title));
    connect(edit, &QToolButton::clicked, this, [this, note] { openNote(note); });
    layout->addWidget(edit, 0, Qt::AlignTop);
    auto* item = new QListWidgetItem(rows_);
    item->setSizeHint(row->sizeHint());
    rows_->setItemWidget(item, row);
}

void KnowledgeScreen::open(const KnowledgeEntry& entry)
{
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
                        QDesktopServices::openUrl(address);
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
            QDesktopServices::openUrl(*address);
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
