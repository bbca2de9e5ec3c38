#!/usr/bin/env python3
"""Writes panel_widgets.tsv, the expected widgets of the main panel, from the panel's layout
document (a markdown file with one table per panel section).

Usage: make_panel_widgets.py LAYOUT.md > tests/data/panel_widgets.tsv

Every table whose header is "| No. | Widget | Text | Parameter | Bounds | Notes |" gives one
row per widget. The widget recipe of each row is expanded here into what a test can observe
(class, font, justification, component name, knob flags), and the per-row exceptions are read
from the Notes column. The one widget that no table lists, the maker line of the centre
section, is added here. The result is written independently of the C++ widget table, so that
the test compares two separate readings of the layout.
"""

import re
import sys

HEADER = "| No. | Widget | Text | Parameter | Bounds | Notes |"

VERDANA = ("Verdana", 12.0, "Bold")
VERDANA_SMALL = ("Verdana", 8.5, "Bold")
ARIAL_BLACK = ("Arial Black", 23.7, "Bold")

# recipe: (class, font, justification, component name); "-" = any name but the relabelled one
LABELS = {
    "sectionTitleLabel": ("Label", ARIAL_BLACK, "centred", "BackgroundColourText"),
    "captionLabel": ("Label", VERDANA, "centred", "-"),
    "leftCaptionLabel": ("Label", VERDANA, "centredLeft", "-"),
    "smallLabel": ("Label", VERDANA_SMALL, "centredLeft", "-"),
    "smallCentredLabel": ("Label", VERDANA_SMALL, "centred", "-"),
    "tabCaptionLabel": ("Label", VERDANA, "centredRight", "BackgroundColourText"),
}

# recipe: (bipolar, drawValueArc)
KNOBS = {
    "arcKnob": (0, 1),
    "bipolarArcKnob": (1, 1),
    "bipolarKnob": (1, 0),
}

OTHERS = {
    "VeskSliderComponent": "VeskSliderComponent",
    "VeskTextButton": "VeskTextButton",
    "VeskComboBox": "VeskComboBox",
    "VeskLockButton": "VeskLockButton",
    "VeskDisplay": "VeskDisplay",
    "TabbedComponent": "TabbedComponent",
}

COLUMNS = ["no", "class", "recipe", "text", "x", "y", "w", "h", "parameter", "font_family",
           "font_height", "font_style", "justification", "name", "bipolar", "value_arc",
           "midi_learn", "step_mode", "editor_highlight"]


def unquote(cell):
    cell = cell.strip()
    if cell == "-":
        return "-"
    m = re.fullmatch(r'"(.*)"', cell)
    if not m:
        raise ValueError("not a quoted text: " + cell)
    return m.group(1)


def expand(no, recipe, text, parameter, bounds, notes):
    row = dict(no=no, recipe=recipe, text=text, parameter=parameter,
               font_family="-", font_height="-", font_style="-", justification="-", name="-",
               bipolar="-", value_arc="-", midi_learn="0", step_mode="-", editor_highlight="-")
    row["x"], row["y"], row["w"], row["h"] = bounds

    if recipe in LABELS:
        cls, font, just, name = LABELS[recipe]
        row.update({"class": cls, "font_family": font[0], "font_height": "%g" % font[1],
                    "font_style": font[2], "justification": just, "name": name})
        m = re.search(r"font height ([0-9.]+)", notes)
        if m:
            row["font_height"] = m.group(1)
        if re.search(r"\bcentred instead of\b", notes):
            row["justification"] = "centred"
        m = re.search(r'component name "([A-Za-z]+)"', notes)
        if m:
            row["name"] = m.group(1)
        m = re.search(r"TextEditor::highlightColourId := (0x[0-9a-f]{8})", notes)
        if m:
            row["editor_highlight"] = m.group(1)
    elif recipe in KNOBS:
        row["class"] = "VeskKnob"
        row["bipolar"], row["value_arc"] = (str(v) for v in KNOBS[recipe])
        row["midi_learn"] = "0" if "no MIDI-learn hookup" in notes else "1"
        row["step_mode"] = "1" if notes.startswith("step mode") else "0"
    elif recipe in OTHERS:
        row["class"] = OTHERS[recipe]
        if recipe == "VeskSliderComponent":
            row["midi_learn"] = "1"
    else:
        raise ValueError("unknown recipe %s in row %d" % (recipe, no))
    return row


def read_rows(path):
    rows = {}
    in_table = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(HEADER):
                in_table = True
                continue
            if not in_table:
                continue
            if not line.startswith("|"):
                in_table = False
                continue
            if line.startswith("|---"):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
            if len(cells) != 6:
                raise ValueError("row with %d cells: %s" % (len(cells), line))
            no = int(cells[0])
            recipe = cells[1].strip("`")
            bounds = [int(v) for v in cells[4].split(",")]
            if len(bounds) != 4:
                raise ValueError("bounds of row %d" % no)
            if no in rows:
                raise ValueError("row %d twice" % no)
            rows[no] = expand(no, recipe, unquote(cells[2]), unquote(cells[3]), bounds, cells[5])
    return rows


def main():
    rows = read_rows(sys.argv[1])
    # The maker line under the display: a centre label like the version text.
    rows[1] = expand(1, "tabCaptionLabel", "YORN AUDIO LINE", "-", [576, 516, 104, 20],
                     "centred instead of centred-right; font height 12.2")
    missing = [n for n in range(1, 280) if n not in rows]
    if missing or len(rows) != 279:
        raise ValueError("missing rows: %s" % missing)

    print("# The 279 widgets of the main panel in creation order. Generated by make_panel_widgets.py;")
    print("# text: \\n is a line feed; name '-': any name other than BackgroundColourText;")
    print("# knob flags 1/0; midi_learn 1 = hooked to its parameter; editor_highlight: the label's")
    print("# TextEditor::highlightColourId when the row sets one.")
    print("# " + "\t".join(COLUMNS))
    for n in range(1, 280):
        print("\t".join(str(rows[n][c]) for c in COLUMNS))


if __name__ == "__main__":
    main()
