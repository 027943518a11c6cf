#pragma once

#include "app/sheets/HunkChoice.h"

#include "ZUVer/records/JJRecords.h"

#include <QScrollArea>

#include <map>
#include <optional>
#include <set>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace kelvo {

// A file's status letter ("M", "A", "D", "R", "C") in the status's colour.
QLabel* fileStatusBadge(const QString& status, QWidget* parent);

// The hunks of a diff as checkboxes, file by file under a header with the file's status and path;
// a file without textual hunks says so. Checking writes into the HunkChoice it was given.
class HunkList : public QScrollArea {
    Q_OBJECT

public:
    HunkList(HunkChoice* choice, int minimumHeight, int maximumHeight, QWidget* parent = nullptr);

    void setDiff(const std::optional<UnifiedDiff>& diff);
    // The checkbox of one hunk; null when the diff has no such hunk.
    QCheckBox* hunkBox(const QString& path, qint64 ordinal) const;
    // The label of one hunk row: "@<new start>", "+<added>" and "-<removed>" as shown, blank-separated.
    QString hunkLabel(const QString& path, qint64 ordinal) const;

signals:
    void changed();

private:
    HunkChoice* choice_;
    std::optional<UnifiedDiff> diff_;
    std::map<std::pair<QString, qint64>, QCheckBox*> boxes_;
    std::map<std::pair<QString, qint64>, QString> labels_;
};

// Paths as checkboxes, each with its status; checking toggles the path in or out of `paths`.
class FileChoiceList : public QScrollArea {
    Q_OBJECT

public:
    FileChoiceList(const QList<ChangedFile>& files, std::set<QString>* paths, QWidget* parent = nullptr);
    QCheckBox* fileBox(const QString& path) const;

signals:
    void changed();

private:
    std::map<QString, QCheckBox*> boxes_;
};

} // namespace kelvo
