// velora-options: reads and sets keys of options.ini from the command line,
// with the editor's own store: the same grammar, the same in-place edits,
// the same durable replace and lock. For scripts and for fleets of devices.
//
// The program is three tables and two printers: the options, the commands
// (each fills an Outcome and prints nothing), and the order of the keys;
// the text printer and the JSON printer each show an Outcome whole.

#include "ExeFolder.h"
#include "Json.h"
#include "LoadedServiceSaver.h"
#include "OptionsEdit.h"
#include "OptionKeys.h"
#include "OptionsFile.h"
#include "ProfileGrammar.h"
#include "ReadKeys.h"
#include "TextDiff.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exit codes, as --help and the manual page give them.
constexpr int kDone = 0;
constexpr int kFailed = 1; // the file cannot be read or replaced, a value the store refuses, a get of an absent key
constexpr int kUsage = 2;  // arguments the tool does not take
constexpr int kWouldChange = 3; // set --check --exit-code: something would change

// --- arguments -----------------------------------------------------------
//
// Parsed with getopt_long rather than QCommandLineParser: that converts
// every argument to UTF-16, and values, names and paths are bytes that must
// reach the file as given.

struct Arguments {
    std::optional<std::string> file;
    std::optional<std::string> mode, owner, group; // set: the file's attributes, as given
    bool check = false;
    bool exitCode = false;
    bool diff = false;
    bool json = false;
    bool anyKey = false;
    bool stdinPairs = false;
    bool showSecrets = false;
    bool backup = false;
    bool inPlace = false;
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> words; // after the command: its names or pairs
};

struct OptionSpec {
    const char* name;
    const char* value; // the value's name, or nullptr for a flag
    bool Arguments::*flag;
    const char* help;
    std::optional<std::string> Arguments::*text = &Arguments::file; // where an option's value goes
    char letter = 0; // its short form, if any
};

const OptionSpec kOptions[] = {
    {"--file", "PATH", nullptr, "the options file (default: the editor's, options.ini beside it)"},
    {"--mode", "MODE", nullptr, "set: give the file this mode, in octal (as 0640)", &Arguments::mode},
    {"--owner", "USER", nullptr, "set: give the file this owner (a name or a number)", &Arguments::owner},
    {"--group", "GROUP", nullptr, "set: give the file this group (a name or a number)", &Arguments::group},
    {"--check", nullptr, &Arguments::check,
     "set: do what the set does up to the replace, failing as it would, and write nothing; name each setting "
     "that would change"},
    {"--exit-code", nullptr, &Arguments::exitCode,
     "set --check: exit with 3 when something would change (a value, or the file's mode, owner or group), "
     "0 when nothing would"},
    {"--diff", nullptr, &Arguments::diff, "set: show the change as a unified diff (with --json: the texts before and after)"},
    {"--json", nullptr, &Arguments::json, "print one JSON object: changed, check, diff, path (and error on a failure)"},
    {"--any-key", nullptr, &Arguments::anyKey, "set: allow keys beyond the known ones"},
    {"--stdin", nullptr, &Arguments::stdinPairs,
     "set: read the pairs from standard input, one SECTION/KEY=VALUE a line, so that no value is in the process list"},
    {"--show-secrets", nullptr, &Arguments::showSecrets, "show server/token's value in diffs and in list (masked otherwise)"},
    {"--backup", nullptr, &Arguments::backup, "set: when the file changes, keep its old bytes in FILE.PID.DATE@TIME~ beside it"},
    {"--in-place", nullptr, &Arguments::inPlace,
     "set: where the file cannot be replaced (a file bind-mounted into a container), write its bytes in place; "
     "not crash-safe"},
    {"--help", nullptr, &Arguments::help, "print this help", {}, 'h'},
    {"--version", nullptr, &Arguments::version, "print the version", {}, 'v'},
};

constexpr int kOptionCount = int(std::size(kOptions));

// What getopt_long returns for the option at index i of kOptions: its letter,
// or a value beyond any letter.
int OptionCode(int i)
{
    return kOptions[i].letter ? kOptions[i].letter : 256 + i;
}

