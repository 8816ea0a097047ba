// The tenant list as the platform's super administrator and a board administrator reach it: the
// console's section, the rows with status and counts, the search, the activation switch writing the
// stored status, and the list mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Tenants/Agreement/AgreementView.h"
#include "Korvane/Admin/Tenants/Agreement/BillingView.h"
#include "Korvane/Admin/Tenants/AdminTenantsList.h"
#include "CloudBackend/Server/BillingFunctions.h"
#include "CloudBackend/Server/TenantFunctions.h"
#include "DesktopCore/Digest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QDialog>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>


namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;
using DesktopCore::AnyValue;
using Record = DesktopCore::AnyValue::Map;

class TenantWindow : public AdminTesting::AdminWindowTest {
protected:
    TenantWindow() { signInAs(AdminTesting::platformStaff); }
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerBillingFunctions(backend().local);
        CloudBackend::registerTenantFunctions(backend().local);
    }
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerTenantScreens(console); }

    Admin::AdminTenantsList* openList(Admin::AdminRoute route)
    {
        auto* page = qobject_cast<Admin::AdminTenantsList*>(openRoute(route));
        if (page) spinUntil([&] { return !page->loading() && !page->countsPending(); });
        TestSupport::settle();
        return page;
    }
    static QListWidget* rows(QWidget& page) { return page.findChild<QListWidget*>(QStringLiteral("tenantsList")); }
    int rowOf(QListWidget& list, std::string_view title)
    {
        for (int row = 0; row < list.count(); ++row)
            if (list.item(row)->text().startsWith(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) + QLatin1Char('\n')))
                return row;
        return -1;
    }
    // The chosen row's page, as a person opens it.
    Admin::TenantOverview* openOverview(Admin::AdminTenantsList& page, std::string_view title)
    {
        auto* list = rows(page);
        list->setCurrentRow(rowOf(*list, title));
        EXPECT_TRUE(page.openButton()->isEnabled());
        page.openButton()->click();
        TestSupport::settle();
        return page.overview();
    }
    // A form's sheet from the page's link, once loaded.
    Admin::TenantFormEditor* openForm(Admin::TenantOverview& overview, std::string_view form)
    {
        auto* link = overview.formButton(form);
        EXPECT_NE(link, nullptr) << form;
        if (!link) return nullptr;
        link->click();
        auto* editor = overview.editor();
        if (editor) {
            EXPECT_TRUE(spinUntil([&] { return !editor->loading(); }));
        }
        TestSupport::settle();
        return editor;
    }
    // The super administrator's list, Noordschool's page in it and the page's form `form`.
    Admin::TenantFormEditor* openNoordschoolForm(std::string_view form)
    {
        auto* page = openList(Admin::AdminRoute::omgevingen);
        EXPECT_NE(page, nullptr);
        if (!page) return nullptr;
        auto* overview = openOverview(*page, "Noordschool");
        EXPECT_NE(overview, nullptr);
        return overview ? openForm(*overview, form) : nullptr;
    }
    static void type(QWidget* input, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(input);
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    static bool saveAndWait(Admin::TenantFormEditor& editor)
    {
        std::optional<bool> written;
        QObject::connect(&editor, &Admin::TenantFormEditor::writeFinished, &editor, [&](bool done) { written = done; });
        editor.saveButton()->click();
        spinUntil([&] { return written.has_value(); });
        return written.value_or(false);
    }
    Record stored(std::string_view path) const { return backend().local->firestore()->document(path).get()->data(); }
    std::string reason(Admin::TenantFormEditor& editor) const
    {
        return editor.findChild<QLabel*>(QStringLiteral("tenantFormReason"))->text().toStdString();
    }
    std::string storedStatus(std::string_view path) const
    {
        const auto data = backend().local->firestore()->document(path).get()->data();
        return *data.at("_fl_meta_")["status"]->stringValue();
    }
};

