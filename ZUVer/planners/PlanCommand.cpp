/*
 * Builds the command text and the guarded revsets for plan steps, and turns a refusal sentence
 * into the exception that carries it.
 */
#include "ZUVer/planners/PlanCommand.h"

#include "ZUVer/base/Revset.h"

#include "ZUVer/records/JJError.h"

namespace kelvo {

QString planCommandLine(const QStringList& arguments)
{
    QStringList shown;
    for (const QString& argument : arguments)
        shown << (argument.contains(u'(') ? u'\'' + argument + u'\'' : argument);
    return QStringLiteral("jj ") + shown.join(u' ');
}

QString visibleCommitsArgument(const QStringList& commitIDs)
{
    QStringList terms;
    for (const QString& id : commitIDs)
        terms << Revset::commitTerm(id);
    // In jj's revset language & binds tighter than |, so without the parentheses the visibility
    // guard would cover only the last commit.
    const QString set = terms.size() == 1 ? terms.first() : u'(' + terms.join(QStringLiteral(" | ")) + u')';
    return set + QStringLiteral(" & ::visible_heads()");
}

void refuse(const QString& sentence)
{
    throw JJError::unsafeOperation(sentence);
}

} // namespace kelvo
