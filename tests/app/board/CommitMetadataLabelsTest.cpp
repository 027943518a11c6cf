// Who made a commit and when, as the card and the hidden bookmarks column show it.
#include "app/board/CommitMetadataLabels.h"

#include "BoardTestSupport.h"

#include <gtest/gtest.h>

using namespace kelvo;

// The last two rows differ in what is left to show. An empty name still has an address, so the
// tooltip keeps it after a leading space, while a missing commit has nothing and gets a fixed
// sentence. Both set the flag that the named author leaves false.
TEST(CommitMetadataLabels, AuthorTextStyleAndTooltip)
{
    JJCommit nameless = test::commit("k1");
    nameless.author.name = "";
    const struct {
        const char* name;
        std::optional<JJCommit> commit;
        CommitAuthorLabel expected;
    } cases[] = {
        {"author", test::commit("k1"), {"Ada Lovelace", "Ada Lovelace <ada@example.org>", false}},
        {"empty name", nameless, {"Unknown author", " <ada@example.org>", true}},
        {"no commit", std::nullopt, {"Unknown author", "Author unavailable", true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommitAuthorLabel::make(c.commit), c.expected) << c.name;
}

// With now at 20:00, a commit from 02:01 is 17h59m old and shows its time alone, while one from
// 02:00 has reached eighteen hours and gains its date. A time ahead of now gets the date too,
// however near it is.
TEST(CommitMetadataLabels, TimeOfDayUntilEighteenHoursThenMonthAndDay)
{
    // Ages are measured in UTC and shown in local time: pin the zone so the table reads plainly.
    qputenv("TZ", "UTC");
    // The C library rereads TZ here; without this call local times could still follow the zone it
    // read earlier.
    tzset();
    const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime now = QDateTime::fromString("2026-12-12T20:00:00Z", Qt::ISODate);
    // The author time defaults to a valid date, so a row that breaks only the committer time shows
    // the fallback. A row must break both to get no label.
    auto at = [](const QString& committer, const QString& author = "2026-01-02T03:04:05Z") {
        JJCommit c = test::commit("k1");
        c.committer.timestamp = committer;
        c.author.timestamp = author;
        return c;
    };
    const struct {
        const char* name;
        JJCommit commit;
        std::optional<QString> text;
    } cases[] = {
        {"17h59m old", at("2026-12-12T02:01:00Z"), QString("02:01")},
        {"exactly 18h old", at("2026-12-12T02:00:00Z"), QString("Dec 12 02:00")},
        {"a few minutes ahead", at("2026-12-12T20:05:00Z"), QString("Dec 12 20:05")},
        {"offset is honoured", at("2026-12-12T19:30:00+02:00"), QString("17:30")},
        {"malformed committer falls back to author", at("yesterday"), QString("Jan 2 03:04")},
        // Another year's date says its year: "Dec 16" alone reads as this December.
        {"a year ago", at("2025-12-16T02:40:00Z"), QString("Dec 16 2025 02:40")},
        {"last year's last evening", at("2025-12-31T23:30:00Z"), QString("Dec 31 2025 23:30")},
        {"next year, from a clock ahead", at("2027-01-03T10:00:00Z"), QString("Jan 3 2027 10:00")},
        {"fractional seconds do not parse", at("2026-12-12T19:30:00.5Z", "nope"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto label = CommitTimestampLabel::make(c.commit, now, locale);
        // This has to stop the test on a mismatch, because the block below reads the expected text
        // whenever a label exists.
        ASSERT_EQ(label.has_value(), c.text.has_value()) << c.name;
        if (label) {
            EXPECT_EQ(label->text, *c.text) << c.name;
            EXPECT_TRUE(label->tooltip.startsWith("Committed ")) << c.name;
        }
    }
    EXPECT_FALSE(CommitTimestampLabel::make(std::nullopt, now, locale).has_value());
    // The author fallback also feeds the tooltip.
    EXPECT_TRUE(CommitTimestampLabel::make(at("bad"), now, locale)->tooltip.contains("2026"));
}

TEST(CommitMetadataLabels, TwelveHourLocalesShowTheHourWithoutAMarker)
{
    qputenv("TZ", "UTC");
    tzset();
    const QDateTime now = QDateTime::fromString("2026-12-12T20:00:00Z", Qt::ISODate);
    JJCommit c = test::commit("k1");
    // This is 4h53m before now, well inside the eighteen hours, so the label is the time alone:
    // 15:07 becomes 03:07.
    c.committer.timestamp = "2026-12-12T15:07:00Z";
    const auto label = CommitTimestampLabel::make(c, now, QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, "03:07");
}
