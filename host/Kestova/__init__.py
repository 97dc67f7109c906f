"""Stand-in for the host application's package, for running quorvel on its own.

A host application ships its own `Kestova` package; this one gives the module
what it asks of the host: where browser profiles live, where the Vertex
settings file is, a history-compression controller (this one never
compresses) and the handoff wrappers.
"""
import os


def browser_profile_dir(browser_profile=None):
    """Profile directory for a named browser profile (default: "default")."""
    base = os.environ.get("KESTOVA_PROFILE_ROOT") or os.path.join(
        os.path.expanduser("~"), ".cache", "quorvel", "profiles")
    name = browser_profile or "default"
    if os.sep in name or name in (".", ".."):
        raise ValueError("browser profile must be a plain name")
    return os.path.join(base, name)


def api_key_file():
    """Path of the file holding Vertex settings (empty when there is none)."""
    return os.environ.get("KESTOVA_API_KEY_FILE", "")
