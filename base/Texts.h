// Every text that SETUP.exe shows, in one table: the messages of its
// failures (ErrorMessage, ErrorText.h, words each kind with one of them),
// its dialogs and its window. Written here in UTF-8; the Windows build
// stores them in code page 932, as the system shows them. A "%s" is filled
// by FormatMessageText (FormatText.h).
#pragma once

//--- Streams and the decoder

inline constexpr char kReadErrorText[] = "ストリームからの読み込みエラー";
inline constexpr char kWriteErrorText[] = "ストリームへの書き込みエラー";
inline constexpr char kMatchBeforeStartText[] = "ペイロードが壊れています（一致の参照先が出力の先頭より前です）";
inline constexpr char kInputOverrunText[] = "ペイロードが壊れています（項目がパック長を超えています）";
inline constexpr char kPackedTooLongText[] = "ペイロードが壊れています（パック長が 2^31 バイト以上です）";
inline constexpr char kOutOfMemoryText[] = "メモリが不足しています";

//--- Resources and extraction (the resource's name, the target path)

inline constexpr char kResourceNotFoundText[] = "%s リソースが見つかりません";
inline constexpr char kDigestSizeText[] = "%s リソースが 32 バイトではありません";
inline constexpr char kCannotCreateText[] = "ファイル %s を作成できません";
inline constexpr char kDigestMismatchText[] =
    "ペイロード %s が壊れています（展開したデータが SHA-256 の記録と一致しません）";

//--- The registry reader (the value's name)

inline constexpr char kRegistryReadFailedText[] = "'%s' の取得に失敗しました";
inline constexpr char kRegistryTypeText[] = "'%s' のデータ型が不正です";

//--- Form layouts

// The whole message: kLayoutLineText (the line number) followed by what is
// wrong, in place of its "%s".
inline constexpr char kLayoutErrorText[] = "フォームの定義が不正です (%s)";
inline constexpr char kLayoutLineText[] = "%s 行目: ";
// What the parser misses or refuses.
inline constexpr char kLayoutTrailingText[] = "'end' の後に余分な記述があります";
inline constexpr char kLayoutObjectExpectedText[] = "'object' が必要です";
inline constexpr char kLayoutNameClassExpectedText[] = "'名前: クラス' が必要です";
inline constexpr char kLayoutEndMissingText[] = "'end' がありません";
inline constexpr char kLayoutPropertyNameExpectedText[] = "プロパティ名が必要です";
inline constexpr char kLayoutEqualsExpectedText[] = "'=' が必要です";
inline constexpr char kLayoutSetMemberExpectedText[] = "集合の要素が必要です";
inline constexpr char kLayoutSetEndExpectedText[] = "']' が必要です";
inline constexpr char kLayoutValueExpectedText[] = "値が必要です";
inline constexpr char kLayoutStringOpenText[] = "文字列が閉じていません";
inline constexpr char kLayoutBadIntegerText[] = "整数が不正です";
inline constexpr char kLayoutBadPropertyNameText[] = "プロパティ名が不正です";
// What a form refuses in a layout it reads (a property, class, handler,
// field or component name).
inline constexpr char kLayoutBadValueText[] = "プロパティ %s の値が不正です";
inline constexpr char kLayoutNoPropertyText[] = "プロパティ %s はありません";
inline constexpr char kLayoutNoClassText[] = "クラス %s は使えません";
inline constexpr char kLayoutNoMethodText[] = "メソッド %s がありません";
inline constexpr char kLayoutFieldClassText[] = "フィールド %s のクラスが違います";
inline constexpr char kLayoutNoChildrenText[] = "%s は部品を持てません";
inline constexpr char kLayoutDuplicateNameText[] = "名前 %s が重複しています";

//--- The forms layer

inline constexpr char kUnknownErrorText[] = "不明なエラーが発生しました";
inline constexpr char kWindowErrorText[] = "ウィンドウを作成できません";
inline constexpr char kBitmapErrorText[] = "ビットマップを作成できません";
// The face of the default font where the system's code page is Shift-JIS.
inline constexpr char kJapaneseFontName[] = "ＭＳ Ｐゴシック";
// The captions of the message dialogs, by kind.
inline constexpr char kWarningCaption[] = "警告";
inline constexpr char kErrorCaption[] = "エラー";
inline constexpr char kInformationCaption[] = "情報";
inline constexpr char kConfirmationCaption[] = "確認";

//--- The updater window

inline constexpr char kProductTitle[] = "カルドラ・ニムウェン";
inline constexpr char kNotInstalledText[] = "ゲーム本体が正常にインストールされていません。";
inline constexpr char kNotInstalledCaption[] = "中止";
inline constexpr char kUpdateDoneText[] = "アップデート完了しました";
// The banner, line by line; the first names the product (kProductTitle).
inline constexpr char kBannerThanksText[] = "『%s』をお買い求めいただき、まことにありがとうございます。";
inline constexpr char kBannerApologyText1[] = "このたびは、製品の不具合により、お客様各位に多大なご迷惑を";
inline constexpr char kBannerApologyText2[] = "おかけしましたこと、深くお詫び申し上げます。";
inline constexpr char kBannerPurposeText[] = "本プログラムは製品の不具合を修正するものです。";
inline constexpr char kBannerStartText[] = "[アップデート開始] ボタンで自動的にアップデートを開始します。";
