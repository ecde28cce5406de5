# Sourced by make-fixtures.sh (its build function, $fixtures, $packages and $repo_root),
# after it has copied the fixtures: builds the language scenarios' packages and texts into
# WORK/packages:
#   languages.exe     tests/ui/fixtures/languages: every shipped language, the language box
#   languages-3.exe   the same with German, Japanese and Arabic only, no language box
#   lang-CODE.uis     each catalog's texts as scenario variables (languages/CODE.toml), the
#                     uninstaller's also with the fixture's title put in (U_...), and the
#                     name the fixture's shortcut takes in the language (Shortcut)
#   languages-fit.uis the pages of languages.exe in every language, each page's texts fit
#   languages-either.exe  the same, for the user or for all users: the scope window first
#   languages-scope.uis   the scope window in every language, its texts fitting
# A builder that cannot make them fails the language scenarios alone (no package), not the
# others.
build "$fixtures/languages/manifest.toml" "$packages/languages.exe" ||
  echo "ui: the languages fixture cannot be built; the language scenarios will fail" >&2
python3 - "$fixtures/languages/manifest.toml" "$fixtures/languages/three.toml" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
text = re.sub(r'languages = \[[^\]]*\]', 'languages = ["de", "ja", "ar"]', text, flags=re.S)
text = text.replace("language_dialog = true\n", "")
welcome = re.search(r'\[welcome\]\n(.*?)\n\n', text, re.S)
kept = [l for l in welcome.group(1).splitlines() if l.split(" = ")[0] in ("de", "ja", "ar")]
text = text.replace(welcome.group(1), "\n".join(kept))
open(sys.argv[2], "w", encoding="utf-8").write(text)
PY
build "$fixtures/languages/three.toml" "$packages/languages-3.exe" ||
  echo "ui: the three-language fixture cannot be built; the language scenarios will fail" >&2
python3 - "$fixtures/languages/manifest.toml" "$fixtures/languages/either.toml" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
text = text.replace("language_dialog = true\n", "")
text = re.sub(r"default_folder = .*\n", "", text)
# The languages fixture is a product for the user; this one asks whom it is for.
text, count = re.subn(r'\[uninstall\]\nid = "instkit\.UILanguages"\nscope = "user"\n',
                      '[uninstall]\nid = "instkit.UILanguagesEither"\nscope = "either"\n', text)
if count != 1:
    sys.exit("ui: the languages fixture's [uninstall] table is not as expected")
open(sys.argv[2], "w", encoding="utf-8").write(text)
PY
build "$fixtures/languages/either.toml" "$packages/languages-either.exe" ||
  echo "ui: the either-scope language fixture cannot be built; the language scenarios will fail" >&2

python3 - "$repo_root/languages" "$packages" "$fixtures/languages/manifest.toml" <<'PY'
import glob, os, sys, tomllib
catalogs, packages = sys.argv[1], sys.argv[2]
# The fixture's shortcut: each language's own name, else the English one.
shortcut = tomllib.load(open(sys.argv[3], "rb"))["shortcut"][0]
def quoted(s):
    return '"' + s.replace("\r", "").replace("\n", " ").replace('"', '\\"') + '"'
codes = []
for path in sorted(glob.glob(os.path.join(catalogs, "*.toml"))):
    data = tomllib.load(open(path, "rb"))
    code, texts = data["language"]["code"], data["texts"]
    rtl = data["language"].get("right_to_left", False)
    codes.append(code)
    lines = [f"# {code}: generated from languages/{code}.toml", f"set Code {code}",
             f"set NativeName {quoted(data['language']['name'])}",
             f"set Mirrored {'yes' if rtl else 'no'}",
             # On the screen: the Exit button is right of Next, or left of it when mirrored.
             f"set LeftOfNext {'ExitBtn' if rtl else 'PrevBtn'}",
             f"set RightOfNext {'PrevBtn' if rtl else 'ExitBtn'}",
             f"set Shortcut {quoted(shortcut.get(code, shortcut['en'])['name'])}"]
    for key, value in texts.items():
        lines.append(f"set L_{key} {quoted(value)}")
    # The uninstaller's texts with the fixture's title put in.
    for key, value in texts.items():
        if key.startswith("uninstall_"):
            lines.append(f"set U_{key} {quoted(value.replace('{title}', 'UI Languages'))}")
    open(os.path.join(packages, f"lang-{code}.uis"), "w", encoding="utf-8").write("\n".join(lines) + "\n")
fit = ["# Generated: the pages of languages.exe in every shipped language; on each, every",
       "# label, button, radio button, check box and group box shows its whole text."]
for code in codes:
    fit += [f"echo {code}", f"include ${{PKG}}\\lang-{code}.uis",
            f"start ${{PKG}}\\languages.exe /LANG={code}", "wait-window", "expect-page 0",
            "expect-text NextBtn ${L_next_button}", "expect-mirrored ${Mirrored}", "expect-texts-fit",
            "click AgreeRBtn", "click NextBtn", "expect-page 1", "expect-texts-fit",
            "set-text NameEdit Tester", "click NextBtn", "expect-page 2", "expect-texts-fit",
            "click ExitBtn", "expect-box ${L_exit_confirm} ${L_exit_caption} warning yes,no yes", "expect-exit", ""]
open(os.path.join(packages, "languages-fit.uis"), "w", encoding="utf-8").write("\n".join(fit))
scope = ["# Generated: the scope window of languages-either.exe in every shipped language: its",
         "# texts from the catalog, mirrored for a right-to-left one, every text whole."]
for code in codes:
    scope += [f"echo {code}", f"include ${{PKG}}\\lang-{code}.uis",
              f"start ${{PKG}}\\languages-either.exe /LANG={code}", "wait-window TScopeForm",
              "expect-mirrored ${Mirrored}", "expect-text ScopeQuestionLbl ${L_scope_question}",
              "expect-text ForMeRBtn ${L_scope_for_me}", "expect-text ForAllRBtn ${L_scope_for_all}",
              "expect-text NextBtn ${L_next_button}", "expect-text ExitBtn ${L_exit_button}",
              "expect-texts-fit", f"screenshot ${{SHOT}}{code}", "press escape", "expect-exit 2", ""]
open(os.path.join(packages, "languages-scope.uis"), "w", encoding="utf-8").write("\n".join(scope))
PY
