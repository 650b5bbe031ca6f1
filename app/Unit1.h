// The updater window: the banner, the game directory and the two buttons.
#pragma once

#include <string>

#include "base/Error.h"
#include "forms/Forms.h"

class TForm1 : public TForm {
public:
    // Reads the layout "TFORM1" into the form and its published fields.
    TError ReadLayout() override;

    // Published: the layout "TFORM1" stores its components here and names
    // these handlers. Each returns its failure, which the forms layer shows.
    TImage* Image1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button3 = nullptr;
    TError FormCreate(TObject* Sender);
    TError FormShow(TObject* Sender);
    TError Button1Click(TObject* Sender);
    TError Button3Click(TObject* Sender);

    // Paints the banner into Image1's picture.
    TError DrawBanner();
    // Unpacks the payload resource `resourceName` into the file `targetPath`.
    TError ExtractPayload(const std::string& resourceName, const std::wstring& targetPath);

private:
    bool updateStarted_ = false;  // Button1Click has begun the update run

    // The game's installation directory as the registry holds it (normally
    // with a path separator at the end; the update run adds one when it is
    // missing); empty when the game is not installed. Set once by
    // FormCreate. gameDirectoryW_ is the text as stored, in wide
    // characters: the update run writes there. gameDirectory_ is its ANSI
    // form, as the program shows it (AnsiText: '?' for a character that the
    // code page cannot hold).
    std::string gameDirectory_;
    std::wstring gameDirectoryW_;
};

extern TForm1* Form1;
