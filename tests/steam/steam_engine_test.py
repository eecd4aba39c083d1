"""The setup engine's Steam operations, run as the launcher runs them, against Steam trees made here.

Every test has a HOME of its own holding Steam's folders in their real layout and the tests'
"steam" program on PATH. What the engine writes is read back with Debian's python3-vdf, a reader
independent of ours. Usage: steam_engine_test.py PAYLOAD_DIR
"""

import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import vdf

PAYLOAD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""
HERE = os.path.dirname(os.path.abspath(__file__))
BASE = 76561197960265728
APP = "/opt/apps/TarvoRecompiled.AppImage"
EXE = '"%s"' % APP


def steam_id(exe, name):
    value = zlib.crc32((exe + name).encode()) | 0x80000000
    return value - (1 << 32)


def other_games():
    """Two games Steam made, with keys this engine does not know, and an unknown top-level key."""
    def s(key, value):
        return b"\x01" + key + b"\0" + value + b"\0"

    def i(key, value):
        return b"\x02" + key + b"\0" + struct.pack("<i", value)

    first = (b"\x00" + b"0\0" + i(b"appid", -123456789) + s(b"AppName", b"Other Game")
             + s(b"Exe", b'"/usr/bin/other"') + s(b"StartDir", b'"/usr/bin"') + s(b"sortas", b"zz")
             + b"\x07FutureStamp\0" + b"\x01\x02\x03\x04\x05\x06\x07\x08"
             + b"\x00tags\0" + s(b"0", b"Favorites") + b"\x08" + b"\x08")
    second = (b"\x00" + b"1\0" + i(b"appid", -987654) + s(b"appname", b"Caf\xc3\xa9 \xff Game")
              + s(b"exe", b'"/opt/cafe/run"') + i(b"NewFlag", 7) + b"\x08")
    return b"\x00shortcuts\0" + first + second + b"\x08" + s(b"Unknown", b"kept") + b"\x08"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class SteamHome(unittest.TestCase):
    """A private HOME with the tests' steam program; helpers to lay out Steam and run the engine."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="steam-engine-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.addCleanup(self.stop_steam)
        os.makedirs(self.at("bin"))
        shutil.copy(os.path.join(HERE, "steam_program.sh"), self.at("bin/steam"))
        os.chmod(self.at("bin/steam"), 0o755)
        os.makedirs(self.at("runtime"), mode=0o700)
        self.record = self.at(".local/share/TarvoRecompiled/steam.json")
        self.env = {"HOME": self.home, "PATH": self.at("bin") + ":/usr/bin:/bin",
                    "XDG_RUNTIME_DIR": self.at("runtime")}

    def at(self, *parts):
        return os.path.join(self.home, *parts)

    def steam(self, where=".local/share/Steam", users=((BASE + 42, "Ana", "1", "100"),), lower=False):
        """A Steam root at `where` with those (64-bit id, persona, MostRecent, Timestamp) users."""
        root = self.at(where)
        os.makedirs(os.path.join(root, "config"), exist_ok=True)
        keys = ("personaname", "mostrecent", "timestamp") if lower else ("PersonaName", "MostRecent", "Timestamp")
        lines = ['"users"', "{"]
        for sid, name, recent, stamp in users:
            lines += ['\t"%d"' % sid, "\t{", '\t\t"AccountName"\t\t"acct%d"' % sid,
                      '\t\t"%s"\t\t"%s"' % (keys[0], name), '\t\t"%s"\t\t"%s"' % (keys[1], recent),
                      '\t\t"%s"\t\t"%s"' % (keys[2], stamp), "\t}"]
        lines.append("}")
        if users:
            self.write(os.path.join(root, "config/loginusers.vdf"), ("\n".join(lines) + "\n").encode())
        for sid, *_ in users:
            os.makedirs(os.path.join(root, "userdata", str(sid - BASE), "config"), exist_ok=True)
        return root

    def write(self, path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def shortcuts_path(self, root=None, account=42):
        return os.path.join(root or self.at(".local/share/Steam"), "userdata", str(account), "config/shortcuts.vdf")

    def engine(self, operation, close=False, app=APP, extra_env=None):
        answer = self.at("answer.json")
        if os.path.exists(answer):
            os.remove(answer)
        # The engine runs on the payload's own interpreter, as the launcher runs it.
        argv = [os.path.join(PAYLOAD, "python/bin/python3"), "-B", os.path.join(PAYLOAD, "engine/engine.py"),
                "--payload", PAYLOAD,
                "--steam", operation, "--app-program", app, "--steam-record", self.record, "--steam-result", answer]
        if close:
            argv.append("--close-steam")
        env = dict(self.env, **(extra_env or {}))
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=60)
        with open(answer, encoding="utf-8") as f:
            return done.returncode, json.load(f)

    def start_steam(self):
        subprocess.run([self.at("bin/steam")], env=self.env, check=True, timeout=30)
        return int(self.read(self.at(".steam/steam.pid")))

    def stop_steam(self):
        pid = self.read(self.at(".steam/steam.pid"))
        if pid and pid.strip().isdigit():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass

    def calls(self, at_least=0):
        """The steam program's calls, once there are `at_least` (Steam is started detached)."""
        for _ in range(400):
            lines = (self.read(self.at("steam-calls.txt")) or b"").decode().splitlines()
            if len(lines) >= at_least:
                break
            time.sleep(0.05)
        return lines


