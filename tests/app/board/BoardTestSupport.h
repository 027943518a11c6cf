/*
 * Builds jj records from short arguments, so that the same text gives the same IDs on each run.
 */
#pragma once

// Small builders shared by the board's tests: commits, and the dark palette screenshots use.

#include "ZUVer/records/JJRecords.h"
#include "support/DarkPalette.h"

#include <QColor>
#include <QCryptographicHash>
#include <QPalette>
#include <QString>

namespace kelvo::test {

inline JJCommit commit(const QString& change, const QString& summary = QStringLiteral("Fix the parser"))
{
    JJCommit c;
    // Fills up to 32 characters: "ab" becomes "ab" and thirty k's. Longer text is kept whole.
    c.changeID = change.leftJustified(32, u'k');
    // Hashes the text as given, before the filling, to 40 hex digits, so two commits for one
    // change share a commit ID even when their summaries differ.
    c.commitID = QString::fromLatin1(QCryptographicHash::hash(change.toUtf8(), QCryptographicHash::Sha1).toHex());
    c.description = summary.isEmpty() ? QString() : summary + QStringLiteral("\n\nLonger body.\n");
    c.author = {QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.org"), QStringLiteral("2026-12-12T08:15:00Z")};
    c.committer = c.author;
    return c;
}

inline JJCommitRef localBookmark(const QString& name)
{
    return JJCommitRef{name, std::nullopt, {}, std::nullopt};
}

inline JJCommitRef remoteBookmark(const QString& name, const QString& remote)
{
    return JJCommitRef{name, remote, {}, std::nullopt};
}

} // namespace kelvo::test
