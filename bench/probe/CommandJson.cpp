/*
 * Turns a JSON object that names a command into a RepoCommand, and a RepoCommandResult back into
 * JSON. On the way in, commandFromJson looks up the object's "case" in a table of decoders and
 * runs the one it finds with a Fields reader over the object and the repository snapshot. A
 * decoder pulls its arguments by label; bookmarks and the apex are taken from the snapshot instead
 * of being rebuilt from JSON, so the same text can give different commands for different states. A
 * refusal is thrown as std::runtime_error, so no half-built command comes back. On the way out,
 * toJson writes the case name and then the fields that the result's type calls for, picked at
 * compile time.
 */
#include "CommandJson.h"

#include "SnapshotJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <map>
#include <stdexcept>

namespace kelvo::probe {

namespace {

// Being [[noreturn]] matters to the callers: a check that refuses needs no else branch, so the
// code after it may use the value or iterator just tested, and startingPoint may end in a refusal
// without returning anything.
[[noreturn]] void refuse(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Reads the labels of one command object; a missing label of a required value is refused.
class Fields {
public:
    Fields(const QJsonObject& object, const RepoSnapshot& state) : object_(object), state_(state) {}

    // With `required` false, an absent label comes back as an undefined value, which the caller
    // has to test for. An explicit null is not undefined, so it passes here even when the label is
    // required, and it is left to the typed readers to accept or refuse.
    QJsonValue value(const QString& label, bool required = true) const
    {
        const QJsonValue v = object_.value(label);
        // The "case" quoted is that of the object being read, so a field missing inside a nested
        // starting point is reported against the starting point's case and not the command's.
        if (required && v.isUndefined())
            refuse(QStringLiteral("\"%1\" needs \"%2\"").arg(object_.value("case").toString(), label));
        return v;
    }
    QString text(const QString& label) const
    {
        const QJsonValue v = value(label);
        if (!v.isString())
            refuse(QStringLiteral("\"%1\" must be a text").arg(label));
        return v.toString();
    }
    // Absent and null both mean "no value". Anything else goes through text(), so a number or an
    // object is refused instead of being taken as absent.
    std::optional<QString> optionalText(const QString& label) const
    {
        const QJsonValue v = value(label, false);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return text(label);
    }
    // An absent label is false, which lets a command leave out the options it does not want. Null
    // is not treated as absent here: it fails the bool check and is refused, as are 0, 1 and
    // "true".
    bool flag(const QString& label) const
    {
        const QJsonValue v = value(label, false);
        if (v.isUndefined())
            return false;
        if (!v.isBool())
            refuse(QStringLiteral("\"%1\" must be true or false").arg(label));
        return v.toBool();
    }
    // Keeps the order and the duplicates of the JSON list. An empty list is accepted even when the
    // label is required; `required` only decides whether leaving the label out is refused or gives
    // an empty list.
    QStringList texts(const QString& label, bool required = true) const
    {
        const QJsonValue v = value(label, required);
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            refuse(QStringLiteral("\"%1\" must be a list of texts").arg(label));
        QStringList list;
        // One item of another type refuses the whole list, so a command is not built from just the
        // usable part of it.
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString())
                refuse(QStringLiteral("\"%1\" must be a list of texts").arg(label));
            list << item.toString();
        }
        return list;
    }
    // The label is optional here, and absence gives an empty set. Order and repeats are lost:
    // ["b", "a", "b"] becomes the set of "a" and "b".
    std::set<QString> textSet(const QString& label) const
    {
        const QStringList list = texts(label, false);
        return {list.begin(), list.end()};
    }
    QJsonObject object(const QString& label) const
    {
        const QJsonValue v = value(label);
        if (!v.isObject())
            refuse(QStringLiteral("\"%1\" must be an object").arg(label));
        return v.toObject();
    }
    // The bookmark as the window holds it: the state's, by name.
    Bookmark bookmark(const QString& label) const
    {
        // Accepts either the bare name or an object with a "name". From an object only the name is
        // used; commit IDs or sync state written beside it are ignored in favour of what the
        // snapshot holds.
        const QJsonValue v = value(label);
        const QString name = v.isObject() ? v.toObject().value("name").toString() : v.toString();
        const auto it = state_.repoState.bookmarks.find(name);
        // An object without a "name" ends up here with an empty name, and so is refused like an
        // unknown bookmark unless the snapshot has an entry under the empty key.
        if (it == state_.repoState.bookmarks.end())
            refuse(QStringLiteral("no bookmark \"%1\" in the repository").arg(name));
        return it->second;
    }
    // Takes no label, because the apex is not read from the JSON. A command that needs it is
    // refused when the snapshot has none, before the optional is dereferenced.
    Apex apex() const
    {
        if (!state_.repoState.apex)
            refuse(QStringLiteral("the repository has no apex"));
        return *state_.repoState.apex;
    }
    DiffEditorProtocol::HunkSelection selection(const QString& label) const
    {
        // HunkSelection::fromJson is given serialized JSON here, not a QJsonObject, so the nested
        // object is written out again as compact text first.
        return DiffEditorProtocol::HunkSelection::fromJson(QJsonDocument(object(label)).toJson(QJsonDocument::Compact));
    }
    QList<FileRoutingRule> rules(const QString& label) const
    {
        QList<FileRoutingRule> list;
        for (const QJsonValue& item : value(label).toArray())
            list << FileRoutingRule::fromJson(item.toObject());
        return list;
    }
    // The JSON does not say which plan type it holds, so the caller names it as the template
    // argument; the decoder for each execute command fixes the type that matches its case.
    template <typename Plan>
    Plan plan() const
    {
        return Plan::fromJson(object(QStringLiteral("plan")));
    }
    // Reads the record of an earlier operation, typed by the plan that operation ran. The recovery
    // commands use it next to plan(), with a different type for each of the two.
    template <typename Plan>
    OperationRecord<Plan> source() const
    {
        return OperationRecord<Plan>::fromJson(object(QStringLiteral("source")));
    }

private:
    const QJsonObject& object_;
    const RepoSnapshot& state_;
};

using C = RepoCommand;

// Leaving the label out means the working copy. The value may be a plain text, such as
// "tipOfParent", or an object with a "case" and its fields.
BookmarkStartingPoint startingPoint(const Fields& f)
{
    const QJsonValue v = f.value(QStringLiteral("startingPoint"), false);
    if (v.isUndefined())
        return BookmarkStartingPoint::WorkingCopy{};
    // For a plain text this object is empty. That is enough for the cases without fields, but
    // "specificRevision" given as text is refused, because its "revision" is then missing.
    const QJsonObject object = v.toObject();
    const QString name = v.isString() ? v.toString() : object.value("case").toString();
    const Fields inner(object, RepoSnapshot{});
    if (name == u"workingCopy")
        return BookmarkStartingPoint::WorkingCopy{};
    if (name == u"tipOfParent")
        return BookmarkStartingPoint::TipOfParent{};
    if (name == u"specificRevision")
        return BookmarkStartingPoint::SpecificRevision{inner.text("revision")};
    if (name == u"workingCopyCarveHunks")
        return BookmarkStartingPoint::WorkingCopyCarveHunks{inner.selection("selection"), inner.text("helperPath"),
                                                            inner.optionalText("diffCommitID")};
    refuse(QStringLiteral("unknown starting point \"%1\"").arg(name));
}

// The table is built once, on the first call, and later calls return the same map. When adding an
// entry, check that its name is new: a std::map built from a list keeps the first of two equal
// keys and drops the other without an error. Arguments inside braces are evaluated left to right,
// so when several labels are bad, the one read first is the one reported. Labels that a decoder
// does not ask for are ignored.
const std::map<QString, std::function<RepoCommand(const Fields&)>>& decoders()
{
    static const std::map<QString, std::function<RepoCommand(const Fields&)>> table = {
        {"fetch", [](const Fields&) -> RepoCommand { return C::Fetch{}; }},
        {"push", [](const Fields& f) -> RepoCommand { return C::Push{f.bookmark("bookmark")}; }},
        {"performPush", [](const Fields& f) -> RepoCommand { return C::PerformPush{f.bookmark("bookmark")}; }},
        {"syncWithTrunk", [](const Fields& f) -> RepoCommand { return C::SyncWithTrunk{f.bookmark("bookmark")}; }},
        {"planLocalStackUpdate",
         [](const Fields& f) -> RepoCommand {
             // "oneOffChangeIDs" may be left out and is then empty, while "bookmarks" has to be
             // there, if only as an empty list.
             return C::PlanLocalStackUpdate{f.texts("bookmarks"), f.texts("oneOffChangeIDs", false)};
         }},
        {"executeLocalStackUpdate",
         [](const Fields& f) -> RepoCommand { return C::ExecuteLocalStackUpdate{f.plan<LocalStackUpdatePlan>()}; }},
        {"planCoordinatedRouting",
         [](const Fields& f) -> RepoCommand {
             // "afterChangeID" may be absent or null here, unlike in planFeatureInsertion, which
             // insists on a text.
             return C::PlanCoordinatedRouting{f.texts("changeIDs"), f.optionalText("afterChangeID"), f.text("bookmark"),
                                              f.texts("repairChangeIDs", false)};
         }},
        {"executeCoordinatedRouting",
         [](const Fields& f) -> RepoCommand {
             return C::ExecuteCoordinatedRouting{f.plan<CoordinatedFeatureRoutingPlan>()};
         }},
        {"executeCoordinatedRecovery",
         [](const Fields& f) -> RepoCommand {
             // Needs both the recovery plan and the record of the routing it recovers from. The
             // two have different plan types, so swapping the template arguments would parse each
             // object as the other's type.
             return C::ExecuteCoordinatedRecovery{f.plan<CoordinatedRoutingRecoveryPlan>(),
                                                  f.source<CoordinatedFeatureRoutingPlan>()};
         }},
        {"planCompositionAttachment",
         [](const Fields& f) -> RepoCommand {
             return C::PlanCompositionAttachment{f.text("compositionChangeID"), f.text("bookmark")};
         }},
        {"executeCompositionAttachment",
         [](const Fields& f) -> RepoCommand {
             return C::ExecuteCompositionAttachment{f.plan<CompositionAttachmentPlan>()};
         }},
        {"planFeatureInsertion",
         [](const Fields& f) -> RepoCommand {
             return C::PlanFeatureInsertion{f.texts("changeIDs"), f.text("afterChangeID"), f.text("bookmark")};
         }},
        {"executeFeatureInsertion",
         [](const Fields& f) -> RepoCommand { return C::ExecuteFeatureInsertion{f.plan<FeatureInsertionPlan>()}; }},
        {"planFeatureAppend",
         [](const Fields& f) -> RepoCommand { return C::PlanFeatureAppend{f.texts("changeIDs"), f.text("bookmark")}; }},
        {"executeFeatureAppend",
         [](const Fields& f) -> RepoCommand { return C::ExecuteFeatureAppend{f.plan<FeatureAppendPlan>()}; }},
        {"executeFeatureAppendRecovery",
         [](const Fields& f) -> RepoCommand {
             return C::ExecuteFeatureAppendRecovery{f.plan<FeatureAppendRecoveryPlan>(), f.source<FeatureAppendPlan>()};
         }},
        {"createBookmark",
         [](const Fields& f) -> RepoCommand {
             // Only "name" is required. With nothing else given, the bookmark has no parent,
             // starts at the working copy and has both flags off.
             return C::CreateBookmark{CreateBookmarkInput{f.text("name"), f.optionalText("parent"), startingPoint(f),
                                                          f.flag("enableAfterCreating"), f.flag("trackUpstream")}};
         }},
        {"renameBookmark", [](const Fields& f) -> RepoCommand { return C::RenameBookmark{f.text("old"), f.text("new")}; }},
        {"abandonBookmark", [](const Fields& f) -> RepoCommand { return C::AbandonBookmark{f.text("name")}; }},
        {"deleteBookmark", [](const Fields& f) -> RepoCommand { return C::DeleteBookmark{f.text("name")}; }},
        {"rebaseBookmark",
         [](const Fields& f) -> RepoCommand { return C::RebaseBookmark{f.text("name"), f.text("destination")}; }},
        {"reparentToTrunk", [](const Fields& f) -> RepoCommand { return C::ReparentToTrunk{f.text("name")}; }},
        {"squashBookmarkToSingle", [](const Fields& f) -> RepoCommand { return C::SquashBookmarkToSingle{f.text("name")}; }},
        {"moveBookmark",
         [](const Fields& f) -> RepoCommand {
             return C::MoveBookmark{f.text("name"), f.text("toCommitID"), f.flag("allowBackwards")};
         }},
        {"absorbBookmark",
         [](const Fields& f) -> RepoCommand {
             return C::AbsorbBookmark{f.text("source"), f.text("target"), f.text("tipCommitID")};
         }},
        {"trackRemoteBookmark",
         [](const Fields& f) -> RepoCommand {
             return C::TrackRemoteBookmark{f.text("name"), f.text("remote"), f.text("tipCommitID"), f.flag("pin")};
         }},
        {"stageFiles", [](const Fields& f) -> RepoCommand { return C::StageFiles{f.texts("paths"), f.text("into")}; }},
        {"unstageFiles", [](const Fields& f) -> RepoCommand { return C::UnstageFiles{f.texts("paths"), f.text("from")}; }},
        {"stageHunks",
         [](const Fields& f) -> RepoCommand {
             std::set<int> ordinals;
             // Collected into a set, so the order in the JSON does not matter and repeats
             // collapse: [2, 0, 2] gives 0 and 2.
             for (const QJsonValue& v : f.value("hunkOrdinals").toArray())
                 ordinals.insert(v.toInt());
             return C::StageHunks{f.text("filePath"), ordinals, f.text("into"), f.text("helperPath"),
                                  f.optionalText("diffCommitID")};
         }},
        {"splitCommit",
         [](const Fields& f) -> RepoCommand {
             return C::SplitCommit{f.text("changeID"), f.texts("stayingPaths"), f.flag("ignoreImmutable")};
         }},
        {"splitCommitByHunks",
         [](const Fields& f) -> RepoCommand {
             return C::SplitCommitByHunks{f.text("changeID"), f.selection("selection"), f.text("helperPath"),
                                          f.flag("ignoreImmutable"), f.optionalText("diffCommitID")};
         }},
        {"describeCommit",
         [](const Fields& f) -> RepoCommand {
             return C::DescribeCommit{f.text("changeID"), f.text("message"), f.flag("ignoreImmutable")};
         }},
        {"resolveFile", [](const Fields& f) -> RepoCommand { return C::ResolveFile{f.text("path")}; }},
        {"advanceOrphan", [](const Fields& f) -> RepoCommand { return C::AdvanceOrphan{f.text("commitID")}; }},
        {"advanceAllOneOffs", [](const Fields& f) -> RepoCommand { return C::AdvanceAllOneOffs{f.texts("commitIDs")}; }},
        {"abandonOneOff", [](const Fields& f) -> RepoCommand { return C::AbandonOneOff{f.text("changeID")}; }},
        {"rebaseCommits",
         [](const Fields& f) -> RepoCommand { return C::RebaseCommits{f.texts("commitIDs"), f.text("destination")}; }},
        {"rebaseCommitsIntoBookmark",
         [](const Fields& f) -> RepoCommand {
             return C::RebaseCommitsIntoBookmark{f.texts("commitIDs"), f.text("tipChangeID"), f.text("destination"),
                                                 f.text("bookmark")};
         }},
        {"composeCommitsAsBookmark",
         [](const Fields& f) -> RepoCommand {
             return C::ComposeCommitsAsBookmark{f.text("workspaceName"), f.texts("commitIDs"), f.text("tipChangeID"),
                                                f.text("immutableBaseCommitID")};
         }},
        {"duplicateCommits",
         [](const Fields& f) -> RepoCommand { return C::DuplicateCommits{f.texts("commitIDs"), f.text("destination")}; }},
        {"applyEnabledBookmarks",
         [](const Fields& f) -> RepoCommand {
             // The apex comes from the snapshot. "names" keeps the order given, while
             // "previousNames" is an unordered question of membership and may be left out, which
             // reads as no previous names.
             return C::ApplyEnabledBookmarks{f.apex(), f.texts("names"), f.textSet("previousNames")};
         }},
        {"setWorkspaceBookmarkInclusion",
         [](const Fields& f) -> RepoCommand {
             // Leaving out "include" reads as false, so a command that is meant to include the
             // bookmark has to say so explicitly.
             return C::SetWorkspaceBookmarkInclusion{f.text("workspaceName"), f.text("bookmarkName"), f.flag("include")};
         }},
        {"setWorkspaceBookmarkAttachment",
         [](const Fields& f) -> RepoCommand {
             return C::SetWorkspaceBookmarkAttachment{f.text("workspaceName"), f.text("bookmarkName"), f.text("commitID")};
         }},
        {"advanceWorkspaceOntoTrunk",
         [](const Fields& f) -> RepoCommand { return C::AdvanceWorkspaceOntoTrunk{f.text("workspaceName")}; }},
        {"restoreToOp",
         [](const Fields& f) -> RepoCommand {
             // The operation may be just its ID or a full object. With the ID alone, the other
             // fields of JJOp keep their defaults.
             const QJsonValue op = f.value("op");
             JJOp parsed;
             if (op.isString())
                 parsed.opID = op.toString();
             else
                 parsed = JJOp::fromJson(op);
             return C::RestoreToOp{parsed, f.text("expectedOperationID")};
         }},
        {"setUpdateStrategy",
         [](const Fields& f) -> RepoCommand {
             // The strategy is converted before the bookmark is read, so an unknown strategy is
             // reported first, and the optional is dereferenced only once it is known to hold a
             // value.
             const std::optional<UpdateStrategy> strategy = UpdateStrategies::fromRawValue(f.text("strategy"));
             if (!strategy)
                 refuse(QStringLiteral("\"strategy\" must be \"rebase\" or \"mergeIn\""));
             return C::SetUpdateStrategy{*strategy, f.text("bookmark")};
         }},
        {"togglePinned", [](const Fields& f) -> RepoCommand { return C::TogglePinned{f.text("bookmark")}; }},
        {"toggleBookmarkColumnVisibility",
         [](const Fields& f) -> RepoCommand { return C::ToggleBookmarkColumnVisibility{f.text("bookmark")}; }},
        {"closeBookmarkColumn", [](const Fields& f) -> RepoCommand { return C::CloseBookmarkColumn{f.text("bookmark")}; }},
        {"setTags", [](const Fields& f) -> RepoCommand { return C::SetTags{f.texts("tags"), f.text("bookmark")}; }},
        {"toggleTag", [](const Fields& f) -> RepoCommand { return C::ToggleTag{f.text("tag"), f.text("bookmark")}; }},
        {"setRoutingRules", [](const Fields& f) -> RepoCommand { return C::SetRoutingRules{f.rules("rules")}; }},
        {"setRoutingRulesForBookmark",
         [](const Fields& f) -> RepoCommand { return C::SetRoutingRulesForBookmark{f.text("name"), f.rules("rules")}; }},
        {"refreshPullRequestStatuses",
         [](const Fields& f) -> RepoCommand {
             // All three labels are optional: the bare case gives force off and two empty sets.
             return C::RefreshPullRequestStatuses{f.flag("force"), f.textSet("forceBranches"), f.textSet("limitTo")};
         }},
        {"createPullRequest",
         [](const Fields& f) -> RepoCommand {
             return C::CreatePullRequest{f.bookmark("bookmark"), f.text("title"), f.text("body"), f.text("base"),
                                         f.flag("draft")};
         }},
        {"refresh", [](const Fields&) -> RepoCommand { return C::Refresh{}; }},
        {"sync", [](const Fields&) -> RepoCommand { return C::Sync{}; }},
        {"advanceTrunk", [](const Fields&) -> RepoCommand { return C::AdvanceTrunk{}; }},
        {"reanchorApexOntoTrunk", [](const Fields&) -> RepoCommand { return C::ReanchorApexOntoTrunk{}; }},
        {"resetApex", [](const Fields&) -> RepoCommand { return C::ResetApex{}; }},
        {"undo", [](const Fields&) -> RepoCommand { return C::Undo{}; }},
        {"finishInterruptedUndo",
         [](const Fields& f) -> RepoCommand { return C::FinishInterruptedUndo{f.text("journalID")}; }},
        {"bringUpStaleWorkspaces",
         [](const Fields& f) -> RepoCommand { return C::BringUpStaleWorkspaces{f.texts("names")}; }},
    };
    return table;
}

// The keys depend on the state. "remote" appears only when the state has one, and "commits" counts
// in the direction that "case" tells, so a reader has to look at "case" before using the number.
QJsonObject syncStateJson(const RemoteSyncState& state)
{
    QJsonObject object{{"case", state.caseName()}};
    if (const std::optional<QString> remote = state.remote())
        object.insert("remote", *remote);
    if (const auto* ahead = state.as<RemoteSyncState::Ahead>())
        object.insert("commits", ahead->commits);
    if (const auto* behind = state.as<RemoteSyncState::Behind>())
        object.insert("commits", behind->commits);
    // A diverged state has two counts and so uses two keys instead of "commits": 2 ahead and 3
    // behind gives "ahead": 2 and "behind": 3.
    if (const auto* diverged = state.as<RemoteSyncState::Diverged>()) {
        object.insert("ahead", diverged->ahead);
        object.insert("behind", diverged->behind);
    }
    return object;
}

template <typename Plan>
QJsonObject planJson(const Plan& plan)
{
    QJsonObject object = plan.toJson();
    // The test works only because `plan` has a template parameter's type: for a plan type without
    // commandLine() it is false and the insert is not compiled, where in an ordinary function it
    // would be an error.
    if constexpr (requires { plan.commandLine(); })
        object.insert("commandLine", plan.commandLine());
    return object;
}

} // namespace