class Discovery(SteamHome):
    def test_each_layout_is_found_with_its_user(self):
        cases = [
            ("native", ".local/share/Steam", None),
            ("native reached through the link", "elsewhere/Steam", ".steam/steam"),
            ("flatpak", ".var/app/com.valvesoftware.Steam/.local/share/Steam", None),
            ("snap", "snap/steam/common/.local/share/Steam", None),
        ]
        for name, where, link in cases:
            with self.subTest(name):
                shutil.rmtree(self.home + "/.local", True)
                for gone in (".var", "snap", "elsewhere", ".steam"):
                    shutil.rmtree(self.at(gone), True)
                root = self.steam(where)
                if link:
                    os.makedirs(self.at(".steam"))
                    os.symlink(root, self.at(link))
                status, answer = self.engine("status")
                self.assertEqual(status, 0)
                self.assertEqual(answer["steam"], os.path.realpath(root))
                self.assertEqual(answer["user"], "Ana")
                self.assertEqual(answer["added"], "false")
                self.assertEqual(self.engine("add")[0], 0)
                self.assertIsNotNone(self.read(self.shortcuts_path(root)))

    def test_the_steam_used_last_wins(self):
        native = self.steam()
        flatpak = self.steam(".var/app/com.valvesoftware.Steam/.local/share/Steam", ((BASE + 7, "Flat", "1", "1"),))
        for newer, older, user in ((flatpak, native, "Flat"), (native, flatpak, "Ana")):
            os.utime(os.path.join(older, "config/loginusers.vdf"), (1000, 1000))
            os.utime(os.path.join(newer, "config/loginusers.vdf"), (2000, 2000))
            status, answer = self.engine("status")
            self.assertEqual((answer["steam"], answer["user"]), (newer, user))

    def test_which_user(self):
        two = ((BASE + 5, "Old", "0", "900"), (BASE + 6, "Recent", "1", "100"))
        cases = [("MostRecent marks the user", two, False, "Recent", 6),
                 ("else the newest Timestamp, keys in lower case",
                  ((BASE + 5, "Old", "0", "100"), (BASE + 6, "New", "0", "900")), True, "New", 6)]
        for name, users, lower, persona, account in cases:
            with self.subTest(name):
                shutil.rmtree(self.at(".local/share/Steam"), True)
                self.steam(users=users, lower=lower)
                status, answer = self.engine("add")
                self.assertEqual((status, answer["user"]), (0, persona))
                self.assertIsNotNone(self.read(self.shortcuts_path(account=account)))
                os.remove(self.record)

    def test_no_steam_and_no_user(self):
        for operation, expected in (("status", 0), ("add", 1), ("remove", 1)):
            status, answer = self.engine(operation)
            self.assertEqual((status, answer["steam"]), (expected, ""), operation)
            self.assertEqual(answer["message"], "Steam is not installed on this computer.")
        root = self.steam(users=())
        status, answer = self.engine("status")
        self.assertEqual((status, answer["steam"], answer["user"]), (0, root, ""))
        self.assertIn("signed in", answer["message"])
        self.assertEqual(self.engine("add")[0], 1)
        self.assertFalse(os.path.exists(os.path.join(root, "userdata")))
        self.assertFalse(os.path.exists(self.record))


