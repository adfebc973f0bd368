"""Prints, as JSON, what the desktop accessibility bus gives a screen reader of the program's page:
its live regions (role, name, live attributes, text) and every text of the document."""
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

LIVE_KEYS = ('live', 'container-live', 'relevant', 'atomic', 'tag')


def text_of(node):
    iface = node.get_text_iface()
    if iface is not None:
        return Atspi.Text.get_text(iface, 0, Atspi.Text.get_character_count(iface))
    return ''


def full_text(node):
    """The node's words as a reader reads them: its own text, else its children's."""
    own = text_of(node).replace('\ufffc', '').strip()
    if own:
        return own
    return ' '.join(t for t in (full_text(node.get_child_at_index(i)) for i in range(node.get_child_count())) if t)


def walk(node, regions, texts, depth=0):
    if depth > 80:
        return
    try:
        attrs = node.get_attributes() or {}
        if 'live' in attrs or 'container-live' in attrs:
            regions.append({
                'role': node.get_role_name(),
                'name': node.get_name(),
                'attributes': {k: v for k, v in attrs.items() if k in LIVE_KEYS},
                'text': full_text(node),
            })
        own = text_of(node).replace('\ufffc', '').strip()
        if own:
            texts.append(own)
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), regions, texts, depth + 1)
    except gi.repository.GLib.Error:
        # A node that went away while it was read.
        return


def main():
    desktop = Atspi.get_desktop(0)
    apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    app = next((a for a in apps if a is not None and a.get_name() == 'zorpavello'), None)
    if app is None:
        print(json.dumps({'error': 'the program is not on the accessibility bus', 'apps': [a.get_name() for a in apps if a]}))
        return 1
    regions, texts = [], []
    walk(app, regions, texts)
    print(json.dumps({'regions': regions, 'texts': texts}))
    return 0


if __name__ == '__main__':
    sys.exit(main())
