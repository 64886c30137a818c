#include "FileBytes.h"

#include <QFile>
#include <QFileInfo>

bool ReadFileBytes(const std::string& path, std::string& bytes)
{
    const QString name = QFile::decodeName(path.c_str());
    QFile file(name);
    if (QFileInfo(name).isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;

    // Read what the file's size promises, then on to the real end: the
    // file may have grown, or (like a pipe) have no size at all.
    std::string data(size_t(file.size()), '\0');
    size_t have = 0;
    while (have < data.size()) {
        const qint64 got = file.read(data.data() + have, qint64(data.size() - have));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        have += size_t(got);
    }
    data.resize(have);
    char more[4096];
    for (;;) {
        const qint64 got = file.read(more, qint64(sizeof more));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        data.append(more, size_t(got));
    }
    bytes = std::move(data);
    return true;
}
