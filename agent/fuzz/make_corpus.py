#!/usr/bin/env python3
"""Writes the seed corpus of the character file fuzzer (tests/agent/corpus/).

ok-*  files must load, bad-* files must be refused: the replay test checks both.
Files the fuzzer found are added by hand as found-* (any outcome, no crash).
Usage: agent/fuzz/make_corpus.py [corpus dir]
"""
import copy
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests/agent/corpus")
BASE = json.load(open(os.path.join(ROOT, "tests/agent/fixtures/minimal.acs")))

SVG_HEAD = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 128 128">'
BODY = '<rect id="body" width="10" height="10"/><rect id="mouth_closed" width="1" height="1"/><ellipse id="mouth_open" rx="1" ry="1"/>'


def svg(inner, head=SVG_HEAD):
    return head + BODY + inner + "</svg>"


def write(name, data):
    if isinstance(data, (dict, list)):
        data = json.dumps(data, separators=(",", ":")).encode()
    elif isinstance(data, str):
        data = data.encode()
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def variant(edit):
    doc = copy.deepcopy(BASE)
    edit(doc)
    return doc


def with_svg(text):
    return variant(lambda d: d.__setitem__("svg", text))


def frame0(d):
    return d["animations"]["Pleased"]["frames"][0]


os.makedirs(OUT, exist_ok=True)
minimal_text = json.dumps(BASE, separators=(",", ":"))

write("ok-minimal.acs", BASE)
write("ok-bare.acs", variant(lambda d: (d.pop("mouth"), d.pop("animations").clear(),
                                        d.__setitem__("animations", {"restpose": {"frames": [{"ms": 10, "parts": ["body"]}]}}))))
write("ok-voice-defaults.acs", variant(lambda d: d.__setitem__("voice", {"name": "en"})))
write("ok-part-stretch.acs", variant(lambda d: frame0(d)["parts"][1].update(
    {"sx": -1.2, "sy": 0.8, "skew": 12.5, "cx": 64, "cy": 100})))

