/*
 * Follows charts from XML to pixels: chart parts are parsed into ChartData, its summaries, axis
 * texts and labels are compared, and drawn charts are probed for colours. The parsing cases build
 * their XML from small string helpers. The drawing tests make a Picture, whose constructor does
 * all the drawing, and then ask it for single pixels, neighbourhoods or colour counts. Probe
 * positions follow from the layout on a 400 by 300 image, so a change of margins or bar widths
 * moves them.
 */
#include "ToolsOffice/ChartDrawing.h"

#include "OfficeDrawing/CairoCanvas.h"
#include "ToolsOffice/AttributedDocument.h"
#include "ToolsOffice/ChartData.h"
#include "ToolsOffice/ChartXML.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace ToolsOffice;

namespace {

// Ends in the nine characters of <c:chart>, which the "no chart" case below cuts off with
// head.size() - 9. Text added at the end breaks that case.
const std::string head = "<?xml version=\"1.0\"?><c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
                         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>";
const std::string tail = "</c:chart></c:chartSpace>";

// The empty layout stands before the chart element, so the parser has to pass over it to find the
// kind.
std::string plot(const std::string& kind, const std::string& series) { return head + "<c:plotArea><c:layout/><c:" + kind + ">" + series + "</c:" + kind + "></c:plotArea>" + tail; }

std::string literalSeries(const std::string& name, const std::string& values)
{
    // An empty name leaves c:tx out, and the parser then numbers the series ("Reeks 1"). A given
    // name sits directly in c:tx, without the c:strRef or c:rich around it that the named cases
    // use, and is read as an empty name.
    return "<c:ser>" + (name.empty() ? std::string() : "<c:tx><c:v>" + name + "</c:v></c:tx>") + "<c:val><c:numLit>" + values + "</c:numLit></c:val></c:ser>";
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

// A chart drawn on a 400 by 300 white image.
class Picture {
public:
    explicit Picture(const ChartData& chart, const char* name)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300))
    {
        cairo_t* context = cairo_create(surface_.get());
        // Grey goes on first, so a white pixel in a later check proves that drawChart painted its
        // own background.
        cairo_set_source_rgb(context, 0.5, 0.5, 0.5);
        cairo_paint(context);
        cairo_set_source_rgb(context, 0, 0, 0);
        {
            // The inner block ends the canvas before the context is inspected and destroyed.
            OfficeDrawing::CairoCanvas canvas(context, AttributedDocument::font(std::nullopt, false, false, false, 11).family);
            drawChart(chart, canvas, {0, 0, 400, 300});
        }
        // The state is restored: what was set before drawing is set after it.
        double r = 1, g = 1, b = 1, a = 0;
        // The components start at 1, so a source that is no plain colour, which cairo refuses to
        // read here, fails the check as well. Black gives the sum 0.
        cairo_pattern_get_rgba(cairo_get_source(context), &r, &g, &b, &a);
        EXPECT_EQ(r + g + b, 0) << name;
        cairo_destroy(context);
        // Cairo may hold back drawing; the flush makes the pixel memory current before rgb reads
        // it directly.
        cairo_surface_flush(surface_.get());
        // With the variable set to a folder, the pictures are also written there as PNG, to be
        // looked at.
        if (const char* folder = std::getenv("KORVANE_CHART_PICTURES"))
            cairo_surface_write_to_png(surface_.get(), (std::string(folder) + "/" + name + ".png").c_str());
    }

    std::uint32_t rgb(int x, int y) const
    {
        // A row takes stride bytes, which may exceed 400 × 4, and a pixel is one native 32-bit
        // word with alpha in the top byte, masked off here. Nothing checks the bounds: x must stay
        // within 0 to 399 and y within 0 to 299, also for the square that near searches.
        const unsigned char* data = cairo_image_surface_get_data(surface_.get());
        const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface_.get()) + x * 4);
        return pixel & 0xFFFFFF;
    }

    // Whether some pixel of the square around (x, y) has the colour.
    bool near(int x, int y, std::uint32_t colour, int reach = 1) const
    {
        // The colour must match exactly; the reach allows for rounding of the position, not for
        // blended edges. Reach 1 looks at 9 pixels, reach 2 at 25.
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (rgb(x + dx, y + dy) == colour) return true;
        return false;
    }

    std::size_t count(std::uint32_t colour) const
    {
        std::size_t n = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) n += rgb(x, y) == colour;
        return n;
    }

