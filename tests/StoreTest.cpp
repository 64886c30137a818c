#include "HeaderScan.h"
#include "OptionKeys.h"
#include "OptionsStore.h"
#include "PieceReader.h"
#include "ProfileGrammar.h"
#include "ReadKeys.h"
#include "ReferenceLookup.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

using namespace std::string_literals;

TEST(Store, MissingFileFailsAndKeepsEarlierValues)
{
    TempFolder folder;
    OptionsStore store;
    EXPECT_EQ(store.Load(folder.Path()), -1);
    EXPECT_EQ(store.Get("server/port"), "");
    EXPECT_TRUE(store.Entries().empty());
    EXPECT_EQ(store.Load(""), -1);

    WriteBytes(folder.Path(), "[server]\r\nport=8080\r\n");
    ASSERT_EQ(store.Load(folder.Path()), 0);
    std::remove(folder.Path().c_str());
    EXPECT_EQ(store.Load(folder.Path()), -1);
    EXPECT_EQ(store.Get("server/port"), "8080");
}

// Find tells a key the file does not have from one it holds empty, after
// a Load and after LoadText, and forgets keys a later load did not find.
TEST(Store, FindTellsAnAbsentKeyFromAnEmptyOne)
{
    TempFolder folder;
    WriteBytes(folder.Path(), "[server]\r\ntoken=\r\nport=  8080 \r\nextra=1\r\n");
    OptionsStore store;
    ASSERT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Find("server/token"), std::optional<std::string>(""));
    EXPECT_EQ(store.Find("server/port"), std::optional<std::string>("8080")) << "trimmed, as Get";
    EXPECT_EQ(store.Find("server/uuid"), std::nullopt);
    EXPECT_EQ(store.Find("server/extra"), std::nullopt) << "not a known key";

    WriteBytes(folder.Path(), "[server]\r\nuuid=U\r\n");
    ASSERT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Find("server/port"), std::nullopt) << "gone since the last load";
    EXPECT_EQ(store.Find("server/uuid"), std::optional<std::string>("U"));
    std::remove(folder.Path().c_str());
    EXPECT_EQ(store.Load(folder.Path()), -1);
    EXPECT_EQ(store.Find("server/uuid"), std::optional<std::string>("U")) << "a failed load changes nothing";

    OptionsStore text;
    text.LoadText("[log_level]\nlevel=\n");
    EXPECT_EQ(text.Find("log_level/level"), std::optional<std::string>(""));
    EXPECT_EQ(text.Find("server/port"), std::nullopt);
}

TEST(Store, HoldsExactlyTheKnownKeys)
{
    TempFolder folder;
    WriteBytes(folder.Path(), "[server]\r\nport=8080\r\nextra=1\r\n[other]\r\nx=1\r\n");
    OptionsStore store;
    ASSERT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Get("server/port"), "8080");
    EXPECT_EQ(store.Get("server/uuid"), "");
    EXPECT_EQ(store.Get("server/extra"), "");
    EXPECT_EQ(store.Get("other/x"), "");
    EXPECT_EQ(store.Entries().size(), kOptionKeys.size());
    for (const char* key : {"server/uuid", "network/nic1_dns", "start_up/program2", "db_limite/num",
                            "zlib/enable", "log_level/level"})
        EXPECT_EQ(store.Entries().count(key), 1u) << key;
}

TEST(Store, TrimsSpacesOnly)
{
    TempFolder folder;
    WriteBytes(folder.Path(), "[server]\r\naddress=  host a  \r\nport=\t80 \r\ntoken=   \r\n");
    OptionsStore store;
    ASSERT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Get("server/address"), "host a");
    EXPECT_EQ(store.Get("server/port"), "\t80");
    EXPECT_EQ(store.Get("server/token"), "");
}