TEST_F(TenantWindow, TheSuperAdministratorListsTenantsWithCountsAndPublishesOne)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr) << "the route shows the tenant list, not the placeholder";
    auto* list = rows(*page);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("tenantsTitle"))->text().toStdString(), l10n->text("PANELS.OMGEVINGEN"));
    const int noord = rowOf(*list, "Noordschool");
    ASSERT_GE(noord, 0);
    EXPECT_TRUE(list->item(noord)->text().contains(QString::fromStdString(l10n->text("GROUPS.INACTIVE"))));
    const int demo = rowOf(*list, "Demoschool");
    ASSERT_GE(demo, 0);
    ASSERT_TRUE(page->counts().contains("demoschool"));
    EXPECT_GT(page->counts().at("demoschool").schools, 0);
    const auto countsLine = list->item(demo)->text().section(QLatin1Char('\n'), 2);
    EXPECT_TRUE(countsLine.startsWith(QString::fromStdString(l10n->text("ADMIN.SCHOOLS")) + QLatin1Char(' ') +
                                      QLocale().toString(static_cast<qlonglong>(page->counts().at("demoschool").schools))))
        << countsLine.toStdString();
    EXPECT_TRUE(countsLine.contains(QString::fromStdString(l10n->text("ADMIN.EMPLOYEES_COUNT"))));
    EXPECT_TRUE(countsLine.contains(QString::fromStdString(l10n->text("ADMIN.STUDENTS_COUNT")))) << "the school edition counts pupils";
    const auto picture = grab(*window, "admin-tenants.png");
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(list->mapTo(window.get(), QPoint()), list->size())), 600);

    QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("tenantsSearch")), QStringLiteral("NOORD"));
    ASSERT_EQ(list->count(), 1) << "the tenant key or name, letter case ignored";
    page->setQuery(QStringLiteral("  "));
    EXPECT_EQ(list->count(), 3);

    auto* active = page->findChild<QCheckBox*>(QStringLiteral("tenantActive"));
    ASSERT_NE(active, nullptr);
    EXPECT_FALSE(active->isEnabled()) << "nothing chosen yet";
    list->setCurrentRow(rowOf(*list, "Noordschool"));
    ASSERT_TRUE(active->isEnabled());
    ASSERT_TRUE(active->isVisible());
    EXPECT_FALSE(active->isChecked());
    bool written = false;
    QObject::connect(page, &Admin::AdminTenantsList::activeChanged, page, [&](bool done) { written = done; });
    active->click();
    spinUntil([&] { return written; });
    EXPECT_EQ(storedStatus("tenants/noordschool"), "publish");
    spinUntil([&] { return !page->loading(); });
    TestSupport::settle();
    EXPECT_FALSE(list->item(rowOf(*list, "Noordschool"))->text().contains(QString::fromStdString(l10n->text("GROUPS.INACTIVE"))));
}

TEST_F(TenantWindow, APublishChangedElsewhereIsRefusedWithTheReason)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    list->setCurrentRow(rowOf(*list, "Noordschool"));
    ASSERT_TRUE(backend().local->firestore()->document("tenants/noordschool").update({{"tenantId", AnyValue("elders")}}));
    bool answered = false;
    bool written = true;
    QObject::connect(page, &Admin::AdminTenantsList::activeChanged, page, [&](bool done) {
        answered = true;
        written = done;
    });
    page->findChild<QCheckBox*>(QStringLiteral("tenantActive"))->click();
    spinUntil([&] { return answered; });
    EXPECT_FALSE(written);
    EXPECT_EQ(storedStatus("tenants/noordschool"), "review");
    auto* error = page->findChild<QLabel*>(QStringLiteral("tenantsError"));
    EXPECT_EQ(error->text().toStdString(), l10n->text("BEWERK_OMGEVING.ERRORS.CHANGED_ELSEWHERE"));
}

TEST_F(TenantWindow, InArabicTheListIsMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
    const auto picture = grab(*list, "admin-tenants-ar.png");
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(picture.width() / 2, 0, picture.width() / 2, picture.height())),
              TestSupport::inkPixels(picture, QRect(0, 0, picture.width() / 2, picture.height())))
        << "the rows start at the right edge";
    grab(*window, "admin-tenants-window-ar.png");
}

