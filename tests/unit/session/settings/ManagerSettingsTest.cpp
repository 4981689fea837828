// The session manager's settings in an INI file and in the registry store: defaults, round trips,
// sequences, failures that stop a module's start.
#include <memory>

#include "framework/session/VIRN_SessionMgr.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Registry.h"
#include "platform/vcl/Description.h"
#include "tests/unit/session/settings/SettingsFixture.h"

namespace {

class ManagerSettings : public SettingsFixture {
  public:
    // A manager storing in the INI file "site.ini" (section "Session") or the registry key
    // \Software\VirnTest\Session.
    std::unique_ptr<TVIRN_SessionMgr> Manager(TVIRN_Storage storage) const {
        auto mgr = std::make_unique<TVIRN_SessionMgr>(nullptr);
        mgr->SetStorage(storage);
        mgr->SetStoragePath(storage == storeIniFile ? Path("site.ini") : "VirnTest");
        mgr->SetSectionName("Session");
        return mgr;
    }

    // A session module read from a description whose manager loads its INI file in its loaded step.
    std::unique_ptr<TComponent> LoadedModule(const std::string& extraLines = "") const {
        auto module = std::make_unique<TComponent>(nullptr);
        ReadComponent(module.get(),
                      "object M: TComponent\n"
                      "  object Mgr: TVIRN_SessionMgr\n"
                      "    Storage = storeIniFile\n"
                      "    StoragePath = '" +
                          Path("site.ini") +
                          "'\n"
                          "    SectionName = 'Session'\n"
                          "    AutoLoad = True\n" +
                          extraLines +
                          "  end\n"
                          "end\n");
        return module;
    }

