#!/usr/bin/env python3
"""Writes the bundled symbol set: one 16x16 monochrome SVG per symbol name into symbols/.

Every glyph is drawn here from simple shapes (see README.md for the licence). Variants are
composed: "<glyph>.fill" is the glyph's filled form, "<glyph>.circle" rings a reduced glyph and
"<glyph>.circle.fill" knocks a reduced glyph out of a filled disc. Colour does not matter:
the application tints each symbol when it draws it. Every file is plain SVG that any renderer draws
the same: black is ink, and a knock-out is drawn in white over the ink ("paper"). The application
takes the ink's darkness as the symbol's coverage, so paper is transparent where it tints.

Run from this folder after changing the tables; the output is committed.
"""
import os
import re
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "symbols")

S = 'fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"'
F = 'fill="#000"'


def st(d):
    return f'<path d="{d}" {S}/>'


def fl(d):
    return f'<path d="{d}" {F}/>'


def circ(cx, cy, r, filled=False):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" ' + (F if filled else S) + '/>'


def rect(x, y, w, h, r=1.5, filled=False):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" ' + (F if filled else S) + '/>'


def ell(cx, cy, rx, ry, rot=0):
    return f'<ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" transform="rotate({rot} {cx} {cy})" {S}/>'


def both(shape_fn, *a):
    """An outline glyph and its filled twin."""
    return shape_fn(*a, filled=False), shape_fn(*a, filled=True)


# Glyphs drawn here: name -> (outline body, filled body or None)
G = {}


def glyph(name, body, filled=None):
    G[name] = (body, filled)


def path_glyph(name, d, extra=""):
    """A closed outline that also has a filled form."""
    glyph(name, st(d) + extra, fl(d) + extra.replace('fill="none"', 'fill="none"'))


# --- marks and arrows
glyph("xmark", st("M4 4 L12 12 M12 4 L4 12"))
glyph("checkmark", st("M3.5 8.5 L6.5 11.5 L12.5 4.5"))
glyph("plus", st("M8 3 V13 M3 8 H13"))
glyph("questionmark", st("M5.5 5.8 C5.5 2.8 10.5 2.8 10.5 5.6 C10.5 7.6 8 7.8 8 10") + circ(8, 12.9, 0.9, True))
glyph("exclamationmark", st("M8 3 V9.5") + circ(8, 12.6, 1, True))
glyph("ellipsis", circ(3.5, 8, 1.3, True) + circ(8, 8, 1.3, True) + circ(12.5, 8, 1.3, True))
glyph("chevron.down", st("M3.5 6 L8 10.5 L12.5 6"))
glyph("chevron.up", st("M3.5 10 L8 5.5 L12.5 10"))
glyph("chevron.right", st("M6 3.5 L10.5 8 L6 12.5"))
glyph("chevron.left", st("M10 3.5 L5.5 8 L10 12.5"))
glyph("chevron.backward", st("M10 3.5 L5.5 8 L10 12.5"))
glyph("chevron.left.forwardslash.chevron.right",
      st("M4.5 4.5 L1.5 8 L4.5 11.5 M11.5 4.5 L14.5 8 L11.5 11.5 M9.5 3 L6.5 13"))
glyph("arrow.right", st("M2.5 8 H13 M9 4 L13 8 L9 12"))
glyph("arrow.up", st("M8 13.5 V3 M4 7 L8 3 L12 7"))
glyph("arrow.up.right", st("M4 12 L12 4 M6 4 H12 V10"))
glyph("arrow.up.right.square", rect(2, 2, 12, 12, 2.5) + st("M6 10 L10.5 5.5 M7 5.5 H10.5 V9"))
glyph("arrow.clockwise", st("M13 8 A5 5 0 1 1 11.4 4.3") + fl("M10 2 L14 2.6 L12.6 6.3 Z"))
glyph("arrow.counterclockwise", st("M3 8 A5 5 0 1 0 4.6 4.3") + fl("M6 2 L2 2.6 L3.4 6.3 Z"))
glyph("arrow.triangle.2.circlepath",
      st("M2.8 7 A5.3 5.3 0 0 1 12.3 4.6 M13.2 9 A5.3 5.3 0 0 1 3.7 11.4") +
      fl("M10.4 4.8 L14 5.4 L13.6 1.8 Z M5.6 11.2 L2 10.6 L2.4 14.2 Z"))
glyph("square.and.arrow.up", st("M5.5 6.5 H4 A1.5 1.5 0 0 0 2.5 8 V13 A1.5 1.5 0 0 0 4 14.5 H12 A1.5 1.5 0 0 0 13.5 13 V8 A1.5 1.5 0 0 0 12 6.5 H10.5 M8 10 V1.5 M5.5 4 L8 1.5 L10.5 4"))
glyph("arrow.down.doc", st("M9 1.5 H4.5 A1.5 1.5 0 0 0 3 3 V13 A1.5 1.5 0 0 0 4.5 14.5 H11.5 A1.5 1.5 0 0 0 13 13 V5.5 L9 1.5 Z M8 6 V11.5 M5.5 9 L8 11.5 L10.5 9"))