// The sheet reloads its store when the file changes (LoadOptionsTable)
// and the pages read it from there: each Load replaces the whole table, so
// a line removed from the file is gone from what the pages read.
TEST(Store, ReloadForgetsRemovedLines)
{
    TempFolder folder;
    WriteBytes(folder.Path(), "[server]\r\nport=8080\r\nuuid=u\r\n");
    OptionsStore store;
    ASSERT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Get("server/port"), "8080");
    WriteBytes(folder.Path(), "[server]\r\nuuid=u\r\n");
    ASSERT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Get("server/port"), "");
    EXPECT_EQ(store.Get("server/uuid"), "u");
}

TEST(Store, SampleFileLoadsEveryKey)
{
    OptionsStore store;
    ASSERT_EQ(store.Load(VELORA_SAMPLE_OPTIONS), 0);
    EXPECT_EQ(store.Get("db_limite/num"), "5000");
    EXPECT_EQ(store.Get("zlib/enable"), "1");
    EXPECT_EQ(store.Get("log_level/level"), "2");
    EXPECT_EQ(store.Get("network/nic0_network_type"), "static");
    EXPECT_EQ(store.Get("start_up/program0"), "\\Hard Disk\\Velora\\monitor.exe");
}

// One read of the file must give what a lookup per key gives.
// One read of the file fills every known key with what the plain
// byte-at-a-time lookup (the fuzzers' oracle) finds for it alone, or empty.
TEST(Store, OneReadAgreesWithALookupPerKey)
{
    std::vector<std::string> files{
        "[server]port=1\r\n[server]\r\nport=2\r\nuuid=3\r\n",
        "port=0\r\n[network]\nnic0=x\nnic0_dns=8.8.8.8\n[net]\nnic1_dns=no\n[network]\r\nnic1_dns=yes",
        "[zlib]\r\n  enable=1\r\n[db_limite]\r\n\r\n\tnum=7\r\n;[log_level]\r\n[log_level]\rlevel=3\r",
        "[start_up]\r\nprogram0=a\0b\r\nprogram1=\r\n[start_up\r\nprogram2=hidden\r\n"s,
        "[server]\r\n[network]\r\n[server\r\n]\r\nport=5\r\n[]\r\nuuid=9\r\n",
        ReadBytes(VELORA_SAMPLE_OPTIONS),
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELORA_FUZZ_CORPUS))
        if (entry.is_regular_file())
            files.push_back(ReadBytes(entry.path().string()));
    ASSERT_GT(files.size(), 100u) << "the fuzz corpus is missing";
    TempFolder folder;
    for (const std::string& text : files) {
        WriteBytes(folder.Path(), text);
        OptionsStore store;
        ASSERT_EQ(store.Load(folder.Path()), 0);
        ASSERT_EQ(store.Entries().size(), kOptionKeys.size());
        for (const auto& [fullKey, value] : store.Entries()) {
            const size_t slash = fullKey.find('/');
            const auto expected = reference::Lookup(text, fullKey.substr(0, slash), fullKey.substr(slash + 1));
            EXPECT_EQ(value, expected.value_or("")) << fullKey << " in " << ::testing::PrintToString(text);
        }
    }
}

// A load reads the file a piece at a time; whatever the pieces, and
// wherever they end (inside a header, a key, a value or a CR LF pair), it
// gives exactly what one read of the whole text gives.
TEST(Store, ReadingInPiecesGivesWhatTheWholeTextGives)
{
    std::vector<std::string> texts{ReadBytes(VELORA_SAMPLE_OPTIONS), "\xEF\xBB\xBF" + ReadBytes(VELORA_SAMPLE_OPTIONS),
                                   "[server]\r\nport=1\r\n[ser", "[server\r\n[zlib]\r\nenable=1\r\n"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELORA_FUZZ_CORPUS))
        if (entry.is_regular_file())
            texts.push_back(ReadBytes(entry.path().string()));
    ASSERT_GT(texts.size(), 100u) << "the fuzz corpus is missing";
    TempFolder folder;
    // Every header search this CPU has, each held to the plain one's whole-text result.
    std::vector<OptionsStore::Table> plain(texts.size());
    for (size_t t = 0; t < texts.size(); ++t) {
        OptionsStore whole;
        whole.LoadText(texts[t], profile::ScanPath::Plain);
        plain[t] = whole.Entries();
    }
    for (const profile::ScanPath path : profile::ScanPathsOfThisCpu()) {
        for (const size_t piece : {1, 2, 3, 7, 16, 64, 4096, 0}) {
            for (size_t t = 0; t < texts.size(); ++t) {
                const std::string& text = texts[t];
                WriteBytes(folder.Path(), text);
                OptionsStore whole;
                whole.LoadText(text, path);
                StoreHooks hooks = PieceSize(piece);
                hooks.scanPath = path;
                OptionsStore pieces;
                ASSERT_EQ(pieces.Load(folder.Path(), hooks), 0);
                ASSERT_EQ(whole.Entries(), plain[t]) << profile::ScanPathName(path) << " scan, text of "
                                                     << text.size() << " bytes";
                ASSERT_EQ(pieces.Entries(), plain[t]) << profile::ScanPathName(path) << " scan, piece " << piece
                                                      << ", text of " << text.size() << " bytes";
            }
        }
    }
}