RepoCommand commandFromJson(const QJsonObject& object, const RepoSnapshot& state)
{
    // A missing "case", or one that is not a text, gives an empty name. No decoder has that name,
    // so it reaches the refusal below, which words this case separately.
    const QString name = object.value("case").toString();
    const auto it = decoders().find(name);
    if (it == decoders().end())
        refuse(name.isEmpty() ? QStringLiteral("the command needs a \"case\"")
                              : QStringLiteral("\"%1\" is not a command this tool can build").arg(name));
    // Fields keeps references to both arguments. The temporary lasts until the decoder has
    // returned, so neither the object nor the snapshot has to be copied for the lookup.
    return it->second(Fields(object, state));
}

QJsonObject toJson(const RepoCommandResult& result)
{
    QJsonObject object{{"case", result.caseName()}};
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // The decay strips const and the reference from the visited type; without it none of
            // the is_same tests would match. The named cases come first, and the later branches go
            // by which member a type has.
            if constexpr (std::is_same_v<T, RepoCommandResult::Refreshed>) {
                // A Refreshed result must hold a snapshot, as it is dereferenced directly. The
                // argument's type selects the snapshot's own toJson, so this is not a recursive
                // call.
                object.insert("snapshot", probe::toJson(*c.snapshot));
            } else if constexpr (std::is_same_v<T, RepoCommandResult::Toast>) {
                object.insert("text", c.text);
            } else if constexpr (std::is_same_v<T, RepoCommandResult::RequiresConfirmation>) {
                object.insert("title", c.data.title);
                object.insert("message", c.data.message);
                // Only the follow-up's name is written, not its arguments, so the command to
                // confirm cannot be rebuilt from this output alone.
                object.insert("followup", c.data.followup.perfName());
            } else if constexpr (std::is_same_v<T, RepoCommandResult::ForcePushRequired>) {
                // QUuid prints lowercase hex digits, in braces by default; both are changed here,
                // and output that is compared as text depends on that form.
                object.insert("id", c.data.id.toString(QUuid::WithoutBraces).toUpper());
                const Bookmark& b = c.data.bookmark;
                object.insert("bookmark", QJsonObject{{"name", b.name},
                                                      {"commitIDs", QJsonArray::fromStringList(b.commitIDs)},
                                                      {"origin", b.origin.caseName()},
                                                      {"remoteSyncState", syncStateJson(b.remoteSyncState)}});
                // This state is stored beside the bookmark, apart from the bookmark's own
                // remoteSyncState, so both are written and a reader can tell them apart.
                object.insert("syncState", syncStateJson(c.data.syncState));
            } else if constexpr (std::is_same_v<T, RepoCommandResult::OpenURL>) {
                object.insert("url", c.url.toString());
            } else if constexpr (std::is_same_v<T, RepoCommandResult::RecentOps>) {
                QJsonArray ops;
                for (const JJOp& op : c.ops)
                    ops.append(op.toJson());
                object.insert("ops", ops);
            } else if constexpr (std::is_same_v<T, RepoCommandResult::Failure>) {
                // These branches match by member, so a new result type with a `plan`, `receipt` or
                // `record` is written without a change here, provided that member has toJson().
                // The first match wins: a type with both a plan and a receipt would show only the
                // plan. A type matching nothing still compiles and yields just its "case".
                object.insert("message", c.error.message());
            } else if constexpr (requires { c.plan; }) {
                object.insert("plan", planJson(c.plan));
            } else if constexpr (requires { c.receipt; }) {
                object.insert("receipt", c.receipt.toJson());
            } else if constexpr (requires { c.record; }) {
                object.insert("record", c.record.toJson());
            }
        },
        result.value());
    return object;
}

} // namespace kelvo::probe
