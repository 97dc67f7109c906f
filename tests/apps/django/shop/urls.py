from django.contrib import admin
from django.http import HttpResponse
from django.views.decorators.csrf import csrf_exempt
from django.urls import include, path
from django_tomselect.autocompletes import AutocompleteModelView

from .models import Article, City
from .seed import WEEK_PLAN_BODY


class CitySearch(AutocompleteModelView):
    model = City
    search_lookups = ["name__icontains"]
    ordering = "name"
    value_fields = ["id", "name"]
    skip_authorization = True


def week_plan_afresh(request):
    """Puts the list the list-item task edits back, so the task starts from it
    on every run."""
    Article.objects.filter(title="Week plan").update(body=WEEK_PLAN_BODY)
    return HttpResponse("ok")


def city_tour_afresh(request):
    """Puts back the one place the tom-select task starts from."""
    Article.objects.get(title="City tour").places.set([City.objects.get(name="Lisbon")])
    return HttpResponse("ok")


NOTES_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Notes</title></head><body>
<form method="post" onsubmit="this.notes.value = document.getElementById('notes').innerText">
<div id="notes" contenteditable="true" aria-label="Notes" style="width: 400px; border: 1px solid #888">
buy bread<div>call Ana</div><div>water plants</div></div>
<input type="hidden" name="notes"><button>Save notes</button></form>{saved}</body></html>"""


@csrf_exempt
def notes(request):
    """A plain editable area whose lines the browser's own Enter made."""
    saved = "<p id='saved'>Saved</p>" if request.method == "POST" else ""
    return HttpResponse(NOTES_PAGE.replace("{saved}", saved))


urlpatterns = [
    path("city-tour-afresh/", city_tour_afresh),
    path("notes/", notes),
    path("admin/", admin.site.urls),
    path("tinymce/", include("tinymce.urls")),
    path("city-search/", CitySearch.as_view(), name="city-search"),
    path("week-plan-afresh/", week_plan_afresh),
]
