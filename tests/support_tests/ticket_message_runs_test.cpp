/*
 * Checks how ticket messages are grouped into runs and what each bubble shows. ticketMessageItem
 * looks at a message and its neighbours and decides on the date line, the run borders, the author
 * label and the place of the time. The helpers for same day, closeness and time text are tested
 * alone, as are the corner radii that follow from the run flags.
 */
#include "support/ticket_message_runs.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Epoch seconds of a local time on 2026-03-14, `dayOffset` days later.
qint64 at(int hour, int minute, int second = 0, int dayOffset = 0) {
    // Building the time in the local zone keeps expected texts such as "10:04" right in whatever
    // zone the test runs.
    return QDateTime(QDate(2026, 3, 14).addDays(dayOffset), QTime(hour, minute, second)).toSecsSinceEpoch();
}

TicketMessage message(bool isMe, std::optional<qint64> createdAt) {
    return TicketMessage{QStringLiteral("text"), isMe, createdAt};
}

// An empty time text means that no time is expected in that place.
struct Expected {
    bool separator;
    bool startsRun;
    bool endsRun;
    const char* timeAbove;
    const char* timeBelow;
};

void expectItems(const QList<TicketMessage>& messages, const QList<Expected>& expected) {
    ASSERT_EQ(messages.size(), expected.size());
    for (int i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        const TicketMessageItem item = ticketMessageItem(messages, i);
        const Expected& e = expected.at(i);
        EXPECT_EQ(item.separator, e.separator);
        EXPECT_EQ(item.flags.startsRun, e.startsRun);
        EXPECT_EQ(item.flags.endsRun, e.endsRun);
        EXPECT_EQ(item.authorLabel, e.startsRun);
        // A set flag with an empty time text looks the same as an unset flag here, so the test for
        // messages without a time checks timeAbove directly.
        EXPECT_EQ(item.timeAbove ? formatTicketTime(messages.at(i).createdAt) : QString(),
                  QString::fromUtf8(e.timeAbove));
        EXPECT_EQ(item.timeBelow ? formatTicketTime(messages.at(i).createdAt) : QString(),
                  QString::fromUtf8(e.timeBelow));
    }
}

TEST(TicketMessageRunsTest, RunsAreOneAuthorsMessagesOfOneDayAtMostFiveMinutesApart) {
    const bool staff = false;
    const bool me = true;
    // 10:00 and 10:04 form a run, and 10:10 is 360 s later and starts another. The last of several
    // shows its time below, a message alone shows it above, and the first of several shows none.
    expectItems({message(staff, at(10, 0)), message(staff, at(10, 4)), message(staff, at(10, 10)),
                 message(me, at(10, 11)), message(me, at(9, 0, 0, 1))},
                {
                    {true, true, false, "", ""},
                    {false, false, true, "", "10:04"},
                    {false, true, true, "10:10", ""},
                    {false, true, true, "10:11", ""},
                    {true, true, true, "09:00", ""},
                });
}

