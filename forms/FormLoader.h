// The text layout of a form: nested "object Name: TClass ... end" blocks,
// each with its properties, one "Name = value" a line:
//
//   object Form1: TForm1
//     Caption = 'アップデーター'
//     Font.Height = -12
//     Font.Style = []
//     OnShow = FormShow
//     object Button1: TButton
//       Left = 8
//     end
//   end
//
// A value is an integer, a quoted string ('' stands for one quote), an
// identifier (True, clBtnFace, a handler's name) or a set of identifiers in
// brackets. The text is read byte by byte in the system's ANSI code page;
// string bytes are taken as they stand. A "//" starts a comment to the end
// of its line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"

struct TLayoutValue {
    enum TKind { vaInteger, vaString, vaIdent, vaSet };
    TKind Kind = vaInteger;
    std::int32_t Integer = 0;      // vaInteger
    std::string Text;              // vaString: the bytes; vaIdent: the name
    std::vector<std::string> Set;  // vaSet: the member names
};

struct TLayoutProperty {
    std::string Name;  // may be dotted: "Font.Height"
    TLayoutValue Value;
    int Line = 0;
};

struct TLayoutObject {
    std::string Name;
    std::string ClassName;
    std::vector<TLayoutProperty> Properties;
    std::vector<TLayoutObject> Children;
    int Line = 0;
};

// Parses one top-level object and everything in it into `layout`; only
// blank space and comments may follow its "end". A text that breaks these
// rules gives TErrorKind::Layout naming the line and what is wrong there.
TError ParseLayout(std::string_view text, TLayoutObject& layout);

// The failure for something wrong at `line` of a layout (TErrorKind::Layout);
// `what` says what ("3 行目: 整数が不正です").
TError LayoutError(int line, std::string_view what);

// The bytes of the RT_RCDATA resource `name` of the program's own module;
// TErrorKind::ResourceNotFound (the name) when there is none.
TError LayoutResource(const char* name, std::string_view& text);
