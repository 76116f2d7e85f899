/*
 * Tests how SVG path data becomes a QPainterPath: first the tokens and commands on short strings,
 * then a whole SVG text, then the load of the map asset. The load keeps its outcome, a path or a
 * failure, in state shared by the whole process, so later calls get the same answer until it is
 * reset. The fixture therefore resets it around each test that builds or loads a map.
 */
#include "nodes/ui/world_map_paths.h"
#include "core/ui/paint/world_map_outline_painter.h"
#include "support/fake_time.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {
struct Element {
    QPainterPath::ElementType type;
    double x;
    double y;
};

// Reads into a fresh path and copies its elements, so a test can compare both the kind and the
// exact coordinates of each.
std::vector<Element> elementsOf(const QString& data) {
    QPainterPath path;
    appendPathData(path, data);
    std::vector<Element> elements;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        elements.push_back({e.type, e.x, e.y});
    }
    return elements;
}

constexpr auto Move = QPainterPath::MoveToElement;
constexpr auto Line = QPainterPath::LineToElement;

class WorldMapPathsTest : public ::testing::Test {
protected:
    void SetUp() override { resetWorldMapPathsForTesting(); }
    // Resetting afterwards too keeps a test's replacement file from reaching whatever runs next.
    void TearDown() override { resetWorldMapPathsForTesting(); }
    ScopedFakeTime time;
};
}  // namespace

TEST(WorldMapPathData, TokensSplitOnSignsAndDots) {
    QStringList tokens;
    // A minus or a second dot begins a new number without any separator: "10-5.5.5" gives 10, -5.5
    // and .5. The plus is dropped, and 1e2 stays whole.
    for (auto it = worldMapTokenPattern().globalMatch("M10-5.5.5+5 1e2z"); it.hasNext();)
        tokens << it.next().captured(0);
    EXPECT_EQ(tokens, (QStringList{"M", "10", "-5.5", ".5", "5", "1e2", "z"}));
}

TEST(WorldMapPathData, MoveLineClose) {
    QPainterPath path;
    appendPathData(path, "M10 20L30 40Z");
    ASSERT_EQ(path.elementCount(), 3) << "the close draws the line back";
    EXPECT_EQ(path.elementAt(0).type, Move);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(10, 20));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(30, 40));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(10, 20));
}

TEST(WorldMapPathData, ARelativeMoveDrawsLinesWithFurtherPairs) {
    // The first pair counts from the origin of an empty path. The second has no letter of its own
    // and becomes a relative line: 10 + 5 and 20 + 5.
    const auto e = elementsOf("m10 20 5 5");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, Move);
    EXPECT_EQ(QPointF(e[0].x, e[0].y), QPointF(10, 20));
    EXPECT_EQ(e[1].type, Line);
    EXPECT_EQ(QPointF(e[1].x, e[1].y), QPointF(15, 25));
}

TEST(WorldMapPathData, HorizontalAndVerticalLinesAbsoluteAndRelative) {
    QPainterPath path;
    // H and V change one coordinate and keep the other: (10, 0), (10, 10), then relatively (5, 10)
    // and (5, 5), and the close returns to (0, 0).
    appendPathData(path, "M0 0H10V10h-5v-5z");
    ASSERT_EQ(path.elementCount(), 6);
    const QList<QPointF> expected{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 5}, {0, 0}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(QPointF(path.elementAt(i)), expected[i]) << i;
    // The current point is the start again: a relative line goes from there.
    appendPathData(path, "M0 0H10V10h-5v-5zl3 4");
    // Had the current point stayed at (5, 5), where the close began, this line would end at (8,
    // 9).
    EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(3, 4));
    EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 2)), QPointF(0, 0));
}

TEST(WorldMapPathData, NumbersWithExponentsAndLeadingDots) {
    const auto e = elementsOf("M1e2,-.5 L3.25E-1 2");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_DOUBLE_EQ(e[0].x, 100);
    EXPECT_DOUBLE_EQ(e[0].y, -0.5);
    EXPECT_DOUBLE_EQ(e[1].x, 0.325);
    EXPECT_DOUBLE_EQ(e[1].y, 2);
}

TEST(WorldMapPathData, ALetterWhereANumberIsReadOrAMissingNumberFails) {
    QPainterPath path;
    try {
        // M takes 10 as x and then meets L where y should be; the error names that token as its
        // source.
        appendPathData(path, "M10 L5 5");
        FAIL() << "no format error";
    } catch (const PathDataFormatError& error) {
        EXPECT_EQ(error.source(), "L");
        EXPECT_EQ(error.typeName(), "FormatException");
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Invalid double"));
    }
    // Here the tokens run out before y, which must fail in the same way.
    EXPECT_THROW(appendPathData(path, "M10"), PathDataFormatError);
    // Numbers before any command are skipped; a lone command at the end stops.
    const auto e = elementsOf("5 6 M1 2 L");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(QPointF(e[0].x, e[0].y), QPointF(1, 2));
}

