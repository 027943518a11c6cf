// kelvo-jj-wrapper: stands in front of jj for `kelvo-probe actions`, as `jj` first on the search
// path. Per start it appends one marked line with the command line to a log, seeds jj's randomness
// from the arguments, and becomes the real jj. A script did this before, but its shell and pipeline
// cost about as much per start as jj itself, which inflated every action's wall time.
//
// Plain C++ and system calls only: no Qt, nothing loaded that the start does not need.
//
// KELVO_BENCH_JJ        the real jj
// KELVO_BENCH_JJ_LOG    the log the starts are appended to
// KELVO_BENCH_JJ_COPY   the copy's folder, left out of the seed (it differs from run to run)

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view startMark = "@@jj ";

// A line longer than this is cut in its middle, keeping its start and its end (the subcommand and
// the revset).
constexpr std::size_t longLine = 1600;
constexpr std::size_t keptHead = 800;
constexpr std::size_t keptTail = 700;

[[noreturn]] void fail(const std::string& message)
{
    const std::string line = "kelvo-jj-wrapper: " + message + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(127);
}

std::string required(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        fail(std::string(name) + " is not set");
    return value;
}

bool continuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The command line as the log shows it: arguments joined by spaces, a long one cut in its middle
// (never inside a UTF-8 character, so the log stays readable text).
std::string loggedLine(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    if (line.size() > longLine) {
        std::size_t head = keptHead;
        while (head > 0 && continuationByte(line[head]))
            --head;
        std::size_t tail = line.size() - keptTail;
        while (tail < line.size() && continuationByte(line[tail]))
            ++tail;
        line = line.substr(0, head) + " … " + line.substr(tail);
    }
    return std::string(startMark) + line + '\n';
}

// The CRC of POSIX `cksum`, which the script took its seeds from: the same commands keep making
// the same commits as in the figures measured with it.
std::uint32_t posixChecksum(std::string_view bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t crc = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            t[i] = crc;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    const auto add = [&](unsigned char byte) { crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF]; };
    for (const char c : bytes)
        add(static_cast<unsigned char>(c));
    for (std::size_t length = bytes.size(); length != 0; length >>= 8)
        add(static_cast<unsigned char>(length & 0xFF));
    return ~crc;
}

// The seed's text: every argument after a space, less the session's own run mark (it differs from
// run to run) and less every occurrence of the copy's folder.
std::string seedText(int argc, char** argv, const std::string& copy)
{
    constexpr std::string_view runMark = "--config=kelvo.run=";
    std::string args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, runMark.size()) == runMark)
            continue;
        args += ' ';
        args += arg;
    }
    std::string text;
    std::size_t from = 0;
    for (std::size_t at; (at = args.find(copy, from)) != std::string::npos; from = at + copy.size())
        text.append(args, from, at - from);
    text.append(args, from);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string realJJ = required("KELVO_BENCH_JJ");
    const std::string log = required("KELVO_BENCH_JJ_LOG");
    const std::string copy = required("KELVO_BENCH_JJ_COPY");

    // One write to a file opened for appending: the lines of jj processes started at once never
    // interleave.
    const std::string line = loggedLine(argc, argv);
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot open " + log + ": " + std::strerror(errno));
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        fail("cannot write " + log + ": " + std::strerror(errno));
    ::close(fd);

    const std::string seed = std::to_string(posixChecksum(seedText(argc, argv, copy)));
    if (::setenv("JJ_RANDOMNESS_SEED", seed.c_str(), 1) != 0)
        fail("cannot set JJ_RANDOMNESS_SEED");

    std::vector<char*> arguments{const_cast<char*>(realJJ.c_str())};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(realJJ.c_str(), arguments.data());
    fail("cannot run " + realJJ + ": " + std::strerror(errno));
}
