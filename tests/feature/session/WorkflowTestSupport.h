#pragma once

// Shared pieces of the workflow tests: reading results and commits back, and a session that runs
// with no editor to fall back on.
#include "feature/session/RepoSession.h"

#include "support/TestRepo.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace kelvo::test {

// No editor anywhere: a workflow that would need one fails instead of waiting.
inline void forbidEditors()
{
    qunsetenv("EDITOR");
    qunsetenv("VISUAL");
}

inline QString toastOf(const RepoCommandResult& result)
{
    const auto* toast = result.as<RepoCommandResult::Toast>();
    return toast ? toast->text : QStringLiteral("<") + result.caseName() + QStringLiteral(">");
}

inline RepoSnapshotPtr refreshedOf(const RepoCommandResult& result)
{
    const auto* refreshed = result.as<RepoCommandResult::Refreshed>();
    return refreshed ? refreshed->snapshot : nullptr;
}

// The parents of a revision, as commit IDs in order.
inline QStringList parentIDs(const TestRepo& repo, const QString& revision)
{
    return repo.log(revision, "parents.map(|c| c.commit_id()).join(\",\")").value(0).split(',', Qt::SkipEmptyParts);
}

inline QString helperPath()
{
    return QCoreApplication::applicationDirPath() + "/KelvoDiffApply";
}

// The message of the JJError that `fn` throws; empty when it throws none.
template <typename Fn>
QString refusalOf(Fn fn)
{
    try {
        fn();
    } catch (const JJError& error) {
        if (const auto* unsafe = error.as<JJError::UnsafeOperation>())
            return unsafe->message;
        return error.message();
    }
    return {};
}

} // namespace kelvo::test
