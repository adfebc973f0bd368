"""Prints, one JSON line each, the events the desktop accessibility bus gives a screen reader from
the program: text put into and children added to its nodes, with the live attributes of the node
they happen to, as a reader decides from them what to say. A first line {"ready": true} says
that the listener is in place."""
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

LIVE_KEYS = ('live', 'container-live', 'relevant', 'container-relevant', 'atomic', 'container-atomic')
PROGRAM = 'zorpavello'


def text_of(node):
    iface = node.get_text_iface() if node is not None else None
    if iface is None:
        return ''
    return Atspi.Text.get_text(iface, 0, Atspi.Text.get_character_count(iface))


def full_text(node):
    """The node's words as a reader reads them: its own text, else its children's."""
    if node is None:
        return ''
    own = text_of(node).replace('\ufffc', '').strip()
    if own:
        return own
    return ' '.join(t for t in (full_text(node.get_child_at_index(i)) for i in range(node.get_child_count())) if t)


def on_event(event):
    try:
        source = event.source
        app = source.get_application() if source is not None else None
        if app is None or app.get_name() != PROGRAM:
            return
        attrs = source.get_attributes() or {}
        if event.type.startswith('object:text-changed'):
            words = event.any_data if isinstance(event.any_data, str) else ''
        else:
            words = full_text(event.any_data) if isinstance(event.any_data, Atspi.Accessible) else ''
        print(json.dumps({
            'type': event.type,
            'role': source.get_role_name(),
            'name': source.get_name(),
            'attributes': {k: v for k, v in attrs.items() if k in LIVE_KEYS},
            'text': words,
        }), flush=True)
    except gi.repository.GLib.Error:
        # A node that went away while it was read.
        return


def main():
    listener = Atspi.EventListener.new(on_event)
    listener.register('object:children-changed:add')
    listener.register('object:text-changed:insert')
    print(json.dumps({'ready': True}), flush=True)
    Atspi.event_main()
    return 0


if __name__ == '__main__':
    sys.exit(main())
