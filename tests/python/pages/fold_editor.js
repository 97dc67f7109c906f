// A CodeMirror 5 editor in `place` with line numbers, a gutter of lint marks
// (a plain "!" heard for presses, every third line) and a fold gutter, its
// first function folded; `folds()` tells how many regions are folded.
window.foldedEditor = (place, value) => {
  const cm = CodeMirror(place, {
    value: value, lineNumbers: true, foldGutter: true, mode: 'python',
    gutters: ['CodeMirror-linenumbers', 'lints', 'CodeMirror-foldgutter'],
  });
  for (let i = 0; i < cm.lineCount(); i += 3) {
    const m = document.createElement('div');
    m.textContent = '!';
    m.className = 'lint';
    m.title = 'unused name';
    m.addEventListener('click', () => {});
    cm.setGutterMarker(i, 'lints', m);
  }
  cm.foldCode(CodeMirror.Pos(0, 0), {rangeFinder: CodeMirror.fold.indent});
  cm.folds = () => cm.getAllMarks().filter((k) => k.__isFold).length;
  return cm;
};
