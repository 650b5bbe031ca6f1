// SETUP.exe as a person meets it on a Japanese Windows: the suite starts the
// real program, looks at what it puts on the screen (windows, texts, places,
// pixels), clicks like a user and reads the exit code. It runs in the same
// Wine prefix and on the same display as the program, and sets up the
// registry value that says where the game is installed.
//
//   gui_tests --setup=PATH_TO_SETUP.exe [--shots=DIR] [--screen=WxH]
//             [--game-files=DIR] [--small-disk=DIR] [gtest flags]
//
// --shots: where each test saves screenshots (PNG) of what it saw.
// --screen: the primary display size the run was given; checked first.
// --game-files: the unpacked game files SETUP.exe carries (the update run's
//   expected results).
// --small-disk: a directory with a small filesystem of its own, for the
//   update run on a full disk (those tests skip themselves without it).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Driver.h"
#include "Screen.h"
#include "Suite.h"

namespace {

using gui::Rgb;
using namespace suite;
using suite::PrintTo;  // found for the cases of this file

//--- What the program shows

const std::string kBadTypeText = "'GameDir' のデータ型が不正です.";

constexpr int kFormWidth = 618, kFormHeight = 291;

// Image1, in the window's client coordinates, and the banner painted into it.
constexpr int kBannerLeft = 8, kBannerTop = 8, kBannerWidth = 593, kBannerHeight = 193;
constexpr int kTextLeft = 10, kLineHeight = 16;
constexpr int kLineTops[] = {10, 50, 70, 95, 130};
// Glyphs stay inside their 16-pixel cells; rows this far from any cell are
// free of text whatever the font.
constexpr int kTextMargin = 2;

//--- The banner

int GradientBlue(int row)
{
    return (kBannerHeight - row) * 255 / kBannerHeight;
}

// Image1's place on the screen with a rim of one pixel of the window around it.
RECT BannerArea(HWND form)
{
    const POINT origin = gui::ClientOrigin(form);
    return {origin.x + kBannerLeft - 1, origin.y + kBannerTop - 1, origin.x + kBannerLeft + kBannerWidth + 1,
            origin.y + kBannerTop + kBannerHeight + 1};
}

// What is wrong with the banner in `shot` (BannerArea's pixels); empty when
// nothing is. Every pixel that no text touches has exactly its row's blue;
// each of the five lines shows white text over the gradient, with no
// background of its own; no text strays outside the lines.
std::string BannerFaults(const gui::ScreenImage& shot)
{
    auto at = [&](int x, int y) { return shot.At(x + 1, y + 1); };  // banner coordinates
    auto gradient = [](int y) { return Rgb{0, 0, std::uint8_t(GradientBlue(y))}; };
    std::string faults;
    int count = 0;
    auto fault = [&](const std::string& text) {
        if (count++ < 6) faults += "  " + text + "\n";
    };
    auto expectGradient = [&](int x, int y, const char* where) {
        if (at(x, y) != gradient(y))
            fault(std::string(where) + ": pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                  gui::Describe(at(x, y)) + ", not " + gui::Describe(gradient(y)));
    };

    for (int y = 0; y < kBannerHeight; ++y) {
        // Left of the text, and in the rows between and below the lines (with
        // a margin for the glyphs' own cells), only the gradient shows.
        const bool textFree = y < kLineTops[0] ||
                              (y >= kLineTops[0] + kLineHeight + kTextMargin && y < kLineTops[1] - kTextMargin) ||
                              y >= kLineTops[4] + kLineHeight + kTextMargin;
        for (int x = 0; x < kBannerWidth; ++x)
            if (x < kTextLeft || textFree) expectGradient(x, y, textFree ? "row without text" : "left of the text");
    }

    for (int top : kLineTops) {
        int white = 0, plain = 0, total = 0;
        for (int y = top; y < top + kLineHeight; ++y)
            for (int x = kTextLeft; x < kBannerWidth; ++x, ++total) {
                const Rgb p = at(x, y);
                if (p == gradient(y))
                    ++plain;
                else if (std::min({p.r, p.g, p.b}) >= 224)
                    ++white;
                else if (p.r == 0 && p.g == 0)
                    fault("line at " + std::to_string(top) + ": pixel " + std::to_string(x) + "," +
                          std::to_string(y) + " is " + gui::Describe(p) + ", neither text nor the gradient " +
                          gui::Describe(gradient(y)));
            }
        if (white < 40)
            fault("line at " + std::to_string(top) + ": " + std::to_string(white) + " white pixels, no text seen");
        if (plain * 2 < total)
            fault("line at " + std::to_string(top) + ": the gradient shows in only " + std::to_string(plain) +
                  " of " + std::to_string(total) + " pixels (text drawn with a background?)");
    }

    // Just outside Image1 the window's own face shows, not the banner.
    for (int y = -1; y <= kBannerHeight; ++y)
        for (int x = -1; x <= kBannerWidth; ++x) {
            const bool rim = x == -1 || y == -1 || x == kBannerWidth || y == kBannerHeight;
            const Rgb p = at(x, y);
            if (rim && p.r == 0 && p.g == 0 && p.b > 0)
                fault("the banner reaches outside Image1 at " + std::to_string(x) + "," + std::to_string(y));
        }
    if (count > 6) faults += "  ... " + std::to_string(count - 6) + " more\n";
    return faults;
}

// Waits (bounded) until the screen shows the banner right; returns the
// faults of the last look, empty when it did.
std::string WaitForBanner(HWND form, DWORD timeoutMs = 10000)
{
    std::string faults;
    gui::WaitUntil(
        [&] {
            faults = BannerFaults(gui::ScreenImage::Capture(BannerArea(form)));
            return faults.empty();
        },
        timeoutMs);
    return faults;
}

// A plain window of this program laid over an area of the screen, on top of
// everything, for as long as the object lives.
class Cover {
public:
    static constexpr Rgb kColour{255, 0, 255};

    explicit Cover(const RECT& area)
    {
        static const ATOM windowClass = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.hbrBackground = CreateSolidBrush(RGB(kColour.r, kColour.g, kColour.b));
            wc.lpszClassName = "GuiTestCover";
            return RegisterClassA(&wc);
        }();
        window_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, MAKEINTATOM(windowClass), "",
                                  WS_POPUP | WS_VISIBLE, area.left, area.top, area.right - area.left,
                                  area.bottom - area.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;
    ~Cover() { DestroyWindow(window_); }

private:
    HWND window_;  // owned
};

bool ShowsColour(POINT point, Rgb colour)
{
    const auto pixel = gui::ScreenImage::Capture({point.x, point.y, point.x + 1, point.y + 1});
    return pixel.At(0, 0) == colour;
}

// True when neither the window nor any of its children waits for a repaint.
bool FullyPainted(HWND window)
{
    if (GetUpdateRect(window, nullptr, FALSE)) return false;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (!FullyPainted(child)) return false;
    return true;
}

//--- Placement and layout

struct Placement {
    int screenWidth, screenHeight;
    int left, top;
};

// Centred on the whole primary display; the halves truncate toward zero, so a
// screen one pixel narrower than the window still puts it at 0.
constexpr Placement kPlacements[] = {
    {1024, 768, 203, 238},
    {617, 480, 0, 94},
    {600, 480, -9, 94},
};

TEST_F(SetupTest, WindowIsCentredOnThePrimaryDisplay)
{
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (const auto& screen = TheOptions().screen) {
        ASSERT_EQ(width, screen->cx) << "the display is not the size this run asked for";
        ASSERT_EQ(height, screen->cy) << "the display is not the size this run asked for";
    }
    const auto expected = std::find_if(std::begin(kPlacements), std::end(kPlacements), [&](const Placement& p) {
        return p.screenWidth == width && p.screenHeight == height;
    });
    ASSERT_NE(expected, std::end(kPlacements)) << "no expected place for a " << width << "x" << height << " screen";

    ASSERT_TRUE(Prepare(kInstalled));
    gui::Program& program = Start();
    Watcher watcher(program);
    const HWND form = watcher.WaitForForm();
    ASSERT_NE(form, nullptr) << "the updater window did not appear";

    const RECT r = gui::WindowRect(form);
    EXPECT_EQ(r.left, expected->left);
    EXPECT_EQ(r.top, expected->top);
    // The outer size as designed, unless the system holds a window to at
    // most a screen and its frame (it does on the narrow screens).
    EXPECT_EQ(r.right - r.left, std::min(kFormWidth, GetSystemMetrics(SM_CXMAXTRACK)));
    EXPECT_EQ(r.bottom - r.top, std::min(kFormHeight, GetSystemMetrics(SM_CYMAXTRACK)));
    const LONG frame = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    EXPECT_EQ(GetWindowLongA(form, GWL_STYLE) & frame, frame) << "title bar, sizeable frame and system buttons";

    // The buttons, at their designed places in the client area.
    struct ButtonPlace {
        const std::string& caption;
        RECT client;
    };
    const ButtonPlace buttons[] = {{kStartCaption, {8, 216, 8 + 113, 216 + 33}},
                                   {kExitCaption, {496, 216, 496 + 83, 216 + 33}}};
    const POINT origin = gui::ClientOrigin(form);
    for (const auto& [caption, client] : buttons) {
        const HWND button = gui::FindChild(form, caption);
        ASSERT_NE(button, nullptr) << "no button \"" << gui::Utf8(caption) << "\"";
        RECT b = gui::WindowRect(button);
        OffsetRect(&b, -origin.x, -origin.y);
        EXPECT_TRUE(EqualRect(&b, &client))
            << gui::Utf8(caption) << " is at " << b.left << "," << b.top << " size " << b.right - b.left << "x"
            << b.bottom - b.top;
        EXPECT_TRUE(IsWindowVisible(button) && IsWindowEnabled(button)) << gui::Utf8(caption);
    }

    WaitForBanner(form);  // for the screenshot; the banner's own test checks it
    SaveShot(std::to_string(width) + "x" + std::to_string(height), form);
    ExitWithButton(form, watcher);
    EXPECT_TRUE(watcher.BoxCaptions().empty()) << JoinUtf8(watcher.BoxCaptions());
}

//--- The banner

TEST_F(SetupTest, BannerIsThereOnFirstShowAndAfterRepaints)
{
    ASSERT_TRUE(Prepare(kInstalled));
    gui::Program& program = Start();
    Watcher watcher(program);
    const HWND form = watcher.WaitForForm();
    ASSERT_NE(form, nullptr) << "the updater window did not appear";

    // Nothing is clicked first: the banner is there as the window appears.
    std::string faults = WaitForBanner(form);
    EXPECT_TRUE(faults.empty()) << "when the window first showed:\n" << faults;
    SaveShot("window", form);

    // Another window laid over it, then taken away.
    const RECT banner = BannerArea(form);
    const POINT middle{(banner.left + banner.right) / 2, (banner.top + banner.bottom) / 2};
    {
        Cover cover(gui::WindowRect(form));
        ASSERT_TRUE(gui::WaitUntil([&] { return ShowsColour(middle, Cover::kColour); }, 5000))
            << "the covering window did not show";
    }
    faults = WaitForBanner(form);
    EXPECT_TRUE(faults.empty()) << "after the window was covered and uncovered:\n" << faults;

    // Wine may restore an uncovered window from its own copy of the pixels:
    // also make the program repaint everything itself, background first.
    RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    ASSERT_TRUE(gui::WaitUntil([&] { return FullyPainted(form); }, 5000)) << "the window did not repaint";
    DWORD_PTR ignored;
    SendMessageTimeoutA(form, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    faults = WaitForBanner(form);
    EXPECT_TRUE(faults.empty()) << "after a full repaint:\n" << faults;

    ExitWithButton(form, watcher);
}

//--- Not installed

struct NotInstalledCase {
    const char* name;
    RegistryState registry;
};

// Whatever the type, empty data counts as not installed, and so does text
// that ends at once in a NUL.
const NotInstalledCase kNotInstalledCases[] = {
    {"NoMakerKey", {Registry::Nothing, REG_NONE, ""}},
    {"NoGameKey", {Registry::MakerKeyOnly, REG_NONE, ""}},
    {"NoValue", {Registry::GameKeyOnly, REG_NONE, ""}},
    {"EmptySz", {Registry::Value, REG_SZ, ""}},
    {"NulOnlySz", {Registry::Value, REG_SZ, std::string(1, '\0')}},
    {"EmptyExpandSz", {Registry::Value, REG_EXPAND_SZ, ""}},
    {"EmptyBinary", {Registry::Value, REG_BINARY, ""}},
    {"EmptyDword", {Registry::Value, REG_DWORD, ""}},
};

class NotInstalled : public SetupTest, public testing::WithParamInterface<NotInstalledCase> {};

TEST_P(NotInstalled, SaysSoWithoutShowingTheWindowAndEnds)
{
    ASSERT_TRUE(Prepare(GetParam().registry));
    gui::Program& program = Start();
    Watcher watcher(program);

    const HWND box = watcher.WaitForNewBox();
    ExpectBox(box, kAbortCaption, kNotInstalledText, false);
    if (!box) return;
    SaveShot("message", box);
    Dismiss(box);

    EXPECT_EQ(watcher.WaitForExit(), 0u);
    EXPECT_FALSE(watcher.FormSeen()) << "the updater window was visible";
    EXPECT_EQ(watcher.BoxCaptions(), std::vector<std::string>{kAbortCaption})
        << "boxes shown: " << JoinUtf8(watcher.BoxCaptions());
    EXPECT_TRUE(MakerKeyExists()) << "HKEY_CURRENT_USER\\" << kMakerKey << " was not created";
}

INSTANTIATE_TEST_SUITE_P(Registry, NotInstalled, testing::ValuesIn(kNotInstalledCases), CaseName());

//--- A value of the wrong type

struct BadTypeCase {
    const char* name;
    DWORD type;
    std::string data;
};

const BadTypeCase kBadTypeCases[] = {
    {"Dword", REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
    {"MultiSz", REG_MULTI_SZ, std::string("C:\\KALDRA-NIMWEN\\\0\0", 19)},
    {"Binary", REG_BINARY, "C:\\"},
};

class BadValueType : public SetupTest, public testing::WithParamInterface<BadTypeCase> {};

TEST_P(BadValueType, ShowsTheErrorThenSaysNotInstalledAndEnds)
{
    ASSERT_TRUE(Prepare({Registry::Value, GetParam().type, GetParam().data}));
    gui::Program& program = Start();
    Watcher watcher(program);

    const HWND error = watcher.WaitForNewBox();
    ExpectBox(error, kErrorCaption, kBadTypeText, true);
    if (!error) return;
    SaveShot("error", error);
    Dismiss(error);

    const HWND abort = watcher.WaitForNewBox();
    ExpectBox(abort, kAbortCaption, kNotInstalledText, false);
    if (!abort) return;
    Dismiss(abort);

    EXPECT_EQ(watcher.WaitForExit(), 0u);
    EXPECT_FALSE(watcher.FormSeen()) << "the updater window was visible";
    EXPECT_EQ(watcher.BoxCaptions(), (std::vector<std::string>{kErrorCaption, kAbortCaption}))
        << "boxes shown: " << JoinUtf8(watcher.BoxCaptions());
}

INSTANTIATE_TEST_SUITE_P(Registry, BadValueType, testing::ValuesIn(kBadTypeCases), CaseName());

//--- Installed: the window, and the two ways out

enum class Way { ExitButton, CloseBox };

struct InstalledCase {
    const char* name;
    RegistryState registry;
    Way way;
};

// Any text counts as installed: even one space, or text with an unexpanded
// variable (the program does not expand it).
const InstalledCase kInstalledCases[] = {
    {"DirectoryByExitButton", kInstalled, Way::ExitButton},
    {"SingleSpaceByCloseBox", {Registry::Value, REG_SZ, " "}, Way::CloseBox},
    {"ExpandSzByExitButton", {Registry::Value, REG_EXPAND_SZ, std::string("%SystemDrive%\\KALDRA-NIMWEN\\\0", 29)},
     Way::ExitButton},
};

class Installed : public SetupTest, public testing::WithParamInterface<InstalledCase> {};

TEST_P(Installed, ShowsTheWindowAndEndsWithZeroWhenClosed)
{
    ASSERT_TRUE(Prepare(GetParam().registry));
    gui::Program& program = Start();
    Watcher watcher(program);
    const HWND form = watcher.WaitForForm();
    ASSERT_NE(form, nullptr) << "the updater window did not appear";
    const std::string faults = WaitForBanner(form);
    EXPECT_TRUE(faults.empty()) << faults;
    SaveShot("window", form);

    if (GetParam().way == Way::ExitButton) {
        ExitWithButton(form, watcher);
    } else {
        const auto closeBox = gui::CloseBoxCentre(form);
        ASSERT_TRUE(closeBox) << "the window has no close box";
        gui::ClickAt(*closeBox);
        EXPECT_EQ(watcher.WaitForExit(), 0u);
    }
    EXPECT_TRUE(watcher.BoxCaptions().empty()) << "boxes shown: " << JoinUtf8(watcher.BoxCaptions());
}

INSTANTIATE_TEST_SUITE_P(Registry, Installed, testing::ValuesIn(kInstalledCases), CaseName());

//--- One copy at a time

TEST_F(SetupTest, SecondCopyEndsAtOnceAndLeavesTheFirstAlone)
{
    ASSERT_TRUE(Prepare(kInstalled));
    gui::Program& first = Start();
    Watcher firstWatcher(first);
    const HWND form = firstWatcher.WaitForForm();
    ASSERT_NE(form, nullptr) << "the updater window did not appear";
    const RECT place = gui::WindowRect(form);

    gui::Program& second = Start();
    bool secondShowed = false;
    gui::WaitUntil([&] {
        secondShowed = secondShowed || !gui::VisibleTopLevelWindows(second.Id()).empty();
        return !second.Running();
    });
    EXPECT_EQ(second.WaitForExit(0), 1u);
    EXPECT_FALSE(secondShowed) << "the second copy showed a window";

    // The first copy carries on as before and still answers.
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(IsWindowVisible(form));
    const RECT now = gui::WindowRect(form);
    EXPECT_TRUE(EqualRect(&now, &place));
    const std::string faults = WaitForBanner(form);
    EXPECT_TRUE(faults.empty()) << faults;
    ExitWithButton(form, firstWatcher);
    EXPECT_TRUE(firstWatcher.BoxCaptions().empty()) << "boxes shown: " << JoinUtf8(firstWatcher.BoxCaptions());

    // Once the first has ended, a new copy runs normally.
    gui::Program& third = Start();
    Watcher thirdWatcher(third);
    const HWND again = thirdWatcher.WaitForForm();
    ASSERT_NE(again, nullptr) << "a copy started after the first had ended showed no window";
    ExitWithButton(again, thirdWatcher);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!suite::ParseOptions(argc, argv)) return 2;
    return RUN_ALL_TESTS();
}