// The page of a tenant and its forms: each form loads the stored record, Save waits for an edit and
// a valid value, a bad value names its reason and writes nothing.
TEST_F(TenantWindow, TheSuperAdministratorEditsATenantsDomainsFromItsPage)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(overview->activeSwitch(), nullptr);
    EXPECT_FALSE(overview->activeSwitch()->isChecked());
    for (const auto* form : {"tenants", "abonnementen", "limieten", "apiSleutels", "dataRetentie"})
        EXPECT_NE(overview->formButton(form), nullptr) << form;
    grab(*overview, "admin-tenant-overview.png");

    auto* editor = openForm(*overview, "tenants");
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->original() == std::nullopt);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing edited";
    EXPECT_FALSE(editor->input("tenant")->isEnabled()) << "the name is fixed once stored";
    EXPECT_TRUE(qobject_cast<QCheckBox*>(editor->input("email"))->isChecked()) << "from inlogMethodes";
    ASSERT_NE(editor->domainInput(0), nullptr);
    EXPECT_EQ(editor->domainInput(0)->text(), QStringLiteral("noordschool.test"));
    auto* accountType = editor->domainInput(0)->parentWidget()->findChild<QComboBox*>();
    ASSERT_NE(accountType, nullptr);
    ASSERT_EQ(accountType->count(), 3) << "the school edition offers pupils and automatic";
    for (const auto& [at, key] : {std::pair{0, "MEDEWERKER"}, std::pair{1, "LEERLING"}, std::pair{2, "AUTOMATISCH"}})
        EXPECT_EQ(accountType->itemText(at).toStdString(), l10n->text(std::string("BEWERK_OMGEVING.TENANT.DOMAINS.TYPE_OPTIONS.") + key));

    const struct {
        const char* domain;
        std::string_view reason;
    } bad[] = {{"noordschool", Admin::tenantDomainInvalidKey}, {"Noord.Test", Admin::tenantDomainInvalidKey}, {"", Admin::tenantDomainInvalidKey}};
    for (const auto& c : bad) {
        type(editor->domainInput(0), QString::fromUtf8(c.domain));
        EXPECT_FALSE(editor->saveButton()->isEnabled()) << c.domain;
        EXPECT_EQ(reason(*editor), l10n->text(c.reason)) << c.domain;
    }
    editor->addDomainButton()->click();
    TestSupport::settle();
    type(editor->domainInput(0), QStringLiteral("noord.example"));
    ASSERT_NE(editor->domainInput(1), nullptr);
    type(editor->domainInput(1), QStringLiteral("noord.example"));
    EXPECT_EQ(reason(*editor), l10n->text(Admin::tenantDomainRepeatedKey));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    type(editor->domainInput(1), QStringLiteral("leerling.noord.example"));
    ASSERT_TRUE(editor->saveButton()->isEnabled()) << reason(*editor);
    grab(*editor, "admin-tenant-editor.png");
    ASSERT_TRUE(saveAndWait(*editor));
    ASSERT_TRUE(spinUntil([&] { return editor->saved(); }));
    auto* mark = editor->findChild<QLabel*>(QStringLiteral("tenantFormSaved"));
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->text(), QString::fromStdString(l10n->text("COMMON.SUCCESS")));
    const auto domains = *stored("tenants/noordschool").at("domeinen").arrayValue();
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(*domains[0]["domein"]->stringValue(), "noord.example");
    EXPECT_EQ(*domains[1]["domein"]->stringValue(), "leerling.noord.example");
    EXPECT_EQ(*domains[1]["accountType"]->stringValue(), "medewerker");
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "reloaded: nothing edited";
}

TEST_F(TenantWindow, ANumberThatIsNoneKeepsSaveDisabledAndWritesNothing)
{
    auto* editor = openNoordschoolForm("abonnementen");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor->input("aantalLicenties"))->text(), QStringLiteral("250"));
    auto* customer = qobject_cast<QComboBox*>(editor->input("klant"));
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->currentText(), QStringLiteral("Stichting Noord"));
    EXPECT_EQ(customer->itemText(0), QStringLiteral("—"));
    for (const auto* text : {"12a", "-3", "1.5"}) {
        type(editor->input("aantalLicenties"), QString::fromUtf8(text));
        EXPECT_FALSE(editor->saveButton()->isEnabled()) << text;
        EXPECT_EQ(reason(*editor), l10n->text(Admin::tenantFieldInvalidKey)) << text;
    }
    editor->saveButton()->click();
    TestSupport::settle();
    EXPECT_EQ(*stored("abonnementen/noordschool-abonnement").at("aantalLicenties").numberValue(), 250);
    type(editor->input("aantalLicenties"), QStringLiteral("+300"));
    ASSERT_TRUE(saveAndWait(*editor));
    EXPECT_EQ(*stored("abonnementen/noordschool-abonnement").at("aantalLicenties").numberValue(), 300);
}

