// Inside the slave, and only there, the relay's own file name finds the
// slave, as it would without the relay: the module lookups the slave makes
// through its own imports (GetModuleHandle, GetModuleHandleEx, LoadLibrary,
// LoadLibraryEx, A and W) answer that name with the slave's module, a load
// counting as a load of the slave; GetModuleFileName names the slave's
// real file.  The test host, a slave loaded beside it and the relay itself
// see the names as before, and Quit leaves the slave's imports as the
// loader wrote them.
#include "PluginTestSupport.h"

#include <cwctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

using testhost::WideFromUtf8;

namespace {

std::wstring Wide(const std::string &text)
{
    return WideFromUtf8(text);
}

std::string Upper(std::string text)
{
    for (char &c : text)
        c = (char)toupper((unsigned char)c);
    return text;
}

std::string WithForwardSlashes(std::string text)
{
    for (char &c : text) {
        if (c == '\\')
            c = '/';
    }
    return text;
}

// The names of the relay's own file, for a host whose plug-in is
// in_test.dll, that a lookup may give.
std::vector<std::string> OwnFileNames(const PluginHost &host)
{
    std::string path = host.PluginPath();
    return {
        "in_test.dll",
        "IN_TEST.DLL",
        "In_Test.Dll",
        "in_test",
        "IN_TEST",
        path,
        Upper(path),
        WithForwardSlashes(path),
        path.substr(0, path.size() - 4),
    };
}

// The eight lookups, each made by the slave through its own import, each
// the slave's answer for one name, as a module handle (null for none).
// Every load is freed again by the slave, so that the references balance.
struct Lookup {
    const char *name;
    std::function<HMODULE(const SlaveSystem *, const std::string &)> find;
};

HMODULE FreedAgain(const SlaveSystem *system, HMODULE module)
{
    if (module != nullptr)
        system->FreeLibrary(module);
    return module;
}

const Lookup Lookups[] = {
    { "GetModuleHandleA", [](const SlaveSystem *s, const std::string &n) { return s->GetModuleHandleA(n.c_str()); } },
    { "GetModuleHandleW", [](const SlaveSystem *s, const std::string &n) { return s->GetModuleHandleW(Wide(n).c_str()); } },
    { "GetModuleHandleExA",
      [](const SlaveSystem *s, const std::string &n) {
          HMODULE module = nullptr;
          s->GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, n.c_str(), &module);
          return module;
      } },
    { "GetModuleHandleExW",
      [](const SlaveSystem *s, const std::string &n) {
          HMODULE module = nullptr;
          s->GetModuleHandleExW(0, Wide(n).c_str(), &module);
          return FreedAgain(s, module);
      } },
    { "LoadLibraryA", [](const SlaveSystem *s, const std::string &n) { return FreedAgain(s, s->LoadLibraryA(n.c_str())); } },
    { "LoadLibraryW", [](const SlaveSystem *s, const std::string &n) { return FreedAgain(s, s->LoadLibraryW(Wide(n).c_str())); } },
    { "LoadLibraryExA",
      [](const SlaveSystem *s, const std::string &n) { return FreedAgain(s, s->LoadLibraryExA(n.c_str(), nullptr, 0)); } },
    { "LoadLibraryExW",
      [](const SlaveSystem *s, const std::string &n) {
          return FreedAgain(s, s->LoadLibraryExW(Wide(n).c_str(), nullptr, 0));
      } },
};

const char *const RedirectedFunctions[] = {
    "GetModuleHandleA", "GetModuleHandleW", "GetModuleHandleExA", "GetModuleHandleExW",
    "LoadLibraryA", "LoadLibraryW", "LoadLibraryExA", "LoadLibraryExW",
    "SendMessageA", "SendMessageW", "PostMessageA", "PostMessageW",
    "SendMessageTimeoutA", "SendMessageTimeoutW", "SendNotifyMessageA", "SendNotifyMessageW",
};

// A loaded module's import slots of the named functions, and the DLLs
// its descriptors name.  The modules are the tests' own, so their headers
// are taken as they stand.
struct Imports {
    std::map<std::string, std::vector<DWORD *>> slots;
    std::vector<std::string> dlls;
};

