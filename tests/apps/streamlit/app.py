"""A Streamlit form page; every run logs the values the server holds."""
import datetime
import json
import os

import streamlit as st


def log(**entry):
    with open(os.environ["QV_APP_LOG"], "a", encoding="utf-8") as f:
        f.write(json.dumps(entry, default=str) + "\n")


st.title("Trip planner")
name = st.text_input("Full name")
city = st.selectbox("City", ["Berlin", "Lisbon", "Oslo", "Tokyo"], index=None, placeholder="Choose a city")
tags = st.multiselect("Tags", ["Beach", "Museums", "Hiking", "Food"])
day = st.date_input("Start date", value=datetime.date(2024, 5, 1))
level = st.slider("Budget level", 0, 10, 3)
if st.button("Save plan"):
    log(clicked="Save plan")
with st.form("contact"):
    email = st.text_input("Email")
    sent = st.form_submit_button("Send")
if sent:
    log(sent=email)
notes = st.text_area("Notes")
asked = st.chat_input("Ask the planner")
if asked:
    log(asked=asked)
log(name=name, city=city, tags=tags, day=day.isoformat(), level=level, notes=notes)
