#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <utility>

namespace kelvo {

// The templates that make jj print JSON: one object per line for commits and operations, one
// array per commit for changed files. The workspace template belongs to JJClient::workspaces.
class JJTemplateBuilder {
public:
    JJTemplateBuilder() = delete;

    static const QString commitTemplate;
    // The commit template of the repository-state read of `revset`, with three flag characters
    // before each commit's JSON: "b" when the commit is mutable work that still stands on an
    // earlier state of trunk, "t" when it is in trunk(), and "x" when it is in trunk() and
    // trunk() names more than one commit; "-" for each that does not hold. Asking the log itself
    // spares a jj run per question, each of which would evaluate the log's revset again.
    // Whether a commit is the user's own (mine()) is not asked here: jj would read the author of
    // every commit down to the oldest one logged, so the read compares authors itself
    // (JJClient::stateWorkspaceTemplate brings the user's address).
    // jj counts a hidden commit that a revset names (a remote bookmark's old target) as visible
    // while it evaluates that revset, so "b" is asked within the revsets that the log's revset
    // names commits by: the log's revset itself, or for the default revset the much cheaper
    // union of the sets it names commits by, which names the same commits.
    // `within` is that revset (JJClient::stateFlagScope gives it for a log's revset).
    static QString stateLogTemplate(const QString& within);
    // The state log template with two more flag characters after the three, by which a read keeps
    // its search for Kelvo's marker commits narrow: "a" when the commit is at or below trunk()
    // (in ::trunk()), and "r" when it is the trunk commit and descends from `rememberedTrunk`
    // (a full commit ID), or "-" in that place on every line when there is none.
    static QString markerStateLogTemplate(const QString& within, const std::optional<QString>& rememberedTrunk);
    // What ends each commit of those two state logs instead of a line feed. jj's standard output
    // is line-buffered: a line feed in each commit costs jj two write calls per commit, about a fifth of
    // jj's time on a log of tens of thousands of commits, where a byte that is no line feed lets jj write its
    // output a kilobyte at a time. JSON text never holds the byte itself (json() escapes it).
    static constexpr char stateRecordEnd = '\x1e';
    // A state log template (either of the two above) cut into two templates that print each
    // record's flags and first fields, then its other fields, each part ended by stateRecordEnd:
    // two jj processes can then share the printing of one long log (each still loads every
    // commit), and a record is its first part without that end followed by its second part.
    // Nothing for another template.
    //
    // With `knownRevset`, the records of the commits in that set (each of which an earlier read
    // has decoded) hold only the commit ID, knownRecordMark and those of the fields that can change
    // while the commit stays the same that differ from their usual values ("immutable" when true,
    // the bookmark lists when not empty, "working_copy" and "changed_files" of the working copy):
    // the decoder takes the others from that read's record of the commit.
    static std::optional<std::pair<QString, QString>>
    stateLogTemplateHalves(const QString& logTemplate, const std::optional<QString>& knownRevset = std::nullopt);
    // A state log template whose known commits' records are as stateLogTemplateHalves prints them
    // with `knownRevset`, all of each record printed by one process: what the two halves' parts
    // of a record joined are. Two processes that print different commits of one log use it.
    // Nothing for another template.
    static std::optional<QString> knownStateLogTemplate(const QString& logTemplate, const QString& knownRevset);
    // What follows the commit ID in a known commit's record.
    static constexpr std::string_view knownRecordMark = R"(,"known":true)";
    // The same for the log of the parents outside the state log: "t" and "x" are asked, "b"
    // is "-".
    static const QString stateParentsTemplate;
    static const QString changedFilesTemplate;
    static const QString opTemplate;
};

} // namespace kelvo
