// The typed form: a list of fields shown as native inputs, with its answers by field name.

#pragma once

#include "Korvane/Forms/NativeAgreementSignature.h"
#include "Korvane/Forms/NativeTemplateField.h"

#include "DesktopCore/AnyValue.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCalendarWidget;
class QDialog;
class QLabel;
class QVBoxLayout;

namespace Korvane {

class L10n;
class NativeFileService;

// The one typed form: a list of fields as native inputs, writing one answer per field name into the
// map it holds (read it with values(); valuesChanged follows every change a person makes). Objects
// and the rows of repeating fields are nested forms of their own, each with its own date sheet,
// picture import and import error, writing into their part of this form's answers. File fields
// show only when a file service is given. Main thread.
class NativeTemplateFields : public QWidget {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;

    NativeTemplateFields(std::vector<NativeTemplateField> fields, Map values, NativeFileService* files, L10n& l10n,
                         QWidget* parent = nullptr);

    const Map& values() const { return values_; }
    const std::vector<NativeTemplateField>& fields() const { return fields_; }
    // Shows other fields or answers; the inputs are made again.
    void showFields(std::vector<NativeTemplateField> fields, Map values);

    void openDateSheet(const NativeTemplateField& field);
    // The open date sheet, none while closed.
    QDialog* dateSheet() const;
    QCalendarWidget* calendar() const { return calendar_; }
    void saveDate();
    void cancelDate();

    // Shows the image importer for `field`; the chosen file goes to importImage.
    void openImageImporter(const NativeTemplateField& field);
    bool choosingImage() const { return choosingImage_; }
    const std::optional<std::string>& imageField() const { return imageField_; }
    // Takes a picture into an image field on a worker; imageImported follows for each pick no later
    // pick for the same field has overtaken.
    void importImage(const std::string& fieldName, const QString& path);
    const std::optional<std::string>& imageError() const { return imageError_; }
    // A signature field's stored picture as PNG bytes: read from the stored data address (nothing when
    // it is not valid Base64), written as one, and removed when written as nothing.
    NativeAgreementSignature::Binding signatureBinding(const NativeTemplateField& field);

    // The nested form of an object field, or of one row of a repeating field.
    NativeTemplateFields* nestedForm(const std::string& fieldName, std::optional<std::size_t> row = std::nullopt) const;

Q_SIGNALS:
    void valuesChanged();
    void imageImported();

private:
    struct Slot {
        NativeTemplateField field;
        QWidget* frame = nullptr;
        QVBoxLayout* layout = nullptr;
        QWidget* input = nullptr;
    };

    void rebuild();
    void refresh(const std::string& name);
    QWidget* makeInput(const NativeTemplateField& field);
    void write(const std::function<void(Map&)>& change);
    void setImageError(std::optional<std::string> error);

    QWidget* textInput(const NativeTemplateField& field, bool multiline);
    QWidget* booleanInput(const NativeTemplateField& field);
    QWidget* informationInput(const NativeTemplateField& field);
    QWidget* illustrationInput(const NativeTemplateField& field);
    QWidget* dropdownInput(const NativeTemplateField& field);
    QWidget* checkboxInput(const NativeTemplateField& field);
    QWidget* imageChoiceInput(const NativeTemplateField& field);
    QWidget* fileInput(const NativeTemplateField& field);
    QWidget* dateInput(const NativeTemplateField& field);
    QWidget* imageInput(const NativeTemplateField& field);
    QWidget* signatureInput(const NativeTemplateField& field);
    QWidget* rankingInput(const NativeTemplateField& field);
    QWidget* sliderInput(const NativeTemplateField& field);
    QWidget* objectInput(const NativeTemplateField& field);
    QWidget* arrayInput(const NativeTemplateField& field);

    std::vector<NativeTemplateField> fields_;
    Map values_;
    QPointer<NativeFileService> files_;
    L10n& l10n_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* imageErrorLabel_ = nullptr;
    std::vector<Slot> slots_;
    std::map<std::string, std::string> customChoices_;
    std::map<std::string, NativeTemplateFields*> objectForms_;
    std::map<std::string, std::vector<NativeTemplateFields*>> rowForms_;
    std::optional<std::string> imageError_;
    // Picks are numbered in order; a field's newest pick, and the latest one whose outcome the error line shows.
    std::uint64_t imagePicks_ = 0;
    std::map<std::string, std::uint64_t> newestPicks_;
    std::uint64_t errorPick_ = 0;
    // The field the next import fills; kept after the importer closes.
    std::optional<std::string> imageField_;
    bool choosingImage_ = false;
    std::optional<std::string> dateField_;
    QDate date_ = QDate::currentDate();
    QPointer<QDialog> dateSheet_;
    QCalendarWidget* calendar_ = nullptr;
};

} // namespace Korvane
