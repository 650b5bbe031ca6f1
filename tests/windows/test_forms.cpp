// The forms layer under Wine: the texts of the application object, the
// layout parser, forms built from a layout and their life cycle, the image
// canvas and the registry reader, each failure a value shown by the one
// handler of the application. Also what SETUP.exe carries.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ErrorText.h"
#include "forms/FormLoader.h"
#include "forms/Forms.h"
#include "forms/Registry.h"
#include "win/Resources.h"

namespace {

//--- Texts of the application object

struct TextCase {
    // A raw message for ErrorDisplayTextTest, a module path for ApplicationTitleTest: the two
    // suites share this type.
    const char* input;
    const char* expected;
};

class ErrorDisplayTextTest : public testing::TestWithParam<TextCase> {};

// The last character decides: a period is added when it sorts after '.' (0x2E). So '/' (0x2F) gets
// one, while '!' (0x21), '-' (0x2D) and a space (0x20) are left as they are, and so is a period.
// An empty text stays empty. The Japanese full stop is no exception to the rule and gets a second,
// plain period behind it.
TEST_P(ErrorDisplayTextTest, AppendsAPeriodAfterCharactersSortingAfterIt)
{
    EXPECT_EQ(ErrorDisplayText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Messages, ErrorDisplayTextTest,
                         testing::Values(TextCase{"", ""}, TextCase{"abc", "abc."}, TextCase{"abc.", "abc."},
                                         TextCase{"abc!", "abc!"}, TextCase{"abc-", "abc-"},
                                         TextCase{"abc/", "abc/."}, TextCase{"abc ", "abc "},
                                         TextCase{"'GameDir' のデータ型が不正です",
                                                  "'GameDir' のデータ型が不正です."},
                                         TextCase{"処理を中止しました。", "処理を中止しました。."},
                                         TextCase{"ソ", "ソ."}));

class ApplicationTitleTest : public testing::TestWithParam<TextCase> {};

// The folder part goes first, up to the last backslash or a drive's colon, so the period in
// "C:\a.b\" cuts nothing. From "UPDATE.TAR.EXE" the first period then leaves "UPDATE", and
// lowercasing after the first byte gives "Update". A name that starts with its period leaves an
// empty title.
TEST_P(ApplicationTitleTest, IsTheFileNameCutAtItsFirstPeriodAndLowercasedAfterItsFirstByte)
{
    EXPECT_EQ(ApplicationTitle(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ApplicationTitleTest,
    testing::Values(TextCase{"C:\\game\\SETUP.exe", "Setup"}, TextCase{"SETUP.exe", "Setup"},
                    TextCase{"D:SETUP.EXE", "Setup"}, TextCase{"C:\\a.b\\UPDATE.TAR.EXE", "Update"},
                    TextCase{"C:\\x\\sETUP", "setup"}, TextCase{"C:\\x\\.exe", ""},
                    // The second byte of "ソ" is a backslash: not a folder's end.
                    TextCase{"C:\\x\\ソフトSETUP.exe", "ソフトsetup"}));

//--- Layout parser

TEST(ParseLayout, ReadsNestedObjectsAndEveryKindOfValue)
{
    TLayoutObject form;
    // One text holds every kind of value, so that the order of the properties and the line numbers
    // can be checked together. The comment on the first line yields nothing but still counts as a
    // line.
    ASSERT_EQ(ErrorOf(ParseLayout(
        "// a form\n"
        "object Form1: TForm1\n"
        "  Left = -9\n"
        "  Caption = 'It''s アップデーター'\n"
        "  Font.Style = []\n"
        "  Anchors = [akLeft, akTop]\n"
        "  OldCreateOrder = True\n"
        "  object Button1: TButton\n"
        "    OnClick = Button1Click\n"
        "  end\n"
        "  TextHeight = 12\n"
        "end\n", form)), kNoError);
    EXPECT_EQ(form.Name, "Form1");
    EXPECT_EQ(form.ClassName, "TForm1");
    // Six, although a nested object stands between the fifth and the sixth: Button1 goes to
    // Children, and after its 'end' the parser is back in the form, so TextHeight belongs to Form1
    // and not to the button.
    ASSERT_EQ(form.Properties.size(), 6u);
    EXPECT_EQ(form.Properties[0].Name, "Left");
    EXPECT_EQ(form.Properties[0].Value.Kind, TLayoutValue::vaInteger);
    EXPECT_EQ(form.Properties[0].Value.Integer, -9);
    EXPECT_EQ(form.Properties[0].Line, 3);
    EXPECT_EQ(form.Properties[1].Value.Kind, TLayoutValue::vaString);
    // A doubled quote inside a string stands for one quote and does not close it.
    EXPECT_EQ(form.Properties[1].Value.Text, "It's アップデーター");
    EXPECT_EQ(form.Properties[2].Name, "Font.Style");
    EXPECT_EQ(form.Properties[2].Value.Kind, TLayoutValue::vaSet);
    // An empty pair of brackets is still a set, told from a missing value by its kind.
    EXPECT_TRUE(form.Properties[2].Value.Set.empty());
    EXPECT_EQ(form.Properties[3].Value.Set, (std::vector<std::string>{"akLeft", "akTop"}));
    EXPECT_EQ(form.Properties[4].Value.Kind, TLayoutValue::vaIdent);
    // The parser gives True no meaning of its own: it stays an identifier, as akLeft or a
    // handler's name would, and whoever reads the property has to interpret it.
    EXPECT_EQ(form.Properties[4].Value.Text, "True");
    EXPECT_EQ(form.Properties[5].Name, "TextHeight");
    ASSERT_EQ(form.Children.size(), 1u);
    EXPECT_EQ(form.Children[0].Name, "Button1");
    EXPECT_EQ(form.Children[0].Line, 8);
    ASSERT_EQ(form.Children[0].Properties.size(), 1u);
    EXPECT_EQ(form.Children[0].Properties[0].Value.Text, "Button1Click");
}

TEST(ParseLayout, ReadsIntegersToTheEndsOfTheirRange)
{
    TLayoutObject form;
    // The two ends are not symmetric: 2147483648 is valid behind a minus sign and refused without
    // one (see BadLayoutTest). A parser that reads the digits into a 32-bit integer before it
    // applies the sign would fail on the first value. A negative zero and leading zeros are
    // accepted.
    ASSERT_EQ(ErrorOf(ParseLayout(
                  "object Form1: TForm1\n  Left = -2147483648\n  Top = 2147483647\n  Width = -0\n  Height = 007\nend\n",
                  form)),
              kNoError);
    ASSERT_EQ(form.Properties.size(), 4u);
    EXPECT_EQ(form.Properties[0].Value.Integer, INT32_MIN);
    EXPECT_EQ(form.Properties[1].Value.Integer, INT32_MAX);
    EXPECT_EQ(form.Properties[2].Value.Integer, 0);
    EXPECT_EQ(form.Properties[3].Value.Integer, 7);
}

struct BadLayout {
    const char* text;
    const char* message;  // what is wrong, after its line
};

class BadLayoutTest : public testing::TestWithParam<BadLayout> {};

TEST_P(BadLayoutTest, IsRefusedNamingTheLineAndWhatIsWrong)
{
    TLayoutObject form;
    const std::string error = ErrorOf(ParseLayout(GetParam().text, form));
    // The table holds just the varying middle part; the fixed words around it are added here.
    EXPECT_EQ(error, std::string("フォームの定義が不正です (") + GetParam().message + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadLayoutTest,
    testing::Values(BadLayout{"", "1 行目: 'object' が必要です"},
                    BadLayout{"object Form1 TForm1\nend\n", "1 行目: '名前: クラス' が必要です"},
                    BadLayout{"object Form1: TForm1\n  Left 5\nend\n", "2 行目: '=' が必要です"},
                    BadLayout{"object Form1: TForm1\n  Caption = 'open\nend\n", "2 行目: 文字列が閉じていません"},
                    BadLayout{"object Form1: TForm1\n\n  Left = 99999999999\nend\n", "3 行目: 整数が不正です"},
                    BadLayout{"object Form1: TForm1\n  Left = 2147483648\nend\n", "2 行目: 整数が不正です"},
                    BadLayout{"object Form1: TForm1\n  Left = -2147483649\nend\n", "2 行目: 整数が不正です"},
                    BadLayout{"object Form1: TForm1\n  Left = -\nend\n", "2 行目: 整数が不正です"},
                    BadLayout{"object Form1: TForm1\n  Left = 1\n", "3 行目: 'end' がありません"},
                    BadLayout{"object Form1: TForm1\n  Left = 12ab\nend\n", "2 行目: 整数が不正です"},
                    BadLayout{"object Form1: TForm1\n  Font.Style = [fsBold\nend\n", "3 行目: ']' が必要です"},
                    BadLayout{"object Form1: TForm1\n  Font.Style = [,]\nend\n", "2 行目: 集合の要素が必要です"},
                    BadLayout{"object Form1: TForm1\n  Left = ?\nend\n", "2 行目: 値が必要です"},
                    BadLayout{"object Form1: TForm1\n  = 5\nend\n", "2 行目: プロパティ名が必要です"},
                    BadLayout{"object Form1: TForm1\n  Font. = 5\nend\n", "2 行目: プロパティ名が不正です"},
                    BadLayout{"object Form1: TForm1\nend\nobject Form2: TForm2\nend\n",
                              "3 行目: 'end' の後に余分な記述があります"}));

TEST(LayoutResource, AMissingLayoutIsAMissingResourceNamedAsSuch)
{
    std::string_view text;
    EXPECT_EQ(ErrorOf(LayoutResource("TNOSUCHFORM", text)), "TNOSUCHFORM リソースが見つかりません");
}

//--- Forms built from a layout

// What a test form does in its handlers, and the failure each returns.
struct Script {
    // A handler left empty does nothing and succeeds, so a test names just those it needs.
    // Designated initialisers must follow the order of declaration: create, show, click.
    std::function<TError(TForm&)> create = nullptr;
    std::function<TError(TForm&)> show = nullptr;
    std::function<TError(TObject*)> click = nullptr;
};

// A failure that a handler returns, recognisable by its path.
TError Failure(const char* path) { return TError(TErrorKind::CannotCreate, path); }

const char kTestLayout[] =
    "object Form1: TTestForm\n"
    "  Left = 40\n"
    "  Top = 30\n"
    "  Width = 300\n"
    "  Height = 200\n"
    "  Caption = 'テスト'\n"
    "  Color = clBtnFace\n"
    "  Font.Charset = SHIFTJIS_CHARSET\n"
    "  Font.Height = -12\n"
    "  Font.Name = 'ＭＳ Ｐゴシック'\n"
    "  OldCreateOrder = True\n"
    "  Scaled = False\n"
    "  OnCreate = FormCreate\n"
    "  OnShow = FormShow\n"
    "  object Image1: TImage\n"
    "    Left = 8\n"
    "    Top = 8\n"
    "    Width = 50\n"
    "    Height = 20\n"
    "  end\n"
    "  object Button2: TButton\n"
    "    Left = 100\n"
    "    Top = 120\n"
    "    Width = 60\n"
    "    Height = 25\n"
    "    Caption = 'Two'\n"
    "    TabOrder = 1\n"
    "  end\n"
    "  object Button1: TButton\n"
    "    Left = 8\n"
    "    Top = 120\n"
    "    Width = 80\n"
    "    Height = 25\n"
    "    Caption = '開始'\n"
    "    TabOrder = 0\n"
    "    OnClick = Button1Click\n"
    "  end\n"
    "end\n";

// The form under test: its layout comes from the caller instead of a resource, and its handlers
// pass on to the script. Construction only stores both; the work is done in ReadLayout, which can
// return a failure where a constructor could not.
class TTestForm : public TForm {
public:
    // The text is copied, so the caller's string may be gone by the time ReadLayout parses it.
    TTestForm(std::string_view layout, Script script) : layout_(layout), script_(std::move(script)) {}

    TError ReadLayout() override
    {
        // Syntax errors end the work here, before a property is set or a handler is called. What
        // the parser cannot judge, such as an unknown property or class, fails in CreateFromLayout
        // below.
        TLayoutObject parsed;
        YB_RETURN_IF_FAILED(ParseLayout(layout_, parsed));
        // The table ties names in the layout to members of this object. Image1 and Button1 fill
        // the two fields, and OnClick = Button1Click finds its method. A handler name that is not
        // in the table fails the layout. Button2 is left out on purpose of the checks: it has no
        // field and is reached through FindComponent.
        return CreateFromLayout(parsed, TPublished()
                                            .Field("Image1", Image1)
                                            .Field("Button1", Button1)
                                            .Method("FormCreate", this, &TTestForm::FormCreate)
                                            .Method("FormShow", this, &TTestForm::FormShow)
                                            .Method("Button1Click", this, &TTestForm::Button1Click));
    }

    // Null until ReadLayout has bound it; the form's destructor does not delete it through this
    // pointer.
    TImage* Image1 = nullptr;
    TButton* Button1 = nullptr;
    TError FormCreate(TObject*) { return script_.create ? script_.create(*this) : TError(); }
    TError FormShow(TObject*) { return script_.show ? script_.show(*this) : TError(); }
    TError Button1Click(TObject* sender) { return script_.click ? script_.click(sender) : TError(); }

private:
    std::string layout_;
    Script script_;
};

// Every SW_SHOW that reaches a window of this thread, by window.
class TShowWatch {
public:
    // The hook procedure gets no pointer to an object, so its record is static and shared. One
    // watch may exist at a time: a second would clear the first one's record.
    TShowWatch()
    {
        shown_.clear();
        // With a thread id and no module the hook stays inside this process and sees the messages
        // sent to windows of this thread.
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, &Hook, nullptr, GetCurrentThreadId());
    }
    ~TShowWatch() { UnhookWindowsHookEx(hook_); }
    static bool WasShown(HWND window)
    {
        return std::find(shown_.begin(), shown_.end(), window) != shown_.end();
    }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        // The structure describes the message about to be delivered. For WM_SHOWWINDOW a non-zero
        // wParam means that the window is being shown, zero that it is being hidden; hiding is not
        // recorded.
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && call->message == WM_SHOWWINDOW && call->wParam) shown_.push_back(call->hwnd);
        // Passed on whatever the message was, so that other hooks in the chain still get it.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline std::vector<HWND> shown_;
    HHOOK hook_;
};

class FormTest : public testing::Test {
protected:
    void SetUp() override
    {
        application_.OnError = recordError_;
        ASSERT_EQ(ErrorOf(application_.Initialize()), kNoError);
    }
    // Tests run one after another on the same thread and so share its message queue. What a test
    // left posted is dealt with here, while its application object still exists.
    void TearDown() override { application_.ProcessMessages(); }

    // The first form created becomes the application's main form. A fatal assertion cannot be used
    // in a function that returns a value, so a failure is recorded and the caller gets null.
    TTestForm* MainForm(Script script)
    {
        TTestForm* form = nullptr;
        EXPECT_EQ(ErrorOf(application_.CreateForm(form, kTestLayout, std::move(script))), kNoError);
        return form;
    }

    // Bound by reference in recordError_, so it has to be declared before it.
    std::vector<std::string> errors_;
    // Declared before application_, which refers to it.
    struct {
        std::vector<std::string>& errors;
        void operator()(const TError& error) const { errors.push_back(ErrorOf(error)); }
    } recordError_{errors_};
    TApplication application_;
};

TEST_F(FormTest, ConstructionReadsTheLayoutAndRunsOnCreateBeforeTheWindowExists)
{
    std::vector<std::string> seen;
    // The form is built without the application's CreateForm, so reading the layout is the one
    // thing that happens. The handler sees Left as 40, from the layout, and sets it to -9. That -9
    // is still there at the end shows that the properties are applied before OnCreate and not
    // again after it.
    TTestForm form(kTestLayout, {.create = [&](TForm& f) {
                                     auto& self = static_cast<TTestForm&>(f);
                                     seen.push_back(self.HandleAllocated() ? "window" : "no window");
                                     seen.push_back(self.Button1 ? self.Button1->Caption() : "unbound");
                                     seen.push_back(std::to_string(self.Left()));
                                     self.SetLeft(-9);
                                     return TError();
                                 }});
    ASSERT_EQ(ErrorOf(form.ReadLayout()), kNoError);
    EXPECT_EQ(seen, (std::vector<std::string>{"no window", "開始", "40"}));
    EXPECT_EQ(form.ClassName(), "TTestForm");
    EXPECT_EQ(form.Name, "Form1");
    EXPECT_EQ(form.Caption(), "テスト");
    EXPECT_EQ(form.Font.Name, "ＭＳ Ｐゴシック");
    EXPECT_EQ(form.Font.Height, -12);
    ASSERT_NE(form.Image1, nullptr);
    EXPECT_EQ(form.Image1->Width(), 50);
    EXPECT_EQ(form.FindComponent("Button2")->Caption(), "Two");
    EXPECT_EQ(form.Left(), -9);
    EXPECT_FALSE(form.HandleAllocated());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(FormTest, AFailureOfOnCreateIsShownAndConstructionGoesOn)
{
    // The failure goes to OnError and not to the caller: MainForm has already checked that
    // CreateForm reported success. A failing layout is treated the other way round, see
    // AFormWhoseLayoutFailsIsGivenUpAndItsFailureReturned.
    TTestForm* form = MainForm({.create = [](TForm&) { return Failure("create.txt"); }});
    EXPECT_EQ(errors_, (std::vector<std::string>{"ファイル create.txt を作成できません"}));
    ASSERT_NE(form->Button1, nullptr);
    EXPECT_TRUE(form->HandleAllocated());
    EXPECT_EQ(application_.MainForm(), form);
}

TEST_F(FormTest, AnAllocationFailureIsShownAsOutOfMemory)
{
    MainForm({.create = [](TForm&) { return TError(TErrorKind::OutOfMemory); }});
    EXPECT_EQ(errors_, (std::vector<std::string>{"メモリが不足しています"}));
}

// The layout is read before anything else: a form whose layout fails is
// given up, the failure returned to the caller (the start-up's handler),
// and no window or main form is made.
TEST_F(FormTest, AFormWhoseLayoutFailsIsGivenUpAndItsFailureReturned)
{
    TTestForm* form = nullptr;
    bool created = false;
    // The nine characters of "Left = 40" make way for an identifier. That is good syntax, so the
    // parser accepts it and the refusal comes from the property, which wants an integer; hence the
    // message names Left.
    const std::string layout = std::string(kTestLayout).replace(std::string(kTestLayout).find("Left = 40"), 9,
                                                                "Left = x");
    EXPECT_EQ(ErrorOf(application_.CreateForm(form, layout, Script{.create = [&](TForm&) {
                                                  created = true;
                                                  return TError();
                                              }})),
              "フォームの定義が不正です (2 行目: プロパティ Left の値が不正です)");
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(application_.MainForm(), nullptr);
    EXPECT_FALSE(created);
    EXPECT_TRUE(errors_.empty()) << "shown by the forms layer as well";
}

TEST_F(FormTest, TheMainFormIsASizeableWindowOwnedByTheApplicationWindow)
{
    TTestForm* form = MainForm({});
    HWND window = form->Handle();
    EXPECT_EQ(GetWindow(window, GW_OWNER), application_.Handle());
    char text[64] = {};
    // One buffer serves the three queries in turn, so each has to be checked before the next
    // overwrites it.
    GetClassNameA(window, text, sizeof text);
    EXPECT_STREQ(text, "TTestForm");
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "テスト");
    GetWindowTextA(application_.Handle(), text, sizeof text);
    // The title comes from the test program's own file name: renaming the executable breaks this
    // check.
    EXPECT_STREQ(text, "forms_tests");  // the first byte keeps its case

    RECT bounds;
    // The layout's numbers are the outer bounds of the window, frame and caption included.
    // GetClientRect would give a smaller size.
    GetWindowRect(window, &bounds);
    EXPECT_EQ(bounds.left, 40);
    EXPECT_EQ(bounds.top, 30);
    EXPECT_EQ(bounds.right - bounds.left, 300);
    EXPECT_EQ(bounds.bottom - bounds.top, 200);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    for (const LONG bit : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
        EXPECT_EQ(style & bit, bit);
    }

    // Buttons in tab order, neither of them the default one.
    HWND first = GetWindow(window, GW_CHILD);
    // Button1 comes first although the layout lists it after Button2: TabOrder 0 goes before 1.
    EXPECT_EQ(first, form->Button1->WindowHandle());
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), form->FindComponent("Button2")->WindowHandle());
    // The button's kind sits in the low bits of the style, among others that may be set, so it is
    // masked out before the comparison. A default button would give BS_DEFPUSHBUTTON.
    EXPECT_EQ(GetWindowLongA(first, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    // Creating the form makes its window but does not show it; that is left to Show or Run.
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(FormTest, OnShowRunsOnceTheWindowExistsButBeforeItIsVisible)
{
    std::vector<std::string> seen;
    // Records what the handler finds. The window's handle is usable in OnShow, but anything drawn
    // or measured there happens while the window is still hidden.
    TTestForm* form = MainForm({.show = [&](TForm& f) {
        seen.push_back(f.HandleAllocated() ? "window" : "no window");
        seen.push_back(IsWindowVisible(f.Handle()) ? "visible" : "hidden");
        return TError();
    }});
    ASSERT_EQ(ErrorOf(form->Show()), kNoError);
    EXPECT_EQ(seen, (std::vector<std::string>{"window", "hidden"}));
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

TEST_F(FormTest, AFailureOfOnShowIsShownAndTheWindowIsShownAllTheSame)
{
    TTestForm* form = MainForm({.show = [](TForm&) { return Failure("show.txt"); }});
    // A failure returned here as well could be reported twice, once by OnError and once by the
    // caller of Show.
    EXPECT_EQ(ErrorOf(form->Show()), kNoError) << "passed on as well as shown";
    EXPECT_EQ(errors_, (std::vector<std::string>{"ファイル show.txt を作成できません"}));
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

TEST_F(FormTest, ClosingTheMainFormInOnShowKeepsItOffTheScreenAndEndsTheLoop)
{
    // Set before the form is made, so that a window shown for a moment during creation or start-up
    // is caught too. IsWindowVisible at the end could not tell that from a window that stayed
    // hidden.
    const TShowWatch watch;
    TTestForm* form = MainForm({.show = [](TForm& f) {
        f.Close();
        return TError();
    }});
    // Run shows the main form itself and so triggers OnShow; the test does not call Show. If Close
    // were lost in OnShow, this call would not come back and the test would hang.
    application_.Run();  // returns: the loop has ended
    EXPECT_TRUE(application_.Terminated());
    EXPECT_FALSE(TShowWatch::WasShown(form->Handle()));
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
}

TEST_F(FormTest, AClickReachesItsHandlerAndTheDispatchShowsItsFailure)
{
    std::vector<TObject*> senders;
    TTestForm* form = MainForm({.click = [&](TObject* sender) {
        senders.push_back(sender);
        return Failure("click.txt");
    }});
    ASSERT_EQ(ErrorOf(form->Show()), kNoError);
    // Sent, not posted: the handler has run and its failure has been reported by the time this
    // returns, so no message loop is needed before the checks.
    SendMessageA(form->Button1->WindowHandle(), BM_CLICK, 0, 0);
    // The sender is the button that was clicked, not the form that owns the handler.
    EXPECT_EQ(senders, (std::vector<TObject*>{form->Button1}));
    EXPECT_EQ(errors_, (std::vector<std::string>{"ファイル click.txt を作成できません"}));
    EXPECT_TRUE(IsWindowVisible(form->Handle())) << "the window goes on as it was";

    form->Button1->SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(form->Button1->WindowHandle()));
}

TEST_F(FormTest, AHandlerThatClosesTheMainFormEndsRun)
{
    TTestForm* form = MainForm({.show = [](TForm& f) {
                                    auto& self = static_cast<TTestForm&>(f);
                                    // Posted, so that the click waits in the queue until OnShow is
                                    // over and the loop of Run takes it. Sent, it would run the
                                    // click's handler inside OnShow and repeat the test of closing
                                    // there.
                                    PostMessageA(self.Button1->WindowHandle(), BM_CLICK, 0, 0);
                                    return TError();
                                },
                                .click = [](TObject* sender) {
                                    // The button's parent is the form, so the handler needs no
                                    // pointer to it.
                                    static_cast<TControl*>(sender)->Parent()->Close();
                                    return TError();
                                }});
    application_.Run();
    EXPECT_TRUE(application_.Terminated());
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
}

TEST_F(FormTest, ACloseRequestWhileAHandlerRunsIsIgnored)
{
    // As the update run meets one: a WM_CLOSE sent to the form or to the
    // application window while the click's handler looks at the queue.
    TTestForm* form = MainForm({.click = [&](TObject*) {
        // The lambda refers to the variable that its own creation is about to set. That works
        // because the capture is by reference and the click comes after MainForm has returned.
        // Both requests are sent, so they are answered while the handler is still running.
        SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
        SendMessageA(application_.Handle(), WM_CLOSE, 0, 0);
        return TError();
    }});
    ASSERT_EQ(ErrorOf(form->Show()), kNoError);
    SendMessageA(form->Button1->WindowHandle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    EXPECT_FALSE(application_.Terminated());
    MSG message;
    // WM_QUIT would end a later loop even though the window is still up, so visibility alone
    // proves too little. The message is looked for without being removed.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "no quit was posted";

    // Once the handler is over, a close request closes the form again.
    SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
    // The request is refused for the length of the handler and not for good; a flag that stayed
    // set would leave the window open here.
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
}

// A windowed control that the forms layer does not know: an edit box that
// keeps the notifications its window sends.
class TTestEdit : public TWinControl {
public:
    // Codes in the order in which they arrived.
    std::vector<WORD> Notifications;
    TError Command(WORD code) override
    {
        Notifications.push_back(code);
        return {};
    }

protected:
    HWND CreateHandle(HWND parent) override
    {
        // The window gets no control id, so the form has to recognise it by the window handle that
        // a WM_COMMAND carries in lParam.
        return CreateWindowExA(0, "EDIT", "", WindowStyle() | ES_AUTOHSCROLL, left_, top_, width_, height_, parent,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    }
};

// The test form with such an edit box put on it after its layout, second in
// the Tab sequence.
class TFormWithEdit : public TTestForm {
public:
    // The lambda takes this before the members of the class are initialised. The base constructor
    // stores it without calling it, and clicks is set up long before a button can be pressed.
    TFormWithEdit() : TTestForm(kTestLayout, {.click = [this](TObject*) {
                                    ++clicks;
                                    return TError();
                                }})
    {
    }
    TError ReadLayout() override
    {
        // The layout comes first, so that Button2 is already there when the edit box is inserted.
        // Both have TabOrder 1, and the tie goes to the control inserted earlier.
        YB_RETURN_IF_FAILED(TTestForm::ReadLayout());
        auto edit = std::make_unique<TTestEdit>();
        edit->SetBounds(170, 120, 100, 25);
        // A property made by hand, as the parser would deliver it. The published table can be
        // empty, since a tab order names no field and no method.
        TLayoutProperty tabOrder;
        tabOrder.Name = "TabOrder";
        tabOrder.Value.Integer = 1;
        YB_RETURN_IF_FAILED(edit->ReadProperty(tabOrder, TPublished()));
        // Taken before the move below, which leaves the unique_ptr empty and hands the control to
        // the form.
        Edit1 = edit.get();
        return InsertControl(std::move(edit));
    }
    TTestEdit* Edit1 = nullptr;
    int clicks = 0;
};

TEST_F(FormTest, AWindowedControlOfAnotherKindGetsItsWindowAndItsOwnNotifications)
{
    TFormWithEdit* form = nullptr;
    ASSERT_EQ(ErrorOf(application_.CreateForm(form)), kNoError);
    HWND edit = form->Edit1->WindowHandle();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetParent(edit), form->Handle());
    char className[16] = {};
    GetClassNameA(edit, className, sizeof className);
    // Created as "EDIT" and reported as "Edit": window class names are matched without regard to
    // case, and the query returns the registered spelling.
    EXPECT_STREQ(className, "Edit");
    // Made in tab order after the buttons (TabOrder 1 like Button2, inserted
    // later), with their font.
    EXPECT_EQ(GetWindow(form->FindComponent("Button2")->WindowHandle(), GW_HWNDNEXT), edit);
    // Font handles are compared, not font properties: the two controls share one font object.
    EXPECT_EQ(SendMessageA(edit, WM_GETFONT, 0, 0), SendMessageA(form->Button1->WindowHandle(), WM_GETFONT, 0, 0));

    // What the edit box tells its form reaches the edit box, and nothing else.
    std::vector<WORD>& notifications = form->Edit1->Notifications;
    SetWindowTextA(edit, "abc");
    // An edit box may send other codes too when its text changes, so the code is searched for
    // instead of comparing the whole list.
    EXPECT_NE(std::find(notifications.begin(), notifications.end(), WORD(EN_CHANGE)), notifications.end());
    notifications.clear();
    // A button's code coming from the edit box. A form that went by the code alone, or by the id
    // 0, could take it for a click on a button; the sender's handle has to decide.
    SendMessageA(form->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(edit));
    EXPECT_EQ(notifications, std::vector<WORD>{BN_CLICKED});
    EXPECT_EQ(form->clicks, 0);
    SendMessageA(form->Button1->WindowHandle(), BM_CLICK, 0, 0);
    // Shows that the counter works, so that the zero above means something.
    EXPECT_EQ(form->clicks, 1);
    EXPECT_TRUE(errors_.empty());
}

struct BadFormLayout {
    // The first occurrence of this text in kTestLayout is replaced.
    const char* from;
    const char* to;
    const char* message;  // what is wrong, after its line
};

// FormTest already derives from testing::Test, so the parameter comes through the bare interface;
// TestWithParam would add a second Test base.
class BadFormLayoutTest : public FormTest, public testing::WithParamInterface<BadFormLayout> {};

TEST_P(BadFormLayoutTest, IsRefusedNamingTheLineAndWhatIsWrong)
{
    const std::string original = kTestLayout;
    const std::string from = GetParam().from;
    const std::size_t at = original.find(from);
    // Catches a case whose text has disappeared from kTestLayout, before at is used as a position.
    ASSERT_NE(at, std::string::npos) << from;
    const std::string layout = original.substr(0, at) + GetParam().to + original.substr(at + from.size());
    TTestForm form(layout, {});
    const std::string error = ErrorOf(form.ReadLayout());
    EXPECT_EQ(error, std::string("フォームの定義が不正です (") + GetParam().message + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BadFormLayoutTest,
    testing::Values(
        BadFormLayout{"  Color = clBtnFace", "  Colour = clBtnFace", "7 行目: プロパティ Colour はありません"},
        BadFormLayout{"  Color = clBtnFace", "  Color = clNoSuchColour", "7 行目: プロパティ Color の値が不正です"},
        BadFormLayout{"  Left = 40", "  Left = '40'", "2 行目: プロパティ Left の値が不正です"},
        BadFormLayout{"  Scaled = False", "  Scaled = True", "12 行目: プロパティ Scaled の値が不正です"},
        BadFormLayout{"OnShow = FormShow", "OnShow = FormHide", "14 行目: メソッド FormHide がありません"},
        BadFormLayout{"Image1: TImage", "Image1: TLabel", "15 行目: クラス TLabel は使えません"},
        BadFormLayout{"Image1: TImage", "Image1: TButton", "15 行目: フィールド Image1 のクラスが違います"},
        BadFormLayout{"Image1: TImage\n", "Image1: TImage\n    object Inner: TButton\n    end\n",
                      "15 行目: Image1 は部品を持てません"},
        BadFormLayout{"Button2: TButton", "Button1: TButton", "29 行目: 名前 Button1 が重複しています"}));

//--- Image canvas

COLORREF PixelAt(TCanvas& canvas, int x, int y) { return GetPixel(canvas.Handle(), x, y); }

TEST_F(FormTest, AnImageCanvasIsAWhiteBitmapOfTheControlsSizeThatKeepsWhatIsDrawn)
{
    TTestForm* form = MainForm({});
    TCanvas* picture = nullptr;
    ASSERT_EQ(ErrorOf(form->Image1->GetCanvas(picture)), kNoError);
    TCanvas& canvas = *picture;
    TCanvas* again = nullptr;
    ASSERT_EQ(ErrorOf(form->Image1->GetCanvas(again)), kNoError);
    // The second call returns the canvas made by the first. A fresh one would lose what had been
    // drawn.
    EXPECT_EQ(again, picture);
    // The control is 50 by 20, so the last pixel is at 49, 19.
    EXPECT_EQ(PixelAt(canvas, 49, 19), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(canvas, 50, 20), CLR_INVALID);  // outside the picture
    // Image1 sets no font in the layout; the canvas starts with the form's.
    EXPECT_EQ(canvas.Font.Name, "ＭＳ Ｐゴシック");
    EXPECT_EQ(canvas.Font.Charset, SHIFTJIS_CHARSET);

    canvas.Brush.Color = ColorFromRGB(0, 0, 200);
    canvas.FillRect(RECT{0, 0, 50, 20});
    canvas.Brush.Color = ColorFromRGB(255, 0, 0);
    // The right and bottom edges do not belong to the rectangle: from 5 to 6 is one row. Rows 4
    // and 6 are checked for an edge that is off by one.
    canvas.FillRect(RECT{0, 5, 50, 6});  // exactly row 5
    EXPECT_EQ(PixelAt(canvas, 10, 4), RGB(0, 0, 200));
    EXPECT_EQ(PixelAt(canvas, 10, 5), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(canvas, 10, 6), RGB(0, 0, 200));

    // White text on a clear brush: the blue stays behind the glyphs.
    canvas.Brush.Style = bsClear;
    canvas.Font.Height = 16;
    canvas.Font.Color = clWhite;
    canvas.TextOut(0, 0, "■■");
    int white = 0;
    int blue = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 50; ++x) {
            const COLORREF pixel = PixelAt(canvas, x, y);
            white += pixel == RGB(255, 255, 255);
            blue += pixel == RGB(0, 0, 200);
        }
    }
    // The picture has 50 x 20 = 1000 pixels. Bounds are used instead of exact counts because the
    // shape of the glyphs depends on the font installed. What is left of the red row counts for
    // neither colour.
    EXPECT_GT(white, 50);
    EXPECT_GT(blue, 300);
    EXPECT_EQ(PixelAt(canvas, 49, 19), RGB(0, 0, 200));
}

//--- Registry reader

constexpr const char kScratch[] = "Software\\YbFormsTest";

class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Removes what an aborted run may have left, or an old GameDir value would turn up in a
        // test that expects none. The call fails harmlessly when there is nothing to remove.
        RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
        // Creates the key above it as well, so the file key exists in the tests that use kScratch
        // itself.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kScratch) + "\\Section").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &section_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(section_);
        RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    }
    void Set(DWORD type, std::string_view data)
    {
        // The bytes are stored exactly as given, with no terminator added, so that a case can
        // leave it out or put one in the middle.
        ASSERT_EQ(RegSetValueExA(section_, "GameDir", 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    std::string Read() const
    {
        return ReadFrom(TRegistryIniFile(kScratch), "Section");
    }
    // The text read, or "error: " and the failure's words.
    static std::string ReadFrom(const TRegistryIniFile& file, const std::string& section)
    {
        // Tells a read that succeeded without setting the text from one that gave an empty text or
        // the default.
        std::string value = "(unchanged)";
        const TError error = file.ReadString(section, "GameDir", "default", value);
        return error ? "error: " + ErrorOf(error) : value;
    }

    HKEY section_ = nullptr;
};

struct ValueCase {
    DWORD type;
    // May hold zero bytes, so the cases use s literals; a plain literal would be cut at the first
    // zero.
    std::string data;
    std::string expected;  // the text read, or the failure returned
};

class RegistryValueTest : public RegistryTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(RegistryValueTest, ReadsTextsAndRefusesOtherTypes)
{
    Set(GetParam().type, GetParam().data);
    EXPECT_EQ(Read(), GetParam().expected);
}

using namespace std::string_literals;

// A text ends at its first zero byte, or at the end of the data when there is none, and
// environment variables in it are not expanded. Empty data reads as an empty text whatever its
// type. With data in it, a type other than REG_SZ and REG_EXPAND_SZ is refused, even if the bytes
// would make a readable text.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryValueTest,
    testing::Values(ValueCase{REG_SZ, "C:\\game\\\0"s, "C:\\game\\"}, ValueCase{REG_SZ, " \0"s, " "},
                    ValueCase{REG_SZ, "no terminator"s, "no terminator"},
                    ValueCase{REG_SZ, "abc\0def\0"s, "abc"},
                    ValueCase{REG_EXPAND_SZ, "%WINDIR%\\game\\\0"s, "%WINDIR%\\game\\"},
                    ValueCase{REG_SZ, ""s, ""}, ValueCase{REG_DWORD, ""s, ""}, ValueCase{REG_BINARY, ""s, ""},
                    ValueCase{REG_DWORD, "\5\0\0\0"s, "error: 'GameDir' のデータ型が不正です"},
                    ValueCase{REG_BINARY, "C:\\"s, "error: 'GameDir' のデータ型が不正です"},
                    ValueCase{REG_MULTI_SZ, "C:\\\0\0"s, "error: 'GameDir' のデータ型が不正です"}));

// A value that code page 932 cannot hold comes as the system stores it, not
// as the nearest spelling ("Cafe").
TEST_F(RegistryTest, AUnicodeValueIsReadAsStored)
{
    const std::wstring value = L"C:\\ORVIK\\Café\\Zoë\\";
    // The size is in bytes and includes the terminator, hence the added one and the factor.
    ASSERT_EQ(RegSetValueExW(section_, L"GameDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    std::wstring read;
    ASSERT_EQ(ErrorOf(TRegistryIniFile(kScratch).ReadWideString("Section", "GameDir", L"default", read)), kNoError);
    EXPECT_EQ(read, value);
    // The variable still holds the value read before, so the default has to be written and not
    // just left in place.
    ASSERT_EQ(ErrorOf(TRegistryIniFile(kScratch).ReadWideString("NoSection", "GameDir", L"default", read)), kNoError);
    EXPECT_EQ(read, L"default");
}

TEST_F(RegistryTest, AMissingValueOrSectionGivesTheDefault)
{
    // The section exists here but has no value; on the next line the section itself is missing.
    // Neither counts as a failure.
    EXPECT_EQ(Read(), "default");
    EXPECT_EQ(ReadFrom(TRegistryIniFile(kScratch), "NoSection"), "default");
}

TEST_F(RegistryTest, TheFileKeyIsCreatedWhenMissing)
{
    const std::string key = std::string(kScratch) + "\\Made";
    { const TRegistryIniFile file(key); }
    HKEY made = nullptr;
    // Opens without creating, so success means that the constructor made the key and that it
    // stayed after the object was gone.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &made), ERROR_SUCCESS);
    RegCloseKey(made);
}

TEST_F(RegistryTest, SectionsAreReadFromTheRootWhenTheFileKeyCannotBeMade)
{
    // A name of more than 255 characters is no key name.
    const TRegistryIniFile file(std::string(kScratch) + "\\" + std::string(300, 'x'));
    Set(REG_SZ, "root\0"s);
    // With no file key, the section is taken as a path from HKEY_CURRENT_USER. The full path
    // therefore finds the value that SetUp's key holds.
    EXPECT_EQ(ReadFrom(file, std::string(kScratch) + "\\Section"), "root");
}

//--- What SETUP.exe carries

class SetupExecutableTest : public testing::Test {
protected:
    void SetUp() override
    {
        char path[MAX_PATH] = {};
        if (!GetEnvironmentVariableA("YB_SETUP_EXE", path, sizeof path)) GTEST_SKIP() << "YB_SETUP_EXE not set";
        // Mapped as data: its resources can be read, but none of its code runs.
        module_ = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << path;
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has skipped or failed, when there is no module to free.
        if (module_) FreeLibrary(module_);
    }
    std::string_view Resource(const char* name, LPCSTR type) const
    {
        // A missing resource becomes an empty text, so the test fails at its check of the size or
        // content.
        return FindResourceText(name, module_, type).value_or(std::string_view());
    }
    static BOOL CALLBACK CountType(HMODULE, LPCSTR, LPSTR, LONG_PTR count)
    {
        // The callback's one free argument carries the address of the counter in TypeCount.
        // Returning TRUE keeps the enumeration going.
        ++*reinterpret_cast<int*>(count);
        return TRUE;
    }
    int TypeCount(LPCSTR type) const
    {
        int count = 0;
        // For a type that the module does not have, the enumeration fails without calling back and
        // the count stays 0, which is the result wanted for versions and manifests.
        EnumResourceNamesA(module_, type, &CountType, reinterpret_cast<LONG_PTR>(&count));
        return count;
    }

    HMODULE module_ = nullptr;
};

TEST_F(SetupExecutableTest, CarriesItsLayoutItsIconAndItsPayloadsButNoVersionOrManifest)
{
    TLayoutObject form;
    ASSERT_EQ(ErrorOf(ParseLayout(Resource("TFORM1", RT_RCDATA), form)), kNoError);
    EXPECT_EQ(form.ClassName, "TForm1");
    ASSERT_EQ(form.Children.size(), 3u);
    // Found by position, as the fifth property: moving the caption within the form's layout breaks
    // this check.
    EXPECT_EQ(form.Properties[4].Value.Text, "アップデーター");  // the texts are in code page 932

    // One 32 x 32 image of 256 colours.
    const std::string_view group = Resource("MAINICON", RT_GROUP_ICON);
    // A header of 6 bytes and one entry of 14. The entry starts at offset 6 with the width and
    // height, and its bit count is at 6 + 6 = 12; 8 bits give the 256 colours.
    ASSERT_EQ(group.size(), 6u + 14u);
    EXPECT_EQ(group[4], 1);                          // one image
    EXPECT_EQ(static_cast<unsigned char>(group[6]), 32u);  // width
    EXPECT_EQ(static_cast<unsigned char>(group[7]), 32u);  // height
    EXPECT_EQ(group[12], 8);                         // bits a pixel
    EXPECT_EQ(TypeCount(RT_ICON), 1);

    for (const char* name : {"SCR2", "EXE", "CFG"}) {
        // Checks the two bytes at the start of the payload, not that it unpacks. For a missing
        // payload the empty text fails the comparison, and the message names it.
        EXPECT_EQ(Resource(name, RT_RCDATA).substr(0, 2), "YB") << name;
    }
    EXPECT_EQ(TypeCount(RT_VERSION), 0);
    EXPECT_EQ(TypeCount(RT_MANIFEST), 0);
}

}  // namespace
