#!/usr/bin/env python3
"""Whole launches of the Windows programs under wine, on a virtual display.

The real orlavex.exe and orlavex-yedek.exe run on real data folders: the
automatic test launch, the data gates with their message boxes, the launch
without a web view runtime, the smoke modes, the way back from a damaged
database with the restore tool, the default layout under a profile folder,
and a school's move to a new computer through the window's backup routes
with the WebView2 stand-in. Every message box is looked for on the display by its exact title
and closed with the Return key, as a user would; a box that never comes, or
comes with another title, fails its test.

Run inside an X session (xvfb-run) with WINEPREFIX set to a prefix that is
ready; the paths of the programs come on the command line (see --help).
Only the standard library is used.
"""

import argparse
import datetime
import http.client
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
from pathlib import Path

PASSWORD = "okul disiplin 2025"
WRONG_PASSWORD = "okul disiplin 2024"
# A data folder and a profile name with the letters that code pages lose.
DATA_FOLDER_NAME = "Öğretmen Verisi ÇŞĞÜİı"
PROFILE_NAME = "Öğretmen"

# How long a process may take before the test gives up on it: a guard
# against a hang, never a measure of speed.
PROCESS_LIMIT = 600

ARGS = None  # the parsed command line, set in main()


def windows_path(path):
    """The name wine's drive Z: gives a Linux path."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def restore_tool_as_advised():
    """The restore tool as the launcher's advice names it: the file beside
    orlavex.exe, quoted when its path holds anything but letters, digits and
    the path's own separators."""
    tool = windows_path(ARGS.orlavex.parent / "orlavex-yedek.exe")
    plain = all(not c.isascii() or c.isalnum() or c in "-_./\\:" for c in tool)
    return tool if plain else f'"{tool}"'



def wine_environment(extra=None):
    env = dict(os.environ)
    # Arguments reach the Windows side through the locale's encoding.
    env["LC_ALL"] = "C.UTF-8"
    for name in ("OX_APP_HOME", "OX_BACKEND_DIR", "OX_APP_VERSION", "OX_SESSION_TOKEN"):
        env.pop(name, None)
    env.update(extra or {})
    return env


def wine_command(exe, args):
    return ["wine", str(exe)] + [str(a) for a in args]


def plain_text(data):
    return data.decode("utf-8", "replace").replace("\r\n", "\n")


def run(command, stdin_text=None, env=None):
    """Runs a Linux command to its end: (status, standard output, standard
    error), the texts with Windows line ends made plain."""
    done = subprocess.run(command, input=(stdin_text or "").encode(), capture_output=True,
                          env=env or dict(os.environ), timeout=PROCESS_LIMIT)
    return done.returncode, plain_text(done.stdout), plain_text(done.stderr)


