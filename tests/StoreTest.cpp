#include "OptionsStore.h"
#include "PieceReader.h"
#include "ProfileReader.h"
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
    EXPECT_EQ(store.Entries().size(), 22u);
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
TEST(Store, OneReadAgreesWithALookupPerKey)
{
    const std::string files[] = {
        "[server]port=1\r\n[server]\r\nport=2\r\nuuid=3\r\n",
        "port=0\r\n[network]\nnic0=x\nnic0_dns=8.8.8.8\n[net]\nnic1_dns=no\n[network]\r\nnic1_dns=yes",
        "[zlib]\r\n  enable=1\r\n[db_limite]\r\n\r\n\tnum=7\r\n;[log_level]\r\n[log_level]\rlevel=3\r",
        "[start_up]\r\nprogram0=a\0b\r\nprogram1=\r\n[start_up\r\nprogram2=hidden\r\n"s,
        "[server]\r\n[network]\r\n[server\r\n]\r\nport=5\r\n[]\r\nuuid=9\r\n",
    };
    for (const std::string& text : files) {
        TempFolder folder;
        WriteBytes(folder.Path(), text);
        OptionsStore store;
        ASSERT_EQ(store.Load(folder.Path()), 0);
        for (const auto& [fullKey, value] : store.Entries()) {
            const size_t slash = fullKey.find('/');
            std::string expected;
            ReadProfileString(fullKey.substr(0, slash), fullKey.substr(slash + 1), expected, "",
                              folder.Path());
            EXPECT_EQ(value, expected) << fullKey << " in " << ::testing::PrintToString(text);
        }
    }
}

TEST(Store, InstanceIsOneAndTheSame)
{
    EXPECT_EQ(OptionsStore::Instance(), OptionsStore::Instance());
    EXPECT_EQ(g_optionsStore, OptionsStore::Instance());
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
    ScopedHooks hooks;
    TempFolder folder;
    for (const size_t piece : {1, 2, 3, 7, 16, 64, 4096, 0}) {
        hooks.Keep(SetReadPieceSize, piece);
        for (const std::string& text : texts) {
            WriteBytes(folder.Path(), text);
            OptionsStore whole;
            whole.LoadText(text);
            OptionsStore pieces;
            ASSERT_EQ(pieces.Load(folder.Path()), 0);
            ASSERT_EQ(pieces.Entries(), whole.Entries()) << "piece " << piece << ", text of " << text.size() << " bytes";
        }
    }
}

} // namespace
