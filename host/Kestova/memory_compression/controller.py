"""A compression controller that keeps the whole history (compresses nothing)."""


class CompressionController:
    def __init__(self, llm_manager=None, manager_type=None, token_callback=None, stop_event=None,
                 dump_builder=None, synthetic_entry=None):
        self.dump_builder = dump_builder
        self.synthetic_entry = synthetic_entry

    def reset(self):
        pass

    def apply_pending(self, assistant_messages, tool_responses, _unused=None):
        pass

    def maybe_trigger(self, assistant_messages, tool_responses, task=None):
        pass

    def finish_run(self):
        pass
