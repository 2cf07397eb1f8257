#!/usr/bin/env python3
"""Prints one table of the benchmark results: each figure beside its peer or limit, the ratio and the goal.

Usage: report.py RESULTS_DIR [--failed PROGRAM ...]
RESULTS_DIR holds one Google Benchmark JSON file per program (bench_swizzle.json, ...), as scripts/bench
writes them. --failed names programs that did not run to the end, so that their rows say so.
Goals are read, not enforced: the exit status is 0 whether they are met or not.
"""
import argparse
import json
import re
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Optional


@dataclass(frozen=True)
class Value:
    """One number from a results file: the real time of a benchmark ("time") or one of its counters."""

    program: str
    benchmark: str  # the name without its iterations:/real_time/manual_time parts, e.g. "memcpy/4096x4096x4"
    field: str = "time"
    unit: str = "s"  # "s" for times in seconds (shown in ms or s), otherwise shown after the number
    scale: float = 1.0  # the counter times this gives the unit (0.001 for a counter in ms)
    label: str = ""  # the peer's name


@dataclass(frozen=True)
class Limit:
    """A fixed limit in place of a peer: the goal is on the figure itself."""

    value: float
    unit: str


@dataclass(frozen=True)
class Row:
    name: str
    figure: Value
    peer: Optional[object] = None  # a Value (goal on the ratio), a Limit (goal on the figure) or None
    goal: Optional[float] = None  # at most this; None: shown for information
    cpu: Optional[Value] = None  # process CPU time of the figure's work, for the CPU column
    peer_cpu: Optional[Value] = None  # the peer's, shown beside it with the ratio


# A program run a second time pinned to two cores (scripts/bench) writes its results under this suffix.
PINNED = "@2cores"


def pinned(row):
    """The same row read from the pinned run of its program(s)."""

    def moved(value):
        if isinstance(value, Value):
            return Value(value.program + PINNED, value.benchmark, value.field, value.unit, value.scale,
                         value.label)
        return value

    return Row(row.name + ", 2 cores", moved(row.figure), moved(row.peer), row.goal, moved(row.cpu),
               moved(row.peer_cpu))


SW = "bench_swizzle"
RS = "bench_resample"
CT = "bench_catalogue"
CV = "bench_conversions"
AR = "bench_archive"
WN = "bench_window"
PV = "bench_preview"
PIC = "bench_picture"
FI = "bench_folder_import"
FD = "bench_find"
TH = "bench_thumbnails"
IMP = "BM_ImportTgaToRgba4096/xbox:"
EXP = "BM_ExportRgbaToTga4096/xbox:"


def ms(program, benchmark, field, label=""):
    return Value(program, benchmark, field, "s", 0.001, label)


def seconds(program, benchmark, field, label=""):
    return Value(program, benchmark, field, "s", 1.0, label)


def mib(program, benchmark, field, label=""):
    return Value(program, benchmark, field, "MiB", 1.0, label)


def swizzle_rows():
    rows = []
    for bpp, goal in ((4, 2.0), (1, 4.0)):
        for what in ("swizzle", "unswizzle"):
            rows.append(
                Row(
                    f"{what.capitalize()} 4096x4096, {bpp}-byte texels",
                    Value(SW, f"{what}/4096x4096x{bpp}"),
                    Value(SW, f"memcpy/4096x4096x{bpp}", label="memcpy"),
                    goal,
                )
            )
    return rows


def find_rows():
    rows = []
    for row in (
            Row("find over 20 archives of 16 MiB (ours), first run", seconds(FD, "BM_FindInFolder", "first_s"),
                seconds(FD, "BM_FindInFolder", "unzip_l_s", "unzip -l"), 2.0),
            Row("find, second run from the cache", seconds(FD, "BM_FindInFolder", "cached_s"),
                seconds(FD, "BM_FindInFolder", "first_s", "first run"), 0.1)):
        rows += [row, pinned(row)]
    return rows