// Whether the word names the option in full: getopt_long also takes any
// unambiguous start of a name, which a script's word would then mean only
// until another option begins alike.
bool NamesInFull(std::string_view word, const OptionSpec& o)
{
    const std::string_view name = o.name;
    return word.substr(0, name.size()) == name && (word.size() == name.size() || word[name.size()] == '=');
}

// Options come first, up to the command or "--" ("+": getopt_long stops at
// the first word that is no option); every word after the command is the
// command's. Returns why the arguments are not taken.
std::optional<std::string> Parse(int argc, char** argv, Arguments& args)
{
    std::vector<option> longOptions;
    std::string letters = "+:"; // ":": a missing value is told apart from an unknown option
    for (int i = 0; i < kOptionCount; ++i) {
        longOptions.push_back({kOptions[i].name + 2, kOptions[i].value ? required_argument : no_argument, nullptr,
                               OptionCode(i)});
        if (kOptions[i].letter)
            letters += kOptions[i].letter;
    }
    longOptions.push_back({});
    opterr = 0; // the refusals are said in this tool's words
    optind = 1;
    for (;;) {
        const int word = optind; // the word getopt_long is reading
        const int code = getopt_long(argc, argv, letters.c_str(), longOptions.data(), nullptr);
        if (code == -1)
            break;
        const OptionSpec* spec = nullptr;
        for (int i = 0; i < kOptionCount; ++i)
            if (code == OptionCode(i) || ((code == '?' || code == ':') && optopt == OptionCode(i)))
                spec = &kOptions[i];
        const bool abbreviated =
            spec && std::string_view(argv[word]).substr(0, 2) == "--" && !NamesInFull(argv[word], *spec);
        if (code == ':' && spec && !abbreviated)
            return std::string(spec->name) + " needs " + spec->value;
        if (code == '?' || code == ':' || !spec || abbreviated)
            return "unknown option: " + std::string(argv[word]);
        if (spec->flag)
            args.*(spec->flag) = true;
        else
            args.*(spec->text) = std::string(optarg);
    }
    int i = optind;
    if (i < argc)
        args.command = argv[i++];
    for (; i < argc; ++i)
        args.words.emplace_back(argv[i]);
    return std::nullopt;
}

// --- what a command found --------------------------------------------------

struct Outcome {
    int exit = kDone;
    std::string error; // the one line of a failure, without the program's name
    std::string path;
    bool changed = false;
    // The change, when there was one and --diff asked for it; secrets masked
    // unless --show-secrets.
    struct Diff {
        std::string before;
        std::string after;
        std::string unified;
        bool texts = true; // before and after are known (not through the service)
    };
    std::optional<Diff> diff;
    std::string backupFile;
    // The mode, owner and group asked for: the file's before, and after
    // (what they are, or would be in check mode).
    struct Attributes {
        std::string mode;
        std::optional<uid_t> owner;
        std::optional<gid_t> group;
    };
    std::optional<std::pair<Attributes, Attributes>> attributes;
    // set: the file as the save left it (in check mode: as read), from its
    // descriptor, so that no one looks it up by name again to say so.
    std::optional<struct stat> status;
    std::optional<std::vector<std::string>> changedSettings; // set: the keys that did not hold their values
    std::optional<std::pair<std::string, std::string>> value; // get: name and value
    std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>> keys; // list: nothing where absent
    std::vector<std::string> wouldChange; // set --check: the settings that would change

    Outcome& Fail(int code, std::string line)
    {
        exit = code;
        error = std::move(line);
        return *this;
    }
};

// --- names and pairs -------------------------------------------------------
//
// A name is SECTION/KEY, split at its one "/": a section or key holding
// another "/" could be read two ways, so such a name is refused rather than
// guessed. Beyond that, a section cannot hold "]", and a key cannot be empty,
// hold "=", or start with ";", "[" or white space; none may hold a line
// break or a zero byte. Those are the names that, written as "[section]" and
// "key=value", read back as given.

struct Name {
    std::string section;
    std::string key;
};

std::optional<Name> ParseName(std::string_view name, Outcome& outcome)
{
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == name.size()) {
        outcome.Fail(kUsage, "not SECTION/KEY: " + std::string(name));
        return std::nullopt;
    }
    if (name.find('/', slash + 1) != std::string_view::npos) {
        outcome.Fail(kUsage, "a name holds one \"/\", between its section and its key: " + std::string(name));
        return std::nullopt;
    }
    Name parsed{std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
    if (!RefusalOfSetting(parsed.section, parsed.key, "").empty()) {
        outcome.Fail(kUsage, "not a section and key that can be written as given: " + std::string(name));
        return std::nullopt;
    }
    return parsed;
}

