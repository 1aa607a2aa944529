"""Forecast products of any size, shaped like the bundled samples, for the
benchmarks: the town names are numbered, so every one is unique."""
import pathlib

SAMPLES = pathlib.Path(__file__).resolve().parents[1] / "samples"


def textproduct(path, size):
    """A text product like samples/IDA00002.dat, grown to about `size`
    bytes; gives its towns in order."""
    sample = (SAMPLES / "IDA00002.dat").read_bytes().split(b"\n")
    header, lines = sample[0], [line for line in sample[1:] if b"#" in line]
    out, total, i = [header], len(header) + 1, 0
    while total < size:
        fields = lines[i % len(lines)].split(b"#")
        fields[1] = b"%s %06d" % (fields[1], i)
        out.append(b"#".join(fields))
        total += len(out[-1]) + 1
        i += 1
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"\n".join(out) + b"\n")
    return [line.split(b"#")[1].decode() for line in out[1:]]


def xmlproduct(path, size):
    """An XML product like samples/IDN11060.xml, its locations repeated to
    about `size` bytes; gives its towns in order. Written in pieces, so that
    a product of hundreds of megabytes needs no memory."""
    sample = (SAMPLES / "IDN11060.xml").read_text()
    head, rest = sample.split('    <area aac="NSW_PT', 1)
    areas = ['    <area aac="NSW_PT' + a for a in rest.split('    <area aac="NSW_PT')]
    areas[-1], tail = areas[-1].split("  </forecast>", 1)
    tail = "  </forecast>" + tail
    towns, total, i = [], len(head) + len(tail), 0
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w") as out:
        out.write(head)
        while total < size:
            area = areas[i % len(areas)]
            name = area.split('description="', 1)[1].split('"', 1)[0]
            towns.append("%s %06d" % (name, i))
            area = area.replace('description="%s"' % name, 'description="%s"' % towns[-1], 1)
            out.write(area)
            total += len(area)
            i += 1
        out.write(tail)
    return towns
