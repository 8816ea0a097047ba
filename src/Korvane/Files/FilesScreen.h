// The file manager's page: it owns the files model and shows the file manager, or only the offline notice.

#pragma once

#include "Korvane/Files/FilesContent.h"

#include <QWidget>

#include <memory>

class QStackedWidget;

namespace Korvane {

class L10n;
class UnavailableView;

// Makes the model as it appears and starts its listing; the listing stops when the page goes.
// Offline the whole page is the notice, so nothing of the file manager can be reached, not even
// its shortcuts; the listing still runs behind it.
class FilesScreen : public QWidget {
    Q_OBJECT

public:
    FilesScreen(FilesContent::Inputs inputs, L10n& l10n, QWidget* parent = nullptr);
    ~FilesScreen() override;

    FilesModel& model() { return *model_; }
    FilesContent* content() const { return content_; }

private:
    void retranslate();
    void showOfflineOrContent();

    FilesContent::Inputs inputs_;
    L10n& l10n_;
    // Shared: a drive upload under way holds the model past this page.
    std::shared_ptr<FilesModel> model_;
    QStackedWidget* pages_;
    FilesContent* content_;
    UnavailableView* offline_;
};

} // namespace Korvane