// Standard input whole, or why not.
std::optional<std::string> ReadStandardInput(std::string& why)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, size_t(got));
        } else if (got == 0) {
            return bytes;
        } else if (errno != EINTR) {
            why = std::strerror(errno);
            return std::nullopt;
        }
    }
}

// The pairs of a set, every one checked before the file is touched: its
// form, its name, a known key (unless --any-key) and a value the store can
// write. Nothing when a word is refused, and a failure in outcome (with the
// pairs) when a value is (outcome says which and why).
std::optional<std::vector<OptionsSetting>> Pairs(const Arguments& args, Outcome& outcome)
{
    std::vector<std::string> words = args.words;
    std::vector<size_t> lines; // for pairs from standard input: the line each came from
    if (args.stdinPairs) {
        if (!words.empty()) {
            outcome.Fail(kUsage, "with --stdin the pairs come from standard input only: " + words.front());
            return std::nullopt;
        }
        std::string why;
        const std::optional<std::string> input = ReadStandardInput(why);
        if (!input) {
            outcome.Fail(kFailed, "standard input cannot be read: " + why);
            return std::nullopt;
        }
        // One pair a line; empty lines are none. Only LF ends a line: a CR
        // stays in its value, which refuses it.
        size_t line = 1;
        for (size_t pos = 0; pos < input->size(); ++line) {
            size_t stop = input->find('\n', pos);
            if (stop == std::string::npos)
                stop = input->size();
            if (stop > pos) {
                words.push_back(input->substr(pos, stop - pos));
                lines.push_back(line);
            }
            pos = stop + 1;
        }
    }
    if (words.empty()) {
        outcome.Fail(kUsage, "set: no SECTION/KEY=VALUE given");
        return std::nullopt;
    }
    std::vector<OptionsSetting> settings;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const size_t equals = word.find('=');
        if (equals == std::string::npos) {
            // A line of standard input is not repeated: it may be part of a value.
            outcome.Fail(kUsage, lines.empty() ? "not SECTION/KEY=VALUE: " + word
                                               : "not SECTION/KEY=VALUE: line " + std::to_string(lines[i]) +
                                                     " of standard input");
            return std::nullopt;
        }
        const std::string name = word.substr(0, equals);
        const std::optional<Name> parsed = ParseName(name, outcome);
        if (!parsed)
            return std::nullopt;
        if (!args.anyKey && !FindOptionKey(name)) {
            outcome.Fail(kUsage, "not one of the " + std::to_string(kOptionKeys.size()) +
                                     " known keys (--any-key allows it): " + name);
            return std::nullopt;
        }
        std::string value = word.substr(equals + 1);
        // A value the store cannot write fails the set (the first one is
        // named); the pairs are still read to the end, for their names.
        if (const std::string refusal = RefusalOfSetting(parsed->section, parsed->key, value);
            !refusal.empty() && outcome.exit == kDone)
            outcome.Fail(kFailed, "Write ERROR: " + refusal + ": " + name);
        settings.push_back({parsed->section, parsed->key, std::move(value)});
    }
    // A key given twice is set once, to its last value: the same set
    // whether it is made here or by the service (which takes each key once).
    return EachKeyOnce(settings);
}

// --- the file's attributes --------------------------------------------------
//
// Given to the file by descriptor (OptionsFile::SetAttributes): the new file
// gets them before its rename, or, when the text stays, the file the trusted
// walk opened gets them; never by name, so never through a link put there.

