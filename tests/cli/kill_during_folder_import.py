#!/usr/bin/env python3
"""Kills `quornel-cli import --dir` with SIGKILL while it commits the archive, at many moments, and checks
after each kill that the archive is the old one byte for byte or the new one whole and valid, and that the
kept original, when there is one, is the old archive byte for byte.

The moments are seen from outside, with nothing in the program to help: the appearance of the kept
original's temporary copy and of the new archive's temporary file (the commit's first steps, killed at
once), the new archive taking the old one's name (killed at once), and times spread over a whole commit
measured first. QUORNEL_KILL_POINTS sets the number of timed kills (12).

    kill_during_folder_import.py --cli QUORNEL_CLI
"""

import argparse
import hashlib
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

UNZIP = "/usr/bin/unzip"


def digests(path):
    with zipfile.ZipFile(path) as z:
        return {name: hashlib.sha256(z.read(name)).hexdigest() for name in z.namelist()}


class Run:
    def __init__(self, cli, work):
        self.cli = cli
        self.work = work
        self.archive = os.path.join(work, "demo01.zip")
        self.original = self.archive + ".orig"
        self.tmp = os.path.join(work, "tmp")
        self.env = dict(os.environ, TMPDIR=self.tmp)
        self.leftovers = {}

    def call(self, *args):
        subprocess.run((self.cli, *args), check=True, capture_output=True, env=self.env, stdin=subprocess.DEVNULL)

    def prepare(self):
        """The demo's TEX entry in an archive of 48 MiB, so that its rewrite lasts; a folder export of it with
        two pictures edited. Returns the pristine archive's path."""
        os.mkdir(self.tmp)
        self.call("demo", self.work)
        self.call("extract", self.archive, "--to", os.path.join(self.work, "x"))
        with zipfile.ZipFile(self.archive) as z:
            readme = z.read("demo01_readme.txt")
        os.remove(self.archive)
        with zipfile.ZipFile(self.archive, "w") as z:
            z.writestr("demo01_readme.txt", readme, compress_type=zipfile.ZIP_DEFLATED)
            z.write(os.path.join(self.work, "x", "demo01.tex"), "demo01.tex", compress_type=zipfile.ZIP_DEFLATED)
            for i in range(6):
                z.writestr(f"demo01_big_{i}.bin", os.urandom(8 << 20), compress_type=zipfile.ZIP_STORED)
        pristine = os.path.join(self.work, "pristine.zip")
        shutil.copyfile(self.archive, pristine)
        self.folder = os.path.join(self.work, "edited")
        self.call("export", self.archive, "--out", self.folder, "--all")
        for name in ("demo_checker.tga", "demo_gradient_mipmapped.tga"):
            path = os.path.join(self.folder, name)
            with open(path, "r+b") as f:
                data = bytearray(f.read())
                # Every texel's colour bytes inverted (32-bit BGRA after the header and its ID): same size.
                width, height = struct.unpack_from("<HH", data, 12)
                start = 18 + data[0]
                for i in range(start, start + width * height * 4, 4):
                    data[i:i + 3] = bytes(255 - b for b in data[i:i + 3])
                f.seek(0)
                f.write(data)
        return pristine

    def start(self, pristine, with_original):
        shutil.copyfile(pristine, self.archive)
        if with_original:
            shutil.copyfile(pristine, self.original)
        elif os.path.exists(self.original):
            os.remove(self.original)
        return subprocess.Popen((self.cli, "import", self.archive, "--dir", self.folder), env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def commit_files(self):
        """The temporary files of a commit under way beside the archive."""
        return [n for n in os.listdir(self.work) if n.startswith("demo01.zip.") and n.endswith(".tmp")]

    def wait_for_commit(self, proc, marker):
        """Waits until a temporary file whose name holds marker appears beside the archive (the commit's
        step begun) or the process ends; returns the time it appeared, or None."""
        while proc.poll() is None:
            if any(marker in n for n in self.commit_files()):
                return time.monotonic()
        return None

    def tidy(self):
        """A killed process leaves its temporary files: never the archive or the original themselves."""
        for name in self.commit_files():
            kind = "original's copy" if ".orig." in name else "new archive"
            self.leftovers[kind] = self.leftovers.get(kind, 0) + 1
            os.remove(os.path.join(self.work, name))
        for name in os.listdir(self.tmp):
            shutil.rmtree(os.path.join(self.tmp, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()
    timed = int(os.environ.get("QUORNEL_KILL_POINTS", "12"))
    work = tempfile.mkdtemp(prefix="quornel-kill-import-")
    try:
        run = Run(os.path.abspath(args.cli), work)
        pristine = run.prepare()
        old = read(pristine)

        # A whole import first: the new archive's entries, and how long its commit lasts.
        proc = run.start(pristine, with_original=False)
        begun = run.wait_for_commit(proc, ".quornel-")
        proc.wait()
        ended = time.monotonic()
        if proc.returncode != 0 or begun is None:
            sys.exit(f"FAIL: the import itself (exit {proc.returncode}, commit seen: {begun is not None})")
        subprocess.run((UNZIP, "-tq", run.archive), check=True, capture_output=True)
        new = digests(run.archive)
        if read(run.original) != old or new == digests(pristine):
            sys.exit("FAIL: the import kept no original or changed nothing")
        commit = ended - begun

        outcomes = {"old": 0, "new": 0}

        def check(point):
            now = read(run.archive)
            if now == old:
                got = "old"
            else:
                try:
                    valid = digests(run.archive) == new
                    subprocess.run((UNZIP, "-tq", run.archive), check=True, capture_output=True)
                except (zipfile.BadZipFile, subprocess.CalledProcessError):
                    valid = False
                if not valid:
                    sys.exit(f"FAIL: after the kill {point} the archive is neither the old nor the new one")
                got = "new"
            if os.path.exists(run.original) and read(run.original) != old:
                sys.exit(f"FAIL: after the kill {point} the kept original is not the old archive")
            if got == "new" and not os.path.exists(run.original):
                sys.exit(f"FAIL: after the kill {point} the archive changed with no original kept")
            outcomes[got] += 1
            run.tidy()

        # Killed as each step of the commit begins: the kept original's copy, then the new archive's file.
        for marker, with_original in ((".orig.quornel-", False), (".zip.quornel-", False), (".zip.quornel-", True)):
            proc = run.start(pristine, with_original)
            if run.wait_for_commit(proc, marker) is not None:
                proc.send_signal(signal.SIGKILL)
            proc.wait()
            check(f"at {marker} (original kept before: {with_original})")

        # Killed as soon as the new archive has taken the old one's name: the rest of the commit is lost.
        for with_original in (False, True):
            proc = run.start(pristine, with_original)
            first = os.stat(run.archive).st_ino
            while proc.poll() is None:
                try:
                    if os.stat(run.archive).st_ino != first:
                        proc.send_signal(signal.SIGKILL)
                        break
                except FileNotFoundError:
                    pass
            proc.wait()
            check(f"after the rename (original kept before: {with_original})")

        # Killed at times spread over the commit, the first change and a later one in turn.
        for i in range(1, timed + 1):
            delay = commit * i / (timed + 1)
            with_original = i % 2 == 0
            proc = run.start(pristine, with_original)
            begun = run.wait_for_commit(proc, ".quornel-")
            if begun is not None:
                while proc.poll() is None and time.monotonic() < begun + delay:
                    pass
                proc.send_signal(signal.SIGKILL)
            proc.wait()
            check(f"{delay:.3f}s into the commit (original kept before: {with_original})")

        # What a killed run leaves beside the archive is removed by the next change of it.
        proc = run.start(pristine, with_original=False)
        if run.wait_for_commit(proc, ".orig.quornel-") is not None:
            proc.send_signal(signal.SIGKILL)
        proc.wait()
        left = run.commit_files()
        proc = run.start(pristine, with_original=False)
        proc.wait()
        if proc.returncode != 0 or run.commit_files():
            sys.exit(f"FAIL: the import after a killed one (exit {proc.returncode}) left {run.commit_files()} "
                     f"of the killed run's {left}")

        size = os.path.getsize(pristine)
        print(f"archive of {size} bytes, commit of {commit:.3f}s")
        print(f"kill points: {sum(outcomes.values())} (old archive: {outcomes['old']}, new archive: "
              f"{outcomes['new']}); temporary files left by killed runs: {run.leftovers or 'none'}")
    finally:
        shutil.rmtree(work)


def read(path):
    with open(path, "rb") as f:
        return f.read()


if __name__ == "__main__":
    main()
