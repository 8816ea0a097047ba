// The processing agreement as a PDF, and the style its HTML elements are shown and printed in.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Tenants/Billing/AgreementRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Korvane::Admin {

// The filled and signed agreement as one PDF of A4 pages (595 × 842 points): the title, then each
// element as a block at x 40, 515 wide, from y 40 down, 12 points apart; a text that does not fit
// continues at y 40 of the next page, a picture (scaled into 350 × 200, never enlarged) that does not
// fit starts one. Refused (`unavailableFailure()`) when the agreement may not be signed or the
// signature is no picture. No widgets: any thread.
AdminResult<QByteArray> renderAgreementPDF(const QJsonObject& definition, const AgreementAnswers& answers,
                                           const QByteArray& signature, const QString& language);

// The style an "html" element is shown and printed in.
QString agreementHTMLText(const QString& fragment);

} // namespace Korvane::Admin