class Shortcut(SteamHome):
    def setUp(self):
        super().setUp()
        self.root = self.steam()
        self.path = self.shortcuts_path()
        self.grid = os.path.join(os.path.dirname(self.path), "grid")

    def ours(self):
        entries = vdf.binary_loads(self.read(self.path))["shortcuts"]
        self.assertEqual(list(entries), [str(n) for n in range(len(entries))])  # numbered in order
        return [e for e in entries.values() if e.get("Exe") == EXE or e.get("AppName") == "My Game"]

    def test_add_keeps_other_games_and_remove_gives_the_file_back(self):
        original = other_games()
        self.write(self.path, original)
        status, answer = self.engine("add")
        self.assertEqual(status, 0, answer)
        self.assertEqual(answer["message"], "Added to Ana's Steam library.")
        self.assertEqual((answer["added"], answer["outdated"], answer["running"]), ("true", "false", "false"))
        written = self.read(self.path)
        self.assertTrue(written.startswith(original[:original.index(b"\x08\x01Unknown")]))  # others byte for byte
        self.assertEqual(self.read(self.path + ".bak"), original)
        loaded = vdf.binary_loads(written)
        self.assertEqual(loaded["Unknown"], "kept")
        self.assertEqual(loaded["shortcuts"]["1"]["NewFlag"], 7)
        [entry] = self.ours()
        appid = steam_id(EXE, "Tarvo Recompiled")
        unsigned = appid & 0xFFFFFFFF
        self.assertEqual(entry["appid"], appid)
        self.assertEqual((entry["AppName"], entry["StartDir"], entry["LaunchOptions"]),
                         ("Tarvo Recompiled", '"/opt/apps"', ""))
        self.assertEqual((entry["AllowOverlay"], entry["AllowDesktopConfig"], entry["IsHidden"]), (1, 1, 0))
        self.assertEqual(entry["icon"], os.path.join(self.grid, "%d_icon.png" % unsigned))
        sizes = {"%dp.png": (600, 900), "%d.png": (920, 430), "%d_hero.png": (1920, 620),
                 "%d_logo.png": (1280, 360), "%d_icon.png": (256, 256)}
        for pattern, size in sizes.items():
            self.assertEqual(png_size(os.path.join(self.grid, pattern % unsigned)), size, pattern)
        with open(self.record, encoding="utf-8") as f:
            record = json.load(f)
        self.assertEqual((record["steam"], record["account"], record["appid"]), (self.root, 42, unsigned))

        self.assertEqual(self.engine("status")[1]["added"], "true")
        self.assertEqual(self.engine("add")[1]["message"], "Updated the shortcut in Ana's Steam library.")
        status, answer = self.engine("remove")
        self.assertEqual((status, answer["added"], answer["message"]), (0, "false", "Removed from Ana's Steam library."))
        self.assertEqual(self.read(self.path), original)
        self.assertEqual(os.listdir(self.grid), [])
        self.assertFalse(os.path.exists(self.record))

    def test_missing_or_empty_file(self):
        for name, content in (("missing", None), ("empty", b"")):
            with self.subTest(name):
                if content is not None:
                    self.write(self.path, content)
                self.assertEqual(self.engine("add")[0], 0)
                self.assertEqual(len(self.ours()), 1)
                self.assertEqual(self.engine("remove")[0], 0)
                self.assertEqual(vdf.binary_loads(self.read(self.path)), {"shortcuts": {}})
                os.remove(self.path)

    def test_damaged_file_is_refused_and_left_alone(self):
        good = other_games()
        cases = [("cut short", good[:40]), ("unknown entry type", good.replace(b"\x02NewFlag", b"\x09NewFlag")),
                 ("bytes after the end", good + b"junk"), ("no shortcuts map", b"\x01x\0y\0\x08")]
        for name, damaged in cases:
            for operation in ("add", "remove"):
                with self.subTest(name, operation=operation):
                    self.write(self.path, damaged)
                    self.write(self.record, b'{"steam": "%s", "account": 42, "appid": 1}' % self.root.encode())
                    status, answer = self.engine(operation)
                    self.assertEqual(status, 1)
                    self.assertIn("left as it is: " + self.path, answer["message"])
                    self.assertEqual(self.read(self.path), damaged)
                    self.assertFalse(os.path.exists(self.path + ".bak"))
                    self.assertFalse(os.path.exists(self.grid))

    def test_renamed_shortcut_is_found_by_its_id_and_the_rest_renumbered(self):
        self.write(self.path, other_games())
        self.engine("add")
        # The user renames it in Steam, and Steam sorts it between the other two.
        loaded = vdf.binary_loads(self.read(self.path))
        games = loaded["shortcuts"]
        ours = games.pop("2")
        ours["AppName"] = "My Game"
        loaded["shortcuts"] = {"0": games["0"], "1": ours, "2": games["1"]}
        self.write(self.path, vdf.binary_dumps(loaded))
        old_art = set(os.listdir(self.grid))

        self.assertEqual(self.engine("status")[1]["added"], "true")
        self.engine("add", app="/home/me/Applications/TarvoRecompiled.AppImage")
        [entry] = self.ours()
        self.assertEqual(entry["AppName"], "My Game")
        self.assertEqual(entry["appid"], steam_id('"/home/me/Applications/TarvoRecompiled.AppImage"', "My Game"))
        self.assertEqual(len(os.listdir(self.grid)), 5)
        self.assertFalse(old_art & set(os.listdir(self.grid)))  # the art follows the new id

        self.assertEqual(self.engine("remove")[0], 0)
        games = vdf.binary_loads(self.read(self.path))["shortcuts"]
        self.assertEqual([g.get("AppName", g.get("appname")) for g in games.values()], ["Other Game", "Café \ufffd Game"])
        self.assertEqual(list(games), ["0", "1"])
        self.assertEqual(os.listdir(self.grid), [])

    def test_shortcut_that_skips_the_launcher_is_outdated_until_updated(self):
        self.engine("add", app="/games/tarvo/game/tarvo-kelmar")  # as an earlier version made it
        status, answer = self.engine("status")
        self.assertEqual((answer["added"], answer["outdated"]), ("true", "true"))
        self.engine("add")
        self.assertEqual(self.engine("status")[1]["outdated"], "false")
        [entry] = self.ours()
        self.assertEqual(entry["Exe"], EXE)


