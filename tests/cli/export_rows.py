"""Reads a hill export in one of its formats with Python's own parsers (json, csv,
xml.etree) and prints its hills as tab-separated rows "name, height, x, y, distance,
longitude, latitude" (the last two "-" where the format has no position), after checking what
the format requires. Exits 1 with the reason on standard error when the file breaks a rule.

usage: export_rows.py <format> <file>
"""
import csv
import json
import sys
import xml.etree.ElementTree as ET


def fail(msg):
    sys.stderr.write(msg + "\n")
    sys.exit(1)


def rows_geojson(data):
    doc = json.loads(data.decode("utf-8"))
    # RFC 7946: a FeatureCollection has "features", an array of Feature objects, each with a
    # geometry and properties member; positions are [longitude, latitude(, height)] in
    # WGS 84 degrees; there is no "crs" member.
    if doc.get("type") != "FeatureCollection" or not isinstance(doc.get("features"), list):
        fail("not a FeatureCollection")
    if "crs" in doc:
        fail("crs member")
    for f in doc["features"]:
        if f.get("type") != "Feature" or "properties" not in f or "geometry" not in f:
            fail("not a Feature: %r" % f)
        g = f["geometry"]
        c = g.get("coordinates")
        if g.get("type") != "Point" or not isinstance(c, list) or len(c) != 3:
            fail("not a Point with three coordinates: %r" % g)
        if not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in c):
            fail("coordinates not numbers: %r" % c)
        if not (-180 <= c[0] <= 180 and -90 <= c[1] <= 90):
            fail("position out of range: %r" % c)
        p = f["properties"]
        if c[2] != p["height"]:
            fail("height of the position differs from the property")
        yield [p["name"], p["height"], p["x"], p["y"], p["distance"], c[0], c[1]]


def rows_csv(data):
    text = data.decode("utf-8", "surrogateescape")
    # RFC 4180: records end with CRLF.
    if text and not text.endswith("\r\n"):
        fail("last record does not end with CRLF")
    if "\n" in text.replace("\r\n", "") and '"' not in text:
        fail("a line feed without carriage return")
    records = list(csv.reader(text.splitlines(keepends=True), strict=True))
    if records[0] != ["name", "height", "x", "y", "distance"]:
        fail("header row %r" % records[0])
    for r in records[1:]:
        if len(r) != 5:
            fail("record with %d fields" % len(r))
        yield [r[0], int(r[1]), int(r[2]), int(r[3]), int(r[4]), "-", "-"]


def rows_kml(data):
    ns = {"k": "http://www.opengis.net/kml/2.2"}
    root = ET.fromstring(data)
    if root.tag != "{http://www.opengis.net/kml/2.2}kml":
        fail("root element %s" % root.tag)
    overlays = root.findall("k:Document/k:PhotoOverlay", ns)
    if len(overlays) != 1:
        fail("%d photo overlays" % len(overlays))
    o = overlays[0]
    for path in ["k:Camera/k:longitude", "k:Camera/k:latitude", "k:Camera/k:altitude",
                 "k:Camera/k:heading", "k:Camera/k:tilt", "k:Camera/k:roll",
                 "k:Icon/k:href", "k:ViewVolume/k:leftFov", "k:ViewVolume/k:rightFov",
                 "k:ViewVolume/k:bottomFov", "k:ViewVolume/k:topFov", "k:ViewVolume/k:near"]:
        if o.find(path, ns) is None:
            fail("photo overlay without " + path)
    # The camera line is printed first, then the hills.
    cam = o.find("k:Camera", ns)
    vv = o.find("k:ViewVolume", ns)
    print("camera\t" + "\t".join(
        cam.find("k:" + k, ns).text for k in ["longitude", "latitude", "altitude", "heading",
                                              "tilt", "roll"]) + "\t" +
        "\t".join(vv.find("k:" + k, ns).text for k in ["leftFov", "rightFov", "bottomFov",
                                                       "topFov"]) + "\t" +
        o.find("k:Icon/k:href", ns).text + "\t" + o.find("k:shape", ns).text)
    for pm in root.findall("k:Document/k:Placemark", ns):
        lon, lat, h = pm.find("k:Point/k:coordinates", ns).text.split(",")
        desc = pm.find("k:description", ns).text.replace(",", "").split()
        # "height <h> m distance <d> m pixel <x> <y>"
        yield [pm.find("k:name", ns).text, int(h), int(desc[7]), int(desc[8]), int(desc[4]),
               float(lon), float(lat)]


def rows_tsv(data):
    lines = data.decode("utf-8", "surrogateescape").split("\n")
    if lines[:3] != ["#", "# name\theight\tx\ty\tdistance\tflags", "#"]:
        fail("header")
    for line in lines[3:]:
        if line:
            n, h, x, y, d = line.split("\t")
            yield [n, int(h), int(x), int(y), int(d), "-", "-"]


def main():
    # Names that are not UTF-8 (the text and CSV formats keep the bytes) go out as they came.
    sys.stdout.reconfigure(errors="surrogateescape")
    fmt, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    reader = {"geojson": rows_geojson, "csv": rows_csv, "kml": rows_kml, "tsv": rows_tsv}[fmt]
    for r in reader(data):
        print("\t".join(("%.7f" % v) if isinstance(v, float) else str(v) for v in r))


main()
