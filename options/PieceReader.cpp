#include "PieceReader.h"

#include "FileBytes.h"
#include "ProfileGrammar.h"

#include "TranslateNoop.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kPiece = 256 * 1024;
constexpr size_t kSmallest = 4096;

// The kernel copies a read from the page cache fastest when the
// destination's place in its page is not just past the source's: with
// ERMS/FSRM copies (AMD in particular), a destination 1 to 31 bytes past
// the source's offset in its page copies several times slower. The bytes
// are therefore kept so that each lies exactly kPageSkew bytes past its
// file offset, modulo a page: the buffer is page-aligned, and the bytes
// held start kPageSkew bytes, plus their file offset modulo the page, into
// it. Offsets count from where the read starts, which for every caller is
// the file's start.
constexpr size_t kPage = 4096;
constexpr size_t kPageSkew = 64;

class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(ReadBuffer&& other) noexcept { *this = std::move(other); }
    ReadBuffer& operator=(ReadBuffer&& other) noexcept
    {
        std::swap(m_block, other.m_block);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_start, other.m_start);
        return *this;
    }
    ~ReadBuffer() { Free(m_block, m_capacity); }

    // Where the held bytes start, and how many can follow from there.
    char* Data() { return m_block + m_start; }
    size_t Capacity() const { return m_capacity; }
    // The bytes taken from the memory: capacity and room to place them.
    size_t Footprint() const { return m_block ? m_capacity + kPage + kPageSkew : 0; }

    // Room for capacity bytes, the first keep of those held kept. New bytes
    // are not zeroed: they are read over. Past the piece size, no more
    // than the memory left (memory: MemoryForReading's figure, or none).
    bool Grow(size_t capacity, size_t keep, size_t piece, const std::function<uint64_t()>& memory)
    {
        if (capacity <= m_capacity)
            return true;
        if (capacity > piece && capacity > MemoryForReading(memory))
            return false;
        if (capacity > std::numeric_limits<size_t>::max() - kPage - kPageSkew)
            return false;
        // The block is mapped on its own rather than taken from malloc: it
        // comes page-aligned, only the pages read into are ever touched, and
        // it takes no aligned allocation (in a new process, that first binds
        // the C++ runtime's aligned operator new and what it calls). Once a
        // large block is freed, glibc would also serve blocks of up to 32
        // MiB from its heap and keep them there when they are freed, so that
        // a second read of a large section in one process (a set's diff)
        // took up to 16 MiB more than the first.
        void* block = ::mmap(nullptr, capacity + kPage + kPageSkew, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        char* const bigger = block == MAP_FAILED ? nullptr : static_cast<char*>(block);
        if (!bigger)
            return false;
        const size_t start = m_block ? m_start : kPageSkew;
        if (keep > 0)
            std::memcpy(bigger + start, Data(), keep);
        Free(m_block, m_capacity);
        m_block = bigger;
        m_capacity = capacity;
        m_start = start;
        return true;
    }

    // Drops the first cut of the have bytes held, which start at file
    // offset offset: the rest is moved to its place for offset + cut.
    void Drop(size_t cut, size_t have, uint64_t offset)
    {
        const size_t start = kPageSkew + size_t((offset + cut) % kPage);
        std::memmove(m_block + start, Data() + cut, have - cut);
        m_start = start;
    }

private:
    static void Free(char* block, size_t capacity)
    {
        if (!block)
            return;
        const int unmapped = ::munmap(block, capacity + kPage + kPageSkew);
        assert(unmapped == 0 && "munmap of the read buffer");
        (void)unmapped;
    }

    char* m_block = nullptr; // page-aligned (mapped)
    size_t m_capacity = 0;
    size_t m_start = 0; // kPageSkew + the file offset of the first byte held, modulo kPage
};

struct Reader {
    ReadBuffer buffer;
    size_t pieceSize = 0;
};

