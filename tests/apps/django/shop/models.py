from django.db import models
from django_prose_editor.fields import ProseEditorField
from tinymce.models import HTMLField


class City(models.Model):
    name = models.CharField(max_length=80)

    def __str__(self):
        return self.name


class Article(models.Model):
    STATUS = [("draft", "Draft"), ("review", "In review"), ("live", "Published")]
    title = models.CharField(max_length=120)
    status = models.CharField(max_length=10, choices=STATUS, default="draft")
    featured = models.BooleanField(default=False)
    city = models.ForeignKey(City, null=True, blank=True, on_delete=models.SET_NULL)
    origin = models.ForeignKey(City, null=True, blank=True, on_delete=models.SET_NULL, related_name="+")
    places = models.ManyToManyField(City, blank=True, related_name="+")
    body = HTMLField(blank=True)
    summary = ProseEditorField(blank=True, extensions={"Bold": True, "Italic": True})

    def __str__(self):
        return self.title