// The command line's reader (ReadKeys) shares the piece reader and its
// scan with the load: whatever the pieces, it finds what the plain lookup
// finds in the whole text, for all the keys at once and for one key alone
// (whose read stops at its line).
TEST(Store, ReadKeysInPiecesGivesWhatTheReferenceGives)
{
    std::vector<std::string> texts{ReadBytes(VELORA_SAMPLE_OPTIONS), "\xEF\xBB\xBF" + ReadBytes(VELORA_SAMPLE_OPTIONS),
                                   "[server]\r\nport=1\r\n[ser", "[server\r\n[zlib]\r\nenable=1\r\n",
                                   "[server]\r\nport=1\r\n[server]\r\nport=2\r\nuuid=3\r", "[log_level]\r\r\nlevel=2\r\n"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELORA_FUZZ_CORPUS))
        if (entry.is_regular_file())
            texts.push_back(ReadBytes(entry.path().string()));
    ASSERT_GT(texts.size(), 100u) << "the fuzz corpus is missing";
    std::vector<std::string_view> all;
    for (const OptionKey& key : kOptionKeys)
        all.push_back(key.name);
    all.push_back("server/absent");
    TempFolder folder;
    for (const std::string& text : texts) {
        WriteBytes(folder.Path(), text);
        for (const std::vector<std::string_view>& names :
             {all, std::vector<std::string_view>{"server/port"}, std::vector<std::string_view>{"log_level/level"}}) {
            for (const size_t piece : {1, 2, 3, 7, 16, 64, 4096, 0}) {
                std::vector<std::optional<std::string>> values;
                std::string why;
                ASSERT_TRUE(ReadKeys(folder.Path(), names, values, &why, PieceSize(piece))) << why;
                ASSERT_EQ(values.size(), names.size());
                for (size_t i = 0; i < names.size(); ++i) {
                    const std::string_view name = names[i];
                    const size_t slash = name.find('/');
                    EXPECT_EQ(values[i], reference::Lookup(text, name.substr(0, slash), name.substr(slash + 1)))
                        << name << ", piece " << piece << ", " << names.size() << " names, in "
                        << ::testing::PrintToString(text);
                }
            }
        }
    }
}

