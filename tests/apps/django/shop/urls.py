from django.contrib import admin
from django.http import HttpResponse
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


urlpatterns = [
    path("admin/", admin.site.urls),
    path("tinymce/", include("tinymce.urls")),
    path("city-search/", CitySearch.as_view(), name="city-search"),
    path("week-plan-afresh/", week_plan_afresh),
]
