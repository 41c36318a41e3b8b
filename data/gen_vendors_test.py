"""Tests of gen_vendors.py and of the committed vendors.tsv.gz against its
two sources: the pinned oui-data package (npm ci in data/) and Debian's
ieee-data."""

import gzip
import json
import tempfile
import unittest
from pathlib import Path

import gen_vendors as g


def write(folder, name, text):
    path = Path(folder) / name
    path.write_text(text, encoding="utf-8")
    return path


class ReadersTest(unittest.TestCase):
    def test_oui_data_keeps_six_digit_prefixes_and_first_lines(self):
        data = {
            "00000C": "Cisco Systems, Inc\n170 WEST TASMAN DRIVE\nSAN JOSE CA 95134-1706\nUnited States",
            "002020": "MEGATRON COMPUTER INDUSTRIES PTY, LTD.\nAustralia",
            "00006C": "Private",
            "0055DA0": "Shinko Technos co.,ltd.\nOsaka\nJP",  # MA-M
            "8C1F64FF6": "Elektrotechnik & Elektronik Oltmann GmbH\nDE",  # MA-S
            "8c1f64": "IEEE Registration Authority\nUS",
            "00-11-32": "Synology Incorporated\nTW",
        }
        with tempfile.TemporaryDirectory() as d:
            names = g.read_oui_data(write(d, "index.json", json.dumps(data)))
        self.assertEqual(names, {
            "00000C": "Cisco Systems, Inc",
            "002020": "MEGATRON COMPUTER INDUSTRIES PTY, LTD.",
            "00006C": "Private",
            "8C1F64": "IEEE Registration Authority",
        })

    def test_oui_data_of_another_shape_is_refused(self):
        cases = ['["000000"]', '{"000000": ["XEROX CORPORATION"]}', '{"000000": null}']
        for text in cases:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as d:
                with self.assertRaises(ValueError):
                    g.read_oui_data(write(d, "index.json", text))

    def test_ieee_csv_lists_every_ma_l_name(self):
        text = ("Registry,Assignment,Organization Name,Organization Address\n"
                'MA-L,001132,Synology Incorporated,"3F-3, No. 106 Taipei TW 220"\n'
                "MA-L,080030,NETWORK RESEARCH CORPORATION,GB\n"
                "MA-L,080030,CERN,CH\n"
                "MA-M,0055DA0,Shinko Technos co.,ltd.,JP\n"
                "MA-L,00113,Short prefix,XX\n")
        with tempfile.TemporaryDirectory() as d:
            names = g.read_ieee_csv(write(d, "oui.csv", text))
        self.assertEqual(names, {
            "001132": ["Synology Incorporated"],
            "080030": ["NETWORK RESEARCH CORPORATION", "CERN"],
        })


class ShortNamesTest(unittest.TestCase):
    def test_merge_rules(self):
        cases = [
            # (oui-data name or None, Debian's names, short name or None)
            ("Commscope", ["ARRIS Group, Inc."], "Commscope"),  # the newer wins
            ("Synology Incorporated", [], "Synology"),
            (None, ["EVBox BV"], "EVBox"),  # no longer listed: kept
            (None, ["NETWORK RESEARCH CORPORATION", "CERN"], "Cern"),  # the smallest
            ("Hewlett Packard Enterprise", ["Aruba, a Hewlett Packard Enterprise Company"],
             "Aruba"),  # folded into its parent: the brand stays
            ("Juniper Networks", ["Aruba, a Hewlett Packard Enterprise Company"],
             "Juniper Networks"),
            ("Hewlett Packard Enterprise", ["Hewlett Packard Enterprise"],
             "Hewlett Packard Enterprise"),
            ("WNC Corporation", ["Wistron Neweb Corporation"], "Wistron Neweb"),
            ("Zhone Technologies, Inc.", ["DASAN Network Solutions"], "Dasan Zhone Solutions"),
            ("ROUTERBOARD.COM", [], "MikroTik"),
            ("", ["Realtek Semiconductor Corp."], "Realtek Semiconductor"),
            (None, [], None),
        ]
        for newer, older, want in cases:
            with self.subTest(newer=newer, older=older):
                names = g.short_names({} if newer is None else {"AABBCC": newer},
                                      {"AABBCC": older} if older else {})
                self.assertEqual(names.get("AABBCC"), want)

    def test_table_bytes(self):
        text = g.table_text({"FCFFAA": "Last", "000000": "Xerox", "00000C": "Cisco Systems"})
        self.assertEqual(text, b"000000\tXerox\n00000C\tCisco Systems\nFCFFAA\tLast")
        gz = g.gzip_bytes(text)
        self.assertEqual(gz[3], 0, "no file name")
        self.assertEqual(gz[4:8], b"\0\0\0\0", "mtime 0")
        self.assertEqual(gzip.decompress(gz), text)


class CommittedDataTest(unittest.TestCase):
    """The committed file, its pinned source and Debian's file."""

    @classmethod
    def setUpClass(cls):
        if not g.DEFAULT_OUI_DATA.is_file():
            raise AssertionError(
                f"{g.DEFAULT_OUI_DATA} missing: run npm ci in data/ (make deps-test)")
        cls.newer = g.read_oui_data(g.DEFAULT_OUI_DATA)
        cls.older = g.read_ieee_csv(g.DEFAULT_IEEE_CSV)
        cls.gz = g.DEFAULT_OUT.read_bytes()
        lines = gzip.decompress(cls.gz).decode("utf-8").split("\n")
        cls.committed = dict(line.split("\t", 1) for line in lines)
        cls.debian = g.short_names({}, cls.older)

    def test_installed_package_is_the_pinned_one(self):
        lock = json.loads((g.HERE / "package-lock.json").read_text(encoding="utf-8"))
        pinned = lock["packages"]["node_modules/oui-data"]["version"]
        self.assertEqual(g.oui_data_version(g.DEFAULT_OUI_DATA), pinned)

    def test_regenerating_gives_the_committed_bytes(self):
        names = g.short_names(self.newer, self.older)
        self.assertTrue(g.gzip_bytes(g.table_text(names)) == self.gz,
                        "data/vendors.tsv.gz is stale: make vendor-data")

    def test_every_prefix_of_both_sources(self):
        self.assertEqual(set(self.committed), set(self.newer) | set(self.older))

    def test_debian_names_kept_unless_renamed(self):
        def same(raw, listed):
            # Blanks aside: the registry also respells names ("CradlePoint").
            return any(g.normalise(o) == g.normalise(raw) for o in listed)

        common = sorted(set(self.newer) & set(self.older))
        differ = [p for p in common if self.committed[p] != self.debian[p]]
        unexplained = [p for p in differ if same(self.newer[p], self.older[p])]
        self.assertEqual(unexplained, [])
        # A newer copy renames a few makers; many more would be a misread.
        self.assertLess(len(differ), len(common) // 20)
        print(f"\n{len(differ)} of {len(common)} shared prefixes renamed, for example:")
        for p in differ[::max(1, len(differ) // 8)]:
            print(f"  {p}: {self.debian[p]} -> {self.committed[p]}")


if __name__ == "__main__":
    unittest.main()
