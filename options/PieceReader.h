#pragma once

#include "ProfileGrammar.h"
#include "StoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Reads an options file a piece at a time through a buffer that the reads
// of the process reuse, so that no read holds the whole file. A piece ends
// where a section begins (or at the file's end), so a scan of each piece
// reads it as a scan of the whole text would; a section larger than the
// buffer makes it grow, as far as the memory left allows.

enum class PieceUse {
    Next,   // done with the piece
    ReadOn, // the piece ends inside a header's name: give it again, longer
    Stop,   // nothing more is needed
};

// offset: where the piece starts in the file; last: no bytes follow it.
using PieceVisitor = std::function<PieceUse(std::string_view piece, uint64_t offset, bool last)>;

// Reads the file open on fd from its current position, size bytes as it
// had when opened (fewer if it shrank, never more if it grew). False when a
// read fails or a section does not fit in memory; why says which. A buffer
// grown past the piece size for one large section is shrunk back to it
// before the return.
// hooks.pieceSize and hooks.memoryFigure, when given, stand for the
// reader's piece size and MemoryForReading's figure.
bool ReadInPieces(int fd, uint64_t size, const PieceVisitor& visit, std::string* why = nullptr,
                  const StoreHooks& hooks = {});

// ScanInPieces's seen when the caller learns nothing more of a piece.
struct NoPieceCheck {
    void operator()(std::string_view, uint64_t, bool, const profile::ScanResult&) const {}
};

// Scans the file open on fd with visitor as profile::ScanAt scans a whole
// text, a piece at a time (ReadInPieces): each piece with its offset in the
// file. A piece that ends inside a header's name is scanned again with
// more after it, and a scan again finds what it found; the read ends when
// the visitor stops a scan (its Key gave true). Every other piece, once
// scanned, is also given to seen(piece, offset, last, scan), for what the
// caller learns of the text beside the scan. False and why as ReadInPieces;
// hooks as there, and hooks.scanPath the header search the scans take.
template <class Visitor, class Seen = NoPieceCheck>
bool ScanInPieces(int fd, uint64_t size, Visitor& visitor, std::string* why, const StoreHooks& hooks,
                  Seen seen = {})
{
    return ReadInPieces(fd, size, [&](std::string_view piece, uint64_t offset, bool last) {
        const profile::ScanResult scan = profile::ScanAt(piece, offset, visitor, hooks.scanPath);
        if (scan.stopped)
            return PieceUse::Stop;
        if (scan.endsInOpenHeader && !last)
            return PieceUse::ReadOn;
        seen(piece, offset, last, scan);
        return PieceUse::Next;
    }, why, hooks);
}

// The bytes of memory that the process's read buffer took when the last
// read that used it ended (it is kept from one read to the next).
size_t ReadBufferFootprint();
