#!/usr/bin/env python3
"""Tests of check-layout.py on small trees of its own: each rule caught,
and what the rules allow let through."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check-layout.py")
found = importlib.util.spec_from_file_location("check_layout", CHECK)
check_layout = importlib.util.module_from_spec(found)
found.loader.exec_module(check_layout)


def breaches(files):
    """The breaches check-layout reports for a tree of {path: text}."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return list(check_layout.violations(root))


class SystemHeaderTest(unittest.TestCase):
    def test_system_headers_only_in_platform(self):
        cases = [
            # (file, line, breach expected)
            ("base/crypto.cc", "#include <windows.h>", True),
            ("base/crypto.cc", "#include <Windows.h>", True),
            ("base/crypto.cc", "#include <bcrypt.h>", True),
            ("shell/server.cc", "#include <winsock2.h>", True),
            ("shell/server.cc", "#include <WS2tcpip.h>", True),
            ("shell/server.cc", "#  include <sys/socket.h>", True),
            ("shell/server.cc", "#include<netinet/in.h>", True),
            ("survey/scan.cc", "#include <arpa/inet.h>", True),
            ("identify/mdns.cc", "#include <poll.h>", True),
            ("tools/ping.cc", "#include <unistd.h>", True),
            ("export/save.cc", "#include <fcntl.h>", True),
            ("app/main.cc", "#include <shellapi.h>", True),
            ("app/main.cc", "#include <linux/if.h>", True),
            ("identify/netbios.h", "#include <netdb.h>", True),
            ("platform/socket_posix.cc", "#include <sys/socket.h>", False),
            ("platform/crypto_cng.cc", "#include <windows.h>", False),
            ("shell/server_test.cc", "#include <sys/socket.h>", False),
            ("export/zip_testing.h", "#include <unistd.h>", False),
            ("base/http.cc", "#include <curl/curl.h>", False),
            ("identify/vendor.cc", "#include <zlib.h>", False),
            ("shell/server.h", "#include <httplib.h>", False),
            ("base/crypto.cc", "#include <cstdint>", False),
            ("base/text.cc", "#include <string_view>", False),
            ("base/files.cc", "#include <cerrno>", False),
            ("base/crypto.cc", "// #include <windows.h>", False),
            ("base/crypto.cc", '#include "platform/crypto.h"', False),
        ]
        for rel, line, want in cases:
            with self.subTest(file=rel, line=line):
                found = breaches({rel: line + "\n"})
                if want:
                    self.assertEqual(len(found), 1, found)
                    self.assertIn("system header", found[0])
                    self.assertTrue(found[0].startswith(rel), found[0])
                else:
                    self.assertEqual(found, [])


class OtherRulesTest(unittest.TestCase):
    def test_include_order_win32_and_narrow_open(self):
        cases = [
            ("base/a.cc", '#include "survey/scan.h"', "includes survey/"),
            ("identify/a.cc", '#include "shell/reply.h"', "includes shell/"),
            ("platform/a.cc", '#include "base/text.h"', "includes base/"),
            ("shell/a.cc", "#ifdef _WIN32", "tests _WIN32"),
            ("shell/a.cc", "#if defined(_WIN32)", "tests _WIN32"),
            ("export/a.cc", "FILE* f = std::fopen(name, \"rb\");", "narrow path"),
            ("survey/a.cc", '#include "base/text.h"', None),
            ("app/a.cc", '#include "tools/ping.h"', None),
            ("platform/a.cc", "#ifdef _WIN32", None),
            ("export/a_test.cc", "FILE* f = std::fopen(name, \"rb\");", None),
        ]
        for rel, line, want in cases:
            with self.subTest(file=rel, line=line):
                found = breaches({rel: line + "\n"})
                if want:
                    self.assertEqual(len(found), 1, found)
                    self.assertIn(want, found[0])
                else:
                    self.assertEqual(found, [])


class ThroughHeadersTest(unittest.TestCase):
    """What a project header includes counts for every file including it."""

    def test_httplib_and_system_headers_through_project_headers(self):
        http = "#include <httplib.h>\n"
        cases = [
            # (tree, breaches expected, sorted)
            ({"tools/ping.h": http},
             ["tools/ping.h reaches <httplib.h> outside shell/ and app/"]),
            ({"base/a.h": http, "identify/a.cc": http, "platform/a.h": http},
             ["base/a.h reaches <httplib.h> outside shell/ and app/",
              "identify/a.cc reaches <httplib.h> outside shell/ and app/",
              "platform/a.h reaches <httplib.h> outside shell/ and app/"]),
            ({"shell/reply.h": http, "survey/a.cc": '#include "shell/reply.h"\n'},
             ["survey/a.cc reaches <httplib.h> outside shell/ and app/ through shell/reply.h"]),
            # Two hops: the header between counts too.
            ({"shell/reply.h": http, "survey/h.h": '#include "shell/reply.h"\n',
              "export/b.cc": '#include "survey/h.h"\n'},
             ["export/b.cc reaches <httplib.h> outside shell/ and app/"
              " through survey/h.h > shell/reply.h",
              "survey/h.h reaches <httplib.h> outside shell/ and app/ through shell/reply.h"]),
            # The server and the endpoints may; tests may.
            ({"shell/server.h": http, "app/endpoints.h": http,
              "app/app.cc": '#include "shell/server.h"\n#include "app/endpoints.h"\n',
              "survey/environment_test.cc": http,
              "export/save_test.cc": '#include "shell/server.h"\n'}, []),
            # A test sees the header's breach, not one of its own.
            ({"tools/x.h": http, "tools/x_test.cc": '#include "tools/x.h"\n'},
             ["tools/x.h reaches <httplib.h> outside shell/ and app/"]),
            # System headers the same way, from a header of any folder
            # below; platform/ itself may.
            ({"identify/netbios.h": "#include <netdb.h>\n",
              "survey/a.cc": '#include "identify/netbios.h"\n'},
             ["identify/netbios.h includes the system header <netdb.h> outside platform/",
              "survey/a.cc includes the system header <netdb.h> outside platform/"
              " through identify/netbios.h"]),
            ({"platform/wait_posix.h": "#include <poll.h>\n",
              "platform/a.cc": '#include "platform/wait_posix.h"\n',
              "base/a.cc": '#include "platform/wait_posix.h"\n'},
             ["base/a.cc includes the system header <poll.h> outside platform/"
              " through platform/wait_posix.h"]),
            # Headers that include each other, and one the build makes
            # (not in the tree), end the walk.
            ({"shell/a.h": '#include "shell/b.h"\n', "shell/b.h": '#include "shell/a.h"\n' + http,
              "survey/c.cc": '#include "shell/a.h"\n#include "base/build_settings.h"\n'},
             ["survey/c.cc reaches <httplib.h> outside shell/ and app/"
              " through shell/a.h > shell/b.h"]),
        ]
        for files, want in cases:
            with self.subTest(files=sorted(files)):
                self.assertEqual(sorted(breaches(files)), want)


class ProgramTest(unittest.TestCase):
    def run_check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)

    def test_exit_status_and_report(self):
        bad = self.run_check({"base/a.cc": "#include <windows.h>\n#include <sys/stat.h>\n"})
        self.assertEqual(bad.returncode, 1)
        self.assertIn("base/a.cc includes the system header <windows.h>", bad.stdout)
        self.assertIn("2 breach(es)", bad.stderr)
        good = self.run_check({"platform/a.cc": "#include <windows.h>\n"})
        self.assertEqual(good.returncode, 0, good.stdout)
        self.assertIn("layout kept", good.stdout)


if __name__ == "__main__":
    unittest.main()
