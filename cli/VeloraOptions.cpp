// velora-options: reads and sets keys of options.ini from the command line,
// with the editor's own store: the same grammar, the same in-place edits,
// the same durable replace and lock. For scripts and for fleets of devices.

#include "ExeFolder.h"
#include "MessageReporter.h"
#include "OptionsFile.h"
#include "OptionsStore.h"
#include "ProfileGrammar.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Exit codes, as --help and the manual page give them.
constexpr int kDone = 0;
constexpr int kFailed = 1; // a key that is absent (get), a save that failed, a file that cannot be read
constexpr int kUsage = 2;  // arguments the tool does not take

const char* const kHelp =
    "Reads and sets keys of options.ini, the Velora device's settings, as the\n"
    "editor does: each set edits the key's line in place, keeps every other byte,\n"
    "and replaces the file only when its bytes change.\n"
    "\n"
    "Commands:\n"
    "  get SECTION/KEY             print the value (without surrounding spaces)\n"
    "  set SECTION/KEY=VALUE...    save each pair in turn, stopping at the first failure\n"
    "  list                        print the 22 known keys with their values\n"
    "\n"
    "Only the 22 known keys can be set unless --any-key is given.\n"
    "Without --file the file is the one the editor uses: options.ini beside it.\n"
    "\n"
    "Exit status: 0 done (every pair holds its value, whether or not the file had\n"
    "to change); 1 a failure (a key that is absent, a save or read that failed);\n"
    "2 arguments the tool does not take. Errors go to standard error in one line.";

struct Pair {
    std::string section;
    std::string key;
    std::string value;
};

void Error(const std::string& line)
{
    std::fprintf(stderr, "velora-options: %s\n", line.c_str());
}

// "section/key": split at the first "/".
std::optional<std::pair<std::string, std::string>> SplitName(const std::string& name)
{
    const size_t slash = name.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == name.size())
        return std::nullopt;
    return std::pair{name.substr(0, slash), name.substr(slash + 1)};
}

bool IsKnown(const std::string& fullKey)
{
    OptionsStore known;
    known.RegisterKnownKeys();
    return known.Entries().count(fullKey) != 0;
}

std::string Trimmed(const std::string& value)
{
    const size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : value.substr(first, value.find_last_not_of(' ') - first + 1);
}

// Reads the file whole, or says in one line why it cannot.
bool ReadOrSay(const std::string& path, std::string& text)
{
    std::string why;
    if (ReadFileBytes(path, text, &why))
        return true;
    Error("Open ERROR: " + why + ": " + path);
    return false;
}

// What one set changed: the lines that differ between the texts before and
// after it, found from both ends.
struct Change {
    std::string name;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

std::vector<std::string> Lines(const std::string& text, size_t begin, size_t end)
{
    std::vector<std::string> lines;
    while (begin < end) {
        size_t stop = text.find_first_of("\r\n", begin);
        if (stop == std::string::npos || stop > end)
            stop = end;
        lines.push_back(text.substr(begin, stop - begin));
        begin = stop;
        if (begin < text.size() && text[begin] == '\r')
            ++begin;
        if (begin < text.size() && text[begin] == '\n')
            ++begin;
    }
    return lines;
}

Change Compare(const std::string& name, const std::string& before, const std::string& after)
{
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    // The whole lines that hold the bytes that differ: none on a side whose
    // part is empty at the start of a line (a line inserted or removed there).
    const bool atLineStart = head == 0 || before[head - 1] == '\n' || before[head - 1] == '\r';
    auto linesOf = [&](const std::string& text, size_t end) {
        if (end == head && atLineStart)
            return std::vector<std::string>();
        const size_t open = head == 0 ? std::string::npos : text.find_last_of("\r\n", head - 1);
        const size_t from = open == std::string::npos ? 0 : open + 1;
        const size_t close = text.find_first_of("\r\n", end > head ? end - 1 : head);
        return Lines(text, from, close == std::string::npos ? text.size() : close);
    };
    return {name, linesOf(before, before.size() - tail), linesOf(after, after.size() - tail)};
}

class Tool {
public:
    Tool(std::string path, bool json) : m_path(std::move(path)), m_json(json) {}

    int Get(const std::string& name) const
    {
        const auto split = SplitName(name);
        if (!split) {
            Error("not SECTION/KEY: " + name);
            return kUsage;
        }
        std::string text;
        if (!ReadOrSay(m_path, text))
            return kFailed;
        const profile::ProfileLocation loc = profile::LocateProfileValue(text, split->first, split->second);
        if (!loc.found)
            return kFailed;
        std::printf("%s\n", Trimmed(text.substr(loc.valueBegin, loc.valueEnd - loc.valueBegin)).c_str());
        return kDone;
    }

    int List() const
    {
        std::string text;
        if (!ReadOrSay(m_path, text))
            return kFailed;
        OptionsStore store;
        store.LoadText(text);
        QJsonObject keys;
        for (const auto& [key, value] : store.Entries()) {
            const std::string shown = store.Get(key);
            if (m_json)
                keys.insert(QString::fromStdString(key), QString::fromUtf8(shown.c_str()));
            else
                std::printf("%s=%s\n", key.c_str(), shown.c_str());
        }
        if (m_json)
            std::printf("%s\n", QJsonDocument(keys).toJson(QJsonDocument::Compact).constData());
        return kDone;
    }

