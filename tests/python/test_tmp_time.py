from test_controller_browser import run  # noqa
def test_time(run):
    print(run("""
open_page(PAGES + "/sc_proxy_frames.html")
code = "Array.from({length: 600}, (_, i) => ({id: i, name: 'item ' + i, done: i % 2 === 0}))"
ts = []
for i in range(9):
    t = time.perf_counter(); r = act({"type": "run_script", "id": 1, "value": code}); ts.append(time.perf_counter() - t)
    assert r["status"] == "success", str(r)[:300]
    n = len(r["result"]); m = r["message"]
ts.sort(); print("MEDIAN", ts[4], n, m)
"""))
