// Settings storage of the session manager (its values and named sequences) and of the
// administrator component.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "framework/session/VIRN_Admin.h"
#include "framework/session/VIRN_Secret.h"
#include "framework/session/VIRN_SessionMgr.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The same word names the section that holds the sequences and the key inside it that holds their
// number; the entries use the keys 0, 1, 2 and so on.
const std::string SequencesSection = "Sequences";
const std::string SequenceCount = "Sequences";

// The name and value of one stored sequence, "name:value"; false without a ":".
bool SplitSequence(const std::string& stored, std::string& name, std::string& value) {
    // The first colon divides the text, so "orders:17" gives the name "orders" and the value "17".
    // A sequence name must hold no colon itself, since SaveSettings joins the two without
    // escaping.
    const std::size_t colon = stored.find(':');
    if (colon == std::string::npos) return false;
    name = stored.substr(0, colon);
    value = stored.substr(colon + 1);
    return true;
}

}  // namespace

// --- Session manager -----------------------------------------------------------------------------

void TVIRN_SessionMgr::SaveSettings() {
    if (Storage() == storeNone) return;
    {
        TVIRN_SettingsStore store(*this, "", true);
        store.WriteInteger("MaxSessions", maxConcurrentSessions_);
        store.WriteInteger("MaxIdenticalUser", maxIdenticalUser_);
        store.WriteBool("GatherStatistics", GatherStatistics());
        store.WriteBool("NetworkStatistics", networkStatistics_);
        store.WriteInteger("CheckTimeOutInterval", CheckTimeoutInterval());
        store.WriteBool("GarbageCollection", GarbageCollection());
        store.WriteString("WebAdmin", webAdministrator_);
        store.WriteString("SiteName", siteName_);
        store.WriteInteger("SiteID", siteID_);
        store.WriteString("RouteSites", routeSites_.CommaText());
        store.WriteInteger("RouteWhen", routeWhen_);
        store.WriteInteger("RouteHow", routeHow_);
        store.WriteInteger("DefaultSessionTimeout", defaultSessionTimeout_);
        // Written only when set, so a store that never used them stays as it was.
        if (!sessionStore_.empty()) store.WriteString("SessionStore", sessionStore_);
        if (IdleToStore() != 0) store.WriteString("IdleToStore", IntToStr(IdleToStore()));
        store.CallEvent(OnSave, this, SectionName());
    }
    TVIRN_SettingsStore store(*this, SequencesSection, true);
    std::lock_guard hold(sequenceLock_);
    int count = 0;
    for (const TVIRN_Sequence& sequence : sequences_) {
        if (!sequence.Saved) continue;
        store.WriteString(IntToStr(count++), sequence.Name + ":" + IntToStr(sequence.Value));
    }
    store.WriteInteger(SequenceCount, count);
}

void TVIRN_SessionMgr::LoadSettings() {
    if (Storage() == storeNone) return;
    {
        TVIRN_SettingsStore store(*this, "", false);
        if (!store.Opened()) {  // no key yet: nothing stored, the first save makes one
            SettingsLoaded();
            return;
        }
        maxConcurrentSessions_ = store.ReadInteger("MaxSessions", -1);
        maxIdenticalUser_ = store.ReadInteger("MaxIdenticalUser", -1);
        SetGatherStatistics(store.ReadBool("GatherStatistics", true));
        networkStatistics_ = store.ReadBool("NetworkStatistics", false);
        // Below one second the garbage thread would run its passes back to back.
        const int interval = store.ReadInteger("CheckTimeOutInterval", 60);
        if (interval < 1)
            store.Fail("CheckTimeOutInterval", IntToStr(interval) + " is no interval (1 second or more)");
        garbageCollection_ = store.ReadBool("GarbageCollection", true);
        webAdministrator_ = store.ReadString("WebAdmin", "the Web administrator");
        siteName_ = store.ReadString("SiteName", "-");
        siteID_ = store.ReadInteger("SiteID", 0);
        routeSites_.SetCommaText(store.ReadString("RouteSites", ""));
        const int routeWhen = store.ReadInteger("RouteWhen", 0);
        if (routeWhen < rwNever || routeWhen > rwAllways)
            store.Fail("RouteWhen", IntToStr(routeWhen) + " is no route time");
        routeWhen_ = static_cast<TVIRN_RouteWhen>(routeWhen);
        const int routeHow = store.ReadInteger("RouteHow", 0);
        if (routeHow < rhRandom || routeHow > rhRoundRobin)
            store.Fail("RouteHow", IntToStr(routeHow) + " is no route kind");
        routeHow_ = static_cast<TVIRN_RouteHow>(routeHow);
        defaultSessionTimeout_ = store.ReadInteger("DefaultSessionTimeout", 600);
        // Missing or empty: what the module's description set stays. Both are read as text, which
        // every kind of store may lack without failing.
        const std::string sessionStore = store.ReadString("SessionStore", "");
        if (!sessionStore.empty()) sessionStore_ = sessionStore;
        const std::string idleToStore = Trim(store.ReadString("IdleToStore", ""));
        if (!idleToStore.empty()) {
            try {
                SetIdleToStore(StrToInt(idleToStore));
            } catch (const EConvertError& e) {
                store.Fail("IdleToStore", e.Message());
            }
        }
        SetCheckTimeoutInterval(interval);
        store.CallEvent(OnLoad, this, SectionName());
    }
    TVIRN_SettingsStore store(*this, SequencesSection, false);
    if (store.Opened()) {
        const int count = store.ReadInteger(SequenceCount, 0);
        for (int i = 0; i < count; ++i) {
            const std::string key = IntToStr(i);
            const std::string stored = store.ReadString(key, "");
            std::string name, value;
            if (!SplitSequence(stored, name, value)) {
                // An INI line may be missing or hand-edited away; a registry value must be whole.
                if (store.Ini()) continue;
                store.Fail(key, "'" + stored + "' is not a sequence (name:value)");
            }
            try {
                SetSequence(name, StrToInt(value), true);
            } catch (const EConvertError& e) {
                store.Fail(key, e.Message());
            }
        }
    }
    SettingsLoaded();
}

