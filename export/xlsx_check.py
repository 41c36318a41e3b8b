#!/usr/bin/env python3
"""Reads an IP sheet workbook with openpyxl and checks what a spreadsheet
program sees: texts (the technician's floor, place and label among them),
styles, frozen pane, filter, drop-down, colour rules.

usage: xlsx_check.py FILE [fixture|empty]

"fixture" (the default) is the survey that xlsx_test.cc writes; "empty" is a
survey without rows and without a base. Prints every failed check and exits
1 when there was one.
"""

import sys
import warnings

import openpyxl

FAILS = []


def check(cond, what):
    if not cond:
        FAILS.append(what)


def eq(got, want, what):
    check(got == want, f"{what}: got {got!r}, want {want!r}")


TITLE_TAIL = "   ※ 상태를 바꾸면 색이 자동으로 바뀝니다 · 층수·위치는 직접 작성"
HEADER = ["IP", "층수", "위치", "비고(장비/용도)", "상태", "호스트명", "제조사", "MAC"]
WIDTHS = {"A": 15.0, "B": 8.0, "C": 20.0, "D": 24.0, "E": 10.0, "F": 22.0, "G": 26.0, "H": 20.0}
FONT = "맑은 고딕"
GREEN, GREY, WHITE, BLUE, LINE = "FF1A7F4B", "FF999999", "FFFFFFFF", "FF1F6FEB", "FFDDDDDD"

# host number -> (B, C, D, F, G, H) of the fixture survey of xlsx_test.cc;
# None: no cell
FIXTURE_BASE = "10.20.30"
FIXTURE_SITE = "A&B <병원> \"본관\" 'x'"
FIXTURE_TIME = "2025-03-04 09:05:07"
FIXTURE_USED = {
    1: (None, None, "공유기/게이트웨이(게이트웨이)", "gw", "ipTIME", "00-11-22-33-44-55"),
    5: (None, None, "PC/윈도우", None, "-", "-"),
    7: (None, None, "NAS", "nas<1>", "Synology", "00-11-32-AA-BB-CC"),
    9: (None, None, "프린터(이 PC)", "R&D \"lab\"", "HP \ufffd\ufffd (SNMP)",
        "3C-52-82-00-00-09"),
    10: ("2층", "복도 끝", "프린터 · 2층 복합기", "prn", "Canon", "00-00-85-00-00-0A"),
    11: (None, None, "PC/윈도우(이 PC) · 접수 PC", "DESK", "-", "-"),
    12: ("지하 1층", "A&B <창고> \"뒤\" 'x'", "기타", "-", "-", "-"),
    254: (None, None, "기타", "-", "(랜덤MAC)", "02-00-00-00-00-FE"),
}
FIXTURE_COUNT = 9  # the eight above and host number 300, which has no row


def check_font(cell, bold, size, colour, what):
    f = cell.font
    eq(f.name, FONT, f"{what} font name")
    eq(bool(f.b), bold, f"{what} bold")
    eq(f.sz, size, f"{what} font size")
    eq(f.color.rgb if f.color is not None else None, colour, f"{what} font colour")


def check_border(cell, thin, what):
    for side in ("left", "right", "top", "bottom"):
        s = getattr(cell.border, side)
        if thin:
            eq(s.style, "thin", f"{what} {side} border")
            eq(s.color.rgb if s.color is not None else None, LINE, f"{what} {side} border colour")
        else:
            eq(s.style, None, f"{what} {side} border")


def check_style(cell, style, what):
    """The cell formats of the style sheet, as openpyxl exposes them."""
    eq(cell.number_format, "General", f"{what} number format")
    if style == 0:
        check_font(cell, False, 11, None, what)
        eq(cell.fill.patternType, None, f"{what} fill")
        check_border(cell, True, what)
        eq(cell.alignment.horizontal, None, f"{what} alignment")
    elif style == 1:
        check_font(cell, True, 11, WHITE, what)
        eq(cell.fill.patternType, "solid", f"{what} fill")
        eq(cell.fill.fgColor.rgb, BLUE, f"{what} fill colour")
        check_border(cell, True, what)
        eq(cell.alignment.horizontal, "center", f"{what} horizontal alignment")
        eq(cell.alignment.vertical, "center", f"{what} vertical alignment")
    elif style == 4:
        check_font(cell, True, 12, None, what)
        eq(cell.fill.patternType, None, f"{what} fill")
        check_border(cell, False, what)
        eq(cell.alignment.horizontal, None, f"{what} alignment")
    elif style == 5:
        check_font(cell, True, 11, None, what)
        eq(cell.fill.patternType, None, f"{what} fill")
        check_border(cell, True, what)
        eq(cell.alignment.horizontal, None, f"{what} alignment")
    elif style == 6:
        check_font(cell, False, 11, None, what)
        eq(cell.fill.patternType, None, f"{what} fill")
        check_border(cell, True, what)
        eq(cell.alignment.horizontal, "center", f"{what} horizontal alignment")
    else:
        FAILS.append(f"{what}: no check for style {style}")


