// The sheets the knowledge screen opens: the note editor, a markdown page and a web page.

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
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Tasks/TasksOverview.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QFrame>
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
#include <QProgressBar>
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
#include "KnowledgeScreenParts.h"

namespace Korvane {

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

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("noteDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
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
    setMinimumSize(640, 520);
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    title_ = new QLabel(title, this);
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setMaximumHeight(title_->fontMetrics().lineSpacing() * 2);
    header->addWidget(title_, 1);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("markdownSheetCopy"));
    copy_->setIcon(symbolIcon("doc.on.doc"));
    copy_->setToolTip(qt(l10n.text("MESSAGE.COPY")));
    copy_->setAccessibleName(copy_->toolTip());
    copy_->setAutoRaise(true);
    copy_->setVisible(false);
    connect(copy_, &QToolButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(markdown_); });
    header->addWidget(copy_, 0, Qt::AlignTop);
    // Escape closes the sheet as this button does.
    close_ = new QPushButton(qt(l10n.text("COMMON.CLOSE")), this);
    close_->setObjectName(QStringLiteral("markdownSheetClose"));
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_, 0, Qt::AlignTop);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // The body, at most 760 wide, centred: the document, else its failure, else the progress.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("markdownSheetScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget(scroll);
    auto* centred = new QHBoxLayout(page);
    centred->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(page);
    body->setMaximumWidth(760 + 48);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    document_ = new MarkdownView(body);
    document_->setObjectName(QStringLiteral("markdownSheetDocument"));
    document_->hide();
    column->addWidget(document_);
    error_ = new QLabel(body);
    error_->setObjectName(QStringLiteral("markdownSheetError"));
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    auto red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    error_->setPalette(red);
    error_->hide();
    column->addWidget(error_);
    auto* progress = new QProgressBar(body);
    progress->setObjectName(QStringLiteral("markdownSheetProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    progress->setAccessibleName(qt(l10n.text("KENNISBANK.LOADING")));
    progress_ = progress;
    column->addWidget(progress_, 0, Qt::AlignLeading);
    column->addStretch(1);
    centred->addWidget(body, 1);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);
}

void MarkdownSheet::showMarkdown(const QString& title, const QString& markdown)
{
    title_->setText(title);
    markdown_ = markdown;
    document_->setSource(markdown_);
    document_->show();
    progress_->hide();
    copy_->setVisible(true);
    loaded_ = true;
}

void MarkdownSheet::showFailure(const QString& text)
{
    error_->setText(text);
    error_->show();
    progress_->hide();
}

QString MarkdownSheet::error() const { return error_->isHidden() ? QString() : error_->text(); }

MarkdownSheet::MarkdownSheet(KnowledgeModel& model, const KnowledgeEntry& entry, L10n& l10n, QWidget* parent) : QDialog(parent)
{
    build(qt(entry.title), l10n);
    model.centralMarkdown(entry, [sheet = QPointer<MarkdownSheet>(this)](auto result) {
        if (!sheet) return;
        if (!result) return sheet->showFailure(qt(result.error()));
        // The sheet keeps the entry's title; the document's own title is not shown.
        sheet->showMarkdown(sheet->windowTitle(), qt(result->second));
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
    setMinimumSize(820, 620);
    resize(900, 640);
    // A profile without a storage name is off the record: no cookies or cache outlive the sheet.
    profile_ = new QWebEngineProfile(this);
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* download) { download->cancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    header->addWidget(heading, 1);
    auto* external = new QPushButton(symbolIcon("safari"), qt(l10n.text("ADMIN.DOCUMENTATIE_CARD.OPEN_EXTERNAL_LINK")), this);
    external->setObjectName(QStringLiteral("webSheetOpenExternal"));
    external->setAutoDefault(false);
    // Only a web page goes to the browser; any other address does nothing.
    const auto page = validatedWebURL(address);
    connect(external, &QPushButton::clicked, this, [this, page, &l10n] {
        if (page) Korvane::openAddress(*page, this, l10n);
    });
    header->addWidget(external);
    auto* close = new QPushButton(qt(l10n.text("COMMON.CLOSE")), this);
    close->setObjectName(QStringLiteral("webSheetClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    close->setAutoDefault(false);
    header->addWidget(close);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    view_ = new QWebEngineView(profile_, this);
    layout->addWidget(view_, 1);
    // Only web pages open here; anything else leaves the view blank.
    if (page) view_->load(*page);
}

WebSheet::~WebSheet()
{
    // The page goes before its profile.
    delete view_;
}

} // namespace Korvane
