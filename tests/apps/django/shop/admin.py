from django import forms
from django.contrib import admin
from django_tomselect.app_settings import TomSelectConfig
from django_tomselect.forms import TomSelectModelChoiceField, TomSelectModelMultipleChoiceField

from .models import Article, City


class ArticleForm(forms.ModelForm):
    city = TomSelectModelChoiceField(
        required=False, config=TomSelectConfig(url="city-search", value_field="id", label_field="name"))
    places = TomSelectModelMultipleChoiceField(
        required=False, config=TomSelectConfig(url="city-search", value_field="id", label_field="name"))

    class Meta:
        model = Article
        fields = ["title", "status", "featured", "city", "origin", "places", "body", "summary"]


@admin.register(Article)
class ArticleAdmin(admin.ModelAdmin):
    form = ArticleForm
    list_display = ["title", "status", "featured", "city"]
    list_filter = ["status", "featured"]
    # Django admin's own autocomplete: select2 asking the server for its
    # options.
    autocomplete_fields = ["origin"]


@admin.register(City)
class CityAdmin(admin.ModelAdmin):
    search_fields = ["name"]
