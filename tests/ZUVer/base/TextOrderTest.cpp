// The one text order of names, IDs and paths: NFC forms compared by Unicode scalar value.
#include "ZUVer/base/Text.h"
#include "ZUVer/records/JJRecords.h"
#include "ZUVer/model/BookmarkConflict.h"

#include <gtest/gtest.h>

using namespace kelvo;
using text::compareText;

namespace {

const QString composedE = QStringLiteral("\u00E9");    // é as one character
const QString decomposedE = QStringLiteral("e\u0301"); // e and a combining acute accent
// UTF-16 stores this character as the surrogates D83D DE00. Comparing code units would put D83D
// before E000, while the scalar values 1F600 and E000 give the opposite order.
const QString beyondBMP = QString::fromUcs4(U"\U0001F600");
const QString privateUse = QStringLiteral("\uE000");

} // namespace

TEST(TextOrder, ComparesComposedFormsByScalarValue)
{
    struct Case {
        const char* name;
        QString a;
        QString b;
        int order;
    };
    // The decomposed é separates the two rules: its raw first letter e sorts before f, but its
    // composed form E9 sorts after f (66).
    const Case cases[] = {
        {"ASCII is byte order", "feat/a", "feat/b", -1},
        {"upper case before lower case", "Z", "a", -1},
        {"a proper prefix first", "feat", "feat/x", -1},
        {"equal", "main", "main", 0},
        {"decomposed equals composed", decomposedE, composedE, 0},
        {"decomposed after f, as composed", decomposedE, "f", 1},
        {"beyond U+FFFF after the private use area", beyondBMP, privateUse, 1},
        {"beyond U+FFFF after U+FFFD", beyondBMP, QStringLiteral("\uFFFD"), 1},
    };
    for (const Case& c : cases) {
        // Results are compared with exactly -1, 0 or 1, so a comparison returning some other
        // negative or positive number would fail.
        EXPECT_EQ(compareText(c.a, c.b), c.order) << c.name;
        // Swapping the arguments must flip the sign, and equal texts must give 0 both ways.
        EXPECT_EQ(compareText(c.b, c.a), -c.order) << c.name;
    }
}

TEST(TextOrder, NamesAreSortedInTextOrderWhereverTheModelSortsThem)
{
    QStringList names{beyondBMP, decomposedE, "f", privateUse, "e"};
    text::sortTexts(names);
    // By scalar value of the composed forms: 65, 66, E9, E000, 1F600.
    EXPECT_EQ(names, (QStringList{"e", "f", decomposedE, privateUse, beyondBMP}));

    // Given in the wrong order on purpose: the conflict must put its two names in text order
    // itself.
    const BookmarkConflict conflict(decomposedE, "f");
    EXPECT_EQ(conflict.bookmarkA(), "f");
    EXPECT_EQ(conflict.bookmarkB(), decomposedE);

    JJCommit commit;
    // Unsorted names with the other fields left empty, so the labels are the bare names and only
    // their order is in question.
    commit.localBookmarks = {{beyondBMP, std::nullopt, {}, std::nullopt},
                             {decomposedE, std::nullopt, {}, std::nullopt},
                             {privateUse, std::nullopt, {}, std::nullopt},
                             {"f", std::nullopt, {}, std::nullopt}};
    EXPECT_EQ(commit.bookmarkLabels(), (QStringList{"f", decomposedE, privateUse, beyondBMP}));
}
