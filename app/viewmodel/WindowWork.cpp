#include "app/viewmodel/WindowWork.h"

namespace kelvo {

namespace {

// Reads wait on their own children, never on jobs queued behind them in the same pool.
constexpr int readThreads = 16;

} // namespace

WindowWork::WindowWork() : receiver_(std::make_unique<QObject>())
{
    commands_.setMaxThreadCount(1);
    reads_.setMaxThreadCount(readThreads);
}

WindowWork::~WindowWork()
{
    close();
    join();
}

void WindowWork::join()
{
    commands_.waitForDone();
    reads_.waitForDone();
}

} // namespace kelvo
