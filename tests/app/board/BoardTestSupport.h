#pragma once

// Small builders shared by the board's tests: commits, and the dark palette screenshots use.

#include "ZUVer/records/JJRecords.h"

#include <QColor>
#include <QCryptographicHash>
#include <QPalette>
#include <QString>

namespace kelvo::test {

inline JJCommit commit(const QString& change, const QString& summary = QStringLiteral("Fix the parser"))
{
    JJCommit c;
    c.changeID = change.leftJustified(32, u'k');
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

inline QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b2b2b));
    dark.setColor(QPalette::WindowText, QColor(0xe6e6e6));
    dark.setColor(QPalette::Base, QColor(0x1e1e1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x333333));
    dark.setColor(QPalette::Text, QColor(0xe6e6e6));
    dark.setColor(QPalette::Button, QColor(0x3a3a3a));
    dark.setColor(QPalette::ButtonText, QColor(0xe6e6e6));
    dark.setColor(QPalette::Highlight, QColor(0x3d8fd6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x3a3a3a));
    dark.setColor(QPalette::ToolTipText, QColor(0xe6e6e6));
    return dark;
}

} // namespace kelvo::test