TEST_F(TenantWindow, RetentionRulesAreChosenFromTheirPeriods)
{
    auto* editor = openNoordschoolForm("dataRetentie");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->retentionPicker(6), nullptr);
    EXPECT_EQ(editor->retentionPicker(7), nullptr);
    auto* files = editor->retentionPicker(6);
    EXPECT_EQ(files->count(), 13);
    EXPECT_EQ(files->currentText().toStdString(), l10n->text("BEWERK_OMGEVING.DATA_RETENTIE.RETENTION_PERIODS.1_YEAR"));
    const int summer = files->findData(QStringLiteral("summer"));
    files->setCurrentIndex(summer);
    Q_EMIT files->activated(summer);
    grab(*editor, "admin-tenant-retention.png");
    ASSERT_TRUE(saveAndWait(*editor));
    const auto rules = *stored("dataRetentie/noordschool-retentie").at("bewaartermijn").arrayValue();
    ASSERT_EQ(rules.size(), 7u);
    EXPECT_EQ(*rules[6]["retentie"]->stringValue(), "summer");
    EXPECT_EQ(*rules[6]["collectie"]->stringValue(), "bestanden");
    EXPECT_EQ(*rules[0]["retentie"]->stringValue(), "3") << "the other rules as they were";
}

// The key shows masked; rotation asks first and replaces the stored key without showing it.
TEST_F(TenantWindow, TheOpenAIKeyIsMaskedAndRotatedAfterAQuestion)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    auto* editor = openForm(*overview, "apiSleutels");
    ASSERT_NE(editor, nullptr);
    auto* key = qobject_cast<QLineEdit*>(editor->input("openAi"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_NE(key->displayText(), key->text());
    ASSERT_NE(editor->rotateButton(), nullptr);
    type(editor->input("openAiProjectId"), QStringLiteral("proj_other"));
    EXPECT_FALSE(editor->rotateButton()->isEnabled()) << "unsaved edits first";
    editor->close();
    QTest::keyClick(editor, Qt::Key_Escape);
    TestSupport::settle();
    ASSERT_NE(overview->editor(), nullptr) << "unsaved edits keep the sheet open";
    // Close asks before it drops the edits; keeping them leaves the sheet as it was.
    const auto askedToDiscard = [&] {
        editor->cancelButton()->click();
        return spinUntil([&] { return editor->findChild<QMessageBox*>(QStringLiteral("tenantFormDiscard")) != nullptr; });
    };
    ASSERT_TRUE(askedToDiscard());
    auto* discard = editor->findChild<QMessageBox*>(QStringLiteral("tenantFormDiscard"));
    EXPECT_EQ(discard->text().toStdString(), l10n->text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE"));
    grab(*discard, "admin-tenant-form-discard.png");
    discard->findChild<QPushButton*>(QStringLiteral("keepEditing"))->click();
    TestSupport::settle();
    ASSERT_NE(overview->editor(), nullptr) << "kept editing";
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor->input("openAiProjectId"))->text(), QStringLiteral("proj_other"));
    ASSERT_TRUE(spinUntil([&] { return editor->findChild<QMessageBox*>(QStringLiteral("tenantFormDiscard")) == nullptr; }));
    ASSERT_TRUE(askedToDiscard());
    editor->findChild<QMessageBox*>(QStringLiteral("tenantFormDiscard"))->findChild<QPushButton*>(QStringLiteral("discardChanges"))->click();
    ASSERT_TRUE(spinUntil([&] { return overview->editor() == nullptr; }));

    editor = openForm(*overview, "apiSleutels");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->rotateButton()->isEnabled());
    const auto before = *stored("apiSleutels/noordschool-sleutels").at("openAi").stringValue();
    editor->rotateButton()->click();
    auto* question = editor->rotationQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains(QStringLiteral("proj_noord")));
    grab(*editor, "admin-tenant-keys.png");
    std::optional<bool> rotated;
    QObject::connect(editor, &Admin::TenantFormEditor::writeFinished, editor, [&](bool done) { rotated = done; });
    QAbstractButton* yes = nullptr;
    for (auto* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::DestructiveRole) yes = button;
    ASSERT_NE(yes, nullptr);
    yes->click();
    ASSERT_TRUE(spinUntil([&] { return rotated.has_value(); }));
    ASSERT_TRUE(*rotated) << editor->findChild<QLabel*>(QStringLiteral("tenantFormError"))->text().toStdString();
    ASSERT_TRUE(spinUntil([&] { return editor->saved(); }));
    const auto after = *stored("apiSleutels/noordschool-sleutels").at("openAi").stringValue();
    EXPECT_NE(after, before);
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor->input("openAi"))->text().toStdString(), after) << "the reloaded record";
    for (auto* label : editor->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(QString::fromStdString(after)));
}

