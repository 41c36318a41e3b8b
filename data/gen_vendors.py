#!/usr/bin/env python3
"""Builds vendors.tsv.gz from the IEEE MA-L registry.

Usage: gen_vendors.py [--oui-data index.json | --no-oui-data]
                      [--ieee-csv oui.csv] [vendors.tsv.gz]

Sources: npm's oui-data package (index.json: one object from prefix to the
organisation's name, address lines and country joined by LF), pinned by
package-lock.json beside this file, and Debian's ieee-data (oui.csv). Only
six-digit MA-L prefixes are used. Where both name a prefix, oui-data (the
newer copy) wins; prefixes only in Debian's file (no longer listed) are kept,
since devices in the field may still carry them. A brand that Debian's file
gives with its parent ("Aruba, a Hewlett Packard Enterprise Company") stays
where oui-data names the parent alone. --no-oui-data builds from Debian's
file alone.

Output: one gzip stream of "PREFIX<TAB>short name" lines, LF between lines,
no final LF, sorted by prefix, one line per prefix. The gzip header carries
no file name and mtime 0, so the same sources give the same bytes.

Short names: the organisation name with legal-form endings left off,
parenthesised parts and ", a ... Company" clauses dropped, all-capital words
written in mixed case (short acronyms kept), a few brand spellings fixed,
cut at 32 characters.
"""

import argparse
import csv
import json
import re
import struct
import sys
import unicodedata
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEFAULT_OUI_DATA = HERE / "node_modules" / "oui-data" / "index.json"
DEFAULT_IEEE_CSV = Path("/usr/share/ieee-data/oui.csv")
DEFAULT_OUT = HERE / "vendors.tsv.gz"
MAX_LEN = 32
PREFIX_RE = re.compile(r"[0-9A-F]{6}")

# Registry names that do not carry the maker's trading name, and names of
# renamed makers whose new name lacks the maker word that device
# classification reads (WNC was Wistron NeWeb; Zhone Technologies is DASAN
# Zhone Solutions).
ALIASES = {
    "routerboard.com": "MikroTik",
    "sindoricoh": "Sindoh",
    "wnc corporation": "Wistron Neweb",
    "zhone technologies, inc.": "Dasan Zhone Solutions",
}

# Brand spellings that case conversion would get wrong; matched as whole
# (possibly hyphenated) words in any letter case.
BRANDS = ["TP-Link", "D-Link", "ZTE", "ASUS", "ipTIME", "MikroTik", "VMware",
          "Zyxel", "IEEE"]

# Legal forms left off the end of a name, without their final period.
LEGAL_FORMS = [
    "co", "company", "corp", "corporation", "inc", "incorporated",
    "incorporation", "ltd", "ltda", "lda", "limited", "llc", "l.l.c", "llp",
    "lp", "l.p", "plc", "pte", "pty", "pvt", "private", "gmbh", "mbh", "ag",
    "kg", "kgaa", "ohg", "cokg", "sa", "s.a", "sas", "s.a.s", "sau", "s.a.u",
    "sl", "s.l", "srl", "s.r.l", "spa", "s.p.a", "sarl", "s.a.r.l", "bv", "b.v", "nv",
    "n.v", "ab", "oy", "oyj", "as", "a/s", "asa", "aps", "a.s", "sdn bhd",
    "bhd", "sdn", "kk", "k.k", "kft", "zrt", "s.r.o", "sro", "sp. z o.o",
    "jsc", "ojsc", "pjsc", "ooo", "zao", "e.v", "de cv", "s.a. de c.v",
    "s. de r.l", "sti", "ltd. sti", "san. ve tic", "tic",
]
LEGAL_RE = re.compile(
    r"(?:^|(?<=[^\w]))(?:"
    + "|".join(re.escape(f) for f in sorted(LEGAL_FORMS, key=len, reverse=True))
    + r")\.?$",
    re.IGNORECASE)
# "Co., Ltd." in the middle of a name ("... Co., Ltd., Memory Division").
MID_CO_LTD_RE = re.compile(r"(?<![^\W_])co\.?\s*,?\s*ltd\b\.?", re.IGNORECASE)
SUBSIDIARY_RE = re.compile(r",\s+an?\s.*$", re.IGNORECASE)
PAREN_RE = re.compile(r"\s*\([^()]*\)\s*")
WORD_RE = re.compile(r"[^\W_]+(?:'[^\W_]+)*")
BRAND_RE = re.compile(
    r"(?<![\w-])(" + "|".join(re.escape(b) for b in BRANDS) + r")(?![\w-])",
    re.IGNORECASE)

