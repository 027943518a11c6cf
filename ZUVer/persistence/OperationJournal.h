#pragma once

#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/persistence/PersistenceError.h"
#include "ZUVer/persistence/JsonFile.h"

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <exception>

namespace kelvo {

// The untyped half of every journal: file names, atomic saves and the listing of record files.
namespace JournalFiles {
// "<UPPER-CASE-UUID>.json". Journal files are only ever named from generated identifiers.
QString fileNameFor(const QUuid& id);
// Creates the folder and replaces the record's file atomically. Throws PersistenceError.
void save(const QString& directory, const QUuid& id, const QByteArray& bytes);

struct Entry {
    QString fileName;
    QString path;
};
// The entries whose extension is exactly "json" (hidden ones included), sorted by file name.
// A missing folder gives none; a folder that cannot be listed throws PersistenceError.
QList<Entry> list(const QString& directory);
// The largest receipt file that is read; a receipt is a few kilobytes.
inline constexpr qint64 maxRecordBytes = 16 * 1024 * 1024;
// The whole file as a JSON object; throws JsonDecodeFailure, or PersistenceError when it cannot be
// read or is not a regular file of at most maxRecordBytes.
QJsonObject readObject(const QString& path);
// The warning for an entry that was not taken.
QString warningFor(const QString& fileName, const QString& description);
// The description of a record whose version is not 1 or whose file name differs from its id.
QString unsupportedRecordDescription();
} // namespace JournalFiles

// The journal of one plan type: one file per record in <shared store>/<journal folder>/.
// A plain value: it holds only its folder and touches the disk only when asked.
template <JournaledOperationPlan Plan>
class OperationJournal {
public:
    struct LoadResult {
        QList<OperationRecord<Plan>> records; // newest first
        QStringList warnings;                 // one per file not taken, in file-name order
    };

    // The journal of the repository of the workspace at `repositoryPath`, in its shared jj store, so
    // that all workspaces of a repository share one journal per plan type. Throws the JJError of
    // JJRepoDetector::sharedRepositoryPath when the store cannot be located; touches nothing else.
    explicit OperationJournal(const QString& repositoryPath)
        : OperationJournal(QDir(JJRepoDetector::sharedRepositoryPath(repositoryPath)).filePath(Plan::journalDirectoryName()), 0)
    {
    }

    // The journal in an already resolved shared store.
    static OperationJournal inSharedStore(const QString& sharedStorePath)
    {
        return OperationJournal(QDir(sharedStorePath).filePath(Plan::journalDirectoryName()), 0);
    }

    const QString& directory() const { return directory_; }

    // Writes the record's file, replacing an earlier save of the same record. Throws PersistenceError.
    void save(const OperationRecord<Plan>& record) const
    {
        JournalFiles::save(directory_, record.id, QJsonDocument(record.toJson()).toJson(QJsonDocument::Indented));
    }

    // Every readable record, newest first (equal start times keep file-name order), and one warning
    // per file that was not taken. Throws PersistenceError only when the folder cannot be listed.
    LoadResult load() const
    {
        LoadResult result;
        for (const JournalFiles::Entry& entry : JournalFiles::list(directory_)) {
            try {
                OperationRecord<Plan> record = OperationRecord<Plan>::fromJson(JournalFiles::readObject(entry.path));
                if (record.schemaVersion != 1 || entry.fileName != JournalFiles::fileNameFor(record.id))
                    throw JsonDecodeFailure(JournalFiles::unsupportedRecordDescription());
                result.records.append(std::move(record));
            } catch (const JsonDecodeFailure& failure) {
                result.warnings.append(JournalFiles::warningFor(entry.fileName, failure.message()));
            } catch (const PersistenceError& failure) {
                result.warnings.append(JournalFiles::warningFor(entry.fileName, failure.message()));
            } catch (const std::exception& failure) {
                // A plan type's own decoder may throw its own error type.
                result.warnings.append(JournalFiles::warningFor(entry.fileName, QString::fromUtf8(failure.what())));
            }
        }
        std::stable_sort(result.records.begin(), result.records.end(),
                         [](const auto& a, const auto& b) { return a.startedAt > b.startedAt; });
        return result;
    }

private:
    OperationJournal(QString directory, int) : directory_(std::move(directory)) {}

    QString directory_;
};

} // namespace kelvo
