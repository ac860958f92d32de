"""Reading the engine's info lines, for the tools that drive it.

An info line is a list of named fields ("depth 12", "nodes 345", "score cp 20
lowerbound", "pv e2e4 e7e5 ..."), in an order and a choice of fields that
change from one version of the engine to the next: the closing line before
bestmove is "info depth D seldepth S nodes N score ..." after an iteration
has reported and "info nodes N score ..." before one; lines may gain fields
such as time, nps or hashfull. Read the fields by name, never by position.
"""

# Fields with one number after the name.
NUMBER_FIELDS = {"depth", "seldepth", "multipv", "nodes", "nps", "time", "hashfull",
                 "tbhits", "currmovenumber", "cpuload"}
KNOWN_NAMES = NUMBER_FIELDS | {"score", "pv", "string"}


def info_fields(line):
    """The fields of an info line as a dict, or None for any other line.

    Numbers are ints; "score" is a pair (kind, value) with kind "cp" or
    "mate", and "bound" is "lowerbound" or "upperbound" when the score is
    one; "pv" is the list of moves, "string" the rest of the line. Fields
    this reader does not know are skipped with the word after them, unless
    that word is a known field name.
    """
    words = line.split()
    if not words or words[0] != "info":
        return None
    fields = {}
    i = 1
    while i < len(words):
        name = words[i]
        if name == "string":
            fields["string"] = " ".join(words[i + 1:])
            break
        if name == "pv":
            fields["pv"] = words[i + 1:]
            break
        if name == "score":
            kind = words[i + 1] if i + 1 < len(words) else None
            value = words[i + 2] if i + 2 < len(words) else None
            if kind in ("cp", "mate") and value is not None and _is_int(value):
                fields["score"] = (kind, int(value))
                i += 3
                if i < len(words) and words[i] in ("lowerbound", "upperbound"):
                    fields["bound"] = words[i]
                    i += 1
                continue
        if name in NUMBER_FIELDS and i + 1 < len(words) and _is_int(words[i + 1]):
            fields[name] = int(words[i + 1])
            i += 2
            continue
        # An unknown field: skip its value too, if it has one.
        i += 1
        if i < len(words) and words[i] not in KNOWN_NAMES:
            i += 1
    return fields


def last_with(lines, field):
    """The fields of the last info line among `lines` that has `field`, or None."""
    for line in reversed(lines):
        fields = info_fields(line)
        if fields and field in fields:
            return fields
    return None


def _is_int(word):
    return word.lstrip("-").isdigit()