# Short words of all-capital names that are words, not acronyms.
CONNECTIVES = {"OF", "AND", "THE", "FOR", "DE", "DO", "DA", "DI", "DU", "DES",
               "DER", "DEN", "DEL", "LA", "LE", "ET", "UND", "VON", "VAN",
               "IN", "ON", "TO", "AT", "BY"}
# Three-letter words that read as words although their letters do not
# follow the consonant-vowel pattern tested by is_word3.
SHORT_WORDS = {"ONE", "SKY", "AIR", "ART", "PRO", "SYS", "IND", "MFG", "ENG",
               "ARK", "ARM", "HWA", "ZHI", "INT", "TWO", "ITS"}
# Three-letter acronyms that look like words.
SHORT_ACRONYMS = {"NEC", "FEI", "SEI", "DIV", "TIC"}
# All-capital words of four or more letters that stay as they are.
ACRONYMS = {"IEEE", "ASUS"}

SEPARATORS = " ,;&+/-"


def is_word3(w):
    """Consonant-vowel-consonant or consonant-vowel-vowel: HON, HAI, NET."""
    vowels = "AEIOU"
    return (w[0] not in vowels and w[1] in vowels
            and (w[2] not in vowels or w[2] in "AIOU"))


def short_caps(w):
    """An all-capital word of three letters or fewer: acronym or word."""
    if w in SHORT_ACRONYMS or len(w) < 3:
        return False
    return w in SHORT_WORDS or (len(w) == 3 and w.isascii() and is_word3(w))


def title(word):
    return word[:1].upper() + word[1:].lower()


def normalise(name):
    name = unicodedata.normalize("NFKC", name)
    return " ".join(name.split())


def tidy_end(s):
    """Drops separators and a period that follows one from the end."""
    while True:
        t = s.rstrip(SEPARATORS)
        if len(t) >= 2 and t.endswith(".") and t[-2] in SEPARATORS + ".":
            t = t[:-1]
        if t == s:
            return s
        s = t


def has_text(s):
    return any(c.isalnum() for c in s)


def strip_legal(s):
    while True:
        m = LEGAL_RE.search(s)
        if not m:
            return s
        rest = tidy_end(s[:m.start()])
        if len(rest) < 3 or not has_text(rest):
            # "HP Inc.": the legal form is part of what names the maker.
            return s[:-1] if s.endswith(".") else s
        s = rest


def convert_case(s):
    letters = [c for c in s if c.isalpha()]
    upper = any(c.isupper() for c in letters)
    lower = any(c.islower() for c in letters)
    all_caps = upper and not lower
    all_lower = lower and not upper
    first = [True]

    def word(m):
        w = m.group(0)
        is_first = first[0]
        first[0] = False
        if any(c.isdigit() for c in w):
            return w
        if all_lower:
            return w if (w.upper() in CONNECTIVES and not is_first) else title(w)
        if not w.isupper():
            return w
        # AT&T, T&W: letters joined by "&" are an acronym.
        if ((m.start() > 0 and s[m.start() - 1] == "&")
                or (m.end() < len(s) and s[m.end()] == "&")):
            return w
        if all_caps:
            if len(w) <= 3:
                if w in CONNECTIVES:
                    after_hyphen = m.start() > 0 and s[m.start() - 1] == "-"
                    return title(w) if is_first or after_hyphen else w.lower()
                return title(w) if short_caps(w) else w
            return w if w in ACRONYMS else title(w)
        # Mixed-case name: only long all-capital words change.
        if len(w) >= 4 and w not in ACRONYMS:
            return title(w)
        return w

    return WORD_RE.sub(word, s)


def fix_brands(s):
    canon = {b.lower(): b for b in BRANDS}
    return BRAND_RE.sub(lambda m: canon[m.group(1).lower()], s)


def final_period(s):
    """"Electronics." loses its period; abbreviations such as "Ind." keep it."""
    m = re.search(r"([^\W\d_]+)\.$", s)
    if m and len(m.group(1)) >= 5 and not re.search(r"\.[^\W\d_]+\.$", s):
        return s[:-1]
    return s


def shorten(raw):
    full = normalise(raw)
    alias = ALIASES.get(full.lower())
    if alias:
        return alias
    s = full
    t = SUBSIDIARY_RE.sub("", s)
    if has_text(t):
        s = t
    t = " ".join(PAREN_RE.sub(" ", s).split())
    if has_text(t):
        s = t
    t = MID_CO_LTD_RE.sub("", s)
    t = " ".join(re.sub(r"\s+,", ",", t).split())
    t = tidy_end(t)
    if len(t) >= 3 and has_text(t):
        s = t
    s = tidy_end(strip_legal(tidy_end(s)))
    s = final_period(s)
    s = fix_brands(convert_case(s))
    s = s[:MAX_LEN].rstrip(SEPARATORS)
    if not s.strip():
        s = full[:MAX_LEN].strip()
    return s


