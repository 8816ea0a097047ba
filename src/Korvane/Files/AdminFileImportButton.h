// The "Add files" button of the forms that import files through a file service of their own.

#pragma once

#include <QPointer>
#include <QPushButton>

#include <memory>
#include <vector>

namespace Korvane {

class L10n;
class NativeFileService;
class NativeUpload;

// "Add files" for the forms that hand picked files to a file service of their own (typed template
// fields, the workflow intake, the console's editors). It waits while the service imports or an
// upload has no attachment yet, so a second pick cannot overtake a running one. Main thread.
class AdminFileImportButton final : public QPushButton {
    Q_OBJECT

public:
    AdminFileImportButton(NativeFileService& service, L10n& l10n, QWidget* parent = nullptr);

    // Set by the caller; true keeps the button disabled.
    void setDisabledByCaller(bool disabled);
    // Whether a pick may start: not disabled, the service neither importing nor preparing photos, every
    // upload attached.
    static bool canImport(bool disabled, bool importing, bool preparingPhotos,
                          const std::vector<std::shared_ptr<NativeUpload>>& uploads);
    // The picker's outcome: its files go to the service in the picker's order, on a later turn of
    // the event loop; nothing picked imports nothing.
    void finishImport(const QStringList& files);

private:
    void update();

    QPointer<NativeFileService> service_;
    L10n& l10n_;
    bool disabled_ = false;
};

} // namespace Korvane
