#pragma once

#include <QByteArray>
#include <QException>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// The private MIME types of the board's drags. A drag item carries exactly one of the three payload
// types, plus the repository root of the window it started in and the token of the drag that filled
// the process's drag slot (see DragSessions), so that a drop target can refuse an item from another
// window, another repository or another Kelvo process.
namespace DragContentType {
inline constexpr char commit[] = "application/x-kelvo-commit";
inline constexpr char bookmark[] = "application/x-kelvo-bookmark";
inline constexpr char laneMarker[] = "application/x-kelvo-lane-marker";
inline constexpr char repositoryRoot[] = "application/x-kelvo-repository-root";
inline constexpr char dragToken[] = "application/x-kelvo-drag-token";
} // namespace DragContentType

// The bytes of a drag item did not decode; the text says which key or value was wrong.
class DragPayloadDecodingError : public QException {
public:
    explicit DragPayloadDecodingError(QString description);

    const QString& description() const { return description_; }

    void raise() const override { throw *this; }
    DragPayloadDecodingError* clone() const override { return new DragPayloadDecodingError(*this); }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString description_;
    QByteArray what_;
};

// One or more commits being dragged, in the order the source gave them (the column's visible order).
struct CommitDragPayload {
    struct Item {
        QString changeID;
        QString commitID;
        // jj protects the commit: drops may copy it but never move it.
        bool immutable = false;
        bool operator==(const Item&) const = default;
    };

    QList<Item> commits;

    bool operator==(const CommitDragPayload&) const = default;

    QStringList commitIDs() const;
    bool hasImmutable() const;

    // {"commits":[{"changeID":"…","commitID":"…","immutable":false},…]}, compact, keys in that order.
    QByteArray toJson() const;
    // Strict: "commits" and each item's three keys are required with their JSON types; other keys
    // are ignored. Throws DragPayloadDecodingError.
    static CommitDragPayload fromJson(const QByteArray& json);
};

// The marker of a bookmark, or of a workspace's composition point, inside a bookmark's column.
struct LaneMarkerDragPayload {
    enum class Kind { bookmark, compositionPoint };

    Kind kind = Kind::bookmark;
    QString bookmarkName;
    // Present for a composition point (an empty name is still present), absent for a bookmark.
    std::optional<QString> workspaceName;

    bool operator==(const LaneMarkerDragPayload&) const = default;

    // "bookmark" or "compositionPoint".
    static QString rawValue(Kind kind);

    // {"kind":"…","bookmarkName":"…","workspaceName":"…"}, compact, keys in that order; the
    // workspace key only when the name is present.
    QByteArray toJson() const;
    // "kind" (exactly one of the raw values) and "bookmarkName" are required; a missing or null
    // "workspaceName" is absent. Throws DragPayloadDecodingError.
    static LaneMarkerDragPayload fromJson(const QByteArray& json);
};

} // namespace kelvo
