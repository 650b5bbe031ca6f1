// The update run's fixture (UpdateRun.h): the game folder it makes, the
// run it watches from the click on, and what it expects the run to show.
#include "UpdateRun.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Screen.h"

namespace suite {

namespace {

Names Sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

//--- What the program writes

// An old version of a game file, `size` bytes long: the new version (cut,
// or with a tail) with one byte in every 4096 changed, as a previous release
// would mostly agree with the new one.
Bytes OldVersion(const Bytes& current, std::size_t size)
{
    Bytes old(size, 'O');
    std::copy_n(current.begin(), std::min(size, current.size()), old.begin());
    for (std::size_t i = 0; i < size; i += 4096) old[i] = std::uint8_t(~old[i]);
    return old;
}

FILETIME DaysFromNow(int days)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart += std::uint64_t(days) * 24 * 3600 * 10'000'000;
    return {t.LowPart, t.HighPart};
}

// Which version of the game file `name` the bytes are, in words.
std::string VersionOf(const std::optional<Bytes>& bytes, const Bytes& current, const Bytes& old)
{
    if (!bytes) return "unreadable or missing";
    if (*bytes == current) return kNew;
    if (*bytes == old) return kOld;
    return std::to_string(bytes->size()) + " bytes of neither version";
}

//--- The buttons as drawn

// How a button's caption is drawn: the pixels inside its frame in the text
// colour of an enabled button, and in the grey of a disabled one.
struct CaptionLook {
    int text = 0, grey = 0;
    bool Enabled() const { return text > 0; }
    bool Disabled() const { return text == 0 && grey > 0; }
};

CaptionLook LookAt(HWND button)
{
    RECT r = gui::WindowRect(button);
    InflateRect(&r, -4, -4);  // inside the frame and its shadows
    const auto shot = gui::ScreenImage::Capture(r);
    const COLORREF text = GetSysColor(COLOR_BTNTEXT), grey = GetSysColor(COLOR_GRAYTEXT);
    auto is = [](gui::Rgb p, COLORREF c) { return RGB(p.r, p.g, p.b) == c; };
    CaptionLook look;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) {
            look.text += is(shot.At(x, y), text);
            look.grey += is(shot.At(x, y), grey);
        }
    return look;
}

// The icon `box` shows, once it shows `expected` (it may still be drawing
// it when it first appears) or after a few seconds.
std::string IconOf(HWND box, gui::BoxIcon expected)
{
    gui::BoxIcon shown = gui::BoxIcon::None;
    gui::WaitUntil([&] { return (shown = gui::IconShown(box)) == expected; }, 5000);
    return gui::Describe(shown);
}

//--- Watching the run

// One look at the game folder: whether a staged file of the run
// ("~SETUP-new-*") is there, and which game files the run has replaced so far.
// The old versions are dated a year ahead: a file dated before
// `replacedBefore` has been written anew.
struct FolderLook {
    bool writing = false;
    Names replaced;  // in the order of kGameFiles
};

