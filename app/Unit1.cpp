#include "app/Unit1.h"

#include <string_view>

#include "app/KeepPainting.h"
#include "base/FormatText.h"
#include "base/Texts.h"
#include "extract/Update.h"
#include "forms/Registry.h"
#include "win/CodePage.h"

TForm1* Form1 = nullptr;

namespace {

// Where the publisher's installer records the game.
constexpr const char kMakerKey[] = "Software\\ORVIK";
constexpr const char kProductSection[] = "KALDRA-NIMWEN";
constexpr const char kGameDirValue[] = "GameDir";

struct TBannerLine {
    int Top;
    std::string_view Text;
};

}  // namespace

TError TForm1::ReadLayout()
{
    return CreateFromResource("TFORM1", TPublished()
                                            .Field("Image1", Image1)
                                            .Field("Button1", Button1)
                                            .Field("Button3", Button3)
                                            .Method("FormCreate", this, &TForm1::FormCreate)
                                            .Method("FormShow", this, &TForm1::FormShow)
                                            .Method("Button1Click", this, &TForm1::Button1Click)
                                            .Method("Button3Click", this, &TForm1::Button3Click));
}

TError TForm1::FormCreate(TObject*)
{
    // Centred on the whole primary display (taskbar included), outer size.
    SetLeft((::GetSystemMetrics(SM_CXSCREEN) - Width()) / 2);
    SetTop((::GetSystemMetrics(SM_CYSCREEN) - Height()) / 2);

    const TRegistryIniFile registry(kMakerKey);
    YB_RETURN_IF_FAILED(registry.ReadWideString(kProductSection, kGameDirValue, L"", gameDirectoryW_));
    gameDirectory_ = AnsiText(gameDirectoryW_);
    return {};
}

TError TForm1::FormShow(TObject*)
{
    YB_RETURN_IF_FAILED(DrawBanner());
    if (gameDirectory_ == "") {
        Application->MessageBox(kNotInstalledText, kNotInstalledCaption, MB_OK);
        Close();
    }
    return {};
}

TError TForm1::DrawBanner()
{
    TCanvas* picture = nullptr;
    YB_RETURN_IF_FAILED(Image1->GetCanvas(picture));
    TCanvas& canvas = *picture;
    const int w = Image1->Width();
    const int h = Image1->Height();

    // From full blue at the top to almost black at the bottom, row by row.
    for (int y = 0; y < h; ++y) {
        canvas.Brush.Color = ColorFromRGB(0, 0, (h - y) * 255 / h);
        canvas.FillRect(RECT{0, y, w, y + 1});
    }

    canvas.Brush.Style = bsClear;
    canvas.Font.Height = 16;
    canvas.Font.Color = clWhite;
    const std::string thanks = FormatMessageText(kBannerThanksText, kProductTitle);
    const TBannerLine lines[] = {
        {10, thanks},
        {50, kBannerApologyText1},
        {70, kBannerApologyText2},
        {95, kBannerPurposeText},
        {130, kBannerStartText},
    };
    for (const TBannerLine& line : lines) canvas.TextOut(10, line.Top, line.Text);
    return {};
}

TError TForm1::Button1Click(TObject*)
{
    // Once per program start: a second click that reaches the button while
    // the run goes on (one queued behind the first, dispatched by the
    // message processing below) does nothing.
    if (updateStarted_) return {};
    updateStarted_ = true;

    Button1->SetEnabled(false);
    Button3->SetEnabled(false);
    Application->ProcessMessages();  // draws the disabled buttons; from here on only painting until the end

    // All three files or none: any failure leaves the game as it was, and
    // both buttons stay disabled.
    YB_RETURN_IF_FAILED(RunUpdate(gameDirectoryW_, [] { PaintWaitingWindows(); }));

    MessageDlg(kUpdateDoneText, mtInformation, mbOK, 0);
    Close();
    return {};
}

TError TForm1::Button3Click(TObject*)
{
    Close();
    return {};
}

TError TForm1::ExtractPayload(const std::string& resourceName, const std::wstring& targetPath)
{
    return ::ExtractPayload(resourceName, targetPath, [] { PaintWaitingWindows(); });
}
