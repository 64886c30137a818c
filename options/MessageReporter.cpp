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

void ReportOptionsMessage(std::string_view text, std::string_view caption, std::string_view detail)
{
    if (Current()) {
        Current()(text, caption, detail);
        return;
    }
    std::fprintf(stderr, "%.*s: %.*s: %.*s\n", int(caption.size()), caption.data(), int(text.size()), text.data(),
                 int(detail.size()), detail.data());
}
