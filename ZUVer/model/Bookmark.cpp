/*
 * Names and hashes the cases of a bookmark's origin and sync state. Each hash takes in the
 * variant's index first and then the fields of the case held, so it agrees with the defaulted
 * equality.
 */
#include "ZUVer/model/Bookmark.h"

namespace kelvo {

QString BookmarkOrigin::caseName() const
{
    return std::holds_alternative<Local>(value_) ? QStringLiteral("local") : QStringLiteral("upstream");
}

QString RemoteSyncState::caseName() const
{
    // Same order as Value, whose index selects the name.
    static const char* const names[] = {"untracked", "upToDate", "ahead", "behind", "diverged"};
    return QString::fromLatin1(names[value_.index()]);
}

std::optional<QString> RemoteSyncState::remote() const
{
    return std::visit(
        [](const auto& c) -> std::optional<QString> {
            // Decided at compile time, since Untracked has no remote member to read.
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Untracked>)
                return std::nullopt;
            else
                return c.remote;
        },
        value_);
}

size_t qHash(const BookmarkOrigin& origin, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, origin.value().index());
    if (const auto* upstream = origin.as<BookmarkOrigin::Upstream>())
        seed = combine(seed, upstream->remote);
    return seed;
}

size_t qHash(const RemoteSyncState& state, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, state.value().index());
    return std::visit(
        [&](const auto& c) -> size_t {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, RemoteSyncState::Untracked>) {
                return seed;
            } else if constexpr (std::is_same_v<C, RemoteSyncState::UpToDate>) {
                return combine(seed, c.remote);
            } else if constexpr (std::is_same_v<C, RemoteSyncState::Diverged>) {
                // The order of combining matters: 2 ahead and 3 behind should not hash like 3
                // ahead and 2 behind.
                return combine(combine(combine(seed, c.remote), c.ahead), c.behind);
            } else {
                // Ahead and Behind share this branch; the index already in the seed tells them
                // apart.
                return combine(combine(seed, c.remote), c.commits);
            }
        },
        state.value());
}

} // namespace kelvo