class Running(SteamHome):
    def setUp(self):
        super().setUp()
        self.root = self.steam()
        self.path = self.shortcuts_path()

    def test_running_steam_is_closed_changed_and_started_again(self):
        first = self.start_steam()
        status, answer = self.engine("add")
        self.assertEqual((status, answer["running"], answer["added"]), (4, "true", "false"))
        self.assertIsNone(self.read(self.path))

        status, answer = self.engine("add", close=True)
        self.assertEqual(status, 0, answer)
        self.assertEqual(self.calls(at_least=3), ["", "-shutdown", "-silent"])
        self.assertEqual((answer["added"], answer["running"]), ("true", "true"))
        self.assertIn("Steam was closed and started again.", answer["details"])
        self.assertEqual(len(vdf.binary_loads(self.read(self.path))["shortcuts"]), 1)
        # Started detached: wait for the new Steam to write its pid file.
        for _ in range(200):
            second = int(self.read(self.at(".steam/steam.pid")))
            if second != first:
                break
            time.sleep(0.05)
        self.assertNotEqual(first, second)
        os.kill(second, 0)  # the restarted Steam runs

    def test_steam_that_will_not_close_changes_nothing(self):
        self.start_steam()
        self.write(self.at("steam-stays"), b"")
        status, answer = self.engine("add", close=True, extra_env={"TARVO_STEAM_SHUTDOWN_WAIT_MS": "300"})
        self.assertEqual(status, 1)
        self.assertEqual(answer["message"], "Steam did not close within 1 second. Close it yourself and try again")
        self.assertEqual(answer["running"], "true")
        self.assertEqual(self.calls(), ["", "-shutdown"])
        self.assertIsNone(self.read(self.path))
        self.assertFalse(os.path.exists(self.record))

    def test_what_counts_as_running(self):
        other = subprocess.Popen(["sleep", "30"])
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        ended = subprocess.Popen(["true"])
        ended.wait()
        cases = [("pid file of a process that is not Steam", "native", str(other.pid), "false"),
                 ("pid file of an ended process", "native", str(ended.pid), "false"),
                 ("the Flatpak's sandbox", "flatpak", str(other.pid), "true")]
        flatpak = self.steam(".var/app/com.valvesoftware.Steam/.local/share/Steam")
        for name, kind, pid, running in cases:
            with self.subTest(name):
                newer, older = (self.root, flatpak) if kind == "native" else (flatpak, self.root)
                os.utime(os.path.join(older, "config/loginusers.vdf"), (1, 1))
                os.utime(os.path.join(newer, "config/loginusers.vdf"))
                if kind == "native":
                    self.write(self.at(".steam/steam.pid"), pid.encode())
                else:
                    self.write(self.at("runtime/.flatpak/1234/info"), b"[Application]\nname=com.valvesoftware.Steam\n")
                    self.write(self.at("runtime/.flatpak/1234/pid"), pid.encode())
                status, answer = self.engine("status")
                self.assertEqual((answer["steam"], answer["running"]), (newer, running))

if __name__ == "__main__":
    unittest.main()
