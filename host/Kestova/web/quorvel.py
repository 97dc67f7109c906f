"""The module as the host package exposes it."""
from quorvel import *  # noqa: F401,F403
from quorvel import compression_dump, compression_entry  # noqa: F401
