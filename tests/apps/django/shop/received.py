"""Logs every form the server receives, one JSON line each, to QV_APP_LOG."""
import json
import os


class LogRequests:
    def __init__(self, get_response):
        self.get_response = get_response

    def __call__(self, request):
        entry = {"method": request.method, "path": request.path, "query": dict(request.GET.lists())}
        if request.method == "POST":
            entry["form"] = {k: v for k, v in request.POST.lists() if k not in ("csrfmiddlewaretoken", "password")}
        with open(os.environ["QV_APP_LOG"], "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")
        return self.get_response(request)