def archive_rows():
    rows = []
    for kind, data in (("0", "noisy texels"), ("1", "mixed TEX data")):
        extract = "BM_Extract64MiBTex/mixed:" + kind
        replace = "BM_Replace64MiBTex/mixed:" + kind
        one = "BM_UpdateOneTexture64MiB/mixed:" + kind
        from_file = "BM_UpdateFromFile64MiB/mixed:" + kind
        timed = [
            Row(f"Extract 64 MiB TEX entry, {data}", seconds(AR, extract, "ours_s"),
                seconds(AR, extract, "unzip_p_s", "unzip -p"), 1.0,
                seconds(AR, extract, "ours_cpu_s"), seconds(AR, extract, "unzip_p_cpu_s")),
            Row(f"Replace 64 MiB TEX entry, {data}", seconds(AR, replace, "ours_s"),
                seconds(AR, replace, "zip9_s", "zip -9"), 0.2,
                seconds(AR, replace, "ours_cpu_s"), seconds(AR, replace, "zip9_cpu_s")),
            Row(f"Replace 64 MiB TEX entry, CPU, {data}", seconds(AR, replace, "ours_cpu_s"),
                seconds(AR, replace, "gzip9_cpu_s", "libdeflate-gzip -9"), 1.1),
            Row(f"Update after one 43 KB texture changed, {data}", seconds(AR, one, "ours_s"),
                seconds(AR, one, "zip9_s", "zip -9"), 0.02,
                seconds(AR, one, "ours_cpu_s"), seconds(AR, one, "zip9_cpu_s")),
            Row(f"update ARCHIVE TEXFILE, one 43 KB texture changed, {data}", seconds(AR, from_file, "ours_s"),
                seconds(AR, from_file, "zip9_s", "zip -9"), 0.02,
                seconds(AR, from_file, "ours_cpu_s"), seconds(AR, from_file, "zip9_cpu_s")),
        ]
        # Each timed archive row on all cores, then pinned to two.
        for row in timed:
            rows += [row, pinned(row)]
        rows.append(Row(f"Replaced entry's size, {data}", mib(AR, replace, "ours_MiB"),
                        mib(AR, replace, "zip9_MiB", "zip -9"), 1.01))
        rows.append(Row(f"Updated entry's size against one deflate stream, {data}",
                        Value(AR, one, "size_vs_whole", "x"), Limit(1.003, "x"), 1.003))
    peak = "BM_UpdatePeakRss2GiB"
    rows.append(pinned(Row("quornel-cli update of a 2 GiB TEX, one texture changed, peak RSS",
                           mib(AR, peak, "peak_MiB"), Limit(32, "MiB"), 32)))
    pieced = "BM_ReadPieced64MiB"
    for row in (
        Row("list, 64 MiB TEX of 16 textures we wrote", seconds(AR, pieced, "list_s"),
            seconds(AR, pieced, "unzip_l_s", "unzip -l"), 10.0),
        Row("list, the same TEX written by zip -9", seconds(AR, pieced, "list_zip9_s"),
            seconds(AR, pieced, "unzip_l_s", "unzip -l")),
        Row("export --name of the 43 KB texture, TEX we wrote", seconds(AR, pieced, "one_s"),
            seconds(AR, pieced, "one_zip9_s", "from zip -9's (whole TEX)"), 0.1),
        Row("export --all from the .zip we wrote", seconds(AR, pieced, "all_s"),
            seconds(AR, pieced, "cp_r_s", "cp -r"), 1.5),
    ):
        rows += [row, pinned(row)]
    return rows


def catalogue_row(name, name_length):
    benchmark = f"ReadCatalogueOf2048/name_length:{name_length}"
    reads = Value(CT, benchmark, "entry_reads_per_entry", "reads/entry")
    return Row(name, reads, Limit(2, "reads/entry"), 2)


def peak_row(name, benchmark):
    return Row(name, mib(CV, benchmark, "peak_MiB"), mib(CV, benchmark, "level1_MiB", "level 1"), 4)