# --- shapes
path_glyph("star", "M8 1.8 L9.9 5.8 L14.2 6.3 L11 9.3 L11.9 13.6 L8 11.4 L4.1 13.6 L5 9.3 L1.8 6.3 L6.1 5.8 Z")
path_glyph("diamond", "M8 1.5 L14.5 8 L8 14.5 L1.5 8 Z")
path_glyph("heart", "M8 13.5 C3 10 1.5 7.8 1.5 5.5 C1.5 3.3 3.1 2 4.8 2 C6.2 2 7.3 2.8 8 4 C8.7 2.8 9.8 2 11.2 2 C12.9 2 14.5 3.3 14.5 5.5 C14.5 7.8 13 10 8 13.5 Z")
path_glyph("bolt", "M9.5 1.5 L3.5 9 H8 L6.5 14.5 L12.5 7 H8 Z")
path_glyph("tag", "M2 2.5 V7.6 L8.6 14.2 L14.2 8.6 L7.6 2 H2.5 Z", circ(5, 5, 1.1, True))
path_glyph("play", "M4.5 2.5 L13 8 L4.5 13.5 Z")
glyph("pause", rect(3.5, 2.5, 3, 11, 1) + rect(9.5, 2.5, 3, 11, 1),
      rect(3.5, 2.5, 3, 11, 1, True) + rect(9.5, 2.5, 3, 11, 1, True))
glyph("stop", rect(3, 3, 10, 10, 2), rect(3, 3, 10, 10, 2, True))
glyph("circle.grid.2x1", circ(4.5, 8, 3) + circ(11.5, 8, 3))
glyph("cube", st("M8 1.5 L14 4.8 V11.2 L8 14.5 L2 11.2 V4.8 Z M2 4.8 L8 8 L14 4.8 M8 8 V14.5"))
glyph("square.stack.3d.up", st("M8 2 L14 5 L8 8 L2 5 Z M2 8 L8 11 L14 8 M2 11 L8 14 L14 11"))
seal_pts = []
import math
for i in range(24):
    r = 6.6 if i % 2 == 0 else 5.4
    a = math.pi * 2 * i / 24
    seal_pts.append(f"{8 + r * math.sin(a):.2f} {8 - r * math.cos(a):.2f}")
seal_d = "M" + " L".join(seal_pts) + " Z"
path_glyph("seal", seal_d)
glyph("checkmark.seal", st(seal_d) + st("M5.3 8.2 L7.2 10 L10.8 6"),
      fl(seal_d) + '<path d="M5.3 8.2 L7.2 10 L10.8 6" fill="none" stroke="#000" stroke-width="1.6" '
      'stroke-linecap="round" stroke-linejoin="round" comp-op="dst-out"/>')
glyph("sparkles", fl("M6.5 2 Q7.3 6.2 11 7 Q7.3 7.8 6.5 12 Q5.7 7.8 2 7 Q5.7 6.2 6.5 2 Z") +
      fl("M12 9.5 Q12.4 11.6 14.5 12 Q12.4 12.4 12 14.5 Q11.6 12.4 9.5 12 Q11.6 11.6 12 9.5 Z") +
      fl("M12.5 1 Q12.8 2.7 14 3 Q12.8 3.3 12.5 5 Q12.2 3.3 11 3 Q12.2 2.7 12.5 1 Z"))
# A jigsaw piece: a square body with a round knob on its top and on its right side.
glyph("puzzlepiece", st("M2 5 H5.1 A1.9 1.9 0 1 1 8.4 5 H11.5 V8.1 A1.9 1.9 0 1 1 11.5 11.4 V14.5 H2 Z"))

# --- objects
path_glyph("lightbulb", "M5.6 11 C5.6 9.3 3 8.2 3 5.6 C3 2.9 5.2 1.3 8 1.3 C10.8 1.3 13 2.9 13 5.6 C13 8.2 10.4 9.3 10.4 11 Z",
           st("M6 13.2 H10 M6.8 15 H9.2"))
path_glyph("book.closed", "M3 2.8 A1.3 1.3 0 0 1 4.3 1.5 H13 V12 H4.3 A1.3 1.3 0 0 0 3 13.3 Z",
           st("M3 13.3 A1.3 1.3 0 0 0 4.3 14.5 H13 V12"))
glyph("book", st("M8 3.8 C6.4 2.5 4 2.2 1.5 2.8 V13 C4 12.4 6.4 12.7 8 14 C9.6 12.7 12 12.4 14.5 13 V2.8 C12 2.2 9.6 2.5 8 3.8 Z M8 3.8 V14"))
glyph("book.pages", st("M3 2.5 H11 A1.5 1.5 0 0 1 12.5 4 V14 H4.5 A1.5 1.5 0 0 1 3 12.5 Z M5.5 5.5 H10 M5.5 8 H10 M5.5 10.5 H8.5"))
path_glyph("graduationcap", "M8 3 L15 6.3 L8 9.6 L1 6.3 Z", st("M4 8 V11.2 C4 12.6 12 12.6 12 11.2 V8 M15 6.3 V10"))
path_glyph("lock", "M3 7.5 H13 V14 H3 Z", st("M5 7.5 V5 A3 3 0 0 1 11 5 V7.5"))
glyph("lock.shield", st("M8 1.5 L13.5 3.5 V7.5 C13.5 11 11 13.3 8 14.5 C5 13.3 2.5 11 2.5 7.5 V3.5 Z") +
      rect(5.6, 7.6, 4.8, 3.6, 0.8, True) + st("M6.6 7.8 V6.6 A1.4 1.4 0 0 1 9.4 6.6 V7.8"))
glyph("key", circ(5, 8, 3.6) + st("M8.6 8 H15 M12.6 8 V11 M15 8 V10.6"),
      circ(5, 8, 4.4, True) + '<circle cx="4.4" cy="8" r="1.5" fill="#000" comp-op="dst-out"/>' +
      '<path d="M8.5 8 H15 M12.6 8 V11.2 M15 8 V10.8" fill="none" stroke="#000" stroke-width="2.2" '
      'stroke-linecap="round" stroke-linejoin="round"/>')
