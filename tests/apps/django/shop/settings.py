"""A small Django shop whose admin the tests drive: filters, a rich-text body,
a searchable city picker, a tag field of places and a ProseMirror summary;
beside it a notes page of editable lines. Everything stays on 127.0.0.1."""
import os

DATA = os.environ["QV_APP_DATA"]
SECRET_KEY = "local-test-only"
DEBUG = False
ALLOWED_HOSTS = ["127.0.0.1", "localhost"]
INSTALLED_APPS = [
    "django.contrib.admin", "django.contrib.auth", "django.contrib.contenttypes",
    "django.contrib.sessions", "django.contrib.messages", "django.contrib.staticfiles",
    "tinymce", "django_tomselect", "django_prose_editor", "shop",
]
MIDDLEWARE = [
    "shop.received.LogRequests",
    "django.contrib.sessions.middleware.SessionMiddleware",
    "django.middleware.common.CommonMiddleware",
    "django.middleware.csrf.CsrfViewMiddleware",
    "django.contrib.auth.middleware.AuthenticationMiddleware",
    "django.contrib.messages.middleware.MessageMiddleware",
    "django_tomselect.middleware.TomSelectMiddleware",
]
ROOT_URLCONF = "shop.urls"
TEMPLATES = [{
    "BACKEND": "django.template.backends.django.DjangoTemplates", "APP_DIRS": True,
    "OPTIONS": {"context_processors": [
        "django.template.context_processors.request", "django.contrib.auth.context_processors.auth",
        "django.contrib.messages.context_processors.messages"]},
}]
DATABASES = {"default": {"ENGINE": "django.db.backends.sqlite3", "NAME": os.path.join(DATA, "shop.sqlite3")}}
DEFAULT_AUTO_FIELD = "django.db.models.AutoField"
STATIC_URL = "/static/"
USE_TZ = True
TINYMCE_DEFAULT_CONFIG = {
    "height": 260, "menubar": False, "plugins": "lists", "toolbar": "bold italic | bullist numlist",
    "promotion": False, "branding": False,
}
