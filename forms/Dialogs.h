// Message dialogs: a modal box of a kind (warning, error, information,
// confirmation), centred on the screen.
#pragma once

#include <windows.h>

#include <string>

//--- Message dialogs

// The kind of a message dialog, which gives it its caption and icon.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
// The buttons of a message dialog: OK alone, which Enter and Esc also press.
enum TMsgDlgButtons { mbOK };
// What the user chose in a message dialog.
constexpr int mrOk = IDOK;

// Shows `text` in a modal dialog of kind `type` ("警告", "エラー", "情報" or
// "確認", with the matching icon), centred on the screen and owned by the
// application, and returns the button pressed. Help contexts are not
// supported: pass 0.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, long helpContext);