// A new tenant from the list: a bad name keeps Save disabled with its reason; a good one is stored
// under its name's digest, in review.
TEST_F(TenantWindow, ANewTenantIsCreatedFromTheListsSheet)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->newTenantButton()->isVisible());
    page->newTenantButton()->click();
    auto* editor = page->newTenantEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(qobject_cast<QCheckBox*>(editor->input("identityBroker"))->isChecked());
    type(editor->input("titel"), QStringLiteral("Acme School"));
    type(editor->input("tenantId"), QStringLiteral("acme-school-tenant"));
    for (const auto* name : {"Acme", "ab1", "default", "1acme", "acme-"}) {
        type(editor->input("tenant"), QString::fromUtf8(name));
        EXPECT_FALSE(editor->saveButton()->isEnabled()) << name;
        EXPECT_EQ(reason(*editor), l10n->text(Admin::tenantNameInvalidKey)) << name;
    }
    type(editor->input("tenant"), QStringLiteral("acme-school"));
    ASSERT_TRUE(editor->saveButton()->isEnabled()) << reason(*editor);
    grab(*editor, "admin-tenant-new.png");
    bool reloaded = false;
    QObject::connect(page, &Admin::AdminTenantsList::loaded, page, [&] { reloaded = true; });
    ASSERT_TRUE(saveAndWait(*editor));
    ASSERT_TRUE(spinUntil([&] { return reloaded && page->newTenantEditor() == nullptr; }));
    const auto id = DesktopCore::sha256Hex(std::string("native-tenant:acme-school"));
    const auto data = stored("tenants/" + id);
    EXPECT_EQ(*data.at("titel").stringValue(), "Acme School");
    EXPECT_EQ(*data.at("_fl_meta_")["status"]->stringValue(), "review");
    EXPECT_GE(rowOf(*rows(*page), "Acme School"), 0);
}

TEST_F(TenantWindow, InArabicTheTenantsPageAndFormAreMirrored)
{
    language->choose("ar");
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->layoutDirection(), Qt::RightToLeft);
    grab(*overview, "admin-tenant-overview-ar.png");
    auto* editor = openForm(*overview, "tenants");
    ASSERT_NE(editor, nullptr);
    const auto picture = grab(*editor, "admin-tenant-editor-ar.png");
    editor->close();
    overview->close();
    ASSERT_TRUE(spinUntil([&] { return page->overview() == nullptr; }));
    page->setupButton()->click();
    ASSERT_NE(page->setupWizard(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->setupWizard()->customerButton("klant-demo") != nullptr; }));
    page->setupWizard()->customerButton("klant-demo")->click();
    ASSERT_TRUE(spinUntil([&] { return page->setupWizard()->snapshot().has_value() && !page->setupWizard()->busy(); }));
    TestSupport::settle();
    EXPECT_EQ(page->setupWizard()->layoutDirection(), Qt::RightToLeft);
    grab(*page->setupWizard(), "admin-tenant-setup-ar.png");
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(picture.width() / 2, 0, picture.width() / 2, picture.height() / 3)),
              TestSupport::inkPixels(picture, QRect(0, 0, picture.width() / 2, picture.height() / 3)))
        << "the title and first rows start at the right edge";
}

