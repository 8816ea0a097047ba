// The dialog that previews a local file inside the application.

#pragma once

#include <QDialog>

#include <functional>

namespace Korvane {

// Shows a local file inside the application: images, PDF documents, Word, PowerPoint and Excel files
// (drawn to PDF by the application's own renderers, in the background), sound with a player, and
// Markdown or plain text. Nothing is opened outside it unless the user presses "open with the
// default application".
class FilePreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { image, pdf, office, audio, markdown, unsupported };

    explicit FilePreviewDialog(const QString& path, QWidget* parent = nullptr);

    static Kind kindOf(const QString& path);
    Kind kind() const { return m_kind; }

    void setOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }
    void openWithDefaultApplication();

private:
    QString m_path;
    Kind m_kind;
    std::function<void(const QUrl&)> m_opener;
};

} // namespace Korvane
