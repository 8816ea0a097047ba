// A tenant's processing agreement screen, and the private files its previews are written to.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Tenants/Billing/AgreementRecords.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
class L10n;
class NativeAgreementSignature;
} // namespace Korvane

namespace Korvane::Admin {

class NativeTenantModel;

// Where previews of stored and rendered agreements are written: 0600 files in a 0700 folder of the
// user's temporary folder, swept when the first agreement screen of a run opens.
class AgreementPreviewFiles {
public:
    static QString folder();
    // Removes what an earlier run left behind.
    static void sweep();
    // The path of a new 0600 file holding the bytes, or nothing when it could not be written.
    static std::optional<QString> write(const QByteArray& pdf);
};

// The processing agreement of one tenant: the stored agreement documents with their attachments and
// the import of one signed elsewhere, then the agreement itself (its texts, answers, dates and the
// signature pad), its preview and the sign-and-store button, which stay off until the agreement may be
// signed. The backend work goes through the console's tenant model.
class NativeAgreementView : public QWidget {
    Q_OBJECT

public:
    using DefinitionSource = std::function<std::optional<std::string>()>;
    using PreviewShown = std::function<void(const QString& path)>;

    // `definition` none reads the resource "Agreement.json". The backend work goes through `model`.
    NativeAgreementView(NativeTenantModel& model, NativeTenantRecord tenant, L10n& l10n, DefinitionSource definition = {},
                        QWidget* parent = nullptr);
    ~NativeAgreementView() override;

    void load();
    void renderAgreement(bool save);
    void importAgreement(const QString& path);
    void openAttachment(const QString& documentID, const QJsonObject& attachment);
    // Stores the date chosen on the sheet under the element that opened it.
    void saveDate(const QString& element, QDate date);
    void setAnswer(const QString& element, const QString& answer);
    void removeLocalFiles();

    NativeTenantModel* model() const { return model_; }
    const NativeTenantRecord& tenant() const { return tenant_; }
    bool busy() const { return busy_; }
    bool saved() const { return saved_; }
    const std::optional<QString>& error() const { return error_; }
    const std::vector<NativeBillingEntry>& documents() const { return documents_; }
    const AgreementAnswers& values() const { return values_; }
    const QStringList& localFiles() const { return localFiles_; }
    const std::optional<QByteArray>& signature() const { return signature_; }
    std::optional<AgreementFault> fault() const;
    QPushButton* signButton() const { return signButton_; }
    QPushButton* previewButton() const { return previewButton_; }
    NativeAgreementSignature* signaturePad() const { return pad_; }
    // Where a preview is shown: a PDF view in a window of its own unless replaced (tests).
    void setPreviewShown(PreviewShown shown) { previewShown_ = std::move(shown); }

Q_SIGNALS:
    void stateChanged();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildDocuments();
    void rebuildElements();
    void sync();
    void showPreview(const QByteArray& pdf);
    enum class Listing { opening, afterSigning, afterImport };
    // The stored documents, on opening or after a store.
    void listDocuments(Listing listing);
    // Uploads the PDF, then lists the documents again.
    void store(QByteArray pdf, Listing then);
    void finish(std::optional<AdminError> failure);
    QString languageCode() const;
    QString text(const char* key) const;

    QPointer<NativeTenantModel> model_;
    NativeTenantRecord tenant_;
    L10n& l10n_;
    DefinitionSource definitionSource_;
    PreviewShown previewShown_;

    QJsonObject survey_;
    std::vector<NativeAgreementElement> elements_;
    std::vector<NativeBillingEntry> documents_;
    AgreementAnswers values_;
    std::optional<QByteArray> signature_;
    bool busy_ = false;
    std::optional<QString> error_;
    bool saved_ = false;
    QStringList localFiles_;
    // The date chooser's day, from the day the screen was made.
    QDate date_ = QDate::currentDate();

    QProgressBar* progress_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    ConsoleMessageLine* successLabel_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QWidget* documentsBox_ = nullptr;
    QVBoxLayout* documentsLayout_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QWidget* elementsBox_ = nullptr;
    QVBoxLayout* elementsLayout_ = nullptr;
    NativeAgreementSignature* pad_ = nullptr;
    QPushButton* previewButton_ = nullptr;
    QPushButton* signButton_ = nullptr;
    std::vector<QPushButton*> attachmentButtons_;
    std::vector<std::pair<QString, QPushButton*>> dateButtons_;
    std::vector<std::pair<QString, QLabel*>> htmlLabels_;
};

} // namespace Korvane::Admin
