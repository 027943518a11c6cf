#pragma once

#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace kelvo {

// Text typed into a sheet whose command was refused: kept per sheet kind and target, filled in
// when that sheet opens again for the same target, and dropped once a command from it succeeds.
// A refusal must never cost the user a description or a pull request's body they wrote.
class SheetDrafts {
public:
    enum class Kind { description, pullRequest };

    struct Draft {
        QString title;
        QString body;
        bool operator==(const Draft&) const = default;
    };

    std::optional<Draft> draft(Kind kind, const QString& target) const;
    void keep(Kind kind, const QString& target, const Draft& draft);
    void drop(Kind kind, const QString& target);

private:
    std::map<std::pair<Kind, QString>, Draft> drafts_;
};

} // namespace kelvo