TEST_F(WorldMapPathsTest, AnSvgWithoutDAttributesGivesAnEmptyPath) {
    const WorldMapPath path = buildWorldMapPath("<svg><path id=\"x\"/><g data-d=\"M1 1\"/></svg>");
    // An SVG without path data still gives a non-null pointer, to an empty path, so it differs
    // from the null that a failed load leaves in storedWorldMapPath().
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->isEmpty());
    EXPECT_EQ(storedWorldMapPath(), path);
    // Only " d=" preceded by white space counts, case-sensitive.
    EXPECT_EQ(buildWorldMapPath("<path D=\"M1 1L2 2\"/><path\nd=\"M1 1L2 2\"/>")->elementCount(), 2);
}

TEST_F(WorldMapPathsTest, TheAssetLoadsOnceIntoOnePathInsideTheSourceBox) {
    SharedTask<WorldMapPath> first = loadWorldMapPaths();
    TaskProbe<WorldMapPath> loaded(first.wait());
    // Advancing by zero must be enough, so the load may not depend on time passing.
    time->advance(std::chrono::milliseconds(0));
    pumpEvents();
    ASSERT_TRUE(loaded.isDone());
    ASSERT_FALSE(loaded.hasFailed());
    const WorldMapPath path = loaded.result();
    ASSERT_TRUE(path);
    EXPECT_EQ(storedWorldMapPath(), path);
    EXPECT_GT(path->elementCount(), 1000);
    const QRectF bounds = path->boundingRect();
    // Widened by 0.1 on each side, so rounding at the border does not fail the test.
    const QRectF box = WorldMapOutlinePainter::kSourceBox.adjusted(-0.1, -0.1, 0.1, 0.1);
    EXPECT_TRUE(box.contains(bounds)) << bounds.x() << " " << bounds.y() << " " << bounds.width() << " "
                                      << bounds.height();
    EXPECT_GT(bounds.width(), 700) << "the land spans the map";
    // Land where land is: the middle of Africa and of Asia; sea in the middle of the Pacific.
    EXPECT_TRUE(path->contains(QPointF(30.767 + 0.52 * 784.077, 241.591 + 0.6 * 458.627)));
    EXPECT_FALSE(path->contains(QPointF(30.767 + 0.02 * 784.077, 241.591 + 0.6 * 458.627)));

    // Every later call answers the same operation.
    TaskProbe<WorldMapPath> again(loadWorldMapPaths().wait());
    // Done without advancing the clock or pumping events, since the call joins the finished load.
    ASSERT_TRUE(again.isDone());
    EXPECT_EQ(again.result(), path);
}

TEST_F(WorldMapPathsTest, TheAssetUsesOnlyMoveLineAndCloseAndNamesItsSource) {
    QFile file(QString::fromLatin1(kWorldMapAsset));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(svg.contains("Natural Earth"));
    EXPECT_TRUE(svg.contains("naturalearthdata.com"));
    const QRegularExpression d(QStringLiteral("\\sd=\"([^\"]*)\""));
    int values = 0;
    for (auto it = d.globalMatch(svg); it.hasNext(); ++values) {
        const QString data = it.next().captured(1);
        // Fails on any other command letter, such as C, Q or A for curves and arcs.
        EXPECT_FALSE(data.contains(QRegularExpression("[^MLHVZmlhvz0-9.,\\-eE ]"))) << data.left(40).toStdString();
    }
    // Without this, a pattern that matched nothing would let the loop pass unchecked.
    EXPECT_GT(values, 50);
}

TEST_F(WorldMapPathsTest, AFailedLoadStaysFailed) {
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.svg");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<svg><path d=\"M10 L5 5\"/></svg>");
    // Closing writes the buffered text to disk before the load reads it.
    file.close();
    resetWorldMapPathsForTesting(broken);
    TaskProbe<WorldMapPath> first(loadWorldMapPaths().wait());
    time->advance(std::chrono::milliseconds(0));
    pumpEvents();
    ASSERT_TRUE(first.isDone());
    EXPECT_TRUE(first.hasFailed());
    EXPECT_FALSE(storedWorldMapPath());
    TaskProbe<WorldMapPath> second(loadWorldMapPaths().wait());
    ASSERT_TRUE(second.isDone());
    EXPECT_TRUE(second.hasFailed()) << "no reload, no retry";

    // The reset is needed before the next case, as the stored failure would otherwise be the
    // answer again. A file that does not exist must fail through the task, like broken data.
    resetWorldMapPathsForTesting(dir.filePath("missing.svg"));
    TaskProbe<WorldMapPath> missing(loadWorldMapPaths().wait());
    time->advance(std::chrono::milliseconds(0));
    pumpEvents();
    EXPECT_TRUE(missing.hasFailed());
}