// The header search, on each path this CPU has, against a byte-by-byte
// reading of the grammar: headers at and across the 16- and 32-byte blocks'
// edges, "[" not at a line start, names running over line ends and past
// the end, any batch size, only names of some lengths.
TEST(Store, EveryHeaderSearchFindsTheGrammarsHeaders)
{
    auto expected = [](std::string_view text, size_t pos, uint64_t lengths) {
        std::vector<profile::HeaderSpan> spans;
        for (size_t p = pos; p < text.size(); ++p) {
            if (text[p] != '[' || !profile::AtLineStart(text, p))
                continue;
            const size_t close = text.find(']', p + 1);
            if (close == std::string_view::npos || (lengths & profile::NameLengthBit(close - p - 1)) != 0)
                spans.push_back({p, close});
            if (close == std::string_view::npos)
                break;
            p = close;
        }
        return spans;
    };
    std::vector<std::string> cases;
    std::vector<std::string> texts;
    auto add = [&](std::string name, std::string text) {
        cases.push_back(std::move(name));
        texts.push_back(std::move(text));
    };
    for (const size_t at : {0, 1, 14, 15, 16, 17, 30, 31, 32, 33, 47, 63, 64, 65})
        add("header at " + std::to_string(at), std::string(at, 'x') + (at ? "\n" : "") + "[name]\r\nk=v\n");
    for (const size_t length : {0, 13, 14, 15, 16, 30, 31, 32, 33, 64})
        add("name of " + std::to_string(length) + " bytes", "\n[" + std::string(length, 'n') + "]\n[b]");
    add("brackets not at line starts", "a[b]\r\nx=[y]\n [z]\n\t[w]\n[real]" + std::string(40, '[') + "]\n");
    add("name over line ends", "[a\r\n[b]\n[c\n\n" + std::string(50, 'x') + "]\n[d]");
    add("no closing bracket", std::string(40, 'x') + "\n[" + std::string(40, 'y'));
    add("byte-order mark", "\xEF\xBB\xBF[bom]" + std::string(33, '\n') + "[x]\r[y]");
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += (i % 3 ? "\r\n[" : "\n[") + std::string(size_t(i % 37), 's') + "]" + std::string(size_t(i % 29), '=');
    add("300 headers, names and gaps of every length", many);
    for (const profile::ScanPath path : profile::ScanPathsOfThisCpu()) {
        for (size_t c = 0; c < texts.size(); ++c) {
            const std::string_view text = texts[c];
            for (const auto& [from, lengths] : {std::pair(size_t(0), profile::kAnyNameLength),
                                               std::pair(size_t(1), profile::kAnyNameLength),
                                               std::pair(text.size() / 2, profile::kAnyNameLength),
                                               std::pair(size_t(0), profile::NameLengthBit(4) | profile::NameLengthBit(31)),
                                               std::pair(size_t(0), profile::NameLengthBit(0) | profile::NameLengthBit(64))}) {
                const auto want = expected(text, from, lengths);
                for (const size_t batch : {1, 2, 7, 64}) {
                    std::vector<profile::HeaderSpan> got;
                    size_t pos = from;
                    while (pos < text.size()) {
                        std::vector<profile::HeaderSpan> out(batch);
                        size_t next = 0;
                        const size_t count = profile::FindHeaders(text, pos, out.data(), batch, &next, lengths, path);
                        ASSERT_LE(count, batch);
                        ASSERT_TRUE(count == batch || next == text.size()) << cases[c];
                        got.insert(got.end(), out.begin(), out.begin() + long(count));
                        ASSERT_GT(next, pos) << cases[c];
                        pos = next;
                    }
                    ASSERT_EQ(got.size(), want.size()) << cases[c] << ", " << profile::ScanPathName(path)
                                                       << ", from " << from << ", batch " << batch << ", lengths "
                                                       << lengths;
                    for (size_t k = 0; k < got.size(); ++k) {
                        EXPECT_EQ(got[k].open, want[k].open) << cases[c] << ", " << profile::ScanPathName(path) << ", " << k;
                        EXPECT_EQ(got[k].close, want[k].close) << cases[c] << ", " << profile::ScanPathName(path) << ", " << k;
                    }
                }
            }
        }
    }
}

// A section larger than the read buffer makes it grow for that Load only.
TEST(Store, ALargeSectionsBufferIsGivenBack)
{
    TempFolder folder;
    std::string text = "[server]\r\nport=1\r\n[big]\r\n";
    while (text.size() < 3 * 1024 * 1024)
        text += "key=" + std::string(60, 'v') + "\r\n";
    text += "[log_level]\r\nlevel=4\r\n";
    WriteBytes(folder.Path(), text);
    OptionsStore store;
    ASSERT_EQ(store.Load(folder.Path()), 0);
    EXPECT_EQ(store.Get("log_level/level"), "4");
    EXPECT_LE(ReadBufferFootprint(), 256u * 1024 + 8192);
    EXPECT_GE(ReadBufferFootprint(), 256u * 1024);
}

} // namespace
