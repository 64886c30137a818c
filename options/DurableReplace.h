#pragma once

#include "SystemFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The durable replace of one file in an open folder, every step relative to
// that folder's descriptor: a new file is made in the same folder, given the
// old file's owner and group (where this user may) and exactly its mode, or
// the ones asked for, written, checked to be as long as its text, synced
// once with its metadata, renamed over the old name, and the folder synced. Until the
// rename the old file stays as it was; whatever fails, no new file is left,
// and nothing is ever created in any other folder, whatever happens to the
// names on the way meanwhile.
//
// QSaveFile cannot keep that promise: it works by path, so it looks the
// name up again when it opens and writes its new file beside whatever the
// name points to by then. This is the little it would do for us, by
// descriptor.

// An exclusive lock on the open folder, held by every save of this program
// from its read to its replace. The folder is what the replace does not
// swap away, and locking it creates no file. Released when it goes. It
// waits up to wait for another save to end (zero: one try).
class FolderLock {
public:
    // How long a save waits for another save of this program to end.
    static constexpr std::chrono::milliseconds kLockWait{10 * 1000};

    enum State {
        Locked,
        Unsupported, // the file system has no locks: the save goes on without
        Busy,        // another save held it for the whole wait
        Failed,      // Error() says why
    };

    explicit FolderLock(int folder, std::chrono::milliseconds wait = kLockWait);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State Result() const { return m_state; }
    int Error() const { return m_error; }

private:
    int m_folder;
    State m_state = Failed;
    int m_error = 0;
};

enum class ReplaceResult {
    Done,
    Failed,           // the old file is as it was
    ChangedMeanwhile, // the name is no longer the file that was read: nothing done
    InPlaceNotSynced, // renamed, but the folder's sync failed; or a write in place
                      // that failed once it began (why says why)
};

// A part of the new file: bytes, or length bytes of the old file from
// offset from on (copied in the kernel where it can: nothing is held).
struct ReplaceSegment {
    std::string_view bytes;
    uint64_t from = 0;
    uint64_t length = 0; // not 0: a part of the old file
};

// A mode, owner or group that a save gives the file; what is not set stays
// the old file's.
struct FileAttributes {
    std::optional<mode_t> mode; // permission bits only (07777)
    std::optional<uid_t> owner;
    std::optional<gid_t> group;

    bool Empty() const { return !mode && !owner && !group; }
    // Whether a file of status st lacks any of them.
    bool DifferFrom(const struct stat& st) const;
    // The status st would have with them applied.
    struct stat AppliedTo(struct stat st) const;
};

// Gives the file open on fd the attributes it lacks, by descriptor: owner
// and group first (fchown clears set-id bits), then the mode. False with
// errno when one cannot be given.
bool ApplyAttributes(int fd, const FileAttributes& wanted);

// Gives the file open on fd the owner and group of old (a new file, or a
// copy of the old one) when either differs from its own. Root must manage;
// another user keeps at least the group where it may give it.
bool GiveOwnerOf(int fd, const struct stat& old);

struct ReplaceRequest {
    int folder = -1;
    std::string name;
    struct stat old {};  // the file as read, whose identity the name must still have
    int oldFile = -1;    // open for reading, where segments take parts of the old file
    std::vector<ReplaceSegment> segments; // the new file, in order
    FileAttributes attributes;            // given to the new file instead of the old one's
    // Called with the new file after it is written and synced, just before
    // the check and the rename; false abandons the replace.
    std::function<bool(int newFile)> beforeRename;
    // Where the rename cannot replace the name because it is a mount point
    // of its own (a file bind-mounted into a container: EBUSY or EXDEV),
    // write the new bytes into the old file itself (WriteInPlace). Not
    // crash-safe: only on request.
    bool inPlaceWhenBusy = false;
};

ReplaceResult ReplaceInFolder(const ReplaceRequest& request, std::string& why);

// Writes the bytes of the file open on newFile into the file name in
// folder, which must still be the file as read (old): opened without
// following a link, its identity checked first, then the bytes from the
// first one that differs written over the old ones, the length set after
// (never truncated first: a crash would leave it empty), and synced. A
// crash or a full disk in between leaves a mix of old and new bytes, and
// a reader meanwhile may see one: this is the fallback where a rename
// cannot work, not a replace. The attributes asked for are given to the
// file by the same descriptor. ChangedMeanwhile when the name is no longer
// that file; InPlaceNotSynced when a step failed once the writing began.
ReplaceResult WriteInPlace(int folder, const std::string& name, const struct stat& old, int newFile,
                           const FileAttributes& attributes, std::string& why);

// Whether the name in folder is a mount point of its own (a file bound
// over it), which a rename cannot replace: the mount ids of the two differ.
// False where the kernel does not tell mount ids.
bool IsMountedOver(int folder, const std::string& name);

// Whether this user may write the file (st its status): a replace of a
// file that is read-only for its saver fails with "Permission denied".
bool MayReplace(const struct stat& st);

// Whether this user may give the file read as old, in folder, the
// attributes wanted, as a save gives them: to the new file when the save
// replaces it, else to the file itself. Root may give any; another user
// gives no file away, changes the group only of a file of its own, to one
// of its groups, and the mode only of a file of its own.
bool MayGiveAttributes(const FileAttributes& wanted, const struct stat& old, int folder, bool replaced);

// Copies length bytes of from, at offset, to the end of to: in the kernel
// (copy_file_range) where the file systems let it, else through a small
// buffer. A source that ends early ends the copy. False with errno.
bool CopyFileRange(int from, uint64_t offset, uint64_t length, int to);

// The names that a replace gives its new file before the rename:
// "." + name + ".saving-" and six letters or digits.
bool IsLeftoverName(std::string_view entry, std::string_view name);

// Removes the regular files of that pattern in the folder: copies of the
// settings that a save killed between naming its new file and the rename
// left behind. Only while the folder is locked: another save's new file is
// not a leftover.
void RemoveLeftovers(int folder, const std::string& name);
