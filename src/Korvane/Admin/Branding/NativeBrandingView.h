// The console's house style screen: identity fields, previews and the logo section.

#pragma once

#include "Korvane/Admin/Branding/BrandingModel.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QColor>
#include <QDialog>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QFrame;

namespace Korvane::Admin {

class AdminMessages;

// The display colour of exactly "#" and six hexadecimal digits (red, green, blue; opaque sRGB);
// none for any other text.
std::optional<QColor> brandingColor(std::string_view text);

// The house style of the organisation (no school) or of one school: the identity fields with colour
// swatches, the organisation's permission for schools, live light and dark previews with their
// contrast, and a save of only the changed keys after a question. A school previews the
// organisation's value for every field it leaves empty. Main thread.
class NativeBrandingView : public QWidget {
    Q_OBJECT

public:
    // `dismiss` closes the screen in its navigation stack; without one (a section's own screen)
    // discarding returns the screen to the stored house style.
    NativeBrandingView(NativeAdminModel& model, L10n& l10n, std::optional<std::string> school, QWidget* parent = nullptr,
                   std::function<void()> dismiss = {});

    void load();
    // Every edit marks its key changed, even one that restores the stored text.
    void setText(const std::string& key, const std::string& text);
    void setFlag(const std::string& key, bool on);
    void requestSave();
    void requestReset();
    // While changes are open: the question whether to discard them.
    void requestClose();
    ~NativeBrandingView() override;

    // The logo section. Each backend step returns at once while another runs.
    void detectBranding();
    // Opens the file chooser (or the one set for tests) for the light or dark slot.
    void chooseLogo(const std::string& variant);
    void importLogoFile(const QString& path);
    void uploadLogo(const QByteArray& bytes);
    void applyLogoCandidate(int row, const std::string& choice);
    void prepareLogo(int row);
    void downloadLogo(int row);
    void removeDownloadedLogo();
    void setFileChooser(std::function<QString()> chooser) { chooser_ = std::move(chooser); }
    void setSaveChooser(std::function<QString(const QString&)> chooser) { saveChooser_ = std::move(chooser); }

    bool loading() const { return loading_; }
    // The school whose house style this is; none: the organisation's.
    const std::optional<std::string>& school() const { return school_; }
    bool logoBusy() const { return logoBusy_; }
    const std::optional<std::filesystem::path>& downloadedLogo() const { return downloadURL_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::string& variant() const { return variant_; }
    QPushButton* detectButton() const { return detect_; }
    QPushButton* uploadButton(bool dark) const { return dark ? uploadDark_ : uploadLight_; }
    QCheckBox* transparencySwitch() const { return transparent_; }
    QWidget* logoSection() const { return logoSection_; }
    QWidget* candidateRow(int row) const;
    int candidateRows() const;
    QPushButton* logoDownloadButton() const { return downloadShare_; }
    bool canWrite() const;
    const std::optional<NativeAiPolicyTarget>& target() const { return target_; }
    const BrandingMap& values() const { return values_; }
    const std::set<std::string>& dirty() const { return dirty_; }
    // The changed keys with their values, as a save sends them.
    BrandingMap payload() const;

    QLineEdit* field(const std::string& key) const;
    QLabel* swatch(const std::string& key) const;
    QCheckBox* allowSchoolBranding() const { return allow_; }
    QFrame* previewCard(bool dark) const { return dark ? darkCard_ : lightCard_; }
    QLabel* contrastLine(bool dark) const { return dark ? darkContrast_ : lightContrast_; }
    QLabel* previewTitle(bool dark) const { return dark ? darkTitle_ : lightTitle_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* closeButton() const { return close_; }
    QMessageBox* confirmation() const { return confirm_; }
    QMessageBox* leaveQuestion() const { return leave_; }
    QLabel* errorLabel() const;
    // The model's error and notice, where a save tells how it went.
    AdminMessages* consoleMessages() const { return consoleMessages_; }
    QProgressBar* progressIndicator() const { return progress_; }
    QLabel* readOnlyLabel() const { return readOnly_; }
    QLabel* inheritHint() const { return hint_; }

private:
    QFrame* makeCard(QVBoxLayout* section, bool dark);
    void fillFields();
    void sync();
    void updatePreview();
    // The confirmed action: the reset when that was asked, else the save.
    void confirmAction(bool reset);
    void save();
    void resetToDefaults();
    QString text(std::string_view key) const;
    void markChanged(const std::vector<std::string>& keys);
    void rebuildCandidates();
    void failLogo(const AdminError& error);
    void showDownloadedLogo();
    void saveDownloadedLogo();
    std::optional<DesktopCore::AnyValue> candidateAt(int row) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::optional<std::string> school_;
    std::function<void()> dismiss_;
    std::optional<NativeAiPolicyTarget> target_;
    BrandingMap values_;
    std::set<std::string> dirty_;
    bool loading_ = false;
    bool resetPending_ = false;
    std::optional<std::string> loadError_;
    std::optional<std::string> logoError_;
    bool logoBusy_ = false;
    std::vector<std::string> warnings_;
    std::string variant_ = "light";
    std::optional<std::filesystem::path> downloadURL_;
    // The preview showing the file at downloadURL_, while it is open.
    QPointer<QDialog> preview_;
    std::function<QString()> chooser_;
    std::function<QString(const QString&)> saveChooser_;
    // What the candidate rows were built from, so that a keystroke elsewhere does not rebuild them.
    std::optional<DesktopCore::AnyValue::Map> shownLogos_;

    QWidget* content_ = nullptr;
    QLabel* heading_ = nullptr;
    QProgressBar* progress_ = nullptr;
    AdminMessages* consoleMessages_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QLabel* readOnly_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* retry_ = nullptr;
    QCheckBox* allow_ = nullptr;
    QFrame* lightCard_ = nullptr;
    QFrame* darkCard_ = nullptr;
    QLabel* lightTitle_ = nullptr;
    QLabel* darkTitle_ = nullptr;
    QLabel* lightContrast_ = nullptr;
    QLabel* darkContrast_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* close_ = nullptr;
    QMessageBox* confirm_ = nullptr;
    QMessageBox* leave_ = nullptr;
    QPushButton* detect_ = nullptr;
    QLabel* warningsLabel_ = nullptr;
    QWidget* logoSection_ = nullptr;
    QWidget* uploadRow_ = nullptr;
    QPushButton* uploadLight_ = nullptr;
    QPushButton* uploadDark_ = nullptr;
    QCheckBox* transparent_ = nullptr;
    QVBoxLayout* candidates_ = nullptr;
    QPushButton* downloadShare_ = nullptr;
    std::map<std::string, QLineEdit*> fields_;
    std::map<std::string, QLabel*> swatches_;
};

// The routes "branding" (the organisation) and "school-branding" (the console's selected school).
void registerBranding(AdminConsoleDestination& console);

} // namespace Korvane::Admin
