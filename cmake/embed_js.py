"""Turns a page script file into a C++ header holding its text.

    embed_js.py SRC_ROOT FILE.js OUT.hpp

The file's opening comment (its leading `//` lines and the blank lines after
them) says what the script does and is left out of the text; so is the final
line break. `include('dir/name.js')` stands for the text of that file (a path
under SRC_ROOT), taken in the same way, so that a helper lives in one file
and every script that uses it carries the same text. The constant is named
after the file: `focus_watch.js` gives `kFocusWatchJs` in namespace qv.
"""
import os
import re
import sys

DELIM = "QVJS"
INCLUDE = re.compile(r"include\('([A-Za-z0-9_/.-]+\.js)'\)")


def script_text(root, rel, seen=()):
    if rel in seen:
        sys.exit(f"embed_js: {rel} includes itself through {' -> '.join(seen)}")
    with open(os.path.join(root, rel), encoding="utf-8", newline="") as f:
        text = f.read()
    lines = text.split("\n")
    i = 0
    while i < len(lines) and lines[i].startswith("//"):
        i += 1
    while i < len(lines) and lines[i].strip() == "" and i < len(lines) - 1:
        i += 1
    text = "\n".join(lines[i:])
    if text.endswith("\n"):
        text = text[:-1]
    return INCLUDE.sub(lambda m: script_text(root, m.group(1), seen + (rel,)), text)


def constant_name(path):
    base = os.path.basename(path)[: -len(".js")]
    return "k" + "".join(p[:1].upper() + p[1:] for p in base.split("_") if p) + "Js"


def main():
    root, src, out = sys.argv[1:4]
    rel = os.path.relpath(src, root)
    text = script_text(root, rel)
    end = ")" + DELIM + '"'
    if end in text:
        sys.exit(f"embed_js: {rel} holds the text {end}")
    body = (
        f"// Made by the build from src/{rel}; edit that file.\n"
        "#pragma once\n#include <string_view>\n\nnamespace qv {\n"
        f'inline constexpr std::string_view {constant_name(rel)} = R"{DELIM}({text}){DELIM}";\n'
        "}  // namespace qv\n"
    )
    os.makedirs(os.path.dirname(out), exist_ok=True)
    old = None
    if os.path.exists(out):
        with open(out, encoding="utf-8", newline="") as f:
            old = f.read()
    if old != body:
        with open(out, "w", encoding="utf-8", newline="") as f:
            f.write(body)


if __name__ == "__main__":
    main()
