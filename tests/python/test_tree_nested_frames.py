"""Frames inside frames of other renderers, against a real headless Chromium:
a frame of the page's own site inside a frame of another site (its document
lives in the page's renderer, its element in the other site's), the same
below a frame of the page's own renderer, a frame written in place inside a
frame of another site, and a deeper chain. Each frame is scanned once, its
controls numbered where they are drawn, and pressed there."""
import pytest

from test_controller_browser import run  # noqa: F401  (fixture)

# The frames below the top page, outermost first ("own": the page's own
# site; "site": another site; "srcdoc": written in place), and the sessions
# a scan reads (the page and each frame of a renderer other than its
# parent's).
CHAINS = [
    (["site", "own"], 3),
    (["own", "site", "own"], 3),
    (["site", "srcdoc"], 2),
    (["site", "srcdoc", "own"], 3),
    (["site", "own", "site"], 4),
]
IDS = ["-".join(c) for c, _ in CHAINS]

SCANNED = """
CHAIN = [PAGES if c == "own" else c for c in CHAIN_KINDS]
DEEPEST = len(CHAIN)
open_page(PAGES + "/nested_chain.html?chain=" + ",".join(CHAIN))
s.set_cursor(False)
for _ in range(200):
    if ev("Object.keys(at).length") == DEEPEST + 1:
        break
    time.sleep(0.05)
at = json.loads(ev("JSON.stringify(at)"))
assert len(at) == DEEPEST + 1, at
time.sleep(0.5)

def scanned(scanner):
    stats = scanner.scan_elements()
    assert f", {SESSIONS} sessions, 0 frames skipped," in stats, stats
    mapping = scanner.get_elements_mapping()
    names = [v["name"] for v in mapping.values()]
    tree = scanner.get_scan_data()[0]
    for depth in range(DEEPEST + 1):
        # Each control once, where the page draws it.
        assert names.count(f"Level {depth} button") == 1, (depth, tree)
        got = next(v["rect"] for v in mapping.values() if v["name"] == f"Level {depth} button")
        assert all(abs(a - b) <= 1 for a, b in zip(got, at[str(depth)])), (depth, got, at[str(depth)])
    assert names.count(f"Level {DEEPEST} field") == 1, tree

for _ in range(2):  # the same, scan after scan
    scanned(s)
"""

PRESSED = """
def pressed(action, want):
    before = ev("log.length")
    r = act(action)
    assert r["status"] == "success", (action, r)
    time.sleep(0.1)
    got = ev(f"log.slice({before})")
    assert got == want, (action, got, want)

for depth in range(DEEPEST + 1):
    pressed({"type": "click", "id": element(f"Level {depth} button")}, [f"{depth}:click"])
pressed({"type": "click", "id": element(f"Level {DEEPEST} button"), "times": 2},
        [f"{DEEPEST}:click", f"{DEEPEST}:click"])
pressed({"type": "input", "id": element(f"Level {DEEPEST} field"), "value": "card 42"},
        [f"{DEEPEST}:value=" + "card 42"[:n] for n in range(1, 8)])
"""


def scenario(frame_origins, chain, sessions, code):
    kinds = [frame_origins["site"] if k == "site" else k for k in chain]
    return f"CHAIN_KINDS = {kinds!r}\nSESSIONS = {sessions}\n" + code + "print('ok')\n"


@pytest.mark.parametrize("chain,sessions", CHAINS, ids=IDS)
def test_frames_inside_frames_of_other_renderers_are_numbered_where_drawn(run, frame_origins, chain, sessions):
    run(scenario(frame_origins, chain, sessions, SCANNED))


@pytest.mark.parametrize("chain,sessions", CHAINS, ids=IDS)
def test_frames_inside_frames_of_other_renderers_are_pressed(run, frame_origins, chain, sessions):
    run(scenario(frame_origins, chain, sessions, SCANNED + PRESSED))
