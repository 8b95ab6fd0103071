#!/usr/bin/env python3
# Reads a labelled picture's SVG with Python's XML parser and prints, tab-separated, first the
# document: "svg", version, width, height, the photo's <image> link; then per <g class="label">:
# title, the leader's x1 y1 x2 y2, the box's points, the text, and whether the group is hidden.
# Fails (status 1) on anything missing.
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}href"

root = ET.parse(sys.argv[1]).getroot()
if root.tag != NS + "svg":
    sys.exit("not an SVG document: " + root.tag)
image = root.find(NS + "image")
if image is None:
    sys.exit("no <image>")
print("\t".join(["svg", root.get("version"), root.get("width"), root.get("height"),
                 image.get(XLINK) or image.get("href")]))
for g in root.iter(NS + "g"):
    classes = (g.get("class") or "").split()
    if "label" not in classes:
        continue
    title, line, box, text = (g.find(NS + t) for t in ("title", "line", "polygon", "text"))
    if title is None or line is None or box is None or text is None:
        sys.exit("a label without its title, leader, box or text")
    if line.get("class") != "leader" or box.get("class") != "box":
        sys.exit("leader or box without its class")
    print("\t".join([title.text, line.get("x1"), line.get("y1"), line.get("x2"), line.get("y2"),
                     box.get("points"), "".join(text.itertext()),
                     "hidden" if "hidden" in classes else "visible"]))
