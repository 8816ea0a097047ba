// The console's spreadsheet import of one collection into the chosen school, and the sheet around it.

#pragma once

#include "Korvane/Admin/SchoolData/ImportStore.h"
#include "Korvane/Admin/Shell/AdminSheets.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {

class AdminMessages;

// The spreadsheet import of one collection ("scholen", "vakken", "groepen", "leerlingen" or
// "medewerkers") into the chosen school: the picked CSV file's rows against the expected columns,
// the header switch, the pupils' group, the confirmed import with its progress, the report and the
// failed rows. Holds the file only while it is open.
class NativeImportView : public QWidget {
    Q_OBJECT

public:
    NativeImportView(NativeAdminModel& model, std::string collection, L10n& l10n, QWidget* parent = nullptr);

    const std::string& collection() const { return collection_; }
    std::vector<SpreadsheetRow> rows() const;
    bool canImport() const;
    // Reads and parses the file as the file chooser's completion does, off the main thread; a
    // later choice supersedes one still being read. `fileRead` follows.
    void readFile(const QString& path);
    bool reading() const { return reading_; }
    void setNoHeader(bool noHeader);
    // Imports the rows without asking, as the confirmation's button does.
    void runImport();
    void loadGroups();
    const std::optional<ImportReport>& report() const { return report_; }
    const std::optional<std::string>& error() const { return error_; }
    QComboBox* groupPicker() const { return group_; }
    // Over the view while the console's model is busy.
    QDialog* progressSheet() const { return progressSheet_; }
    QPushButton* uploadButton() const { return upload_; }

Q_SIGNALS:
    void groupsLoaded();
    void imported();
    void fileRead();

private:
    struct FileRead;
    void applyFile(FileRead read, const QString& filename);
    void confirmImport();
    void updateState();

    QPointer<NativeAdminModel> model_;
    std::string collection_;
    L10n& l10n_;
    bool reading_ = false;
    std::uint64_t readGeneration_ = 0;
    QString filename_;
    std::optional<Spreadsheet> spreadsheet_;
    bool noHeader_ = true;
    std::optional<std::string> error_;
    std::optional<ImportReport> report_;
    std::vector<AdminGroup> groups_;

    AdminMessages* messages_ = nullptr;
    QLabel* target_ = nullptr;
    QLabel* errorText_ = nullptr;
    QComboBox* group_ = nullptr;
    QWidget* fileBox_ = nullptr;
    QLabel* fileName_ = nullptr;
    QCheckBox* noHeaderSwitch_ = nullptr;
    QLabel* invalid_ = nullptr;
    QPushButton* pick_ = nullptr;
    QPushButton* upload_ = nullptr;
    QListWidget* rowList_ = nullptr;
    QLabel* failures_ = nullptr;
    QLabel* reportText_ = nullptr;
    QDialog* progressSheet_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressCount_ = nullptr;
};

// How the import sheet is left: `close`, the console sheet's Close, at any time; `back`, the import opened as a
// page of the organisation editor, whose way back is hidden, and Escape refused, while the console's model is busy.
enum class ImportSheetExit { close, back };

// The console sheet around the import view, titled "UPLOADS.TITLE_UPLOAD"; `closed` runs when it goes.
class AdminImportSheet : public AdminSheet {
    Q_OBJECT

public:
    AdminImportSheet(NativeAdminModel& model, std::string collection, L10n& l10n, QWidget* parent = nullptr,
                     ImportSheetExit exit = ImportSheetExit::close);
    NativeImportView* view() const { return static_cast<NativeImportView*>(content()); }
    void reject() override;

private:
    QPointer<NativeAdminModel> model_;
    ImportSheetExit exit_;
};

// Opens the sheet over `parent`, deleted on close; `closed` runs afterwards (the tables reload).
AdminImportSheet* openImportSheet(NativeAdminModel& model, std::string collection, L10n& l10n, QWidget* parent,
                                  std::function<void()> closed, ImportSheetExit exit = ImportSheetExit::close);

} // namespace Korvane::Admin
