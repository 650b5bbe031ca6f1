// What a player and a publisher can trust SETUP.exe for, under Wine: its
// headers (imports only from DLLs that Windows always takes from its system
// folder, ASLR and DEP, nothing of the build's time or machine), and that a
// folder full of files named like system DLLs (a Downloads folder) lends it
// none of them while it shows its window and runs the update.
//
// Environment (Wine paths): YB_SETUP_EXE, the built SETUP.exe; YB_MARKER_DLL,
// the planted marker DLL; YB_PROBE_EXE, dll_probe.exe; YB_GAME_DIR, the game
// files that SETUP.exe carries. A test whose file is not given is skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Driver.h"
#include "WindowsFiles.h"

namespace {

std::string Environment(const char* name)
{
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? value : "";
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Join(const std::vector<std::string>& items, const char* separator = ", ")
{
    std::string joined;
    for (const auto& item : items) joined += (joined.empty() ? "" : separator) + item;
    return joined;
}

//--- The executable's headers, read from its file

// A 32-bit PE file as it lies on disk. Raises std::runtime_error on anything
// that is not one, or a reference that leads outside the file.
class PeFile {
public:
    explicit PeFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const auto& dos = Read<IMAGE_DOS_HEADER>(0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
        ntOffset_ = static_cast<std::size_t>(dos.e_lfanew);
        if (Read<IMAGE_NT_HEADERS32>(ntOffset_).Signature != IMAGE_NT_SIGNATURE ||
            Headers().OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
            throw std::runtime_error("no 32-bit PE header");
    }

    const IMAGE_NT_HEADERS32& Headers() const { return Read<IMAGE_NT_HEADERS32>(ntOffset_); }
    IMAGE_DATA_DIRECTORY Directory(int index) const
    {
        const auto& optional = Headers().OptionalHeader;
        if (static_cast<DWORD>(index) >= optional.NumberOfRvaAndSizes) return {};
        return optional.DataDirectory[index];
    }

    // The file offset of a relative virtual address.
    std::size_t Offset(DWORD rva) const
    {
        const auto& headers = Headers();
        const std::size_t first = ntOffset_ + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                  headers.FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < headers.FileHeader.NumberOfSections; ++i) {
            const auto& section = Read<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER));
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
                return section.PointerToRawData + (rva - section.VirtualAddress);
        }
        throw std::runtime_error("address " + std::to_string(rva) + " lies in no section");
    }

    template <class T>
    const T& Read(std::size_t offset) const
    {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
            throw std::runtime_error("reference past the end of the file");
        return *reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    std::string String(DWORD rva) const
    {
        const std::size_t offset = Offset(rva);
        const auto end = std::find(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes_.end(), '\0');
        if (end == bytes_.end()) throw std::runtime_error("unterminated name");
        return {bytes_.begin() + static_cast<std::ptrdiff_t>(offset), end};
    }

    struct Import {
        std::string dll;
        std::vector<std::string> functions;  // by name; "#n" for an ordinal
    };

    std::vector<Import> Imports() const
    {
        std::vector<Import> imports;
        const IMAGE_DATA_DIRECTORY directory = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
        if (directory.Size == 0) return imports;
        for (std::size_t at = Offset(directory.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto& descriptor = Read<IMAGE_IMPORT_DESCRIPTOR>(at);
            if (descriptor.Name == 0) break;
            Import import{String(descriptor.Name), {}};
            const DWORD thunks = descriptor.OriginalFirstThunk ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
            for (std::size_t t = Offset(thunks);; t += sizeof(IMAGE_THUNK_DATA32)) {
                const DWORD entry = Read<IMAGE_THUNK_DATA32>(t).u1.AddressOfData;
                if (entry == 0) break;
                if (IMAGE_SNAP_BY_ORDINAL32(entry)) {
                    std::string ordinal = "#";
                    ordinal += std::to_string(IMAGE_ORDINAL32(entry));
                    import.functions.push_back(ordinal);
                } else {
                    import.functions.push_back(String(entry + offsetof(IMAGE_IMPORT_BY_NAME, Name)));
                }
            }
            imports.push_back(std::move(import));
        }
        return imports;
    }

private:
    std::vector<char> bytes_;
    std::size_t ntOffset_ = 0;
};

// DLLs that Windows maps from its system folder whatever the process's search
// order (the KnownDLLs, and the C runtime that they load): planting a file of
// one of these names in a program's folder changes nothing.
const std::set<std::string> kSystemFolderDlls = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll",
    "ole32.dll",    "oleaut32.dll", "comdlg32.dll", "shlwapi.dll", "imm32.dll", "ws2_32.dll",
};

class SetupHeaders : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = Environment("YB_SETUP_EXE");
        if (path.empty()) GTEST_SKIP() << "YB_SETUP_EXE not set";
        pe_ = std::make_unique<PeFile>(path);
    }

    std::unique_ptr<PeFile> pe_;
};