// A number of digits alone, else nothing. Ten digits pass the length
// check, so the value needs 64 bits: unsigned long has 32 on armhf, where
// std::stoul would throw for 9999999999.
std::optional<unsigned long long> Number(const std::string& text, int base)
{
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of(base == 8 ? "01234567" : "0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text, nullptr, base);
}

std::optional<FileAttributes> AttributesOf(const Arguments& args, Outcome& outcome)
{
    FileAttributes wanted;
    if (args.mode) {
        const std::optional<unsigned long long> mode = args.mode->size() >= 3 ? Number(*args.mode, 8) : std::nullopt;
        if (!mode || *mode > 07777) {
            outcome.Fail(kUsage, "--mode: not a mode in octal (as 0640): " + *args.mode);
            return std::nullopt;
        }
        wanted.mode = mode_t(*mode);
    }
    if (args.owner) {
        if (const std::optional<unsigned long long> id = Number(*args.owner, 10); id && *id < uid_t(-1)) {
            wanted.owner = uid_t(*id);
        } else if (const struct passwd* user = ::getpwnam(args.owner->c_str())) {
            wanted.owner = user->pw_uid;
        } else {
            outcome.Fail(kFailed, "--owner: no such user: " + *args.owner);
            return std::nullopt;
        }
    }
    if (args.group) {
        if (const std::optional<unsigned long long> id = Number(*args.group, 10); id && *id < gid_t(-1)) {
            wanted.group = gid_t(*id);
        } else if (const struct group* found = ::getgrnam(args.group->c_str())) {
            wanted.group = found->gr_gid;
        } else {
            outcome.Fail(kFailed, "--group: no such group: " + *args.group);
            return std::nullopt;
        }
    }
    return wanted;
}

std::string OctalMode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// The asked-for attributes of a file of status st, as shown.
Outcome::Attributes ShownAttributes(const FileAttributes& wanted, const struct stat& st)
{
    Outcome::Attributes shown;
    if (wanted.mode)
        shown.mode = OctalMode(st.st_mode);
    if (wanted.owner)
        shown.owner = st.st_uid;
    if (wanted.group)
        shown.group = st.st_gid;
    return shown;
}

// --- the backup of a set ---------------------------------------------------

// The name of the copy of the bytes a set replaces, beside the file, as
// Ansible names its backups (FILE.PID.YYYY-MM-DD@HH:MM:SS~); empty without
// a time of day.
std::string BackupName(const std::string& fileName)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (!::localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%Y-%m-%d@%H:%M:%S", &local) == 0)
        return {};
    return fileName + "." + std::to_string(::getpid()) + "." + stamp + "~";
}

// --- the commands ----------------------------------------------------------

int Get(const Arguments& args, Outcome& outcome)
{
    const std::string& name = args.words.front();
    const std::optional<Name> parsed = ParseName(name, outcome);
    if (!parsed)
        return outcome.exit;
    // A piece of the file at a time: only the value is held.
    std::vector<std::optional<std::string>> values;
    std::string why;
    if (!ReadKeys(outcome.path, {name}, values, &why))
        return outcome.Fail(kFailed, "Open ERROR: " + why + ": " + outcome.path).exit;
    if (!values.front())
        return outcome.Fail(kFailed, name + ": not found in " + outcome.path).exit;
    outcome.value = {name, std::string(TrimSpaces(*values.front()))};
    return kDone;
}

int List(const Arguments& args, Outcome& outcome)
{
    // A piece of the file at a time: only the known keys' values are held.
    std::vector<std::string_view> names;
    for (const OptionKey& key : kOptionKeys)
        names.push_back(key.name);
    std::vector<std::optional<std::string>> values;
    std::string why;
    if (!ReadKeys(outcome.path, names, values, &why))
        return outcome.Fail(kFailed, "Open ERROR: " + why + ": " + outcome.path).exit;
    outcome.keys.emplace();
    for (size_t i = 0; i < kOptionKeys.size(); ++i) {
        std::optional<std::string> value;
        if (values[i])
            value = std::string(TrimSpaces(*values[i]));
        if (kOptionKeys[i].secret && value && !value->empty() && !args.showSecrets)
            value = std::string(kSecretMask);
        outcome.keys->emplace_back(std::string(kOptionKeys[i].name), std::move(value));
    }
    return kDone;
}

// The names of the settings that do not hold their values in the file as
// it is, each looked up a piece at a time: all of them when it cannot be
// read or a setting cannot be set there.
std::vector<std::string> NotHeld(const std::string& path, const std::vector<OptionsSetting>& settings)
{
    std::vector<std::string> names;
    for (const OptionsSetting& s : settings) {
        OptionsFile file(path);
        if (!file.Preview({s}) || file.WouldChange())
            names.push_back(s.section + "/" + s.key);
    }
    return names;
}

int Set(const Arguments& args, Outcome& outcome)
{
    const std::optional<std::vector<OptionsSetting>> settings = Pairs(args, outcome);
    if (!settings)
        return outcome.exit;
    if (outcome.exit != kDone) {
        outcome.changedSettings = NotHeld(outcome.path, *settings);
        return outcome.exit;
    }

    const std::optional<FileAttributes> attributes = AttributesOf(args, outcome);
    if (!attributes)
        return outcome.exit;

    // Every pair in one scan of the file and one replace, or none; with
    // --check everything the save does up to the replace, with its
    // refusals. The pairs are found a piece at a time and the rest of the
    // file copied around their edits. The packaged file, for
    // a user other than root, through the settings service (which gives no
    // attributes).
    // polkit may ask for a password only where someone can answer: on a
    // terminal, and never for a program reading --json.
    LoadedServiceSaver service(!args.json && ::isatty(STDIN_FILENO) == 1);
    OptionsFile file(outcome.path, &service);
    // Made before the replace, in the file's own folder; a check makes none
    // but asks that folder for it too.
    if (args.backup)
        file.KeepOldBytes(BackupName);
    file.SetAttributes(*attributes);
    file.WriteInPlaceWhenBusy(args.inPlace);
    // The JSON of a diff gives the texts before and after whole (the Ansible
    // module's diff shows them): only then is the file read whole. Every
    // other set edits it a piece at a time, its diff made from the edits.
    file.KeepTexts(args.diff && args.json);
    file.DiffShowsSecrets(args.showSecrets);
    OptionsFile::SetReport report;
    const bool done = file.SaveSettingsReported(*settings, args.check, args.diff, outcome.path, report);
    if (!args.check)
        outcome.backupFile = file.BackupPath();
    outcome.changed = report.changed;
    // The file named as get and list name it, as given: the status's own
    // name has its links followed, which a read does not look up.
    if (!done)
        outcome.Fail(kFailed, std::string(file.Status().Word()) + ": " + file.Status().reason + ": " + outcome.path);

    // The attributes before and after (in check mode: as they would be),
    // and the file's status, from the descriptor the save read.
    const struct stat& read = file.LastRead();
    if (!attributes->Empty() && read.st_ino != 0)
        outcome.attributes.emplace(ShownAttributes(*attributes, read),
                                   ShownAttributes(*attributes,
                                                   done || outcome.changed ? attributes->AppliedTo(read) : read));
    outcome.status = report.file;

    // The settings that do not hold their values: those the file did not
    // hold, or, when the set failed with the file as it was, each one
    // looked up again.
    outcome.changedSettings = !outcome.changed && !done ? NotHeld(outcome.path, *settings)
                                                        : std::move(report.changedSettings);
    if (args.check && done)
        outcome.wouldChange = *outcome.changedSettings;

    if (outcome.changed && args.diff) {
        if (report.texts) {
            const OptionsFile::Change& texts = *report.texts;
            const Ranges beforeSecrets = args.showSecrets ? Ranges() : SecretValues(texts.before);
            const Ranges afterSecrets = args.showSecrets ? Ranges() : SecretValues(texts.after);
            const auto masks = SecretMasks(texts.before, beforeSecrets, texts.after, afterSecrets);
            outcome.diff = Outcome::Diff{Masked(texts.before, beforeSecrets, masks.first),
                                         Masked(texts.after, afterSecrets, masks.second), std::move(report.diff)};
        } else if (!report.diff.empty()) {
            // Made from the edits (or, through the service, only the masked
            // diff travels): no texts.
            outcome.diff = Outcome::Diff{{}, {}, std::move(report.diff), false};
        }
    }
    return outcome.exit;
}

struct Command {
    const char* name;
    const char* usage;
    const char* help;
    size_t minWords;
    size_t maxWords;
    int (*run)(const Arguments&, Outcome&);
};

const Command kCommands[] = {
    {"get", "get SECTION/KEY", "print the key's value (without surrounding spaces); 1 when the file has no such key", 1, 1, Get},
    {"set", "set SECTION/KEY=VALUE...",
     "check every pair, then set them all with one rewrite of the file, or none; silent when done", 0, size_t(-1), Set},
    {"list", "list", "print the known keys with their values, in the options table's order", 0, 0, List},
};

// --- the printers ----------------------------------------------------------

void Write(std::FILE* stream, std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

json::Object AttributesObject(const Outcome::Attributes& a)
{
    json::Object out;
    if (!a.mode.empty())
        out.Add("mode", a.mode);
    if (a.owner)
        out.Raw("owner", std::to_string(*a.owner));
    if (a.group)
        out.Raw("group", std::to_string(*a.group));
    return out;
}

// "mode 0664 -> 0640", one line per attribute that changes.
std::string AttributesChange(const std::pair<Outcome::Attributes, Outcome::Attributes>& change)
{
    const auto& [before, after] = change;
    std::string text;
    if (before.mode != after.mode)
        text += "mode " + before.mode + " -> " + after.mode + "\n";
    if (before.owner != after.owner)
        text += "owner " + std::to_string(*before.owner) + " -> " + std::to_string(*after.owner) + "\n";
    if (before.group != after.group)
        text += "group " + std::to_string(*before.group) + " -> " + std::to_string(*after.group) + "\n";
    return text;
}

void PrintText(const Arguments& args, const Outcome& outcome)
{
    if (outcome.value)
        Write(stdout, outcome.value->second + "\n");
    if (outcome.keys)
        for (const auto& [key, value] : *outcome.keys)
            Write(stdout, key + "=" + value.value_or("") + "\n");
    if (outcome.diff)
        Write(stdout, outcome.diff->unified);
    if (args.diff && outcome.attributes)
        Write(stdout, AttributesChange(*outcome.attributes));
    if (args.command == "set" && args.check && !args.diff && outcome.exit == kDone) {
        for (const std::string& name : outcome.wouldChange)
            Write(stdout, "would change " + name + "\n");
        if (outcome.attributes) {
            // "would change mode 0664 -> 0640", one line each.
            const std::string lines = AttributesChange(*outcome.attributes);
            for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
                Write(stdout, "would change " + lines.substr(at, end + 1 - at));
        }
        if (!outcome.changed)
            Write(stdout, "no change\n");
    }
    if (!outcome.backupFile.empty())
        Write(stdout, "backup: " + outcome.backupFile + "\n");
    if (!outcome.error.empty())
        Write(stderr, "velora-options: " + outcome.error + "\n");
}

void PrintJson(const Arguments& args, const Outcome& outcome)
{
    json::Object out;
    out.Add("changed", outcome.changed).Add("check", args.check);
    if (outcome.diff)
        out.Raw("diff", outcome.diff->texts
                            ? json::Object().Add("before", outcome.diff->before).Add("after", outcome.diff->after).Text()
                            : json::Object().Add("unified", outcome.diff->unified).Text());
    else
        out.Null("diff");
    out.Add("path", outcome.path);
    if (!outcome.backupFile.empty())
        out.Add("backup_file", outcome.backupFile);
    if (outcome.status)
        out.Raw("file", json::Object()
                            .Add("mode", OctalMode(outcome.status->st_mode))
                            .Raw("uid", std::to_string(outcome.status->st_uid))
                            .Raw("gid", std::to_string(outcome.status->st_gid))
                            .Raw("size", std::to_string(outcome.status->st_size))
                            .Text());
    if (outcome.attributes)
        out.Raw("attributes", json::Object()
                                  .Raw("before", AttributesObject(outcome.attributes->first).Text())
                                  .Raw("after", AttributesObject(outcome.attributes->second).Text())
                                  .Text());
    if (outcome.changedSettings) {
        std::string names = "[";
        for (const std::string& name : *outcome.changedSettings) {
            if (names.size() > 1)
                names += ',';
            names += json::Quoted(name);
        }
        out.Raw("changed_settings", names + "]");
    }
    if (outcome.value)
        out.Add("key", outcome.value->first).Add("value", outcome.value->second);
    if (outcome.keys) {
        json::Object keys;
        for (const auto& [key, value] : *outcome.keys)
            if (value)
                keys.Add(key, *value);
            else
                keys.Null(key);
        out.Raw("keys", keys.Text());
    }
    if (!outcome.error.empty())
        out.Add("error", "velora-options: " + outcome.error);
    Write(stdout, out.Text() + "\n");
    // The one line goes to standard error as well, for whoever reads that.
    if (!outcome.error.empty())
        Write(stderr, "velora-options: " + outcome.error + "\n");
}

// Whether a word after the command is one of the options (refused there,
// never taken as one).
bool IsOption(const std::string& word)
{
    for (const OptionSpec& o : kOptions) {
        const size_t length = std::strlen(o.name);
        if (word.compare(0, length, o.name) == 0 && (word.size() == length || (o.value && word[length] == '=')))
            return true;
        if (o.letter && word == std::string{'-', o.letter})
            return true;
    }
    return false;
}

std::string Help()
{
    std::string text =
        "Usage: velora-options [OPTION]... [--] COMMAND [WORD]...\n"
        "Reads and sets keys of options.ini, the Velora device's settings, as the\n"
        "editor does: a set edits each key's line in place, keeps every other byte,\n"
        "and replaces the file only when its bytes change. Values, names and paths\n"
        "are bytes, taken as given.\n\nCommands:\n";
    for (const Command& c : kCommands)
        text.append("  ").append(c.usage).append("\n      ").append(c.help).append("\n");
    text += "\nOptions (before the command; \"--\" ends them):\n";
    for (const OptionSpec& o : kOptions) {
        std::string name = o.name;
        if (o.letter)
            name = std::string("-") + o.letter + ", " + name;
        if (o.value)
            name.append(" ").append(o.value);
        text.append("  ").append(name).append("\n      ").append(o.help).append("\n");
    }
    text += "\nNames: SECTION/KEY with one \"/\". Only the " + std::to_string(kOptionKeys.size()) +
            " known keys can be set unless --any-key is given.\n"
            "Without --file the file is the one the editor uses: options.ini beside it.\n"
            "A user other than root sets the packaged file (in /etc/velora-properties)\n"
            "through the settings service, velora-propertiesd, when polkit allows it.\n"
            "\nExit status:\n"
            "  0  done: every pair holds its value (whether or not the file had to change)\n"
            "  1  a failure: the file cannot be read or replaced (Open, Write or Save ERROR),\n"
            "     a value the store cannot write (a line break or zero byte, the mask\n"
            "     ******** as a secret), get of a key\n"
            "     the file does not have, standard input that cannot be read\n"
            "  2  arguments the tool does not take: an unknown option or command, a word\n"
            "     that is not SECTION/KEY(=VALUE), a name that cannot be written as given,\n"
            "     a key outside the known ones without --any-key\n"
            "  3  with set --check --exit-code: something would change\n"
            "Errors go to standard error in one line.\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    Outcome outcome;
    const std::optional<std::string> refused = Parse(argc, argv, args);
    if (!refused && args.help) {
        Write(stdout, Help());
        return kDone;
    }
    if (!refused && args.version) {
        Write(stdout, "velora-options " VELORA_VERSION "\n");
        return kDone;
    }
    outcome.path = args.file ? *args.file : OptionsFilePath();

    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (args.command == c.name)
            command = &c;
    if (refused) {
        outcome.Fail(kUsage, *refused);
    } else if ((args.mode || args.owner || args.group) && args.command != "set") {
        outcome.Fail(kUsage, "--mode, --owner and --group go with set");
    } else if (args.exitCode && (args.command != "set" || !args.check)) {
        outcome.Fail(kUsage, "--exit-code goes with set --check");
    } else if (!command || args.words.size() < command->minWords || args.words.size() > command->maxWords) {
        outcome.Fail(kUsage, "usage: velora-options [OPTION]... [--] get SECTION/KEY | set SECTION/KEY=VALUE... | "
                             "list (see --help)");
    } else {
        command->run(args, outcome);
    }
    if (outcome.exit == kUsage && !refused && std::any_of(args.words.begin(), args.words.end(), IsOption))
        outcome.error += " (options go before the command)";
    (args.json ? PrintJson : PrintText)(args, outcome);
    if (std::fflush(stdout) != 0 && outcome.exit == kDone)
        return kFailed; // the answer did not get out
    if (args.exitCode && outcome.exit == kDone && outcome.changed)
        return kWouldChange;
    return outcome.exit;
}