def picture_rows():
    dxt = "picture/import_png_dxt1_13_levels"
    timed = Row("PNG 4096x4096 to DXT1, 13 levels", seconds(PIC, dxt, "ours_s"),
                seconds(PIC, dxt, "magick_s", "ImageMagick convert"), 0.5,
                seconds(PIC, dxt, "ours_cpu_s"), seconds(PIC, dxt, "magick_cpu_s"))
    return [
        # Pillow times itself in a child process: its CPU is not counted, only ours is shown.
        Row("PNG decode 4096x4096", Value(PIC, "picture/decode_png_4096"),
            Value(PIC, "picture/pillow_decode_4096", label="Pillow"), 1.0,
            Value(PIC, "picture/decode_png_4096", "cpu_time")),
        timed,
        pinned(timed),
        Row("DXT1 PSNR below ImageMagick's, worst level", Value(PIC, dxt, "psnr_shortfall_db", "dB"),
            Limit(0.5, "dB"), 0.5),
        Row("DXT1 PSNR of level 1", Value(PIC, dxt, "level1_db", "dB"),
            Value(PIC, dxt, "magick_level1_db", "dB", label="ImageMagick")),
    ]


PILLOW = Value(RS, "chain_pillow/4096", label="Pillow")

# One row per goal (and a few for information). A new benchmark is one more row here.
ROWS = [
    *swizzle_rows(),
    Row("Mipmap chain 4096 -> 1, Lanczos3", Value(RS, "chain_auto/4096"), PILLOW, 0.5),
    Row("Mipmap chain, SSE2 kernel only", Value(RS, "chain_sse2/4096"), PILLOW),
    Row("Mipmap chain bytes vs scalar kernel",
        Value(RS, "bytes_as_scalar/4096", "differing_levels", "levels differ"), Limit(0, "levels differ"), 0),
    catalogue_row("Catalogue of 2048 entries, short names", 24),
    catalogue_row("Catalogue of 2048 entries, 300-char names", 300),
    Row("ImportTgaToRgba 4096x4096, 13 levels", ms(CV, IMP + "0", "import_ms"),
        ms(CV, IMP + "0", "resample_chain_ms", "resampler chain"), 1.5),
    Row("ImportTgaToRgba, Xbox", ms(CV, IMP + "1", "import_ms"),
        ms(CV, IMP + "1", "resample_chain_ms", "resampler chain"), 1.5),
    Row("Import into a 1-level 4096x4096 entry", ms(CV, "BM_ImportOneLevel/side:4096", "one_level_ms"),
        ms(CV, "BM_ImportOneLevel/side:4096", "every_level_ms", "13 levels"), 0.5),
    Row("Import into a 1-level 8192x8192 entry", ms(CV, "BM_ImportOneLevel/side:8192", "one_level_ms"),
        ms(CV, "BM_ImportOneLevel/side:8192", "every_level_ms", "14 levels"), 0.5),
    peak_row("ImportTgaToRgba peak heap", IMP + "0"),
    peak_row("ImportTgaToRgba peak heap, Xbox", IMP + "1"),
    Row("ExportRgbaToTga 4096x4096, 13 levels", Value(CV, EXP + "0")),
    Row("ExportRgbaToTga, Xbox", Value(CV, EXP + "1")),
    peak_row("ExportRgbaToTga peak heap", EXP + "0"),
    peak_row("ExportRgbaToTga peak heap, Xbox", EXP + "1"),
    Row("Export all 2048 entries (64 MiB)", ms(CV, "BM_MultiExport2048", "export_ms"),
        ms(CV, "BM_MultiExport2048", "plain_writes_ms", "plain writes"), 2),
    Row("Export all 2048 entries into a fresh folder", ms(CV, "BM_ExportAllFresh2048", "export_ms"),
        ms(CV, "BM_ExportAllFresh2048", "cp_r_ms", "cp -r"), 1.2,
        ms(CV, "BM_ExportAllFresh2048", "export_cpu_ms"), ms(CV, "BM_ExportAllFresh2048", "cp_r_cpu_ms")),
    Row("export --all --format png of 2048 entries", ms(CV, "BM_ExportPng2048", "ours_ms"),
        ms(CV, "BM_ExportPng2048", "pillow_ms", "Pillow open+save"), 0.2),
    pinned(Row("export --all --format png of 2048 entries", ms(CV, "BM_ExportPng2048", "ours_ms"),
               ms(CV, "BM_ExportPng2048", "pillow_ms", "Pillow open+save"), 0.7)),
    Row("PNG files of 2048 entries, total size", mib(CV, "BM_ExportPng2048", "ours_MiB"),
        mib(CV, "BM_ExportPng2048", "pillow_MiB", "Pillow's"), 1.0),
    Row("Folder import of 2048 edited Targa files", ms(FI, "folder_import/2048", "folder_ms"),
        ms(FI, "folder_import/2048", "singles_ms", "2048 single imports"), 1.5,
        ms(FI, "folder_import/2048", "folder_cpu_ms"), ms(FI, "folder_import/2048", "singles_cpu_ms")),
    *archive_rows(),
    *find_rows(),
    Row("Start-up to the window painted", ms(WN, "BM_StartupRatio", "quornel_ms"),
        ms(WN, "BM_StartupRatio", "bare_ms", "bare Qt window"), 1.5),
    Row("Start-up, against a window with one label", ms(WN, "BM_StartupRatio", "quornel_ms"),
        ms(WN, "BM_StartupRatio", "label_ms", "one-label window")),
    Row("List 2048 entries in the window", ms(WN, "BM_ListingRatio", "window_ms"),
        ms(WN, "BM_ListingRatio", "reader_ms", "catalogue reader"), 2),
    *[pinned(row) for row in (
        Row("Thumbnails of the first screen of 2048 DXT1 entries, after opening",
            ms(TH, "BM_ThumbnailsFirstScreen/mips:1", "worst_ms"), Limit(0.2, "s"), 0.2),
        Row("Thumbnails of the first screen, 4096x4096 DXT1 without mipmaps",
            ms(TH, "BM_ThumbnailsFirstScreen/mips:0", "worst_ms"), Limit(0.2, "s"), 0.2),
        Row("Thumbnails of the rows a page scroll brings into view (worst of 200)",
            ms(TH, "BM_ThumbnailsPageScroll", "worst_ms"), Limit(0.2, "s"), 0.2),
    )],
    Row("Thumbnail decodes per entry, scrolled through 2048 rows and back",
        Value(TH, "BM_ThumbnailsScrollThrough", "decodes_per_entry", "decodes/entry"),
        Limit(1, "decodes/entry"), 1),
    Row("List 2048 entries with thumbnails", ms(TH, "BM_ThumbnailsListingRatio", "on_ms"),
        ms(TH, "BM_ThumbnailsListingRatio", "off_ms", "thumbnails off"), 1.05),
    *picture_rows(),
    Row("Preview of a 4096x4096 DXT1 entry", ms(PV, "BM_PreviewDxt1_4096", "ours_ms"),
        ms(PV, "BM_PreviewDxt1_4096", "magick_ms", "ImageMagick convert"), 0.2),
]

