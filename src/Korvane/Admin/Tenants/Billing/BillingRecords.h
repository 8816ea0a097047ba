#pragma once

#include "Korvane/Admin/Tenants/Billing/AgreementRecords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the billing screen reads of the bookkeeping service's entries and of the CRM snapshot of a
// tenant's contract.
namespace Korvane::Admin {

// "subscription_products" when a list of maps, else "details" when one, else none.
QList<QJsonObject> billingProductLines(const QJsonObject& data);
// The first line's product title, else its description, else "reference", else the fallback.
QString billingEntryTitle(const QJsonObject& data, const QString& fallback);
// "total_price_incl_tax" read as a decimal with a point; without it the lines' price × amount − discount.
std::optional<double> billingEntryTotal(const QJsonObject& data);
// A line's name (product title, else description, else "") and its amount text.
std::pair<QString, std::optional<QString>> productLineTexts(const QJsonObject& line);

// The tenant's contract as the CRM snapshot ("abonnementsgegevens") holds it.
struct SubscriptionDetails {
    std::optional<QString> kind;
    std::optional<qint64> seats;
    std::optional<QString> sector;
    std::optional<QString> startDate;
    std::optional<QString> endDate;
    std::optional<QDateTime> fetchedAt;
    QStringList issues;
    bool notInCrm = false;
    friend bool operator==(const SubscriptionDetails&, const SubscriptionDetails&) = default;

    // Never fails: each field on its own, a mistyped value is absent.
    static SubscriptionDetails decode(const QJsonObject& snapshot);
    // The known issue codes as keys, in order with repeats, then "not in the CRM".
    QStringList issueKeys() const;
};

// A CRM date: exactly ten characters of a real "yyyy-MM-dd" day, else none.
std::optional<QDate> crmDate(const QString& text);

} // namespace Korvane::Admin