Imports ImportsOf(HMODULE module)
{
    Imports imports;
    BYTE *base = reinterpret_cast<BYTE *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    DWORD table = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + table); d->Name != 0; d++) {
        imports.dlls.push_back(reinterpret_cast<const char *>(base + d->Name));
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA32 *>(base + d->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA32 *>(base + d->FirstThunk);
        for (int i = 0; names[i].u1.AddressOfData != 0; i++) {
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal))
                continue;
            auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names[i].u1.AddressOfData);
            imports.slots[reinterpret_cast<const char *>(byName->Name)].push_back(&slots[i].u1.Function);
        }
    }
    return imports;
}

// What the slots of the redirected functions hold, in the order above.
std::vector<DWORD> SlotValues(HMODULE module)
{
    Imports imports = ImportsOf(module);
    std::vector<DWORD> values;
    for (const char *function : RedirectedFunctions) {
        for (DWORD *slot : imports.slots[function])
            values.push_back(*slot);
    }
    return values;
}

bool ImportsFrom(HMODULE module, const std::string &dll)
{
    for (const std::string &name : ImportsOf(module).dlls) {
        if (_stricmp(name.c_str(), dll.c_str()) == 0)
            return true;
    }
    return false;
}

std::string ModuleFileName(const SlaveSystem *system, HMODULE module)
{
    char path[MAX_PATH] = "";
    system->GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

std::string ModuleFileNameW(const SlaveSystem *system, HMODULE module)
{
    wchar_t path[MAX_PATH] = L"";
    system->GetModuleFileNameW(module, path, MAX_PATH);
    return testhost::Utf8FromWide(path);
}

// A started host, and what its slave asks of the system.
class SlaveOwnName : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Started(host));
        system = SystemOf(host);
        ASSERT_NE(system, nullptr);
    }

    PluginHost host;
    const SlaveSystem *system = nullptr;
};

} // namespace

TEST_F(SlaveOwnName, EveryLookupOfTheRelaysNameFindsTheSlave)
{
    HMODULE slave = host.SlaveModule();
    for (const Lookup &lookup : Lookups) {
        for (const std::string &name : OwnFileNames(host)) {
            SCOPED_TRACE(std::string(lookup.name) + " \"" + name + "\"");
            EXPECT_EQ(lookup.find(system, name), slave);
        }
    }
    // Balanced, the slave goes at Quit with the relay's one reference.
    host.Quit();
    EXPECT_EQ(host.SlaveModule(), nullptr);
}

