#pragma once

#include <QString>

namespace kelvo {

// Two bookmarks whose commits meet as parents of a commit that jj marks conflicted. The pair has
// one stored form whichever way it was given: bookmarkA is the lesser name.
class BookmarkConflict {
public:
    BookmarkConflict(const QString& a, const QString& b);

    const QString& bookmarkA() const { return bookmarkA_; }
    const QString& bookmarkB() const { return bookmarkB_; }
    QString id() const { return bookmarkA_ + QStringLiteral("--") + bookmarkB_; }

    bool operator==(const BookmarkConflict&) const = default;

private:
    QString bookmarkA_;
    QString bookmarkB_;
};

} // namespace kelvo
