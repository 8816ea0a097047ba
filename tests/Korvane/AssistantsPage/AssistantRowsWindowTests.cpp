// A library row as the teacher sees it, on its pixels: the kind's tile, the status badges in their
// colours on their pale capsules, and the number of attached files after the badges.

#include "AssistantsPageTest.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/AssistantTabs.h"

#include <QPalette>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;

// The colour a capsule of `colour` at 12 % opacity gives on `background`.
QColor paleOn(const QColor& colour, const QColor& background)
{
    const auto mix = [](double over, double under) { return static_cast<int>(std::lround((under * 0.88 + over * 0.12) * 255.0)); };
    return {mix(colour.redF(), background.redF()), mix(colour.greenF(), background.greenF()), mix(colour.blueF(), background.blueF())};
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The named colour a hue stands for; a grey between black and white for the secondary label colour.
std::string colourName(const QColor& colour)
{
    if (colour.hsvSaturation() < 40) return colour.value() > 40 && colour.value() < 215 ? "secondary" : "black or white";
    const int hue = colour.hsvHue();
    if (hue < 45) return "orange";
    if (hue < 160) return "green";
    if (hue < 195) return "teal";
    if (hue < 250) return "blue";
    return "purple";
}

class AssistantRows : public AssistantsPage {
protected:
    struct Expected {
        const char* tag;
        std::vector<std::pair<const char*, const char*>> badges; // key, colour
        const char* symbol;
        int files;
    };

    // The row of `tag` in the picture of the window, with its background (the row's far end).
    struct Shown {
        QRect area;
        QColor background;
    };
    Shown shown(AssistantsContent& screen, const QImage& picture, const std::string& tag)
    {
        const auto index = screen.rows().index(screen.rows().rowOf(tag));
        const auto rect = screen.list()->visualRect(index);
        const QRect area(screen.list()->viewport()->mapTo(window.get(), rect.topLeft()), rect.size());
        return {area, picture.pixelColor(area.right() - 12, area.center().y())};
    }

    // Checks one tab's rows against the table; the tiles by kind symbol, for comparing across rows.
    void check(AssistantsContent& screen, const std::vector<Expected>& table, const char* picture,
               std::map<std::string, QImage>& tiles)
    {
        const auto tint = screen.list()->palette().color(QPalette::Highlight);
        for (const auto& row : table) {
            SCOPED_TRACE(row.tag);
            const int at = screen.rows().rowOf(row.tag);
            ASSERT_GE(at, 0);
            screen.list()->scrollTo(screen.rows().index(at));
            TestSupport::settle();
            ASSERT_TRUE(screen.list()->viewport()->rect().contains(screen.list()->visualRect(screen.rows().index(at)))) << "the row is in view";
            const auto image = TestSupport::grab(*window, picture);
            const auto& model = screen.rows().rows()[static_cast<std::size_t>(screen.rows().rowOf(row.tag))];
            // The badges of the table that apply, in its order, each in its named colour.
            ASSERT_EQ(model.badges.size(), static_cast<qsizetype>(row.badges.size())) << model.badges.join(", ").toStdString();
            for (std::size_t i = 0; i < row.badges.size(); ++i) {
                EXPECT_EQ(model.badges[static_cast<qsizetype>(i)], text(row.badges[i].first));
                EXPECT_EQ(colourName(QColor(model.badgeColours[static_cast<qsizetype>(i)])), row.badges[i].second) << row.badges[i].first;
            }
            EXPECT_EQ(screen.rows().index(screen.rows().rowOf(row.tag)).data(AssistantListModel::symbolRole).toString(), row.symbol);
            EXPECT_EQ(model.files, row.files);

            const auto [area, background] = shown(screen, image, row.tag);
            // The kind tile: the tint at 12 % behind the symbol, in the row's leading corner.
            const QRect corner(area.left(), area.top(), 46, std::min(area.height(), 40));
            const auto tileFill = paleOn(tint, background);
            EXPECT_GT(TestSupport::countPixels(image, corner, [&](const QColor& c) { return near(c, tileFill, 3); }), 250) << "the tile's square";
            EXPECT_GT(TestSupport::countPixels(image, corner, [&](const QColor& c) { return near(c, tint, 60) && !near(c, tileFill, 10); }), 20)
                << "the symbol in the tint";
            tiles.emplace(row.symbol, image.copy(corner));

            // Each badge's capsule in its own pale colour: runs of that colour too long for the edge of
            // a letter. The band they stand in is the badge line.
            int pillsEnd = -1;
            int top = area.bottom();
            int bottom = area.top();
            for (const auto& colour : model.badgeColours) {
                const auto pale = paleOn(QColor(colour), background);
                int count = 0;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    int run = 0;
                    for (int x = area.left(); x <= area.right(); ++x) {
                        run = near(image.pixelColor(x, y), pale, 2) ? run + 1 : 0;
                        if (run < 6) continue;
                        count += run == 6 ? 6 : 1;
                        pillsEnd = std::max(pillsEnd, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
                EXPECT_GT(count, 120) << colour.toStdString() << " capsule";
            }
            // The colours of the table this row has no badge of are not drawn.
            for (const char* other : {"#e67e00", "#8e44ad", "#1e74d8", "#2e8b3e", "#00898f"}) {
                if (model.badgeColours.contains(QString::fromLatin1(other))) continue;
                EXPECT_LT(TestSupport::countPixels(image, area, [&](const QColor& c) { return near(c, paleOn(QColor(other), background), 1); }), 40)
                    << other;
            }
            if (model.badgeColours.isEmpty()) {
                EXPECT_EQ(row.files, 0) << "a row with files but no badge would need another way to find its line";
                continue;
            }
            // After the last capsule: the document symbol and the count, or nothing at all.
            const QRect after(pillsEnd + 1, top, area.right() - 12 - pillsEnd, bottom - top + 1);
            const int ink = TestSupport::countPixels(image, after, [&](const QColor& c) { return !near(c, background, 40); });
            if (row.files > 0) {
                EXPECT_GT(ink, 15) << "the file count";
            } else {
                EXPECT_EQ(ink, 0) << "no file count";
            }
        }
    }
};

TEST_F(AssistantRows, EachRowShowsItsKindTileItsBadgesInTheirColoursAndItsFileCount)
{
    // Copies of seeded items with what a row reads at its edges: file names mixed with a number
    // (not a list of names), file names as one text, an empty list and an empty description, an
    // empty name, a workflow published as version 0 and one whose version is text, a lesson both
    // digital and a worksheet, and a lesson and a workflow shared with the organisation.
    using DesktopCore::AnyValue;
    using Fields = std::vector<std::pair<std::string, AnyValue>>;
    // Assistants and lessons live in the school's database, workflows and accounts in the platform's default one.
    const auto school = backend().local->firestore("demoschool");
    const auto platform = backend().local->firestore();
    const auto organisationWide = std::pair<std::string, AnyValue>{"isBestuurBreedGedeeldMetMedewerkers", AnyValue(true)};
    const std::vector<std::tuple<std::shared_ptr<CloudBackend::Firestore>, std::string, std::string, Fields>> copies{
        {school, "assistenten/betoog-coach", "assistenten/rij-gemengd", {{"bestandsNamen", AnyValue(AnyValue::Array{AnyValue("a.pdf"), AnyValue(3)})}}},
        {school, "assistenten/betoog-coach", "assistenten/rij-leeg", {{"bestandsNamen", AnyValue(AnyValue::Array{})}, {"beschrijving", AnyValue("")}}},
        {school, "assistenten/betoog-coach", "assistenten/rij-naamloos", {{"bestandsNamen", AnyValue("a.pdf")}, {"naam", AnyValue("")}}},
        {school, "assistenten/betoog-coach", "assistenten/rij-lang",
         {{"beschrijving", AnyValue("Geeft feedback op opbouw, argumenten, bronnen, taalgebruik en spelling van een betoog, en legt bij elke "
                                    "opmerking uit waarom die ertoe doet, met een voorbeeld uit de tekst van de leerling zelf en een "
                                    "suggestie voor een betere formulering die de leerling meteen kan gebruiken.")}}},
        {platform, "workflows/wf-verslag-feedback", "workflows/rij-versie-nul", {{"activeVersion", AnyValue(0)}}},
        {platform, "workflows/wf-verslag-feedback", "workflows/rij-versie-tekst", {{"activeVersion", AnyValue("1")}}},
        {platform, "workflows/wf-verslag-feedback", "workflows/rij-organisatie", {organisationWide}},
        {school, "lessen/les-breuken-werkblad", "lessen/les-beide",
         {{"lesvorm", AnyValue(AnyValue::Map{{"digitaal", AnyValue(true)}, {"werkblad", AnyValue(true)}})}, organisationWide}},
    };
    std::vector<std::pair<std::shared_ptr<CloudBackend::Firestore>, std::string>> made;
    // The teacher's own roles, given a voice chatbot among them for the test's length.
    const std::string account = "accounts/demo-docent";
    auto seededAccount = platform->document(account).get();
    ASSERT_TRUE(seededAccount && seededAccount->exists());
    const auto accountData = seededAccount->data();
    const std::shared_ptr<void> removeCopies(nullptr, [&](void*) {
        for (const auto& [database, path] : made) (void)database->document(path).remove();
        (void)platform->document(account).set(accountData);
    });
    for (const auto& [database, from, to, fields] : copies) {
        auto seeded = database->document(from).get();
        ASSERT_TRUE(seeded && seeded->exists()) << from;
        auto data = seeded->data();
        data.insert_or_assign("naam", AnyValue(to.substr(to.find('/') + 1)));
        for (const auto& [key, value] : fields) data.insert_or_assign(key, value);
        ASSERT_TRUE(database->document(to).set(data)) << to;
        made.emplace_back(database, to);
    }
    {
        auto data = accountData;
        const auto found = data.find("rollen");
        ASSERT_TRUE(found != data.end() && found->second.arrayValue());
        auto roles = *found->second.arrayValue();
        roles.emplace_back(AnyValue::Map{{"id", AnyValue("rol-spraak")}, {"type", AnyValue("rol")}, {"naam", AnyValue("Spraakrol")},
                                         {"isSpraakChatBot", AnyValue(true)}, organisationWide});
        data.insert_or_assign("rollen", AnyValue(std::move(roles)));
        ASSERT_TRUE(platform->document(account).set(data));
    }

    auto& screen = openLibrary();
    std::map<std::string, QImage> tiles;
    // Assistants: a draft is only a draft, an own one is the teacher's, a voice chatbot says so;
    // a role is a personal assistant and never the teacher's own.
    check(screen,
          {
              {"assistant:concept-quizmaker", {{"ASSISTANTS.DRAFT", "orange"}}, "sparkles", 0},
              {"assistant:betoog-coach", {{"ASSISTANTS.CREATED_BY_ME", "secondary"}}, "sparkles", 1},
              {"assistant:nederlands-1a", {{"ASSISTANTS.CREATED_BY_ME", "secondary"}}, "sparkles", 2},
              {"assistant:rij-gemengd", {{"ASSISTANTS.CREATED_BY_ME", "secondary"}}, "sparkles", 0},
              {"assistant:spraak-oefenmaatje", {{"ASSISTANTS.VOICE_CHATBOT", "purple"}, {"ASSISTANTS.CREATED_BY_ME", "secondary"}}, "waveform", 0},
              {"assistant:rij-leeg", {{"ASSISTANTS.CREATED_BY_ME", "secondary"}}, "sparkles", 0},
              {"assistant:rij-naamloos", {{"ASSISTANTS.CREATED_BY_ME", "secondary"}}, "sparkles", 0},
              {"assistant:rij-lang", {{"ASSISTANTS.CREATED_BY_ME", "secondary"}}, "sparkles", 1},
              {"assistant:school-schrijfhulp", {{"ASSISTANTS.SHARED_WITH_ORGANIZATION", "blue"}}, "sparkles", 0},
              {"role:rol-mentor", {{"ASSISTANTS.PERSONAL_ASSISTANT", "secondary"}}, "person.crop.circle", 0},
              // A voice chatbot flag on a role adds its badge but keeps the role's tile; no role is shared.
              {"role:rol-spraak", {{"ASSISTANTS.PERSONAL_ASSISTANT", "secondary"}, {"ASSISTANTS.VOICE_CHATBOT", "purple"}}, "person.crop.circle", 0},
          },
          "assistant-rows.png", tiles);
    // A description line only for a non-empty text; a title even without a name.
    const auto row = [&](const char* tag) { return screen.rows().rows()[static_cast<std::size_t>(screen.rows().rowOf(tag))]; };
    EXPECT_EQ(row("assistant:betoog-coach").description, "Geeft feedback op opbouw en argumenten van een betoog.");
    EXPECT_TRUE(row("assistant:rij-leeg").description.isEmpty());
    const auto named = [&](const char* tag) { return screen.rows().index(screen.rows().rowOf(tag)).data(Qt::DisplayRole).toString(); };
    EXPECT_EQ(named("assistant:rij-naamloos"), "rij-naamloos");
    // A screen reader hears the row as one element: name, favourite, description, badges, file count.
    const auto spoken = [&](const char* tag) { return screen.rows().index(screen.rows().rowOf(tag)).data(Qt::AccessibleTextRole).toString(); };
    EXPECT_EQ(spoken("assistant:nederlands-1a"), QStringList({"Nederlands 1A: leesmaatje", text("ASSISTANTS.FILTERS.FAVORITES"),
                                                              "Helpt bij begrijpend lezen en het leesdossier van 1A.", text("ASSISTANTS.CREATED_BY_ME"), "2"})
                                                     .join(", "));
    // The count in the interface language's own digits.
    language->choose("ar");
    TestSupport::settle();
    EXPECT_EQ(row("assistant:nederlands-1a").fileCount, QString::fromUtf8("\u0662"));
    EXPECT_TRUE(spoken("assistant:nederlands-1a").endsWith(QString::fromUtf8(", \u0662"))) << spoken("assistant:nederlands-1a").toStdString();
    language->choose("nl");
    TestSupport::settle();
    EXPECT_LT(screen.list()->visualRect(screen.rows().index(screen.rows().rowOf("assistant:rij-leeg"))).height(),
              screen.list()->visualRect(screen.rows().index(screen.rows().rowOf("assistant:betoog-coach"))).height())
        << "no description line";
    EXPECT_GT(screen.list()->visualRect(screen.rows().index(screen.rows().rowOf("assistant:rij-lang"))).height(),
              screen.list()->visualRect(screen.rows().index(screen.rows().rowOf("assistant:betoog-coach"))).height())
        << "a long description takes a second line";
    // Lessons: a worksheet-only lesson in review has both chips, a digital one none; an organisation
    // lesson is never shared.
    screen.setTab(AssistantTab::lessons);
    ASSERT_TRUE(spinUntil([&] { return screen.rows().rowOf("lesson:les-breuken-werkblad") >= 0; }));
    check(screen,
          {
              {"lesson:les-breuken-werkblad", {{"ASSISTANTS.DRAFT", "orange"}, {"LESSONS.WORKSHEET.CHIP_ONLY", "teal"}}, "graduationcap", 0},
              {"lesson:les-betoog", {}, "graduationcap", 0},
              {"lesson:les-beide", {{"ASSISTANTS.DRAFT", "orange"}, {"LESSONS.WORKSHEET.CHIP_BOTH", "teal"}}, "graduationcap", 0},
          },
          "assistant-rows-lessons.png", tiles);
    // Workflows: any stored number is a published version, 0 too; none, or a text, is a draft; a
    // workflow in review shows the review draft beside its own workflow badge.
    screen.setTab(AssistantTab::workflows);
    ASSERT_TRUE(spinUntil([&] { return screen.rows().rowOf("workflow:wf-verslag-feedback") >= 0; }));
    check(screen,
          {
              {"workflow:wf-verslag-feedback", {{"SHARED.WORKFLOW.PUBLISHED_STATUS", "green"}}, "point.3.connected.trianglepath.dotted", 0},
              {"workflow:wf-betoog-omgezet", {{"ASSISTANTS.DRAFT", "orange"}, {"SHARED.WORKFLOW.DRAFT", "orange"}}, "point.3.connected.trianglepath.dotted", 0},
              {"workflow:rij-versie-nul", {{"SHARED.WORKFLOW.PUBLISHED_STATUS", "green"}}, "point.3.connected.trianglepath.dotted", 0},
              {"workflow:rij-versie-tekst", {{"SHARED.WORKFLOW.DRAFT", "orange"}}, "point.3.connected.trianglepath.dotted", 0},
              {"workflow:rij-organisatie", {{"SHARED.WORKFLOW.PUBLISHED_STATUS", "green"}}, "point.3.connected.trianglepath.dotted", 0},
          },
          "assistant-rows-workflows.png", tiles);
    // Each kind's tile draws its own symbol.
    ASSERT_EQ(tiles.size(), 5u);
    for (auto first = tiles.begin(); first != tiles.end(); ++first)
        for (auto second = std::next(first); second != tiles.end(); ++second)
            EXPECT_NE(first->second, second->second) << first->first << " and " << second->first << " draw the same tile";
}

} // namespace
} // namespace Korvane
