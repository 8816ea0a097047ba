// The sheets an entry of the knowledge hub opens in: its Markdown, or a web page in a private profile.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Knowledge/WebView.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QWebEngineView;
class QWidget;

namespace Korvane {

class L10n;
class MarkdownView;

// A Markdown document that the caller loads, asked for once when the sheet opens.
class MarkdownSheet : public QDialog {
    Q_OBJECT

public:
    // Hands the Markdown, or the failure's text, to its callback once.
    using Load = std::function<void(std::function<void(std::expected<QString, QString>)>)>;
    MarkdownSheet(const QString& title, Load load, L10n& l10n, QWidget* parent = nullptr);
    // The document once loaded; hidden before, and after a failure.
    MarkdownView* document() const { return document_; }
    QToolButton* copyButton() const { return copy_; }
    QPushButton* closeButton() const { return close_; }
    // Until the document or its failure is there.
    QWidget* progress() const { return progress_; }
    // The failure shown in place of the document; empty while none.
    QString error() const;
    bool loaded() const { return loaded_; }

private:
    void build(const QString& title, L10n& l10n);
    // Asks `load` once and shows its Markdown, even an empty one, or its failure; no retry.
    void loadMarkdown();
    void showMarkdown(const QString& title, const QString& markdown);
    void showFailure(const QString& text);

    QLabel* title_ = nullptr;
    MarkdownView* document_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* progress_ = nullptr;
    QToolButton* copy_ = nullptr;
    QPushButton* close_ = nullptr;
    QString titleText_;
    Load load_;
    QString markdown_;
    bool loaded_ = false;
};

// Puts `text` on the clipboard as plain text, in place of what it held.
void copyToPasteboard(const QString& text);

// A web page or video in a private profile of its own: nothing stored, nothing downloaded.
class WebSheet : public QDialog {
    Q_OBJECT

public:
    WebSheet(const QString& title, const QUrl& address, L10n& l10n, QWidget* parent = nullptr);
    ~WebSheet() override;
    // None without the engine's module.
    QWebEngineView* view() const;
    // Hands the sheet's address to the desktop's browser when it is a web page; nothing otherwise.
    void openInBrowser();

private:
    QUrl url_;
    L10n& l10n_;
    // Its private profile is a child of the sheet.
    std::unique_ptr<WebView> view_;
};

// The address an entry opens in a web sheet: a video's embedded player, else its https link.
std::optional<QUrl> webAddress(const KnowledgeEntry& entry);

} // namespace Korvane