# JSON-level damage
write("bad-empty.acs", b"")
write("bad-truncated.acs", minimal_text[: len(minimal_text) // 2])
write("bad-array-top.acs", "[1,2,3]")
write("bad-deep-nesting.acs", "[" * 1100 + "]" * 1100)
write("bad-deep-object.acs", '{"a":' * 1100 + "1" + "}" * 1100)
write("bad-non-utf8.acs", minimal_text.encode().replace(b"Tester", b"Te\xff\xfeer"))
write("bad-nan.acs", minimal_text.replace('"width":128', '"width":NaN'))
write("bad-infinity.acs", minimal_text.replace('"width":128', '"width":1e999'))
write("bad-giant-integer.acs", minimal_text.replace('"ms":100', '"ms":' + "9" * 400))
write("bad-negative-count.acs", minimal_text.replace('"ms":100', '"ms":-100'))
write("bad-fraction.acs", minimal_text.replace('"height":128', '"height":127.5'))
write("bad-nul-in-string.acs", minimal_text.replace('"Tester"', '"Tes\\u0000ter"'))

# Field-level damage
write("bad-format.acs", variant(lambda d: d.__setitem__("format", "other")))
write("bad-version.acs", variant(lambda d: d.__setitem__("version", 2)))
write("bad-unknown-key.acs", variant(lambda d: d.__setitem__("colour", "red")))
write("bad-missing-name.acs", variant(lambda d: d.pop("name")))
write("bad-long-name.acs", variant(lambda d: d.__setitem__("name", "x" * 1000)))
write("bad-voice-path.acs", variant(lambda d: d["voice"].__setitem__("name", "../../etc/passwd")))
write("bad-voice-pitch.acs", variant(lambda d: d["voice"].__setitem__("pitch", 100)))
write("bad-mouth-no-closed.acs", variant(lambda d: d["mouth"].pop("closed")))
write("bad-at-mouth-no-mouth.acs", variant(lambda d: d.pop("mouth")))
write("bad-case-duplicate.acs", variant(lambda d: d["animations"].__setitem__("pleased", d["animations"]["Pleased"])))
write("bad-no-restpose.acs", variant(lambda d: d["animations"].pop("RestPose")))
write("bad-many-frames.acs", variant(lambda d: d["animations"]["Pleased"].__setitem__("frames", [{"ms": 10, "parts": ["body"]}] * 257)))
write("bad-many-parts.acs", variant(lambda d: frame0(d).__setitem__("parts", ["body"] * 65)))
write("bad-part-scale.acs", variant(lambda d: frame0(d)["parts"][1].__setitem__("scale", 0)))
write("bad-part-stretch-zero.acs", variant(lambda d: frame0(d)["parts"][1].__setitem__("sx", 0.01)))
write("bad-part-stretch-big.acs", variant(lambda d: frame0(d)["parts"][1].__setitem__("sy", -25)))
write("bad-part-skew.acs", variant(lambda d: frame0(d)["parts"][1].__setitem__("skew", 89.9)))
write("bad-part-type.acs", variant(lambda d: frame0(d)["parts"].append(7)))
write("bad-sound.acs", variant(lambda d: frame0(d).__setitem__("sound", "/dev/dsp")))
write("bad-missing-id.acs", variant(lambda d: frame0(d)["parts"].append("nowhere")))

# Artwork damage and hostility
write("bad-svg-not-xml.acs", with_svg("<svg viewBox='0 0 128 128'><g>"))
write("bad-svg-doctype.acs", with_svg('<!DOCTYPE svg [<!ENTITY a "x">]>' + svg("")))
write("bad-svg-billion-laughs.acs", with_svg(
    '<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa">'
    + "".join('<!ENTITY %s "%s">' % (chr(98 + i), ("&%s;" % chr(97 + i)) * 10) for i in range(9))
    + ']>' + svg('<text id="t">&j;</text>')))
write("bad-svg-pi.acs", with_svg('<?xml-stylesheet href="http://example.com/a.css"?>' + svg("")))
write("bad-svg-script.acs", with_svg(svg("<script>alert(1)</script>")))
write("bad-svg-image.acs", with_svg(svg('<image xlink:href="data:image/png;base64,AAAA" width="1" height="1"/>')))
write("bad-svg-external-href.acs", with_svg(svg('<use xlink:href="file:///etc/passwd#x"/>')))
write("bad-svg-foreign.acs", with_svg(svg("<foreignObject><p>x</p></foreignObject>")))
write("bad-svg-onload.acs", with_svg(svg('<g onload="x()"/>')))
write("bad-svg-url-attr.acs", with_svg(svg('<rect fill="url(http://example.com/p)" width="1" height="1"/>')))
write("bad-svg-style-import.acs", with_svg(svg('<style>@import "http://example.com/a.css";</style>')))
write("bad-svg-style-split.acs", with_svg(svg('<style>rect { fill: u<!-- -->rl(http://example.com/p) }</style>')))
write("bad-svg-viewbox.acs", with_svg(svg("", SVG_HEAD.replace("0 0 128 128", "0 0 64 64"))))
write("bad-svg-deep.acs", with_svg(svg("<g>" * 100 + "</g>" * 100)))
write("bad-svg-use-cycle.acs", with_svg(svg('<g id="l"><use xlink:href="#l"/></g>')))
write("bad-svg-use-explosion.acs", with_svg(svg(
    '<g id="u0"><rect width="1" height="1"/></g>'
    + "".join('<g id="u%d">%s</g>' % (i, ('<use xlink:href="#u%d"/>' % (i - 1)) * 10) for i in range(1, 10)))))
write("bad-svg-duplicate-id.acs", with_svg(svg('<rect id="body" width="1" height="1"/>')))
write("bad-svg-many-attributes.acs", with_svg(svg("<g " + " ".join('a%d="="' % i for i in range(100)) + "/>")))
write("bad-svg-dashes.acs", with_svg(svg('<path d="M0 0 c10 10 20 -20 30 0" stroke="#000" stroke-dasharray="0.01"/>')))
write("bad-svg-stops.acs", with_svg(svg("<linearGradient>" + "<stop/>" * 257 + "</linearGradient>")))
write("bad-svg-text.acs", with_svg(svg("<text>" + "W" * 4097 + "</text>")))
write("bad-svg-root.acs", with_svg('<html><svg viewBox="0 0 128 128"/></html>'))

# Files inside every size limit that took seconds to read or to draw: the
# counts of the scan refuse them (tst_characterfile checks which count).
SHADOW = '<use id="shadow" xlink:href="#body"/>'


def scattered_points(n):
    """Points all over the frame, the same every time."""
    x, points = 1, []
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        points.append(((x >> 8) % 128, (x >> 16) % 128))
    return points

write("bad-slow-style.acs", with_svg(svg(
    SHADOW + "<style>" + ",".join(".s%x" % i for i in range(5900)) + "{opacity:1}</style>"
    + '<rect class="s1" width="1" height="1"/>' * 9000)))
write("bad-slow-stroke.acs", variant(lambda d: (
    d.__setitem__("svg", svg(SHADOW + '<polyline id="line" fill="none" stroke="#000" stroke-width="400" '
                             'stroke-linejoin="round" points="%s"/>'
                             % " ".join("%d,%d" % p for p in scattered_points(9990)))),
    d["animations"]["RestPose"]["frames"][0]["parts"].append("line"))))

# Artwork alone (the fuzz entry wraps it into a character drawing "body")
write("ok-art-plain.svg", svg(""))
write("ok-art-style.svg", svg('<defs><linearGradient id="g"><stop offset="0"/></linearGradient></defs>'
                              '<style><![CDATA[rect { fill: url(#g) }]]></style><text x="3" y="9">Hi &amp; bye</text>'
                              '<use xlink:href="#body" transform="rotate(30)"/>'))
write("bad-art-no-body.svg", SVG_HEAD + "<g/></svg>")
write("bad-art-entity.svg", svg("<text>&ent;</text>"))
write("bad-art-href.svg", svg('<use href="https://example.com/x.svg#a"/>'))