TEST_F(SetupHeaders, ImportOnlyFromDllsThatComeFromTheSystemFolder)
{
    std::vector<std::string> dlls, others;
    for (const auto& import : pe_->Imports()) {
        dlls.push_back(import.dll);
        if (!kSystemFolderDlls.contains(Lower(import.dll))) others.push_back(import.dll);
    }
    EXPECT_TRUE(others.empty()) << "imports from " << Join(others) << " (all: " << Join(dlls) << ")";
    EXPECT_NE(std::find_if(dlls.begin(), dlls.end(), [](const auto& dll) { return Lower(dll) == "kernel32.dll"; }),
              dlls.end())
        << "no kernel32.dll among " << Join(dlls);
    // Nothing loaded later by the loader on the program's behalf.
    EXPECT_EQ(pe_->Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u) << "delay-load imports";
    EXPECT_EQ(pe_->Directory(IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT).Size, 0u) << "bound imports";
}

TEST_F(SetupHeaders, LookUpTheSearchRestrictionAtRunTimeSoThatOlderSystemsStillStart)
{
    std::vector<std::string> kernel32;
    for (const auto& import : pe_->Imports())
        if (Lower(import.dll) == "kernel32.dll") kernel32 = import.functions;
    ASSERT_NE(std::find(kernel32.begin(), kernel32.end(), "GetProcAddress"), kernel32.end())
        << "kernel32 functions: " << Join(kernel32);
    for (const char* later : {"SetDefaultDllDirectories", "SetSearchPathMode", "SetDllDirectoryA", "SetDllDirectoryW",
                              "AddDllDirectory"}) {
        EXPECT_EQ(std::find(kernel32.begin(), kernel32.end(), later), kernel32.end()) << later << " is imported";
    }
}

TEST_F(SetupHeaders, KeepAslrAndDep)
{
    const auto& headers = pe_->Headers();
    const WORD flags = headers.OptionalHeader.DllCharacteristics;
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) << "no DYNAMIC_BASE";
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) << "no NX_COMPAT";
    // A movable image needs its relocations.
    EXPECT_FALSE(headers.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) << "relocations stripped";
    EXPECT_GT(pe_->Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0u) << "no relocations";
}

TEST_F(SetupHeaders, CarryNoTimeOfTheBuildAndNoDebugInformation)
{
    EXPECT_EQ(pe_->Headers().FileHeader.TimeDateStamp, 0u) << "link time in the file header";
    EXPECT_EQ(pe_->Directory(IMAGE_DIRECTORY_ENTRY_DEBUG).Size, 0u) << "a debug directory (names a path)";
    const IMAGE_DATA_DIRECTORY resources = pe_->Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE);
    ASSERT_GT(resources.Size, 0u);
    EXPECT_EQ(pe_->Read<IMAGE_RESOURCE_DIRECTORY>(pe_->Offset(resources.VirtualAddress)).TimeDateStamp, 0u)
        << "a time in the resource directory";
}

//--- Planted DLLs

// Named like DLLs that a process on Windows, or a system DLL on its behalf,
// loads by name when it needs them, and like the toolchain's runtime DLLs.
const std::vector<std::string> kPlantedNames = {
    "version.dll", "uxtheme.dll", "dwmapi.dll", "cryptbase.dll", "comctl32.dll",
    "libgcc_s_dw2-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll",
};

// Wine's own user32 imports version.dll (Windows' does not): a program with
// windows loads it as its process starts, before any code of its own runs,
// from the program's folder once Wine is told to prefer such files. So
// SETUP.exe is tested with the other names; the probe, which does not load
// user32, covers version.dll.
std::vector<std::string> SetupPlantedNames()
{
    std::vector<std::string> names;
    std::copy_if(kPlantedNames.begin(), kPlantedNames.end(), std::back_inserter(names),
                 [](const std::string& name) { return name != "version.dll"; });
    return names;
}

// A fresh folder that holds a marker DLL under each of `names`, and the
// programs copied into it; removed with everything in it at the end.
class PlantFolder {
public:
    PlantFolder(const std::string& markerDll, const std::vector<std::string>& names)
        : folder_("downloads", std::to_string(++count_)), path_(folder_.AnsiPath()), names_(names)
    {
        path_.pop_back();  // no separator at the end
        for (const auto& name : names_) Copy(markerDll, name);
    }
    PlantFolder(const PlantFolder&) = delete;
    PlantFolder& operator=(const PlantFolder&) = delete;