private:
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
};

constexpr std::uint32_t white = 0xFFFFFF;
// The colours drawn for the first and second series, or pie slices, when the chart names none.
constexpr std::uint32_t first = 0x4472C4;
constexpr std::uint32_t second = 0xED7D31;

} // namespace

TEST(ChartDrawingTests, ChartPartsReadIntoTheirModel)
{
    using SpreadsheetCharts::Series;
    // The missing second value of Omzet comes back as 0 below, since ChartData holds plain
    // numbers.
    const std::vector<Series> written{{"Omzet", "r", "r", "r", {"jan", "feb", "mrt"}, {1, std::nullopt, 3.5}}, {"Kosten", "r", "r", "r", {"jan", "feb", "mrt"}, {4, 5, 6}}};
    const auto column = ChartData::parse(SpreadsheetCharts::chartXML("column", "Per maand", written));
    ASSERT_TRUE(column);
    EXPECT_EQ(*column, (ChartData{"barChart", "Per maand", {{"Omzet", {"jan", "feb", "mrt"}, {1, 0, 3.5}}, {"Kosten", {"jan", "feb", "mrt"}, {4, 5, 6}}},
                                  std::vector<std::string>{"1565C0", "F57C00"}, false}));
    const auto bar = ChartData::parse(SpreadsheetCharts::chartXML("bar", std::nullopt, {written[0]}));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->horizontal);
    EXPECT_FALSE(bar->title);
    const auto pie = ChartData::parse(SpreadsheetCharts::chartXML("pie", "", {written[0]}));
    ASSERT_TRUE(pie);
    EXPECT_EQ(pie->type, "pieChart");
    // A pie is coloured per slice: one series of three values gives three colours, where the
    // column chart had one per series.
    EXPECT_EQ(pie->colors, (std::vector<std::string>{"1565C0", "F57C00", "2E7D32"}));
    // No quotes follow the kind, so the empty title was read back as no title; a title held as ""
    // would add them, as the bubble chart in the summaries test does.
    EXPECT_EQ(pie->summary(), "cirkeldiagram");

    struct Case {
        std::string name;
        std::string xml;
        std::optional<ChartData> expected;
    };
    const std::string pt = "<c:pt idx=\"0\"><c:v>7</c:v></c:pt>";
    // A point goes to the slot its idx names, and a later one overwrites an earlier: index 1 holds
    // 2.5, then 1000. The count of 5 makes five categories, and index 7 falls outside. Text that
    // is not wholly a number, even "5 " with a blank, reads as 0. Colours count when all slices
    // have one; a single coloured slice of two gives none. An empty title element takes the name
    // of a lone series, and with two series gives no title.
    const std::vector<Case> cases{
        {"not XML", "<c:chartSpace", std::nullopt},
        {"no chart", head.substr(0, head.size() - 9) + "</c:chartSpace>", std::nullopt},
        {"no plot area", head + tail, std::nullopt},
        {"only a layout", head + "<c:plotArea><c:layout/></c:plotArea>" + tail, std::nullopt},
        {"points by index", plot("lineChart", "<c:ser><c:tx><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>Reeks</c:v></c:pt></c:strCache></c:strRef></c:tx>"
                                              "<c:cat><c:strLit><c:ptCount val=\"5\"/><c:pt idx=\"0\"><c:v>a</c:v></c:pt><c:pt idx=\"3\"><c:v>d</c:v></c:pt>"
                                              "<c:pt idx=\"7\"><c:v>h</c:v></c:pt></c:strLit></c:cat>"
                                              "<c:val><c:numLit><c:pt idx=\"1\"><c:v>2.5</c:v></c:pt><c:pt><c:v>x</c:v></c:pt><c:pt idx=\"1\"><c:v>1e3</c:v></c:pt></c:numLit></c:val></c:ser>"),
         ChartData{"lineChart", std::nullopt, {{"Reeks", {"a", "", "", "d", ""}, {0, 1000, 0}}}, std::nullopt, false}},
        {"numbers read whole", plot("barChart", literalSeries("", "<c:pt idx=\"0\"><c:v> 5</c:v></c:pt><c:pt idx=\"1\"><c:v>5 </c:v></c:pt><c:pt idx=\"2\"><c:v>-0.5</c:v></c:pt><c:pt idx=\"3\"/>")),
         ChartData{"barChart", std::nullopt, {{"Reeks 1", {}, {0, 0, -0.5, 0}}}, std::nullopt, false}},
        {"unnamed third series", plot("scatterChart", literalSeries("x", "") + literalSeries("y", "") + "<c:ser><c:xVal><c:numLit>" + pt + "</c:numLit></c:xVal><c:yVal><c:numLit>" + pt + "</c:numLit></c:yVal></c:ser>"),
         ChartData{"scatterChart", std::nullopt, {{"", {}, {}}, {"", {}, {}}, {"Reeks 3", {"7"}, {7}}}, std::nullopt, false}},
        {"rich name", plot("areaChart", "<c:ser><c:tx><c:rich><a:p><a:r><a:t>Om</a:t></a:r><a:r><a:t>zet</a:t></a:r></a:p></c:rich></c:tx></c:ser>"),
         ChartData{"areaChart", std::nullopt, {{"Omzet", {}, {}}}, std::nullopt, false}},
        {"empty title, one series", head + "<c:title/><c:plotArea><c:doughnutChart>" + literalSeries("", pt) + "</c:doughnutChart></c:plotArea>" + tail,
         ChartData{"doughnutChart", "Reeks 1", {{"Reeks 1", {}, {7}}}, std::nullopt, false}},
        {"empty title, two series", head + "<c:title/><c:plotArea><c:barChart>" + literalSeries("a", pt) + literalSeries("b", pt) + "</c:barChart></c:plotArea>" + tail,
         ChartData{"barChart", std::nullopt, {{"", {}, {7}}, {"", {}, {7}}}, std::nullopt, false}},
        {"some slices coloured", plot("pieChart", "<c:ser><c:dPt><c:spPr><a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill></c:spPr></c:dPt><c:dPt/></c:ser>"),
         ChartData{"pieChart", std::nullopt, {{"Reeks 1", {}, {}}}, std::nullopt, false}},
        {"outline colour first", plot("barChart", "<c:ser><c:spPr><a:ln><a:solidFill><a:srgbClr val=\"00ff00\"/></a:solidFill></a:ln></c:spPr></c:ser><c:barDir val=\"bar\"/>"),
         ChartData{"barChart", std::nullopt, {{"Reeks 1", {}, {}}}, std::vector<std::string>{"00FF00"}, true}},
        {"nested past any real chart", plot("barChart", "<c:ser><c:val><c:numLit>" + [] {
             // Builds 300 elements inside each other. The parser must refuse the whole chart
             // instead of returning the part it had read.
             std::string deep;
             for (int i = 0; i < 300; ++i) deep += "<c:x>";
             for (int i = 0; i < 300; ++i) deep += "</c:x>";
             return deep;
         }() + "</c:numLit></c:val></c:ser>"), std::nullopt},
        {"a huge count is capped", plot("barChart", "<c:ser><c:val><c:numLit><c:ptCount val=\"99999999999\"/></c:numLit></c:val></c:ser>"),
         ChartData{"barChart", std::nullopt, {{"Reeks 1", {}, std::vector<double>(1'048'576, 0)}}, std::nullopt, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(ChartData::parse(c.xml), c.expected) << c.name;
}

TEST(ChartDrawingTests, SummariesAndAxisTexts)
{
    // A kind without a Dutch name, such as stockChart, shows its element name.
    const std::vector<std::pair<ChartData, std::string>> summaries{
        {{"barChart", "Omzet", {}, std::nullopt, false}, "staafdiagram \"Omzet\""}, {{"bar3DChart", std::nullopt, {}, std::nullopt, false}, "staafdiagram"},
        {{"doughnutChart", std::nullopt, {}, std::nullopt, false}, "ringdiagram"}, {{"bubbleChart", "", {}, std::nullopt, false}, "bellendiagram \"\""},
        {{"stockChart", std::nullopt, {}, std::nullopt, false}, "stockChart"}, {{"scatterChart", std::nullopt, {}, std::nullopt, false}, "spreidingsdiagram"}};
    for (const auto& [chart, text] : summaries) EXPECT_EQ(chart.summary(), text);
    // Thousands and millions are scaled with one decimal, smaller values keep two, and trailing
    // zeros go. Halves round up: 0.125 gives 0.13 and 1.25 million gives 1.3M. A value that rounds
    // to nothing loses its minus sign.
    const std::vector<std::pair<double, std::string>> axis{{0, "0"},          {62.5, "62.5"}, {12'500, "12.5k"}, {2'000'000, "2M"}, {0.125, "0.13"},
                                                           {-0.001, "0"},     {9'999.994, "9999.99"}, {-25'000, "-25k"}, {1'250'000, "1.3M"}, {0.25, "0.25"}};
    for (const auto& [value, text] : axis) EXPECT_EQ(formatAxisValue(value), text) << value;
}

// A chart's texts are Helvetica (or the face standing in for it) at their size and weight, in the
// colour their hex names; the summary's kind names come from the twelve-row table.
TEST(ChartDrawingTests, LabelsAndKindNames)
{
    // Asking the same font lookup for the family keeps the test valid on machines without
    // Helvetica.
    const std::string helvetica = AttributedDocument::font(std::string("Helvetica"), false, false, false, 11).family;
    const struct {
        const char* text;
        double size;
        bool bold;
        const char* hex;
        OfficeDrawing::RGBAColor colour;
    } labels[] = {
        {"Omzet", 11, true, "404040", {64 / 255.0, 64 / 255.0, 64 / 255.0, 1}},
        {"jan", 7, false, "FF0000", {1, 0, 0, 1}},
    };
    for (const auto& c : labels) {
        const ChartLabel label = chartLabel(c.text, c.size, c.bold, c.hex);
        EXPECT_EQ(label.text, c.text);
        EXPECT_EQ(label.attributes.fontFamily, helvetica) << c.text;
        EXPECT_EQ(label.attributes.fontSize, c.size) << c.text;
        EXPECT_EQ(label.attributes.bold, c.bold) << c.text;
        EXPECT_EQ(label.attributes.foreground, c.colour) << c.text;
    }
    ASSERT_EQ(chartKindNames.size(), 12u);
    // Feeding every row of the table through summary() shows that the lookup finds each element
    // under its own name.
    for (const auto& [element, name] : chartKindNames)
        EXPECT_EQ((ChartData{std::string(element), std::nullopt, {}, std::nullopt, false}.summary()), name) << element;
}

TEST(ChartDrawingTests, BarsGrowFromTheZeroLineInTheirSlots)
{
    // Two series of three values: slots of 356 / 3, bars 0.7 × slot / 2 wide starting 0.15 × slot in.
    const Picture columns({"barChart", "Per maand", {{"Omzet", {"jan", "feb", "mrt"}, {10, 20, 30}}, {"Kosten", {"jan", "feb", "mrt"}, {5, 15, 25}}}, std::nullopt, false},
                          "columns");
    // A slot is about 118.7 wide and a bar 41.5, so the middles of the first slot's two bars lie
    // 41.5 apart: x 72 and 114.
    EXPECT_TRUE(columns.near(72, 250, first));
    EXPECT_TRUE(columns.near(114, 255, second));
    EXPECT_EQ(columns.rgb(114, 215), white); // above Kosten's first bar
    EXPECT_EQ(columns.rgb(40, 250), white);  // before the first bar
    EXPECT_EQ(columns.rgb(1, 1), white);
    // Thin marks could satisfy the single probes; this many pixels needs filled bars.
    EXPECT_GT(columns.count(first), 9000U);
    // The legend squares at the bottom.
    EXPECT_TRUE(columns.near(38, 291, first));

    // One series, horizontal, one value below zero: the zero line a third across the plot.
    const Picture bars({"barChart", std::nullopt, {{"s", {"plus", "min"}, {10, -5}}}, std::nullopt, true}, "bars");
    // The values span 15, from -5 to 10, which puts zero at 5 / 15 of the width. The bar for 10
    // runs right from there in the upper slot, the one for -5 left in the lower, and the opposite
    // side stays white.
    EXPECT_TRUE(bars.near(300, 80, first));
    EXPECT_EQ(bars.rgb(100, 80), white);
    EXPECT_TRUE(bars.near(90, 210, first));
    EXPECT_EQ(bars.rgb(320, 210), white);

    // Explicit colours, and a chart whose series hold no values draws only its frame.
    const Picture coloured({"barChart", std::nullopt, {{"s", {"a"}, {1}}}, std::vector<std::string>{"00FF00"}, false}, "coloured");
    EXPECT_TRUE(coloured.near(200, 200, 0x00FF00));
    const Picture empty({"barChart", "Leeg", {{"s", {"a"}, {}}}, std::nullopt, false}, "empty");
    // Zero also means no legend square, unlike the pie of zeros in the next test, which keeps its
    // squares.
    EXPECT_EQ(empty.count(first), 0U);
    EXPECT_EQ(empty.rgb(200, 200), white);
    EXPECT_NE(empty.rgb(0, 150), white); // the frame
}

TEST(ChartDrawingTests, PiesAndLinesFollowTheirValues)
{
    // 30 and 70 (and -5 counted as 0): the first slice from the top clockwise over 108 degrees.
    const Picture pie({"pieChart", std::nullopt, {{"s", {"a", "b", "c"}, {30, 70, -5}}}, std::nullopt, false}, "pie");
    // The probes lie on the middle lines of the slices, at 108 / 2 = 54 and 108 + 252 / 2 = 234
    // degrees. These are opposite directions, so the points mirror each other around the pie's
    // centre.
    EXPECT_TRUE(pie.near(213, 102, first));
    EXPECT_TRUE(pie.near(116, 172, second));
    EXPECT_EQ(pie.count(0xA5A5A5), 64U); // only the third legend square
    // The values add up to 0, so there is no share to divide by: no slice is drawn, and the first
    // colour is left with its 8 by 8 legend square.
    const Picture zero({"pieChart", std::nullopt, {{"s", {"a", "b"}, {0, 0}}}, std::nullopt, false}, "zero");
    EXPECT_EQ(zero.rgb(213, 102), white);
    EXPECT_EQ(zero.count(first), 64U);

    const Picture line({"lineChart", std::nullopt, {{"s", {"a", "b"}, {0, 10}}}, std::nullopt, false}, "line");
    // Points stand in the middle of their slots: two slots of 178 put them 178 apart, the first at
    // x 123. Halfway, at x 212, the line has the height of value 5. It slants there, hence the
    // wider reach.
    EXPECT_TRUE(line.near(123, 279, first));
    EXPECT_TRUE(line.near(212, 145, first, 2));
    EXPECT_EQ(line.rgb(212, 100), white);
    const Picture point({"scatterChart", std::nullopt, {{"s", {}, {4}}}, std::nullopt, false}, "point");
    // A single value has the whole width as its slot, so its point is at the centre, and as the
    // highest value it touches the top of the plot.
    EXPECT_TRUE(point.near(212, 10, first, 2));
}

TEST(ChartDrawingTests, ALabelKeepsItsLineBreaks)
{
    // The rows of the band above the plot where the title's dark text is.
    const auto titleRows = [](const Picture& picture) {
        int rows = 0;
        for (int y = 0; y < 60; ++y) {
            bool dark = false;
            for (int x = 0; x < 400 && !dark; ++x) {
                const auto pixel = picture.rgb(x, y);
                // All three channels must be dark. The bar colour 4472C4 has a blue of C4 and does
                // not count, so a bar reaching into the band adds no rows.
                dark = (pixel >> 16 & 0xFF) < 0x80 && (pixel >> 8 & 0xFF) < 0x80 && (pixel & 0xFF) < 0x80;
            }
            rows += dark;
        }
        return rows;
    };
    const Picture oneLine({"barChart", "Omzet per maand", {{"s", {"a"}, {1}}}, std::nullopt, false}, "title-one-line");
    const Picture twoLines({"barChart", "Omzet\nper maand", {{"s", {"a"}, {1}}}, std::nullopt, false}, "title-two-lines");
    // Without this check a title that is not drawn at all would pass the next line as 0 >= 0.
    EXPECT_GT(titleRows(oneLine), 0);
    // A second line should nearly double the rows; one and a half times leaves room for letters of
    // different heights. Multiplying before dividing keeps the fraction: 11 rows ask for 16.
    EXPECT_GE(titleRows(twoLines), titleRows(oneLine) * 3 / 2) << "a title's line break starts a second line";
}
