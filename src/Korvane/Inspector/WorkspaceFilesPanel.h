// The inspector's files panel: the chat's folder as a tree, and a chosen file's preview.

#pragma once

#include <QDateTime>
#include <QWidget>

#include <optional>
#include <string>

class QTreeView;
class QStackedLayout;

namespace Korvane {

class FilePreviewPane;
class InspectorModel;
class L10n;

// The inspector's files panel: the chat's folder as a tree read one level at a time; choosing a
// file shows its preview until Back. The chosen file lives in the inspector model, relative to the
// folder, so it survives switching panels and chats.
class WorkspaceFilesPanel final : public QWidget {
    Q_OBJECT

public:
    WorkspaceFilesPanel(InspectorModel& model, std::string chatId, std::optional<std::string> root, L10n& l10n,
                        QWidget* parent = nullptr);

    bool showsPreview() const { return preview_ != nullptr; }

private:
    void update();
    void showPane(FilePreviewPane* pane);

    InspectorModel& model_;
    std::string chatId_;
    std::optional<std::string> root_;
    L10n& l10n_;
    QStackedLayout* stack_ = nullptr;
    QWidget* tree_ = nullptr;
    FilePreviewPane* preview_ = nullptr;
    // The new reading of the shown file while the earlier one stays on screen.
    FilePreviewPane* pending_ = nullptr;
    QDateTime previewModified_;
};

} // namespace Korvane
