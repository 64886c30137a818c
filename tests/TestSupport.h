#pragma once

#include "OptionsFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    std::string Path(const std::string& name = "options.ini") const
    {
        return m_dir.path().toStdString() + "/" + name;
    }
    std::string Dir() const { return m_dir.path().toStdString(); }

private:
    QTemporaryDir m_dir;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Makes the folder with that owner, group and mode (the mode after the
// owner: a chown clears the set-group-ID bit). False on a failure, errno
// telling which.
inline bool MakeFolder(const std::string& path, uid_t owner, gid_t group, mode_t mode)
{
    return ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), owner, group) == 0 &&
           ::chmod(path.c_str(), mode) == 0;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a program said, and its exit code (-1 when it did not start or end
// by itself).
struct ProgramResult {
    int exit = -1;
    std::string out;
    std::string err;
};

// A program started with its standard input, output and error on pipes
// of its own, its first word looked up on PATH. With posix_spawn, not
// QProcess: under user-mode emulation (qemu-user, the arm check) QProcess
// cannot start a program ("fork failure: Invalid argument", the clone
// flags it asks for are refused).
class StartedProgram {
public:
    explicit StartedProgram(const std::vector<std::string>& command)
    {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
        // Close-on-exec: the child keeps only the ends made its 0, 1 and 2.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            m_error = errno;
            for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
                if (fd >= 0)
                    ::close(fd);
            return;
        }
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        std::vector<char*> argv;
        for (const std::string& arg : command)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        m_error = posix_spawn_file_actions_init(&actions);
        if (m_error == 0) {
            for (const auto& [fd, target] : {std::pair{in[0], 0}, std::pair{out[1], 1}, std::pair{err[1], 2}})
                if (m_error == 0)
                    m_error = posix_spawn_file_actions_adddup2(&actions, fd, target);
            if (m_error == 0)
                m_error = posix_spawnp(&m_pid, argv.front(), &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
        }
        if (m_error != 0)
            m_pid = -1;
        for (const int fd : {in[0], out[1], err[1]})
            ::close(fd);
    }
    ~StartedProgram() { Finish(); }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    // Why it did not start (an errno value), or 0.
    int Error() const { return m_error; }

    // Writes the bytes to its standard input (small ones: they fit the pipe
    // while it reads nothing).
    bool Write(const std::string& bytes)
    {
        return m_in >= 0 && ::write(m_in, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }

    // Up to size bytes of its standard output: fewer only where it ends it.
    std::string Read(size_t size)
    {
        std::string text(size, '\0');
        size_t got = 0;
        for (ssize_t n; m_out >= 0 && got < size && (n = ::read(m_out, &text[got], size - got)) > 0;)
            got += size_t(n);
        text.resize(got);
        return text;
    }

    // Ends its standard input, reads what else it says and waits for its
    // end: its exit code, -1 when it did not start or end by itself.
    ProgramResult Finish()
    {
        ProgramResult result;
        CloseFd(m_in);
        result.err = Drain(m_err); // small: no risk of a full pipe on the other
        result.out = Drain(m_out);
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status))
            result.exit = WEXITSTATUS(status);
        m_pid = -1;
        return result;
    }

private:
    static void CloseFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    static std::string Drain(int& fd)
    {
        std::string text;
        char buffer[4096];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(got));
        CloseFd(fd);
        return text;
    }

    pid_t m_pid = -1;
    int m_error = 0;
    int m_in = -1, m_out = -1, m_err = -1;
};

// Runs the command to its end with the bytes given on its standard input
// (small: they fit the pipe).
inline ProgramResult RunProgram(const std::vector<std::string>& command, const std::string& input = {})
{
    StartedProgram program(command);
    if (program.Started() && !input.empty() && !program.Write(input))
        ADD_FAILURE() << "standard input not written";
    return program.Finish();
}

// Installs process-wide hooks for one test and, when it goes, puts back
// whatever was installed before, last installed first.
class ScopedHooks {
public:
    ScopedHooks() = default;
    ~ScopedHooks()
    {
        for (auto it = m_restore.rbegin(); it != m_restore.rend(); ++it)
            (*it)();
    }
    ScopedHooks(const ScopedHooks&) = delete;
    ScopedHooks& operator=(const ScopedHooks&) = delete;

