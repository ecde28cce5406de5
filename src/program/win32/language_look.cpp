/*
 * Turns a language code and a direction into a LanguageLook, and that look into window styles,
 * message box flags and fonts. The direction comes from the caller; the table supplies only
 * charset and face.
 */
#include "program/win32/language_look.h"

namespace instkit {

namespace {

struct ScriptRow {
  std::string_view code;
  BYTE charset;
  const wchar_t* face;
};

// clang-format off
constexpr ScriptRow kScripts[] = {
    {"ja",    SHIFTJIS_CHARSET,    L"Meiryo UI"},
    {"zh-cn", GB2312_CHARSET,      L"Microsoft YaHei UI"},
    {"zh-tw", CHINESEBIG5_CHARSET, L"Microsoft JhengHei UI"},
    {"ko",    HANGEUL_CHARSET,     L"Malgun Gothic"},
    {"ar",    ARABIC_CHARSET,      nullptr},
    {"he",    HEBREW_CHARSET,      nullptr},
    {"el",    GREEK_CHARSET,       nullptr},
};
// clang-format on

}  // namespace

LanguageLook LookOfCode(std::string_view code, bool rightToLeft) {
  LanguageLook look;
  look.rightToLeft = rightToLeft;
  // The match is exact: "zh-CN" finds no row and keeps the window's own charset and face.
  for (const ScriptRow& row : kScripts) {
    if (row.code == code) {
      look.charset = row.charset;
      look.face = row.face;
    }
  }
  return look;
}

LanguageLook LookOf(const lang::Catalog& catalog) { return LookOfCode(catalog.code, catalog.rightToLeft); }

DWORD LayoutStyleOf(const LanguageLook& look) { return look.rightToLeft ? WS_EX_LAYOUTRTL : 0; }

UINT BoxStyleOf(const LanguageLook& look) { return look.rightToLeft ? (MB_RTLREADING | MB_RIGHT) : 0; }

// Charset and face are replaced independently: "el" with Tahoma gives Tahoma in GREEK_CHARSET. The
// caller owns the font and frees it with DeleteObject.
HFONT CreateLookFont(const LanguageLook& look, int height, BYTE charset, const wchar_t* face) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, look.charset.value_or(charset),
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     look.face ? look.face : face);
}

}  // namespace instkit
