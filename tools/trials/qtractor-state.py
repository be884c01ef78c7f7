#!/usr/bin/env python3
"""Reads a qtractor session file (.qtr): prints the values qtractor keeps
of its own for each plug-in ("<param>": the control ports), then writes the
LV2 state qtractor saved for the first LV2 plug-in (a turtle preset kept
zlib-compressed, base64, behind a four-byte length) to the file named
second, for trials/lv2-state.py to read.
  qtractor-state.py SESSION.qtr OUT/state.ttl"""
import base64
import sys
import xml.etree.ElementTree as ET
import zlib

session, target = sys.argv[1], sys.argv[2]
plugin = ET.parse(session).getroot().find(".//plugin[@type='LV2']")
if plugin is None:
    sys.exit("no LV2 plug-in in " + session)
params = [f"{p.get('name')} = {p.text}" for p in plugin.findall("./params/param")]
print("qtractor keeps: " + (", ".join(params) if params else "no values"))
config = plugin.find("./configs/config[@key='urn:qtractor:state#key']")
if config is None:
    sys.exit("no saved LV2 state in " + session)
packed = base64.b64decode("".join(config.text.split()))
with open(target, "wb") as out:
    out.write(zlib.decompress(packed[4:]))