// The page's Active switch asks first: Cancel writes nothing and the switch springs back; Confirm
// writes the status and the reloaded list brings it.
TEST_F(TenantWindow, ThePagesStatusSwitchWritesOnlyAfterConfirming)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    auto* active = overview->activeSwitch();
    const auto answer = [&](QMessageBox::ButtonRole role) {
        active->click();
        auto* question = overview->statusQuestion();
        EXPECT_NE(question, nullptr);
        if (!question) return;
        EXPECT_EQ(question->text().toStdString(), l10n->text("GROUPS.ACTIVE"));
        for (auto* button : question->buttons())
            if (question->buttonRole(button) == role) {
                button->click();
                break;
            }
    };
    answer(QMessageBox::RejectRole);
    TestSupport::settle();
    EXPECT_FALSE(active->isChecked());
    EXPECT_EQ(storedStatus("tenants/noordschool"), "review");

    std::optional<bool> written;
    QObject::connect(overview, &Admin::TenantOverview::statusWritten, overview, [&](bool done) { written = done; });
    answer(QMessageBox::AcceptRole);
    ASSERT_TRUE(spinUntil([&] { return written.has_value(); }));
    EXPECT_TRUE(*written);
    EXPECT_EQ(storedStatus("tenants/noordschool"), "publish");
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(active->isChecked());
}

TEST_F(TenantWindow, ASubscriptionsELearningModuleIsSwitchedOnForEverySchool)
{
    auto* editor = openNoordschoolForm("abonnementen");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->findChild<QLabel*>(QStringLiteral("tenantTermsLink")), nullptr);
    auto* modules = editor->findChild<QGroupBox*>(QStringLiteral("tenantModules"));
    ASSERT_NE(modules, nullptr);
    const auto switches = modules->findChildren<QCheckBox*>();
    ASSERT_FALSE(switches.empty()) << "the published e-learning courses";
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    auto* first = switches.front();
    first->click();
    TestSupport::settle();
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    grab(*editor, "admin-tenant-subscription.png");
    ASSERT_TRUE(saveAndWait(*editor));
    const auto data = stored("abonnementen/noordschool-abonnement");
    const auto* configs = data.at("eLearningModuleConfigs").mapValue();
    ASSERT_NE(configs, nullptr);
    ASSERT_EQ(configs->size(), 1u);
    const auto& [id, settings] = *configs->begin();
    EXPECT_EQ(settings["enabled"]->boolValue(), true);
    EXPECT_EQ(settings["schoolIds"]->describe(), AnyValue::array({AnyValue("*")}).describe());
    EXPECT_EQ((*data.at("eLearningModules").mapValue()).at(id).boolValue(), true);
    EXPECT_EQ(data.at("aantalLicenties").numberValue(), 250) << "only the edited keys are written";
}

