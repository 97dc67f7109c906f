"""Which DevTools domains the module leaves on in a tab between scans, as the
browser was asked them: every command the module sent goes through a relay
that records it (tests/python/stuck_relay.py)."""
from test_controller_browser import run, scenario_runner, windowed_run  # noqa: F401  (fixtures)
from test_stuck_pages import relayed_run  # noqa: F401  (fixture)

# Their browser-side work comes with a navigation or a request, never with a
# change of the page; the accessibility domain, which keeps the browser's
# tree up to date at every change, is on only while a scan reads.
KEPT_BETWEEN_SCANS = {"Page", "DOM", "Network"}


def domains_left_on(sent, session):
    on = set()
    for method, sid, _ in sent:
        if sid != session:
            continue
        domain, _, verb = method.partition(".")
        if verb == "enable":
            on.add(domain)
        elif verb == "disable":
            on.discard(domain)
    return on


def test_between_scans_a_tab_keeps_on_only_the_listed_domains(relayed_run):
    run, relay = relayed_run
    run("""
        open_page(PAGES + "/ctl_actions.html")
        s.scan_elements()
        r = act({"type": "input", "id": element("Search field"), "value": "typed", "enter": "false"})
        assert r["status"] == "success", r
        s.scan_elements()
    """)
    sent = list(relay.sent)
    sessions = {sid for m, sid, _ in sent if m == "Accessibility.getFullAXTree" and sid}
    assert sessions, sent
    for sid in sessions:
        assert domains_left_on(sent, sid) == KEPT_BETWEEN_SCANS, [m for m, x, _ in sent if x == sid]
        # Each scan took the accessibility domain for its reads.
        assert sum(1 for m, x, _ in sent if x == sid and m == "Accessibility.enable") >= 2
