// The bookkeeping service's items as the backend relays them, the check of its links and the CRM snapshot.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

// The bookkeeping service's items as the backend relays them (subscriptions, recurring invoices,
// invoices, documents), the check every link to the service passes before it is opened, and the CRM
// snapshot of a tenant's contract. The tenant's billing and agreement screens and the platform's
// invoice administration read them alike. Pure; any thread.
namespace Korvane::Admin {

// One subscription, invoice or document as the backend returns it.
struct NativeBillingEntry {
    QString id;
    QJsonObject data;
    friend bool operator==(const NativeBillingEntry&, const NativeBillingEntry&) = default;
};
// The backend's value as JSON (a null for anything else), so relayed items read the same either way.
QJsonValue billingJSON(const DesktopCore::AnyValue& value);
// The maps of a list with a non-empty text "id", the first of each id, in order; anything else gives none.
std::vector<NativeBillingEntry> billingEntries(const QJsonValue& value);

// The bookkeeping service's web domain, a setting of the build; links elsewhere are never opened.
QString billingServiceDomain();
// A link only over https, without user part, on the billing domain or a subdomain of it.
std::optional<QUrl> billingPortalURL(const QString& link, const QString& billingDomain = billingServiceDomain());

// "subscription_products" when a list of maps, else "details" when one, else none.
QList<QJsonObject> billingProductLines(const QJsonObject& data);
// The first line's product title, else its description, else "reference", else the fallback.
QString billingEntryTitle(const QJsonObject& data, const QString& fallback);
// "total_price_incl_tax" read as a decimal with a point; without it the lines' price × amount − discount.
std::optional<double> billingEntryTotal(const QJsonObject& data);
// A line's name (product title, else description, else "") and its amount text.
std::pair<QString, std::optional<QString>> productLineTexts(const QJsonObject& line);

// The tenant's contract as the CRM snapshot ("abonnementsgegevens") holds it.
struct NativeSubscriptionDetails {
    std::optional<QString> kind;
    std::optional<qint64> seats;
    std::optional<QString> sector;
    std::optional<QString> startDate;
    std::optional<QString> endDate;
    std::optional<QDateTime> fetchedAt;
    QStringList issues;
    bool notInCrm = false;
    friend bool operator==(const NativeSubscriptionDetails&, const NativeSubscriptionDetails&) = default;

    // Never fails: each field on its own, a mistyped value is absent.
    static NativeSubscriptionDetails decode(const QJsonObject& snapshot);
    // The known issue codes as keys, in order with repeats, then "not in the CRM".
    QStringList issueKeys() const;
};

// A CRM date: exactly ten characters of a real "yyyy-MM-dd" day, else none.
std::optional<QDate> crmDate(const QString& text);

} // namespace Korvane::Admin
