"""dBase III tables in the shape of the Bureau's location table
(/anon/home/adfd/spatial/IDM00013.dbf), for the servers of the e2e tests."""
import pathlib
import re
import struct

# The Bureau's fields, as a table of the location layer has them.
FIELDS = [("AAC", "C", 12), ("PT_NAME", "C", 40), ("STATE_CODE", "C", 3), ("LAT", "N", 10), ("LON", "N", 11),
          ("ELEVATION", "N", 7), ("AAC_PW", "C", 12), ("AAC_FW", "C", 12), ("AAC_ME", "C", 40), ("LAND_FLAG", "L", 1)]


def table(records, fields=FIELDS):
    """A table of `records` (dicts by field name; "deleted": True marks one
    deleted) with `fields` (name, type, length) in their order."""
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(length for _, _, length in fields)
    out = struct.pack("<B3BIHH20x", 3, 126, 11, 5, len(records), header_length, record_length)
    for name, kind, length in fields:
        out += name.encode().ljust(11, b"\0") + kind.encode() + b"\0" * 4 + bytes([length, 0]) + b"\0" * 14
    out += b"\r"
    for record in records:
        out += b"*" if record.get("deleted") else b" "
        for name, kind, length in fields:
            value = str(record.get(name, "")).encode()
            out += value.rjust(length) if kind in "NF" else value.ljust(length)
    return out + b"\x1a"


def sample_places(samples):
    """The towns of the sample XML products, each under its précis district."""
    places = []
    for path in sorted(pathlib.Path(samples).glob("ID*.xml")):
        for aac, name, parent in re.findall(r'<area aac="([^"]+)" description="([^"]+)" type="location" parent-aac="([^"]+)"',
                                            path.read_text(encoding="utf-8")):
            places.append({"AAC": aac, "PT_NAME": name, "STATE_CODE": aac.split("_")[0], "AAC_PW": parent, "LAND_FLAG": "T"})
    return places


def serve_table(root, data):
    """Puts `data` where the Bureau keeps its location table under `root`."""
    spatial = pathlib.Path(root) / "anon" / "home" / "adfd" / "spatial"
    spatial.mkdir(parents=True, exist_ok=True)
    (spatial / "IDM00013.dbf").write_bytes(data)
    return spatial / "IDM00013.dbf"