TEST(TicketMessageRunsTest, TheFiveMinuteGapAndTheDayLineBoundRuns) {
    struct Case {
        const char* name;
        qint64 first;
        qint64 second;
        bool oneRun;
        bool separator;
    };
    // The gap is inclusive and ignores direction. 23:58 and 00:01 are only 180 s apart, but the
    // day line still splits them.
    const Case cases[] = {
        {"300 s apart", at(12, 0), at(12, 5), true, false},
        {"301 s apart", at(12, 0), at(12, 5, 1), false, false},
        {"the second earlier by 300 s", at(12, 5), at(12, 0), true, false},
        {"23:58 and 00:01", at(23, 58), at(0, 1, 0, 1), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TicketMessage> messages{message(true, c.first), message(true, c.second)};
        const TicketMessageItem second = ticketMessageItem(messages, 1);
        EXPECT_EQ(second.separator, c.separator);
        EXPECT_EQ(!second.flags.startsRun, c.oneRun);
        // The border is checked from both sides: the first message must end its run exactly when
        // the second starts one.
        EXPECT_EQ(!ticketMessageItem(messages, 0).flags.endsRun, c.oneRun);
    }
    const QList<TicketMessage> authors{message(true, at(12, 0)), message(false, at(12, 1))};
    EXPECT_TRUE(ticketMessageItem(authors, 1).flags.startsRun) << "another author starts a run";
}

TEST(TicketMessageRunsTest, MessagesWithoutATimeEachStandAloneUnderOneDashedDateLine) {
    const QList<TicketMessage> messages{message(false, std::nullopt), message(false, std::nullopt),
                                        message(false, std::nullopt)};
    for (int i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        const TicketMessageItem item = ticketMessageItem(messages, i);
        // Two missing times count as the same day, so one date line is enough, but they never
        // count as close, so no run forms.
        EXPECT_EQ(item.separator, i == 0);
        EXPECT_TRUE(item.flags.startsRun);
        EXPECT_TRUE(item.flags.endsRun);
        EXPECT_TRUE(item.authorLabel);
        EXPECT_TRUE(item.timeAbove);
        EXPECT_EQ(formatTicketTime(messages.at(i).createdAt), QString()) << "the time text is empty";
    }
}

TEST(TicketMessageRunsTest, TimeHelpers) {
    EXPECT_TRUE(ticketsSameDay(std::nullopt, std::nullopt));
    EXPECT_FALSE(ticketsSameDay(at(1, 0), std::nullopt));
    EXPECT_TRUE(ticketsSameDay(at(0, 0), at(23, 59, 59)));
    EXPECT_FALSE(ticketsSameDay(at(23, 59, 59), at(0, 0, 0, 1)));
    EXPECT_FALSE(ticketsCloseInTime(std::nullopt, std::nullopt));
    EXPECT_FALSE(ticketsCloseInTime(at(1, 0), std::nullopt));
    // Times at the two ends of the range are as far apart as times get.
    constexpr qint64 kLatest = std::numeric_limits<qint64>::max();
    constexpr qint64 kEarliest = std::numeric_limits<qint64>::min();
    // The true difference does not fit in qint64. A wrapping subtraction would give -1 and make
    // the two look one second apart.
    EXPECT_FALSE(ticketsCloseInTime(kLatest, kEarliest));
    EXPECT_FALSE(ticketsCloseInTime(kEarliest, kLatest));
    EXPECT_TRUE(ticketsCloseInTime(kLatest, kLatest - kTicketRunGapSeconds));
    EXPECT_EQ(formatTicketTime(at(9, 5)), QStringLiteral("09:05"));
    EXPECT_EQ(formatTicketTime(at(21, 40)), QStringLiteral("21:40"));
    // Zero and negative times are treated as no time, not as a moment in or before 1970.
    EXPECT_EQ(formatTicketTime(0), QString());
    EXPECT_EQ(formatTicketTime(-5), QString());
}

TEST(TicketMessageRunsTest, BubbleCornersFollowThePlaceInTheRun) {
    struct Case {
        const char* name;
        TicketBubbleGroupFlags flags;
        qreal top;
        qreal bottom;
    };
    // A lone message is both first and last but takes the corners of a first one, 16 over 6. Only
    // a last message that did not start the run gets 16 at the bottom.
    const Case cases[] = {
        {"alone", {true, true}, 16, 6},
        {"first of several", {true, false}, 16, 6},
        {"in the middle", {false, false}, 6, 6},
        {"last of several", {false, true}, 6, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TicketBubbleCorners staff = ticketBubbleRadius(message(false, 1), c.flags);
        // The radii go top left, top right, bottom left, bottom right. The side away from the
        // author stays at 16.
        EXPECT_EQ(staff, (TicketBubbleCorners{c.top, 16, c.bottom, 16})) << "staff: the author's side is the left";
        const TicketBubbleCorners mine = ticketBubbleRadius(message(true, 1), c.flags);
        EXPECT_EQ(mine, (TicketBubbleCorners{16, c.top, 16, c.bottom})) << "the user's side is the right";
    }
}

}  // namespace