def xdotool(*args):
    done = subprocess.run(["xdotool"] + list(args), capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def visible_windows():
    """{window id: its title} of the windows shown on the display."""
    _, ids = xdotool("search", "--onlyvisible", "--name", ".*")
    windows = {}
    for wid in ids.split():
        status, name = xdotool("getwindowname", wid)
        if status == 0:
            windows[wid] = name.rstrip("\n")
    return windows


def run_wine(command, box=None, stdin_text=None, env=None):
    """Runs a Windows program under wine to its end and returns (status,
    stdout, stderr), the texts with Windows line ends made plain.

    Meanwhile it watches the display. The message box titled `box` exactly is
    closed with Return, as a user would; any other window that shows up (a
    box with another title, wine's crash dialog) fails the test at once, and
    so does a `box` that never came."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        before = set(visible_windows())
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                   env=env or wine_environment())
        process.stdin.write((stdin_text or "").encode())
        process.stdin.close()
        closed = False
        stranger = None
        deadline = time.monotonic() + PROCESS_LIMIT
        try:
            while process.poll() is None and time.monotonic() < deadline and stranger is None:
                for wid, title in visible_windows().items():
                    if wid in before:
                        continue
                    if box is not None and title == box and not closed:
                        xdotool("key", "--window", wid, "Return")
                        closed = True
                    elif title != box:
                        # Closed as well, so that its process can end.
                        stranger = title
                        xdotool("key", "--window", wid, "Return")
                time.sleep(0.2)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        out.seek(0)
        err.seek(0)
        result = (process.returncode, plain_text(out.read()), plain_text(err.read()))
    if stranger is not None:
        raise AssertionError(f"a window titled {stranger!r} came up (expected {box!r}); stderr: {result[2]}")
    if box is not None and not closed:
        raise AssertionError(f"no message box titled {box!r} came up; status {result[0]}; stderr: {result[2]}")
    if process.returncode is None or time.monotonic() >= deadline:
        raise AssertionError(f"{command} did not end within {PROCESS_LIMIT} s")
    # Every random byte comes from the system's generator. Had libgcrypt's
    # own generator started, its entropy gathering would have read the
    # system's performance data, and wine answers the disk statistics with
    # "not supported", which libgcrypt notes on standard error.
    if "diskperf" in result[2]:
        raise AssertionError(f"{command} started libgcrypt's entropy gathering: {result[2]}")
    return result


def tree_bytes(*folders):
    """Every file under the folders with its bytes, and every folder."""
    contents = {}
    for folder in folders:
        folder = Path(folder)
        if not folder.exists():
            continue
        for path in sorted(folder.rglob("*")):
            key = str(path)
            contents[key] = path.read_bytes() if path.is_file() else "<folder>"
    return contents


def query(db, sql):
    """One query on a copy of a database (the original stays untouched);
    rows joined by commas."""
    with tempfile.TemporaryDirectory() as scratch:
        copy = Path(scratch) / "copy.sqlite3"
        shutil.copyfile(db, copy)
        for suffix in ("-wal", "-shm"):
            if Path(str(db) + suffix).exists():
                shutil.copyfile(str(db) + suffix, str(copy) + suffix)
        connection = sqlite3.connect(copy)
        try:
            return ",".join(str(row[0]) for row in connection.execute(sql))
        finally:
            connection.close()


def damage(db):
    """The header is gone: SQLite no longer sees a database."""
    data = bytearray(Path(db).read_bytes())
    data[:100] = b"x" * 100
    Path(db).write_bytes(bytes(data))


def log_text(home):
    path = Path(home) / "logs" / "uygulama.log"
    return path.read_text(encoding="utf-8") if path.exists() else ""


class Site:
    """A data folder given with --data-dir, named with Turkish letters."""

    def __init__(self, parent):
        self.home = Path(parent) / DATA_FOLDER_NAME
        self.data = self.home / "data"
        self.backups = self.home / "backups"
        self.db = self.data / "db.sqlite3"

    def copy_to(self, parent):
        other = Site(parent)
        shutil.copytree(self.home, other.home)
        (other.home / "logs" / "uygulama.log").unlink(missing_ok=True)
        return other

    def launch_command(self, *args):
        return wine_command(ARGS.orlavex, ["--data-dir", windows_path(self.home)] + list(args))

    def autotest(self, box=None):
        return run_wine(self.launch_command("--autotest"), box)

    def yedek(self, args, password):
        """The restore tool on this folder, the password on standard input."""
        # The tool's migrations, which an installation keeps beside it; the
        # build folder's tool stands beside no bundle marker.
        backend = windows_path(Path(ARGS.source_root) / "backend")
        return run_wine(wine_command(ARGS.yedek, list(args) + ["--data-dir", windows_path(self.home)]),
                        stdin_text=password + "\n", env=wine_environment({"OX_BACKEND_DIR": backend}))

    def user_files(self):
        return tree_bytes(self.data, self.backups)


class WineLaunchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="orlavex-wine-"))
        cls.version = (Path(ARGS.source_root) / "VERSION").read_text(encoding="utf-8").strip()
        # The folder in daily use: a first launch sets the database up, the
        # school's rows go in, the password is set, and the next launch
        # seals the day's backup with the key file alone.
        cls.site = Site(cls.scratch / "kullanilan")
        cls.first = cls.site.autotest()
        if cls.first[0] != 0:
            raise AssertionError(f"the first launch under wine ended with {cls.first[0]}: {cls.first[2]}")
        # Stand-ins for the sealed names: backups carry the bytes as they are.
        connection = sqlite3.connect(cls.site.db)
        with connection:
            connection.execute("INSERT INTO students (student_no, first_name_enc, last_name_enc, class_name) VALUES "
                               "('101', 'Ayşe', 'Yılmaz', '9-A'), ('102', 'Mehmet', 'Öztürk', '10-B')")
        connection.close()
        keys = run([str(ARGS.backup_keys), str(cls.site.data)], stdin_text=PASSWORD + "\n")
        if keys[0] != 0:
            raise AssertionError(f"backup keys not written: {keys[2]}")
        cls.days = {datetime.date.today().isoformat()}
        cls.second = cls.site.autotest()
        cls.days.add(datetime.date.today().isoformat())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def fresh_copy(self, name):
        return self.site.copy_to(self.scratch / name)

    def test_autotest_sets_up_stamps_serves_and_backs_up_a_turkish_named_folder(self):
        site = self.site
        status, _, err = self.first
        self.assertEqual(status, 0, err)
        # A real SQLite database in WAL mode (file format bytes 18 and 19)
        # with the migrated schema.
        header = site.db.read_bytes()[:20]
        self.assertEqual(header[:16], b"SQLite format 3\x00")
        self.assertEqual((header[18], header[19]), (2, 2))
        self.assertEqual(query(site.db, "SELECT count(*) FROM sqlite_master WHERE name = 'students'"), "1")
        # Written as Windows text: UTF-8 without a byte-order mark, CR LF.
        stamp = (site.data / "surum.json").read_bytes()
        self.assertTrue(stamp.startswith(b'{\r\n  "app_version": "' + self.version.encode() + b'",\r\n'), stamp)
        log = log_text(site.home)
        self.assertIn(f"INFO orlavex Orlavex {self.version} başlıyor.", log)
        self.assertIn("INFO orlavex Açılış denetimi başarılı.", log)
        self.assertIn("Açılış denetimi başarılı.", err)

        status, _, err = self.second
        self.assertEqual(status, 0, err)
        backups = sorted(p.name for p in site.backups.iterdir())
        self.assertEqual(len(backups), 1, backups)
        self.assertIn(backups[0], {f"gunluk-{day}.oxbak" for day in self.days})

        # The Linux restore tool opens the backup made under wine, on a copy
        # of the folder, and finds the school's rows in it.
        linux = self.fresh_copy("linux-acar")
        status, out, err = run([str(ARGS.linux_yedek), "ac", backups[0], "--data-dir", str(linux.home)],
                               stdin_text=PASSWORD + "\n",
                               env=dict(os.environ, OX_BACKEND_DIR=str(Path(ARGS.source_root) / "backend")))
        self.assertEqual(status, 0, err)
        opened = [p for p in linux.data.iterdir() if p.name.startswith("geri-yuklenen-")]
        self.assertEqual(len(opened), 1, [p.name for p in linux.data.iterdir()])
        self.assertEqual(query(opened[0], "SELECT first_name_enc FROM students ORDER BY student_no"), "Ayşe,Mehmet")

    def test_each_gate_ends_with_its_code_shows_its_box_and_touches_no_data(self):
        cases = [
            # (name, how the folder is prepared, box title, exit status, dialog text in the log)
            ("another copy holds the lock", None, "Orlavex zaten çalışıyor", 2,
             "Orlavex zaten çalışıyor — Orlavex zaten çalışıyor. Aynı anda yalnızca bir kopya açılabilir.\n\n"
             "Açık olan pencereyi kullanın. Pencere görünmüyorsa oturumu kapatıp açın veya görev "
             "yöneticisinden programı sonlandırın."),
            ("data stamped by a newer version",
             lambda site: (site.data / "surum.json").write_text(
                 '{\n  "app_version": "99.0.0",\n  "written_at": "2030-01-01T08:00:00+03:00"\n}',
                 encoding="utf-8"),
             "Program sürümü eski", 4,
             "Program sürümü eski — Bu veri, programın daha yeni bir sürümüyle (99.0.0) oluşturulmuş. "
             f"Çalışan sürüm: {self.version}.\n\nVeriyi bozmamak için program açılmadı. Bu bilgisayardaki "
             "programı güncel sürüme yükseltip yeniden açın."),
            ("a damaged database", lambda site: damage(site.db), "Veritabanı bozuk", 3,
             "Veritabanı bozuk — Veri dosyası bozuk görünüyor; program veriyi korumak için açılmadı.\n\n"
             "Yedek klasörü: {backups}\nEn son tarihli yedeği '{tool} geri-yukle en-yeni' komutuyla, "
             "uygulama parolanızı girerek geri yükleyip programı yeniden açın. Bozuk dosyayı silmeyin; bir "
             "kopyasını saklayın."),
        ]
        for index, (name, prepare, title, code, dialog) in enumerate(cases):
            with self.subTest(name):
                site = self.fresh_copy(f"kapi-{index}")
                if prepare:
                    prepare(site)
                before = site.user_files()
                holder = None
                if prepare is None:
                    holder = subprocess.Popen(
                        wine_command(ARGS.lock_probe, [windows_path(site.home / "instance.lock"), "hold"]),
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=wine_environment())
                    self.assertEqual(holder.stdout.readline().strip(), b"held")
                try:
                    status, _, err = site.autotest(box=title)
                finally:
                    if holder:
                        holder.stdin.close()
                        # The first holder kept its lock through the refusal.
                        self.assertEqual(holder.wait(timeout=PROCESS_LIMIT), 0)
                        holder.stdout.close()
                self.assertEqual(status, code, err)
                self.assertIn(dialog.format(backups=windows_path(site.backups), tool=restore_tool_as_advised()),
                              log_text(site.home))
                self.assertEqual(site.user_files(), before)

    def test_a_normal_launch_without_the_webview2_runtime_ends_with_7_and_names_where_to_get_it(self):
        site = self.fresh_copy("pencere")
        status, _, err = run_wine(site.launch_command(), box="Pencere açılamadı")
        self.assertEqual(status, 7, err)
        self.assertIn(
            "Pencere açılamadı — Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı bulunamadı.\n\n"
            # The build folder, laid out as an install folder, holds no
            # WebView2 setup program: the hint names Microsoft's page.
            "Microsoft Edge WebView2 Çalışma Zamanı'nı Microsoft'un indirme sayfasından "
            "(https://developer.microsoft.com/microsoft-edge/webview2/) indirip kurun, sonra programı yeniden "
            "açın. Kurulum yetkiniz yoksa okul bilişim sorumlusundan 'WebView2 Runtime' kurulumunu isteyin.",
            log_text(site.home))
        # The data were prepared and the server checked before the window.
        self.assertIn("Açılış durdu: Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı bulunamadı.",
                      log_text(site.home))

    def test_smoke_modes_touch_no_data_and_end_with_their_status(self):
        workdir = self.scratch / "duman"
        workdir.mkdir()
        status, out, err = run_wine(wine_command(ARGS.orlavex, ["--kripto-duman"]))
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "")
        self.assertIn("Kripto duman testi başarılı (Argon2id + Fernet).\n", err)

        target = workdir / "deneme çıktısı.pdf"
        status, out, err = run_wine(wine_command(ARGS.orlavex, ["--pdf-duman", windows_path(target)]))
        self.assertEqual(status, 8, err)
        self.assertEqual(out, "")
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        # The plugin is there (the build folder is laid out as an install
        # folder) and reads PDFs, but wine has no WebView2 runtime to print
        # with: one line says so, without a reinstall hint or a build path.
        self.assertTrue(lines[0].startswith("HATA: PDF duman testi çöktü: PdfEngineError('PDF çıktısı için Microsoft "
                                            "Edge WebView2 Çalışma Zamanı gerekiyor; bu bilgisayarda başlatılamadı (0x"),
                        err)
        self.assertTrue(lines[0].endswith(").')"), err)
        self.assertFalse(target.exists())

    def test_restore_tool_brings_a_damaged_database_back_and_a_wrong_password_changes_nothing(self):
        site = self.fresh_copy("geri-yukleme")
        (backup,) = [p.name for p in site.backups.iterdir()]
        damage(site.db)
        status, _, err = site.autotest(box="Veritabanı bozuk")
        self.assertEqual(status, 3, err)

        status, out, err = site.yedek(["liste"], "")
        self.assertEqual(status, 0, err)
        # Redirected, the output is UTF-8 whatever the console's code page:
        # a byte of another encoding would not decode into these letters.
        self.assertIn(f"Yedek klasörü: {windows_path(site.backups)}\n", out)
        self.assertIn("TÜR                       BOYUT     ÖN DENETİM     DOSYA\n", out)
        self.assertIn("geçti          " + backup, out)

        before = site.user_files()
        for command in (["ac", backup], ["geri-yukle", "en-yeni"]):
            with self.subTest(f"wrong password, {command[0]}"):
                status, out, err = site.yedek(command, WRONG_PASSWORD)
                self.assertEqual(status, 1, out)
                self.assertEqual(err, "orlavex-yedek: Parola bu yedeği açmadı. Yedeğin alındığı gün geçerli olan "
                                      "uygulama parolasını girin; parolayı sonradan değiştirdiyseniz eskisini de "
                                      "deneyin.\n")
                self.assertEqual(site.user_files(), before)

        status, out, err = site.yedek(["ac", backup], PASSWORD)
        self.assertEqual(status, 0, err)
        opened = [p for p in site.data.iterdir() if p.name.startswith("geri-yuklenen-")]
        self.assertEqual(len(opened), 1)
        self.assertEqual(query(opened[0], "SELECT first_name_enc FROM students ORDER BY student_no"), "Ayşe,Mehmet")
        self.assertEqual(site.db.read_bytes(), before[str(site.db)])

        status, out, err = site.yedek(["geri-yukle", "en-yeni"], PASSWORD)
        self.assertEqual(status, 0, err)
        self.assertIn("Veri dosyası geri yüklendi: " + backup, out)
        self.assertNotIn(PASSWORD, out + err)
        kept = [p for p in site.data.iterdir() if p.name.startswith("db-onceki-")]
        self.assertEqual(len(kept), 1)
        self.assertEqual(kept[0].read_bytes(), before[str(site.db)])

        status, _, err = site.autotest()
        self.assertEqual(status, 0, err)
        self.assertEqual(query(site.db, "SELECT first_name_enc FROM students ORDER BY student_no"), "Ayşe,Mehmet")

    def test_default_layout_lives_under_the_local_application_data_of_a_turkish_named_profile(self):
        drive_c = Path(os.environ["WINEPREFIX"]) / "drive_c"
        profile = drive_c / "users" / PROFILE_NAME
        shutil.rmtree(profile, ignore_errors=True)
        wine_default = drive_c / "users" / os.environ.get("USER", "root") / "AppData" / "Local" / "Orlavex"
        default_existed = wine_default.exists()
        local = f"C:\\users\\{PROFILE_NAME}\\AppData\\Local"
        # Wine sets LOCALAPPDATA from the prefix's profile in every process it
        # starts, so the folder is set the way a user's shell would set it.
        # One argument each: wine quotes the program's path if it has blanks.
        status, _, err = run_wine(["wine", "cmd", "/c", "set", f"LOCALAPPDATA={local}&&", windows_path(ARGS.orlavex),
                              "--autotest"])
        try:
            self.assertEqual(status, 0, err)
            root = profile / "AppData" / "Local" / "Orlavex"
            for path in ("instance.lock", "data/db.sqlite3", "data/surum.json", "logs/uygulama.log"):
                self.assertTrue((root / path).is_file(), path)
            for folder in ("backups", "cache"):
                self.assertTrue((root / folder).is_dir(), folder)
            self.assertEqual(sorted(p.name for p in root.iterdir()),
                             ["backups", "cache", "data", "instance.lock", "logs"])
            self.assertIn("Açılış denetimi başarılı.", (root / "logs" / "uygulama.log").read_text(encoding="utf-8"))
            if not default_existed:
                self.assertFalse(wine_default.exists())
        finally:
            shutil.rmtree(profile, ignore_errors=True)


# The smoke document's one Turkish line, as the smoke test looks for it.
SMOKE_SAMPLE_LINE = "PDF duman testi başarılı: "


class WinePdfTest(unittest.TestCase):
    """orlavex.exe --pdf-duman with the real PDF plugin in a copy of the
    install folder. WebView2 is the stand-in (tests/windows/webview2_double):
    its PrintToPdf writes a PDF that Debian's chromium printed beforehand
    from the very document the plugin handed over, so the reader meets real
    engine output and the font rule the plugin injected is what puts DejaVu
    Sans into it. Chromium gets a font set without DejaVu, as a Windows
    machine has none: only the injected rule can bring it."""

    def setUp(self):
        build = ARGS.orlavex.parent
        self.scratch = Path(tempfile.mkdtemp(prefix="ox-pdf-"))
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.bundle = self.scratch / "Program Dosyaları Ş"
        (self.bundle / "plugins").mkdir(parents=True)
        for name in ("orlavex.exe", "e_sqlite3.dll", ".orlavex-bundle", "VERSION", "fonts.conf.tmpl"):
            shutil.copy(build / name, self.bundle / name)
        shutil.copy(build / "plugins" / "orlavex-pdf.dll", self.bundle / "plugins")
        shutil.copytree(ARGS.source_root / "fonts", self.bundle / "fonts")
        self.use_loader(ARGS.webview2_double)
        # A fontconfig for chromium that knows no DejaVu.
        conf = self.scratch / "fonts.conf"
        conf.write_text('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
                        "  <dir>/usr/share/fonts/truetype/noto</dir>\n"
                        f"  <cachedir>{self.scratch / 'fc-cache'}</cachedir>\n</fontconfig>\n", encoding="utf-8")
        self.fontconfig = conf

    def use_loader(self, loader):
        shutil.copy(loader, self.bundle / "plugins" / "WebView2Loader.dll")

    def smoke(self, env):
        target = self.scratch / "çıktı" / "duman.pdf"
        status, out, err = run_wine(wine_command(self.bundle / "orlavex.exe", ["--pdf-duman", windows_path(target)]),
                                    env=wine_environment(env))
        return status, out, err, target

    def engine_document(self):
        """The document the plugin hands to the engine, printed by chromium
        to a PDF: (the document's text, the PDF)."""
        document = self.scratch / "belge.html"
        status, _, err, _ = self.smoke({"WV2D_DOCUMENT": windows_path(document)})
        self.assertTrue(document.is_file(), err)
        text = document.read_text(encoding="utf-8")
        # Chromium on Linux sees drive Z: as the root.
        linux = self.scratch / "belge-linux.html"
        linux.write_text(text.replace("file:///Z:/", "file:///"), encoding="utf-8")
        pdf = self.scratch / "chromium.pdf"
        env = dict(os.environ, FONTCONFIG_FILE=str(self.fontconfig), HOME=str(self.scratch))
        done = subprocess.run([ARGS.chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                               f"--user-data-dir={self.scratch / 'chromium-profil'}", f"--print-to-pdf={pdf}",
                               linux.as_uri()], capture_output=True, env=env, timeout=PROCESS_LIMIT)
        self.assertTrue(pdf.is_file(), done.stderr.decode("utf-8", "replace"))
        return text, pdf

    def test_the_engine_gets_the_bundles_font_and_the_smoke_test_passes(self):
        text, pdf = self.engine_document()
        fonts = urllib.parse.quote(windows_path(self.bundle / "fonts").replace("\\", "/"), safe="/:")
        self.assertIn('@font-face { font-family: "DejaVu Sans"; src: url("file:///' + fonts + '/DejaVuSans.ttf")',
                      text)
        # Ahead of the document's own rules, inside its head.
        self.assertLess(text.index("@font-face"), text.index("@page"))
        self.assertGreater(text.index("@font-face"), text.index("<head>"))

        status, out, err, target = self.smoke({"WV2D_PDF_FIXTURE": windows_path(pdf)})
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "")
        lines = err.splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertEqual(lines[0], SMOKE_SAMPLE_LINE + windows_path(target))
        self.assertTrue(lines[1].startswith("Fontlar: "), err)
        self.assertIn("DejaVuSans", lines[1])
        self.assertTrue(target.is_file())

    def test_without_the_bundles_font_the_smoke_test_names_the_font(self):
        for font in (self.bundle / "fonts").glob("DejaVuSans*.ttf"):
            font.unlink()
        _, pdf = self.engine_document()
        status, out, err, _ = self.smoke({"WV2D_PDF_FIXTURE": windows_path(pdf)})
        self.assertEqual(status, 8, err)
        self.assertIn("HATA: PDF gömülü DejaVu fontu ile dizilmemiş (bulunan fontlar: ", err)
        # The diagnostics follow the font line.
        self.assertIn("gömülü font dizini: " + windows_path(self.bundle / "fonts"), err)

    def test_without_the_runtime_one_line_says_what_is_missing(self):
        self.use_loader(ARGS.orlavex.parent / "plugins" / "WebView2Loader.dll")
        status, out, err, target = self.smoke({})
        self.assertEqual(status, 8, err)
        self.assertEqual(out, "")
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertIn("PDF çıktısı için Microsoft Edge WebView2 Çalışma Zamanı gerekiyor", lines[0])
        self.assertNotIn("yeniden kur", lines[0])
        self.assertNotIn(str(ARGS.orlavex.parent), lines[0])
        self.assertNotIn(windows_path(ARGS.orlavex.parent), lines[0].replace("\\\\", "\\"))
        self.assertFalse(target.exists())


# The key under which Edge Update registers the WebView2 runtime: the
# launcher looks there before it opens the window.
WEBVIEW2_RUNTIME_KEY = r"HKCU\SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


class WindowRun:
    """One normal launch of orlavex.exe with its window on the WebView2
    stand-in. The page's script does not run in the stand-in, so the test
    plays the page: it calls the routes over loopback HTTP with the launch's
    token (read from the address the window navigated to, in the stand-in's
    journal) and sends the page's web messages to the bridge through the
    stand-in's inbox. The bridge's replies are read from the journal too."""

    def __init__(self, bundle, home, work, dialog_answer=None):
        self.work = Path(work)
        self.work.mkdir(parents=True)
        self.journal = self.work / "journal.txt"
        self.inbox = self.work / "inbox"
        self.hook = self.work / "hook"
        self.inbox.mkdir()
        self.hook.mkdir()
        self.replies_seen = 0
        self.stderr = tempfile.TemporaryFile()
        env = wine_environment({"WV2D_JOURNAL": windows_path(self.journal), "WV2D_INBOX": windows_path(self.inbox),
                                "OX_WINDOW_TEST_DIR": windows_path(self.hook)})
        self.process = subprocess.Popen(wine_command(bundle / "orlavex.exe", ["--data-dir", windows_path(home)]),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr,
                                        env=env)
        self.home = Path(home)
        address = self.wait_for("the window's address", self.address)
        url = urllib.parse.urlsplit(address)
        self.port = url.port
        self.token = urllib.parse.parse_qs(url.query)["t"][0]

    def journal_lines(self):
        return self.journal.read_text(encoding="utf-8").splitlines() if self.journal.exists() else []

    def address(self):
        for line in self.journal_lines():
            found = re.match(r"^navigate (http://127\.0\.0\.1:\d+/\?t=\S+)$", line)
            if found:
                return found.group(1)
        return None

    def wait_for(self, what, check):
        deadline = time.monotonic() + PROCESS_LIMIT
        while time.monotonic() < deadline:
            value = check()
            if value:
                return value
            if self.process.poll() is not None:
                raise AssertionError(f"orlavex.exe ended ({self.process.returncode}) before {what}; "
                                     f"log: {log_text(self.home)}")
            time.sleep(0.2)
        raise AssertionError(f"no {what} within {PROCESS_LIMIT} s")

    def call(self, method, path, body=None, token=True):
        """(status, the answer's JSON) of one route, as the page calls it."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=PROCESS_LIMIT)
        headers = {"X-OX-Token": self.token} if token else {}
        data = None
        if body is not None:
            headers["Content-Type"] = "application/json"
            data = json.dumps(body).encode("utf-8")
        try:
            connection.request(method, path, body=data, headers=headers)
            answer = connection.getresponse()
            raw = answer.read()
        finally:
            connection.close()
        return answer.status, (json.loads(raw.decode("utf-8")) if raw else None)

    def send(self, lines):
        """Script lines for the stand-in, written whole and then renamed."""
        staged = self.inbox / "next.new"
        staged.write_text(lines + "\n", encoding="utf-8")
        staged.rename(self.inbox / "next")

    def choose(self, kind, answer):
        """The page's choose call with the dialog seam answering `answer`:
        the bridge's reply to the page."""
        (self.hook / "dialog-answer").write_text(windows_path(answer), encoding="utf-8")
        self.send("message " + json.dumps({"call": "choose", "args": [kind]}))

        def reply():
            replies = [line[len("post "):] for line in self.journal_lines() if line.startswith("post ")]
            chosen = [json.loads(r) for r in replies[self.replies_seen:] if json.loads(r).get("call") == "choose"]
            return chosen[0] if chosen else None

        answered = self.wait_for("the bridge's reply to choose", reply)
        self.replies_seen = len([line for line in self.journal_lines() if line.startswith("post ")])
        return answered

    def close(self):
        """Closes the window as the user would; the launcher's exit status."""
        self.send("close")
        try:
            return self.process.wait(timeout=PROCESS_LIMIT)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.stderr.seek(0)
            self.err = plain_text(self.stderr.read())
            self.stderr.close()


class WineWindowBackupTest(unittest.TestCase):
    """The whole way a school moves its data, in the real orlavex.exe under
    wine: a backup taken through the Yedekler routes is copied to a second
    folder chosen through the bridge's folder dialog; the data folder's disk
    is lost; a fresh installation checks and requests the restore of the
    copy, chosen through the bridge's file dialog, before any password is
    set; the next launch swaps it in and the old password opens every
    record, read through the API. The dialog seam answers the dialogs."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="ox-wv2-yedek-"))
        self.addCleanup(shutil.rmtree, self.scratch, True)
        build = ARGS.orlavex.parent
        self.bundle = self.scratch / "Program Dosyaları"
        (self.bundle / "plugins").mkdir(parents=True)
        for name in ("orlavex.exe", "e_sqlite3.dll", ".orlavex-bundle", "VERSION", "fonts.conf.tmpl"):
            shutil.copy(build / name, self.bundle / name)
        shutil.copy(build / "plugins" / "orlavex-window-webview2.dll", self.bundle / "plugins")
        shutil.copy(ARGS.webview2_double, self.bundle / "plugins" / "WebView2Loader.dll")
        for resource in ("backend", "frontend", "fonts"):
            (self.bundle / resource).symlink_to(Path(ARGS.source_root).resolve() / resource)
        # The runtime's registration, for this test only: the launch without
        # a runtime is a test of its own.
        status, _, err = run(["wine", "reg", "add", WEBVIEW2_RUNTIME_KEY, "/v", "pv", "/d", "120.0.0.0", "/f"],
                             env=wine_environment())
        self.assertEqual(status, 0, err)
        self.addCleanup(run, ["wine", "reg", "delete", WEBVIEW2_RUNTIME_KEY, "/f"], None, wine_environment())
        self.runs = 0

    def launch(self, home):
        self.runs += 1
        window = WindowRun(self.bundle, home, self.scratch / f"pencere-{self.runs}")
        self.addCleanup(lambda: window.process.poll() is None and window.close())
        return window

    def test_a_backup_copied_to_a_second_folder_brings_every_record_back_to_a_fresh_installation(self):
        home = self.scratch / DATA_FOLDER_NAME
        stick = self.scratch / "USB Bellek Çağrı"
        stick.mkdir()

        # A used installation: the password, two students, the second place
        # chosen in the folder dialog, and a backup taken now.
        window = self.launch(home)
        status, body = window.call("POST", "/api/v1/guvenlik/parola/", {"parola": PASSWORD, "parola_tekrar": PASSWORD})
        self.assertIn(status, (200, 201), body)
        for student in ({"ogrenci_no": "101", "ad": "Ayşe", "soyad": "Yılmaz", "sinif": "10-B"},
                        {"ogrenci_no": "102", "ad": "Çağrı", "soyad": "Öztürk", "sinif": "11-A"}):
            status, body = window.call("POST", "/api/v1/ogrenciler/", student)
            self.assertEqual(status, 201, body)
        folder = window.choose("klasor", stick)
        self.assertEqual((folder["ok"], folder["ad"]), (True, stick.name), folder)
        # The page holds a handle, never the path.
        self.assertNotIn("Bellek", folder["tutamak"])
        status, body = window.call("PUT", "/api/v1/yedekler/ikinci-yer/", {"tutamak": folder["tutamak"]})
        self.assertEqual(status, 200, body)
        status, taken = window.call("POST", "/api/v1/yedekler/al/")
        self.assertEqual(status, 201, taken)
        self.assertEqual(taken["tur"], "elle")
        # The copy runs beside the work: the list tells when it has left.
        listed = window.wait_for("the copy on the second place",
                                 lambda: (lambda answer: answer[1] if answer[1].get("en_yeni_kopya") else None)(
                                     window.call("GET", "/api/v1/yedekler/")))
        self.assertIn(taken["ad"], [backup["ad"] for backup in listed["yedekler"]])
        status, records = window.call("GET", "/api/v1/ogrenciler/")
        self.assertEqual(status, 200, records)
        self.assertEqual(sorted(s["ad"] for s in records["ogrenciler"]), ["Ayşe", "Çağrı"])
        self.assertEqual(window.close(), 0, window.err + log_text(home))
        self.assertEqual([p.name for p in stick.iterdir()], [taken["ad"]])
        self.assertEqual((stick / taken["ad"]).read_bytes(), (home / "backups" / taken["ad"]).read_bytes())

        # The disk is lost: the whole data folder with its backups.
        shutil.rmtree(home)

        # A fresh installation: before any password, the copy is checked with
        # its password and its restore requested, the file chosen in the
        # file dialog; nothing else answers yet.
        window = self.launch(home)
        status, body = window.call("GET", "/api/v1/yedekler/")
        self.assertEqual(status, 423, body)
        chosen = window.choose("dosya", stick / taken["ad"])
        self.assertEqual((chosen["ok"], chosen["ad"]), (True, taken["ad"]), chosen)
        # Only the bridge's handle names a file: a handle the page made up,
        # or the path itself, is refused.
        for forged, code in (({"tutamak": "sayfanin-uydurdugu"}, "gecersiz_tutamak"),
                             ({"yedek": windows_path(stick / taken["ad"])}, "gecersiz_yedek")):
            status, body = window.call("POST", "/api/v1/yedekler/geri-yukle/", dict(forged, parola=PASSWORD))
            self.assertEqual((status, body["code"]), (400, code), body)
        status, body = window.call("POST", "/api/v1/yedekler/denetle/", {"tutamak": chosen["tutamak"],
                                                                         "parola": WRONG_PASSWORD})
        self.assertEqual(status, 403, body)
        status, body = window.call("POST", "/api/v1/yedekler/denetle/", {"tutamak": chosen["tutamak"],
                                                                         "parola": PASSWORD})
        self.assertEqual(status, 200, body)
        self.assertEqual(body["mesaj"], "Yedek açıldı ve denetlendi; sağlam.")
        status, body = window.call("POST", "/api/v1/yedekler/geri-yukle/", {"tutamak": chosen["tutamak"],
                                                                            "parola": PASSWORD})
        self.assertEqual(status, 202, body)
        self.assertEqual(body["mesaj"],
                         "Geri yükleme hazır: programı kapatıp yeniden açtığınızda bu yedek veri dosyasının yerine "
                         "konacak; şimdiki veri dosyası tarihli bir adla saklanacak. Uygulama parolası bundan sonra "
                         "bu yedeğin parolası olacak.")
        self.assertEqual(window.close(), 0, window.err + log_text(home))

        # The next launch swaps the backup in; the old password opens every record.
        window = self.launch(home)
        status, body = window.call("POST", "/api/v1/guvenlik/ac/", {"parola": PASSWORD})
        self.assertEqual(status, 200, body)
        status, restored = window.call("GET", "/api/v1/ogrenciler/")
        self.assertEqual(status, 200, restored)
        self.assertEqual(restored, records)
        self.assertEqual(window.close(), 0, window.err + log_text(home))
        self.assertIn("İstenen geri yükleme yapıldı: " + taken["ad"] + " yedeği veri dosyası oldu", log_text(home))


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orlavex", type=Path, required=True, help="orlavex.exe")
    parser.add_argument("--yedek", type=Path, required=True, help="orlavex-yedek.exe")
    parser.add_argument("--lock-probe", type=Path, required=True, help="lock_probe.exe of the Windows tests")
    parser.add_argument("--backup-keys", type=Path, required=True, help="backup_keys of the Linux build")
    parser.add_argument("--linux-yedek", type=Path, required=True, help="orlavex-yedek of the Linux build")
    parser.add_argument("--source-root", type=Path, required=True, help="the source tree (for VERSION)")
    parser.add_argument("--webview2-double", type=Path, required=True,
                        help="the WebView2 stand-in of the Windows tests (WebView2Loader.dll)")
    parser.add_argument("--chromium", default="chromium", help="Debian's chromium, which prints the fixtures")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