    const std::string& Path() const { return path_; }

    // Copies `file` into the folder as `name`; returns its new path.
    std::string Copy(const std::string& file, const std::string& name)
    {
        const std::string target = path_ + "\\" + name;
        if (!CopyFileA(file.c_str(), target.c_str(), FALSE)) throw std::runtime_error("cannot copy " + file);
        return target;
    }

    // The planted names that some process loaded, each with that process.
    std::vector<std::string> Loaded() const
    {
        std::vector<std::string> loaded;
        for (const auto& name : names_) {
            std::ifstream marker(MarkerOf(name), std::ios::binary);
            if (!marker) continue;
            const std::string by{std::istreambuf_iterator<char>(marker), std::istreambuf_iterator<char>()};
            loaded.push_back(name + " (by " + by + ")");
        }
        return loaded;
    }

private:
    std::string MarkerOf(const std::string& name) const { return path_ + "\\" + name + ".loaded"; }

    static inline int count_ = 0;
    ScratchDirectory folder_;
    std::string path_;
    std::vector<std::string> names_;
};

// While it lives, Wine prefers a DLL file that it finds by the search to its
// own built-in DLL of that name, for each of `names`, in processes of the
// executable `program` (a file name): without that it never looks at the
// planted files, and loads its built-in DLL even when a file of that name
// lies first in the search. The overrides go into Wine's per-program
// registry settings before the program starts. Its WINEDLLOVERRIDES variable
// would not reach the program: Wine reads it from the host environment, which
// a program started from here inherits from the test's own start, not from
// the environment that the test passes on.
class PreferPlantedCopies {
public:
    PreferPlantedCopies(const std::string& program, const std::vector<std::string>& names)
        : key_("Software\\Wine\\AppDefaults\\" + program)
    {
        HKEY overrides = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, (key_ + "\\DllOverrides").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &overrides, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create the DLL overrides of " + program);
        static const char kNativeFirst[] = "native,builtin";
        for (const auto& name : names) {
            const std::string module = name.substr(0, name.size() - 4);  // without ".dll"
            RegSetValueExA(overrides, module.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kNativeFirst),
                           sizeof kNativeFirst);
        }
        RegCloseKey(overrides);
    }
    PreferPlantedCopies(const PreferPlantedCopies&) = delete;
    PreferPlantedCopies& operator=(const PreferPlantedCopies&) = delete;
    ~PreferPlantedCopies() { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }

private:
    std::string key_;
};

// Programs started while it lives run in `folder` as their current folder,
// as from a file manager showing that folder.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder)
    {
        GetCurrentDirectoryA(MAX_PATH, saved_);
        SetCurrentDirectoryA(folder.c_str());
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder() { SetCurrentDirectoryA(saved_); }

private:
    char saved_[MAX_PATH] = {};
};

class PlantedDlls : public testing::Test {
protected:
    void SetUp() override
    {
        marker_ = Environment("YB_MARKER_DLL");
        if (marker_.empty()) GTEST_SKIP() << "YB_MARKER_DLL not set";
    }

    std::string marker_;
};

//--- A program that loads the DLLs by name

struct ProbeCase {
    const char* name;
    std::vector<std::string> options;  // of dll_probe
    bool planted;                      // whether it loads the planted copies
};

class ProbeLoad : public PlantedDlls, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeLoad, TakesEachDllFromWhereTheSearchSays)
{
    const std::string probe = Environment("YB_PROBE_EXE");
    if (probe.empty()) GTEST_SKIP() << "YB_PROBE_EXE not set";
    PlantFolder folder(marker_, kPlantedNames);
    const std::string copy = folder.Copy(probe, "dll_probe.exe");
    std::string commandLine = '"' + copy + '"';
    for (const auto& arg : GetParam().options) commandLine += ' ' + arg;
    for (const auto& name : kPlantedNames) commandLine += ' ' + name;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const PreferPlantedCopies prefer("dll_probe.exe", kPlantedNames);
    {
        const CurrentFolder current(folder.Path());
        ASSERT_TRUE(CreateProcessA(copy.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &info))
            << "error " << GetLastError();
    }
    const DWORD waited = WaitForSingleObject(info.hProcess, gui::kWaitMs);
    DWORD code = 255;
    GetExitCodeProcess(info.hProcess, &code);
    if (waited != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 255);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "dll_probe did not end";
    EXPECT_EQ(code, 0u);

