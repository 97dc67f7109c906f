"""Where the module finds its web directory (each case in a fresh process)."""
import os

from host_fixtures import make_host_package, run_python


def write_logo(web_dir, text="<p>\n  logo\tpage </p>\n"):
    os.makedirs(os.path.join(web_dir, "logo"), exist_ok=True)
    with open(os.path.join(web_dir, "logo", "logo.html"), "w", encoding="utf-8") as f:
        f.write(text)


def test_variable_is_taken_exactly(tmp_path):
    web = tmp_path / "web"
    write_logo(str(web))
    r = run_python("import quorvel; print(repr(quorvel.blank_html()))", env={"KESTOVA_WEB_DIR": str(web)})
    assert r.stdout.strip() == repr("<p> logo page </p>"), r.stderr


def test_empty_variable_means_the_working_directory(tmp_path):
    write_logo(str(tmp_path), "<b>here</b>")
    r = run_python("import quorvel; print(repr(quorvel.blank_html()))", env={"KESTOVA_WEB_DIR": ""},
                   cwd=str(tmp_path))
    assert r.stdout.strip() == repr("<b>here</b>"), r.stderr


def test_missing_directory_is_not_checked(tmp_path):
    r = run_python("import quorvel; print(repr(quorvel.blank_html()))",
                   env={"KESTOVA_WEB_DIR": str(tmp_path / "absent")})
    assert r.stdout.strip() == "''", r.stderr


def test_host_package_then_module_fallback(tmp_path):
    root = str(tmp_path / "host")
    web = make_host_package(root)
    write_logo(web, "host logo")
    r = run_python("import quorvel; print(repr(quorvel.blank_html()))", env={"PYTHONPATH": root})
    assert r.stdout.strip() == repr("host logo"), r.stderr
    # Without the host package, the module's own directory is used.
    r = run_python("import quorvel, os; print(repr(quorvel.blank_html()))")
    assert r.returncode == 0 and r.stdout.strip() == "''", r.stderr


def test_only_success_is_cached(tmp_path):
    web = tmp_path / "web"
    write_logo(str(web), "first")
    other = tmp_path / "other"
    write_logo(str(other), "second")
    code = f'''
import os, sys
import quorvel
saved = sys.modules["quorvel"]
sys.modules["quorvel"] = None          # both imports fail now
try:
    quorvel.blank_html()
    print("no error")
except ImportError:
    print("ImportError")
sys.modules["quorvel"] = saved
os.environ["KESTOVA_WEB_DIR"] = {str(web)!r}
print(quorvel.blank_html())
os.environ["KESTOVA_WEB_DIR"] = {str(other)!r}
print(quorvel.blank_html())            # cached: still the first
'''
    r = run_python(code)
    assert r.stdout.split() == ["ImportError", "first", "first"], r.stdout + r.stderr
