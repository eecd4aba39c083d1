"""Steam's two key-value file formats.

Text VDF (config/loginusers.vdf): quoted or bare tokens, "{" and "}" for nested maps, "//"
comments. read_text() gives nested dicts; keys keep their spelling, lookups go through get().

Binary VDF (userdata/<id>/config/shortcuts.vdf): one type byte per entry, then the key ending in
NUL, then the value: 0x00 a nested map closed by 0x08, 0x01 a NUL-terminated string, 0x02 a
little-endian 32-bit integer; 0x03 (32-bit float) and 0x07/0x0A (64-bit integers) are kept as raw
bytes too. The file is a sequence of entries closed by 0x08. read_binary() keeps every key and
value as the bytes it read, so write_binary() gives back the same bytes for whatever it was not
asked to change.
"""

import struct


class Damaged(ValueError):
    """The bytes are not a well-formed file of the format."""


# ---- text VDF ----------------------------------------------------------------------------------

_ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"'}


def _tokens(text):
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end + 1
        elif c in "{}":
            yield c
            i += 1
        elif c == '"':
            out, i = [], i + 1
            while i < n and text[i] != '"':
                if text[i] == "\\" and i + 1 < n:
                    out.append(_ESCAPES.get(text[i + 1], text[i + 1]))
                    i += 2
                else:
                    out.append(text[i])
                    i += 1
            if i >= n:
                raise Damaged("a quoted text is not closed")
            yield '"' + "".join(out)
            i += 1
        elif c == "[":  # a platform condition such as [$WIN32]: not needed here
            end = text.find("]", i)
            if end < 0:
                raise Damaged("a condition is not closed")
            i = end + 1
        else:
            start = i
            while i < n and not text[i].isspace() and text[i] not in '{}"':
                i += 1
            yield '"' + text[start:i]


def read_text(text):
    """Nested dicts of strings; raises Damaged."""
    root, stack, key = {}, [], None
    current = root
    for token in _tokens(text):
        if token == "{":
            if key is None:
                raise Damaged("a map has no name")
            child = {}
            current[key] = child
            stack.append(current)
            current, key = child, None
        elif token == "}":
            if key is not None or not stack:
                raise Damaged("unbalanced braces")
            current = stack.pop()
        elif key is None:
            key = token[1:]
        else:
            current[key] = token[1:]
            key = None
    if stack or key is not None:
        raise Damaged("the file ends inside a map")
    return root


def get(mapping, name, default=None):
    """mapping[name] with the key's case ignored (Steam's spelling changed between versions)."""
    if not isinstance(mapping, dict):
        return default
    lower = name.lower()
    for key, value in mapping.items():
        if key.lower() == lower:
            return value
    return default


# ---- binary VDF --------------------------------------------------------------------------------

MAP, STRING, INT32, END = 0x00, 0x01, 0x02, 0x08
_FIXED = {0x02: 4, 0x03: 4, 0x07: 8, 0x0A: 8}


class Entry:
    """One entry of a binary map: its type byte, key bytes and value (bytes, or a list of Entry)."""

    __slots__ = ("kind", "key", "value")

    def __init__(self, kind, key, value):
        self.kind, self.key, self.value = kind, key, value

    @property
    def name(self):
        return self.key.decode("utf-8", "replace")


def _cstring(data, at):
    end = data.find(b"\0", at)
    if end < 0:
        raise Damaged("a text runs past the end of the file")
    return data[at:end], end + 1


def _read_map(data, at, depth):
    if depth > 32:
        raise Damaged("maps nested too deeply")
    entries = []
    while True:
        if at >= len(data):
            raise Damaged("the file ends inside a map")
        kind = data[at]
        at += 1
        if kind == END:
            return entries, at
        key, at = _cstring(data, at)
        if kind == MAP:
            value, at = _read_map(data, at, depth + 1)
        elif kind == STRING:
            value, at = _cstring(data, at)
        elif kind in _FIXED:
            size = _FIXED[kind]
            if at + size > len(data):
                raise Damaged("a number runs past the end of the file")
            value, at = data[at:at + size], at + size
        else:
            raise Damaged("unknown entry type 0x%02x at byte %d" % (kind, at - 1))
        entries.append(Entry(kind, key, value))


def read_binary(data):
    """The top-level entries of a binary VDF file; raises Damaged."""
    entries, at = _read_map(data, 0, 0)
    if at != len(data):
        raise Damaged("%d bytes follow the end of the file" % (len(data) - at))
    return entries


def _write_map(entries, out):
    for e in entries:
        out.append(bytes((e.kind,)) + e.key + b"\0")
        if e.kind == MAP:
            _write_map(e.value, out)
        elif e.kind == STRING:
            out.append(e.value + b"\0")
        else:
            out.append(e.value)
    out.append(bytes((END,)))


def write_binary(entries):
    out = []
    _write_map(entries, out)
    return b"".join(out)


def find(entries, name):
    """The first entry whose key is `name`, the case ignored; None when there is none."""
    lower = name.lower().encode("utf-8")
    for e in entries:
        if e.key.lower() == lower:
            return e
    return None


def text_of(entries, name):
    e = find(entries, name)
    return e.value.decode("utf-8", "replace") if e is not None and e.kind == STRING else None


def int_of(entries, name):
    e = find(entries, name)
    return struct.unpack("<i", e.value)[0] if e is not None and e.kind == INT32 else None


def string(key, text):
    return Entry(STRING, key.encode("utf-8"), text.encode("utf-8"))


def int32(key, number):
    return Entry(INT32, key.encode("utf-8"), struct.pack("<i", number))
