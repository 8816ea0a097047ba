// The edition as feature code sees it, and the feature decisions that differ by edition.

#pragma once

#include "DesktopCore/AnyValue.h"
#include "Korvane/Edition/DesktopBrand.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The edition as feature code sees it, with every constant that differs between editions. The
// addresses, mailboxes and identifiers are deployment settings (the edition entries of the edition
// settings file, see EditionSettings); the rest is fixed here. `publicEdition` is "public".
class NativeBrand {
public:
    enum Case : std::uint8_t { school, corporate, publicEdition };

    // The deployment values of one edition; empty texts until installed.
    using Deployment = EditionDeployment;

    constexpr NativeBrand(Case value) : value_(value) {}
    static constexpr std::array<Case, 3> allCases{school, corporate, publicEdition};

    // The edition whose raw value is exactly `raw`; none for anything else.
    static std::optional<NativeBrand> fromRawValue(std::string_view raw);
    // The edition a "VelmoraBrand" text selects, by DesktopBrand's rule (trimmed of spaces and tabs,
    // lower-cased; "corporate" and "public" select theirs, anything else or nothing the education
    // edition).
    static NativeBrand resolve(std::optional<std::string_view> value);
    // The installed edition, read once (the same value DesktopBrand::current() reads).
    static NativeBrand current();

    // Process-wide deployment values per edition, set at launch from the edition settings.
    static void setDeployment(NativeBrand brand, Deployment deployment);
    Deployment deployment() const;

    Case value() const { return value_; }
    bool isSchool() const { return value_ == school; }
    std::string_view rawValue() const;
    std::string_view productName() const;
    std::string_view functionsRegion() const { return "europe-west1"; }
    // "EMPLOYEE_SCHOOL" in the education edition, "EMPLOYEE_CORPORATE" in the others.
    std::string_view employeeRoleKey() const;
    // "/Video Team/<product name>/".
    std::string videoFolder() const;

    std::string supportEmail() const { return deployment().supportEmail; }
    std::string supportPhone() const { return deployment().supportPhone; }
    std::string websiteURL() const { return deployment().websiteURL; }
    // Empty while the deployment names no website.
    std::string licenceTermsURL() const;
    std::string manualURL() const { return deployment().manualURL; }
    std::string cloudProjectID() const { return deployment().cloudProjectID; }
    // Empty without a cloud project (korvane-backend and the embedded engine serve no web application).
    std::string webAppURL() const;
    // Empty without a web application, like webAppURL.
    std::string webAppLoginURL() const;
    // The public tenant list at the configured functions address (the cloud project's or
    // korvane-backend's); empty when neither is configured (the embedded engine).
    std::string loginTenantsURL() const;
    // The installed application's identifier ("application-info.json" beside the program), the one
    // source of it; empty when absent.
    std::string bundleIdentifier() const;

    // The collection names the editions other than the education edition hide: "leerling",
    // "leerlingen", "groepen", "lesgroepen" and "students".
    static const std::set<std::string, std::less<>>& schoolOnlyCollections();

    // `text` with "{{appTitle}}" and then the education edition's product name replaced by this
    // edition's product name (literal, case-sensitive).
    std::string branded(std::string_view text) const;

    friend bool operator==(NativeBrand, NativeBrand) = default;

private:
    Case value_;
};

// The feature decisions that differ by edition.
class BrandPolicy {
public:
    explicit BrandPolicy(NativeBrand brand) : brand_(brand) {}
    static BrandPolicy current() { return BrandPolicy(NativeBrand::current()); }

    NativeBrand brand() const { return brand_; }
    // True in the education edition, `otherwise` in the others.
    bool schoolOr(bool otherwise) const { return brand_.isSchool() || otherwise; }

    // The business and public editions hide the pupil and school panels.
    bool showsAdminPanel(std::string_view panel) const;
    // Outside the education edition "PANELS.SCHOLEN" reads "PANELS.VESTIGINGEN" and
    // "ADMIN.VAKKEN.TITLE" reads "PANELS.ONDERWERPEN".
    std::string adminPanelTitleKey(std::string_view key) const;
    std::vector<std::string> roleKeys() const;
    // The role keys, in order, whose claim is the Boolean true or the number 1; "leerling" also for
    // an anonymous user.
    std::vector<std::string> roles(const DesktopCore::AnyValue::Map& claims, bool anonymous) const;
    // Outside the education edition `keys` without "leerling", "leerlingen", "groepen",
    // "lesgroepen" and "students", order kept.
    std::vector<std::string> withoutPupilEntries(std::vector<std::string> keys) const;
    // The library section an item of `kind` lands in: "workflows", "lessons" (lessons in the
    // education edition) or "assistants".
    std::string librarySection(std::optional<std::string_view> kind) const;
    // The live-voice catalogue without the voices and tools of other editions; entries of an
    // unexpected shape count as empty.
    DesktopCore::AnyValue::Map voiceConfiguration(const DesktopCore::AnyValue::Map& configuration) const;

    friend bool operator==(const BrandPolicy&, const BrandPolicy&) = default;

private:
    NativeBrand brand_;
};

} // namespace Korvane

template <> struct std::hash<Korvane::NativeBrand> {
    std::size_t operator()(Korvane::NativeBrand brand) const noexcept { return std::hash<int>{}(brand.value()); }
};
