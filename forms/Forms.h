// The forms layer: the application object with its message loop and error
// display, forms read from their text layout, push buttons, the image
// control and its canvas, message dialogs. Plain Win32 (user32, gdi32),
// ANSI throughout: every text is in the system's code page.
//
// One header per concern; this one gathers them for a program's units:
//   Canvas.h       colours, fonts, brushes, TCanvas
//   Controls.h     TObject, events, published fields, TControl, TWinControl
//   Button.h       TButton
//   Image.h        TImage
//   Form.h         TForm
//   Application.h  TApplication, its title and error texts
//   Dialogs.h      MessageDlg
//   FormLoader.h   the layout parser; Layout.h the reading of its values
#pragma once

#include "forms/Application.h"
#include "forms/Button.h"
#include "forms/Canvas.h"
#include "forms/Controls.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/Image.h"
