"""Starts JupyterLab on 127.0.0.1:PORT over an empty folder, with no token,
no update or news checks and no extension manager; every cell a kernel runs
is logged by a startup script of the kernel: `python serve.py PORT`."""
import os
import sys

data = os.environ["QV_APP_DATA"]
notebooks = os.path.join(data, "notebooks")
startup = os.path.join(data, "ipython", "profile_default", "startup")
os.makedirs(notebooks, exist_ok=True)
os.makedirs(startup, exist_ok=True)
with open(os.path.join(startup, "00-log.py"), "w", encoding="utf-8") as f:
    f.write(
        "import json, os\n"
        "def _qv_log(info):\n"
        "    with open(os.environ['QV_APP_LOG'], 'a', encoding='utf-8') as f:\n"
        "        f.write(json.dumps({'ran': info.raw_cell}) + '\\n')\n"
        "get_ipython().events.register('pre_run_cell', _qv_log)\n")
# No news prompt: the news feed is an outside host.
news = os.path.join(data, "settings", "@jupyterlab", "apputils-extension")
os.makedirs(news, exist_ok=True)
with open(os.path.join(news, "notification.jupyterlab-settings"), "w", encoding="utf-8") as f:
    f.write('{"fetchNews": "false", "checkForUpdates": false}\n')
os.environ["IPYTHONDIR"] = os.path.join(data, "ipython")
os.environ["JUPYTER_CONFIG_DIR"] = os.path.join(data, "config")
os.environ["JUPYTER_DATA_DIR"] = os.path.join(data, "share")
os.environ["JUPYTER_RUNTIME_DIR"] = os.path.join(data, "runtime")
os.environ["JUPYTERLAB_SETTINGS_DIR"] = os.path.join(data, "settings")
os.environ["JUPYTERLAB_WORKSPACES_DIR"] = os.path.join(data, "workspaces")
sys.argv = ["jupyter-lab", "--no-browser", f"--port={sys.argv[1]}", "--ip=127.0.0.1", f"--notebook-dir={notebooks}",
            "--IdentityProvider.token=", "--ServerApp.password=", "--ServerApp.disable_check_xsrf=False",
            "--LabApp.news_url=", "--LabApp.check_for_updates_class=jupyterlab.NeverCheckForUpdate",
            "--LabApp.extension_manager=readonly", "--ServerApp.open_browser=False", "--allow-root",
            "--ServerApp.terminals_enabled=False"]
from jupyterlab.labapp import main  # noqa: E402

sys.exit(main())