void TVIRN_SessionMgr::SetSequence(const std::string& name, std::int32_t value, bool saved) {
    // A sequence is stored as name:value; a ":" in the name would not load again.
    if (name.find(':') != std::string::npos)
        throw Exception("The sequence name '" + name + "' holds a \":\", which a sequence name cannot hold");
    std::lock_guard hold(sequenceLock_);
    for (TVIRN_Sequence& sequence : sequences_) {
        if (sequence.Name != name) continue;
        sequence.Value = std::max(sequence.Value, value);
        // A sequence that came from the store goes back to it, also one the manager registered
        // unsaved (VIRN_IMAGE_SEQUENCE), or its stored value would be lost at the next save.
        sequence.Saved = sequence.Saved || saved;
        return;
    }
    sequences_.push_back(TVIRN_Sequence{name, value, saved});
}

// Returns a copy made under the lock, so the caller can walk it without locking but does not see
// later changes.
std::vector<TVIRN_Sequence> TVIRN_SessionMgr::Sequences() const {
    std::lock_guard hold(sequenceLock_);
    return sequences_;
}

// Afterwards a name starts from whatever value SetSequence is given next, as no earlier value is
// left to compare with.
void TVIRN_SessionMgr::ClearSequences() {
    std::lock_guard hold(sequenceLock_);
    sequences_.clear();
}

// --- Administrator component ---------------------------------------------------------------------

void TVIRN_Admin::SaveSettings() {
    if (Storage() == storeNone) return;
    // Protected before anything is written: when the key cannot be used, the store keeps what it
    // had rather than a new user beside the old password.
    const std::string password = ProtectSecret(adminPassword_);
    TVIRN_SettingsStore store(*this, "", true);
    store.WriteString("LogFile", LogFile());
    store.WriteString("AdminUser", adminUser_);
    store.WriteString("AdminPassword", password);
    store.CallEvent(OnSave, this, SectionName());
}

void TVIRN_Admin::LoadSettings() {
    if (Storage() == storeNone) return;
    TVIRN_SettingsStore store(*this, "", false);
    if (!store.Opened()) {
        SettingsLoaded();
        return;
    }
    SetLogFile(store.ReadString("LogFile", ""));
    adminUser_ = store.ReadString("AdminUser", "admin");
    try {
        adminPassword_ = UnprotectSecret(store.ReadString("AdminPassword", ""));
    } catch (const Exception& e) {
        store.Fail("AdminPassword", e.Message());
    }
    store.CallEvent(OnLoad, this, SectionName());
    SettingsLoaded();
}

void TVIRN_Admin::Loaded() {
    TComponent::Loaded();
    if (AutoLoad()) LoadSettings();
}

// The save is started from this destructor body because adminUser_ and adminPassword_ still exist
// there; in a base class destructor they would already be gone. The second function prints a
// message after the component's name to stderr.
TVIRN_Admin::~TVIRN_Admin() {
    SaveOnDestruction(
        [this] { SaveSettings(); },
        [this](const std::string& what) { std::fprintf(stderr, "%s: %s\n", Name().c_str(), what.c_str()); });
}
