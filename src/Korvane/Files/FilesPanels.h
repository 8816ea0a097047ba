// The file screen's strip of running uploads: per upload its state's symbol, name, bar, state text
// and the failed one's buttons.

#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace Korvane {

class FilesModel;
struct FileUpload;
class L10n;

// One running upload: its state's symbol, then its name over its bar and its state's text, and
// for a failed one the buttons that try it again or take it away.
QWidget* uploadRow(const FileUpload& upload, L10n& l10n, std::function<void()> retry, std::function<void()> remove, QWidget* parent);

// The model's uploads in its order, each row followed by a divider, on the tool bar's background;
// it follows the model's uploads and acts on the model directly.
class UploadList : public QWidget {
    Q_OBJECT

public:
    UploadList(FilesModel& model, L10n& l10n, QWidget* parent = nullptr);

    FilesModel& model() const { return model_; }
    void rebuild();

private:
    FilesModel& model_;
    L10n& l10n_;
    QVBoxLayout* rows_;
};

} // namespace Korvane
