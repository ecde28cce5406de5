#pragma once
// One table of Windows' name rules, run twice: natively against base/name_rules.h
// (name_rules_test.cpp) and, in the Windows build under Wine, against the real file
// system and registry (name_rules_wine_test.cpp). Where Wine is known to differ from
// Windows, the row says so and stays out of the Wine run (onWine = false); the native run
// keeps it.

namespace instkit::test {

struct CasePair {
  const char16_t* a;
  const char16_t* b;
  bool same;  // one name to Windows
  bool onWine = true;
};

// Pairs of names that Windows takes for one name, and pairs it keeps apart.
inline constexpr CasePair kCasePairs[] = {
    // The same name in other case, script by script.
    {u"readme.txt", u"README.TXT", true},
    {u"Café Été", u"CAFÉ ÉTÉ", true},              // Latin-1
    {u"ÿþ", u"ŸÞ", true},                          // Latin-1 ÿ has its capital in Latin Extended-A
    {u"Łódź żółw", u"ŁÓDŹ ŻÓŁW", true},            // Latin Extended-A
    {u"ǆƀ", u"ǄɃ", true},                          // Latin Extended-B
    {u"ɐ", u"Ɐ", true},                            // IPA, its capital in Latin Extended-C
    {u"ꞑ", u"Ꞑ", true},                            // Latin Extended-D
    {u"ṡẁ", u"ṠẀ", true},                          // Latin Extended Additional
    {u"ελληνικά", u"ΕΛΛΗΝΙΚΆ", true},              // Greek
    {u"ᾀ", u"ᾈ", true},                            // Greek Extended: alpha with ypogegrammeni
    {u"программа ёж", u"ПРОГРАММА ЁЖ", true},      // Cyrillic
    {u"ђѕџ", u"ЂЅЏ", true},                        // Cyrillic beyond Russian
    {u"ѣԯ", u"ѢԮ", true},                      // Cyrillic historic and supplement letters
    {u"հայերեն", u"ՀԱՅԵՐԵՆ", true},                // Armenian
    {u"ⴀ", u"Ⴀ", true},                            // Georgian Nuskhuri and Asomtavruli
    {u"ქართული", u"ᲥᲐᲠᲗᲣᲚᲘ", true},  // Georgian Mkhedruli and Mtavruli
    {u"ꭰᏸ", u"ᎠᏰ", true},                      // Cherokee
    {u"ⰰⲁ", u"ⰀⲀ", true},                          // Glagolitic, Coptic
    {u"ａｂｃ", u"ＡＢＣ", true},                  // fullwidth Latin
    {u"ⅰⓐ", u"ⅠⒶ", true},                          // Roman numerals, circled letters
    // Kept apart: nothing changes length, and no non-ASCII letter matches an ASCII one.
    {u"straße", u"STRASSE", false},
    {u"\u00DF", u"\u1E9E", false},  // ß and ẞ: ß has no one-unit capital
    {u"\u0131", u"I", false},       // dotless ı
    {u"\u0131", u"i", false},
    {u"\u0130", u"i", false},       // İ, I with dot
    {u"\u017F", u"S", false},       // long ſ
    {u"\u212A", u"K", false},       // Kelvin sign
    {u"\u212B", u"\u00C5", false},  // Angstrom sign, Å
    // Kept apart: one-way mappings of Unicode that Windows leaves out.
    {u"\u00B5", u"\u039C", false},  // micro sign µ, Greek capital Μ
    {u"\u03C2", u"\u03A3", false},  // final sigma ς, Σ
    {u"\u03D0", u"\u0392", false},  // beta symbol ϐ, Β
    {u"\u01C5", u"\u01C4", false},  // titlecase ǅ, Ǆ
    {u"\u01C5", u"\u01C6", false},  // titlecase ǅ, ǆ
    // Kept apart: outside the BMP the two units of a pair stand as they are.
    {u"\U00010428", u"\U00010400", false},  // Deseret 𐐨, 𐐀
};

struct DeviceCase {
  const char16_t* name;
  bool device;
  bool onWine = true;
};

// Levels Windows takes for a device, and look-alikes it does not.
inline constexpr DeviceCase kDeviceCases[] = {
    {u"NUL", true},
    {u"nul.txt", true},
    {u"NUL .txt", true},
    {u"NUL  ", true},
    {u"Nul.tar.gz", true},
    {u"CON", true},
    {u"prn.log", true},
    {u"AUX", true},
    {u"COM1", true},
    {u"com9.log", true},
    {u"LPT1", true},
    {u"CONIN$", true},
    {u"conout$", true},
    // Windows reserves COM¹ COM² COM³ LPT¹ LPT² LPT³ too; Wine does not know them.
    {u"COM\u00B9", true, false},
    {u"com\u00B2.txt", true, false},
    {u"LPT\u00B3", true, false},
    {u"LPT0", false},
    {u"COM0", false},
    {u"COM10", false},
    {u"COM\u2074", false},  // superscript four
    {u"CONX", false},
    {u"NULx", false},
    {u"a.NUL", false},
    {u" NUL", false},
    {u"console.txt", false},
    {u"ＮＵＬ", false},  // fullwidth
};

}  // namespace instkit::test