glyph("brain", st("M7.5 2.6 C6 1.2 3.4 2 3.5 4 C1.8 4.4 1.5 6.8 2.7 7.8 C1.6 9.2 2.4 11.4 4 11.5 C4.2 13.4 6.4 14.2 7.5 13 Z "
                  "M8.5 2.6 C10 1.2 12.6 2 12.5 4 C14.2 4.4 14.5 6.8 13.3 7.8 C14.4 9.2 13.6 11.4 12 11.5 C11.8 13.4 9.6 14.2 8.5 13 Z "
                  "M5 6.5 C5.8 6.5 6.3 7 6.3 7.8 M11 6.5 C10.2 6.5 9.7 7 9.7 7.8"))
glyph("brain.head.profile", st("M10 14.5 V12.5 H12 A1 1 0 0 0 13 11.5 V9.5 L14.3 9 L13 6.3 C13 3.4 10.8 1.5 8 1.5 C4.6 1.5 2.5 4 2.5 7 C2.5 9 3.5 10.3 4.5 11.2 V14.5") +
      st("M6 5 C6.4 4 8.6 4 9 5 C10 5 10.4 6.4 9.6 7 C9.8 8 8.4 8.6 7.6 8 C6.6 8.6 5.3 7.8 5.6 6.8 C4.9 6.2 5.3 5 6 5 Z"))
glyph("network", circ(8, 3.3, 1.9) + circ(3.3, 12.5, 1.9) + circ(12.7, 12.5, 1.9) +
      st("M7 5 L4.3 10.8 M9 5 L11.7 10.8 M5.2 12.5 H10.8"))
# A drive: a flat box with its front strip, a status light and a vent.
glyph("externaldrive", rect(1.5, 3.5, 13, 9, 2) + st("M1.5 9 H14.5") + circ(11.8, 10.9, 0.85, True) +
      st("M3.8 10.9 H7.5"))
glyph("externaldrive.badge.timemachine", rect(1.5, 6, 10, 6.5, 1.6) + circ(9, 9.3, 0.8, True) +
      circ(12.5, 4.5, 2.6) + st("M12.5 3.3 V4.6 L13.4 5.3"))
glyph("function", st("M11.5 2.5 C10.4 1.8 8.8 2 8.4 3.8 L6.6 12.2 C6.2 14 4.6 14.2 3.5 13.5 M5 6.5 H10.5"))
glyph("rectangle.3.group", rect(1.5, 2, 5.5, 5.5, 1.2) + rect(9, 2, 5.5, 5.5, 1.2) + rect(5.25, 9, 5.5, 5.5, 1.2))
glyph("chart.bar", rect(2, 9, 3, 5, 0.8) + rect(6.5, 5, 3, 9, 0.8) + rect(11, 2, 3, 12, 0.8))
glyph("chart.bar.xaxis", rect(3, 8.5, 2.4, 4, 0.6, True) + rect(6.8, 5, 2.4, 7.5, 0.6, True) +
      rect(10.6, 2, 2.4, 10.5, 0.6, True) + st("M1.5 14.5 H14.5"))
glyph("globe", circ(8, 8, 6.5) + ell(8, 8, 2.8, 6.5) + st("M1.5 8 H14.5 M2.6 4.6 H13.4 M2.6 11.4 H13.4"))
glyph("safari", circ(8, 8, 6.5) + fl("M10.8 5.2 L9 9 L5.2 10.8 L7 7 Z"))
glyph("cpu", rect(4, 4, 8, 8, 1.5) + rect(6.2, 6.2, 3.6, 3.6, 0.6, True) +
      st("M6 1.5 V4 M10 1.5 V4 M6 12 V14.5 M10 12 V14.5 M1.5 6 H4 M1.5 10 H4 M12 6 H14.5 M12 10 H14.5"))
glyph("speedometer", st("M2.3 11.5 A6.2 6.2 0 1 1 13.7 11.5 M3.6 6.6 L4.6 7.2 M8 3.2 V4.4 M12.4 6.6 L11.4 7.2 M8 9.8 L10.8 6") +
      circ(8, 9.8, 1.1, True))
glyph("keyboard", rect(1.5, 3.5, 13, 9, 1.6) +
      ''.join(circ(x, y, 0.65, True) for y in (6, 8.2) for x in (4, 6, 8, 10, 12)) + st("M5.2 10.4 H10.8"))
glyph("memorychip", rect(1.5, 4, 13, 6.5, 1) + st("M3.5 10.5 V13 M6 10.5 V13 M8.5 10.5 V13 M11 10.5 V13 M13 10.5 V13") +
      rect(4, 6, 3, 2.5, 0.4, True) + rect(9, 6, 3, 2.5, 0.4, True))
glyph("atom", ell(8, 8, 6.5, 2.4, 0) + ell(8, 8, 6.5, 2.4, 60) + ell(8, 8, 6.5, 2.4, 120) + circ(8, 8, 1.2, True))
path_glyph("leaf", "M2.5 13.5 C2 7 5 2.5 14 2 C13.8 10 9.5 13.5 2.5 13.5 Z", st("M2.5 13.5 L9 7"))
glyph("dna", st("M4.5 1.5 C4.5 5.5 11.5 5.5 11.5 8 C11.5 10.5 4.5 10.5 4.5 14.5 M11.5 1.5 C11.5 5.5 4.5 5.5 4.5 8 C4.5 10.5 11.5 10.5 11.5 14.5 M5.5 3.5 H10.5 M5.5 12.5 H10.5"))
glyph("heart.text.square", rect(1.5, 1.5, 13, 13, 2.5) +
      fl("M8 11.8 C5 9.8 4.2 8.5 4.2 7.1 C4.2 5.8 5.1 5 6.1 5 C6.9 5 7.6 5.5 8 6.2 C8.4 5.5 9.1 5 9.9 5 C10.9 5 11.8 5.8 11.8 7.1 C11.8 8.5 11 9.8 8 11.8 Z"))