FolderLook LookInto(const std::string& folder, const FILETIME& replacedBefore)
{
    FolderLook look;
    std::vector<bool> replaced(kGameFiles.size());
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return look;
    do {
        std::string name = found.cFileName;
        CharLowerBuffA(name.data(), DWORD(name.size()));
        if (name.starts_with("~setup-new-")) look.writing = true;
        for (std::size_t i = 0; i < kGameFiles.size(); ++i)
            if (found.cFileName == kGameFiles[i] && CompareFileTime(&found.ftLastWriteTime, &replacedBefore) < 0)
                replaced[i] = true;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (std::size_t i = 0; i < kGameFiles.size(); ++i)
        if (replaced[i]) look.replaced.push_back(kGameFiles[i]);
    return look;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Watches, as closely as it can, from just after the click until the program
// shows a message box (or ends, or kWaitMs pass).
RunSeen WatchRun(gui::Program& program, Watcher& watcher, const std::string& folder,
                 const FILETIME& replacedBefore, HWND start, HWND exit)
{
    RunSeen seen;
    const std::size_t known = watcher.Boxes().size();
    LARGE_INTEGER clicked, now;
    QueryPerformanceCounter(&clicked);
    for (;;) {
        const FolderLook before = LookInto(folder, replacedBefore);
        if (before.writing) {
            const bool enabled = IsWindowEnabled(start) || IsWindowEnabled(exit);
            const bool drawnEnabled = LookAt(start).Enabled() || LookAt(exit).Enabled();
            if (LookInto(folder, replacedBefore).writing) {
                ++seen.whileWriting;
                seen.enabledWhileWriting += enabled;
                seen.drawnEnabledWhileWriting += drawnEnabled;
            }
        }
        if (!std::equal(before.replaced.begin(), before.replaced.end(), kGameFiles.begin()) &&
            seen.orderFault.empty())
            seen.orderFault = "replaced so far: " + JoinUtf8(before.replaced);
        watcher.Look();
        QueryPerformanceCounter(&now);
        if (watcher.Boxes().size() > known || !program.Running() || Milliseconds(clicked, now) > gui::kWaitMs)
            break;
    }
    seen.clickToBoxMs = Milliseconds(clicked, now);
    if (watcher.Boxes().size() > known) seen.box = watcher.Boxes()[known];
    return seen;
}

}  // namespace

// The unpacked game files that SETUP.exe carries, from --game-files.
const std::map<std::string, Bytes>& NewVersions()
{
    return NewVersions(TheOptions().gameFilesDir);
}

const std::map<std::string, Bytes>& NewVersions(const std::string& dir)
{
    static std::map<std::string, std::map<std::string, Bytes>> versions;
    if (auto known = versions.find(dir); known != versions.end()) return known->second;
    std::map<std::string, Bytes>& read = versions[dir];
    for (const std::string& name : kGameFiles)
        if (auto bytes = TryReadWhole(dir + "\\" + name)) read[name] = *bytes;
    return read;
}

//--- The fixture

void UpdateRun::SetUp()
{
    SetupTest::SetUp();
    ASSERT_FALSE(TheOptions().gameFilesDir.empty()) << "--game-files=DIR is needed: the files SETUP.exe carries";
    for (const std::string& name : kGameFiles)
        ASSERT_TRUE(NewVersions().count(name)) << "cannot read " << TheOptions().gameFilesDir << "\\" << name;
}

void UpdateRun::UseSetup(const std::string& setupExe, const std::string& gameFilesDir)
{
    setupExe_ = setupExe;
    gameFilesDir_ = gameFilesDir;
    for (const std::string& name : kGameFiles)
        ASSERT_TRUE(New().count(name)) << "cannot read " << gameFilesDir << "\\" << name;
}

const std::map<std::string, Bytes>& UpdateRun::New() const
{
    return gameFilesDir_.empty() ? NewVersions() : NewVersions(gameFilesDir_);
}

void UpdateRun::TearDown()
{
    SetupTest::TearDown();  // no copy of the program holds a file any more
    scratch_.reset();
}

std::string UpdateRun::MakeGameFolder(const std::string& name, std::size_t largest, const std::string& inside)
{
    scratch_ = inside.empty() ? std::make_unique<ScratchDirectory>(
                                    "update", testing::UnitTest::GetInstance()->current_test_info()->name())
                              : std::make_unique<ScratchDirectory>(Wide(inside));
    const std::string folder = ScratchPath() + name;
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
        ADD_FAILURE() << "cannot make the game folder " << gui::Utf8(folder);
        return folder;
    }
    const FILETIME future = DaysFromNow(365);  // newer than anything the run writes
    replacedBefore_ = DaysFromNow(1);
    for (const std::string& file : kGameFiles) {
        const Bytes& current = New().at(file);
        old_[file] = OldVersion(current, std::min(current.size() + 4096, largest));
        WriteWhole(folder + "\\" + file, old_[file], future);
    }
    return folder;
}

std::string UpdateRun::VersionIn(const std::string& folder, const std::string& name) const
{
    return VersionIn(Wide(folder), name);
}

std::string UpdateRun::VersionIn(const std::wstring& folder, const std::string& name) const
{
    return VersionOf(TryReadWhole(folder + L"\\" + Wide(name)), New().at(name), old_.at(name));
}

std::string UpdateRun::VersionThrough(HANDLE file, const std::string& name) const
{
    return VersionOf(ReadAll(file), New().at(name), old_.at(name));
}

void UpdateRun::ExpectGameFiles(const std::string& folder, const std::string& scr2, const std::string& exe,
                                const std::string& cfg)
{
    EXPECT_EQ(VersionIn(folder, kScr2), scr2) << kScr2;
    EXPECT_EQ(VersionIn(folder, kExe), exe) << kExe;
    EXPECT_EQ(VersionIn(folder, kCfg), cfg) << kCfg;
    EXPECT_EQ(Listing(folder), Sorted(kGameFiles))
        << "in " << gui::Utf8(folder) << ": " << JoinUtf8(Listing(folder));
}

