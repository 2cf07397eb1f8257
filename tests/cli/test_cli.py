#!/usr/bin/env python3
"""End-to-end tests of quornel-cli, on fixtures made by other tools and results checked by them."""

import argparse
import getpass
import json
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

try:
    from PIL import Image
except ImportError:  # Debian's python3-pil, seen from another Python 3 on PATH (pyenv's, for one)
    sys.path.append("/usr/lib/python3/dist-packages")
    from PIL import Image

CLI = None
CONVERT = "/usr/bin/convert"  # Debian's ImageMagick, by full path: another "convert" may come first on PATH
ZIP = "/usr/bin/zip"
UNZIP = "/usr/bin/unzip"
SEVENZIP = shutil.which("7zz") or shutil.which("7z")


def run(*args, check=True, env=None, cwd=None, timeout=None):
    proc = subprocess.run(args, capture_output=True, env=env, cwd=cwd, stdin=subprocess.DEVNULL, timeout=timeout)
    if check and proc.returncode != 0:
        raise AssertionError(f"{args} failed with {proc.returncode}:\n{proc.stdout.decode()}\n{proc.stderr.decode()}")
    return proc


def cli(*args, check=True, env=None):
    return run(CLI, *args, check=check, env=env)


def exported_path(line):
    """The path of an export's line "PATH: new" (or replaced, kept)."""
    return line.rsplit(": ", 1)[0]


def rgba_of(image_path):
    """The image's pixels as ImageMagick decodes them: rows from the top, 4 bytes R, G, B, A.
    ImageMagick 6 keeps a Targa's rows in file order and only records the origin, hence -auto-orient."""
    return run(CONVERT, image_path, "-auto-orient", "-depth", "8", "rgba:-").stdout


def pillow_rgba(image_path):
    """The image's pixels as Pillow decodes them: rows from the top, 4 bytes R, G, B, A."""
    with Image.open(image_path) as im:
        return im.convert("RGBA").tobytes()


