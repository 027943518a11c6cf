#pragma once

// The cut points of a kill table, in groups that run as test entries of their own. One entry that
// ran every cut of a command one after another took far longer than a test may on a loaded
// machine; in groups, ctest runs them side by side and each stays short. Together the groups cover
// every cut: the last one goes on to the command's last run, however many runs it takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace kelvo::test {

struct CutGroup {
    int first = 1;
    // INT_MAX: up to the command's last run.
    int last = INT_MAX;

    // The last cut of this group for a command of `runs` runs.
    int lastFor(int runs) const { return std::min(last, runs); }
    std::string name() const
    {
        return "BeforeRun" + std::to_string(first) + (last == INT_MAX ? "On" : "To" + std::to_string(last));
    }
    friend void PrintTo(const CutGroup& group, std::ostream* out) { *out << group.name(); }
};

// `count` groups of `size` cuts each from run 1 on, the last of them open-ended.
inline std::vector<CutGroup> cutGroups(int size, int count)
{
    std::vector<CutGroup> groups;
    for (int i = 0; i < count; ++i)
        groups.push_back({1 + i * size, i + 1 == count ? INT_MAX : (i + 1) * size});
    return groups;
}

inline std::string cutGroupName(const testing::TestParamInfo<CutGroup>& info)
{
    return info.param.name();
}

} // namespace kelvo::test
