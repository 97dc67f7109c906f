"""Handoff wrappers used when a compressed history replaces older steps."""


def extract_handoff(text):
    start, end = text.find("<handoff>"), text.find("</handoff>")
    if start < 0 or end < start:
        return None
    return text[start + len("<handoff>"):end].strip()


def wrap_handoff(text):
    return "<handoff>\n" + text + "\n</handoff>"