glyph("music.note", st("M6.5 12 V2.5 L13 1.5 V10.5") + ell(4.5, 12.2, 2.2, 1.7, -20) + ell(11, 10.7, 2.2, 1.7, -20))
glyph("photo", rect(1.5, 2.5, 13, 11, 2) + circ(5.2, 6, 1.3, True) + st("M1.8 11.8 L5.5 8.5 L8 10.8 L10.5 7.5 L14.2 11.5"))
glyph("photo.badge.exclamationmark", rect(1.5, 3.5, 10, 9, 1.8) + st("M1.8 11 L4.8 8.4 L7 10.2 L9 8 L11.3 10.4") +
      circ(13, 3.5, 2.8, True) + '<path d="M13 2 V3.9 M13 5.1 V5.2" fill="none" stroke="#000" stroke-width="1.2" stroke-linecap="round" comp-op="dst-out"/>')
glyph("film", rect(2, 1.5, 12, 13, 1.5) + st("M5 1.5 V14.5 M11 1.5 V14.5 M2 5 H5 M2 8 H5 M2 11 H5 M11 5 H14 M11 8 H14 M11 11 H14"))
glyph("video", rect(1.5, 4, 9, 8, 1.8) + st("M10.5 7 L14.5 4.8 V11.2 L10.5 9"),
      rect(1.5, 4, 9, 8, 1.8, True) + fl("M10.5 7 L14.5 4.5 V11.5 L10.5 9 Z"))
glyph("video.badge.plus", rect(1.5, 5, 8.5, 7.5, 1.8) + st("M10 7.8 L13.5 6 V11.5 L10 9.7 M12.5 0.8 V4.6 M10.6 2.7 H14.4"))
glyph("gamecontroller", st("M4.5 4.5 H11.5 C13.5 4.5 14.5 6 14.8 8.5 C15.2 11.5 13.6 12.6 12.2 11.4 L10.8 10 H5.2 L3.8 11.4 C2.4 12.6 0.8 11.5 1.2 8.5 C1.5 6 2.5 4.5 4.5 4.5 Z M4.8 6.3 V8.7 M3.6 7.5 H6") +
      circ(10.4, 7.9, 0.8, True) + circ(11.8, 6.5, 0.8, True))
glyph("dollarsign", st("M10.8 4.5 C10.3 3.2 9.2 2.7 8 2.7 C6.4 2.7 5.2 3.5 5.2 4.9 C5.2 7.9 10.8 6.4 10.8 9.9 C10.8 11.4 9.6 12.3 8 12.3 C6.6 12.3 5.5 11.7 5 10.4 M8 1 V14"))
glyph("briefcase", rect(1.5, 4.5, 13, 9.5, 1.8) + st("M5.5 4.5 V3 A1 1 0 0 1 6.5 2 H9.5 A1 1 0 0 1 10.5 3 V4.5 M1.5 8.5 H14.5"))
glyph("scalemass", st("M4.2 5.5 H11.8 L14 14.5 H2 Z") + circ(8, 3.4, 2.1))
glyph("clock", circ(8, 8, 6.5) + st("M8 4 V8 L10.8 9.8"))
glyph("map", st("M1.5 3.5 L5.5 2 L10.5 3.8 L14.5 2.3 V12.5 L10.5 14 L5.5 12.2 L1.5 13.7 Z M5.5 2 V12.2 M10.5 3.8 V14"))
glyph("text.bubble", st("M3.5 2 H12.5 A2 2 0 0 1 14.5 4 V9.5 A2 2 0 0 1 12.5 11.5 H7 L3.5 14.2 V11.5 A2 2 0 0 1 1.5 9.5 V4 A2 2 0 0 1 3.5 2 Z M4.5 5.2 H11.5 M4.5 8.2 H9"))
glyph("quote.bubble", st("M3.5 2 H12.5 A2 2 0 0 1 14.5 4 V9.5 A2 2 0 0 1 12.5 11.5 H7 L3.5 14.2 V11.5 A2 2 0 0 1 1.5 9.5 V4 A2 2 0 0 1 3.5 2 Z") +
      fl("M4.8 8.8 L5.8 5 H7.3 L6.5 8.8 Z M8.6 8.8 L9.6 5 H11.1 L10.3 8.8 Z"))
glyph("checkmark.bubble", st("M3.5 2 H12.5 A2 2 0 0 1 14.5 4 V9.5 A2 2 0 0 1 12.5 11.5 H7 L3.5 14.2 V11.5 A2 2 0 0 1 1.5 9.5 V4 A2 2 0 0 1 3.5 2 Z M5 6.8 L7 8.7 L11 4.8"))
glyph("bubble.left.and.bubble.right", st("M2.5 1.5 H8.5 A1.5 1.5 0 0 1 10 3 V6.5 A1.5 1.5 0 0 1 8.5 8 H5 L2.5 10 V8 A1.5 1.5 0 0 1 1 6.5 V3 A1.5 1.5 0 0 1 2.5 1.5 Z M12 6 H13.5 A1.5 1.5 0 0 1 15 7.5 V11 A1.5 1.5 0 0 1 13.5 12.5 V14.5 L11 12.5 H7.5 A1.5 1.5 0 0 1 6 11 V10.2"))
# Two opening quotation marks: a round head with a tail rising to the left, twice.
glyph("quote.opening", circ(4.6, 10, 2.4, True) + st("M2.3 10 C2.3 7 3.6 5 6.2 4") +
      circ(11.1, 10, 2.4, True) + st("M8.8 10 C8.8 7 10.1 5 12.7 4"))
