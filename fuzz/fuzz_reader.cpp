// The reader: for every known key the one-read table fill, the shared
// locator and a plain byte-at-a-time lookup must agree on any text, with
// every header search this CPU has.

#include "HeaderScan.h"
#include "OptionsStore.h"
#include "ProfileGrammar.h"
#include "ReferenceLookup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void CheckText(const std::string& text, profile::ScanPath path)
{
    OptionsStore store;
    store.LoadText(text, path);
    for (const auto& [fullKey, value] : store.Entries()) {
        const size_t slash = fullKey.find('/');
        const std::string section = fullKey.substr(0, slash);
        const std::string key = fullKey.substr(slash + 1);
        const auto expected = reference::Lookup(text, section, key);
        const profile::KeyLocation loc = profile::LocateKey(text, section, key, path);
        const std::string located = loc.found ? loc.value : "";
        if (loc.found != expected.has_value() || located != expected.value_or("") ||
            value != expected.value_or("")) {
            std::fprintf(stderr, "lookups disagree on %s with the %s header search\n", fullKey.c_str(),
                         profile::ScanPathName(path));
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<profile::ScanPath> paths = profile::ScanPathsOfThisCpu();
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const profile::ScanPath path : paths)
        CheckText(text, path);
    return 0;
}
