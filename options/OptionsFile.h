#pragma once

#include "DurableReplace.h"
#include "FileBytes.h"
#include "OptionsEdit.h"
#include "StoreHooks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file as one save sees it: where it is (the folder held open and the
// name in it), its status as read, the edits a save makes, and its bytes
// where the save reads it whole (a caller that wants the texts); a save
// otherwise finds its keys a piece at a time and holds no text.
struct OptionsDocument {
    std::string path;
    std::string text;
    std::optional<FileInFolder> file;
    struct stat read {}; // the file as read
    SettingsPlan plan;   // the pending edits; none when the text is to stay
};

// How the last save of an OptionsFile went. The writer shows nothing: its
// caller shows the word, with the reason and the file under it. The texts
// are the program's own (English); a caller that shows them in another
// language translates them in the context "OptionsFile".
struct OptionsFileStatus {
    enum Error { NoError, OpenError, WriteError, SaveError };

    Error error = NoError;
    std::string reason; // "Permission denied", "No space left on device", ...
    std::string file;   // the file the failed step worked on, its links followed

    // "Open ERROR", "Write ERROR" or "Save ERROR"; empty without an error.
    const char* Word() const;
    // The caption of the writer's message: "ERROR".
    static const char* Caption();
    // The reason and the file: "Permission denied: /etc/velora-properties/options.ini".
    std::string Detail() const { return reason + ": " + file; }
    // The whole failure on one line: "Save ERROR: Permission denied: /etc/...".
    std::string ErrorString() const { return std::string(Word()) + ": " + Detail(); }
};

class RemoteSaver;

// The folder the package keeps its settings file in: root's saves of the
// file there take their lock in kRootLockFolder (DurableReplace.h).
inline constexpr const char* kPackagedFolder = "/etc/velora-properties";

// Writes settings into options.ini: each save reads the file (a piece at a
// time for one key), edits the key's line in place (or adds the key, or its
// section) and durably replaces the file. Every other byte is kept. Given a
// remote saver, it hands the saves that saver takes (RemoteSaver::Takes)
// to it and gets its status back as a save's own.
class OptionsFile {
public:
    // Works on the file at path. hooks: what the caller puts in place of
    // the reader's figures and steps (StoreHooks.h); the programs give none.
    explicit OptionsFile(std::string path, StoreHooks hooks = {});
    // The same, with the saver that makes the saves it takes on this
    // program's behalf (RemoteSaver::Takes); none: every save is made here.
    OptionsFile(std::string path, RemoteSaver* remote, StoreHooks hooks = {});

    OptionsFile(const OptionsFile&) = delete;
    OptionsFile& operator=(const OptionsFile&) = delete;

    // True when the key holds value in the file afterwards, on the disk. On
    // failure Status() says what failed ("Open ERROR", "Write ERROR" or
    // "Save ERROR", with the reason and the file) and the file is left as it
    // was. Saves of this program run one at a time (a lock file beside the
    // file, FolderLock); a change that another program makes meanwhile is read again
    // and kept.
    bool SaveString(const char* section, const char* key, const char* value);
    bool SaveInt(const char* section, const char* key, int32_t value);

    // Every setting applied to one read of the file and the file replaced
    // once, or not at all: a refused setting anywhere leaves the file as it
    // was. Its status as SaveString's. When change is given it gets the
    // text before and after the replace.
    struct Change {
        std::string before;
        std::string after;
    };
    // Through the remote saver the texts stay with it: change is left empty.
    bool SaveSettings(const std::vector<OptionsSetting>& settings, Change* change = nullptr);

    // What a save of several settings reports, as velora-options set
    // prints it.
    struct SetReport {
        bool changed = false;                     // the file was replaced, or its attributes changed
                                                  // (with check: would be)
        std::vector<std::string> changedSettings; // "section/key" of each setting the file did not hold
        std::string diff;                         // when asked: the unified diff, the token masked
                                                  // (unless DiffShowsSecrets)
        std::optional<Change> texts;              // when the text changed here and KeepTexts asked for
                                                  // them: the texts before and after
        // The file as the set left it (with check: as read), from the
        // descriptors the save used; none through the remote saver.
        std::optional<struct stat> file;
    };
    // SaveSettings with its report; with check everything the save does up
    // to the replace is done (Preview) and nothing is written. Every
    // setting is found in one scan of the file, a piece at a time, and the
    // file is saved with the rest of its bytes copied around the edits; the
    // diff is made from the edits and the lines around them, read again a
    // piece at a time. label names the file in the diff.
    bool SaveSettingsReported(const std::vector<OptionsSetting>& settings, bool check, bool diff,
                              const std::string& label, SetReport& report);
    // Whether SaveSettingsReported also gives the whole texts before and
    // after a change (SetReport::texts): the file is then read whole. Off
    // by default.
    void KeepTexts(bool keep) { m_keepTexts = keep; }
    // Whether the diff of SaveSettingsReported shows the secrets in clear.
    void DiffShowsSecrets(bool show) { m_diffShowsSecrets = show; }

    // Whether the open folder is the packaged folder itself (the same
    // device and inode): root's lock of a file there is in kRootLockFolder,
    // and the service's policy asks it too.
    static bool IsPackagedFolder(int folder);

