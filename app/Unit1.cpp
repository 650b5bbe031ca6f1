#include "Unit1.h"

#include "Extract.h"
#include "Registry.h"

TForm1* Form1 = nullptr;
std::string GameDirectory;

namespace {

// Where the publisher's installer records the game.
constexpr const char kMakerKey[] = "Software\\ORVIK";
constexpr const char kProductSection[] = "KALDRA-NIMWEN";
constexpr const char kGameDirValue[] = "GameDir";

// The game's files that the update replaces, in the order they are written:
// each payload resource and the file it becomes in the game directory.
struct TPayloadTarget {
    const char* Resource;
    const char* FileName;
};
constexpr TPayloadTarget kPayloadSet[] = {
    {"SCR2", "md_scr2.mbl"},
    {"EXE", "KALDRA_NIMWEN.EXE"},
    {"CFG", "_config.med"},
};

constexpr const char kProductTitle[] = "カルドラ・ニムウェン";

struct TBannerLine {
    int Top;
    std::string Text;
};

}  // namespace

TForm1::TForm1()
{
    CreateFromResource("TFORM1", TPublished()
                                     .Field("Image1", Image1)
                                     .Field("Button1", Button1)
                                     .Field("Button3", Button3)
                                     .Method("FormCreate", this, &TForm1::FormCreate)
                                     .Method("FormShow", this, &TForm1::FormShow)
                                     .Method("Button1Click", this, &TForm1::Button1Click)
                                     .Method("Button3Click", this, &TForm1::Button3Click));
}

void TForm1::FormCreate(TObject*)
{
    // Centred on the whole primary display (taskbar included), outer size.
    SetLeft((::GetSystemMetrics(SM_CXSCREEN) - Width()) / 2);
    SetTop((::GetSystemMetrics(SM_CYSCREEN) - Height()) / 2);

    const TRegistryIniFile registry(kMakerKey);
    GameDirectory = registry.ReadString(kProductSection, kGameDirValue, "");
}

void TForm1::FormShow(TObject*)
{
    DrawBanner();
    if (GameDirectory == "") {
        Application->MessageBox("ゲーム本体が正常にインストールされていません。", "中止", MB_OK);
        Close();
    }
}

void TForm1::DrawBanner()
{
    TCanvas& canvas = Image1->Canvas();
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
    const TBannerLine lines[] = {
        {10, std::string("『") + kProductTitle + "』をお買い求めいただき、まことにありがとうございます。"},
        {50, "このたびは、製品の不具合により、お客様各位に多大なご迷惑を"},
        {70, "おかけしましたこと、深くお詫び申し上げます。"},
        {95, "本プログラムは製品の不具合を修正するものです。"},
        {130, "[アップデート開始] ボタンで自動的にアップデートを開始します。"},
    };
    for (const TBannerLine& line : lines) canvas.TextOut(10, line.Top, line.Text);
}

void TForm1::Button1Click(TObject*)
{
    Button1->SetEnabled(false);
    Button3->SetEnabled(false);
    Application->ProcessMessages();  // draws the disabled buttons; nothing more until the end

    // An error stops the run here: the files written so far stay, the rest
    // are not touched, and both buttons stay disabled.
    for (const TPayloadTarget& payload : kPayloadSet)
        ExtractPayload(payload.Resource, PathInDirectory(GameDirectory, payload.FileName));

    MessageDlg("アップデート完了しました", mtInformation, mbOK, 0);
    Close();
}

void TForm1::Button3Click(TObject*) { Close(); }

void TForm1::ExtractPayload(const std::string& resourceName, const std::string& targetPath)
{
    ::ExtractPayload(resourceName, targetPath);
}