# Parts of a benchmark's name that only say how it was run.
_RUN_PARTS = re.compile(r"^(iterations|repeats|min_time|threads):|^(real_time|manual_time|process_time)$")
_TO_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def base_name(name):
    return "/".join(part for part in name.split("/") if not _RUN_PARTS.search(part))


class Results:
    def __init__(self, folder, failed):
        self.failed = set(failed)
        self.runs = {}  # program -> {benchmark: run}
        self.contexts = {}
        for path in sorted(Path(folder).glob("*.json")):
            try:
                data = json.loads(path.read_text())
            except (OSError, ValueError):
                continue  # a program that stopped early leaves an empty or cut file
            self.contexts[path.stem] = data.get("context", {})
            runs = self.runs.setdefault(path.stem, {})
            for run in data.get("benchmarks", []):
                if run.get("run_type", "iteration") != "iteration":
                    continue
                key = base_name(run.get("run_name") or run.get("name", ""))
                kept = runs.get(key)
                # With repetitions, the fastest run that ran stands for the benchmark.
                if kept is None or (not run.get("error_occurred") and (
                        kept.get("error_occurred") or run.get("real_time", 0) < kept.get("real_time", 0))):
                    runs[key] = run

    def get(self, value):
        """The value's number, or (None, why it is missing)."""
        run = self.runs.get(value.program, {}).get(value.benchmark)
        if run is None:
            if value.program in self.failed:
                return None, f"{value.program} failed"
            if value.program not in self.runs:
                return None, f"not run ({value.program} has no results)"
            return None, "not run"
        if run.get("error_occurred"):
            return None, "skipped: " + str(run.get("error_message", "error"))
        if value.field in ("time", "cpu_time"):
            unit = _TO_SECONDS.get(run.get("time_unit", "ns"), 1e-9)
            return float(run["real_time" if value.field == "time" else "cpu_time"]) * unit, None
        if value.field not in run:
            return None, f"no counter {value.field}"
        return float(run[value.field]) * value.scale, None