// The provisioning wizard from the list: the customers, then one's steps in order; a step runs only
// when the earlier ones are complete and its input is valid; an interrupted step blocks every other.
TEST_F(TenantWindow, TheWizardProvisionsACustomerStepByStep)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->setupButton()->isVisible());
    page->setupButton()->click();
    auto* wizard = page->setupWizard();
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(spinUntil([&] { return wizard->customerButton("klant-demo") != nullptr; }));
    TestSupport::settle();
    grab(*wizard, "admin-tenant-setup-customers.png");
    bool answered = false;
    QObject::connect(wizard, &Admin::TenantSetupWizard::answered, wizard, [&] { answered = true; });
    const auto await = [&] {
        EXPECT_TRUE(spinUntil([&] { return answered && !wizard->busy(); }));
        answered = false;
        TestSupport::settle();
    };
    wizard->customerButton("klant-demo")->click();
    await();
    ASSERT_TRUE(wizard->snapshot().has_value());
    ASSERT_NE(wizard->runButton("create-auth"), nullptr);
    EXPECT_TRUE(wizard->runButton("create-auth")->isEnabled()) << "the customer's name prefilled";
    EXPECT_FALSE(wizard->runButton("providers")->isEnabled());
    wizard->runButton("create-auth")->click();
    await();
    EXPECT_EQ(wizard->runButton("create-auth"), nullptr) << "complete: nothing to run";
    const auto said = [&](const char* key) { return QString::fromStdString(l10n->text(key)); };
    const auto stepBox = [&](const char* step) { return wizard->findChild<QGroupBox*>(QStringLiteral("setupStep-") + QLatin1String(step)); };
    ASSERT_NE(stepBox("create-auth"), nullptr);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*stepBox("create-auth"), said("COMMON.SUCCESS")), nullptr);
    const struct {
        const char* step;
        const char* title;
    } titles[] = {{"create-auth", "NATIVE_SETUP.AUTH"},
                  {"board-link", "BEWERK_OMGEVING.BESTUUR.FIELDS.ID_LABEL.SCHOOL"},
                  {"board", "ADMIN.DUO_IMPORT.TITLE"},
                  {"register-api", "BEWERK_OMGEVING.API_SLEUTELS.TITLE"}};
    for (const auto& t : titles) EXPECT_EQ(stepBox(t.step)->title(), said(t.title)) << t.step;
    auto* terms = qobject_cast<QCheckBox*>(wizard->stepControl("termsAccepted"));
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->text(), said("BEWERK_OMGEVING.ABONNEMENT.ACCEPTATIE.LABEL") + QLatin1Char(' ') +
                                 said("BEWERK_OMGEVING.ABONNEMENT.ACCEPTATIE.LINK_TEXT"));
    EXPECT_EQ(qobject_cast<QCheckBox*>(wizard->stepControl("includeOffice"))->text(),
              said("API_PREPAYMENT.CUSTOM_FIELDS.BOARD_OFFICE_INCLUDED"));
    ASSERT_NE(wizard->runButton("providers"), nullptr);
    EXPECT_FALSE(wizard->runButton("providers")->isEnabled()) << "no sign-in method chosen";
    qobject_cast<QCheckBox*>(wizard->stepControl("anonymous"))->click();
    ASSERT_TRUE(wizard->runButton("providers")->isEnabled());
    wizard->runButton("providers")->click();
    await();
    type(wizard->stepControl("databaseID"), QStringLiteral("Acme"));
    EXPECT_FALSE(wizard->runButton("database")->isEnabled()) << "upper case";
    type(wizard->stepControl("databaseID"), QStringLiteral("fail-acme"));
    ASSERT_TRUE(wizard->runButton("database")->isEnabled());
    wizard->runButton("database")->click();
    await();
    EXPECT_EQ(wizard->errorLabel()->text().toStdString(), l10n->text("NATIVE_SETUP.ERRORS.INTERRUPTED"));
    ASSERT_TRUE(wizard->snapshot().has_value()) << "read again after the failure";
    EXPECT_TRUE(Admin::isSetupStepUncertain(*wizard->snapshot(), "database"));
    EXPECT_EQ(wizard->runButton("database"), nullptr) << "never run again from here";
    for (const auto step : Admin::setupStepOrder) {
        if (auto* button = wizard->runButton(step)) {
            EXPECT_FALSE(button->isEnabled()) << step;
        }
    }
    grab(*wizard, "admin-tenant-setup-steps.png");

    // The database left a receipt: recovery only, after confirming.
    ASSERT_NE(wizard->recoverButton("database"), nullptr);
    wizard->recoverButton("database")->click();
    auto* recovery = wizard->recovery();
    ASSERT_NE(recovery, nullptr);
    TestSupport::settle();
    EXPECT_FALSE(recovery->releaseButton()->isVisible()) << "a receipt: no new attempt";
    EXPECT_EQ(recovery->resourceInput(), nullptr);
    EXPECT_FALSE(recovery->recoverButton()->isEnabled());
    recovery->confirmSwitch()->click();
    ASSERT_TRUE(recovery->recoverButton()->isEnabled());
    grab(*recovery, "admin-tenant-setup-recovery.png");
    recovery->recoverButton()->click();
    ASSERT_TRUE(spinUntil([&] { return wizard->recovery() == nullptr; })) << "closes after the recovery";
    TestSupport::settle();
    EXPECT_TRUE(Admin::isSetupStepComplete(*wizard->snapshot(), "database"));
    ASSERT_NE(wizard->runButton("config-confirmed"), nullptr);
    qobject_cast<QCheckBox*>(wizard->stepControl("configConfirmed"))->click();
    EXPECT_TRUE(wizard->runButton("config-confirmed")->isEnabled());
    const auto stored = backend().local->firestore()->document("tenantSetups/klant-demo").get()->data();
    EXPECT_EQ(*stored.at("operations")["database"]->operator[]("status")->stringValue(), "complete") << "recovered in the run";

    wizard->findChild<QPushButton*>(QStringLiteral("setupClose"))->click();
    EXPECT_FALSE(wizard->snapshot().has_value()) << "back to the customers";
    wizard->customerButton("klant-demo")->click();
    await();
    EXPECT_EQ(wizard->inputs().databaseID, "") << "a fresh start, the stored run read again";
    EXPECT_TRUE(Admin::isSetupStepComplete(*wizard->snapshot(), "database"));
}

