#include "Audit.h"

#include <cerrno>
#include <string_view>

#include <pwd.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace {

// openlog keeps the pointer: a string that lives as long as the program.
constexpr const char* kIdentifier = "velora-propertiesd";
// The journal's id of a save through the service (journalctl MESSAGE_ID=...).
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
constexpr std::string_view kSaveMessageId = "356c25f7ec33487baaf17e878f5440f2";

std::string Joined(const std::vector<std::string>& words, std::string_view between)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : std::string(between)) + word;
    return text;
}

} // namespace

std::string UserName(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name;
}

std::string AuditMessage(const AuditEntry& entry)
{
    std::string text = "uid " + std::to_string(entry.uid);
    if (!entry.user.empty())
        text += " (" + entry.user + ")";
    if (entry.loginUid)
        text += " (login uid " + std::to_string(*entry.loginUid) + ")";
    text += entry.result == "ok" ? " saved " : " did not save ";
    text += Joined(entry.keys, ", ");
    text += entry.result == "ok" ? (entry.changed ? ": changed" : ": unchanged") : ": " + entry.result + " error";
    return text;
}

std::vector<std::string> AuditFields(const AuditEntry& entry)
{
    std::vector<std::string> fields = {
        "MESSAGE=" + AuditMessage(entry),
        "MESSAGE_ID=" + std::string(kSaveMessageId),
        "SYSLOG_IDENTIFIER=" + std::string(kIdentifier),
        "PRIORITY=" + std::to_string(LOG_NOTICE),
        "VELORA_CALLER_UID=" + std::to_string(entry.uid),
        "VELORA_CALLER_USER=" + entry.user,
    };
    if (entry.loginUid)
        fields.push_back("VELORA_LOGIN_UID=" + std::to_string(*entry.loginUid));
    fields.push_back("VELORA_KEYS=" + Joined(entry.keys, ","));
    fields.push_back(std::string("VELORA_CHANGED=") + (entry.changed ? "1" : "0"));
    fields.push_back("VELORA_RESULT=" + entry.result);
    return fields;
}

bool WriteAudit(const AuditEntry& entry)
{
    const std::vector<std::string> fields = AuditFields(entry);
    std::vector<struct iovec> parts;
    for (const std::string& field : fields)
        parts.push_back({const_cast<char*>(field.data()), field.size()});
    // sd_journal_sendv rather than sd_journal_send: the fields are made
    // above, as strings, not as a format each.
    // sd_journal_sendv says nothing when no journal runs (its socket is
    // missing): that is asked first.
    if (::access(kJournalSocket, W_OK) == 0 && sd_journal_sendv(parts.data(), int(parts.size())) >= 0)
        return true;
    // No journal here (a container without systemd): the system's log,
    // with the fields after the message so that the line says as much.
    std::string line = fields.front().substr(sizeof "MESSAGE=" - 1);
    for (size_t i = 1; i < fields.size(); ++i)
        if (fields[i].rfind("SYSLOG_IDENTIFIER=", 0) != 0 && fields[i].rfind("PRIORITY=", 0) != 0)
            line += " " + fields[i];
    // syslog(3) reports no failure of its own: sent is all it can say.
    openlog(kIdentifier, LOG_PID, LOG_AUTHPRIV);
    syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s", line.c_str());
    return false;
}
