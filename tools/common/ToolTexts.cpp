// The host tools' texts: the English and the Japanese table, the choice of
// language from the locale, and the words for the portable core's failures.
#include "ToolTexts.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "Platform.h"
#include "base/Texts.h"

namespace {

//--- English

constexpr const char* kEnglish[] = {
    /* CannotOpen */ "cannot open ({0})",
    /* IsDirectory */ "is a directory",
    /* ReadError */ "read error ({0})",
    /* WriteError */ "write error ({0})",
    /* InputTooLarge */ "too large (2^31 bytes or more)",
    /* NotPayloadShort */ "not a payload (only {0} bytes, short of the 16-byte header)",
    /* NotPayloadMagic */ "not a payload (the magic is not YB)",
    /* PayloadCutShort */ "payload cut short (only {1} of its {0} packed bytes)",
    /* TrailingBytes */ "extra data after the payload ({0} bytes)",
    /* TrailingData */ "extra data after the payload",
    /* PackedTooLong */ "broken payload (a packed length of 2^31 bytes or more)",
    /* WrongUnpackedLength */ "broken payload (declares {0} unpacked bytes, gave {1})",
    /* WrongPackedLength */ "broken payload (its items use {1} of its {0} packed bytes)",
    /* OutputExists */ "{0} already exists (-f to overwrite)",
    /* OutputIsDirectory */ "the output {0} is a directory",
    /* CannotCreateOutput */ "cannot create the output ({0}): {1}",
    /* CannotPlaceOutput */ "cannot put the output in place ({0}): {1}",
    /* OutputNameTooLong */ "the output name is too long: {0}",
    /* NoYbSuffix */ "the name does not end in .yb (name the output with -o)",
    /* PayloadToTerminal */ "will not write a payload to a terminal (use -o, or -c with a redirection; -f forces it)",
    /* ReadFromTerminal */ "will not read from a terminal (name a file or redirect)",
    /* SameFile */ "the input and the output are the same file",
    /* BenchMismatch */ "benchmark: the unpacked bytes differ from the input (level {0})",
    /* VerifyMismatch */ "the payload written does not unpack to the input; input kept",
    /* CannotRemoveInput */ "cannot remove the input ({0})",
    /* OutOfMemory */ "out of memory",

    /* UsageHint */ "{0} (ybpack -h for help)",
    /* OneMode */ "only one of -d, -z, -t, -l and -b can be given",
    /* UnknownOption */ "unknown option: {0}",
    /* LevelAbove */ "level {0} is above the highest, {1}",
    /* LevelBelow */ "level {0} is below the lowest, {1}",
    /* LevelMissing */ "{0} needs a level from 1 to 9: {1}",
    /* RunsMissing */ "-i needs a count of 1 or more: {0}",
    /* ThreadsMissing */ "-T needs a thread count from 0 (every core) to 999: {0}",
    /* OutputMissing */ "-o needs an output name",
    /* OutputEmpty */ "the output name of -o is empty",
    /* OutputOneInput */ "-o takes only one input",
    /* Conflict */ "{0} and {1} cannot be used together",
    /* StdinOnce */ "standard input can be read only once",
    /* OnePayloadPerStream */ "several inputs cannot be packed to one standard output (one payload per stream)",

    /* PackedSummary */ "{0}: {1} -> {2} bytes ({3}, {4})",
    /* UnpackedSummary */ "{0}: unpacked to {1} bytes ({2})",
    /* TestedSummary */ "{0}: OK ({1} bytes)",
    /* Timing */ "{0}: {1} s",
    /* Progress */ "{0}: {1}%  {2} MB/s",
    /* Packing */ "{0}: packing {1} MB ...",
    /* ListHeading */ "magic format       packed     unpacked   reserved    ratio  file",
    /* Usage */
    "Usage: ybpack [OPTIONS] [FILE...]\n"
    "Packs each FILE into FILE.yb (-d: unpacks FILE.yb into FILE). With no FILE,\n"
    "or \"-\", reads standard input and writes standard output. Inputs are kept.\n"
    "\n"
    "  -1 .. -9   level (-1 fastest, -9 smallest, default -{0})\n"
    "  -d         unpack               -t  test payloads     -l  list payloads\n"
    "  -c         to standard output   -o FILE  output name  -f  overwrite\n"
    "  --rm       remove the input after a verified write    -q  quiet\n"
    "\n"
    "All options and examples: ybpack -H\n",
    /* Help */
    "ybpack {1}: packs files into payloads and unpacks, tests and lists them.\n"
    "\n"
    "Usage: ybpack [OPTIONS] [FILE...]\n"
    "  ybpack FILE            pack FILE into FILE.yb\n"
    "  ybpack -d FILE.yb      unpack FILE.yb into FILE\n"
    "With no FILE, or \"-\", ybpack reads standard input and writes standard output.\n"
    "Inputs are kept unless --rm is given. An output appears under its name only\n"
    "once it is complete; an existing one is replaced only with -f. The output\n"
    "keeps the input's permissions and modification time.\n"
    "\n"
    "Options:\n"
    "  -1 .. -9          level: -1 packs fastest, -9 smallest (default -{0})\n"
    "  -d, --decompress  unpack (FILE.yb -> FILE)\n"
    "  -z, --compress    pack (the default)\n"
    "  -t, --test        test payloads: decode each in memory, write nothing. This\n"
    "                    proves the stream's structure and lengths (the header,\n"
    "                    every item within the packed length, no match before the\n"
    "                    first byte, exactly the declared length from exactly the\n"
    "                    packed bytes). The format has no checksum: a changed byte\n"
    "                    that keeps that structure passes (compare with the file)\n"
    "  -l, --list        list the header fields and the ratio (unpacked / file)\n"
    "  -b                in-memory benchmark: -bN from level N, -eM up to level M,\n"
    "                    -iR the median of R runs\n"
    "  -T#, --threads=#  threads of -9 (default: the cores, at most 4; -T0 every core);\n"
    "                    the payload is the same whatever the count; other levels use one\n"
    "  -o FILE           output name (one input only); -o - is standard output\n"
    "  -c, --stdout      write to standard output\n"
    "  -f, --force       overwrite an existing output\n"
    "  -k, --keep        keep the input (the default)\n"
    "  --rm              remove the input once its output is written and verified\n"
    "  -q, --quiet       no summaries, no progress\n"
    "  --no-progress     no progress line (the summaries stay)\n"
    "  -v, --verbose     more summaries, times\n"
    "  -h                short usage\n"
    "  -H, --help        this help\n"
    "  -V, --version     the version\n"
    "  --                every argument after this is a file name\n"
    "\n"
    "On a terminal, inputs of more than 4 MB show their progress on standard error:\n"
    "the percentage read, packed or unpacked, and the speed (--no-progress: none).\n"
    "Names with control characters are shown with them escaped (\\n, \\t, \\x1B).\n"
    "Messages are in Japanese when LC_ALL, LC_MESSAGES or LANG (the first set)\n"
    "names the Japanese language, in English otherwise.\n"
    "\n"
    "Examples:\n"
    "  ybpack -9 game.exe              game.exe -> game.exe.yb, smallest\n"
    "  ybpack -d game.exe.yb -o new    unpack into new\n"
    "  ybpack -t *.yb                  check payloads\n"
    "  ybpack -l game.exe.yb           header fields and ratio\n"
    "  tar c dir | ybpack > dir.tar.yb\n"
    "  ybpack -d -c dir.tar.yb | tar x\n"
    "\n"
    "Exit status: 0 when every file succeeded, 1 otherwise. Each failure is one\n"
    "line on standard error, \"ybpack: FILE: fault\".\n",
    /* PackingProgress */ "{0}: packing {1}%  {2} MB/s",

    /* ToolUsage */ "usage: {0}",
    /* DigestMismatch */ "does not unpack to {0} ({1} bytes, the file has {2})",
    /* NoLateLiteral */ "no literal byte in the last quarter",
    /* NotByteCount */ "not a byte count: {0}",
    /* TooLargeForPayload */ "too large for a payload: {0}",
    /* ArtPaletteLine */ "expected \"C RRGGBB\"",
    /* ArtColourTwice */ "colour '{0}' defined twice",
    /* ArtTooManyColours */ "more than 255 colours",
    /* ArtRowWidth */ "row of {0} pixels, expected {1}",
    /* ArtUnknownColour */ "unknown colour '{0}'",
    /* ArtTooManyRows */ "more than {0} rows",
    /* ArtRowCount */ "{0} rows of pixels, expected {1}",
    /* ArtSection */ "expected \"palette\" or \"pixels\"",

    /* GameDirMissing */ "game files folder {0} does not exist: give the folder that holds md_scr2.mbl, KALDRA_NIMWEN.EXE and _config.med",
    /* GameDirIsFile */ "game files folder {0} is a file, not a folder: give the folder that holds the three game files",
    /* GameFileMissing */ "{0}: missing; the game file must be there under exactly this name",
    /* GameFileOtherCase */ "{0}: missing; found {1}; the file must be named {2}",
    /* GameFileIsFolder */ "{0}: is a folder; it must be the game file itself",
    /* GameFileEmpty */ "{0}: empty (0 bytes); SETUP.exe would empty the player's file and report success. If that is meant, give --allow-empty",
    /* GameFileBeyondFormat */ "{0}: {1} bytes, more than a payload can hold: its lengths are signed 32-bit, at most {2} bytes",
    /* GameFileTooLarge */ "{0}: {1} bytes, larger than SETUP.exe can install: a game file may have at most {2} bytes ({3})",
    /* GameFileNotProgram */ "{0}: not a 32-bit Windows program ({1}); SETUP.exe would install it as the game's program. If that is meant, give --allow-any-exe",
    /* ProgramNoMz */ "no MZ header",
    /* ProgramNoPe */ "no PE header at 0x{0}, where its MZ header points",
    /* ProgramOtherMachine */ "a program for machine 0x{0}, where 32-bit x86 is 0x14c",
    /* StubMissing */ "no stub at {0}: give the updater's stub with --stub STUB.exe (the Windows build makes it as app/setup-stub.exe)",
    /* StubNotUpdater */ "not the updater's stub: it has no {0} resource (give setup-stub.exe of the Windows build)",
    /* StubHasPayload */ "already carries the payload {0}: give the stub setup-stub.exe, not a finished SETUP.exe",
    /* StubSigned */ "signed (a certificate table of {0} bytes): give the unsigned stub and sign after ybsetup",
    /* SetupOutputExists */ "{0} exists: give -f to replace it, or another name with -o",
    /* PayloadFileMissing */ "{0}: no such payload (--payloads names the folder of SCR2.yb, EXE.yb and CFG.yb)",
    /* SetupPacking */ "packing {0} into payload {1} at level {2}",
    /* SetupChecked */ "payload {0} unpacks to its file ({1} bytes)",
    /* SetupWritten */ "wrote {0} ({1} bytes)",
    /* SetupUsage */ "ybsetup GAME_FILES_DIR [-o OUT.exe] [--stub STUB.exe] [-f] [-q|-v] [-1..-9] [--allow-empty] [--allow-any-exe] [--payloads DIR] (--help for help)",
    /* SetupHelp */
    "ybsetup {0}: makes SETUP.exe from the updater's stub and the game's three files.\n"
    "\n"
    "Usage: ybsetup GAME_FILES_DIR [OPTIONS]\n"
    "\n"
    "GAME_FILES_DIR is the folder of md_scr2.mbl, KALDRA_NIMWEN.EXE and _config.med.\n"
    "They are checked first, and every problem is reported, one line each, before\n"
    "anything is packed or written:\n"
    "  - each name must be in the folder exactly so, case included: ybsetup reads\n"
    "    the folder's own names, so a wrongly cased file is refused on every system,\n"
    "    Windows too, where the file system would find it whatever its case;\n"
    "  - no file may be a folder, empty (unless --allow-empty), or larger than\n"
    "    SETUP.exe can install ({1});\n"
    "  - KALDRA_NIMWEN.EXE must be a 32-bit Windows program: an MZ header whose\n"
    "    e_lfanew leads to a PE header for machine 0x14c (unless --allow-any-exe).\n"
    "Then each file is packed into its payload, the payload is unpacked again and\n"
    "compared with the file by SHA-256, and the payloads and their digests are\n"
    "written as resources into a copy of the stub. The output appears under its\n"
    "name only when complete. On success the manifest (each input with its size\n"
    "and SHA-256, the output with its own) goes to standard output.\n"
    "\n"
    "Options:\n"
    "  -o OUT.exe        the output (default SETUP.exe)\n"
    "  -f                replace an existing output\n"
    "  --stub STUB.exe   the updater's stub (default setup-stub.exe beside ybsetup)\n"
    "  --payloads DIR    take the payloads SCR2.yb, EXE.yb and CFG.yb made already\n"
    "                    (by ybpack) from DIR instead of packing; checked the same\n"
    "  -1 .. -9          the packing level (default -9)\n"
    "  --allow-empty     accept a game file of 0 bytes (SETUP.exe then empties the\n"
    "                    player's file)\n"
    "  --allow-any-exe   accept a KALDRA_NIMWEN.EXE that is not a 32-bit Windows\n"
    "                    program\n"
    "  -q                no manifest\n"
    "  -v                each step on standard error\n"
    "  -h, --help        this help\n"
    "  -V, --version     the version\n"
    "\n"
    "Example:\n"
    "  ybsetup game-files -o release/SETUP.exe\n"
    "\n"
    "Sign SETUP.exe after ybsetup, never before: ybsetup refuses a signed stub.\n"
    "Messages are in Japanese when LC_ALL, LC_MESSAGES or LANG (the first set)\n"
    "names the Japanese language (on Windows without them, the user's language).\n"
    "\n"
    "Exit status: 0 when SETUP.exe was written; 1 when anything was refused or\n"
    "failed, each reason one line on standard error (\"ybsetup: ...\"), and then\n"
    "nothing is written.\n",
    /* PeBroken */ "not a 32-bit Windows program that can take resources ({0})",
    /* PeTooLarge */ "the program would grow past 4 GiB",
    /* PeSectionAfterResources */ "its section {0} follows .rsrc: only .reloc may, so that the resources can be the last section",
    /* PeBytesAfterSections */ "{0} bytes follow its last section (symbols or a signature): give the stripped, unsigned stub",
    /* PeRelocationBehind */ "a relocation block at {0} lies behind .rsrc, which moves",
    /* PeResourceTwice */ "the resource {0} is there already",
};

// The portable core's failures, by kind: English, then Japanese (the
// decoder's as SETUP.exe words them, Texts.h; the packer's the tools' own).
struct TCoreText {
    // The key CoreErrorText searches by. Rows are found by this value and not by position, so
    // their order is free, unlike the two tables indexed by Text, where a row's place is its
    // meaning. A kind should stand in one row only, because the search stops at the first match
    // and a second row would never be shown.
    TErrorKind kind;
    // Shown as it stands: CoreErrorText does not pass it through Say, so a placeholder such as {0}
    // would reach the user as those three characters. It is worded to follow a name, because Check
    // may put "WHERE: " before it, as in "a.yb: write error".
    const char* english;
    // The same fault for a Japanese user, again without placeholders. Six rows take their words
    // from constants, so a change to one of those constants changes the tools' message too; the
    // two Pack rows hold their words here. kOutOfMemoryText also serves Text::OutOfMemory in
    // kJapanese, so the two ways of reporting that fault read alike.
    const char* japanese;
};
// No assertion ties this table to TErrorKind: a kind without a row still compiles and is reported
// with CoreErrorText's fallback words. Some English wording also stands in kEnglish, such as "out
// of memory" and the text for a packed length of 2^31 bytes or more, so a change of words here
// usually wants the same change there. The read and write errors differ on purpose of form: the
// Text entries take the system's reason as {0}, while these rows have no argument to show.
constexpr TCoreText kCoreTexts[] = {
    {TErrorKind::ReadError, "read error (the input ended early)", kReadErrorText},
    {TErrorKind::WriteError, "write error", kWriteErrorText},
    {TErrorKind::MatchBeforeStart, "broken payload (a match reaches before the first byte)",
     kMatchBeforeStartText},
    {TErrorKind::InputOverrun, "broken payload (an item runs past the packed length)",
     kInputOverrunText},
    {TErrorKind::PackedTooLong, "broken payload (a packed length of 2^31 bytes or more)",
     kPackedTooLongText},
    {TErrorKind::OutOfMemory, "out of memory", kOutOfMemoryText},
    {TErrorKind::PackInputTooLarge, "too large (2^31 bytes or more cannot be packed)",
     "入力が大きすぎます（2^31 バイト以上はパックできません）"},
    {TErrorKind::PackBadLevel, "levels run from 1 to 9", "パックレベルは 1 から 9 までです"},
};

//--- Japanese

constexpr const char* kJapanese[] = {
    /* CannotOpen */ "開けません（{0}）",
    /* IsDirectory */ "ディレクトリです",
    /* ReadError */ "読み込みエラー（{0}）",
    /* WriteError */ "書き込みエラー（{0}）",
    /* InputTooLarge */ "入力が大きすぎます（2^31 バイト以上）",
    /* NotPayloadShort */ "ペイロードではありません（{0} バイトしかなく、ヘッダの 16 バイトに足りません）",
    /* NotPayloadMagic */ "ペイロードではありません（マジックが YB ではありません）",
    /* PayloadCutShort */ "ペイロードが途中で切れています（パック長 {0} バイトのうち {1} バイトしかありません）",
    /* TrailingBytes */ "ペイロードの後ろに余分なデータがあります（{0} バイト）",
    /* TrailingData */ "ペイロードの後ろに余分なデータがあります",
    /* PackedTooLong */ "ペイロードが壊れています（パック長が 2^31 バイト以上です）",
    /* WrongUnpackedLength */ "ペイロードが壊れています（展開長 {0} バイトの宣言に対して {1} バイトになりました）",
    /* WrongPackedLength */ "ペイロードが壊れています（パック長 {0} バイトのうち項目が使ったのは {1} バイトです）",
    /* OutputExists */ "出力ファイルが既にあります（上書きするには -f）: {0}",
    /* OutputIsDirectory */ "出力先がディレクトリです: {0}",
    /* CannotCreateOutput */ "出力ファイルを作れません（{0}）: {1}",
    /* CannotPlaceOutput */ "出力ファイルを置けません（{0}）: {1}",
    /* OutputNameTooLong */ "出力ファイル名が長すぎます: {0}",
    /* NoYbSuffix */ "拡張子が .yb ではありません（出力名は -o で指定してください）",
    /* PayloadToTerminal */ "端末にはペイロードを書きません（-o か -c とリダイレクトを使うか、-f で強制）",
    /* ReadFromTerminal */ "端末からは読みません（ファイル名を指定するか、リダイレクトしてください）",
    /* SameFile */ "入力と出力が同じファイルです",
    /* BenchMismatch */ "ベンチマークで展開結果が元と一致しません（レベル {0}）",
    /* VerifyMismatch */ "書いたペイロードを展開しても入力に戻りません。入力は残します",
    /* CannotRemoveInput */ "入力を削除できません（{0}）",
    /* OutOfMemory */ kOutOfMemoryText,

    /* UsageHint */ "{0}（ybpack -h で使い方）",
    /* OneMode */ "-d, -z, -t, -l, -b は 1 つだけ指定できます",
    /* UnknownOption */ "不明なオプションです: {0}",
    /* LevelAbove */ "レベル {0} は最高の {1} を超えています",
    /* LevelBelow */ "レベル {0} は最低の {1} に足りません",
    /* LevelMissing */ "{0} には 1 から 9 のレベルが続きます: {1}",
    /* RunsMissing */ "-i には 1 以上の回数が続きます: {0}",
    /* ThreadsMissing */ "-T には 0（すべてのコア）から 999 までのスレッド数が続きます: {0}",
    /* OutputMissing */ "-o には出力ファイル名が続きます",
    /* OutputEmpty */ "-o の出力ファイル名が空です",
    /* OutputOneInput */ "-o は入力が 1 つのときだけ使えます",
    /* Conflict */ "{0} と {1} は同時に使えません",
    /* StdinOnce */ "標準入力は 1 回しか読めません",
    /* OnePayloadPerStream */ "複数の入力を 1 つの標準出力にはパックできません（1 つのストリームに 1 つのペイロード）",

    /* PackedSummary */ "{0}: {1} -> {2} バイト ({3}, {4})",
    /* UnpackedSummary */ "{0}: {1} バイトに展開 ({2})",
    /* TestedSummary */ "{0}: OK ({1} バイト)",
    /* Timing */ "{0}: {1} 秒",
    /* Progress */ "{0}: {1}%  {2} MB/s",
    /* Packing */ "{0}: {1} MB をパック中 ...",
    // The columns keep their English names, which scripts read.
    /* ListHeading */ "magic format       packed     unpacked   reserved    ratio  file",
    /* Usage */
    "使い方: ybpack [オプション] [ファイル...]\n"
    "  ファイルをペイロードにパックします（FILE -> FILE.yb、-d で展開 FILE.yb -> FILE）。\n"
    "  ファイルがないか \"-\" のときは標準入力を読み、標準出力に書きます。入力ファイルは残ります。\n"
    "\n"
    "  -1 .. -9   パックレベル（-1 速い、-9 小さい、既定 -{0}）\n"
    "  -d  展開する     -t  ペイロードを検査する     -l  ペイロードの一覧\n"
    "  -c  標準出力に書く   -o FILE  出力ファイル名   -f  上書きする\n"
    "  --rm  書き込みを確かめてから入力を削除する    -q  表示しない\n"
    "\n"
    "すべてのオプションと例: ybpack -H\n",
    /* Help */
    "ybpack {1}: ファイルをペイロードにパックし、展開、検査、一覧します。\n"
    "\n"
    "使い方: ybpack [オプション] [ファイル...]\n"
    "  ybpack FILE            FILE を FILE.yb にパックする\n"
    "  ybpack -d FILE.yb      FILE.yb を FILE に展開する\n"
    "ファイルがないか \"-\" のときは標準入力を読み、標準出力に書きます。\n"
    "--rm がなければ入力は残ります。出力ファイルは書き終えてから名前が付き、既存のファイルは\n"
    "-f のときだけ置き換えます。出力は入力のアクセス権と更新時刻を引き継ぎます。\n"
    "\n"
    "オプション:\n"
    "  -1 .. -9          パックレベル（-1 速い、-9 小さい、既定 -{0}）\n"
    "  -d, --decompress  展開する（FILE.yb -> FILE）\n"
    "  -z, --compress    パックする（既定）\n"
    "  -t, --test        ペイロードを検査する（メモリ上で展開し、何も書かない）。確かめるのは\n"
    "                    ストリームの構造と長さ（ヘッダ、どの項目もパック長の内側にあること、\n"
    "                    先頭より前を指す一致がないこと、パックされたバイトをちょうど使って\n"
    "                    宣言どおりの長さになること）。形式にチェックサムはないので、この構造を\n"
    "                    保ったままバイトが変わっていても通ります（元のファイルと比べてください）\n"
    "  -l, --list        ヘッダの各欄と比率（展開長 / ファイル長）を表示する\n"
    "  -b                メモリ上のベンチマーク（-bN でレベル N から、-eM で M まで、\n"
    "                    -iR で R 回の中央値）\n"
    "  -T#, --threads=#  -9 のスレッド数（既定はコア数、ただし 4 まで。-T0 はすべてのコア）。\n"
    "                    数によらずペイロードは同じ。ほかのレベルは 1 スレッド\n"
    "  -o FILE           出力ファイル名（入力が 1 つのとき）。-o - は標準出力\n"
    "  -c, --stdout      標準出力に書く\n"
    "  -f, --force       既存の出力ファイルを上書きする\n"
    "  -k, --keep        入力を残す（既定）\n"
    "  --rm              出力を書いて確かめたあと入力を削除する\n"
    "  -q, --quiet       結果も進み具合も表示しない\n"
    "  --no-progress     進み具合を表示しない（結果は表示する）\n"
    "  -v, --verbose     詳しく表示する（時間も）\n"
    "  -h                短い使い方\n"
    "  -H, --help        この説明\n"
    "  -V, --version     版を表示する\n"
    "  --                以降の引数はすべてファイル名\n"
    "\n"
    "端末では、4 MB を超える入力の進み具合（読み込み、パック、展開の割合と速さ）を\n"
    "標準エラー出力に表示します（--no-progress で表示しません）。\n"
    "制御文字を含む名前は、その文字をエスケープして（\\n、\\t、\\x1B）表示します。\n"
    "LC_ALL、LC_MESSAGES、LANG（設定された最初のもの）が日本語を指すときは日本語で、\n"
    "そうでなければ英語で表示します。\n"
    "\n"
    "例:\n"
    "  ybpack -9 game.exe              game.exe -> game.exe.yb（最小）\n"
    "  ybpack -d game.exe.yb -o new    new に展開する\n"
    "  ybpack -t *.yb                  ペイロードを検査する\n"
    "  ybpack -l game.exe.yb           ヘッダの各欄と比率\n"
    "  tar c dir | ybpack > dir.tar.yb\n"
    "  ybpack -d -c dir.tar.yb | tar x\n"
    "\n"
    "終了コード: すべてのファイルが成功すれば 0、そうでなければ 1。失敗はそれぞれ\n"
    "標準エラー出力の 1 行 \"ybpack: FILE: 理由\" です。\n",
    /* PackingProgress */ "{0}: パック中 {1}%  {2} MB/s",

    /* ToolUsage */ "使い方: {0}",
    /* DigestMismatch */ "展開結果が {0} と一致しません（{1} バイト、元は {2} バイト）",
    /* NoLateLiteral */ "後ろの 4 分の 1 に生のバイトがありません",
    /* NotByteCount */ "バイト数ではありません: {0}",
    /* TooLargeForPayload */ "ペイロードには大きすぎます: {0}",
    /* ArtPaletteLine */ "「C RRGGBB」の形ではありません",
    /* ArtColourTwice */ "色 '{0}' が 2 回定義されています",
    /* ArtTooManyColours */ "色が 255 を超えています",
    /* ArtRowWidth */ "行が {0} ピクセルです（{1} のはずです）",
    /* ArtUnknownColour */ "不明な色です: '{0}'",
    /* ArtTooManyRows */ "行が {0} を超えています",
    /* ArtRowCount */ "ピクセルの行が {0} 行です（{1} 行のはずです）",
    /* ArtSection */ "「palette」か「pixels」のはずです",

    /* GameDirMissing */ "ゲームファイルのフォルダ {0} がありません: md_scr2.mbl、KALDRA_NIMWEN.EXE、_config.med のあるフォルダを指定してください",
    /* GameDirIsFile */ "ゲームファイルのフォルダ {0} はファイルです: 3 つのゲームファイルのあるフォルダを指定してください",
    /* GameFileMissing */ "{0}: ありません。ゲームファイルはちょうどこの名前で置いてください",
    /* GameFileOtherCase */ "{0}: ありません。{1} があります。ファイル名は {2} にしてください",
    /* GameFileIsFolder */ "{0}: フォルダです。ゲームファイルそのものを置いてください",
    /* GameFileEmpty */ "{0}: 空です（0 バイト）。SETUP.exe はプレイヤーのファイルを空にして成功と報告します。それが意図どおりなら --allow-empty を指定してください",
    /* GameFileBeyondFormat */ "{0}: {1} バイトで、ペイロードに収まりません: 長さは符号付き 32 ビットで、最大 {2} バイトです",
    /* GameFileTooLarge */ "{0}: {1} バイトで、SETUP.exe がインストールできる大きさを超えています: ゲームファイルは最大 {2} バイト（{3}）です",
    /* GameFileNotProgram */ "{0}: 32 ビットの Windows プログラムではありません（{1}）。SETUP.exe はこれをゲームのプログラムとしてインストールします。それが意図どおりなら --allow-any-exe を指定してください",
    /* ProgramNoMz */ "MZ ヘッダがありません",
    /* ProgramNoPe */ "MZ ヘッダの指す 0x{0} に PE ヘッダがありません",
    /* ProgramOtherMachine */ "マシン 0x{0} のプログラムです。32 ビット x86 は 0x14c です",
    /* StubMissing */ "スタブ {0} がありません: アップデーターのスタブを --stub STUB.exe で指定してください（Windows のビルドが app/setup-stub.exe として作ります）",
    /* StubNotUpdater */ "アップデーターのスタブではありません: {0} リソースがありません（Windows のビルドの setup-stub.exe を指定してください）",
    /* StubHasPayload */ "ペイロード {0} がすでに入っています: 完成した SETUP.exe ではなくスタブ setup-stub.exe を指定してください",
    /* StubSigned */ "署名されています（{0} バイトの証明書テーブル）: 署名のないスタブを指定し、署名は ybsetup の後で行ってください",
    /* SetupOutputExists */ "{0} はすでにあります: 置き換えるには -f を、別の名前には -o を指定してください",
    /* PayloadFileMissing */ "{0}: ペイロードがありません（--payloads には SCR2.yb、EXE.yb、CFG.yb のあるフォルダを指定します）",
    /* SetupPacking */ "{0} をペイロード {1} にレベル {2} で圧縮しています",
    /* SetupChecked */ "ペイロード {0} は元のファイルに展開されます（{1} バイト）",
    /* SetupWritten */ "{0} を書き込みました（{1} バイト）",
    /* SetupUsage */ "ybsetup GAME_FILES_DIR [-o OUT.exe] [--stub STUB.exe] [-f] [-q|-v] [-1..-9] [--allow-empty] [--allow-any-exe] [--payloads DIR]（説明は --help）",
    /* SetupHelp */
    "ybsetup {0}: アップデーターのスタブとゲームの 3 ファイルから SETUP.exe を作ります。\n"
    "\n"
    "使い方: ybsetup GAME_FILES_DIR [オプション]\n"
    "\n"
    "GAME_FILES_DIR は md_scr2.mbl、KALDRA_NIMWEN.EXE、_config.med のあるフォルダです。\n"
    "まずこれらを確かめ、問題があれば、何かをパックしたり書いたりする前に、すべてを\n"
    "1 行ずつ表示します:\n"
    "  - どの名前も大文字・小文字まで正確にフォルダにあること。ybsetup はフォルダの\n"
    "    中の名前そのものを読むので、大小の違うファイルはどのシステムでも、ファイル\n"
    "    システムが大小を問わず見つける Windows でも、受け付けません\n"
    "  - フォルダでないこと、空でないこと（--allow-empty のときを除く）、SETUP.exe が\n"
    "    インストールできる大きさ（{1}）を超えないこと\n"
    "  - KALDRA_NIMWEN.EXE は 32 ビットの Windows プログラムであること: MZ ヘッダの\n"
    "    e_lfanew の指す先にマシン 0x14c の PE ヘッダがあること（--allow-any-exe のときを除く）\n"
    "そのあと各ファイルをペイロードにパックし、ペイロードを展開し直して SHA-256 で\n"
    "ファイルと比べ、ペイロードとそのダイジェストをスタブの複製にリソースとして\n"
    "書き込みます。出力は書き終えてから名前が付きます。成功すると、マニフェスト\n"
    "（各入力の大きさと SHA-256、出力の大きさと SHA-256）を標準出力に書きます。\n"
    "\n"
    "オプション:\n"
    "  -o OUT.exe        出力ファイル（既定 SETUP.exe）\n"
    "  -f                既存の出力ファイルを置き換える\n"
    "  --stub STUB.exe   アップデーターのスタブ（既定は ybsetup と同じフォルダの setup-stub.exe）\n"
    "  --payloads DIR    パックせず、作成済みのペイロード SCR2.yb、EXE.yb、CFG.yb を\n"
    "                    DIR から使う（同じように確かめます）\n"
    "  -1 .. -9          パックレベル（既定 -9）\n"
    "  --allow-empty     0 バイトのゲームファイルを受け付ける（SETUP.exe はプレイヤーの\n"
    "                    ファイルを空にします）\n"
    "  --allow-any-exe   32 ビットの Windows プログラムでない KALDRA_NIMWEN.EXE を受け付ける\n"
    "  -q                マニフェストを表示しない\n"
    "  -v                各段階を標準エラー出力に表示する\n"
    "  -h, --help        この説明\n"
    "  -V, --version     版を表示する\n"
    "\n"
    "例:\n"
    "  ybsetup game-files -o release/SETUP.exe\n"
    "\n"
    "署名は ybsetup の後に行ってください。署名済みのスタブは ybsetup が受け付けません。\n"
    "LC_ALL、LC_MESSAGES、LANG（設定された最初のもの）が日本語を指すとき（Windows で\n"
    "これらがなければユーザーの言語が日本語のとき）は日本語で表示します。\n"
    "\n"
    "終了コード: SETUP.exe を書けば 0。何かを受け付けなかったか失敗したときは 1 で、\n"
    "理由はそれぞれ標準エラー出力の 1 行 \"ybsetup: ...\" です。そのとき何も書きません。\n",
    /* PeBroken */ "リソースを入れられる 32 ビットの Windows プログラムではありません（{0}）",
    /* PeTooLarge */ "プログラムが 4 GiB を超えてしまいます",
    /* PeSectionAfterResources */ ".rsrc の後にセクション {0} があります: リソースを最後のセクションにできるよう、後に置けるのは .reloc だけです",
    /* PeBytesAfterSections */ "最後のセクションの後に {0} バイトあります（シンボルか署名）: シンボルを除いた、署名のないスタブを指定してください",
    /* PeRelocationBehind */ "{0} の再配置ブロックが、移動する .rsrc より後ろにあります",
    /* PeResourceTwice */ "リソース {0} はすでにあります",
};

// The array takes its size from its rows, so a text left out or added without its Text value stops
// the build here. A comma lost between two rows is caught as well: the compiler would join the
// neighbouring literals into one text and the count would fall by one. The order is not checked.
// Two rows swapped still compile and then show each other's words, so a new text must go to the
// place its Text value has; the names in the comments before the rows help to compare.
static_assert(std::size(kEnglish) == std::size_t(Text::Count), "one English text per Text");
// Say uses one index for both tables, so a shorter Japanese table would be read past its end. The
// placeholders are not compared by this test: a number must mean the same argument in both
// languages, though its place in the sentence is free. WrongPackedLength, for example, names {1}
// before {0} in English and {0} before {1} in Japanese, and both get the same argument list.
static_assert(std::size(kJapanese) == std::size_t(Text::Count), "one Japanese text per Text");

// The one piece of state behind the texts: Say, CoreErrorText and JapaneseTexts read it, and
// UseLanguageOfLocale sets it. It starts as false, so whatever is worded before the language is
// chosen comes out in English. It is a plain bool without a lock, so it should be set before other
// threads ask for texts; RunTool does this ahead of the tool's body.
bool gJapanese = false;

}  // namespace