class BoardTenantWindow : public TenantWindow {
protected:
    BoardTenantWindow() { signInAs(AdminTesting::demoBoard); }
};

TEST_F(BoardTenantWindow, ABoardAdministratorSeesOnlyItsOwnEnvironment)
{
    auto* page = openList(Admin::AdminRoute::omgeving);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("Demoschool\n")));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("tenantsTitle"))->text().toStdString(),
              l10n->text("ADMIN.POLICY_COMMON.ENVIRONMENT"));
    EXPECT_FALSE(page->findChild<QCheckBox*>(QStringLiteral("tenantActive"))->isVisible()) << "publishing is the super administrator's";
    grab(*window, "admin-tenant-board.png");
}

// From the chosen environment the board reaches its processing agreement and its billing, each in a
// sheet over the list.
TEST_F(BoardTenantWindow, TheBoardOpensItsAgreementAndBillingFromItsEnvironment)
{
    auto* page = openList(Admin::AdminRoute::omgeving);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->agreementButton()->isEnabled()) << "nothing chosen yet";
    rows(*page)->setCurrentRow(0);
    ASSERT_TRUE(page->agreementButton()->isEnabled());
    page->agreementButton()->click();
    auto* sheet = page->sheet();
    ASSERT_NE(sheet, nullptr);
    auto* agreement = sheet->findChild<Admin::AgreementView*>();
    ASSERT_NE(agreement, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !agreement->busy() && !agreement->documents().empty(); }))
        << agreement->error().value_or(QString()).toStdString();
    TestSupport::settle();
    grab(*sheet, "admin-tenant-agreement.png");
    sheet->close();
    ASSERT_TRUE(spinUntil([&] { return page->sheet() == nullptr; }));

    page->billingButton()->click();
    ASSERT_NE(page->sheet(), nullptr);
    ASSERT_NE(page->sheet()->findChild<Admin::BillingView*>(), nullptr);
    TestSupport::settle();
    grab(*page->sheet(), "admin-tenant-billing.png");
    page->sheet()->close();
}

// The board's own environment: no status, no super-only forms, the subscription read-only.
TEST_F(BoardTenantWindow, TheBoardOpensItsOwnTenantsFormsButNotTheSuperOnes)
{
    auto* page = openList(Admin::AdminRoute::omgeving);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->newTenantButton()->isVisible());
    auto* overview = openOverview(*page, "Demoschool");
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->activeSwitch(), nullptr);
    EXPECT_EQ(overview->formButton("apiSleutels"), nullptr);
    ASSERT_NE(overview->formButton("limieten"), nullptr);
    grab(*overview, "admin-tenant-overview-board.png");
    auto* editor = openForm(*overview, "limieten");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->original().has_value()) << "the tenant's own limits record";
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor->input("aantalChatberichten"))->text(), QStringLiteral("30"));
    type(editor->input("aantalChatberichten"), QStringLiteral("40"));
    ASSERT_TRUE(saveAndWait(*editor));
    EXPECT_EQ(*backend().local->firestore("demoschool")->document("limieten/standaard").get()->data().at("aantalChatberichten").numberValue(), 40);
    editor->close();
    ASSERT_TRUE(spinUntil([&] { return overview->editor() == nullptr; }));
    editor = openForm(*overview, "abonnementen");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->saveButton()->isVisible());
    auto* licences = editor->input("aantalLicenties");
    ASSERT_NE(licences, nullptr);
    EXPECT_FALSE(licences->parentWidget()->isEnabled()) << "the subscription is the super administrator's";
}

} // namespace
} // namespace Korvane
