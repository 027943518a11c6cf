// Only the newest answer counts, however the answers arrive.
#include "ZUVer/base/NewestRequest.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kelvo;

TEST(NewestRequest, AnAnswerToAnOlderRequestIsStale)
{
    NewestRequest requests;
    EXPECT_FALSE(requests.hasStarted());
    const NewestRequest::Number first = requests.start();
    EXPECT_TRUE(requests.hasStarted());
    EXPECT_TRUE(requests.isNewest(first));
    const NewestRequest::Number second = requests.start();
    // The slow first answer arrives after the second request started: it must not be applied.
    EXPECT_FALSE(requests.isNewest(first));
    EXPECT_TRUE(requests.isNewest(second));
}

// Eight threads take 1000 numbers each, and the 8000 results must be distinct with a single one
// still the newest.
TEST(NewestRequest, RequestsFromManyThreadsLeaveExactlyOneNewest)
{
    NewestRequest requests;
    constexpr int threads = 8;
    constexpr int perThread = 1000;
    // One list per worker, so the threads share nothing but the counter under test and need no
    // lock here.
    std::vector<std::vector<NewestRequest::Number>> taken(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                taken[t].push_back(requests.start());
        });
    for (std::thread& worker : workers)
        worker.join();

    int newest = 0;
    // One slot more than there are requests, because the numbers index it directly and 8000 is a
    // permitted value.
    std::vector<bool> seen(threads * perThread + 1, false);
    for (const auto& numbers : taken)
        for (NewestRequest::Number n : numbers) {
            // An assertion that ends the test, since a larger number would index past the end of
            // the list below.
            ASSERT_LE(n, NewestRequest::Number(threads * perThread));
            EXPECT_FALSE(seen[n]) << "request number " << n << " given twice";
            seen[n] = true;
            // Asked only after the workers were joined, when no further start can change the
            // answer.
            newest += requests.isNewest(n) ? 1 : 0;
        }
    EXPECT_EQ(newest, 1);
}
