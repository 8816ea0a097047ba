// The processing agreement's definition, answers and signature as rules, its stored PDFs and customer reference.

#pragma once

#include "Korvane/Admin/Tenants/Records/BillingRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

// The processing agreement's definition, answers and signature as rules, its stored PDFs and the
// customer reference of a subscription record.
namespace Korvane::Admin {

using AgreementAnswers = std::map<QString, QString>;

// One element object of the definition; its name is "name" when that is text, else "".
struct NativeAgreementElement {
    QJsonObject data;
    QString name() const;
    QString type() const;
};

inline constexpr qsizetype maximumSignatureBytes = 1'048'576;
inline constexpr qsizetype maximumAnswerUnits = 2000;
inline constexpr qsizetype maximumAgreementPDFBytes = 6'291'456;
inline constexpr qsizetype maximumDownloadBase64Bytes = 9'437'184;

// Every element of every page, in order; missing or mistyped lists count as empty.
std::vector<NativeAgreementElement> agreementElements(const QJsonObject& definition);
// A text as is; a map by the language's first two letters, then "default", then "nl"; else "".
QString localizedAgreementText(const QJsonValue& value, const QString& language);
// Every "{name}" of an answered name (braces in the name too) becomes the HTML-escaped answer, in
// one pass, so an answer holding another placeholder stays as typed; unanswered placeholders stay.
QString fillAgreementPlaceholders(const QString& text, const AgreementAnswers& answers);
QString escapedAgreementAnswer(const QString& answer);
// Whether the bytes are a PNG the agreement accepts as its signature (9 bytes to 1 MiB).
bool isAgreementSignature(const QByteArray& signature);
// A date answer written exactly "yyyy-MM-dd" of a real day.
bool isAgreementDate(const QString& text);

// Why the agreement may not be signed yet, as the key of the "Tenant" table that says so; none
// when it may. Definition faults come first, then the signature, then the answers in element order.
struct AgreementFault {
    QString key;
    QString element; // the element whose answer is at fault, else ""
};
std::optional<AgreementFault> agreementFault(const std::vector<NativeAgreementElement>& elements, const AgreementAnswers& answers,
                                             const std::optional<QByteArray>& signature);
bool isAgreementValid(const std::vector<NativeAgreementElement>& elements, const AgreementAnswers& answers,
                      const std::optional<QByteArray>& signature);

// The decoded picture of an "image" element's localised link: a PNG data URL of at most 1 MiB.
std::optional<QByteArray> agreementImageBytes(const QJsonValue& imageLink, const QString& language);

// A PDF the bookkeeping service takes: 1 to 6,291,456 bytes starting "%PDF-".
bool isAcceptablePDF(const QByteArray& bytes);

// A stored document's attachment list: "attachments" when that is a list of maps, else "document_attachments".
QList<QJsonObject> agreementAttachments(const QJsonObject& document);
// The document's "reference" when text, else its id.
QString agreementDocumentTitle(const NativeBillingEntry& document);

// The portal kinds the console asks for.
bool isPortalKind(const QString& kind);

} // namespace Korvane::Admin
