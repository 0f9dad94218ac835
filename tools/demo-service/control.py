"""Test control state of the demo service: the event log and the command queue."""

import threading
import time


class EventLog:
    """Events reported by pages, numbered from 1 in arrival order."""

    def __init__(self):
        self._events = []
        self._next_id = 1
        self._changed = threading.Condition()

    def add(self, event):
        with self._changed:
            event = dict(event, id=self._next_id, time=time.time())
            self._next_id += 1
            self._events.append(event)
            self._changed.notify_all()
            return event["id"]

    def since(self, last_id):
        with self._changed:
            return [e for e in self._events if e["id"] > last_id]

    def clear(self, up_to=None):
        """Forgets every event, or those numbered up to up_to (a reader keeps the ones it has not seen)."""
        with self._changed:
            self._events = [] if up_to is None else [e for e in self._events if e["id"] > up_to]

    def wait_for(self, predicate, timeout):
        """Blocks until an event matches predicate or timeout seconds pass; returns it or None."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for event in self._events:
                    if predicate(event):
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._changed.wait(left)


class CommandQueue:
    """Commands for pages; each goes to the first polling page that matches its filters."""

    def __init__(self):
        self._pending = []
        self._next_id = 1
        self._lock = threading.Lock()

    def add(self, command):
        with self._lock:
            command = dict(command, id=self._next_id)
            self._next_id += 1
            self._pending.append(command)
            return command["id"]

    def take(self, page, client_id):
        def matches(command):
            return command.get("page") in (None, page) and command.get("clientId") in (None, client_id)

        with self._lock:
            taken = [c for c in self._pending if matches(c)]
            self._pending = [c for c in self._pending if not matches(c)]
            return taken

    def clear(self):
        with self._lock:
            self._pending.clear()
