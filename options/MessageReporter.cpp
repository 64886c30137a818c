#include "MessageReporter.h"

#include <cstdio>
#include <utility>

namespace {

OptionsMessageReporter& Current()
{
    static OptionsMessageReporter reporter;
    return reporter;
}

} // namespace

OptionsMessageReporter SetOptionsMessageReporter(OptionsMessageReporter reporter)
{
    return std::exchange(Current(), std::move(reporter));
}

void ReportOptionsMessage(std::string_view text, std::string_view caption)
{
    if (Current()) {
        Current()(text, caption);
        return;
    }
    std::fprintf(stderr, "%.*s: %.*s\n", int(caption.size()), caption.data(), int(text.size()),
                 text.data());
}