Window UpdateRun::StartWith(const RegistryState& gameDir)
{
    Window window;
    if (!Prepare(gameDir)) {
        ADD_FAILURE() << "cannot set GameDir";
        return window;
    }
    gui::Program& program = setupExe_.empty() ? Start() : Start(setupExe_);
    program_ = &program;
    watcher_ = std::make_unique<Watcher>(program);
    window.form = watcher_->WaitForForm();
    if (!window.form) return window;
    window.start = gui::FindChild(window.form, kStartCaption);
    window.exit = gui::FindChild(window.form, kExitCaption);
    if (!window.start || !window.exit || !WaitUntilReady(window)) window.form = nullptr;
    return window;
}

bool UpdateRun::WaitUntilReady(const Window& window)
{
    return gui::WaitUntil([&] { return LookAt(window.start).Enabled() && LookAt(window.exit).Enabled(); },
                          5000) &&
           IsWindowEnabled(window.start) && IsWindowEnabled(window.exit);
}

RunSeen UpdateRun::ClickStart(const Window& window, const std::string& folder)
{
    gui::ClickCentre(window.start);
    RunSeen seen = WatchRun(*program_, *watcher_, folder, replacedBefore_, window.start, window.exit);
    EXPECT_EQ(seen.orderFault, "") << "the game files were not replaced in the order " << JoinUtf8(kGameFiles);
    return seen;
}

void UpdateRun::ExpectErrorThenClose(const Window& window, HWND box, const std::string& text)
{
    ExpectBox(box, kErrorCaption, text, true);
    if (!box) return;
    EXPECT_EQ(IconOf(box, gui::BoxIcon::Error), gui::Describe(gui::BoxIcon::Error));
    SaveShot("error", box);
    Dismiss(box);
    ASSERT_TRUE(gui::WaitUntil([&] { return !IsWindowVisible(box) || !IsWindow(box); }))
        << "the error display did not go";

    ASSERT_TRUE(gui::WaitUntil([&] { return GetForegroundWindow() == window.form; }, 5000))
        << "the updater window did not come back";
    EXPECT_TRUE(IsWindowEnabled(window.form));
    EXPECT_FALSE(IsWindowEnabled(window.start)) << "アップデート開始 is enabled again after the error";
    EXPECT_FALSE(IsWindowEnabled(window.exit)) << "終了 is enabled again after the error";
    gui::WaitUntil([&] { return LookAt(window.start).Disabled() && LookAt(window.exit).Disabled(); }, 5000);
    EXPECT_TRUE(LookAt(window.start).Disabled() && LookAt(window.exit).Disabled())
        << "the buttons are not drawn disabled after the error";
    SaveShot("after-error", window.form);

    const auto closeBox = gui::CloseBoxCentre(window.form);
    ASSERT_TRUE(closeBox) << "the window has no close box";
    gui::ClickAt(*closeBox);
    EXPECT_EQ(watcher_->WaitForExit(), 0u);
    EXPECT_EQ(watcher_->BoxCaptions(), Names{kErrorCaption})
        << "boxes shown: " << JoinUtf8(watcher_->BoxCaptions());
}

void UpdateRun::ExpectCompletionDialog(HWND box)
{
    ExpectBox(box, kDoneCaption, kDoneText, true);
    if (!box) return;
    EXPECT_EQ(IconOf(box, gui::BoxIcon::Information), gui::Describe(gui::BoxIcon::Information));
    const auto buttons = gui::VisibleButtons(box);
    EXPECT_EQ(buttons.size() == 1 ? gui::TextOf(buttons[0]) : "(not one button)", "OK");
    const RECT r = gui::WindowRect(box);
    const int left = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    EXPECT_LE(std::abs(r.left - left), 2) << "the dialog is at x " << r.left << ", the middle is " << left;
    EXPECT_LE(std::abs(r.top - top), 2) << "the dialog is at y " << r.top << ", the middle is " << top;
}

void ExpectDisabledWhileWriting(const RunSeen& seen)
{
    EXPECT_GT(seen.whileWriting, 0) << "the run was never seen writing a payload";
    EXPECT_EQ(seen.enabledWhileWriting, 0)
        << "a button was enabled in " << seen.enabledWhileWriting << " of " << seen.whileWriting
        << " looks while a payload was written";
    EXPECT_EQ(seen.drawnEnabledWhileWriting, 0)
        << "a button was drawn enabled in " << seen.drawnEnabledWhileWriting << " of " << seen.whileWriting
        << " looks while a payload was written";
}

}  // namespace suite