    // Before a SaveSettings replaces the file, a copy of the bytes it
    // replaces is made beside it, in the same folder, under the name that
    // name gives from the file's own name (never over anything there),
    // with the file's owner, group and mode, synced. A copy that cannot be made fails the
    // save before the replace. BackupPath() is the copy's path afterwards.
    void KeepOldBytes(std::function<std::string(const std::string& fileName)> name) { m_backupName = std::move(name); }
    const std::string& BackupPath() const { return m_backupPath; }

    // Whether the last save replaced the file (also when only the folder's
    // sync failed after the rename: the new text is then in place).
    bool Replaced() const { return m_replaced; }

    // The mode, owner or group that the next saves give the file: the new
    // file gets them before the rename; when the text stays as it is, the
    // file that was read gets them through its descriptor. A save with no
    // change to the text then still changes them.
    void SetAttributes(const FileAttributes& attributes) { m_attributes = attributes; }
    // The file's status as the last save read it (st_ino 0 before a read).
    const struct stat& LastRead() const { return m_document.read; }

    // Where a rename cannot replace the file because its name is a mount
    // point of its own (a file bind-mounted into a container), saves write
    // the new bytes into the file itself (WriteInPlace, DurableReplace.h):
    // not crash-safe, so only on request. Off by default: such a save then
    // fails with the rename's error.
    void WriteInPlaceWhenBusy(bool inPlace) { m_inPlace = inPlace; }

    // What SaveSettings would do, done up to the replace and nothing
    // written: the same refusals (no such file, an empty one, not a regular
    // file, one that cannot be read, a refused value, a file this user may
    // not write, attributes (SetAttributes) this user may not give, a file
    // bound over its name without WriteInPlaceWhenBusy)
    // with the same status. True when the save would succeed;
    // WouldChange() then says whether it would replace the file. One
    // setting without change is found a piece at a time, as a save does;
    // with change given it gets the texts before and after. Always made
    // here, never through the remote saver (SaveSettingsReported with check
    // asks it where it saves): a user who may not replace the file sees the
    // refusal of a save made here.
    bool Preview(const std::vector<OptionsSetting>& settings, Change* change = nullptr);
    bool WouldChange() const { return m_wouldChange; }

    // True when the last save failed only because another save of the file
    // held its lock for the whole wait (StoreHooks::lockWait).
    bool LockBusy() const { return m_lockBusy; }

    // How the last save went: no error after a success.
    const OptionsFileStatus& Status() const { return m_status; }
    std::string ErrorString() const { return m_status.ErrorString(); }

    // What a StoreHooks::beforeRename hook is given: the new text, read
    // back from the new file when asked for.
    using NewText = StoreHooks::NewText;

private:
    enum class Step { Done, Failed, ChangedMeanwhile };

    // The path looked up once: the folder open, the file's name in it.
    bool OpenFolder();
    // Whether the save of the file goes through the remote saver: one was
    // given and it takes the file's folder, as the trusted walk opened it
    // (RemoteSaver::Takes). Everywhere else saves are made here.
    bool ThroughRemote() const;
    bool Save(const std::vector<OptionsSetting>& settings, Change* change);
    bool SaveInFolder(const std::vector<OptionsSetting>& settings, Change* change);
    bool SaveRemotely(const std::vector<OptionsSetting>& settings, Change* change);
    // A save the remote saver does not take (a copy of the old bytes, or
    // attributes): true with the status kept; else false, status.file set.
    bool RemoteRefuses();
    FileDescriptor OpenForEdit();
    bool WriteBackup(int oldFile);
    bool KeepText(int oldFile);
    // Preview's steps once the folder is open.
    bool PreviewInFolder(const std::vector<OptionsSetting>& settings, Change* change);
    // The edits of the file open on old: every key found in one scan a
    // piece at a time (streamed), or in its text read whole, with that text
    // edited (edited); m_document.plan holds them, WouldChange() says
    // whether there are any, and m_diff is their diff when one is asked
    // for. False on a read that fails or a refusal, with the status kept.
    bool PlanEdit(int old, const std::vector<OptionsSetting>& settings, bool streamed, std::string& edited);
    Step Replace(std::vector<ReplaceSegment> segments, int oldFile);
    // Keeps why a step failed, for the status a later FailWith makes; false.
    bool KeepReason(std::string reason);
    // Keeps the failure (error, the kept reason, the file shown) as the
    // save's status; false.
    bool FailWith(OptionsFileStatus::Error error);

    std::string m_path;
    RemoteSaver* m_remote = nullptr;
    StoreHooks m_hooks;
    OptionsDocument m_document;
    std::string m_reason;
    std::string m_shown;
    OptionsFileStatus m_status;
    bool m_replaced = false;
    bool m_lockBusy = false;
    uint64_t m_newSize = 0; // the new file's length, at the last replace
    FileAttributes m_attributes;
    bool m_attributesChanged = false;
    bool m_inPlace = false;
    bool m_wouldChange = false;
    bool m_keepTexts = false;
    bool m_diffShowsSecrets = false;
    std::optional<std::string> m_diffLabel; // a diff is asked for, naming the file so
    std::string m_diff;
    std::function<std::string(const std::string&)> m_backupName;
    std::string m_backupPath;
};