def read_oui_data(path):
    """Prefix to organisation name from oui-data's index.json: the first
    line of each value (address lines and country follow it). Keys of
    seven and nine digits (MA-M, MA-S) are left out."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    if not isinstance(data, dict):
        raise ValueError(f"{path}: not a JSON object")
    names = {}
    for key, value in data.items():
        if not isinstance(value, str):
            raise ValueError(f"{path}: {key}: not a string")
        prefix = key.strip().upper()
        if PREFIX_RE.fullmatch(prefix):
            names[prefix] = value.split("\n", 1)[0]
    return names


def read_ieee_csv(path):
    """Prefix to the organisation names of its MA-L rows in oui.csv."""
    names = {}
    with open(path, encoding="utf-8", newline="") as f:
        for row in csv.reader(f):
            if len(row) < 3 or row[0] != "MA-L":
                continue
            prefix = row[1].strip().upper()
            if PREFIX_RE.fullmatch(prefix):
                names.setdefault(prefix, []).append(row[2])
    return names


# "Aruba, a Hewlett Packard Enterprise Company": a brand and its parent.
BRAND_OF_RE = re.compile(r"(.+?),\s+an?\s+(.+?)\s+company\.?", re.IGNORECASE)


def kept_brand(older, newer):
    """The brand of an older name when the registry has since folded it
    into the parent that name gives, else None: the devices still carry the
    brand, and classification reads it."""
    m = BRAND_OF_RE.fullmatch(normalise(older))
    if m and shorten(m.group(2)).lower() == shorten(newer).lower():
        return shorten(older)
    return None


def short_names(newer, older):
    """Prefix to short name. newer: prefix to name (oui-data); older: prefix
    to names (Debian's file, which may list a prefix twice)."""
    names = {}
    for prefix, name in newer.items():
        brands = sorted(b for b in (kept_brand(o, name) for o in older.get(prefix, ())) if b)
        short = brands[0] if brands else shorten(name)
        if short:
            names[prefix] = short
    for prefix, listed in older.items():
        if prefix in names:
            continue
        # A prefix listed twice keeps the smallest name, whatever the order
        # of the registry's rows.
        shorts = sorted(s for s in map(shorten, listed) if s)
        if shorts:
            names[prefix] = shorts[0]
    return names


def table_text(names):
    return "\n".join(f"{p}\t{names[p]}" for p in sorted(names)).encode("utf-8")


def gzip_bytes(data):
    # Header: magic, deflate, no flags, mtime 0, maximum compression, OS unknown.
    header = b"\x1f\x8b\x08\x00" + struct.pack("<I", 0) + b"\x02\xff"
    comp = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    body = comp.compress(data) + comp.flush()
    trailer = struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF,
                          len(data) & 0xFFFFFFFF)
    return header + body + trailer


def oui_data_version(index_json):
    try:
        with open(Path(index_json).with_name("package.json"), encoding="utf-8") as f:
            return json.load(f).get("version", "?")
    except (OSError, ValueError):
        return "?"


def main(argv):
    ap = argparse.ArgumentParser(description="Builds the embedded vendor data.")
    src = ap.add_mutually_exclusive_group()
    src.add_argument("--oui-data", type=Path, default=DEFAULT_OUI_DATA,
                     help="oui-data's index.json (npm ci in data/ installs it)")
    src.add_argument("--no-oui-data", action="store_true",
                     help="build from Debian's file alone")
    ap.add_argument("--ieee-csv", type=Path, default=DEFAULT_IEEE_CSV,
                    help="Debian's ieee-data oui.csv")
    ap.add_argument("out", type=Path, nargs="?", default=DEFAULT_OUT)
    args = ap.parse_args(argv[1:])

    older = read_ieee_csv(args.ieee_csv)
    newer = {} if args.no_oui_data else read_oui_data(args.oui_data)
    names = short_names(newer, older)
    data = table_text(names)
    gz = gzip_bytes(data)
    args.out.write_bytes(gz)
    if newer:
        only = len(set(older) - set(newer))
        print(f"oui-data {oui_data_version(args.oui_data)}: {len(newer)} prefixes; "
              f"{only} more only in {args.ieee_csv}")
    print(f"{args.out}: {len(names)} rows, {len(data)} bytes, {len(gz)} bytes compressed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