TEST_F(SlaveOwnName, EveryOtherNameGoesOnAsItStands)
{
    struct OtherName {
        std::string name;
        HMODULE expected;
    };
    const OtherName others[] = {
        { "slave_in_test.dll", host.SlaveModule() },
        { host.SlavePath(), host.SlaveModule() },
        { "kernel32.dll", GetModuleHandleA("kernel32.dll") },
        { "in_test.dl", nullptr },
        { "in_test.dll.dll", nullptr },
        { "in_tes", nullptr },
        { "C:\\Elsewhere\\in_test.dll", nullptr },
    };
    for (const OtherName &other : others) {
        SCOPED_TRACE(other.name);
        EXPECT_EQ(system->GetModuleHandleA(other.name.c_str()), other.expected);
        EXPECT_EQ(system->GetModuleHandleW(Wide(other.name).c_str()), other.expected);
    }
    EXPECT_EQ(system->GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
    EXPECT_EQ(system->GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
    // By address, GetModuleHandleEx finds the module that holds it.
    HMODULE byAddress = nullptr;
    EXPECT_TRUE(system->GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                           reinterpret_cast<LPCWSTR>(host.Module()), &byAddress));
    EXPECT_EQ(byAddress, host.PluginModule());
    HMODULE missing = reinterpret_cast<HMODULE>(1);
    EXPECT_EQ(system->LoadLibraryA("C:\\Elsewhere\\in_test.dll"), nullptr);
    EXPECT_FALSE(system->GetModuleHandleExA(0, "in_test.dl", &missing));
    EXPECT_EQ(missing, nullptr);
}

// A load by the relay's name is a load of the slave: unbalanced, it keeps
// the slave (not the relay) loaded after Quit, and the slave's own
// FreeLibrary lets it go.  While the slave stays, its own name goes on
// finding it, as without the relay.
TEST_F(SlaveOwnName, ALoadByTheRelaysNameIsALoadOfTheSlave)
{
    HMODULE slave = host.SlaveModule();
    ASSERT_EQ(system->LoadLibraryA("in_test.dll"), slave);
    HMODULE pinned = nullptr;
    ASSERT_TRUE(system->GetModuleHandleExA(0, "IN_TEST", &pinned));
    ASSERT_EQ(pinned, slave);

    host.Quit();
    ASSERT_EQ(host.SlaveModule(), slave) << "two loads of the slave were left";
    EXPECT_EQ(system->GetModuleHandleA("in_test.dll"), slave)
        << "after Quit the slave's lookups answer as without the relay";
    EXPECT_TRUE(system->FreeLibrary(slave));
    EXPECT_EQ(host.SlaveModule(), slave);
    FreeLibrary(slave);
    EXPECT_EQ(host.SlaveModule(), nullptr);
}

TEST_F(SlaveOwnName, TheModuleItsNameFindsHoldsItsOwnStringAndDialog)
{
    char text[128] = "";
    HMODULE found = system->GetModuleHandleA("in_test.dll");
    EXPECT_GT(system->LoadOwnString(found, text, sizeof text), 0);
    EXPECT_STREQ(text, SLAVE_STRING_TEXT);
    EXPECT_EQ(system->OpenOwnDialog(found), SLAVE_DIALOG_RESULT);

    HMODULE loaded = system->LoadLibraryW(L"in_test.dll");
    text[0] = '\0';
    EXPECT_GT(system->LoadOwnString(loaded, text, sizeof text), 0);
    EXPECT_STREQ(text, SLAVE_STRING_TEXT);
    EXPECT_EQ(system->OpenOwnDialog(loaded), SLAVE_DIALOG_RESULT);
    system->FreeLibrary(loaded);

    // What the relay's own module would have given it.
    EXPECT_EQ(system->LoadOwnString(host.PluginModule(), text, sizeof text), 0);
    EXPECT_EQ(system->OpenOwnDialog(host.PluginModule()), -1);
}

TEST_F(SlaveOwnName, GetModuleFileNameNamesTheSlavesRealFile)
{
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    HMODULE found = system->GetModuleHandleA("in_test.dll");
    EXPECT_EQ(ModuleFileName(system, found), host.SlavePath());
    EXPECT_EQ(ModuleFileNameW(system, found), host.SlavePath());
    EXPECT_EQ(ModuleFileNameW(system, script->module->hDllInstance), host.SlavePath());
    EXPECT_EQ(ModuleFileName(system, host.PluginModule()), host.PluginPath());
}

// The test host stands for the player, and a copy of the same slave that
// it loads itself stands for any other module: both find the relay by
// its name, as without the change.  (By its bare name the system finds
// the first module of that name: in a process where an earlier copy of
// the relay stayed loaded for a slave that stayed, that copy.)
TEST_F(SlaveOwnName, OtherModulesStillFindTheRelayByItsName)
{
    HMODULE byName = GetModuleHandleA("in_test.dll");
    char byNameFile[MAX_PATH] = "";
    GetModuleFileNameA(byName, byNameFile, MAX_PATH);
    EXPECT_NE(byName, host.SlaveModule());
    const char *byNameFileName = strrchr(byNameFile, '\\');
    EXPECT_STREQ(byNameFileName ? byNameFileName + 1 : byNameFile, "in_test.dll") << "a copy of the relay";
    EXPECT_EQ(GetModuleHandleW(Wide(host.PluginPath()).c_str()), host.PluginModule());

    std::string bystanderPath = host.Folder() + "bystander.dll";
    ASSERT_TRUE(CopyFileW(Wide(testhost::ProgramFolder() + "slave_script.dll").c_str(),
                          Wide(bystanderPath).c_str(), TRUE));
    HMODULE bystander = LoadLibraryW(Wide(bystanderPath).c_str());
    ASSERT_NE(bystander, nullptr);
    const SlaveSystem *bystanding = SystemIn(bystander);
    ASSERT_NE(bystanding, nullptr);
    EXPECT_EQ(bystanding->GetModuleHandleA("in_test.dll"), byName);
    EXPECT_EQ(bystanding->GetModuleHandleW(Wide(host.PluginPath()).c_str()), host.PluginModule());
    HMODULE loaded = bystanding->LoadLibraryW(L"in_test");
    EXPECT_NE(loaded, nullptr);
    EXPECT_NE(loaded, host.SlaveModule()) << "a copy of the relay";
    if (loaded)
        bystanding->FreeLibrary(loaded);
    FreeLibrary(bystander);
    EXPECT_EQ(system->GetModuleHandleA("in_test.dll"), host.SlaveModule());
}

// Builds that import the module lookups from the library loader's API set,
// or from kernelbase, are treated alike.
class SlaveOwnNameImportedFrom : public ::testing::TestWithParam<const char *> {};

TEST_P(SlaveOwnNameImportedFrom, FindsTheSlaveAllTheSame)
{
    std::string slaveBinary = GetParam();
    std::string dll = slaveBinary == "slave_apiset.dll" ? "api-ms-win-core-libraryloader-l1-2-0.dll"
                                                         : "kernelbase.dll";
    if (GetFileAttributesW(Wide(testhost::ProgramFolder() + slaveBinary).c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << slaveBinary << " is not built by this toolchain";
    PluginHost host("in_test.dll", slaveBinary);
    ASSERT_TRUE(Started(host));
    const SlaveSystem *system = SystemOf(host);
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(ImportsFrom(host.SlaveModule(), dll)) << "the slave imports its lookups from " << dll;
    for (const Lookup &lookup : Lookups) {
        SCOPED_TRACE(lookup.name);
        EXPECT_EQ(lookup.find(system, "in_test.dll"), host.SlaveModule());
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, SlaveOwnNameImportedFrom,
                         ::testing::Values("slave_apiset.dll", "slave_kernelbase.dll"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param) == "slave_apiset.dll" ? "ApiSet" : "KernelBase";
                         });

// The slave stays loaded through the runs by a reference of the test's
// own: each entry redirects its imports, and after each Quit they stay
// the relay's (which stays loaded for them), so the slave's own name still
// finds the slave, as without the relay.
TEST(SlaveOwnNameRuns, EachRunRedirectsTheSlavesImportsAndTheyStayWhileTheSlaveStays)
{
    PluginHost host;
    PreloadedSlave preloaded(host);
    HMODULE slave = GetModuleHandleW(Wide(host.SlavePath()).c_str());
    ASSERT_NE(slave, nullptr);
    const SlaveSystem *system = SystemIn(slave);
    std::vector<DWORD> asLoaded = SlotValues(slave);
    ASSERT_EQ(asLoaded.size(), sizeof RedirectedFunctions / sizeof *RedirectedFunctions)
        << "the slave imports each of the functions once";

    ASSERT_TRUE(Started(host));
    In_Module *module = host.Module();
    GetInModuleFunction entry = reinterpret_cast<GetInModuleFunction>(
        reinterpret_cast<void *>(GetProcAddress(host.PluginModule(), "winampGetInModule2")));
    ASSERT_NE(entry, nullptr);
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        if (run > 0) {
            ASSERT_EQ(entry(), module);
            module->hMainWindow = host.MainWindow();
            module->Init();
        }
        std::vector<DWORD> redirected = SlotValues(slave);
        ASSERT_EQ(redirected.size(), asLoaded.size());
        for (size_t i = 0; i < asLoaded.size(); i++)
            EXPECT_NE(redirected[i], asLoaded[i]) << RedirectedFunctions[i];
        EXPECT_EQ(system->GetModuleHandleA("in_test.dll"), slave);
        if (run < 2)
            module->Quit();
        else
            host.Quit();
        EXPECT_EQ(SlotValues(slave), redirected);
        EXPECT_EQ(system->GetModuleHandleA("in_test.dll"), slave);
    }
}

// A player that unloads the relay without Quit leaves the slave loaded (the
// relay never freed it): its imports are the loader's again, not the
// unloaded relay's.
TEST(SlaveOwnNameRuns, AnUnloadWithoutQuitGivesTheSlavesImportsBack)
{
    PluginHost host;
    PreloadedSlave preloaded(host);
    HMODULE slave = GetModuleHandleW(Wide(host.SlavePath()).c_str());
    ASSERT_NE(slave, nullptr);
    std::vector<DWORD> asLoaded = SlotValues(slave);
    ASSERT_TRUE(Started(host));
    ASSERT_NE(SlotValues(slave), asLoaded);
    host.Unload();
    ASSERT_EQ(GetModuleHandleW(Wide(host.PluginPath()).c_str()), nullptr) << "the relay is unloaded";
    EXPECT_EQ(SlotValues(slave), asLoaded);
    EXPECT_EQ(SystemIn(slave)->GetModuleHandleA("in_test.dll"), GetModuleHandleA("in_test.dll"))
        << "the system's answer (none, or an earlier copy of the relay that stayed loaded)";
    FreeLibrary(slave);   // the relay's reference, left behind
}
