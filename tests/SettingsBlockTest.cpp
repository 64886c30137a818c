// The settings blocks' load and save logic, without any window.

#include "OptionsFile.h"
#include "SettingsBlocks.h"
#include "TestSupport.h"

#include <tuple>

#include <sys/stat.h>

namespace {

using Strings = std::vector<std::string>;

class BlockTest : public ::testing::Test {
protected:
    // Why a save stopped (the writer's word and the page's message) and the
    // pauses, recorded; hooks go to the save's files.
    SaveEffects Recorder(StoreHooks storeHooks = {})
    {
        SaveEffects effects;
        effects.failed = [this](const SaveFailure& failure) {
            writerTexts.emplace_back(failure.write.Word());
            if (failure.pageMessage)
                pageMessages.emplace_back(failure.pageMessage);
        };
        effects.pause = [this](int ms) { sleeps.push_back(ms); };
        effects.hooks = std::move(storeHooks);
        return effects;
    }

    TempFolder folder;
    std::vector<int> sleeps;
    Strings pageMessages;
    Strings writerTexts;
};

TEST_F(BlockTest, NicLoadReadsFlagsAsStored)
{
    struct Case {
        const char* managed;
        const char* type;
        int32_t wantManaged;
        int32_t wantDhcp;
        bool wantDecided;
    };
    const Case cases[] = {
        {"0", "dhcp", 0, 1, true}, {"yes", "static", 1, 0, true}, {"", "DHCP", 1, 0, false},
        {"1", "", 1, 0, false},    {" 0 ", "Static", 0, 0, false},
    };
    for (const Case& c : cases) {
        WriteBytes(folder.Path(), std::string("[network]\r\nmanaged_nic1=") + c.managed +
                                      "\r\nnic1_network_type=" + c.type + "\r\nnic1_dns= 1.1.1.1 \r\n");
        SheetState state(folder.Path());
        ASSERT_TRUE(LoadOptionsTable(state));
        LoadNicSettings(state, 1);
        const NicSettingsBlock& block = state.nics[1];
        EXPECT_EQ(block.managed, c.wantManaged) << c.managed;
        EXPECT_EQ(block.dhcp, c.wantDhcp) << c.type;
        EXPECT_EQ(block.modeDecided, c.wantDecided) << c.type;
        const FieldValues& dns = state.nics[1]["network/nic1_dns"];
        EXPECT_EQ(dns.loaded, "1.1.1.1");
        EXPECT_EQ(dns.edited, dns.loaded);
    }
}

TEST_F(BlockTest, UnreadableFileLeavesEveryBlockAsItWas)
{
    SheetState state(folder.Path());
    SettingsBlock& general = state.general;
    general["server/port"].loaded = general["server/port"].edited = "earlier";
    EXPECT_FALSE(LoadOptionsTable(state)) << "no file";
    ASSERT_EQ(::mkdir(folder.Path().c_str(), 0755), 0);
    EXPECT_FALSE(LoadOptionsTable(state)) << "a folder named like the file";
    EXPECT_EQ(general["server/port"].loaded, "earlier");
}

TEST_F(BlockTest, DhcpSaveWritesManagedAndModeButNoAddresses)
{
    const std::string file = "[network]\r\nmanaged_nic0=yes\r\nnic0_network_type=static\r\nnic0_ip_address=1\r\n";
    WriteBytes(folder.Path(), file);
    SheetState state(folder.Path());
    NicSettingsBlock& block = state.nics[0];
    ASSERT_TRUE(LoadOptionsTable(state));
    LoadNicSettings(state, 0);
    block.dhcp = 1;
    block["network/nic0_ip_address"].edited = "2";
    EXPECT_EQ(SaveNicSettings(state, 0, Recorder()), 0);
    EXPECT_EQ(ReadBytes(folder.Path()),
              "[network]\r\nmanaged_nic0=1\r\nnic0_network_type=dhcp\r\nnic0_ip_address=1\r\n");
    EXPECT_EQ(sleeps, std::vector<int>{2});
    EXPECT_TRUE(pageMessages.empty());
}

TEST_F(BlockTest, MissingFileAtSaveNamesTheFirstWrite)
{
    SheetState first(folder.Path());
    NicSettingsBlock& managed = first.nics[0];
    managed.loadedManaged = "1";
    managed.managed = 0;
    managed.managedClicked = true;
    EXPECT_EQ(SaveNicSettings(first, 0, Recorder()), -1);
    EXPECT_TRUE(pageMessages.empty()) << "the managed write has no message of its own";

    SheetState second(folder.Path());
    second.nics[1].modeDecided = true;
    EXPECT_EQ(SaveNicSettings(second, 1, Recorder()), -1);
    EXPECT_EQ(pageMessages, Strings{"更改static错误"});
    EXPECT_EQ(writerTexts, (Strings{"Open ERROR", "Open ERROR"}));
}

// The box shows checked when nothing was loaded; only a click that leaves
// it unchecked is a change to write.
TEST_F(BlockTest, ManagedWithoutStoredValueFollowsTheClicks)
{
    const std::string file = "[network]\r\nnic0_network_type=static\r\n";
    for (const auto& [clicked, managed, written] : {std::tuple{false, 0, false}, std::tuple{true, 1, false},
                                                    std::tuple{true, 0, true}}) {
        WriteBytes(folder.Path(), file);
        SheetState state(folder.Path());
        NicSettingsBlock& block = state.nics[0]; // as after a load that found no file
        block.modeDecided = true;
        block.managedClicked = clicked;
        block.managed = managed;
        EXPECT_EQ(SaveNicSettings(state, 0, Recorder()), 0);
        EXPECT_EQ(ReadBytes(folder.Path()) != file, written) << clicked << managed;
    }
}

TEST_F(BlockTest, OthersLevelFailureHasNoPageMessageAndIsRetried)
{
    const std::string file = "[log_level]\r\nlevel=1\r\n";
    WriteBytes(folder.Path(), file);
    SheetState state(folder.Path());
    SettingsBlock& block = state.others;
    ASSERT_TRUE(LoadOptionsTable(state));
    LoadOthersSettings(state);
    block["log_level/level"].edited = "4";
    const StoreHooks failing = BeforeRename([](const std::string&, const OptionsFile::NewText&) { return false; });
    EXPECT_EQ(SaveOthersSettings(state, Recorder(failing)), -1);
    EXPECT_EQ(writerTexts, Strings{"Save ERROR"});
    EXPECT_TRUE(pageMessages.empty());
    EXPECT_EQ(block["log_level/level"].loaded, "1") << "a failed write is not taken as saved";
    EXPECT_EQ(SaveOthersSettings(state, Recorder()), 0);
    EXPECT_EQ(ReadBytes(folder.Path()), "[log_level]\r\nlevel=4\r\n");
    EXPECT_TRUE(sleeps.empty()) << "no pause before the level";
}

TEST_F(BlockTest, GeneralWritesChangedFieldsInOrder)
{
    WriteBytes(folder.Path(), "[server]\r\naddress=a\r\nport=1\r\n");
    SheetState state(folder.Path());
    SettingsBlock& block = state.general;
    ASSERT_TRUE(LoadOptionsTable(state));
    LoadGeneralSettings(state);
    block["server/port"].edited = "";
    block["server/uuid"].edited = "u";
    std::vector<std::string> texts;
    const StoreHooks watching = BeforeRename([&](const std::string&, const OptionsFile::NewText& newText) {
        const std::string t = newText();
        texts.push_back(t);
        return true;
    });
    EXPECT_EQ(SaveGeneralSettings(state, Recorder(watching)), 0);
    EXPECT_EQ(texts, (Strings{"[server]\r\naddress=a\r\nport=1\r\nuuid=u\r\n", "[server]\r\naddress=a\r\nport=\r\nuuid=u\r\n"}));
}

} // namespace
