#pragma once

#include "HeaderScan.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What a caller may put in place of the store's own figures and steps, for
// one file or one store: tests and benchmarks give their own, the programs
// give none (every member empty: the reader's piece size, the system's
// memory, a replace that nothing watches, the fastest header search).
struct StoreHooks {
    // The new text of a save, read back from the new file on request.
    using NewText = std::function<std::string()>;

    // How many bytes a read takes at a time; 0: the reader's own. Lets
    // tests end pieces inside a header, a key or a CR LF pair.
    size_t pieceSize = 0;
    // How many bytes the process may still take for a file's text; empty:
    // what the system and the process's limits leave (MemoryForReading).
    std::function<uint64_t()> memoryFigure;
    // Called with the file's path after the new text is written and synced
    // and before it replaces the file; false abandons the replace. The new
    // text is read back only when the hook asks for it.
    std::function<bool(const std::string& path, const NewText& text)> beforeRename;
    // Which header search the scans of the file take (HeaderScan.h): the
    // fastest this CPU has, or one that tests name to run each.
    profile::ScanPath scanPath = profile::ScanPath::Fastest;
    // How long a save waits for another save of the same file to end;
    // empty: the store's own wait; zero: one try, and a held lock fails the
    // save at once (OptionsFile::LockBusy() then says so).
    std::optional<std::chrono::milliseconds> lockWait;
};