glyph("arrow.down.forward.square", rect(1.75, 1.75, 12.5, 12.5, 2.5) + st("M5.5 5.5 L10.5 10.5 M10.5 6 V10.5 H6"))
glyph("speaker.wave.2",
      '<path d="M1.75 6 H4.25 L7.75 3 V13 L4.25 10 H1.75 Z" fill="none" stroke="#000" stroke-width="1.5" '
      'stroke-linejoin="round"/>' + st("M10 6 Q11.25 8 10 10 M12 4 Q14.75 8 12 12"),
      fl("M1 5.25 H4 L8 2 V14 L4 10.75 H1 Z") + st("M10 6 Q11.25 8 10 10 M12 4 Q14.75 8 12 12"))
glyph("text.quote", st("M2 3 V13 M5 4 H14 M5 8 H14 M5 12 H11"))
glyph("paintpalette", st("M8 1.5 C3.5 1.5 1.5 4.5 1.5 8 C1.5 11.5 4.2 14.5 7.8 14.5 C9.2 14.5 9.5 13.4 8.8 12.5 C8 11.5 8.6 10 10 10 H11.5 C13.3 10 14.5 8.8 14.5 7 C14.5 3.8 11.6 1.5 8 1.5 Z") +
      circ(4.8, 7, 1, True) + circ(6.8, 4.4, 1, True) + circ(10, 4.4, 1, True) + circ(11.9, 6.8, 1, True),
      fl("M8 1.5 C3.5 1.5 1.5 4.5 1.5 8 C1.5 11.5 4.2 14.5 7.8 14.5 C9.2 14.5 9.5 13.4 8.8 12.5 C8 11.5 8.6 10 10 10 H11.5 C13.3 10 14.5 8.8 14.5 7 C14.5 3.8 11.6 1.5 8 1.5 Z") +
      ''.join(f'<circle cx="{x}" cy="{y}" r="1" fill="#000" comp-op="dst-out"/>' for x, y in ((4.8, 7), (6.8, 4.4), (10, 4.4), (11.9, 6.8))))
glyph("fork.knife", st("M3 1.5 V5.5 C3 6.8 3.9 7.5 4.8 7.5 C5.7 7.5 6.6 6.8 6.6 5.5 V1.5 M4.8 1.5 V14.5 M12.5 14.5 V1.5 C10.6 2.5 9.8 4.8 9.8 8.5 H12.5"))
glyph("moon.stars", st("M9.5 2.5 C6 2.5 3.5 5.3 3.5 8.8 C3.5 12 6.2 14.5 9.5 14.5 C11.4 14.5 13 13.7 14 12.3 C10.5 12.5 7.8 9.8 7.8 6.4 C7.8 4.8 8.4 3.5 9.5 2.5 Z") +
      fl("M12.5 1.5 Q12.8 3.2 14.5 3.5 Q12.8 3.8 12.5 5.5 Q12.2 3.8 10.5 3.5 Q12.2 3.2 12.5 1.5 Z") + circ(13.8, 7.6, 0.7, True))
glyph("cloud", st("M4.5 13 H12 C13.7 13 15 11.7 15 10 C15 8.3 13.7 7 12.2 7 C11.8 4.7 10 3 7.8 3 C5.5 3 3.8 4.8 3.6 7 C2.1 7.3 1 8.5 1 10 C1 11.7 2.6 13 4.5 13 Z"))
glyph("cloud.rain", st("M4.5 9.5 H12 C13.7 9.5 15 8.2 15 6.6 C15 5 13.7 3.8 12.2 3.8 C11.8 2.2 10 1 7.8 1 C5.5 1 3.8 2.5 3.6 4.2 C2.1 4.5 1 5.4 1 6.8 C1 8.3 2.6 9.5 4.5 9.5 Z M4.5 12 L3.6 14.5 M8 12 L7.1 14.5 M11.5 12 L10.6 14.5"))
glyph("person", circ(8, 4.8, 3) + st("M2.5 14.5 C2.5 11 5 9.5 8 9.5 C11 9.5 13.5 11 13.5 14.5"),
      circ(8, 4.8, 3, True) + fl("M2.5 14.8 C2.5 11 5 9.3 8 9.3 C11 9.3 13.5 11 13.5 14.8 Z"))
person_crop = circ(8, 8, 6.5) + circ(8, 6.3, 2.3) + st("M3.9 12.9 C4.6 11 6.2 10.2 8 10.2 C9.8 10.2 11.4 11 12.1 12.9")
glyph("person.crop.circle", person_crop,
      circ(8, 8, 7, True) + '<g comp-op="dst-out">' + circ(8, 6.3, 2.5, True) +
      fl("M3.6 12.6 C4.4 10.7 6 9.8 8 9.8 C10 9.8 11.6 10.7 12.4 12.6 C11.3 13.8 9.8 14.5 8 14.5 C6.2 14.5 4.7 13.8 3.6 12.6 Z") + '</g>')
glyph("person.fill.xmark", circ(6.5, 4.8, 3, True) + fl("M1 14.8 C1 11 3.5 9.3 6.5 9.3 C8.3 9.3 9.8 9.9 10.8 11 L10.8 14.8 Z") +
      st("M11.5 4.5 L14.5 7.5 M14.5 4.5 L11.5 7.5"))
glyph("person.crop.circle.badge.exclamationmark", circ(7, 8.5, 6) + circ(7, 7, 2.1) +
      st("M3.3 12.9 C4 11.2 5.4 10.5 7 10.5 C8.6 10.5 10 11.2 10.7 12.9") + circ(12.8, 3.2, 2.9, True) +
      '<path d="M12.8 1.7 V3.6 M12.8 4.8 V4.9" fill="none" stroke="#000" stroke-width="1.2" stroke-linecap="round" comp-op="dst-out"/>')