def psnr(a, b):
    """PSNR of two RGBA byte strings over red, green and blue."""
    import math
    err = [(x - y) ** 2 for i, (x, y) in enumerate(zip(a, b)) if i % 4 != 3]
    mse = sum(err) / len(err)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def visible(rgba):
    """The pixels with their colour blanked where alpha is 0: such a colour is the writer's choice."""
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        if out[i + 3] == 0:
            out[i:i + 3] = b"\0\0\0"
    return bytes(out)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Tex:
    """A minimal reader of the TEX container, independent of the program's own."""

    def __init__(self, data):
        self.data = data
        table, _, _, _ = struct.unpack_from("<4I", data, 0)
        self.offsets = [o for o in struct.unpack_from("<2048I", data, table) if o]

    def entry(self, offset):
        size, tag, tag2, index, height, width, mips = struct.unpack_from("<I4s4sIHHI", self.data, offset)
        end = self.data.index(b"\0", offset + 36)
        return {"tag": tag, "width": width, "height": height, "mips": mips,
                "name": self.data[offset + 36:end].decode("latin-1"), "payload": end + 1}

    def by_name(self, name):
        for o in self.offsets:
            e = self.entry(o)
            if e["name"] == name:
                e["offset"] = o
                return e
        raise KeyError(name)

    def rgba_level1(self, e):
        p = e["payload"] + 4
        return self.data[p:p + e["width"] * e["height"] * 4]

    def paln_pixels(self, e):
        p = e["payload"]
        (count,) = struct.unpack_from("<I", self.data, p)
        indices = self.data[p + 4:p + 4 + count]
        (ncolors,) = struct.unpack_from("<I", self.data, p + 4 + count)
        pal = self.data[p + 8 + count:p + 8 + count + 4 * ncolors]
        return b"".join(pal[4 * i:4 * i + 4] for i in indices)


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quornel-cli-test-")
        # A private temporary folder for the program, to see that it leaves nothing behind.
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp)
        cli("demo", self.dir, env=self.env)
        self.archive = os.path.join(self.dir, "demo01.zip")
        self.tex_path = os.path.join(self.dir, "x", "demo01.tex")
        cli("extract", self.archive, "--to", os.path.join(self.dir, "x"), env=self.env)
        self.tex = Tex(read_bytes(self.tex_path))

    def tearDown(self):
        self.assertEqual(os.listdir(self.tmp), [], "the program left temporary files behind")
        shutil.rmtree(self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def test_list_json_and_text(self):
        proc = cli("list", self.archive, "--json", env=self.env)
        rows = json.loads(proc.stdout)
        self.assertEqual([r["type"] for r in rows], ["RGBA", "RGBA", "DXT1", "DXT3", "PALN", "DXT5"])
        self.assertEqual(set(rows[0]), {"offset", "name", "type", "size", "index", "description", "width",
                                        "height", "mipCount"})
        self.assertEqual(rows[0]["description"], "64x64 w/MipMap")
        self.assertIsInstance(rows[0]["offset"], int)
        self.assertEqual([r["offset"] for r in rows], self.tex.offsets)
        self.assertIn(b"Parse TEX: Done! 2 RGBA / 1 DXT1 / 1 DXT3 / 1 PALN textures in TEX (0 textures were hidden)",
                      proc.stderr)
        text = cli("list", self.tex_path, "--types", "DXT1,paln", env=self.env)
        lines = text.stdout.decode().splitlines()
        self.assertEqual(lines[0], "Offset\tName\tType\tSize\tIndex\tDescription")
        self.assertEqual([l.split("\t")[2] for l in lines[1:]], ["DXT1", "PALN", "DXT5"])
        self.assertIn(b"(3 textures were hidden)", text.stderr)

    def test_archives_made_by_info_zip_and_7zip(self):
        src = self.path("src")
        os.mkdir(src)
        shutil.copy(self.tex_path, os.path.join(src, "level07.tex"))
        with open(os.path.join(src, "level07_notes.txt"), "w") as f:
            f.write("notes\n")
        made = {"info-zip": self.path("level07.zip"), "7-zip": self.path("7z", "level07.zip")}
        run(ZIP, "-q", "-9", made["info-zip"], "level07.tex", "level07_notes.txt", cwd=src)
        os.mkdir(self.path("7z"))
        run(SEVENZIP, "a", "-tzip", "-bd", made["7-zip"], "level07.tex", "level07_notes.txt", cwd=src)
        for tool, archive in made.items():
            with self.subTest(tool=tool):
                rows = json.loads(cli("list", archive, "--json", env=self.env).stdout)
                self.assertEqual(len(rows), 6)
        # The same archive under another name is refused, as in the window.
        renamed = self.path("renamed.zip")
        shutil.copy(made["info-zip"], renamed)
        proc = cli("list", renamed, check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertTrue(proc.stderr.startswith(b"Error: Not an Tessaline ZIP archive."), proc.stderr)

    def test_exported_targa_decodes_to_the_entry_pixels(self):
        out = self.path("out")
        proc = cli("export", self.archive, "--out", out, "--all", env=self.env)
        # Each line: the file's path, then whether it is new or replaced an earlier file.
        lines = proc.stdout.decode().splitlines()
        written = sorted(exported_path(l).replace("\\", "/").rsplit("/", 1)[-1] for l in lines)
        self.assertEqual(written, ["demo_checker.tga", "demo_disc_mipmapped.dds", "demo_gradient_mipmapped.tga",
                                   "demo_rings.tga", "demo_stripes.dds"])
        self.assertNotIn(b"\r", proc.stderr, "no progress bar when standard error is not a terminal")
        for name in ("demo/checker", "demo/gradient_mipmapped"):
            e = self.tex.by_name(name)
            self.assertEqual(rgba_of(os.path.join(out, name.replace("/", "_") + ".tga")), self.tex.rgba_level1(e))
        e = self.tex.by_name("demo/rings")
        self.assertEqual(rgba_of(os.path.join(out, "demo_rings.tga")), self.tex.paln_pixels(e))

    def test_failed_export_keeps_the_earlier_file_and_links_are_not_followed(self):
        out = self.path("out")
        os.mkdir(out)
        earlier = os.path.join(out, "demo_gradient_mipmapped.tga")
        with open(earlier, "wb") as f:
            f.write(b"an earlier export the user kept")
        # Writes beyond 4 KiB fail as on a full disk (the signal ignored, so that write returns the error): the
        # 64x64 Targa does not fit. The TEX file is the input, since the archive's would not be extracted.
        # Under wine (QUORNEL_UNDER_WINE, set by scripts/windows) the limit would stop wine itself: not tried.
        import resource
        import signal

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

        if not os.environ.get("QUORNEL_UNDER_WINE"):
            proc = subprocess.run([CLI, "export", self.tex_path, "--out", out, "--name", "demo/gradient_mipmapped"],
                                  capture_output=True, env=self.env, preexec_fn=limit, stdin=subprocess.DEVNULL)
            self.assertEqual(proc.returncode, 1, proc.stderr)
            self.assertIn(b"Error: Cannot write to file", proc.stderr)
            self.assertEqual(read_bytes(earlier), b"an earlier export the user kept")
            self.assertEqual(os.listdir(out), ["demo_gradient_mipmapped.tga"], "no partial or temporary file")

        # A link at the target is replaced by the export; the file it pointed at keeps its bytes. Not under wine:
        # a Linux link is all wine can show, and wine renames onto what it names.
        if os.environ.get("QUORNEL_UNDER_WINE"):
            return
        outside = self.path("outside.tga")
        with open(outside, "wb") as f:
            f.write(b"not to be written through")
        link = os.path.join(out, "demo_checker.tga")
        os.symlink(outside, link)
        cli("export", self.archive, "--out", out, "--name", "demo/checker", env=self.env)
        self.assertFalse(os.path.islink(link))
        self.assertEqual(read_bytes(outside), b"not to be written through")
        e = self.tex.by_name("demo/checker")
        self.assertEqual(rgba_of(link), self.tex.rgba_level1(e))

    def test_targa_made_by_imagemagick_imports_and_updates_the_archive(self):
        before = zipfile.ZipFile(self.archive)
        readme = before.read("demo01_readme.txt")
        # A picture that is not symmetric top to bottom, with alpha, the size of demo/checker (32 x 16), saved
        # by ImageMagick with a top-left and with a bottom-left origin.
        made = {}
        for origin, extra in (("top-left", ["-orient", "TopLeft"]), ("bottom-left", ["-flip", "-orient", "BottomLeft"])):
            made[origin] = self.path(f"edit-{origin}.tga")
            run(CONVERT, "-size", "32x16", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "i/w",
                "+channel", "-depth", "8", "-type", "TrueColorAlpha", *extra, made[origin])
        picture = made["top-left"]
        self.assertEqual(rgba_of(made["bottom-left"]), rgba_of(picture))
        cli("import", self.archive, "--name", "demo/checker", "--file", picture, env=self.env)
        run(UNZIP, "-tq", self.archive)
        after = zipfile.ZipFile(self.archive)
        self.assertEqual(after.read("demo01_readme.txt"), readme)
        tex = Tex(after.read("demo01.tex"))
        self.assertEqual(tex.rgba_level1(tex.by_name("demo/checker")), rgba_of(picture))
        # The same in a TEX file, in place, from either origin, and back out through the exporter.
        for origin, path in made.items():
            with self.subTest(origin=origin):
                cli("import", self.tex_path, "--name", "demo/checker", "--file", path, env=self.env)
                out = self.path("out-" + origin)
                cli("export", self.tex_path, "--out", out, "--name", "demo/checker", env=self.env)
                self.assertEqual(rgba_of(os.path.join(out, "demo_checker.tga")), rgba_of(picture))
                tex = Tex(read_bytes(self.tex_path))
                self.assertEqual(tex.rgba_level1(tex.by_name("demo/checker")), rgba_of(picture))

    def test_dds_made_by_imagemagick_round_trips(self):
        e = self.tex.by_name("demo/disc_mipmapped")  # DXT1, 64 x 64, 7 levels
        dds = self.path("edit.dds")
        run(CONVERT, "-size", "64x64", "plasma:fractal", "-seed", "7", "-define", "dds:compression=dxt1",
            "-define", "dds:mipmaps=6", dds)
        cli("import", self.tex_path, "--offset", str(e["offset"]), "--file", dds, env=self.env)
        out = self.path("out")
        cli("export", self.tex_path, "--out", out, "--offset", str(e["offset"]), env=self.env)
        exported = os.path.join(out, "demo_disc_mipmapped.dds")
        self.assertEqual(rgba_of(exported + "[0]"), rgba_of(dds + "[0]"))

    def test_failed_import_leaves_the_archive_unchanged(self):
        original = read_bytes(self.archive)
        wrong = self.path("wrong.tga")
        run(CONVERT, "-size", "8x8", "xc:red", "-alpha", "set", "-depth", "8", "-type", "TrueColorAlpha", wrong)
        proc = cli("import", self.archive, "--name", "demo/checker", "--file", wrong, check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"Error: Wrong TGA resolution 8x8 [should be 32x16]", proc.stderr)
        self.assertEqual(read_bytes(self.archive), original)

    def test_update_replaces_only_the_tex_entry(self):
        before = {i.filename: (i.compress_type, i.CRC) for i in zipfile.ZipFile(self.archive).infolist()}
        changed = bytearray(read_bytes(self.tex_path))
        changed[-1] ^= 0xFF
        edited = self.path("edited.tex")
        with open(edited, "wb") as f:
            f.write(changed)
        cli("update", self.archive, edited, env=self.env)
        run(UNZIP, "-tq", self.archive)
        z = zipfile.ZipFile(self.archive)
        self.assertEqual(z.read("demo01.tex"), bytes(changed))
        info = {i.filename: (i.compress_type, i.CRC) for i in z.infolist()}
        self.assertEqual(info["demo01_readme.txt"], before["demo01_readme.txt"])
        self.assertEqual(info["demo01.tex"][0], zipfile.ZIP_DEFLATED)

    def test_two_imports_at_once_never_lose_a_change(self):
        # Two imports into different entries of one archive, started together: each either lands or is
        # refused with its reason, and an import that reports success is in the archive.
        pictures = {}
        for name, size, colour in (("demo/checker", "32x16", "red"), ("demo/gradient_mipmapped", "64x64", "blue")):
            pictures[name] = self.path(name.replace("/", "_") + ".tga")
            run(CONVERT, "-size", size, "xc:" + colour, "-alpha", "set", "-depth", "8", "-type", "TrueColorAlpha",
                pictures[name])
        expected = {name: rgba_of(path) for name, path in pictures.items()}
        original = read_bytes(self.archive)
        refusals = (b"is in use by another program", b"was changed by another program")
        for attempt in range(20):
            with open(self.archive, "wb") as f:
                f.write(original)
            procs = {name: subprocess.Popen((CLI, "import", self.archive, "--name", name, "--file", path),
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                                            stdin=subprocess.DEVNULL)
                     for name, path in pictures.items()}
            results = {name: (p.wait(), p.communicate()[1]) for name, p in procs.items()}
            tex = Tex(zipfile.ZipFile(self.archive).read("demo01.tex"))
            with self.subTest(attempt=attempt):
                self.assertIn(0, [code for code, _ in results.values()], results)
                for name, (code, err) in results.items():
                    landed = tex.rgba_level1(tex.by_name(name)) == expected[name]
                    if code == 0:
                        self.assertTrue(landed, f"{name} reported success but is not in the archive")
                    else:
                        self.assertEqual(code, 1, err)
                        self.assertTrue(any(r in err for r in refusals), err)
                        self.assertFalse(landed)

    def picture(self, name, w, h, mode="RGBA", colours=None):
        """An asymmetric picture made by Pillow: red grows to the right, green downwards, alpha in bands.
        With colours, a picture of that many flat colours in blocks."""
        im = Image.new("RGBA", (w, h))
        px = im.load()
        for y in range(h):
            for x in range(w):
                if colours:
                    c = (x // 4 + y // 4 * 3) % colours
                    px[x, y] = (c * 37 % 256, 255 - c * 15, c * 90 % 256, 255 if c % 3 else 128)
                else:
                    px[x, y] = (x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), (x + y) * 4 % 256,
                                255 if (x + y) % 7 else (0 if x % 2 else 128))
        path = self.path(name)
        im.convert(mode).save(path)
        return path

    def export_png(self, entry, *extra):
        out = self.path("png-" + entry.replace("/", "_"))
        proc = cli("export", self.tex_path, "--out", out, "--name", entry, "--format", "png", *extra, env=self.env)
        return [exported_path(l) for l in proc.stdout.decode().splitlines()]

    def test_pictures_of_every_origin_import_and_come_back_as_png(self):
        # Into the RGBA entry demo/checker (32 x 16), then out as PNG: the same pixels, read by Pillow and by
        # ImageMagick alike (so the right way up, red and blue in place).
        src = self.picture("src.png", 32, 16)
        opaque = self.picture("opaque.png", 32, 16, "RGB")
        grey = self.picture("grey.png", 32, 16, "L")
        paletted = self.path("palette.png")
        with Image.open(self.picture("few.png", 32, 16, colours=6)) as im:
            im.convert("RGB").quantize(6).save(paletted, transparency=0)
        made = {
            "pillow-rgba.png": (src, []),
            "pillow-rgb.png": (opaque, []),
            "pillow-grey.png": (grey, []),
            "pillow-palette.png": (paletted, []),
            "magick-16bit.png": (src, ["-depth", "16", "PNG64:"]),
            "magick-interlaced.png": (src, ["-interlace", "PNG"]),
            "magick.bmp": (opaque, ["-type", "TrueColor"]),
            "magick-top-left.tga": (src, ["-orient", "TopLeft"]),
            "magick-colour-mapped.tga": (paletted, ["-type", "Palette"]),
            "magick-rle.tga": (src, ["-compress", "RLE"]),
            "magick-layers.psd": (src, []),
            "magick-opaque.psd": (opaque, []),
        }
        for name, (source, args) in made.items():
            with self.subTest(picture=name):
                path = self.path(name)
                prefix = [a for a in args if a.endswith(":")]
                opts = [a for a in args if not a.endswith(":")]
                if name.endswith(".psd") and name != "magick-opaque.psd":
                    # The composite first, then two layers: ImageMagick writes the first image as the
                    # composite, which is what is read. Alpha 0 or 255 only, as Photoshop mattes the rest.
                    with Image.open(source) as im:
                        a = im.getchannel("A").point(lambda v: 255 if v >= 128 else 0)
                        im.putalpha(a)
                        im.save(self.path("binary.png"))
                    source = self.path("binary.png")
                    run(CONVERT, source, self.path("opaque.png"), grey, "-depth", "8", path)
                else:
                    run(CONVERT, source, *opts, (prefix[0] if prefix else "") + path)
                convert = ["--convert"] if name.endswith(".tga") else []
                cli("import", self.tex_path, "--name", "demo/checker", "--file", path, *convert, env=self.env)
                written = self.export_png("demo/checker")
                self.assertEqual([os.path.basename(w) for w in written], ["demo_checker.png"])
                # What Pillow reads from the file itself: ImageMagick 6 writes run-length Targa rows top first
                # behind a bottom-left origin, which every reader then shows upside down.
                expected = pillow_rgba(path)
                if not name.endswith(".tga"):
                    self.assertEqual(visible(expected), visible(pillow_rgba(source)))
                self.assertEqual(visible(pillow_rgba(written[0])), visible(expected))
                self.assertEqual(visible(rgba_of(written[0])), visible(expected))
        # A plain Targa of another flavour is refused without --convert, with the Targa import's text.
        proc = cli("import", self.tex_path, "--name", "demo/checker", "--file", self.path("magick-rle.tga"),
                   check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"Source file is not an uncompressed Targa 32bpp", proc.stderr)

    def test_jpeg_and_png_into_dxt_entries_within_a_psnr_bound(self):
        smooth = self.path("smooth.png")
        run(CONVERT, "-size", "64x64", "gradient:red-blue", "-alpha", "off", smooth)
        jpeg = self.path("smooth.jpg")
        run(CONVERT, smooth, "-quality", "95", jpeg)
        for entry, source in (("demo/disc_mipmapped", smooth), ("demo/disc_mipmapped", jpeg)):
            with self.subTest(source=os.path.basename(source)):
                cli("import", self.tex_path, "--name", entry, "--file", source, env=self.env)
                written = self.export_png(entry, "--mips")
                self.assertEqual([os.path.basename(w) for w in written],
                                 [f"demo_disc_mipmapped_mip{n}.png" for n in range(1, 8)])
                self.assertGreater(psnr(pillow_rgba(written[0]), pillow_rgba(smooth)), 35)
                with Image.open(written[6]) as last:
                    self.assertEqual(last.size, (1, 1))
        # DXT3 keeps alpha in 4 bits.
        src = self.picture("alpha.png", 32, 32)
        cli("import", self.tex_path, "--name", "demo/stripes", "--file", src, env=self.env)
        got = pillow_rgba(self.export_png("demo/stripes")[0])
        want = pillow_rgba(src)
        self.assertTrue(all(abs(got[i] - want[i]) <= 8 for i in range(3, len(got), 4)))

    def test_paln_takes_up_to_its_palette_and_refuses_more_unchanged(self):
        few = self.picture("few.png", 32, 32, colours=9)
        cli("import", self.tex_path, "--name", "demo/rings", "--file", few, env=self.env)
        self.assertEqual(pillow_rgba(self.export_png("demo/rings")[0]), pillow_rgba(few))
        before = read_bytes(self.archive)
        cases = [
            (self.picture("many.png", 32, 32), "demo/rings",
             b"Error: The picture has 1024 colors, but \"demo/rings\" takes at most 16. Reduce it to 16 colors"),
            (self.picture("small.png", 16, 16), "demo/checker", b"Error: Wrong picture size 16x16 [should be 32x16]"),
        ]
        damaged = self.path("damaged.png")
        with open(damaged, "wb") as f:
            whole = read_bytes(self.picture("whole.png", 32, 16))
            f.write(whole[:len(whole) // 2])
        cases.append((damaged, "demo/checker", b"Error: Cannot read the PNG picture: "))
        for path, entry, text in cases:
            with self.subTest(picture=os.path.basename(path)):
                proc = cli("import", self.archive, "--name", entry, "--file", path, check=False, env=self.env)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(text, proc.stderr)
                self.assertEqual(read_bytes(self.archive), before)
        proc = cli("export", self.tex_path, "--out", self.path("o"), "--all", "--mips", check=False, env=self.env)
        self.assertEqual(proc.returncode, 2)

    def test_folders_of_killed_runs_are_removed_by_the_next_run(self):
        # A run killed before its end leaves its private folder, named after its process: the next run
        # removes those whose process is gone (no system gives out so large an id) and keeps the others.
        gone = os.path.join(self.tmp, "quornel-999999999-1")
        os.makedirs(os.path.join(gone, "inside"))
        with open(os.path.join(gone, "inside", "demo01.tex"), "wb") as f:
            f.write(b"a full TEX copy")
        running = os.path.join(self.tmp, f"quornel-{os.getpid()}-2")
        os.mkdir(running)
        cli("list", self.archive, env=self.env)
        if os.environ.get("QUORNEL_UNDER_WINE"):
            # This test's process id is a Linux one, which names no Windows process under wine: only the
            # removal is seen here, the running owner kept by test_common (its own process's folder).
            self.assertNotIn(os.path.basename(gone), os.listdir(self.tmp))
            shutil.rmtree(running, ignore_errors=True)
            return
        self.assertEqual(os.listdir(self.tmp), [os.path.basename(running)])
        os.rmdir(running)

    def test_paths_outside_ascii_arrive_and_come_back_whole(self):
        # Windows hands a program its arguments in the ANSI code page unless it asks for the wide ones.
        folder = self.path("Текстуры")
        os.mkdir(folder)
        cli("demo", folder, env=self.env)
        archive = os.path.join(folder, "demo01.zip")
        out = os.path.join(folder, "вывод")
        proc = cli("export", archive, "--out", out, "--name", "demo/checker", env=self.env)
        self.assertEqual(proc.stdout.decode(), os.path.join(out, "demo_checker.tga") + ": new\n")
        e = self.tex.by_name("demo/checker")
        self.assertEqual(rgba_of(os.path.join(out, "demo_checker.tga")), self.tex.rgba_level1(e))

    def test_selection_errors_and_usage(self):
        cases = [
            # (arguments, exit code, text expected on standard error)
            (("export", self.tex_path, "--out", self.path("o"), "--name", "nothing"), 1, b"Error: No entry named"),
            (("export", self.tex_path, "--out", self.path("o"), "--offset", "12345"), 1,
             b"Error: No entry at offset 12345."),
            (("export", self.tex_path, "--out", self.path("o")), 2, b"one of --all, --offset or --name"),
            (("list", self.tex_path, "--types", "RGBX"), 2, b"Unknown texture kind"),
            (("frobnicate",), 2, b""),
            (("list", self.path("missing.tex")), 1, b"Error: File not found"),
            (("import", self.tex_path, "--offset", "1", "--file", self.path("missing.tga")), 1,
             b"Error: File not found"),
            (("edit", self.tex_path), 2, b"edit: one of --offset or --name is required"),
            (("edit", self.archive, "--name", "demo/unknown_kind", "--editor", "true"), 1,
             b'is of kind "DXT5", which cannot be edited.'),
            # An empty command had the shell run the exported picture itself.
            (("edit", self.archive, "--name", "demo/checker", "--editor", " "), 2, b"Error: --editor needs a command"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args[:1] + args[2:]):
                proc = cli(*args, check=False, env=self.env)
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertIn(text, proc.stderr)
        self.assertFalse(os.path.exists(self.path("o")), "nothing is written after a refused selection")
        self.assertEqual(cli("--help").returncode, 0)
        self.assertIn(b"quornel-cli", cli("--version").stdout)

    def test_name_matching_several_entries_lists_their_offsets(self):
        data = bytearray(self.tex.data)
        # Rename demo/stripes to demo/checker (same length is not needed: overwrite and pad with NUL).
        a = self.tex.by_name("demo/checker")
        b = self.tex.by_name("demo/stripes")
        data[b["offset"] + 36:b["offset"] + 36 + len("demo/checker")] = b"demo/checker"
        twice = self.path("twice.tex")
        with open(twice, "wb") as f:
            f.write(data)
        proc = cli("export", twice, "--out", self.path("o"), "--name", "demo/checker", check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(f"offsets {a['offset']}, {b['offset']}".encode(), proc.stderr)
        self.assertFalse(os.path.exists(self.path("o")))

    def test_verbose_prints_the_status_texts(self):
        e = self.tex.by_name("demo/checker")
        proc = cli("--verbose", "export", self.tex_path, "--out", self.path("o"), "--offset", str(e["offset"]),
                   env=self.env)
        self.assertIn(b"RGBA->TGA: [1/4] Reading RGBA header in TEX file...", proc.stderr)
        self.assertIn(b"RGBA->TGA: Done! (Export successfull)", proc.stderr)

    def test_export_says_what_it_did_with_every_entry(self):
        out = self.path("said")
        os.mkdir(out)
        with open(os.path.join(out, "demo_checker.tga"), "wb") as f:
            f.write(b"the user's own file")
        # Only an unknown kind skipped: still a success, with a line naming the entry and its kind.
        proc = cli("export", self.archive, "--out", out, "--all", "--no-clobber", env=self.env)
        said = dict(l.rsplit(": ", 1) for l in proc.stdout.decode().splitlines())
        self.assertEqual(said.pop(os.path.join(out, "demo_checker.tga")), "kept")
        self.assertEqual(set(said.values()), {"new"})
        self.assertEqual(len(said), 4)
        self.assertEqual(read_bytes(os.path.join(out, "demo_checker.tga")), b"the user's own file")
        self.assertIn(b'Skipped "demo/unknown_kind" at offset 37289: its kind "DXT5" cannot be exported.',
                      proc.stderr)
        proc = cli("export", self.archive, "--out", out, "--all", env=self.env)
        said = dict(l.rsplit(": ", 1) for l in proc.stdout.decode().splitlines())
        self.assertEqual(set(said.values()), {"replaced"})
        self.assertEqual(rgba_of(os.path.join(out, "demo_checker.tga")),
                         self.tex.rgba_level1(self.tex.by_name("demo/checker")))

    def spread_into_pieces(self, data):
        """data with the demo's entries moved 300 KiB apart, so that each lies in pieces of its own once we
        write it, as the TEX file spread.tex and as the TEX of the archive we write: (path, bytes)."""
        offsets = sorted(self.tex.offsets)
        table, = struct.unpack_from("<I", data, 0)
        spread = bytearray(data[:offsets[0]])
        moved = {}
        filler = bytes((i * 7919 >> 3) & 0xFF for i in range(300 * 1024))
        for i, o in enumerate(offsets):
            spread += filler
            moved[o] = len(spread)
            spread += data[o:offsets[i + 1] if i + 1 < len(offsets) else len(data)]
        slots = list(struct.unpack_from("<2048I", data, table))
        struct.pack_into("<2048I", spread, table, *[moved.get(o, 0) for o in slots])
        spread_tex = self.path("spread.tex")
        with open(spread_tex, "wb") as f:
            f.write(spread)
        cli("update", self.archive, spread_tex, env=self.env)
        return spread_tex, spread

    def test_export_from_an_archive_written_in_pieces_gives_the_files_of_the_whole_tex(self):
        spread_tex, spread = self.spread_into_pieces(self.tex.data)

        def exported(source, name, *selection):
            out = self.path(name)
            cli("export", source, "--out", out, *selection, env=self.env)
            return {f: read_bytes(os.path.join(out, f)) for f in os.listdir(out)}

        whole = exported(spread_tex, "whole", "--all")
        self.assertEqual(len(whole), 5)
        self.assertEqual(exported(self.archive, "pieces", "--all"), whole)
        one = exported(self.archive, "one", "--name", "demo/checker")
        self.assertEqual(one, {"demo_checker.tga": whole["demo_checker.tga"]})
        # A record whose compressed CRC of a piece lies: the export inflates from the start instead.
        archive = bytearray(read_bytes(self.archive))
        at = archive.index(b"QS" + struct.pack("<H", 30 + 12 * (len(spread) // 262144 + 1)) + b"\x01\x00")
        archive[at + 4 + 30 + 12 * 1 + 8] ^= 1
        with open(self.archive, "wb") as f:
            f.write(archive)
        run(UNZIP, "-tq", self.archive)
        self.assertEqual(exported(self.archive, "lying", "--all"), whole)

    def test_export_from_an_archive_written_in_pieces_says_what_the_whole_tex_says_of_a_damaged_entry(self):
        # demo/checker's RGBA data made to run past the end: its exports run beside the others' there.
        data = bytearray(self.tex.data)
        struct.pack_into("<HH", data, self.tex.by_name("demo/checker")["offset"] + 16, 4096, 4096)
        spread_tex, _ = self.spread_into_pieces(bytes(data))

        def exported(source, name):
            out = self.path(name)
            proc = cli("export", source, "--out", out, "--all", check=False, env=self.env)
            files = {f: read_bytes(os.path.join(out, f)) for f in os.listdir(out)}
            return proc.returncode, proc.stdout.replace(out.encode(), b"OUT"), proc.stderr, files

        whole = exported(spread_tex, "whole")
        self.assertEqual(whole[0], 1)
        self.assertIn(b"runs past the end of the TEX file", whole[2])
        self.assertNotIn("demo_checker.tga", whole[3])
        self.assertEqual(len(whole[3]), 4)
        self.assertEqual(exported(self.archive, "pieces"), whole)

    def folder_lines(self, proc):
        """The folder import's lines by file name: the outcome word after the path."""
        lines = {}
        for line in proc.stdout.decode().splitlines():
            if line.startswith("Updated ") or line.startswith("Nothing to import"):
                continue
            path, rest = line.split(": ", 1)
            lines[os.path.basename(path)] = rest
        return lines

    def test_names_no_system_takes_come_back_from_their_exported_files(self):
        # The demo's names replaced in place by names of the same length (nothing else moves) that Windows
        # refuses, reads as a device or a stream, or that hold bytes outside UTF-8.
        names = {"demo/checker": (b"nul.checker ", "nul_.checker .tga"),
                 "demo/gradient_mipmapped": (b"COM1.gradient\\mipmapped", "COM1_.gradient_mipmapped.tga"),
                 "demo/stripes": (b'a*b?<>|"\t\x7fs.', "a_b_______s..dds"),
                 "demo/disc_mipmapped": (b"aux .disc_mipmapped", "aux_ .disc_mipmapped.dds"),
                 "demo/rings": (b"W\xc4NDE:ring", "W\u00c4NDE_ring.tga")}
        data = bytearray(self.tex.data)
        for offset in self.tex.offsets:
            old = self.tex.entry(offset)["name"]
            if old in names:
                new = names[old][0]
                self.assertEqual(len(new), len(old), old)
                data[offset + 36:offset + 36 + len(new)] = new
        tex = self.path("nasty.tex")
        with open(tex, "wb") as f:
            f.write(data)
        out = self.path("nasty")
        cli("export", tex, "--out", out, "--all", env=self.env)
        self.assertEqual(set(os.listdir(out)), {made for _, made in names.values()})
        def outcomes(proc):
            # The file names are UTF-8; the entry names quoted behind them are the TEX file's own bytes.
            lines = [line.split(": ", 1) for line in proc.stdout.decode(errors="replace").splitlines()
                     if not line.startswith(("Updated ", "Nothing to import"))]
            return {os.path.basename(path): rest for path, rest in lines}

        lines = outcomes(cli("import", tex, "--dir", out, env=self.env))
        self.assertEqual({v.split(" (")[0] for v in lines.values()}, {"unchanged"}, lines)
        self.assertEqual(len(lines), len(names))
        self.assertEqual(read_bytes(tex), bytes(data))
        # An edited one goes back into its entry.
        picture = os.path.join(out, "nul_.checker .tga")
        run(CONVERT, picture, "-negate", picture)
        lines = outcomes(cli("import", tex, "--dir", out, env=self.env))
        self.assertTrue(lines["nul_.checker .tga"].startswith("imported"), lines)
        self.assertEqual(sum(v.startswith("unchanged") for v in lines.values()), len(names) - 1)

    def test_folder_round_trip_imports_the_edited_pictures_only(self):
        out, pristine = self.path("all"), self.path("pristine")
        cli("export", self.archive, "--out", out, "--all", env=self.env)
        cli("export", self.archive, "--out", pristine, "--all", env=self.env)
        original = read_bytes(self.archive)
        # A whole exported folder changes nothing and does not rewrite the archive.
        proc = cli("import", self.archive, "--dir", out, env=self.env)
        self.assertEqual({v.split(" (")[0] for v in self.folder_lines(proc).values()}, {"unchanged"})
        self.assertEqual(read_bytes(self.archive), original)
        # Two edited pictures, one of the wrong size, and a file of no entry.
        run(CONVERT, os.path.join(out, "demo_checker.tga"), "-negate", os.path.join(out, "demo_checker.tga"))
        run(CONVERT, os.path.join(out, "demo_rings.tga"), "-flip", os.path.join(out, "demo_rings.tga"))
        run(CONVERT, os.path.join(out, "demo_stripes.dds"), "-resize", "50%", os.path.join(out, "demo_stripes.dds"))
        with open(os.path.join(out, "notes.txt"), "w") as f:
            f.write("not a picture")
        proc = cli("import", self.archive, "--dir", out, "--dry-run", check=False, env=self.env)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        plan = self.folder_lines(proc)
        self.assertTrue(plan["demo_checker.tga"].startswith("would be imported"))
        self.assertTrue(plan["demo_stripes.dds"].startswith("refused"), "the dry run makes the size check too")
        self.assertEqual(read_bytes(self.archive), original)
        proc = cli("import", self.archive, "--dir", out, check=False, env=self.env)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        got = {name: v.split(" (")[0] for name, v in self.folder_lines(proc).items()}
        self.assertEqual(got, {"demo_checker.tga": "imported", "demo_rings.tga": "imported",
                               "demo_stripes.dds": "refused", "demo_disc_mipmapped.dds": "unchanged",
                               "demo_gradient_mipmapped.tga": "unchanged", "notes.txt": "no matching entry"})
        self.assertIn("16x16", self.folder_lines(proc)["demo_stripes.dds"])
        run(UNZIP, "-tq", self.archive)
        # Exported again: the edited pictures come back as imported, the refused entry as it was.
        again = self.path("again")
        cli("export", self.archive, "--out", again, "--all", env=self.env)
        self.assertEqual(rgba_of(os.path.join(again, "demo_checker.tga")), rgba_of(os.path.join(out, "demo_checker.tga")))
        self.assertEqual(rgba_of(os.path.join(again, "demo_rings.tga")), rgba_of(os.path.join(out, "demo_rings.tga")))
        for name in ("demo_stripes.dds", "demo_disc_mipmapped.dds", "demo_gradient_mipmapped.tga"):
            self.assertEqual(read_bytes(os.path.join(again, name)), read_bytes(os.path.join(pristine, name)), name)
        # The first change kept the original beside the archive; the way back, one entry and then all of it.
        self.assertEqual(read_bytes(self.archive + ".orig"), original)
        proc = cli("restore", "--entry", "demo/checker", self.archive, env=self.env)
        self.assertIn(b'Restored "demo/checker"', proc.stdout)
        run(UNZIP, "-tq", self.archive)
        back = self.path("back")
        cli("export", self.archive, "--out", back, "--all", env=self.env)
        self.assertEqual(read_bytes(os.path.join(back, "demo_checker.tga")),
                         read_bytes(os.path.join(pristine, "demo_checker.tga")))
        self.assertEqual(rgba_of(os.path.join(back, "demo_rings.tga")), rgba_of(os.path.join(out, "demo_rings.tga")))
        self.assertEqual(read_bytes(self.archive + ".orig"), original, "later changes keep the first original")
        proc = cli("restore", self.archive, env=self.env)
        self.assertIn(b"Restored", proc.stdout)
        self.assertEqual(read_bytes(self.archive), original)
        self.assertEqual(sorted(os.listdir(self.dir)), ["again", "all", "back", "demo01.zip", "demo01.zip.orig",
                                                         "pristine", "tmp", "x"])

    def test_dry_run_refuses_what_the_import_refuses_and_changes_nothing(self):
        out = self.path("plan")
        cli("export", self.archive, "--out", out, "--all", "--format", "png", env=self.env)
        checker, rings = os.path.join(out, "demo_checker.png"), os.path.join(out, "demo_rings.png")
        run(CONVERT, checker, "-resize", "50%", checker)
        run(CONVERT, rings, "-flip", rings)
        for target in (self.archive, self.tex_path):
            with self.subTest(target=os.path.basename(target)):
                before = read_bytes(target)
                proc = cli("import", target, "--dir", out, "--dry-run", check=False, env=self.env)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                lines = self.folder_lines(proc)
                self.assertTrue(lines["demo_checker.png"].startswith("refused"), lines)
                self.assertIn("Wrong picture size 16x8 [should be 32x16]", lines["demo_checker.png"])
                self.assertTrue(lines["demo_rings.png"].startswith("would be imported"), lines)
                self.assertEqual(read_bytes(target), before)
                self.assertFalse(os.path.exists(self.archive + ".orig"))

    def test_export_refuses_a_read_only_target_and_keeps_a_replaced_ones_mode(self):
        out = self.path("out")
        os.mkdir(out)
        kept, shared = os.path.join(out, "demo_checker.tga"), os.path.join(out, "demo_gradient_mipmapped.tga")
        for path, mode in ((kept, 0o444), (shared, 0o660)):
            with open(path, "wb") as f:
                f.write(b"an earlier export")
            os.chmod(path, mode)
        proc = cli("export", self.archive, "--out", out, "--name", "demo/checker", check=False, env=self.env)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        # Under wine the path comes as wine spells it (Z:/...\name).
        self.assertIn(b"Error: Cannot create file" if os.environ.get("QUORNEL_UNDER_WINE") else
                      f'Error: Cannot create file "{kept}". Permission denied'.encode(), proc.stderr)
        self.assertEqual(read_bytes(kept), b"an earlier export")
        proc = cli("export", self.archive, "--out", out, "--name", "demo/gradient_mipmapped", env=self.env)
        self.assertEqual(proc.stdout.decode(), f"{shared}: replaced\n")
        self.assertEqual(rgba_of(shared)[:16], self.tex.rgba_level1(self.tex.by_name("demo/gradient_mipmapped"))[:16])
        if not os.environ.get("QUORNEL_UNDER_WINE"):  # Windows keeps no mode beyond the read-only attribute
            self.assertEqual(os.stat(shared).st_mode & 0o777, 0o660)
        self.assertEqual(sorted(os.listdir(out)), ["demo_checker.tga", "demo_gradient_mipmapped.tga"])

    @unittest.skipUnless(hasattr(os, "mkfifo"), "no named pipes here")
    def test_a_pipe_under_an_archive_or_tex_name_is_refused_at_once(self):
        # No program ever writes these pipes: a command that opens one to read waits for good.
        pipe_zip, pipe_tex = self.path("pipe01.zip"), self.path("pipe01.tex")
        os.mkfifo(pipe_zip)
        os.mkfifo(pipe_tex)
        out = self.path("out")
        cli("export", self.archive, "--out", out, "--name", "demo/checker", env=self.env)
        picture = os.path.join(out, "demo_checker.tga")
        for pipe in (pipe_zip, pipe_tex):
            for args in (("list", pipe), ("export", pipe, "--out", out, "--all"),
                         ("import", pipe, "--name", "demo/checker", "--file", picture),
                         ("import", pipe, "--dir", out), ("edit", pipe, "--name", "demo/checker")):
                with self.subTest(args=args):
                    proc = run(CLI, *args, check=False, env=self.env, timeout=30)
                    self.assertEqual(proc.returncode, 1, proc.stderr)
                    if os.environ.get("QUORNEL_UNDER_WINE"):
                        continue  # wine shows a Linux pipe as no file at all: "File not found"
                    self.assertIn(f'Cannot open file "{pipe}". It is a pipe, a device or a socket, not a regular '
                                  'file.'.encode(), proc.stderr)

    def test_restore_brings_back_an_archive_that_is_gone(self):
        original = read_bytes(self.archive)
        cli("update", self.archive, self.tex_path, env=self.env)
        os.remove(self.archive)
        proc = cli("restore", self.archive, env=self.env)
        self.assertIn(b"Restored", proc.stdout)
        self.assertEqual(read_bytes(self.archive), original)

    def test_restore_without_a_kept_original_says_so(self):
        proc = cli("restore", self.archive, check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"No original of", proc.stderr)
        proc = cli("restore", "--entry", "demo/checker", self.archive, check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"No original of", proc.stderr)
        # A TEX file has no kept original, even beside a file of that name.
        shutil.copy(self.tex_path, self.tex_path + ".orig")
        for args in (("restore", self.tex_path), ("restore", "--entry", "demo/checker", self.tex_path)):
            proc = cli(*args, check=False, env=self.env)
            self.assertEqual(proc.returncode, 1)
            self.assertIn(b"Error: Not a resource archive:", proc.stderr)

    def test_restore_of_an_entry_whose_name_is_taken_twice_goes_by_offset(self):
        data = bytearray(self.tex.data)
        stripes = self.tex.by_name("demo/stripes")
        data[stripes["offset"] + 36:stripes["offset"] + 48] = b"demo/checker"
        twice = self.path("twice.tex")
        with open(twice, "wb") as f:
            f.write(data)
        cli("update", self.archive, twice, env=self.env)
        # The archive of two entries of one name is the original to come back to.
        os.remove(self.archive + ".orig")
        tex_name = os.path.basename(self.tex_path)
        first = zipfile.ZipFile(self.archive).read(tex_name)
        data[stripes["payload"] + 10] ^= 0xFF
        with open(twice, "wb") as f:
            f.write(data)
        cli("update", self.archive, twice, env=self.env)
        changed = read_bytes(self.archive)
        proc = cli("restore", "--entry", "demo/checker", self.archive, check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"choose one with --offset", proc.stderr)
        self.assertEqual(read_bytes(self.archive), changed)
        proc = cli("restore", "--offset", str(stripes["offset"]), self.archive, env=self.env)
        self.assertIn(b'Restored "demo/checker"', proc.stdout)
        run(UNZIP, "-tq", self.archive)
        self.assertEqual(zipfile.ZipFile(self.archive).read(tex_name), first)

    def test_restore_of_an_entry_takes_its_walked_payload_not_its_size_field(self):
        checker = self.tex.by_name("demo/checker")
        after = [o for o in self.tex.offsets if o > checker["offset"]]
        self.assertTrue(after, "an entry lies behind demo/checker")
        behind = self.tex.entry(min(after))
        tex_name = os.path.basename(self.tex_path)
        crafted = self.path("crafted.tex")
        for size, why in ((0, "a Size of 0"), (behind["payload"] + 20 - checker["payload"],
                                               "a Size running into the next entry's pixels")):
            with self.subTest(why):
                data = bytearray(self.tex.data)
                struct.pack_into("<I", data, checker["offset"], size)
                with open(crafted, "wb") as f:
                    f.write(data)
                cli("update", self.archive, crafted, env=self.env)
                os.remove(self.archive + ".orig")  # this archive is the original to come back to
                # Both entries changed; only demo/checker comes back.
                data[checker["payload"] + 10] ^= 0xFF
                data[behind["payload"] + 10] ^= 0xFF
                with open(crafted, "wb") as f:
                    f.write(data)
                cli("update", self.archive, crafted, env=self.env)
                proc = cli("restore", "--entry", "demo/checker", self.archive, env=self.env)
                self.assertIn(b'Restored "demo/checker"', proc.stdout)
                data[checker["payload"] + 10] ^= 0xFF
                self.assertEqual(zipfile.ZipFile(self.archive).read(tex_name), bytes(data))
                os.remove(self.archive + ".orig")

    def edit_session(self, editor, *args, env_extra=None):
        """Runs edit on demo/checker with the editor command, its standard output going to a file the editor
        reads to know what the program has taken. Returns the finished process and that output."""
        log = self.path("edit.log")
        with open(log, "wb") as f:
            proc = subprocess.run((CLI, "edit", self.archive, "--name", "demo/checker", "--editor", editor, *args),
                                  stdout=f, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                  env=dict(self.env, EDIT_LOG=log, **(env_extra or {})))
        return proc, read_bytes(log).decode()

    @unittest.skipIf(os.environ.get("QUORNEL_UNDER_WINE"), "the editor is a POSIX shell command")
    def test_edit_takes_every_save_and_commits_once_at_the_end(self):
        original = read_bytes(self.archive)
        bad, good = self.picture("bad.png", 16, 16), self.picture("good.png", 32, 16)
        seen = self.path("seen")
        # The editor saves a picture of the wrong size, then a good one, each once the program has said what
        # it made of the one before; then it notes what the archive looked like and exits.
        editor = self.path("editor.py")
        with open(editor, "w") as f:
            f.write(f"""import os, shutil, sys, time
def wait_for(text):
    for _ in range(1200):
        if text in open(os.environ["EDIT_LOG"]).read():
            return
        time.sleep(0.05)
    sys.exit(3)
shutil.copyfile({bad!r}, sys.argv[1])
wait_for(": refused")
shutil.copyfile({good!r}, sys.argv[1])
wait_for(": imported")
with open({seen!r}, "wb") as f:
    f.write(open({self.archive!r}, "rb").read() if not os.path.exists({self.archive + ".orig"!r}) else b"orig")
""")
        proc, out = self.edit_session(f"{shlex.quote(sys.executable)} {shlex.quote(editor)}")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        said = [l.rsplit(": ", 1)[-1].split(" (")[0] for l in out.splitlines() if ".png: " in l]
        self.assertEqual(said, ["refused", "imported"])
        self.assertIn(b"Error: Wrong picture size 16x16 [should be 32x16]", proc.stderr)
        self.assertEqual(read_bytes(seen), original, "a save is never committed on its own")
        self.assertEqual(out.splitlines()[-1], "Updated " + self.archive)
        run(UNZIP, "-tq", self.archive)
        tex = Tex(zipfile.ZipFile(self.archive).read("demo01.tex"))
        self.assertEqual(visible(tex.rgba_level1(tex.by_name("demo/checker"))), visible(pillow_rgba(good)))
        self.assertEqual(read_bytes(self.archive + ".orig"), original, "the one commit kept the original")

    @unittest.skipIf(os.environ.get("QUORNEL_UNDER_WINE"), "the editor is a POSIX shell command")
    def test_edit_that_puts_nothing_in_changes_nothing(self):
        original = read_bytes(self.archive)
        bad = self.picture("bad.png", 16, 16)
        cases = [
            # (editor, exit code, text on standard error)
            ("true", 0, b""),
            ("touch", 0, b""),  # saved without a change
            ("false", 1, b'Error: The editor "false" ended with exit code 1; nothing was imported.'),
            # The only save, refused as the editor ends: the last save did not go in.
            (f"cp {shlex.quote(bad)}", 1, b"Error: Wrong picture size 16x16 [should be 32x16]"),
        ]
        for editor, code, text in cases:
            with self.subTest(editor=editor):
                proc, out = self.edit_session(editor)
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertIn(text, proc.stderr)
                if b"editor" not in text:
                    self.assertEqual(out.splitlines()[-1], f"Nothing imported: {self.archive} was not changed.")
                self.assertEqual(read_bytes(self.archive), original)
                self.assertFalse(os.path.exists(self.archive + ".orig"))

    @unittest.skipIf(os.environ.get("QUORNEL_UNDER_WINE"), "the editor is a POSIX shell command")
    def test_editor_named_by_its_path_starts_whatever_the_path_holds(self):
        # A program's path as it stands, spaces and a quote in it, is run as that program.
        good = self.picture("good.png", 32, 16)
        folder = self.path("my editor's")
        os.mkdir(folder)
        editor = os.path.join(folder, "ed it")
        with open(editor, "w") as f:
            f.write(f"#!/bin/sh\ncp {shlex.quote(good)} \"$1\"\n")
        os.chmod(editor, 0o755)
        proc, out = self.edit_session(editor)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(out.splitlines()[-1], "Updated " + self.archive)

    @unittest.skipIf(os.environ.get("QUORNEL_UNDER_WINE"), "a file-size limit would stop wine itself")
    def test_import_failing_half_written_leaves_the_entry_as_it_was(self):
        # Writes past a point inside demo/disc_mipmapped's texels fail as on a full disk: each import has
        # written the levels before that point when it fails, and these must be put back.
        import resource

        e = self.tex.by_name("demo/disc_mipmapped")
        cut = e["payload"] + 600

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (cut, cut))

        folder = self.path("folder")
        os.mkdir(folder)
        good = os.path.join(folder, "demo_disc_mipmapped.png")
        run(CONVERT, "-size", "64x64", "plasma:fractal", "-seed", "3", good)
        cases = [
            # (command, what it says of the entry on standard output)
            (("edit", "--name", "demo/disc_mipmapped", "--editor", f"cp {shlex.quote(good)}"), b".png: refused"),
            (("import", "--name", "demo/disc_mipmapped", "--file", good), b""),
            (("import", "--dir", folder), b"demo_disc_mipmapped.png: refused"),
        ]
        before = read_bytes(self.tex_path)
        for args, said in cases:
            with self.subTest(command=" ".join(args[:2])):
                proc = subprocess.run((CLI, args[0], self.tex_path) + args[1:], capture_output=True, env=self.env,
                                      preexec_fn=limit, stdin=subprocess.DEVNULL)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertIn(b"Cannot write to file", proc.stderr + proc.stdout)
                self.assertIn(said, proc.stdout)
                self.assertTrue(read_bytes(self.tex_path) == before, "the entry was left half written")

    @unittest.skipIf(os.environ.get("QUORNEL_UNDER_WINE"), "SIGINT does not reach a program under wine")
    def test_edit_ended_by_ctrl_c_commits(self):
        good = self.picture("good.png", 32, 16)
        # A closed terminal (SIGHUP) ends editing as Ctrl+C does.
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                original = read_bytes(self.archive)
                proc = subprocess.Popen((CLI, "edit", self.archive, "--name", "demo/checker"), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=self.env)
                try:
                    exported = proc.stdout.readline().decode().rstrip("\n")
                    self.assertTrue(exported.startswith('Exported "demo/checker" at offset '), exported)
                    picture = exported.split(" to ", 1)[1]
                    self.assertIn("press Ctrl+C to end", proc.stdout.readline().decode())
                    shutil.copyfile(good, picture)
                    self.assertIn(": imported", proc.stdout.readline().decode())
                    self.assertEqual(read_bytes(self.archive), original)
                    proc.send_signal(sig)
                    rest, err = proc.communicate(timeout=120)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(proc.returncode, 0, err)
                self.assertEqual(rest.decode(), f"Updated {self.archive}\n")
                self.assertTrue(self.checker_holds(good))
                self.assertEqual(read_bytes(self.archive + ".orig"), original)
                with open(self.archive, "wb") as f:
                    f.write(original)

    def checker_holds(self, picture):
        tex = Tex(zipfile.ZipFile(self.archive).read("demo01.tex"))
        return visible(tex.rgba_level1(tex.by_name("demo/checker"))) == visible(pillow_rgba(picture))

    @unittest.skipIf(os.environ.get("QUORNEL_UNDER_WINE"), "the editor is a POSIX shell command")
    def test_edit_keeps_what_the_editor_wrote_when_the_archive_does_not_take_it(self):
        probe = self.path("probe")
        open(probe, "wb").close()
        if shutil.which("chattr") is None or run("chattr", "+i", probe, check=False).returncode != 0:
            self.skipTest("no immutable files here (chattr +i needs root on ext4)")
        run("chattr", "-i", probe)
        good = self.picture("good.png", 32, 16)
        beside = self.archive + ".edits"
        data = self.path("data")
        os.mkdir(data)  # made before its folder is made read-only
        cases = [
            # (what happens once the save went in, exit code, folder of the kept files)
            ("nothing", 0, beside),  # committed: only the editor's own file is kept
            ("chattr +i ARCHIVE", 1, beside),  # an archive that cannot be replaced
            ("chattr +i FOLDER", 1, os.path.join(data, "quornel", "demo01.zip.edits")),  # nor written beside
            ("touch -d 2001-01-01 ARCHIVE", 1, beside),  # changed by another program meanwhile
        ]
        for action, code, kept in cases:
            with self.subTest(action=action):
                command = action.replace("ARCHIVE", shlex.quote(self.archive)).replace("FOLDER", shlex.quote(self.dir))
                editor = self.path("editor.sh")
                with open(editor, "w") as f:
                    f.write(f"""#!/bin/sh
cp {shlex.quote(good)} "$1"
printf layers > "${{1%.png}}.xcf"
for i in $(seq 1200); do grep -q ': imported' "$EDIT_LOG" && break; sleep 0.05; done
[ {shlex.quote(action)} = nothing ] || {command}
""")
                os.chmod(editor, 0o755)
                before = read_bytes(self.archive)
                try:
                    proc, out = self.edit_session(editor, env_extra={"XDG_DATA_HOME": data})
                finally:
                    run("chattr", "-i", self.archive, self.dir, check=False)
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertEqual(sorted(os.listdir(kept)), ["demo_checker.xcf"] if code == 0 else
                                 ["demo_checker.png", "demo_checker.xcf"])
                self.assertEqual(read_bytes(os.path.join(kept, "demo_checker.xcf")), b"layers")
                self.assertIn(f"Kept the editor's other files in {kept}: demo_checker.xcf", out)
                if code == 0:
                    self.assertTrue(self.checker_holds(good))
                else:
                    self.assertIn(b"Error: ", proc.stderr)
                    self.assertEqual(read_bytes(self.archive), before, "a refused commit changed the archive")
                    # The message names the command that brings the save in.
                    line = next(l for l in out.splitlines() if l.startswith("Kept the save"))
                    self.assertEqual(read_bytes(os.path.join(kept, "demo_checker.png")), read_bytes(good))
                    later = shlex.split(line.split("import it later with: ", 1)[1])
                    self.assertEqual(later[:2], ["quornel-cli", "import"])
                    cli(*later[1:], env=self.env)
                    self.assertTrue(self.checker_holds(good))
                shutil.rmtree(kept)
                with open(self.archive, "wb") as f:
                    f.write(before)

    @unittest.skipIf(os.environ.get("QUORNEL_UNDER_WINE"), "SIGKILL does not reach a program under wine")
    def test_tidying_after_a_killed_edit_leaves_the_folder_of_a_save(self):
        good = self.picture("good.png", 32, 16)
        for saved in (False, True):
            with self.subTest(saved=saved):
                proc = subprocess.Popen((CLI, "edit", self.archive, "--name", "demo/checker"),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                        env=self.env)
                try:
                    picture = proc.stdout.readline().decode().rstrip("\n").split(" to ", 1)[1]
                    proc.stdout.readline()
                    if saved:
                        shutil.copyfile(good, picture)
                        self.assertIn(": imported", proc.stdout.readline().decode())
                finally:
                    proc.kill()
                    proc.wait()
                    proc.stdout.close()
                # Any later run that reads an archive tidies the folders of runs that are gone.
                cli("list", self.archive, env=self.env)
                self.assertEqual(os.path.exists(picture), saved)
                if saved:
                    self.assertEqual(read_bytes(picture), read_bytes(good))
                    self.assertEqual(os.listdir(self.tmp), [os.path.basename(os.path.dirname(picture))])
                    # The next edit moves it beside the archive and says so.
                    proc = cli("edit", self.archive, "--name", "demo/checker", "--editor", "true", env=self.env)
                    kept = self.archive + ".edits"
                    self.assertIn(f"An edit of {self.archive} that was ended before it finished left work; kept in "
                                  f"{kept}: demo_checker.png", proc.stdout.decode())
                    self.assertEqual(read_bytes(os.path.join(kept, "demo_checker.png")), read_bytes(good))
                    self.assertEqual(os.listdir(self.tmp), [])
                    shutil.rmtree(kept)

    @unittest.skipIf(os.environ.get("QUORNEL_UNDER_WINE"), "the editor is a POSIX shell command")
    def test_edit_refuses_a_huge_save_without_reading_it(self):
        # A sparse save of 3 GiB: refused by its size, never held in memory.
        log = self.path("edit.log")
        with open(log, "wb") as f:
            proc = subprocess.Popen((CLI, "edit", self.archive, "--name", "demo/checker", "--editor",
                                     "truncate -s 3G"), stdout=f, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                    env=self.env)
            err = proc.stderr.read()
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn(b"bytes; picture files up to 2 GiB are read.", err)
        self.assertLess(usage.ru_maxrss * 1024, 1 << 30, "the save was read into memory")
        shutil.rmtree(self.archive + ".edits")


def as_given(path):
    """A path as the program says it back inside a line: under wine as scripts/windows hands it over."""
    return "Z:" + path if os.environ.get("QUORNEL_UNDER_WINE") else path


class HabitsTest(unittest.TestCase):
    """The command line as a terminal's habits expect it: short options, patterns, several archives, a
    mistyped command and a misnamed picture told what is wrong."""

    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    path = CliTest.path
    folder_lines = CliTest.folder_lines

    def test_short_out_format_in_any_case_patterns_and_several_archives(self):
        other = self.path("b", "demo01.zip")
        os.mkdir(self.path("b"))
        shutil.copy(self.archive, other)
        out = self.path("o")
        proc = cli("export", self.archive, other, "-o", out, "--format", "PNG", "--name", "demo/c*",
                   "--name", "demo/s*", env=self.env)
        first = os.path.join(out, "demo01")
        second = os.path.join(out, "demo01~2")
        self.assertEqual(proc.stdout.decode(), f"{self.archive}:\n"
                         f"{first}/demo_checker.png: new\n{first}/demo_stripes.png: new\n\n{other}:\n"
                         f"{second}/demo_checker.png: new\n{second}/demo_stripes.png: new\n")
        self.assertEqual(proc.stderr, b"")
        with Image.open(os.path.join(second, "demo_stripes.png")) as im:
            self.assertEqual(im.format, "PNG")
        # A pattern matching nothing is refused before anything is written.
        proc = cli("export", self.archive, "-o", self.path("none"), "--name", "wall/*", check=False, env=self.env)
        self.assertEqual((proc.returncode, proc.stderr), (1, b'Error: No entry matches "wall/*".\n'))
        self.assertFalse(os.path.exists(self.path("none")))

        missing = self.path("missing.zip")
        proc = cli("list", self.archive, missing, self.tex_path, "--types", "PALN", check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode(), f"Error: File not found: {as_given(missing)}\n")
        sections = proc.stdout.decode().split("\n\n")
        self.assertEqual([s.splitlines()[0] for s in sections], [f"{self.archive}:", f"{self.tex_path}:"])
        self.assertEqual([[l.split("\t")[2] for l in s.splitlines()[2:]] for s in sections],
                         [["PALN", "DXT5"], ["PALN", "DXT5"]])
        proc = cli("list", self.archive, other, "--json", env=self.env)
        self.assertEqual(proc.stderr, b"")
        listed = json.loads(proc.stdout)
        self.assertEqual([c["container"] for c in listed], [as_given(self.archive), as_given(other)])
        self.assertEqual([len(c["entries"]) for c in listed], [6, 6])

    def test_kinds_left_out_by_types_are_not_skipped(self):
        proc = cli("export", self.archive, "-o", self.path("o"), "--all", "--types", "rgba", env=self.env)
        self.assertEqual(proc.stderr, b"")
        self.assertEqual(sorted(os.listdir(self.path("o"))), ["demo_checker.tga", "demo_gradient_mipmapped.tga"])
        # Asked for by its name, the entry of an unknown kind is still refused.
        e = self.tex.by_name("demo/unknown_kind")
        proc = cli("export", self.archive, "-o", self.path("o"), "--name", "demo/unknown_kind", "--types", "RGBA",
                   check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(f'offset {e["offset"]} is of kind "DXT5"'.encode(), proc.stderr)

    def test_wrong_commands_say_what_to_type(self):
        cases = [
            (("lst", self.archive), 'unknown command "lst"; did you mean "list"?\n'),
            (("--verbose", "exprot", self.archive), 'unknown command "exprot"; did you mean "export"?\n'),
            (("frobnicate",), 'unknown command "frobnicate"; the commands are list, export, import, edit, '
                              'extract, update, restore, find, demo\n'),
            (("import", self.archive, "--name", "demo/checker", "--file", "a.tga", "--dir", self.dir),
             "import: use one of --file or --dir, not both\n"),
            (("import", self.archive, "--name", "demo/checker", "--file", "a.tga", "--recursive"),
             "import: --recursive needs --dir\n"),
        ]
        for args, text in cases:
            with self.subTest(args=args[:2]):
                proc = cli(*args, check=False, env=self.env)
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(proc.stdout, b"")
                self.assertTrue(proc.stderr.decode().startswith(text), proc.stderr)

    def test_recursive_folder_import_takes_subfolders_and_refuses_a_name_found_twice(self):
        out = self.path("all")
        cli("export", self.archive, "-o", out, "--all", env=self.env)
        original = read_bytes(self.archive)
        for sub in ("a", "b/c"):
            os.makedirs(self.path("edits", sub))
        run(CONVERT, os.path.join(out, "demo_checker.tga"), "-negate", self.path("edits", "a", "demo_checker.tga"))
        run(CONVERT, os.path.join(out, "demo_checker.tga"), "-flip", self.path("edits", "b", "c", "demo_checker.tga"))
        run(CONVERT, os.path.join(out, "demo_rings.tga"), "-negate", self.path("edits", "b", "demo_rings.tga"))
        # Without --recursive the subfolders are not looked in.
        proc = cli("import", self.archive, "--dir", self.path("edits"), env=self.env)
        self.assertEqual(self.folder_lines(proc), {})
        self.assertEqual(read_bytes(self.archive), original)
        proc = cli("import", self.archive, "--dir", self.path("edits"), "--recursive", check=False, env=self.env)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        lines = proc.stdout.decode().splitlines()
        self.assertEqual([l.split(" (")[0] for l in lines[:3]],
                         [self.path("edits", "a", "demo_checker.tga") + ": imported",
                          self.path("edits", "b", "demo_rings.tga") + ": imported",
                          self.path("edits", "b", "c", "demo_checker.tga") + ": refused"])
        self.assertEqual(lines[3], f"Updated {as_given(self.archive)}")
        again = self.path("again")
        cli("export", self.archive, "-o", again, "--name", "demo/checker", env=self.env)
        self.assertEqual(rgba_of(os.path.join(again, "demo_checker.tga")),
                         rgba_of(self.path("edits", "a", "demo_checker.tga")))

    def test_a_file_named_for_another_format_is_told_what_it_holds(self):
        png = self.path("png")
        cli("export", self.archive, "-o", png, "--name", "demo/checker", "--format", "png", env=self.env)
        webp = self.path("checker.webp")
        shutil.copy(os.path.join(png, "demo_checker.png"), webp)
        notes = self.path("notes")
        with open(notes, "w") as f:
            f.write("These are my notes on the checker texture.\n")
        original = read_bytes(self.archive)
        cases = [
            ("demo/checker", webp,
             '"checker.webp" holds a PNG picture, not what its name says: named "checker.png", it is imported '
             "as one."),
            ("demo/stripes", notes,
             '"notes" holds text, which is not a picture Quornel reads: PNG, PSD, BMP, JPEG, Targa, DDS.'),
        ]
        for entry, picture, text in cases:
            with self.subTest(entry=entry):
                proc = cli("import", self.archive, "--name", entry, "--file", picture, check=False, env=self.env)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stderr.decode(), f"Error: {text}\n")
                self.assertEqual(read_bytes(self.archive), original)
                self.assertFalse(os.path.exists(self.archive + ".orig"))


    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_manual_pages_name_every_command_and_option_within_80_columns(self):
        docs = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
        pages = {}
        for name in ("quornel.1", "quornel-cli.1"):
            page = self.path(name)
            with open(os.path.join(docs, name)) as f, open(page, "w") as out:
                out.write(f.read().replace("@VERSION@", "0"))
            proc = run("man", "--warnings", "-l", page, env=dict(self.env, MANWIDTH="80", MAN_KEEP_FORMATTING=""))
            text = proc.stdout.decode()
            self.assertEqual(proc.stderr, b"", name)
            self.assertEqual([l for l in text.splitlines() if len(l) > 80], [], name)
            for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXAMPLES"):
                self.assertIn("\n" + section + "\n", text, name)
            pages[name] = text
        commands = [l.split()[0] for l in cli("--help").stdout.decode().split("Subcommands:\n")[1].splitlines() if l]
        self.assertIn("export", commands)
        for command in commands:
            self.assertTrue(f"\n       {command}" in pages["quornel-cli.1"], f"{command} is not in quornel-cli(1)")
            usage = cli(command, "--help").stdout.decode().split("Options:\n")[1]
            for line in usage.splitlines():
                option = line.split()[0].split(",")[-1] if line.startswith("  -") else None
                if option:
                    with self.subTest(command=command, option=option):
                        self.assertTrue(option in pages["quornel-cli.1"], f"{option} is not in quornel-cli(1)")


class FindTest(unittest.TestCase):
    """find over a game folder: every resource archive below it, the damaged ones named, the catalogues
    kept in the user's cache folder between runs."""

    path = CliTest.path

    def setUp(self):
        CliTest.setUp(self)
        self.env["XDG_CACHE_HOME"] = self.path("cache")
        self.game = self.path("game")
        os.makedirs(self.path("game", "sub"))
        os.makedirs(self.path("elsewhere"))
        shutil.copy(self.archive, self.path("game", "demo01.zip"))
        shutil.copy(self.archive, self.path("game", "sub", "DEMO01.ZIP"))
        shutil.copy(self.archive, self.path("elsewhere", "demo01.zip"))
        if not os.environ.get("QUORNEL_UNDER_WINE"):  # wine shows a Linux link as the folder itself
            os.symlink(self.path("elsewhere"), self.path("game", "linked"))  # never followed into
        shutil.rmtree(self.catalogue_folder(), ignore_errors=True)

    def tearDown(self):
        CliTest.tearDown(self)

    def find(self, *args, code=0):
        proc = cli("find", self.game, *args, check=False, env=self.env)
        self.assertEqual(proc.returncode, code, proc.stderr.decode())
        return proc

    def catalogue_folder(self):
        if os.environ.get("QUORNEL_UNDER_WINE"):
            # wine gives the program the prefix's %LOCALAPPDATA%, whatever the environment says.
            return os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", getpass.getuser(), "AppData",
                                "Local", "quornel", "cache", "catalogues")
        return self.path("cache", "quornel", "catalogues")

    def cached_catalogues(self):
        folder = self.catalogue_folder()
        return sorted(os.path.join(folder, n) for n in os.listdir(folder))

    @staticmethod
    def linux_form(text):
        """text with a path wine printed ("Z:/tmp/game\\x.zip") in its Linux form."""
        return re.sub(r"Z:(\S*)", lambda m: m.group(1).replace("\\", "/"), text)

    def errors(self, proc):
        return [self.linux_form(line) for line in proc.stderr.decode().splitlines()]

    def test_every_archive_below_the_folder_and_a_damaged_one_among_them(self):
        with open(self.path("game", "broken.zip"), "wb") as f:
            f.write(b"PK\3\4 not really")
        cut = read_bytes(self.archive)
        with open(self.path("game", "sub", "cut.zip"), "wb") as f:
            f.write(cut[:len(cut) // 2])
        with zipfile.ZipFile(self.path("game", "tools.zip"), "w") as z:  # a ZIP of other names: passed over
            z.writestr("editor.exe", b"MZ")
        proc = self.find("demo/[cs]*")
        game, sub = self.game, self.path("game", "sub")
        checker = self.tex.by_name("demo/checker")["offset"]
        stripes = self.tex.by_name("demo/stripes")["offset"]
        expected = "".join(f"{a}: {checker} demo/checker RGBA 2052 32x16\n{a}: {stripes} demo/stripes DXT3 1028 32x32\n"
                           for a in (f"{game}/demo01.zip", f"{sub}/DEMO01.ZIP"))
        self.assertEqual(proc.stdout.decode(), expected)
        errors = self.errors(proc)
        self.assertEqual([e.split(": ", 2)[1] for e in errors], [f"{game}/broken.zip", f"{sub}/cut.zip"])
        self.assertTrue(all(e.startswith("Error: ") for e in errors), errors)
        # JSON: list's rows with the archive; the kinds narrowed by --types leave the unknown one out.
        hits = json.loads(self.find("*", "--json", "--types", "dxt1,DXT3").stdout)
        self.assertEqual([(self.linux_form(h["archive"]), h["name"]) for h in hits],
                         [(f"{a}", n) for a in (f"{game}/demo01.zip", f"{sub}/DEMO01.ZIP")
                          for n in ("demo/disc_mipmapped", "demo/stripes")])
        self.assertEqual(set(hits[0]), {"archive", "offset", "name", "type", "size", "index", "description",
                                        "width", "height", "mipCount"})
        # Nothing matched: 1 when every archive was read, 3 when one could not be.
        self.assertEqual(self.find("walls/*", code=3).stdout, b"")
        os.remove(self.path("game", "broken.zip"))
        os.remove(self.path("game", "sub", "cut.zip"))
        self.assertEqual(self.find("walls/*", code=1).stderr, b"")
        proc = cli("find", self.path("nowhere"), "*", check=False, env=self.env)
        self.assertEqual((proc.returncode, self.errors(proc)), (3, [f"Error: Folder not found: {self.path('nowhere')}"]))
        self.assertEqual(self.find("*", "--types", "DXT9", code=2).stdout, b"")

    def test_a_second_find_takes_the_cache_and_a_changed_archive_is_read_again(self):
        first = self.find("*", "--verbose")
        self.assertIn(b"(0 catalogues from the cache, 0 unreadable)", first.stderr)
        self.assertEqual(len(self.cached_catalogues()), 2)
        # The TEX entry's compressed bytes spoilt, the directory, size and time left as they were: the
        # second find reads no byte of the entry, so it sees nothing amiss.
        archive = self.path("game", "demo01.zip")
        with zipfile.ZipFile(archive) as z:
            info = z.infolist()[0]
        stat = os.stat(archive)
        with open(archive, "r+b") as f:
            f.seek(info.header_offset + 26)
            name_length, extra_length = struct.unpack("<HH", f.read(4))
            f.seek(info.header_offset + 30 + name_length + extra_length)
            f.write(b"\xff" * min(64, info.compress_size))
        os.utime(archive, ns=(stat.st_atime_ns, stat.st_mtime_ns))
        second = self.find("*", "--verbose")
        self.assertEqual(second.stdout, first.stdout)
        self.assertIn(b"(2 catalogues from the cache, 0 unreadable)", second.stderr)
        # Another modification time is another archive: read again, and now found damaged.
        os.utime(archive, ns=(stat.st_atime_ns, stat.st_mtime_ns + 10**9))
        third = self.find("*", "--verbose")
        self.assertEqual(self.errors(third)[0].split(": ", 2)[:2], ["Error", archive])
        self.assertIn(b"(1 catalogues from the cache, 1 unreadable)", third.stderr)

    def test_a_damaged_cache_file_is_read_past_and_written_again(self):
        first = self.find("demo/*")
        for cached in self.cached_catalogues():
            with open(cached, "wb") as f:
                f.write(b"QCAT\1\0\0\0 cut short")
        again = self.find("demo/*", "--verbose")
        self.assertEqual(again.stdout, first.stdout)
        self.assertIn(b"(0 catalogues from the cache, 0 unreadable)", again.stderr)
        self.assertTrue(all(read_bytes(c).startswith(b"QCAT") and len(read_bytes(c)) > 100
                            for c in self.cached_catalogues()))
        self.assertIn(b"(2 catalogues from the cache", self.find("demo/*", "--verbose").stderr)


class ModTest(unittest.TestCase):
    """Mods: the changed entries of an archive, shared without the game's files, applied and removed."""

    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    path = CliTest.path

    def edited(self, name, flips, base=None, at=9):
        """A TEX (base, or the demo archive's) with a byte of each named entry's payload flipped, as a file."""
        data = bytearray(base or read_bytes(self.tex_path))
        for entry in flips:
            data[self.tex.by_name(entry)["payload"] + at] ^= 0x5A
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def fresh_copy(self, name):
        """A copy of the demo archive as it came, under its own name in a folder of its own."""
        folder = self.path(name)
        os.mkdir(folder)
        target = os.path.join(folder, "demo01.zip")
        shutil.copy(self.archive, target)
        return target

    def tex_of(self, archive):
        return zipfile.ZipFile(archive).read("demo01.tex")

    def make_mod(self, name, entries, *extra):
        """A mod of entries, made from an archive of those edits against the untouched demo archive."""
        modded = self.fresh_copy("made-" + name)
        cli("update", modded, self.edited(name + ".tex", entries), env=self.env)
        mod = self.path(name + ".qmod")
        cli("mod", "create", modded, "-o", mod, *extra, env=self.env)
        return modded, mod

    def test_a_mod_of_three_edits_makes_a_fresh_copy_the_same_and_a_second_apply_changes_nothing(self):
        entries = ["demo/checker", "demo/disc_mipmapped", "demo/rings"]
        modded, mod = self.make_mod("three", entries, "--title", "Three")
        with zipfile.ZipFile(mod) as z:
            self.assertEqual(sorted(z.namelist()), sorted(["mod.json"] + [
                f"entries/{self.tex.by_name(e)['offset']}.bin" for e in entries]))
            manifest = json.loads(z.read("mod.json"))
        self.assertEqual((manifest["format"], manifest["title"], manifest["archive"]), (1, "Three", "demo01.zip"))
        self.assertEqual([e["name"] for e in manifest["entries"]], sorted(entries, key=lambda e: self.tex.by_name(e)["offset"]))
        shown = json.loads(cli("mod", "show", mod, "--json", env=self.env).stdout)
        self.assertEqual([e["name"] for e in shown["entries"]], [e["name"] for e in manifest["entries"]])
        target = self.fresh_copy("target")
        before = read_bytes(target)
        proc = cli("mod", "apply", mod, target, "--dry-run", env=self.env)
        self.assertEqual(proc.stdout.decode().count("would be applied"), 3)
        self.assertEqual(read_bytes(target), before)
        proc = cli("mod", "apply", mod, target, env=self.env)
        self.assertEqual(proc.stdout.decode().count(": applied"), 3)
        self.assertEqual(self.tex_of(target), self.tex_of(modded))
        self.assertEqual(read_bytes(target + ".orig"), before)
        applied = read_bytes(target)
        proc = cli("mod", "apply", mod, target, env=self.env)
        self.assertEqual(proc.stdout.decode().count("already applied"), 3)
        self.assertIn(b"Nothing to apply", proc.stdout)
        self.assertEqual(read_bytes(target), applied)
        cli("mod", "remove", mod, target, env=self.env)
        self.assertEqual(self.tex_of(target), self.tex_of(self.archive))

    def test_two_mods_on_different_entries_apply_and_remove_in_any_order(self):
        _, first = self.make_mod("first", ["demo/checker"])
        _, second = self.make_mod("second", ["demo/stripes", "demo/rings"])
        _, both = self.make_mod("both", ["demo/checker", "demo/stripes", "demo/rings"])
        untouched = self.tex_of(self.archive)
        for order in ((first, second), (second, first)):
            target = self.fresh_copy("order-" + os.path.basename(order[0]))
            for mod in order:
                cli("mod", "apply", mod, target, env=self.env)
            self.assertEqual(self.tex_of(target), self.tex_of(self.path("made-both", "demo01.zip")))
            cli("mod", "remove", order[0], target, env=self.env)
            self.assertEqual(self.tex_of(target), self.tex_of(self.path(
                "made-" + os.path.basename(order[1])[:-5], "demo01.zip")))
            cli("mod", "remove", order[1], target, env=self.env)
            self.assertEqual(self.tex_of(target), untouched)
        # An entry changed since by something else is refused on its own, naming the entry and the mod.
        target = self.fresh_copy("overlap")
        cli("mod", "apply", second, target, env=self.env)
        cli("update", target, self.edited("later.tex", ["demo/rings"], self.tex_of(target), at=20), env=self.env)
        later = self.tex_of(target)
        proc = cli("mod", "remove", second, target, check=False, env=self.env)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b'"demo/stripes" at offset', proc.stdout)
        self.assertIn(b'"demo/rings" at offset 36146: refused: the entry holds neither the bytes of the mod "second"',
                      proc.stdout)
        stripes = self.tex.by_name("demo/stripes")["payload"]
        now = self.tex_of(target)
        self.assertEqual(now[stripes:stripes + 64], self.tex.data[stripes:stripes + 64])
        rings = self.tex.by_name("demo/rings")["payload"]
        self.assertEqual(now[rings:rings + 64], later[rings:rings + 64])

    def test_hostile_or_foreign_mods_are_refused_whole_and_change_nothing(self):
        modded, mod = self.make_mod("good", ["demo/checker", "demo/rings"])
        with zipfile.ZipFile(mod) as z:
            members = {n: z.read(n) for n in z.namelist()}
        manifest = json.loads(members["mod.json"])
        checker = manifest["entries"][0]

        def variant(edit_manifest=None, extra=None, drop=None, payload=None):
            m = json.loads(members["mod.json"])
            if edit_manifest:
                edit_manifest(m)
            path = self.path(f"bad-{len(os.listdir(self.dir))}.qmod")
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("mod.json", json.dumps(m))
                for n, data in members.items():
                    if n != "mod.json" and n != drop:
                        z.writestr(n, payload if payload is not None and n == checker["file"] else data)
                for n, data in (extra or {}).items():
                    z.writestr(n, data)
            return path

        def set_field(key, value, index=0):
            return lambda m: m["entries"][index].__setitem__(key, value)

        other = self.path("other.zip")
        shutil.copy(self.archive, other)
        cases = [
            ("no entry of the name", variant(set_field("name", "demo/nowhere")), self.archive,
             b"no entry carries this name"),
            ("another kind", variant(set_field("kind", "DXT1")), self.archive, b"the entry is RGBA 32x16"),
            ("a payload of the wrong size", variant(payload=b"\0" * 10), self.archive, b"holds 10 bytes"),
            ("a lying CRC", variant(set_field("crc", (checker["crc"] + 1) % 2**32)), self.archive,
             b"is not what its manifest says"),
            ("a ZIP bomb", variant(set_field("size", 2**31), payload=b"\0" * 2**24), self.archive,
             b"holds 16777216 bytes"),
            ("a name climbing out", variant(set_field("file", "../evil.bin")), self.archive, b"must be"),
            ("a member climbing out", variant(extra={"../evil.bin": b"x"}), self.archive, b'"../evil.bin"'),
            ("a missing payload", variant(drop=checker["file"]), self.archive, b"The mod lacks"),
            ("another format", variant(lambda m: m.__setitem__("format", 2)), self.archive, b"of format 2"),
            ("another archive", mod, other, b'is for "demo01.zip", not "other.zip"'),
        ]
        notjson = self.path("notjson.qmod")
        with zipfile.ZipFile(notjson, "w") as z:
            z.writestr("mod.json", "{")
        cases.append(("not JSON", notjson, self.archive, b"not a JSON object"))
        # A bomb whose headers tell the entry's own size: only that many bytes are inflated, and they lie.
        bomb = variant(payload=b"\0" * 2**26)
        data = bytearray(read_bytes(bomb))
        with zipfile.ZipFile(bomb) as z:
            local = z.getinfo(checker["file"]).header_offset
        central = data.index(b"PK\x01\x02")
        while data[central + 46:central + 46 + len(checker["file"])] != checker["file"].encode():
            central = data.index(b"PK\x01\x02", central + 4)
        struct.pack_into("<I", data, local + 22, checker["size"])
        struct.pack_into("<I", data, central + 24, checker["size"])
        with open(bomb, "wb") as f:
            f.write(data)
        cases.append(("a ZIP bomb under the entry's own size", bomb, self.archive,
                      b'cannot be read: Cannot read the entry "entries/'))
        # Another version of the archive: one entry of the mod holds other bytes there.
        version2 = self.fresh_copy("version2")
        cli("update", version2, self.edited("v2.tex", ["demo/rings"], at=20), env=self.env)
        cases.append(("another version", mod, version2, b"holds other bytes"))
        for reason, bad, target, message in cases:
            with self.subTest(reason):
                before = read_bytes(target)
                proc = cli("mod", "apply", bad, target, check=False, env=self.env)
                self.assertEqual(proc.returncode, 1, proc.stdout)
                self.assertIn(message, proc.stderr)
                self.assertEqual(read_bytes(target), before)
                self.assertEqual(os.path.exists(target + ".orig"), target == version2)


class LevelsTest(unittest.TestCase):
    """import --levels: every level of an entry from a picture of its own, as painted."""

    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    path = CliTest.path
    export_png = CliTest.export_png

    def levels(self, data, name):
        """Each stored level's data of the entry, by walking the level size fields."""
        e = Tex(data).by_name(name)
        pos, out = e["payload"], []
        for _ in range(max(e["mips"], 1)):
            (size,) = struct.unpack_from("<I", data, pos)
            out.append(data[pos + 4:pos + 4 + size])
            pos += 4 + size
        return out

    def test_a_painted_level_3_comes_back_as_painted_and_the_others_keep_their_bytes(self):
        tex_name = os.path.basename(self.tex_path)
        for entry in ("demo/gradient_mipmapped", "demo/disc_mipmapped"):
            with self.subTest(entry):
                files = self.export_png(entry, "--mips")
                with Image.open(files[2]) as im:
                    size = im.size
                Image.new("RGBA", size, (255, 0, 0, 255)).save(files[2])
                before = self.levels(zipfile.ZipFile(self.archive).read(tex_name), entry)
                cli("import", self.archive, "--name", entry, "--levels", ",".join(files), env=self.env)
                after = self.levels(zipfile.ZipFile(self.archive).read(tex_name), entry)
                self.assertEqual([a == b for a, b in zip(before, after)], [n != 2 for n in range(len(before))])
                out = self.path("again-" + entry.replace("/", "_"))
                proc = cli("export", self.archive, "-o", out, "--name", entry, "--format", "png", "--mips",
                           env=self.env)
                level3 = exported_path(proc.stdout.decode().splitlines()[2])
                self.assertEqual(pillow_rgba(level3), b"\xff\0\0\xff" * (size[0] * size[1]))

    def test_a_missing_extra_or_wrongly_sized_level_is_refused_by_its_number(self):
        files = self.export_png("demo/gradient_mipmapped", "--mips")
        rings = self.export_png("demo/rings")
        before = read_bytes(self.archive)
        cases = [
            ([files[0]] + files[2:], b"level 2 (32x32) is missing: \"demo_gradient_mipmapped_mip3.png\" has the size"),
            (files[:6], b"has 7 levels, but 6 pictures were given: level 7 (1x1) is missing."),
            (files + files[6:], b"level 8 (\"demo_gradient_mipmapped_mip7.png\") is one too many."),
            (files[:2] + rings + files[3:], b"Wrong size of level 3 (16x16): \"demo_rings.png\" is 32x32."),
        ]
        for levels, message in cases:
            with self.subTest(message=message):
                proc = cli("import", self.archive, "--name", "demo/gradient_mipmapped", "--levels",
                           ",".join(levels), check=False, env=self.env)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(message, proc.stderr)
                self.assertEqual(read_bytes(self.archive), before)
        proc = cli("import", self.archive, "--name", "demo/rings", "--levels", rings[0], "--file", rings[0],
                   check=False, env=self.env)
        self.assertEqual(proc.returncode, 2)

class FolderLevelsTest(unittest.TestCase):
    """import --dir takes a --mips export's NAME_mipN.png files as the entry's levels, as painted."""

    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    path = CliTest.path
    export_png = CliTest.export_png
    levels = LevelsTest.levels

    def test_a_painted_level_3_comes_back_from_the_folder_and_the_others_keep_their_bytes(self):
        entry = "demo/gradient_mipmapped"
        files = self.export_png(entry, "--mips")
        folder = os.path.dirname(files[0])
        before = read_bytes(self.tex_path)
        proc = cli("import", self.tex_path, "--dir", folder, env=self.env)
        self.assertEqual({l.split(".png: ", 1)[1].split(" (")[0] for l in proc.stdout.decode().splitlines()
                          if ".png: " in l}, {"unchanged"}, proc.stdout)
        self.assertEqual(read_bytes(self.tex_path), before)
        with Image.open(files[2]) as im:
            size = im.size
        Image.new("RGBA", size, (0, 255, 0, 255)).save(files[2])
        proc = cli("import", self.tex_path, "--dir", folder, env=self.env)
        self.assertIn(os.path.basename(files[2]) + ": imported", proc.stdout.decode())
        old, new = self.levels(before, entry), self.levels(read_bytes(self.tex_path), entry)
        self.assertEqual([a == b for a, b in zip(old, new)], [n != 2 for n in range(len(old))])
        out = self.path("again")
        proc = cli("export", self.tex_path, "--out", out, "--name", entry, "--format", "png", "--mips",
                   env=self.env)
        level3 = exported_path(proc.stdout.decode().splitlines()[2])
        self.assertEqual(pillow_rgba(level3), b"\0\xff\0\xff" * (size[0] * size[1]))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args, rest = parser.parse_known_args()
    CLI = os.path.abspath(args.cli)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
