// The updater's stub and the SETUP.exe made from it. The stub is the whole
// updater (code, window layout, icon) without payloads; a SETUP.exe is the
// stub with, for each game file, its packed payload NAME and its digest
// NAME.SHA256 as RT_RCDATA resources in the neutral language.
#pragma once

#include <string>
#include <vector>

#include "PeResources.h"
#include "Sha256.h"

// What marks the updater: the resources its window is made of.
inline constexpr const char kLayoutResource[] = "TFORM1";  // RT_RCDATA
inline constexpr const char kIconResource[] = "MAINICON";  // RT_GROUP_ICON
inline constexpr const char kDigestSuffix[] = ".SHA256";

struct PayloadResource {
    std::string name;     // SCR2, EXE, CFG
    Bytes packed;         // the payload, header included
    Sha256Digest digest;  // of the game file it unpacks to
};

// Reads `file` as the updater's stub. Raises for a program that is not one
// (no layout or icon resource), one that carries any of `payloadNames` or
// their digests already (a finished SETUP.exe, or a stub made wrongly: its
// resources would be the loader's, not ours) and one that is signed (its
// signature would not cover the payloads).
PeImage OpenStub(Bytes file, const std::vector<std::string>& payloadNames);

// The stub with the payloads and their digests added.
Bytes MakeSetup(PeImage stub, std::vector<PayloadResource> payloads);