glyph("person.crop.circle.badge.questionmark", circ(7, 8.5, 6) + circ(7, 7, 2.1) +
      st("M3.3 12.9 C4 11.2 5.4 10.5 7 10.5 C8.6 10.5 10 11.2 10.7 12.9") + circ(12.8, 3.2, 2.9, True) +
      '<path d="M11.7 2.5 C11.7 1.3 13.9 1.3 13.9 2.4 C13.9 3.2 12.8 3.3 12.8 4 M12.8 5 V5.1" fill="none" stroke="#000" stroke-width="1" stroke-linecap="round" comp-op="dst-out"/>')
glyph("doc.text", st("M9 1.5 H4.5 A1.5 1.5 0 0 0 3 3 V13 A1.5 1.5 0 0 0 4.5 14.5 H11.5 A1.5 1.5 0 0 0 13 13 V5.5 L9 1.5 Z M9 1.5 V5.5 H13 M5.5 8.3 H10.5 M5.5 11 H10.5"))
glyph("doc.on.doc", st("M5.5 4 V3 A1.5 1.5 0 0 1 7 1.5 H12.5 A1.5 1.5 0 0 1 14 3 V9.5 A1.5 1.5 0 0 1 12.5 11 H11.5") +
      rect(2, 5, 9.5, 9.5, 1.5))
glyph("doc.badge.plus", st("M8.5 1.5 H4.5 A1.5 1.5 0 0 0 3 3 V13 A1.5 1.5 0 0 0 4.5 14.5 H8 M12 7.5 V5 L8.5 1.5 M12 9.5 V15 M9.3 12.2 H14.7"))
glyph("doc.text.magnifyingglass", st("M9 1.5 H4.5 A1.5 1.5 0 0 0 3 3 V13 A1.5 1.5 0 0 0 4.5 14.5 H7 M13 7 V5.5 L9 1.5 Z M5.5 6 H9") +
      circ(10.8, 10.8, 2.4) + st("M12.6 12.6 L14.6 14.6"))
glyph("list.bullet.rectangle", rect(1.5, 2, 13, 12, 2) + circ(4.6, 5.5, 0.8, True) + circ(4.6, 8, 0.8, True) +
      circ(4.6, 10.5, 0.8, True) + st("M7 5.5 H11.8 M7 8 H11.8 M7 10.5 H11.8"))
glyph("trash", st("M2 4 H14 M6 4 V2.5 A1 1 0 0 1 7 1.5 H9 A1 1 0 0 1 10 2.5 V4 M3.5 4 L4.4 13.4 A1.2 1.2 0 0 0 5.6 14.5 H10.4 A1.2 1.2 0 0 0 11.6 13.4 L12.5 4 M6.5 7 V11.5 M9.5 7 V11.5"),
      st("M2 4 H14 M6 4 V2.5 A1 1 0 0 1 7 1.5 H9 A1 1 0 0 1 10 2.5 V4") + fl("M3 4.5 H13 L12.1 13.5 A1.2 1.2 0 0 1 10.9 14.6 H5.1 A1.2 1.2 0 0 1 3.9 13.5 Z") +
      '<path d="M6.5 7.2 V11.5 M9.5 7.2 V11.5" fill="none" stroke="#000" stroke-width="1.3" stroke-linecap="round" comp-op="dst-out"/>')
