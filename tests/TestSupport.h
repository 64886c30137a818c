#pragma once

#include "ExeFolder.h"
#include "MessageReporter.h"
#include "OptionsFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

    ScopedHooks& OptionsPath(std::string path) { return Keep(SetOptionsFilePath, std::move(path)); }
    ScopedHooks& Reporter(OptionsMessageReporter reporter) { return Keep(SetOptionsMessageReporter, std::move(reporter)); }
    ScopedHooks& CommitHook(OptionsFile::CommitHook hook) { return Keep(OptionsFile::SetCommitHook, std::move(hook)); }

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

// Records what the options writer would have shown the operator.
class RecordedMessages {
public:
    RecordedMessages()
    {
        m_hooks.Reporter([this](std::string_view text, std::string_view caption, std::string_view detail) {
            m_texts.emplace_back(text);
            m_captions.emplace_back(caption);
            m_details.emplace_back(detail);
        });
    }

    const std::vector<std::string>& Texts() const { return m_texts; }
    const std::vector<std::string>& Captions() const { return m_captions; }
    const std::vector<std::string>& Details() const { return m_details; }

private:
    std::vector<std::string> m_texts;
    std::vector<std::string> m_captions;
    std::vector<std::string> m_details;
    ScopedHooks m_hooks; // goes first
};

// Runs body in a child process and returns its exit code, or 128 plus the
// signal that ended it. A child still running after timeoutSeconds is
// ended by SIGALRM, so a save that hangs fails the test instead of blocking it.
inline int InChild(const std::function<int()>& body, unsigned timeoutSeconds = 60)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(timeoutSeconds);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The names in a folder, but for "." and "..".
inline std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        names.push_back(name.toStdString());
    return names;
}

// Names a parameterised case after its table row.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& row) const
    {
        return row.param.name;
    }
};
