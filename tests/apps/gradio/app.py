"""A Gradio greeter: text in, a button, text out; logs each call it serves."""
import json
import os
import sys

import gradio as gr


def greet(name, times):
    out = f"Hello, {name}!" * int(times)
    with open(os.environ["QV_APP_LOG"], "a", encoding="utf-8") as f:
        f.write(json.dumps({"name": name, "times": times, "out": out}) + "\n")
    return out


with gr.Blocks(title="Greeter") as demo:
    name = gr.Textbox(label="Your name")
    times = gr.Number(label="Repeat", value=1, precision=0)
    button = gr.Button("Greet")
    out = gr.Textbox(label="Greeting")
    button.click(greet, [name, times], out)
    name.submit(greet, [name, times], out)

# System fonts: the default theme would fetch its fonts from outside.
demo.launch(server_name="127.0.0.1", server_port=int(sys.argv[1]), share=False,
            theme=gr.themes.Default(font="sans-serif", font_mono="monospace"))
