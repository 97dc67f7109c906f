#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "controller/script/awaits.hpp"

namespace qv {
namespace {

// Code that awaits, with the word in every place the language reads it as
// code: inside a template's `${}`, after a regular expression, a division,
// a comment, a text, a member named `await`, and behind white space beyond
// ASCII. Each would change its meaning in a plain function.
TEST(ScriptAwaits, AnAwaitInTheCodeIsFoundWhereverItStands) {
  for (const char* code : {
    "await p",
    "return await p",
    "const v = await(p);\nreturn v",
    "return `total ${await p}`",
    "return `a${`b${await p}c`}d`",
    "return `${'}'}${await p}`",
    "return `${{a: 1}.a}${await p}`",
    "const re = /a\\/b/g;\nreturn await p",
    "const re = /[/]'/;\nreturn await p",
    "if (r) /'/.test(s);\nreturn await p",
    "if (r) { } /'/.test(s);\nreturn await p",
    "return [...await p]",
    "return r ? await p : 1",
    "for await (const x of [p]) return x",
    "// a note\nreturn await p",
    "/* a note */ return await p",
    "// a note" "\xe2\x80\xa8" "return await p",
    "// a note" "\xe2\x80\xa9" "return await p",
    "const q = r / 2; return await p / 2",
    "return (r) / 2 + await p",
    "const q = [r][0] / 2; return await p / 2",
    "const q = '\\'' + await p; return q",
    "const q = \"a\\\nb\" + await p; return q",
    "const q = 1..toFixed() / 2 + await p; return q",
    "const q = .5 / 2 + await p; return q",
    "const q = 1e+5 / 2 + await p; return q",
    "const q = 0x1f / 2 + await p; return q",
    "const q = {a: 1} / 2 + await p; return q",
    "label: { return await p }",
    "return r?.s ?? await p",
    "return r ?.5 : await p",
    "class A { #await = 1; m() { return this.#await } }\nreturn await p",
    "return r.await + await p",
    "\xc2\xa0" "await(p)",
    "return" "\xe3\x80\x80" "await p",
    "x = await\np",
    "return () => {} /* */, await p",
    "return { await: 1 }",
    "const f = async () => await p; return f()",
    // A line end ends the statement before (after `break`, `continue`,
    // `debugger`, a declared name, `return`), and a regular expression
    // holding a template's quote starts the next.
    "for (;;) { break\n/`/g }\nconst v = await(p)\nreturn v // ` }",
    "for (;;) { continue\n/`/g }\nconst v = await(p)\nreturn v // ` }",
    "debugger\n/`/\nv = await(p) // `",
    "let note\n/`/.test(t)\nconst v = await(p)\nreturn v // `",
    "var a, b\n/`/\nv = await(p) // `",
    "x: for (;;) { break x\n/`/g }\nv = await(p) // ` }",
    "return\n{ }\n/`/\nv = await(p) // `",
    // The word written with escapes, which the language reads as `await`.
    "const v = \\u0061wait(p)",
    "const v = aw\\u{61}it(p)",
    "const v = \\u{000061}w\\u0061\\u0069\\u0074(p)",
    "return aw\\u0061it",
    // Beside, before or after a function with an await of its own.
    "const f = async () => { await p }; const v = await(p); return v",
    "const f = async () => { await p }\nconst v = await(p)",
    "const f = async x => { await x }, g = await(p)",
    "function f(a = () => {}) { } await(p)",
    "function f(a = await(p)) { }",
    "x = function () { return 1 } + await(p)",
    "(() => { })(await(p))",
    "const f = () => ({ a: await(p) })",
    "const f = x => { const g = () => { await(p) } }; await(p)",
    "function f() {}\n{ await(p) }",
    "const f = () => {\n}\n{ await(p) }",
    "class A extends mixin(B) { [await(p)]() {} }",
    "x.function(a) { await(p) }",
    "const o = {function: 1}; ({ await: 1 })",
    // An object where a block could stand, then a division.
    "let v; for (let i = 0; {} / (v = await(p)) / 1; ) break",
    "const C = class extends function () {} {} / (v = await(p)) / 2",
    "const C = class extends class {} {} / (v = await(p)) / 2",
    "const C = class extends {a: 1} {} / (v = await(p)) / 2",
       }) {
    EXPECT_TRUE(may_await(code)) << code;
  }
}

// The word only in comments, texts, templates' text parts, regular
// expressions, member and private names, longer names, other names written
// with escapes, or inside the body of a function the code defines: no
// `await`.
TEST(ScriptAwaits, TheWordOutsideTheCodeIsNoAwait) {
  for (const char* code : {
    "// nothing to await here\nconst o = {price: 1};\nreturn o",
    "const o = {price: 1};\nif ('await'.length) { return o; }",
    "/* await p */ return 1",
    "/* await\n p */ return 1",
    "return 'await p'",
    "return \"await p\"",
    "return 'it\\'s await'",
    "return \"say \\\"await\\\"\"",
    "return `await p`",
    "return `${'await'}`",
    "return `a${`await`}b`",
    "return `${1 /* await */}`",
    "return `\\${await p}`",
    "return `$await`",
    "return /await/.test(s)",
    "return /[/]await/.test(s)",
    "return s.replace(/\\/await/g, '')",
    "return /a/g.test(s) ? 'await' : 1",
    "if (r) /await/.test(s);\nreturn 1",
    "while (r) /await/.test(s);\nreturn 1",
    "if (r) { } /await/.test(s);\nreturn 1",
    "do /await/.test(s); while (0)\nreturn 1",
    "return r.await",
    "return r?.await",
    "return r\n  .await",
    "return r. /* note */ await",
    "return r['await']",
    "class A { #await = 1; m() { return this.#await } }\nreturn new A().m()",
    "const awaited = 1",
    "let awaitCount",
    "return a / 2 / b // await",
    "return (a) / 2 / 'await'.length",
    "return [a][0] / 2 / 'await'.length",
    "const o = {a: 1}; return o.a / 2 + '/await/'",
    "return 1 /* await */ / 2",
    "return x => /await/.test(x)",
    "return typeof /await/",
    "const q = \"a\\\r\nb await\"; return q",
    "return 'a" "\xe2\x80\xa8" "await'",
    "return 1 // await" "\xe2\x80\xa8",
    "let q = 1; q = q-- - 1; return 'await'",
    "return '" "\xc3\xa9" "' + \"await\"",
    "return r." "\xc3\xa9" "await",
    "return " "\xc3\xa9" "await",
    "return aw\\u0061ited",
    "return \\u0062wait",
    "return aw\\u{61}",
    // Inside a function the code defines, the word is that function's.
    "const later = async () => { await null; };\nlater();\nreturn {a: 1}",
    "async function f() { await p } return f",
    "items.forEach(async (b) => { await b.click() }); return items.length",
    "const f = async function*() { for await (const x of p) { await x } }; return 1",
    "function\n*g() { await(p) } return 1",
    "const f = () => { return `${await(p)}` }; return 1",
    "const f = () => { if (r) { return () => { await(p) } } }; return /x/.test(s)",
    "for (let i = 0; i < 1; i++) { } /await/.test(s)",
    "if (r) { } { } /await/.test(s)",
       }) {
    EXPECT_FALSE(may_await(code)) << code;
  }
}

// Where the reading is not sure (text left open, a closer without its
// opener, a `/` after a function's body, `++`, `yield` or `of`, or after a
// line end that may have ended the statement, an escape the language
// refuses, the page script comments `<!--` and `-->`), the code may await,
// as before.
TEST(ScriptAwaits, WhatCannotBeReadSurelyMayAwait) {
  for (const char* code : {
    "return 'open",
    "return \"open\nline\"",
    "/* open comment",
    "return `open ${",
    "return `open",
    "return /open",
    "return /open\n/",
    "return (1",
    "return 1)",
    "return [1}",
    "function f() {}\n/await/.test(s)",
    "let i = 0; i++ /await/ 2",
    "function* g() { yield /await/ }",
    "const n = 1 <!-- await\nreturn n",
    "const n = 1\n--> await\nreturn n",
    "#!await",
    "return a\\u{61",
    "return '\\",
    "return aw\\x61it",
    "return aw\\u006",
    "return aw\\u{6g}it",
    "const q = a\n  / 2 / 'await'.length",
       }) {
    EXPECT_TRUE(may_await(code)) << code;
  }
}

// A long body of statements is read once through, each part in turn.
TEST(ScriptAwaits, ALongBodyIsReadThrough) {
  std::string code;
  for (int i = 0; i < 20000; ++i) {
    code += "if (r) { x = `a${'}'}` / 2; } /'await/.test(s) // await\n/* await */ o.await = {a: [1, 2]}.a;\n";
  }
  EXPECT_FALSE(may_await(code));
  EXPECT_TRUE(may_await(code + "return await p"));
  EXPECT_TRUE(may_await("`${" + code));
}

}  // namespace
}  // namespace qv
