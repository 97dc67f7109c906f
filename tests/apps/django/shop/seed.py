"""Fresh tables, the admin user and the rows the tasks start from."""
from django.contrib.auth.models import User

from .models import Article, City

WEEK_PLAN_BODY = "<p>Hello brave world</p><ul><li>alpha</li><li>beta</li></ul>"


def seed():
    User.objects.create_superuser("admin", "admin@example.invalid", "quiet-harbour-42")
    for name in ("Lisbon", "Lima", "Linz", "Oslo", "Osaka", "Porto"):
        City.objects.create(name=name)
    Article.objects.create(title="Spring menu", status="draft")
    Article.objects.create(title="Harbour walk", status="live", featured=True)
    Article.objects.create(title="Night market", status="review")
    Article.objects.create(title="Week plan", status="draft",
                           body=WEEK_PLAN_BODY)
    tour = Article.objects.create(title="City tour", status="draft")
    tour.places.set([City.objects.get(name="Lisbon")])
