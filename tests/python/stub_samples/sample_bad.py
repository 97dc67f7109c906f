"""Mistakes the stub must catch; each line below is an error under mypy --strict."""
import quorvel

quorvel.launch_chrome(port="9222")
port: str = quorvel.CHROME_PORT
quorvel.BrowserScanner(9222).bind_tab("1")
quorvel.LLMManager("groq").get_model_name()
flag: int = quorvel.AgentService("groq", "m").speed
quorvel.no_such_function()