def main():
    path = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else "fixture"
    if mode == "fixture":
        base, site, time, used, count = (FIXTURE_BASE, FIXTURE_SITE, FIXTURE_TIME,
                                         FIXTURE_USED, FIXTURE_COUNT)
    else:
        base, site, time, used, count = "192.168.0", "", "2025-01-02 03:04:05", {}, 0

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wb = openpyxl.load_workbook(path)
    for w in caught:
        FAILS.append(f"reader warning: {w.message}")

    eq(wb.sheetnames, ["IP정리표"], "sheet names")
    ws = wb.worksheets[0]
    present = set(ws._cells.keys())  # before any access creates cells
    eq(ws.max_row, 256, "rows")
    eq(ws.max_column, 8, "columns")
    eq(len(ws.merged_cells.ranges), 0, "merged cells")

    # The two formats no cell uses: centred bold green and centred grey.
    xfs = wb._cell_styles
    eq(len(xfs), 7, "cell formats")
    for i, bold, colour in ((2, True, GREEN), (3, False, GREY)):
        if len(xfs) > i:
            xf = xfs[i]
            font = wb._fonts[xf.fontId]
            eq((font.name, bool(font.b), font.sz, font.color.rgb if font.color else None),
               (FONT, bold, 11, colour), f"font of cell format {i}")
            eq((xf.fillId, xf.borderId, wb._alignments[xf.alignmentId].horizontal),
               (0, 1, "center"), f"fill, border and alignment of cell format {i}")

    title = (f"IP 정리표   거래처: {site}   대역: {base}.0/24   작성(자동): {time}     "
             f"[ 사용 {count} · 미사용 {254 - count} · 전체 254 ]" + TITLE_TAIL)
    eq(ws["A1"].value, title, "title")
    check_style(ws["A1"], 4, "A1")
    for col in "BCDEFGH":
        check((1, ord(col) - 64) in present, f"{col}1 missing")
        eq(ws[f"{col}1"].value, None, f"{col}1 value")
        check_style(ws[f"{col}1"], 4, f"{col}1")

    for k, text in enumerate(HEADER):
        cell = ws.cell(row=2, column=k + 1)
        eq(cell.value, text, f"header {k + 1}")
        check_style(cell, 1, cell.coordinate)

    for n in range(1, 255):
        r = n + 2
        a, e = ws.cell(row=r, column=1), ws.cell(row=r, column=5)
        eq(a.value, f"{base}.{n}", f"A{r}")
        eq(a.data_type, "s", f"A{r} type")
        check_style(a, 0, f"A{r}")
        check_style(e, 6, f"E{r}")
        if n in used:
            floor, place, d_text, host, vendor, mac = used[n]
            eq(e.value, "사용중", f"E{r}")
            # Floor and place: a cell only when the technician wrote one.
            for col, want in zip("BC", (floor, place)):
                check(((r, ord(col) - 64) in present) == (want is not None),
                      f"{col}{r} {'missing' if want is not None else 'written'}")
            for col, want in zip("BCDFGH", (floor, place, d_text, host, vendor, mac)):
                eq(ws[f"{col}{r}"].value, want, f"{col}{r}")
            check((r, 6) in present, f"F{r} missing")
            check_style(ws[f"F{r}"], 5, f"F{r}")
            for col, want in zip("BCDGH", (floor, place, d_text, vendor, mac)):
                if want is not None:
                    check_style(ws[f"{col}{r}"], 0, f"{col}{r}")
        else:
            eq(e.value, "미사용", f"E{r}")
            for col in "BCDFGH":
                check((r, ord(col) - 64) not in present, f"{col}{r} written on a free row")

    eq(ws.freeze_panes, "A3", "frozen pane")
    eq(ws.sheet_format.defaultRowHeight, 16, "default row height")
    for col, width in WIDTHS.items():
        dim = ws.column_dimensions[col]
        eq(dim.width, width, f"width of {col}")
        check(dim.customWidth, f"custom width of {col}")
    eq(ws.auto_filter.ref, "A2:H2", "auto filter")

    dvs = ws.data_validations.dataValidation
    eq(len(dvs), 1, "data validations")
    if dvs:
        dv = dvs[0]
        eq(dv.type, "list", "validation type")
        eq(dv.formula1, '"사용중,미사용"', "validation list")
        eq(str(dv.sqref), "E3:E256", "validation range")
        check(dv.allow_blank, "validation allows blanks")
        check(dv.showErrorMessage and dv.showInputMessage, "validation messages")

    rules = []
    for cf in ws.conditional_formatting:
        for rule in cf.rules:
            rules.append((str(cf.sqref), rule))
    eq(len(rules), 2, "conditional rules")
    want = [("사용중", 1, True, GREEN), ("미사용", 2, False, GREY)]
    for (sqref, rule), (text, prio, bold, colour) in zip(sorted(rules, key=lambda x: x[1].priority), want):
        eq(sqref, "E3:E256", f"rule {text} range")
        eq(rule.type, "cellIs", f"rule {text} type")
        eq(rule.operator, "equal", f"rule {text} operator")
        eq(list(rule.formula), [f'"{text}"'], f"rule {text} formula")
        eq(rule.priority, prio, f"rule {text} priority")
        font = rule.dxf.font if rule.dxf is not None else None
        check(font is not None, f"rule {text} has a font")
        if font is not None:
            eq(bool(font.b), bold, f"rule {text} bold")
            eq(font.color.rgb if font.color is not None else None, colour, f"rule {text} colour")

    for f in FAILS:
        print(f)
    if FAILS:
        print(f"{len(FAILS)} checks failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