// The process's buffer, which every read takes when it is free; a read that
// finds it in use (by another thread, or by the read whose visitor reads
// another file) takes a buffer of its own. One a process rather than one a
// thread: a thread's own with a destructor costs every thread's first read
// the registration of that destructor (in a new process, also the binding
// of the runtime's functions that make it).
struct SharedReader {
    Reader reader;
    std::atomic<bool> busy{false};
    std::atomic<size_t> footprint{0}; // reader.buffer's, when it was last let go
};

SharedReader g_shared;

bool Fail(std::string* why, std::string reason)
{
    if (why)
        *why = std::move(reason);
    return false;
}

} // namespace

size_t ReadBufferFootprint()
{
    return g_shared.footprint.load(std::memory_order_relaxed);
}

bool ReadInPieces(int fd, uint64_t size, const PieceVisitor& visit, std::string* why, const StoreHooks& hooks)
{
    const size_t piece = hooks.pieceSize == 0 ? kPiece : hooks.pieceSize;
    Reader own;
    const bool shared = !g_shared.busy.exchange(true, std::memory_order_acquire);
    Reader& reader = shared ? g_shared.reader : own;
    if (reader.pieceSize != piece) { // another piece size (tests): a buffer of its own
        reader.buffer = ReadBuffer();
        reader.pieceSize = piece;
    }
    struct Busy {
        Reader& reader;
        bool shared;
        ~Busy()
        {
            // A section larger than a piece grew the buffer: its memory goes
            // back now, not at the process's end.
            if (reader.buffer.Capacity() > reader.pieceSize) {
                reader.buffer = ReadBuffer();
                reader.buffer.Grow(reader.pieceSize, 0, reader.pieceSize, {}); // or, failing, at the next read
            }
            if (shared) {
                g_shared.footprint.store(reader.buffer.Footprint(), std::memory_order_relaxed);
                g_shared.busy.store(false, std::memory_order_release);
            }
        }
    } busy{reader, shared};
    ReadBuffer& buffer = reader.buffer;
    const char* const tooLarge = QT_TRANSLATE_NOOP("OptionsFile", "Too large to read into memory");
    const uint64_t wanted = std::min<uint64_t>(size + 1, piece);
    if (!buffer.Grow(std::max<size_t>(size_t(wanted), std::min(kSmallest, piece)), 0, piece, hooks.memoryFigure))
        return Fail(why, tooLarge);
    size_t have = 0;     // bytes in the buffer not given as a piece yet
    uint64_t offset = 0; // where they start in the file
    uint64_t total = 0;  // bytes read
    for (bool end = false; !end;) {
        // Twice the capacity, which a 32-bit size_t cannot always hold.
        if (have == buffer.Capacity() && (buffer.Capacity() > std::numeric_limits<size_t>::max() / 2 ||
                                          !buffer.Grow(2 * buffer.Capacity(), have, piece, hooks.memoryFigure)))
            return Fail(why, tooLarge);
        // No more than size bytes in all, whatever the file grew to meanwhile:
        // every position a visitor is given lies within them.
        const ssize_t got = ::read(fd, buffer.Data() + have, size_t(std::min<uint64_t>(buffer.Capacity() - have, size - total)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Fail(why, ErrnoReason(errno));
        have += size_t(got);
        total += uint64_t(got);
        end = got == 0 || total >= size;
        const std::string_view data(buffer.Data(), have);
        // The last section may go on in the bytes not read yet.
        const size_t cut = end ? have : profile::detail::LastHeaderAfter(data, 0);
        if (cut == std::string_view::npos)
            continue;
        const PieceUse use = visit(data.substr(0, cut), offset, end && cut == have);
        if (use == PieceUse::Stop)
            return true;
        if (use == PieceUse::ReadOn && !end)
            continue; // the visitor sees these bytes again, with more after them
        buffer.Drop(cut, have, offset);
        have -= cut;
        offset += cut;
    }
    return true;
}