def show(number, unit):
    if unit == "s":
        if number >= 10:
            return f"{number:.1f} s"
        if number >= 1:
            return f"{number:.2f} s"
        return f"{number * 1000:.3g} ms" if number >= 0.001 else f"{number * 1e6:.3g} us"
    text = f"{number:.3g}" if abs(number) < 1000 else f"{number:.0f}"
    return f"{text} {unit}"


def goal_text(row):
    if row.goal is None:
        return "-"
    if isinstance(row.peer, Limit):
        return f"<= {show(row.goal, row.peer.unit)}"
    return f"<= {row.goal:g}x"


def cpu_text(row, results):
    """The CPU column: the figure's CPU time, and the peer's with the ratio where it was counted."""
    own, peer_cpu = row.cpu, row.peer_cpu
    if own is None and row.figure.field == "time":
        # A timed benchmark of its own: Google Benchmark's CPU time of the same runs.
        own = Value(row.figure.program, row.figure.benchmark, "cpu_time")
        if isinstance(row.peer, Value) and row.peer.field == "time":
            peer_cpu = Value(row.peer.program, row.peer.benchmark, "cpu_time")
    if own is None:
        return "-"
    cpu, _ = results.get(own)
    if cpu is None:
        return "-"
    text = show(cpu, own.unit)
    if peer_cpu is not None:
        peer, _ = results.get(peer_cpu)
        if peer:
            text += f" ({cpu / peer:.2f}x {show(peer, peer_cpu.unit)})"
    return text


def table_row(row, results):
    figure, why = results.get(row.figure)
    peer_text, ratio_text = "-", "-"
    peer = None
    if isinstance(row.peer, Value):
        peer, peer_why = results.get(row.peer)
        why = why or peer_why
        if peer is not None:
            peer_text = f"{row.peer.label} {show(peer, row.peer.unit)}"
    elif isinstance(row.peer, Limit):
        peer_text = f"limit {show(row.peer.value, row.peer.unit)}"
    figure_text = show(figure, row.figure.unit) if figure is not None else "-"
    cpu = cpu_text(row, results)
    if why:
        return [row.name, figure_text, peer_text, "-", cpu, goal_text(row), why]
    if isinstance(row.peer, Value):
        if peer == 0:
            return [row.name, figure_text, peer_text, "-", cpu, goal_text(row), "peer measured 0"]
        ratio = figure / peer
        ratio_text = f"{ratio:.2f}x"
        judged = ratio
    else:
        judged = figure
    if row.goal is None:
        result = "info"
    else:
        result = "met" if judged <= row.goal else "MISSED"
    return [row.name, figure_text, peer_text, ratio_text, cpu, goal_text(row), result]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--failed", action="append", default=[])
    args = parser.parse_args()
    results = Results(args.results, args.failed)

    header = ["benchmark", "figure", "peer or limit", "ratio", "CPU (x peer's)", "goal", "result"]
    lines = [header] + [table_row(row, results) for row in ROWS]
    widths = [max(len(line[i]) for line in lines) for i in range(len(header))]

    def out(cells):
        print("| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |")

    if results.contexts:
        first = min(results.contexts.values(), key=lambda c: c.get("date", ""))
        loads = ", ".join(f"{c['load_avg'][0]:.1f}" for c in results.contexts.values() if c.get("load_avg"))
        print(f"Run of {first.get('date', '?')} on {first.get('host_name', '?')}, "
              f"{first.get('num_cpus', '?')} CPUs; load average as each program started: {loads or '?'}")
    print()
    out(header)
    out(["-" * w for w in widths])
    for line in lines[1:]:
        out(line)
    counts = {}
    for line in lines[1:]:
        key = line[-1] if line[-1] in ("met", "MISSED", "info") else "not measured"
        counts[key] = counts.get(key, 0) + 1
    print()
    print(", ".join(f"{n} {k}" for k, n in counts.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