glyph("magnifyingglass", circ(6.8, 6.8, 4.8) + st("M10.3 10.3 L14.5 14.5"))
glyph("folder", st("M1.5 4 A1.5 1.5 0 0 1 3 2.5 H6 L7.6 4.2 H13 A1.5 1.5 0 0 1 14.5 5.7 V12.5 A1.5 1.5 0 0 1 13 14 H3 A1.5 1.5 0 0 1 1.5 12.5 Z"))
gear_pts = []
for i in range(32):
    a = math.pi * 2 * (i + 0.5) / 32
    r = 6.8 if (i // 2) % 2 == 0 else 5.1
    gear_pts.append(f"{8 + r * math.sin(a):.2f} {8 - r * math.cos(a):.2f}")
glyph("gearshape", st("M" + " L".join(gear_pts) + " Z") + circ(8, 8, 2.2))
glyph("bell", st("M3 11.5 V7 C3 4.2 5.2 2 8 2 C10.8 2 13 4.2 13 7 V11.5 L14.3 12.8 H1.7 Z M6.3 14.5 H9.7"))
glyph("mic", rect(5.5, 1.5, 5, 8, 2.5) + st("M3 7.5 C3 10.3 5.2 12.3 8 12.3 C10.8 12.3 13 10.3 13 7.5 M8 12.3 V14.5"),
      rect(5.5, 1.5, 5, 8, 2.5, True) + st("M3 7.5 C3 10.3 5.2 12.3 8 12.3 C10.8 12.3 13 10.3 13 7.5 M8 12.3 V14.5"))
path_glyph("paperplane", "M1.5 7.5 L14.5 1.5 L10.5 14.5 L7.5 9 Z", st("M7.5 9 L14.5 1.5"))
glyph("waveform", st("M1.5 7 V9 M4 5 V11 M6.5 2.5 V13.5 M9 5.5 V10.5 M11.5 3.5 V12.5 M14 6.5 V9.5"))
glyph("sidebar.right", rect(1.5, 2.5, 13, 11, 2) + st("M10 2.5 V13.5 M11.8 5.5 H12.8 M11.8 7.5 H12.8"))
glyph("square.and.pencil", st("M7.5 2.5 H3.5 A1.5 1.5 0 0 0 2 4 V12.5 A1.5 1.5 0 0 0 3.5 14 H12 A1.5 1.5 0 0 0 13.5 12.5 V8.5 M12.3 1.7 L14.3 3.7 L8.5 9.5 L6 10 L6.5 7.5 Z"))
glyph("tray", st("M1.5 9 L3.5 2.5 H12.5 L14.5 9 V12.5 A1.5 1.5 0 0 1 13 14 H3 A1.5 1.5 0 0 1 1.5 12.5 Z M1.5 9 H5 A3 3 0 0 0 11 9 H14.5"))
glyph("tray.full", st("M1.5 9 L3.5 2.5 H12.5 L14.5 9 V12.5 A1.5 1.5 0 0 1 13 14 H3 A1.5 1.5 0 0 1 1.5 12.5 Z M1.5 9 H5 A3 3 0 0 0 11 9 H14.5 M5.5 5 H10.5 M5 7 H11"))
path_glyph("pin", "M5.5 1.5 H10.5 L9.8 5.5 L12 8.5 H4 L6.2 5.5 Z", st("M8 8.5 V14.5"))
glyph("bag", st("M2.5 5 H13.5 L12.8 13.3 A1.3 1.3 0 0 1 11.5 14.5 H4.5 A1.3 1.3 0 0 1 3.2 13.3 Z M5.5 7 V4.5 A2.5 2.5 0 0 1 10.5 4.5 V7"),
      fl("M2.5 5 H13.5 L12.8 13.3 A1.3 1.3 0 0 1 11.5 14.5 H4.5 A1.3 1.3 0 0 1 3.2 13.3 Z") +
      '<path d="M5.5 7 V4.5 A2.5 2.5 0 0 1 10.5 4.5 V7" fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round"/>' +
      '<circle cx="5.5" cy="7.3" r="0.8" fill="#000" comp-op="dst-out"/><circle cx="10.5" cy="7.3" r="0.8" fill="#000" comp-op="dst-out"/>')
glyph("archivebox", rect(1.5, 2, 13, 3.5, 1) + st("M2.5 5.5 V12.8 A1.2 1.2 0 0 0 3.7 14 H12.3 A1.2 1.2 0 0 0 13.5 12.8 V5.5 M6.2 8.2 H9.8"),
      rect(1.5, 2, 13, 3.5, 1, True) + fl("M2.5 6.3 H13.5 V12.8 A1.2 1.2 0 0 1 12.3 14 H3.7 A1.2 1.2 0 0 1 2.5 12.8 Z") +
      '<path d="M6.2 8.6 H9.8" stroke="#000" stroke-width="1.4" stroke-linecap="round" comp-op="dst-out"/>')
glyph("storefront", st("M1.5 6 L2.8 2 H13.2 L14.5 6 C14.5 7.2 13.5 8 12.4 8 C11.3 8 10.3 7.2 10.3 6 C10.3 7.2 9.2 8 8 8 C6.8 8 5.7 7.2 5.7 6 C5.7 7.2 4.7 8 3.6 8 C2.5 8 1.5 7.2 1.5 6 Z M2.8 8 V14 H13.2 V8 M6.3 14 V10.5 H9.7 V14"),
      fl("M1.5 6 L2.8 2 H13.2 L14.5 6 C14.5 7.2 13.5 8 12.4 8 C11.3 8 10.3 7.2 10.3 6 C10.3 7.2 9.2 8 8 8 C6.8 8 5.7 7.2 5.7 6 C5.7 7.2 4.7 8 3.6 8 C2.5 8 1.5 7.2 1.5 6 Z M2.8 8.8 H13.2 V14.2 H9.9 V10.5 H6.1 V14.2 H2.8 Z"))
glyph("creditcard", rect(1.5, 3, 13, 10, 1.8) + st("M1.5 6.5 H14.5 M4 10.3 H7"),
      fl("M3.3 3 H12.7 A1.8 1.8 0 0 1 14.5 4.8 V5.5 H1.5 V4.8 A1.8 1.8 0 0 1 3.3 3 Z M1.5 7.5 H14.5 V11.2 A1.8 1.8 0 0 1 12.7 13 H3.3 A1.8 1.8 0 0 1 1.5 11.2 Z"))
glyph("dice", rect(2, 2, 12, 12, 2.5) + circ(5.2, 5.2, 1, True) + circ(10.8, 10.8, 1, True) + circ(8, 8, 1, True) +
      circ(10.8, 5.2, 1, True) + circ(5.2, 10.8, 1, True))
glyph("links", st("M6.8 9.2 A2.6 2.6 0 0 0 10.5 9.2 L12.8 6.9 A2.6 2.6 0 0 0 9.1 3.2 L8.2 4.1 M9.2 6.8 A2.6 2.6 0 0 0 5.5 6.8 L3.2 9.1 A2.6 2.6 0 0 0 6.9 12.8 L7.8 11.9"))

# --- help topics
glyph("arrow.triangle.branch", st("M8 14.5 V8.5 L3.5 4 M8 8.5 L12.5 4 M3 7 V3.5 H6.5 M9.5 3.5 H13 V7"))
glyph("books.vertical", rect(1.5, 2.5, 3.5, 11.5, 0.8) + rect(6, 2.5, 3.5, 11.5, 0.8) +
      st("M10.8 3.6 L13.2 3 L14.9 13.3 L12.5 13.9 Z"))
glyph("slider.horizontal.3", st("M2 4 H14 M2 8 H14 M2 12 H14") + circ(5, 4, 1.7, True) + circ(10.5, 8, 1.7, True) +
      circ(7, 12, 1.7, True))
glyph("cart", st("M1.5 2.5 H3.5 L5.2 10.5 H12.5 L14 5 H4.2") + circ(6, 13.2, 1.2, True) + circ(12, 13.2, 1.2, True))
glyph("seal.checkmark", st(seal_d) + st("M5.3 8.2 L7.2 10 L10.8 6"))
glyph("person.2", circ(5.5, 5, 2.3) + st("M1.5 14 C1.5 10.8 3.3 9.5 5.5 9.5 C7.7 9.5 9.5 10.8 9.5 14") +
      circ(11.2, 4.6, 2) + st("M11.2 8.8 C13.2 8.8 14.6 10 14.6 12.8"))
glyph("arrow.up.arrow.down.square", rect(1.75, 1.75, 12.5, 12.5, 2.5) +
      st("M6 11.5 V4.5 M4.2 6.3 L6 4.5 L7.8 6.3 M10 4.5 V11.5 M8.2 9.7 L10 11.5 L11.8 9.7"))
glyph("lifepreserver", circ(8, 8, 6.2) + circ(8, 8, 2.6) +
      st("M3.6 3.6 L6.2 6.2 M12.4 3.6 L9.8 6.2 M3.6 12.4 L6.2 9.8 M12.4 12.4 L9.8 9.8"))

# Composed names: base glyph with ".fill" (its filled form), ".circle" or ".circle.fill".
COMPOSED = [
    "exclamationmark.triangle.fill",
    "star.fill", "heart.fill", "bolt.fill", "lock.fill", "key.fill", "lightbulb.fill", "book.closed.fill",
    "graduationcap.fill", "paintpalette.fill", "video.fill", "mic.fill", "stop.fill", "play.fill",
    "pause.fill", "paperplane.fill", "trash.fill", "pin.fill", "bag.fill", "archivebox.fill",
    "storefront.fill", "creditcard.fill", "person.fill", "tag.fill", "leaf.fill", "diamond.fill",
    "checkmark.seal.fill", "person.crop.circle.fill", "seal.fill",
    "checkmark.circle", "checkmark.circle.fill", "xmark.circle", "xmark.circle.fill",
    "questionmark.circle", "questionmark.circle.fill", "star.circle.fill", "play.circle.fill",
    "pause.circle.fill", "arrow.right.circle", "plus.circle", "plus.circle.fill",
    "dollarsign.circle", "dollarsign.circle.fill", "ellipsis.circle", "exclamationmark.circle",
    "info.circle", "info.circle.fill", "speaker.wave.2.fill",
]
glyph("info", circ(8, 3.6, 1, True) + st("M6.5 6.8 H8 V12.5 M6.5 12.5 H9.5"))
tri = "M8 1.6 C8.4 1.6 8.7 1.8 8.9 2.1 L15 12.8 C15.4 13.5 14.9 14.4 14.1 14.4 H1.9 C1.1 14.4 0.6 13.5 1 12.8 L7.1 2.1 C7.3 1.8 7.6 1.6 8 1.6 Z"
glyph("exclamationmark.triangle", st("M8 2 L14.7 13.5 H1.3 Z M8 6.3 V9.4") + circ(8, 11.5, 0.85, True),
      fl(tri) + '<path d="M8 5.8 V9.2" fill="none" stroke="#000" stroke-width="1.7" stroke-linecap="round" comp-op="dst-out"/>'
      '<circle cx="8" cy="11.7" r="1" fill="#000" comp-op="dst-out"/>')


def paper(body):
    """Turns the knock-outs marked comp-op="dst-out" into white paper drawn over the ink."""
    def whiten(m):
        return m.group(0).replace('#000', '#fff').replace(' comp-op="dst-out"', '')
    body = re.sub(r'<g comp-op="dst-out".*?</g>', whiten, body, flags=re.S)
    body = re.sub(r'<[^<>]*comp-op="dst-out"[^<>]*/>', whiten, body)
    assert 'comp-op' not in body
    return body


def doc(body):
    body = paper(body)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">\n'
            f'{body}\n</svg>\n')


