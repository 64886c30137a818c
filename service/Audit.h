#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// The record of one save through the service: who asked, which keys, and
// how it ended. Never a value: the token is one of the keys.
struct AuditEntry {
    uid_t uid = 0;
    std::string user;              // the uid's name; empty when it has none
    std::optional<uid_t> loginUid; // a root caller's login uid, where its process has one
    std::vector<std::string> keys; // "section/key"
    bool changed = false;
    std::string result; // "ok", or the error's word: "open", "write", "save"
};

// The entry's line, in English: "uid 1001 (alice) saved server/port: changed".
std::string AuditMessage(const AuditEntry& entry);

// The journal's fields of the entry, "NAME=value" each, MESSAGE first.
std::vector<std::string> AuditFields(const AuditEntry& entry);

// Writes the entry to the journal (sd_journal_send), or where no journal
// takes it to syslog(3), with its fields on the line; true when the
// journal took it (syslog(3) reports nothing either way).
bool WriteAudit(const AuditEntry& entry);

// The user name of uid, empty when it has none.
std::string UserName(uid_t uid);
