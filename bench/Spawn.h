#pragma once

// Starting a benchmark's child process and reading what it says, each
// system call checked where it is made.

#include "Paired.h"

#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace paired {

struct Spawned {
    pid_t pid = 0;
    int fd = -1;         // the read end of the pipe that the child writes into
    double startNs = 0;  // just before the spawn
};

// Starts argv[0] with argv, the environment plus extraEnv ("NAME=value"),
// the write end of a pipe as the child's descriptor childFd, and standard
// error to /dev/null when quiet.
inline Spawned Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int childFd,
                     bool quiet)
{
    int fds[2];
    Check(::pipe2(fds, O_CLOEXEC) == 0, "pipe2");
    posix_spawn_file_actions_t actions;
    errno = posix_spawn_file_actions_init(&actions);
    Check(errno == 0, "posix_spawn_file_actions_init");
    errno = posix_spawn_file_actions_adddup2(&actions, fds[1], childFd); // dup2 clears O_CLOEXEC
    Check(errno == 0, "posix_spawn_file_actions_adddup2");
    if (quiet) {
        errno = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        Check(errno == 0, "posix_spawn_file_actions_addopen");
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env; // extraEnv takes the place of what the environment has of the same names
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : extraEnv)
            replaced = replaced || (extra.size() > name.size() && extra.compare(0, name.size(), name) == 0 &&
                                    extra[name.size()] == '=');
        if (!replaced)
            env.push_back(*e);
    }
    for (const std::string& e : extraEnv)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    Spawned child;
    child.startNs = NowNs();
    errno = posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), env.data());
    Check(errno == 0, "posix_spawn of " + argv[0]);
    errno = posix_spawn_file_actions_destroy(&actions);
    Check(errno == 0, "posix_spawn_file_actions_destroy");
    Check(::close(fds[1]) == 0, "close");
    child.fd = fds[0];
    return child;
}

// Reads up to size bytes, fewer only at the end of the pipe.
inline size_t ReadSome(int fd, char* data, size_t size)
{
    size_t have = 0;
    while (have < size) {
        const ssize_t got = ::read(fd, data + have, size - have);
        if (got < 0 && errno == EINTR)
            continue;
        Check(got >= 0, "read from a child");
        if (got == 0)
            break;
        have += size_t(got);
    }
    return have;
}

// Waits for the child and closes its pipe. Ends the program when the
// child did not exit with status 0. (Its peak memory is what it reports of
// itself: the ru_maxrss of a child started with posix_spawn, which shares
// the parent's memory until it execs, takes in the parent's peak.)
inline void Reap(Spawned& child, const std::string& what)
{
    Check(::close(child.fd) == 0, "close");
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(child.pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    Check(waited == child.pid, "waitpid");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: %s ended with status %d\n", what.c_str(), status);
        std::exit(1);
    }
}

// Runs argv to its end; what it printed on standard output.
inline std::string RunForOutput(const std::vector<std::string>& argv)
{
    Spawned child = Spawn(argv, {}, 1, false);
    std::string out;
    char chunk[4096];
    for (size_t got; (got = ReadSome(child.fd, chunk, sizeof chunk)) > 0;)
        out.append(chunk, got);
    Reap(child, argv[0]);
    return out;
}

} // namespace paired