    static TVIRN_SessionMgr* ManagerOf(TComponent& module) {
        return dynamic_cast<TVIRN_SessionMgr*>(module.FindComponent("Mgr"));
    }
};

std::int32_t SequenceValue(const TVIRN_SessionMgr& mgr, const std::string& name, bool* saved = nullptr) {
    for (const TVIRN_Sequence& sequence : mgr.Sequences())
        if (sequence.Name == name) {
            if (saved) *saved = sequence.Saved;
            return sequence.Value;
        }
    ADD_FAILURE() << "no sequence " << name;
    return -1;
}

TEST_F(ManagerSettings, EmptyIniSectionLoadsTheIniDefaults) {
    WriteText("site.ini", "[Session]\n");
    auto module = LoadedModule(
        "    GatherStatistics = False\n    SiteName = 'Shop'\n    CheckTimeoutInterval = 5\n"
        "    MaxConcurrentSessions = 7\n    DefaultSessionTimeout = 30\n");
    TVIRN_SessionMgr& mgr = *ManagerOf(*module);
    EXPECT_TRUE(mgr.GatherStatistics());
    EXPECT_NE(mgr.Statistics(), nullptr);  // through the setter, which makes the store
    EXPECT_FALSE(mgr.NetworkStatistics());
    EXPECT_EQ(mgr.SiteName(), "-");
    EXPECT_EQ(mgr.WebAdministrator(), "the Web administrator");
    EXPECT_EQ(mgr.MaxConcurrentSessions(), -1);
    EXPECT_EQ(mgr.MaxIdenticalUser(), -1);
    EXPECT_EQ(mgr.CheckTimeoutInterval(), 60);
    EXPECT_TRUE(mgr.GarbageCollection());
    EXPECT_EQ(mgr.SiteID(), 0);
    EXPECT_EQ(mgr.RouteSites().Count(), 0);
    EXPECT_EQ(mgr.RouteWhen(), rwNever);
    EXPECT_EQ(mgr.RouteHow(), rhRandom);
    EXPECT_EQ(mgr.DefaultSessionTimeout(), 600);
}

class ManagerRoundTrip : public ManagerSettings, public ::testing::WithParamInterface<TVIRN_Storage> {};

TEST_P(ManagerRoundTrip, SaveThenLoadRestoresEveryValueAndSavedSequence) {
    {
        auto mgr = Manager(GetParam());
        mgr->SetMaxConcurrentSessions(12);
        mgr->SetMaxIdenticalUser(2);
        mgr->SetGatherStatistics(true);
        mgr->SetNetworkStatistics(true);
        mgr->SetCheckTimeoutInterval(17);
        mgr->SetGarbageCollection(false);
        mgr->SetWebAdministrator("ops@example.org");
        mgr->SetSiteName("Shop \"north\"");
        mgr->SetSiteID(9);
        mgr->RouteSites().SetText("http://a.example/shop\r\nhttp://b.example/x y,z\r\n");
        mgr->SetRouteWhen(rwWhenFull);
        mgr->SetRouteHow(rhRoundRobin);
        mgr->SetDefaultSessionTimeout(45);
        mgr->SetSequence("Orders", 41, true);
        mgr->SetSequence("Scratch", 5, false);
        mgr->SetSequence("Invoices", -3, true);
        mgr->SetSequence(TVIRN_SessionMgr::ImageSequenceName, 8, false);
        mgr->SaveSettings();
    }
    auto mgr = Manager(GetParam());
    mgr->LoadSettings();
    EXPECT_EQ(mgr->MaxConcurrentSessions(), 12);
    EXPECT_EQ(mgr->MaxIdenticalUser(), 2);
    EXPECT_TRUE(mgr->GatherStatistics());
    EXPECT_TRUE(mgr->NetworkStatistics());
    EXPECT_EQ(mgr->CheckTimeoutInterval(), 17);
    EXPECT_FALSE(mgr->GarbageCollection());
    EXPECT_EQ(mgr->WebAdministrator(), "ops@example.org");
    EXPECT_EQ(mgr->SiteName(), "Shop \"north\"");
    EXPECT_EQ(mgr->SiteID(), 9);
    ASSERT_EQ(mgr->RouteSites().Count(), 2);
    EXPECT_EQ(mgr->RouteSites()[1], "http://b.example/x y,z");
    EXPECT_EQ(mgr->RouteWhen(), rwWhenFull);
    EXPECT_EQ(mgr->RouteHow(), rhRoundRobin);
    EXPECT_EQ(mgr->DefaultSessionTimeout(), 45);

    const std::vector<TVIRN_Sequence> sequences = mgr->Sequences();
    ASSERT_EQ(sequences.size(), 3u);  // the image sequence of the new manager, then the stored two
    EXPECT_EQ(sequences[0].Name, TVIRN_SessionMgr::ImageSequenceName);
    EXPECT_EQ(sequences[0].Value, 0);  // it was not saved
    EXPECT_FALSE(sequences[0].Saved);
    EXPECT_EQ(sequences[1].Name, "Orders");
    EXPECT_EQ(sequences[1].Value, 41);
    EXPECT_TRUE(sequences[1].Saved);
    EXPECT_EQ(sequences[2].Name, "Invoices");
    EXPECT_EQ(sequences[2].Value, -3);
}

INSTANTIATE_TEST_SUITE_P(Stores, ManagerRoundTrip, ::testing::Values(storeIniFile, storeRegistry),
                         [](const auto& info) { return info.param == storeIniFile ? "Ini" : "Registry"; });

TEST_F(ManagerSettings, IniFileHasTheDocumentedForm) {
    auto mgr = Manager(storeIniFile);
    mgr->SetSequence("Orders", 41, true);
    mgr->SaveSettings();
    TIniFile ini(Path("site.ini"));
    EXPECT_EQ(ini.ReadString("Session", "MaxSessions", "?"), "-1");
    EXPECT_EQ(ini.ReadString("Session", "GatherStatistics", "?"), "0");
    EXPECT_EQ(ini.ReadString("Session", "SiteName", "?"), "zeqVIRN");
    EXPECT_EQ(ini.ReadString("Session Sequences", "Sequences", "?"), "1");
    EXPECT_EQ(ini.ReadString("Session Sequences", "0", "?"), "Orders:41");
    EXPECT_EQ(FileText("site.ini").find(TVIRN_SessionMgr::ImageSequenceName), std::string::npos);
}

TEST_F(ManagerSettings, LoadedSequencesKeepTheLargerValueAndGoBackToTheStore) {
    WriteText("site.ini",
              "[Session Sequences]\nSequences=4\n0=Orders:10\n1=VIRN_IMAGE_SEQUENCE:3\n2=no colon\n"
              "3=Notes:2:extra\n");
    auto mgr = Manager(storeIniFile);
    mgr->SetSequence("Orders", 25, false);
    EXPECT_THROW(mgr->LoadSettings(), Exception);  // "2:extra" is not a number
    mgr->ClearSequences();
    EXPECT_TRUE(mgr->Sequences().empty());

    WriteText("site.ini",
              "[Session Sequences]\nSequences=3\n0=Orders:10\n1=VIRN_IMAGE_SEQUENCE:3\n2=no colon\n");
    mgr->SetSequence(TVIRN_SessionMgr::ImageSequenceName, 0, false);
    mgr->SetSequence("Orders", 25, false);
    mgr->LoadSettings();
    bool saved = false;
    EXPECT_EQ(SequenceValue(*mgr, "Orders", &saved), 25);
    EXPECT_TRUE(saved);
    EXPECT_EQ(SequenceValue(*mgr, TVIRN_SessionMgr::ImageSequenceName, &saved), 3);
    EXPECT_TRUE(saved);
    EXPECT_EQ(mgr->Sequences().size(), 2u);  // the line without ":" is skipped

    mgr->SaveSettings();
    TIniFile ini(Path("site.ini"));
    EXPECT_EQ(ini.ReadString("Session Sequences", "Sequences", "?"), "2");
    EXPECT_EQ(ini.ReadString("Session Sequences", "0", "?"), "VIRN_IMAGE_SEQUENCE:3");
    EXPECT_EQ(ini.ReadString("Session Sequences", "1", "?"), "Orders:25");
}

TEST_F(ManagerSettings, UnreadableValuesFailNamingTheStoreAndTheValue) {
    struct Case {
        TVIRN_Storage storage;
        std::function<void(ManagerSettings&)> prepare;
        std::string message;
    };
    const std::string ini = Path("site.ini");
    const std::vector<Case> cases = {
        {storeIniFile, [](ManagerSettings& t) { t.WriteText("site.ini", "[Session]\nMaxSessions=2o\n"); },
         "Cannot read 'MaxSessions' from the file " + ini +
             ", section [Session]: '2o' is not a valid integer value"},
        {storeIniFile, [](ManagerSettings& t) { t.WriteText("site.ini", "[Session]\nRouteHow=4\n"); },
         "Cannot read 'RouteHow' from the file " + ini + ", section [Session]: 4 is no route kind"},
        // The garbage thread would run its passes back to back.
        {storeIniFile,
         [](ManagerSettings& t) { t.WriteText("site.ini", "[Session]\nCheckTimeOutInterval=0\n"); },
         "Cannot read 'CheckTimeOutInterval' from the file " + ini +
             ", section [Session]: 0 is no interval (1 second or more)"},
        {storeIniFile,
         [](ManagerSettings& t) { t.WriteText("site.ini", "[Session]\nCheckTimeOutInterval=-5\n"); },
         "Cannot read 'CheckTimeOutInterval' from the file " + ini +
             ", section [Session]: -5 is no interval (1 second or more)"},
        {storeIniFile,
         [](ManagerSettings& t) {
             t.WriteText("site.ini", "[Session Sequences]\nSequences=1\n0=Orders:x\n");
         },
         "Cannot read '0' from the file " + ini +
             ", section [Session Sequences]: 'x' is not a valid integer value"},
        {storeRegistry,
         [](ManagerSettings&) {
             TRegistry reg;
             ASSERT_TRUE(reg.OpenKey("\\Software\\VirnTest\\Session", true));
             reg.WriteInteger("MaxSessions", 3);  // MaxIdenticalUser is missing
         },
         "Cannot read 'MaxIdenticalUser' from the registry key \\Software\\VirnTest\\Session: Invalid data "
         "type for "
         "'MaxIdenticalUser'"},
        {storeRegistry,
         [](ManagerSettings& t) {
             t.Manager(storeRegistry)->SaveSettings();
             TRegistry reg;
             ASSERT_TRUE(reg.OpenKey("\\Software\\VirnTest\\Session\\Sequences", false));
             reg.WriteInteger("Sequences", 1);
             reg.WriteString("0", "no colon");
         },
         "Cannot read '0' from the registry key \\Software\\VirnTest\\Session\\Sequences: 'no colon' is not "
         "a "
         "sequence (name:value)"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(ini);
        TRegistry().DeleteKey("\\Software\\VirnTest");
        c.prepare(*this);
        auto mgr = Manager(c.storage);
        try {
            mgr->LoadSettings();
            ADD_FAILURE() << "loaded: " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// A stored sequence is name:value: a name with ":" would save, and the next load would stop the module.
TEST_F(ManagerSettings, ASequenceNameWithAColonIsRefusedWhenItIsSet) {
    auto mgr = Manager(storeIniFile);
    mgr->SetSequence("Orders", 5, true);
    EXPECT_THROW(mgr->SetSequence("Orders:2027", 1, true), Exception);
    EXPECT_THROW(mgr->SetSequence(":", 1, false), Exception);
    mgr->SaveSettings();
    auto loaded = Manager(storeIniFile);
    loaded->LoadSettings();
    EXPECT_EQ(SequenceValue(*loaded, "Orders"), 5);
    EXPECT_EQ(loaded->Sequences().size(), 2u);  // with VIRN_IMAGE_SEQUENCE
}

TEST_F(ManagerSettings, MissingRegistryKeyLoadsNothing) {
    auto mgr = Manager(storeRegistry);
    mgr->SetSiteName("Kept");
    mgr->LoadSettings();
    EXPECT_EQ(mgr->SiteName(), "Kept");
    EXPECT_FALSE(TRegistry().KeyExists("\\Software\\VirnTest\\Session"));
}

TEST_F(ManagerSettings, LoadFailureInTheLoadedStepStopsTheModuleAndLeavesTheStoreAlone) {
    const std::string stored = "[Session]\nMaxSessions=many\nSiteName=North\n";
    WriteText("site.ini", stored);
    EXPECT_THROW(LoadedModule("    AutoSave = True\n"), Exception);
    EXPECT_EQ(FileText("site.ini"), stored);  // the manager that went never saved over it

    WriteText("site.ini", "[Session]\nMaxSessions=3\n");
    {
        auto module = LoadedModule("    AutoSave = True\n");
        EXPECT_EQ(ManagerOf(*module)->MaxConcurrentSessions(), 3);
        ManagerOf(*module)->SetSequence("Orders", 77, true);
    }
    TIniFile ini(Path("site.ini"));
    EXPECT_EQ(ini.ReadString("Session", "SiteName", "?"), "-");
    EXPECT_EQ(ini.ReadString("Session Sequences", "0", "?"), "Orders:77");
}

TEST_F(ManagerSettings, EventsSeeTheOpenStore) {
    auto mgr = Manager(storeIniFile);
    mgr->OnSave = [](TObject*, const std::string& section, TRegistry* reg, TIniFile* ini) {
        ASSERT_EQ(reg, nullptr);
        ini->WriteString(section, "Extra", "mine");
    };
    std::string loaded;
    mgr->OnLoad = [&](TObject* sender, const std::string& section, TRegistry*, TIniFile* ini) {
        EXPECT_EQ(sender, mgr.get());
        loaded = ini->ReadString(section, "Extra", "");
    };
    mgr->SaveSettings();
    mgr->LoadSettings();
    EXPECT_EQ(loaded, "mine");

    auto inRegistry = Manager(storeRegistry);
    bool sawRegistry = false;
    inRegistry->OnLoad = [&](TObject*, const std::string& section, TRegistry* reg, TIniFile* ini) {
        sawRegistry = reg && !ini && section == "Session" && reg->ValueExists("SiteName");
    };
    inRegistry->SaveSettings();
    inRegistry->LoadSettings();
    EXPECT_TRUE(sawRegistry);
}

TEST_F(ManagerSettings, StoreNoneDoesNothing) {
    auto mgr = Manager(storeNone);
    mgr->SaveSettings();
    mgr->LoadSettings();
    EXPECT_FALSE(std::filesystem::exists(Path("site.ini")));
    EXPECT_FALSE(std::filesystem::exists(Path("config")));
}

}  // namespace
