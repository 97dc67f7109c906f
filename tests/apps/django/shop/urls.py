from django.contrib import admin
from django.urls import include, path
from django_tomselect.autocompletes import AutocompleteModelView

from .models import City


class CitySearch(AutocompleteModelView):
    model = City
    search_lookups = ["name__icontains"]
    ordering = "name"
    value_fields = ["id", "name"]
    skip_authorization = True


urlpatterns = [
    path("admin/", admin.site.urls),
    path("tinymce/", include("tinymce.urls")),
    path("city-search/", CitySearch.as_view(), name="city-search"),
]