    const std::vector<std::string> loaded = folder.Loaded();
    if (GetParam().planted) {
        // The planting is seen: a by-name load from this folder takes the copy
        // beside the program, for every name.
        EXPECT_EQ(loaded.size(), kPlantedNames.size()) << "loaded: " << Join(loaded);
    } else {
        EXPECT_TRUE(loaded.empty()) << "loaded: " << Join(loaded);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, ProbeLoad,
    testing::Values(ProbeCase{"PlainLoadLibrary", {}, true},
                    ProbeCase{"LoadLibraryAfterRestrictDllSearch", {"--restrict"}, false},
                    ProbeCase{"LoadSystemLibrary", {"--system"}, false}),
    [](const testing::TestParamInfo<ProbeCase>& row) { return std::string(row.param.name); });

//--- SETUP.exe in a folder of planted DLLs

const std::string kFormCaption = "アップデーター";
const std::string kStartCaption = "アップデート開始";
const std::string kDoneCaption = "情報";
const std::string kDoneText = "アップデート完了しました";
const char kMakerKey[] = "Software\\ORVIK";
const char kGameKey[] = "Software\\ORVIK\\KALDRA-NIMWEN";
const char* const kGameFiles[] = {"md_scr2.mbl", "KALDRA_NIMWEN.EXE", "_config.med"};

// An empty game folder that the registry names as the installed game's;
// both gone at the end.
class GameFolder {
public:
    GameFolder() : folder_("game", "folder"), path_(folder_.AnsiPath())
    {
        path_.pop_back();  // no separator at the end
        RegDeleteTreeA(HKEY_CURRENT_USER, kMakerKey);
        HKEY key = nullptr;
        const std::string value = path_ + "\\";
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kGameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
                ERROR_SUCCESS ||
            RegSetValueExA(key, "GameDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
            throw std::runtime_error("cannot set GameDir");
        RegCloseKey(key);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;
    ~GameFolder() { RegDeleteTreeA(HKEY_CURRENT_USER, kMakerKey); }

    std::string File(const char* name) const { return path_ + "\\" + name; }

private:
    ScratchDirectory folder_;
    std::string path_;
};

TEST_F(PlantedDlls, SetupLoadsNoneOfThemWhileItShowsItsWindowAndUpdatesTheGame)
{
    const std::string setup = Environment("YB_SETUP_EXE");
    if (setup.empty()) GTEST_SKIP() << "YB_SETUP_EXE not set";
    const std::vector<std::string> names = SetupPlantedNames();
    PlantFolder folder(marker_, names);
    const std::string copy = folder.Copy(setup, "SETUP.exe");
    const GameFolder game;

    const PreferPlantedCopies prefer("SETUP.exe", names);
    std::unique_ptr<gui::Program> program;
    {
        const CurrentFolder current(folder.Path());
        program = std::make_unique<gui::Program>(copy);
    }
    HWND form = nullptr;
    gui::WaitUntil([&] {
        form = gui::FindVisible(program->Id(), kFormCaption);
        return form != nullptr || !program->Running();
    });
    ASSERT_NE(form, nullptr) << "the updater window did not appear; loaded: " << Join(folder.Loaded());
    const HWND start = gui::FindChild(form, kStartCaption);
    ASSERT_NE(start, nullptr);
    gui::ClickCentre(start);

    HWND done = nullptr;
    gui::WaitUntil([&] {
        done = gui::FindMessageBox(program->Id(), kDoneCaption);
        return done != nullptr || !program->Running();
    });
    ASSERT_NE(done, nullptr) << "no completion dialog; loaded: " << Join(folder.Loaded());
    EXPECT_EQ(gui::MessageText(done), kDoneText) << gui::Utf8(gui::MessageText(done));
    const auto buttons = gui::VisibleButtons(done);
    ASSERT_EQ(buttons.size(), 1u);
    gui::ClickCentre(buttons[0]);
    EXPECT_EQ(program->WaitForExit(), 0u);

    EXPECT_TRUE(folder.Loaded().empty()) << "loaded: " << Join(folder.Loaded());
    const std::string shipped = Environment("YB_GAME_DIR");
    for (const char* file : kGameFiles) {
        const std::optional<std::uint64_t> size = FileSize(game.File(file));
        EXPECT_TRUE(size) << file << " was not written";
        if (!shipped.empty()) {
            EXPECT_EQ(size, FileSize(shipped + "\\" + file)) << file;
        }
    }
}

}  // namespace
