// What a drag carries: the payloads' exact JSON, strict decoding, and the drag slots that drops read.
#include "app/board/DragPayloads.h"
#include "app/board/DragSessions.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvo;

namespace {

using Marker = LaneMarkerDragPayload;

// The first and last items share a change ID and differ only in commit ID, so code that merged or
// looked up items by change ID would lose one. The middle item is immutable, so a flag attached to
// the wrong item shows too.
CommitDragPayload threeCommits()
{
    return {{{"kchange", "c1", false}, {"lchange", "c2", true}, {"kchange", "c3", false}}};
}

} // namespace

// The bytes are compared whole, so key order and escaping count. The marker's kind comes before
// bookmarkName, which a QJsonObject would not give, since it sorts its keys. A slash in a name is
// written as \/.
TEST(DragPayloads, EncodeToExactJson)
{
    const struct {
        const char* name;
        QByteArray json;
        QByteArray expected;
    } cases[] = {
        {"no commits", CommitDragPayload{}.toJson(), R"({"commits":[]})"},
        {"commits in order", CommitDragPayload{{{"kz", "c1", false}, {"ky", "c2", true}}}.toJson(),
         R"({"commits":[{"changeID":"kz","commitID":"c1","immutable":false},{"changeID":"ky","commitID":"c2","immutable":true}]})"},
        {"bookmark marker has no workspace key", Marker{Marker::Kind::bookmark, "feat/x", std::nullopt}.toJson(),
         R"({"kind":"bookmark","bookmarkName":"feat\/x"})"},
        {"empty workspace name is kept", Marker{Marker::Kind::compositionPoint, "main", QString("")}.toJson(),
         R"({"kind":"compositionPoint","bookmarkName":"main","workspaceName":""})"},
        {"quotes, controls and non-ASCII", Marker{Marker::Kind::compositionPoint, "a\"b\\c\n", QString("café")}.toJson(),
         "{\"kind\":\"compositionPoint\",\"bookmarkName\":\"a\\\"b\\\\c\\n\",\"workspaceName\":\"caf\xc3\xa9\"}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.json, c.expected) << c.name;
}

// A marker's workspace may be absent, empty or named, and each must come back as it went in. An
// empty name that returned as absent would turn one marker into another.
TEST(DragPayloads, RoundTripAndCommitIDsKeepOrder)
{
    EXPECT_EQ(CommitDragPayload::fromJson(threeCommits().toJson()), threeCommits());
    EXPECT_EQ(threeCommits().commitIDs(), QStringList({"c1", "c2", "c3"}));
    EXPECT_TRUE(CommitDragPayload{}.commitIDs().isEmpty());
    for (const Marker& marker : {Marker{Marker::Kind::bookmark, "feat/deep/x", std::nullopt},
                                 Marker{Marker::Kind::compositionPoint, "main", QString("")},
                                 Marker{Marker::Kind::compositionPoint, "main", QString("ws")}})
        EXPECT_EQ(Marker::fromJson(marker.toJson()), marker) << marker.toJson().constData();
}

// An unknown extra key is ignored, but a missing key or a value of the wrong type fails the whole
// payload: 0 is not accepted for a boolean, nor 7 for a commit ID. The kind is case-sensitive. The
// commit flag chooses which of the two decoders reads the row.
TEST(DragPayloads, DecodingIsStrictAboutRequiredKeysAndTypes)
{
    const struct {
        const char* json;
        bool commit;
        bool decodes;
        // The default also covers the row with a null workspaceName, which must decode just like a
        // marker without that key.
        std::optional<QString> workspace = std::nullopt;
    } cases[] = {
        {R"({"commits":[],"extra":1})", true, true},
        {R"({})", true, false},
        {R"({"commits":[{"changeID":"k","commitID":"c"}]})", true, false},
        {R"({"commits":[{"changeID":"k","commitID":"c","immutable":0}]})", true, false},
        {R"({"commits":[{"changeID":"k","commitID":7,"immutable":true}]})", true, false},
        {R"([1])", true, false},
        {R"(not json)", true, false},
        {R"({"kind":"Bookmark","bookmarkName":"a"})", false, false},
        {R"({"kind":"bookmark"})", false, false},
        {R"({"kind":"compositionPoint","bookmarkName":"a","workspaceName":null})", false, true},
        {R"({"kind":"compositionPoint","bookmarkName":"a","workspaceName":"w"})", false, true, QString("w")},
    };
    for (const auto& c : cases) {
        try {
            if (c.commit) {
                CommitDragPayload::fromJson(c.json);
            } else {
                EXPECT_EQ(Marker::fromJson(c.json).workspaceName, c.workspace) << c.json;
            }
            // Control gets here only when the decoder did not throw, so a row that should fail is
            // caught at this point rather than in the handler.
            EXPECT_TRUE(c.decodes) << c.json;
        } catch (const DragPayloadDecodingError& error) {
            EXPECT_FALSE(c.decodes) << c.json << ": " << error.what();
            EXPECT_FALSE(error.description().isEmpty());
        }
    }
}

// Starting a drag does two things: it fills a static slot for the session type and returns an item
// for the caller to own. Matching tokens tie the item to the slot, which is how a drop can tell
// the current drag from an older one.
TEST(DragSessions, BeginFillsTheSlotAndTheItemCarriesOneTypeTheRootAndAToken)
{
    std::unique_ptr<QMimeData> first(CommitDragSession::begin(threeCommits(), "/repo/a"));
    // The token has to be copied before the next drag starts, because that drag gives the slot a
    // new one.
    const QByteArray firstToken = CommitDragSession::token();
    std::unique_ptr<QMimeData> second(CommitDragSession::begin(CommitDragPayload{{{"k", "c9", false}}}, "/repo/a"));
    // The second drag replaces the first in the slot; the first item keeps its own data.
    EXPECT_EQ(CommitDragSession::current()->commitIDs(), QStringList({"c9"}));
    EXPECT_NE(CommitDragSession::token(), firstToken);
    EXPECT_EQ(first->data(DragContentType::commit), threeCommits().toJson());
    EXPECT_EQ(second->data(DragContentType::repositoryRoot), QByteArray("/repo/a"));
    EXPECT_EQ(second->data(DragContentType::dragToken), CommitDragSession::token());
    // The item offers no plain text, so a target that takes only text finds nothing in it.
    EXPECT_FALSE(second->hasText());
    EXPECT_FALSE(second->hasFormat(DragContentType::bookmark));

    std::unique_ptr<QMimeData> bookmark(BookmarkDragSession::begin("fëat/ü", "/repo/a"));
    // Bookmark names travel as UTF-8, so ë becomes the bytes c3 ab. The literal is split after
    // them because the following letter a would otherwise be read as another hex digit.
    EXPECT_EQ(bookmark->data(DragContentType::bookmark), QByteArray("f\xc3\xab" "at/\xc3\xbc"));
    EXPECT_EQ(BookmarkDragSession::current(), QString("fëat/ü"));
    // The slots are independent.
    EXPECT_TRUE(CommitDragSession::current().has_value());

    const Marker marker{Marker::Kind::compositionPoint, "main", QString("ws")};
    std::unique_ptr<QMimeData> lane(LaneMarkerDragSession::begin(marker, "/repo/a"));
    EXPECT_EQ(Marker::fromJson(lane->data(DragContentType::laneMarker)), marker);
    EXPECT_EQ(LaneMarkerDragSession::current(), marker);

    // The slots outlive the test, so they are emptied here. Clearing the commit slot drops its
    // token along with its payload.
    CommitDragSession::clear();
    BookmarkDragSession::clear();
    LaneMarkerDragSession::clear();
    EXPECT_FALSE(CommitDragSession::current().has_value());
    EXPECT_TRUE(CommitDragSession::token().isEmpty());
}
