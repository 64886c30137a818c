#include "PieceReader.h"

#include "FileBytes.h"
#include "ProfileGrammar.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <unistd.h>

namespace {

constexpr size_t kPiece = 256 * 1024;
constexpr size_t kSmallest = 4096;

size_t& PieceSize()
{
    static size_t size = kPiece;
    return size;
}

class ReadBuffer {
public:
    char* Data() { return m_data.get(); }
    size_t Capacity() const { return m_capacity; }

    // Room for capacity bytes, the first keep of those held kept. New bytes
    // are not zeroed: they are read over.
    bool Grow(size_t capacity, size_t keep)
    {
        if (capacity <= m_capacity)
            return true;
        if (capacity > PieceSize() && capacity > MemoryForReading())
            return false;
        std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
        if (!bigger)
            return false;
        if (keep > 0)
            std::memcpy(bigger.get(), m_data.get(), keep);
        m_data = std::move(bigger);
        m_capacity = capacity;
        return true;
    }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_capacity = 0;
};

struct ThreadBuffer {
    ReadBuffer buffer;
    size_t pieceSize = 0;
    bool busy = false; // a visitor that reads another file gets a buffer of its own
};

thread_local ThreadBuffer t_reader;

bool Fail(std::string* why, std::string reason)
{
    if (why)
        *why = std::move(reason);
    return false;
}

} // namespace

size_t SetReadPieceSize(size_t size)
{
    return std::exchange(PieceSize(), size == 0 ? kPiece : size);
}

bool ReadInPieces(int fd, uint64_t size, const PieceVisitor& visit, std::string* why)
{
    ThreadBuffer own;
    ThreadBuffer& reader = t_reader.busy ? own : t_reader;
    if (reader.pieceSize != PieceSize()) { // another piece size (tests): a buffer of its own
        reader.buffer = ReadBuffer();
        reader.pieceSize = PieceSize();
    }
    struct Busy {
        ThreadBuffer& reader;
        explicit Busy(ThreadBuffer& r) : reader(r) { reader.busy = true; }
        ~Busy() { reader.busy = false; }
    } busy(reader);
    ReadBuffer& buffer = reader.buffer;
    const char* const tooLarge = QT_TRANSLATE_NOOP("OptionsFile", "Too large to read into memory");
    const size_t piece = PieceSize();
    const uint64_t wanted = std::min<uint64_t>(size + 1, piece);
    if (!buffer.Grow(std::max<size_t>(size_t(wanted), std::min(kSmallest, piece)), 0))
        return Fail(why, tooLarge);
    size_t have = 0;     // bytes in the buffer not given as a piece yet
    uint64_t offset = 0; // where they start in the file
    uint64_t total = 0;  // bytes read
    for (bool end = false; !end;) {
        if (have == buffer.Capacity() && !buffer.Grow(2 * buffer.Capacity(), have))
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
        std::memmove(buffer.Data(), buffer.Data() + cut, have - cut);
        have -= cut;
        offset += cut;
    }
    return true;
}