    // Any hook whose setter returns the value it replaced.
    template <class Setter, class Value>
    ScopedHooks& Keep(Setter set, Value value)
    {
        m_restore.push_back([set, previous = set(std::move(value))]() mutable { set(std::move(previous)); });
        return *this;
    }

private:
    std::vector<std::function<void()>> m_restore;
};

// Hooks that only watch or stop a save just before its replace.
inline StoreHooks BeforeRename(std::function<bool(const std::string& path, const OptionsFile::NewText& text)> hook)
{
    StoreHooks hooks;
    hooks.beforeRename = std::move(hook);
    return hooks;
}

// Hooks that read size bytes at a time.
inline StoreHooks PieceSize(size_t size)
{
    StoreHooks hooks;
    hooks.pieceSize = size;
    return hooks;
}

// The statuses of failed saves, in the order they were taken, as the
// caller of a save shows them: the writer's word, its caption, and the
// reason with the file. A save that did not fail adds nothing.
class RecordedStatus {
public:
    // Takes the status of the file's last save and passes its result on:
    // EXPECT_FALSE(status.Take(file, file.SaveString(...))).
    bool Take(const OptionsFile& file, bool saved)
    {
        const OptionsFileStatus& status = file.Status();
        if (status.error != OptionsFileStatus::NoError) {
            m_texts.emplace_back(status.Word());
            m_captions.emplace_back(OptionsFileStatus::Caption());
            m_details.push_back(status.Detail());
        }
        return saved;
    }

    const std::vector<std::string>& Texts() const { return m_texts; }
    const std::vector<std::string>& Captions() const { return m_captions; }
    const std::vector<std::string>& Details() const { return m_details; }

private:
    std::vector<std::string> m_texts;
    std::vector<std::string> m_captions;
    std::vector<std::string> m_details;
};

// A child process that runs body while the test goes on. It is ended by
// SIGALRM after timeoutSeconds, so a child that hangs cannot block the
// test; one still running when this goes is killed (with its process group
// when it has one of its own) and waited for.
class ChildProcess {
public:
    enum Group { SameGroup, OwnGroup };

    explicit ChildProcess(const std::function<int()>& body, unsigned timeoutSeconds = 60, Group group = SameGroup)
        : m_group(group)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (group == OwnGroup)
                ::setpgid(0, 0);
            ::alarm(timeoutSeconds);
            ::_exit(body());
        }
    }
    ~ChildProcess() { Kill(SIGKILL); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // Waits for the child's end: its exit code, or 128 plus the signal that
    // ended it; -1 when there is no child.
    int Wait()
    {
        if (m_pid <= 0)
            return m_status;
        int status = 0;
        const pid_t waited = ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_status = waited < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
    }

    // Sends signal and waits, as Wait.
    int Kill(int signal)
    {
        if (m_pid > 0)
            ::kill(m_group == OwnGroup ? -m_pid : m_pid, signal);
        return Wait();
    }

private:
    pid_t m_pid = -1;
    Group m_group;
    int m_status = -1;
};

// Runs body in a child process and returns its exit code, or 128 plus the
// signal that ended it. A child still running after timeoutSeconds is
// ended by SIGALRM, so a save that hangs fails the test instead of blocking it.
inline int InChild(const std::function<int()>& body, unsigned timeoutSeconds = 60)
{
    return ChildProcess(body, timeoutSeconds).Wait();
}

// Whether the name is a lock file's (LockFileName): one that saves leave
// beside a file on purpose, so that every save of the file takes the same
// one; it stays when the file goes. LockFiles lists them.
inline bool IsLockFileName(const QString& name)
{
    return name.size() > 6 && name.startsWith(QLatin1Char('.')) && name.endsWith(QStringLiteral(".lock")) &&
           LockFileName(name.mid(1, name.size() - 6).toStdString()) == name.toStdString();
}

// The names in a folder, but for "." and "..", and for lock files.
inline std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!IsLockFileName(name))
            names.push_back(name.toStdString());
    return names;
}

// The lock files among the names in a folder.
inline std::vector<std::string> LockFiles(const std::string& dir)
{
    std::vector<std::string> locks;
    for (const QString& name : QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System))
        if (IsLockFileName(name))
            locks.push_back(name.toStdString());
    return locks;
}

// Names a parameterised case after its table row.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& row) const
    {
        return row.param.name;
    }
};
