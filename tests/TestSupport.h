#pragma once

#include "MessageReporter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

// Records what the options writer would have shown the operator.
class RecordedMessages {
public:
    RecordedMessages()
    {
        m_previous = SetOptionsMessageReporter([this](std::string_view text, std::string_view caption) {
            m_texts.emplace_back(text);
            m_captions.emplace_back(caption);
        });
    }
    ~RecordedMessages() { SetOptionsMessageReporter(std::move(m_previous)); }

    const std::vector<std::string>& Texts() const { return m_texts; }
    const std::vector<std::string>& Captions() const { return m_captions; }

private:
    OptionsMessageReporter m_previous;
    std::vector<std::string> m_texts;
    std::vector<std::string> m_captions;
};

// Names a parameterised case after its table row.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& row) const
    {
        return row.param.name;
    }
};
