#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kelvo {

// jj's operation log read straight from the files of its store, for the reads whose answer costs
// less than starting jj: the few newest operations of a log that runs in a line. Whatever it
// cannot be sure of it leaves to jj, never guessing.
class OperationFiles {
public:
    explicit OperationFiles(QString sharedStorePath);
    const QString& store() const { return store_; }

    struct Operation {
        QString opID;
        QString view;
        QStringList parents;
        bool snapshot = false;
        QString description;
        // The operation's tags, "key: value" one per line: what jj's `attributes()` shows.
        QString attributes;
        bool operator==(const Operation&) const = default;
    };
    // One operation as jj wrote it; nothing when its file is missing, not a regular file of a
    // bounded size, or not in jj's form.
    std::optional<Operation> read(const QString& opID) const;
    // The operations after `since`, newest first, back from the store's one head, when each of
    // them has one parent and `since` (or an ID it starts, or that starts it) is among the newest
    // `limit`. Nothing otherwise (several heads, a merge, a file it cannot read, `since` further
    // back): then jj must be asked.
    std::optional<std::vector<Operation>> since(const QString& since, qint64 limit) const;
    // Each workspace's working-copy commit in the state operation `opID` gives the repository,
    // by workspace name; nothing when a file cannot be read.
    std::optional<std::map<QString, QString>> workingCopies(const QString& opID) const;

private:
    QString store_;
};

} // namespace kelvo