// The answer is kept, so the locale is asked here and not for each text; a variable changed
// afterwards has no effect until this is called again. Texts already built by Say are finished
// strings and keep their language, which is why RunTool calls this first, before reading the
// arguments can raise a fault.
void UseLanguageOfLocale() { gJapanese = UserLanguageIsJapanese(); }

// Gives code outside this file the choice already made, since gJapanese cannot be seen there. It
// does not look at the locale itself: before UseLanguageOfLocale has run, the answer is false
// whatever the user's language is.
bool JapaneseTexts() { return gJapanese; }

// Builds the text in one pass over the pattern, putting args[n] where {n} stands. With "a.bin",
// "10" and "12", DigestMismatch becomes "does not unpack to a.bin (10 bytes, the file has 12)".
// What is put in is not scanned again, so a file named "{1}" appears under just that name. The
// arguments are views: their characters must live until the call returns, which temporaries made
// in the call itself, such as std::to_string(...), do.
std::string Say(Text id, std::initializer_list<std::string_view> args)
{
    // The enumerator's value is the row number and is not checked here, so `id` must be one of the
    // real texts; Text::Count would index one past the last row. The static_asserts above make
    // sure that each smaller value has a row in both tables. The language is read anew on each
    // call, and the view refers to the table's literal without copying it.
    const std::string_view pattern = (gJapanese ? kJapanese : kEnglish)[std::size_t(id)];
    std::string text;
    // Room for the pattern and 32 bytes of arguments, to spare the string from growing step by
    // step: "unknown option: {0}" has 19 bytes and reserves 51. This is no limit. Longer
    // arguments, such as a long path, make the string grow as usual, and the result is the same
    // with any other number here.
    text.reserve(pattern.size() + 32);
    // The walk goes by bytes, not by characters. That suits the Japanese texts too: in UTF-8 each
    // byte of a character outside ASCII is 0x80 or more, so none can be taken for a brace or a
    // digit, and copying the bytes one after another keeps the characters whole.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A placeholder is exactly a brace, one digit and a brace, so {0} to {9} are possible. In
        // "{10}" the third byte is '0' and not '}', so it would be shown as written. The length
        // test stands before the reads at i + 1 and i + 2 and keeps them inside the pattern: for a
        // pattern of just "{0}", 0 + 2 < 3 holds, while a brace among the last two bytes fails it
        // and is copied. There is no way to escape a placeholder that should be shown literally.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '0' &&
            pattern[i + 1] <= '9') {
            // The digits follow one another in the character set, so '3' - '0' gives 3. The
            // condition above has admitted digits only, which keeps n from 0 to 9 and the
            // subtraction from going below zero.
            const std::size_t n = std::size_t(pattern[i + 1] - '0');
            // A placeholder without its argument vanishes, and nothing is read past the list:
            // CannotOpen without arguments would give "cannot open ()". Arguments that the pattern
            // does not name are ignored in the same way. Neither case is reported, so a wrong
            // count at a call shows itself only in the printed text. The order of use is free:
            // Help names {1} in its first line and {0} further down.
            if (n < args.size()) text += args.begin()[n];
            // Skips the digit and the closing brace; the loop's own ++i makes the third step. In
            // "({0})" the brace is at 1, i becomes 3 here and 4 in the loop, which is the closing
            // parenthesis. This happens for a missing argument too, otherwise "0}" would be left
            // in the text.
            i += 2;
        } else {
            // Everything else is copied unchanged, a lone brace included. The percent sign has no
            // meaning here, as these are not printf patterns: "{1}%" in Progress is the argument
            // followed by a plain percent sign, and doubling it would show two.
            text += pattern[i];
        }
    }
    // The result owns its characters and refers neither to the table nor to the arguments. It can
    // therefore outlive the views passed in, as it must when Fail puts it into an Exception that
    // is reported long after the caller's temporaries are gone.
    return std::string(text);
}

// Looks at nothing but the error's kind, so two failures of one kind read the same; what they
// concern has to come from the caller, as Check does with `where`. For PackBadLevel and "a.bin",
// Check raises "a.bin: levels run from 1 to 9", and RunTool prints that behind the tool's name.
// The language is the one set at the moment of the call, so an error value kept for later is
// worded when it is reported.
std::string CoreErrorText(const TError& error)
{
    // A plain search from the top is enough for eight rows, and it runs when something has failed,
    // not in the course of packing or unpacking. It also needs no relation between the values of
    // TErrorKind and the rows, so kinds may be renumbered or inserted without touching this table.
    for (const TCoreText& text : kCoreTexts)
        if (text.kind == error.Kind()) return gJapanese ? text.japanese : text.english;
    // Reached when no row has the kind, for example one newly added to the core. The failure is
    // then still reported and still ends in an Exception through Check; just its words are
    // general. The two literals stand here because this case has neither a TErrorKind row nor a
    // Text value of its own.
    return gJapanese ? "不明なエラー" : "unknown error";
}