    int Set(const std::vector<Pair>& pairs, bool check, bool diff)
    {
        std::string original;
        if (!ReadOrSay(m_path, original))
            return kFailed;
        std::vector<Change> changes;
        std::string text = original;
        int result = kDone;
        for (const Pair& pair : pairs) {
            const std::string name = pair.section + "/" + pair.key;
            std::string next;
            if (check) {
                // The same edit in memory, nothing written.
                const EditOutcome edit = EditOptionsText(text, pair.section, pair.key, pair.value);
                if (edit.Refused()) {
                    Error("Write ERROR: " + edit.refusal + ": " + m_path);
                    result = kFailed;
                    break;
                }
                next = edit.edit ? ApplyOptionsEdit(text, *edit.edit) : text;
            } else {
                OptionsFile file(m_path);
                if (!file.SaveString(pair.section.c_str(), pair.key.c_str(), pair.value.c_str())) {
                    result = kFailed; // the writer has said why
                    break;
                }
                if (!ReadFileBytes(m_path, next))
                    next = text;
            }
            if (next != text)
                changes.push_back(Compare(name, text, next));
            text = std::move(next);
        }
        const bool changed = text != original;
        if (m_json) {
            QJsonObject out{{"changed", changed}, {"path", QString::fromStdString(m_path)}, {"check", check}};
            if (diff) {
                QJsonArray list;
                for (const Change& c : changes) {
                    QJsonArray before, after;
                    for (const std::string& line : c.before)
                        before.append(QString::fromUtf8(line.c_str()));
                    for (const std::string& line : c.after)
                        after.append(QString::fromUtf8(line.c_str()));
                    list.append(QJsonObject{{"key", QString::fromStdString(c.name)}, {"before", before}, {"after", after}});
                }
                out.insert("diff", list);
            }
            std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
        } else if (diff || check) {
            for (const Change& c : changes) {
                std::printf("@@ %s\n", c.name.c_str());
                for (const std::string& line : c.before)
                    std::printf("-%s\n", line.c_str());
                for (const std::string& line : c.after)
                    std::printf("+%s\n", line.c_str());
            }
            if (check && !diff)
                std::printf("%s\n", changed ? "would change" : "no change");
        }
        return result;
    }

private:
    std::string m_path;
    bool m_json;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velora-options"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELORA_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kHelp));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption file(QStringLiteral("file"), QStringLiteral("The options file (default: the editor's)."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption check(QStringLiteral("check"), QStringLiteral("set: say what would change; write nothing."));
    const QCommandLineOption diff(QStringLiteral("diff"), QStringLiteral("set: print the changed lines, before and after."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("set, list: print JSON (set: whether the file changed)."));
    const QCommandLineOption anyKey(QStringLiteral("any-key"), QStringLiteral("set: allow keys beyond the 22 known ones."));
    parser.addOptions({file, check, diff, json, anyKey});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("get, set or list"), QStringLiteral("get|set|list [ARGUMENTS]"));
    if (!parser.parse(QCoreApplication::arguments())) {
        Error(parser.errorText().toStdString());
        return kUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kDone;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("velora-options %s\n", VELORA_VERSION);
        return kDone;
    }

    // The writer's messages, one line each: its word, the reason, the file.
    SetOptionsMessageReporter([](std::string_view text, std::string_view, std::string_view detail) {
        Error(std::string(text) + ": " + std::string(detail));
    });
    const QStringList args = parser.positionalArguments();
    const std::string path = parser.isSet(file) ? QFile::encodeName(parser.value(file)).toStdString() : OptionsFilePath();
    Tool tool(path, parser.isSet(json));
    const QString command = args.value(0);
    if (command == QLatin1String("get") && args.size() == 2)
        return tool.Get(args[1].toStdString());
    if (command == QLatin1String("list") && args.size() == 1)
        return tool.List();
    if (command == QLatin1String("set") && args.size() >= 2) {
        std::vector<Pair> pairs;
        for (qsizetype i = 1; i < args.size(); ++i) {
            const std::string arg = args[i].toStdString();
            const size_t equals = arg.find('=');
            const auto split = SplitName(arg.substr(0, equals));
            if (equals == std::string::npos || !split) {
                Error("not SECTION/KEY=VALUE: " + arg);
                return kUsage;
            }
            if (!parser.isSet(anyKey) && !IsKnown(arg.substr(0, equals))) {
                Error("not one of the 22 known keys (--any-key allows it): " + arg.substr(0, equals));
                return kUsage;
            }
            pairs.push_back({split->first, split->second, arg.substr(equals + 1)});
        }
        return tool.Set(pairs, parser.isSet(check), parser.isSet(diff));
    }
    Error("usage: velora-options [--file PATH] get SECTION/KEY | set SECTION/KEY=VALUE... | list (see --help)");
    return kUsage;
}
