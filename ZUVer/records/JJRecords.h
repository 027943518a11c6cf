#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace kelvo {

// Records decoded from jj's template output (one JSON object per line; see JJTemplateBuilder).
// fromJson is strict about the keys each record requires and throws DecodingError naming the
// key path; toJson writes the same keys, so a stored copy decodes again.

// An author or committer. `timestamp` stays the text that jj printed.
struct JJSignature {
    QString name;
    QString email;
    QString timestamp;

    bool operator==(const JJSignature&) const = default;

    // The timestamp read as an internet date-time without fractional seconds, or nothing.
    std::optional<QDateTime> date() const;
    // The same instant in milliseconds since the epoch. jj's own form is read straight from its
    // characters: the board orders by one per loaded commit, and a general date parser costs
    // far more than that order.
    std::optional<qint64> instant() const;

    static JJSignature fromJson(const QJsonValue& value);
    static JJSignature fromJson(const QJsonValue& value, const QStringList& codingPath);
    QJsonObject toJson() const;
};

// A bookmark reference on a commit: local (no remote) or remote. A conflicted reference has
// several targets; `trackingTarget` is where the local bookmark that a tracked remote bookmark
// follows points.
struct JJCommitRef {
    QString name;
    std::optional<QString> remote;
    QStringList target;
    std::optional<QStringList> trackingTarget;

    bool operator==(const JJCommitRef&) const = default;

    bool isLocal() const { return !remote.has_value(); }
    // The name followed by the remote's name.
    QString id() const { return name + remote.value_or(QString()); }

    static JJCommitRef fromJson(const QJsonValue& value);
    static JJCommitRef fromJson(const QJsonValue& value, const QStringList& codingPath);
    QJsonObject toJson() const;
};

// One changed file of a commit: jj's one-character status and, where jj counted them, lines.
struct ChangedFile {
    QString path;
    QString status;
    std::optional<qint64> linesAdded;
    std::optional<qint64> linesRemoved;

    bool operator==(const ChangedFile&) const = default;

    const QString& id() const { return path; }

    static ChangedFile fromJson(const QJsonValue& value);
    static ChangedFile fromJson(const QJsonValue& value, const QStringList& codingPath);
    QJsonObject toJson() const;
};

class CommitsByID;

// One commit as the commit template prints it. Its identity is the change ID, so the commits
// of a divergent change share one.
struct JJCommit {
    QString commitID;
    QString changeID;
    QStringList parents;
    QString description;
    JJSignature author;
    JJSignature committer;
    bool conflict = false;
    bool empty = false;
    bool immutable = false;
    QList<JJCommitRef> localBookmarks;
    QList<JJCommitRef> remoteBookmarks;
    bool workingCopy = false;
    QList<ChangedFile> changedFiles;

    bool operator==(const JJCommit&) const = default;

    const QString& id() const { return changeID; }
    // The first line (a CR LF pair does not end it), trimmed of spaces and tabs.
    QString summary() const;
    QString shortChangeID() const { return changeID.left(12); }
    QString shortCommitID() const { return commitID.left(12); }
    // Local bookmark names and name@remote labels (not "git", not shadowed by a local name),
    // without the excluded texts, sorted ascending.
    QStringList bookmarkLabels(const std::set<QString>& excluding = {}) const;
    // Whether a remote bookmark of a real remote points here. In a colocated repository jj reports
    // every bookmark on its "git" pseudo-remote too (the git branch it exports), which says nothing
    // about what was pushed.
    bool carriesPublishedBookmark() const;

    static JJCommit fromJson(const QJsonValue& value);
    // The record of one well-formed commit line, read straight from its bytes; nothing when the
    // line has any other shape, and fromJson then decides. Whatever this accepts decodes to the
    // same record through fromJson.
    static std::optional<JJCommit> fromJsonLine(QByteArrayView line);
    // Whether a state log line is a known commit's record (JJTemplateBuilder::stateLogTemplateHalves):
    // its commit ID followed by JJTemplateBuilder::knownRecordMark.
    static bool isKnownJsonLine(QByteArrayView line);
    // A known commit's record read over `earlier`, the record of the same commit that an earlier
    // read decoded: the line gives the fields that can change while the commit stays the same
    // (those it leaves out have their usual values), `earlier` the others. Nothing when the line
    // has another shape or names no earlier record; `unknown` is then set for a well-formed line
    // of a commit that `earlier` does not hold.
    static std::optional<JJCommit> fromKnownJsonLine(QByteArrayView line, const CommitsByID& earlier, bool& unknown);
    QJsonObject toJson() const;
};

// Records of commits found by commit ID: an earlier read's records, kept piece by piece as its
// decoding jobs made them.
class CommitsByID {
public:
    CommitsByID() = default;
    explicit CommitsByID(std::vector<std::vector<JJCommit>> pieces);
    // The index points into the records it holds.
    CommitsByID(const CommitsByID&) = delete;
    CommitsByID& operator=(const CommitsByID&) = delete;

    // The first record of that commit, or none.
    const JJCommit* find(QStringView commitID) const;
    // Where the first record of that commit stands among the records (0 for the first one), or
    // -1 when there is none.
    qsizetype rank(QStringView commitID) const;
    size_t size() const { return size_t(index_.size()); }

    // The depth below the local bookmarks from which on about half of the records lie: of the
    // mutable commits that a bookmarked record reaches through its parents among the records,
    // those at least this many generations below the nearest bookmarked one (a bookmarked commit
    // is 0 below), which is what `(::bookmarks() ~ ::trunk()) ~ ancestors(bookmarks(), depth)`
    // holds of them. Nothing when no depth puts at least a quarter of the records there. The
    // records are taken to be in log order, children before their parents.
    std::optional<int> halvingDepth() const { return halvingDepth_; }

private:
    struct Entry {
        const JJCommit* commit = nullptr;
        qsizetype rank = -1;
    };
    std::vector<std::vector<JJCommit>> pieces_;
    QHash<QStringView, Entry> index_;
    std::optional<int> halvingDepth_;
};

// One jj operation of the operation log.
struct JJOp {
    QString opID;
    QString description;
    QString startTime;

    bool operator==(const JJOp&) const = default;

    const QString& id() const { return opID; }
    QString shortOpID() const { return opID.left(12); }

    static JJOp fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One workspace as `jj workspace list` prints it under the workspace template.
struct JJWorkspace {
    QString name;
    std::optional<QString> root;
    QString commitID;
    QString changeID;

    bool operator==(const JJWorkspace&) const = default;

    const QString& id() const { return name; }

    static JJWorkspace fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// jj's version as `jj version` prints it. Ordered by the numbers; equal only when `raw` is too.
struct JJVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    QString raw;

    bool operator==(const JJVersion&) const = default;
    bool operator<(const JJVersion& other) const;
    bool operator>(const JJVersion& other) const { return other < *this; }
    bool operator<=(const JJVersion& other) const { return !(other < *this); }
    bool operator>=(const JJVersion& other) const { return !(*this < other); }

    // Reads the output of `jj version` ("jj 0.39.0\n", "jj 0.40.0-dev", "1.2"); nothing when it
    // has no major and minor number.
    static std::optional<JJVersion> parsing(const QString& output);
    static JJVersion minimumSupported();
    bool isSupported() const { return !(*this < minimumSupported()); }
    const QString& description() const { return raw; }
};

} // namespace kelvo