def scaled(body, k):
    return f'<g transform="translate(8 8) scale({k}) translate(-8 -8)">{body}</g>'


def compose(name):
    parts = name.split(".")
    if name in G:
        return G[name][0]
    if parts[-1] == "fill" and ".".join(parts[:-1]) in G and G[".".join(parts[:-1])][1]:
        return G[".".join(parts[:-1])][1]
    if parts[-1] == "fill" and parts[-2] == "circle":
        base = ".".join(parts[:-2])
        knock = scaled(G[base][0], 0.56).replace("<g ", '<g comp-op="dst-out" ', 1)
        # Strokes inside the knock-out group are drawn thicker so the cut reads at small sizes.
        knock = knock.replace('stroke-width="1.5"', 'stroke-width="2.2"')
        if base in ("star", "play", "pause"):
            knock = scaled(G[base][1], 0.56).replace("<g ", '<g comp-op="dst-out" ', 1)
        return circ(8, 8, 7, True) + knock
    if parts[-1] == "circle":
        base = ".".join(parts[:-1])
        return circ(8, 8, 6.5) + scaled(G[base][0], 0.56).replace('stroke-width="1.5"', 'stroke-width="2.4"')
    if parts[-1] == "fill":
        base = ".".join(parts[:-1])
        if base in G and G[base][1]:
            return G[base][1]
        raise SystemExit(f"no filled form for {base}")
    raise SystemExit(f"cannot compose {name}")


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        if f.endswith(".svg"):
            os.remove(os.path.join(OUT, f))
    names = {}
    for n in G:
        names[n] = compose(n)
    for n in COMPOSED:
        names[n] = compose(n)
    for n, body in sorted(names.items()):
        with open(os.path.join(OUT, n + ".svg"), "w", encoding="utf-8") as fh:
            fh.write(doc(body))
    print(f"{len(names)} symbols written", file=sys.stderr)


if __name__ == "__main__":
    main()
