// A chat read as the versions of one text, with what changed between them.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/Messages/MessageExporter.h"

#include "DesktopCore/AnyValue.h"

#include <QWidget>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace Korvane {

class FormulaImages;
class MarkdownTextView;
class MarkdownView;

// A chat read as the versions of one text: each turn's answer is a version, its prompt the
// instruction that made it. Shows one version, marks what changed against the one before, steps
// between versions, and edits, copies, exports, restores or reworks the shown version.
class TrackedChangesView : public QWidget {
    Q_OBJECT
public:
    using Saved = std::expected<void, std::string>;
    struct Services {
        // Leaves the view.
        std::function<void()> onClose;
        // Sends a text with tool settings as the chat's next turn; its answer is the next version.
        std::function<void(const std::string& text, const DesktopCore::AnyValue::Map& toolSettings)> onSend;
        // Restores the chat to the version of this zero-based index.
        std::function<void(int index)> onRestore;
        // An export the person confirmed.
        std::function<void(const MessageExporter::Request& request, bool includeHeaders)> exportAnswer;
        // Stores an edited answer in place of the version's.
        std::function<void(const ChatMessage& version, const std::string& response, std::function<void(Saved)> done)> save;
        std::function<void(std::optional<std::string>)> notice;
        FormulaImages* formulas = nullptr;
    };

    TrackedChangesView(std::string chatId, Services services, QWidget* parent = nullptr);

    // The chat's messages, oldest first; a change in their number shows the latest again.
    void setMessages(std::vector<ChatMessage> messages);
    // A run of this chat is going on.
    void setRunning(bool running);

    std::optional<int> currentIndex() const;
    bool busy() const;
    bool editing() const { return m_editing; }
    bool showsChanges() const { return m_showChanges; }

    void showPrevious();
    void showNext();
    void showLatest();
    void setShowChanges(bool shown);
    void startEditing();
    void cancelEditing();
    void saveEdit();
    QPlainTextEdit* editor() const { return m_editor; }
    MarkdownTextView* changesText() const { return m_changes; }
    QMenu* quickEditsMenu() const { return m_quickEdits; }
    QMenu* exportMenu() const { return m_exportMenu; }
    // Opens the export sheet for the shown version.
    void requestExport(HistoryExportFormat format);

private:
    void refresh();
    void updateBody();
    void buildQuickEdits();
    void quickEdit(std::string text, DesktopCore::AnyValue::Map toolSettings);
    const ChatMessage* shown() const;

    std::string m_chatId;
    Services m_services;
    std::vector<ChatMessage> m_messages;
    std::optional<int> m_index;
    bool m_running = false;
    bool m_showChanges = true;
    bool m_editing = false;
    bool m_saving = false;

    QWidget* m_placeholder;
    QWidget* m_content;
    QLabel* m_title;
    QLabel* m_changesNote;
    QLabel* m_clock;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_latest;
    QLabel* m_prompt;
    QToolButton* m_fullPrompt;
    QWidget* m_actions;
    QToolButton* m_changesToggle;
    QToolButton* m_copy;
    QToolButton* m_export;
    QMenu* m_exportMenu;
    QToolButton* m_edit;
    QToolButton* m_quickEditsButton;
    QMenu* m_quickEdits;
    QToolButton* m_restore;
    QWidget* m_editActions;
    QPushButton* m_save;
    QPushButton* m_cancel;
    QPlainTextEdit* m_editor;
    QWidget* m_editorFrame;
    QWidget* m_generating;
    MarkdownView* m_markdown;
    MarkdownTextView* m_changes;
};

} // namespace Korvane
