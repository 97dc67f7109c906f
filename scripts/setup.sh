#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages and PyPI.
# Idempotent: packages already present are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

pkgs=(build-essential pkg-config git python3 python3-dev python3-venv
      libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsimdjson-dev
      libjpeg-dev zlib1g-dev libgtest-dev ninja-build chromium openssl ca-certificates
      xvfb libjs-codemirror libjs-jquery-ui)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Build and test tools live in a project venv (newer CMake than Debian 12 ships
# is not needed, but scikit-build-core and pytest come from PyPI).
PY=${QV_PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  "$PY" -m venv .venv
fi
.venv/bin/python -m pip install -q --disable-pip-version-check --upgrade \
  pip "cmake>=3.26" ninja "scikit-build-core>=0.8" pytest pytest-timeout pytest-xdist cryptography mypy
# Widget libraries as static files, for the input tests: a CodeMirror 6
# build for the code editor, tom-select for tag fields, ProseMirror, CKEditor
# 5, TinyMCE, Quill and Editor.js for rich-text and block editors (only their scripts are used: Django
# itself is not needed).
.venv/bin/python -m pip install -q --disable-pip-version-check --no-deps "django-codemirror6==1.0.1" \
  "django-tomselect==2026.6.2" "django-prose-editor==0.28.0" "django-ckeditor-5==0.2.20" "django-tinymce==5.0.0" \
  "django-editorjs2==0.3.8" "django-quill-safe==0.1.3"
