#!/usr/bin/env python3
"""The material, the sampling, the checks and the chart of bench/soak/soak.sh.

  soak.py prepare RUN ACCOUNTS VIDEOS       account files and material; the SHA-256 of every video
                                            goes to RUN/sources.json
  soak.py sample PID LEDGER_DIR CSV PORT PLATFORM_PID PIDS_FILE
                                            every 10 s while PID lives: memory of the program, of its
                                            browsers and of the practice platform's own process (when
                                            PLATFORM_PID is not 0), publications so far, load; one CSV
                                            row each; the processes seen below PID go to PIDS_FILE
  soak.py finish PID RUN LEDGER_DIR PORT IDLE
                                            ends the looping run (SIGTERM to PID, the program's own
                                            stop) once every video is out or kept as unconfirmed, or
                                            when the ledger has not grown for IDLE seconds
  soak.py check RUN LEDGER_DIR CSV WALL PIDS_FILE
                                            the checks after the run (PASS/FAIL lines, exit code 1 on a
                                            FAIL) and one JSON line of figures (RUN/figures.json)
  soak.py chart CSV SVG TITLE               the samples as a line chart (time on x, MB on y)
"""
import collections
import glob
import hashlib
import html
import json
import os
import signal
import statistics
import sys
import time
import urllib.request

SAMPLE_SECONDS = float(os.environ.get("SOAK_SAMPLE", "10"))  # seconds between samples
GROWTH_LIMIT_BYTES = 1024  # the program's anonymous memory, growth a publication after the first GROWTH_FROM
CEILING_MB = 64  # its anonymous memory at CEILING_AT publications
CEILING_AT = 1000
PLACEHOLDER = "自动获取"  # the nickname of an account file before the platform showed it
GROWTH_FROM = 100  # publications after which the program's memory counts as warmed up
WINDOW = 100  # publications whose samples make the early and the late median
WORKING_SHARE = 0.75  # of the peak of browser processes: a sample taken while the turns work


# ---------------------------------------------------------------- material

def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def prepare(run, accounts, videos):
    list_dir = os.path.join(run, "data", "list")
    os.makedirs(list_dir, exist_ok=True)
    sources = {}
    for a in range(accounts):
        cache_id = str(101 + a)
        folder = os.path.join(run, "m" + cache_id)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(list_dir, cache_id + ".json"), "w", encoding="utf-8") as f:
            json.dump({"昵称": "自动获取", "素材目录": folder, "缓存id": cache_id}, f, ensure_ascii=False)
        for v in range(1, videos + 1):
            video = os.path.join(folder, "clip%03d.mp4" % v)
            # An ISO media header and random bytes: every video is different, as real material is.
            body = b"\x00\x00\x00\x18ftypisom" + os.urandom(200000 + v * 1000)
            with open(video, "wb") as f:
                f.write(body)
            with open(video[:-4] + ".jpg", "wb") as f:
                f.write(os.urandom(2000))
            sources[video] = hashlib.sha256(body).hexdigest()
    with open(os.path.join(run, "sources.json"), "w", encoding="utf-8") as f:
        json.dump(sources, f, ensure_ascii=False, indent=1)


# ---------------------------------------------------------------- processes and memory

def children_map():
    children = collections.defaultdict(list)
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            text = open(stat).read()
        except OSError:
            continue
        # The command name in brackets may hold blanks; the fields after it are fixed.
        pid = int(text[: text.index(" ")])
        ppid = int(text[text.rindex(")") + 2:].split()[1])
        children[ppid].append(pid)
    return children


def descendants(root):
    children = children_map()
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def started_at(pid):
    """The process's start time in clock ticks since boot ("" once it is gone): with its pid it names the
    process, where a pid alone may have been taken again by another program's browser."""
    try:
        text = open("/proc/%d/stat" % pid).read()
    except OSError:
        return ""
    return text[text.rindex(")") + 2:].split()[19]


def rollup(pid):
    """Rss, Pss and Pss_Anon in kB from /proc/PID/smaps_rollup, all 0 once the process is gone."""
    figures = {"Rss": 0, "Pss": 0, "Pss_Anon": 0}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                key = line.split(":", 1)[0]
                if key in figures:
                    figures[key] = int(line.split()[1])
    except OSError:
        pass
    return figures


def anonymous_split(pid):
    """The program's anonymous memory in kB by where it lives, from /proc/PID/smaps: the main heap
    ([heap]), thread stacks (an anonymous mapping right above its 4 kB guard), library pages the loader
    wrote to (relocations: anonymous pages of a file mapping) and the rest (malloc's other arenas, large
    blocks with pages of their own, Qt's and the libraries' own mappings); and the number of threads.
    Tells where a growth lives: the heap and arenas are malloc's, stacks are threads."""
    split = {"heap": 0, "stacks": 0, "libraries": 0, "other": 0}
    try:
        with open("/proc/%d/smaps" % pid) as f:
            lines = f.read().splitlines()
        threads = len(os.listdir("/proc/%d/task" % pid))
    except OSError:
        return split, 0
    kind, previous_guard_end = None, None
    for line in lines:
        fields = line.split()
        if fields and "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
            start, end = (int(x, 16) for x in fields[0].split("-"))
            name = fields[5] if len(fields) > 5 else ""
            if name == "[heap]":
                kind = "heap"
            elif name.startswith("/"):
                kind = "libraries"
            elif name:
                kind = None  # [stack], [vdso] and the like: not the program's own growth
            else:
                kind = "stacks" if previous_guard_end == start and fields[1].startswith("rw") else "other"
            guard = fields[1] == "---p" and not name and end - start == 4096
            previous_guard_end = end if guard else None
        elif fields and fields[0] == "Anonymous:" and kind:
            split[kind] += int(fields[1])
    return split, threads


def command_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace")
    except OSError:
        return ""


def ledger(run, port):
    """The practice platform's publications: through its HTTP address while it serves, else its file."""
    if port:
        try:
            url = "http://127.0.0.1:%s/practice/api/published" % port
            with urllib.request.urlopen(url, timeout=5) as answer:
                doc = json.load(answer)
            return doc if isinstance(doc, list) else doc.get("publications", [])
        except (OSError, ValueError):
            pass
    try:
        with open(os.path.join(run, "practice", "published.json"), encoding="utf-8") as f:
            doc = json.load(f)
        return doc if isinstance(doc, list) else doc.get("publications", [])
    except (OSError, ValueError):
        return []


def sample(pid, ledger_dir, csv_path, port, platform_pid, pids_file):
    """platform_pid: the process serving the practice platform when it is not the program (else 0)."""
    start = time.monotonic()
    seen = set()
    with open(csv_path, "w", encoding="utf-8") as out:
        out.write("seconds,published,program_rss_mb,program_pss_mb,program_anon_mb,browsers_pss_mb,"
                  "browser_processes,platform_pss_mb,load1,heap_anon_mb,stacks_anon_mb,libraries_anon_mb,"
                  "other_anon_mb,threads\n")
        while os.path.exists("/proc/%d" % pid):
            began = time.monotonic()
            program = rollup(pid)
            split, threads = anonymous_split(pid)
            below = descendants(pid)
            seen.update((p, started_at(p)) for p in below)
            browsers = sum(rollup(p)["Pss"] for p in below)
            platform = rollup(platform_pid)["Pss"] if platform_pid else 0
            published = len(ledger(ledger_dir, port))
            load1 = open("/proc/loadavg").read().split()[0]
            if program["Rss"]:  # the program may have ended between the check and the read
                out.write("%.0f,%d,%.1f,%.2f,%.2f,%.1f,%d,%.1f,%s,%.2f,%.2f,%.2f,%.2f,%d\n" % (
                    began - start, published, program["Rss"] / 1024, program["Pss"] / 1024,
                    program["Pss_Anon"] / 1024, browsers / 1024, len(below), platform / 1024, load1,
                    split["heap"] / 1024, split["stacks"] / 1024, split["libraries"] / 1024,
                    split["other"] / 1024, threads))
                out.flush()
            time.sleep(max(0.0, SAMPLE_SECONDS - (time.monotonic() - began)))
    with open(pids_file, "w") as f:
        f.write("\n".join("%d %s" % seen_process for seen_process in sorted(seen) if seen_process[1]))


def finish(pid, run, ledger_dir, port, idle):
    """The program loops over its accounts for good; the run is over when the only videos left in the
    folders are ones the journal holds back as unconfirmed (they are passed over for the rest of the run)
    or when nothing has been published for `idle` seconds."""
    with open(os.path.join(run, "sources.json"), encoding="utf-8") as f:
        sources = json.load(f)
    published, last_change = -1, time.monotonic()
    while os.path.exists("/proc/%d" % pid):
        time.sleep(5)
        count = len(ledger(ledger_dir, port))
        if count != published:
            published, last_change = count, time.monotonic()
        left = {sources[p] for p in sources if os.path.exists(p)}
        latest = {r.get("sha256"): r for r in journal_records(run)}
        held = {sha for sha, r in latest.items() if r.get("result") == "unconfirmed" or (
            r.get("result") not in ("published", "submitting") and r.get("step") == "submitPublication")}
        if left <= held or time.monotonic() - last_change > idle:
            print("finishing: %d published, %d videos left (%d held back as unconfirmed)%s" % (
                count, len(left), len(left & held), "" if left <= held else ", idle for %d s" % idle))
            os.kill(pid, signal.SIGTERM)
            return


# ---------------------------------------------------------------- checks

def journal_records(run):
    records = []
    for path in sorted(glob.glob(os.path.join(run, "logs", "journal-*.jsonl"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.strip()
                if line:
                    try:
                        records.append(json.loads(line))
                    except ValueError:
                        records.append({"result": "unreadable line"})
    return records


def read_samples(csv_path):
    rows = []
    with open(csv_path, encoding="utf-8") as f:
        header = f.readline().strip().split(",")
        for line in f:
            values = line.strip().split(",")
            if len(values) == len(header):
                rows.append({k: float(v) for k, v in zip(header, values)})
    return rows


def check(run, ledger_dir, csv_path, wall, pids_file):
    results = []

    def verdict(name, ok, detail):
        results.append(ok)
        print("%s %s: %s" % ("PASS" if ok else "FAIL", name, detail))

    entries = ledger(ledger_dir, None)
    records = journal_records(run)
    ledger_shas = collections.Counter(e.get("video", {}).get("sha256", "") for e in entries)
    twice = [s for s, n in ledger_shas.items() if n > 1]
    # A video whose publication the program could not confirm stays in its folder by design, even when
    # the platform took it; it must then never have gone out a second time.
    unconfirmed = {r.get("sha256") for r in records if r.get("result") == "unconfirmed"}
    with open(os.path.join(run, "sources.json"), encoding="utf-8") as f:
        sources = json.load(f)
    lost = []
    kept_unconfirmed = 0
    for path, sha in sources.items():
        in_ledger = ledger_shas.get(sha, 0)
        still_there = os.path.exists(path)
        if in_ledger == 1 and not still_there:
            continue
        if in_ledger == 0 and still_there:
            continue
        if in_ledger == 1 and still_there and sha in unconfirmed:
            kept_unconfirmed += 1
            continue
        lost.append("%s (ledger %d, file %s)" % (os.path.basename(path), in_ledger, "kept" if still_there else "gone"))
    strangers = [s for s in ledger_shas if s not in set(sources.values())]
    verdict("every video out once or kept", not twice and not lost and not strangers,
            "%d videos, %d published, %d kept (%d of them published but unconfirmed); twice %d, "
            "neither or both %d%s, unknown %d" % (
                len(sources), sum(1 for s in sources.values() if ledger_shas.get(s)),
                sum(1 for p in sources if os.path.exists(p)), kept_unconfirmed, len(twice), len(lost),
                (" e.g. " + "; ".join(lost[:3])) if lost else "", len(strangers)))

    # An account's first record may carry the account file's placeholder nickname, written before the
    # platform showed the real one; such a record is matched through the nickname its account's other
    # records carry.
    known = {r.get("id"): r.get("nickname") for r in records if r.get("nickname") not in ("", PLACEHOLDER)}
    placeholders = sum(1 for r in records if r.get("result") == "published" and r.get("nickname") == PLACEHOLDER)
    published = collections.Counter(
        (r.get("sha256", ""), known.get(r.get("id"), "") if r.get("nickname") == PLACEHOLDER else r.get("nickname", ""))
        for r in records if r.get("result") == "published")
    unconfirmed_out = collections.Counter(
        (r.get("sha256", ""), known.get(r.get("id"), "") if r.get("nickname") == PLACEHOLDER else r.get("nickname", ""))
        for r in records if r.get("result") == "unconfirmed")
    in_ledger = collections.Counter((e.get("video", {}).get("sha256", ""), e.get("nickname", "")) for e in entries)
    only_journal = published - in_ledger
    # A publication the program recorded as unconfirmed matches a ledger entry as well.
    only_ledger = in_ledger - published - unconfirmed_out
    confirmed_later = sum((in_ledger - published).values()) - sum(only_ledger.values())
    verdict("journal matches ledger", not only_journal and not only_ledger,
            "%d journal publications, %d ledger entries; only in the journal %d, only in the ledger %d; "
            "%d matched through the account's id (placeholder nickname %s), %d ledger entries recorded as "
            "unconfirmed" % (sum(published.values()), len(entries), sum(only_journal.values()),
                             sum(only_ledger.values()), placeholders, PLACEHOLDER, confirmed_later))

    profiles = (os.path.join(run, "huancun"), os.path.join(run, "platform", "huancun"))
    tree = set()
    if os.path.exists(pids_file):
        for line in open(pids_file).read().splitlines():
            if line.strip():
                seen_pid, seen_start = line.split()
                tree.add((int(seen_pid), seen_start))
    left = []
    for stat in glob.glob("/proc/[0-9]*"):
        pid = int(os.path.basename(stat))
        command = command_of(pid)
        if any(folder in command for folder in profiles) or ((pid, started_at(pid)) in tree and "chrom" in command):
            left.append("%d %s" % (pid, command[:80]))
    verdict("no browser left", not left, "none" if not left else "; ".join(left[:5]))

    # The program's own memory is its anonymous pages (heap, malloc's arenas, thread stacks): what it
    # allocates itself. Its PSS also holds its share of shared library pages, which rises and falls as
    # other processes (its browsers) map and unmap the same libraries, so it is shown but not judged.
    # What counts is that nothing grows with the publications beyond what the program keeps on purpose
    # (the never-twice marks, the status rings filling up to their bound): the growth a publication
    # after the first GROWTH_FROM, and where the memory stands at CEILING_AT publications (projected
    # with that growth for a shorter run). A sample moves by a few hundred KB with the threads alive at
    # that moment (a browser's start, a turn's end), so the check compares like with like: the median
    # over the WINDOW publications after the first GROWTH_FROM against the median over the last WINDOW,
    # both while the turns work: with at least WORKING_SHARE of the run's peak of browser processes (the
    # pauses between rounds, turns that found no video and the samples after the last publication, when
    # the turns wind down, are left out); the growth is the change of the medians over the change of the
    # median publications of the two windows.
    samples = read_samples(csv_path)
    final = max((s["published"] for s in samples), default=0)
    peak_browsers = max((s["browser_processes"] for s in samples), default=0)
    working = [s for s in samples if s["browser_processes"] >= WORKING_SHARE * peak_browsers > 0]
    early = [s for s in working if GROWTH_FROM <= s["published"] < GROWTH_FROM + WINDOW]
    late = [s for s in working if final - WINDOW <= s["published"] < final and s["published"] >= GROWTH_FROM + WINDOW]
    keys = ("program_anon_mb", "program_pss_mb", "published")
    warm = {k: statistics.median(s[k] for s in early) for k in keys} if early else None
    end = {k: statistics.median(s[k] for s in late) for k in keys} if late else None
    per_publication = pss_per_publication = at_ceiling = None
    if warm and end and end["published"] > warm["published"]:
        publications = end["published"] - warm["published"]
        per_publication = (end["program_anon_mb"] - warm["program_anon_mb"]) * 1024 * 1024 / publications
        pss_per_publication = (end["program_pss_mb"] - warm["program_pss_mb"]) * 1024 * 1024 / publications
        at_ceiling = end["program_anon_mb"] + max(0, CEILING_AT - end["published"]) * per_publication / 1024 / 1024
        verdict("program memory a publication after %d" % GROWTH_FROM, per_publication < GROWTH_LIMIT_BYTES,
                "anonymous, median of %d samples at %d-%d published (median %d) %.2f MB -> of %d samples at "
                "%d-%d published (median %d) %.2f MB: %+.0f bytes a publication (limit %d); PSS %.2f -> "
                "%.2f MB (%+.0f bytes a publication); last sample (turns ended) %.2f MB" % (
                    len(early), GROWTH_FROM, GROWTH_FROM + WINDOW, warm["published"], warm["program_anon_mb"],
                    len(late), final - WINDOW, final, end["published"], end["program_anon_mb"],
                    per_publication, GROWTH_LIMIT_BYTES, warm["program_pss_mb"], end["program_pss_mb"],
                    pss_per_publication, samples[-1]["program_anon_mb"]))
        verdict("program memory at %d publications" % CEILING_AT, at_ceiling < CEILING_MB,
                "anonymous %.2f MB (limit %d MB)%s" % (
                    at_ceiling, CEILING_MB, "" if end["published"] >= CEILING_AT else
                    ", projected from %.2f MB at %d published" % (end["program_anon_mb"], end["published"])))
    else:
        verdict("program memory a publication after %d" % GROWTH_FROM, False,
                "too few samples after %d publications" % GROWTH_FROM)

    failed = collections.Counter("%s/%s" % (r.get("result"), r.get("reason") or "-") for r in records
                                 if r.get("result") not in ("published", "submitting"))
    figures = {
        "published": len(entries),
        "journal_placeholder_nicknames": placeholders,
        "unconfirmed_but_published": confirmed_later,
        "journal_records": len(records),
        "failed": dict(sorted(failed.items())),
        "wall_seconds": round(float(wall)),
        "program_anon_at_warm_mb": warm["program_anon_mb"] if warm else None,
        "program_anon_end_mb": end["program_anon_mb"] if end else None,
        "growth_bytes_per_publication": round(per_publication) if per_publication is not None else None,
        "program_anon_at_%d_mb" % CEILING_AT: round(at_ceiling, 2) if at_ceiling is not None else None,
        "program_pss_at_warm_mb": warm["program_pss_mb"] if warm else None,
        "program_pss_end_mb": end["program_pss_mb"] if end else None,
        "pss_growth_bytes_per_publication": round(pss_per_publication) if pss_per_publication is not None else None,
        "browsers_peak_pss_mb": max((s["browsers_pss_mb"] for s in samples), default=None),
        "program_peak_pss_mb": max((s["program_pss_mb"] for s in samples), default=None),
        "platform_end_pss_mb": samples[-1].get("platform_pss_mb") if samples else None,
        "load1_mean": round(sum(s["load1"] for s in samples) / len(samples), 1) if samples else None,
        "load1_peak": max((s["load1"] for s in samples), default=None),
        "checks_passed": sum(results),
        "checks": len(results),
    }
    with open(os.path.join(run, "figures.json"), "w", encoding="utf-8") as f:
        json.dump(figures, f, ensure_ascii=False)
    print(json.dumps(figures, ensure_ascii=False))
    return 0 if all(results) else 1


# ---------------------------------------------------------------- chart

def nice_step(span, ticks):
    raw = span / ticks if span > 0 else 1
    magnitude = 10 ** len(str(int(raw))) / 10 if raw >= 1 else 1
    for factor in (1, 2, 5, 10):
        if raw <= factor * magnitude:
            return factor * magnitude
    return 10 * magnitude


def chart(csv_path, svg_path, title):
    """Two panels over one time axis, each with its own MB scale: the program (and the practice
    platform's process when it had one) above, the browsers, which hold some twenty times more, below."""
    samples = read_samples(csv_path)
    program = [("program_anon_mb", "program anonymous (judged)", "#ff7f0e"), ("program_pss_mb", "program PSS", "#1f77b4"),
               ("program_rss_mb", "program RSS", "#9ecae1")]
    if any(s.get("platform_pss_mb") for s in samples):
        program.append(("platform_pss_mb", "practice platform PSS", "#2ca02c"))
    panels = [("the program", program), ("its browsers", [("browsers_pss_mb", "browsers PSS (sum)", "#d62728")])]
    width, left, right, top, panel_h, gap, bottom = 860, 70, 210, 62, 190, 40, 40
    plot_w = width - left - right
    height = top + len(panels) * panel_h + (len(panels) - 1) * gap + bottom
    max_x = max((s["seconds"] for s in samples), default=1) or 1
    x_step = nice_step(max_x, 8)
    max_x = x_step * -(-max_x // x_step)

    def px(x):
        return left + plot_w * x / max_x

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
           'font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           ]
    # A long title (the fault list) goes on as a second line above the panels.
    first, _, rest = title.partition(", faults ")
    out.append('<text x="%d" y="20" font-size="14">%s</text>' % (left, html.escape(first)))
    if rest:
        out.append('<text x="%d" y="38" font-size="12" fill="#444">faults %s</text>' % (left, html.escape(rest)))
    for n, (caption, lines) in enumerate(panels):
        y0 = top + n * (panel_h + gap)
        max_y = max((s.get(key, 0) for s in samples for key, _, _ in lines), default=1) or 1
        y_step = nice_step(max_y, 4)
        max_y = y_step * -(-max_y // y_step)

        def py(y, y0=y0, max_y=max_y):
            return y0 + panel_h * (1 - y / max_y)

        tick = 0.0
        while tick <= max_y + 1e-9:
            out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (left, left + plot_w, py(tick), py(tick)))
            out.append('<text x="%d" y="%.1f" text-anchor="end">%g</text>' % (left - 6, py(tick) + 4, tick))
            tick += y_step
        tick = 0.0
        while tick <= max_x + 1e-9:
            out.append('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="#ddd"/>' % (px(tick), px(tick), y0, y0 + panel_h))
            out.append('<text x="%.1f" y="%d" text-anchor="middle">%g</text>' % (px(tick), y0 + panel_h + 15, tick))
            tick += x_step
        out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#333"/>' % (left, y0, plot_w, panel_h))
        out.append('<text transform="translate(18 %.1f) rotate(-90)" text-anchor="middle">MB (%s)</text>' % (
            y0 + panel_h / 2, caption))
        for m, (key, label, colour) in enumerate(lines):
            points = " ".join("%.1f,%.1f" % (px(s["seconds"]), py(s.get(key, 0))) for s in samples)
            out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>' % (colour, points))
            y = y0 + 10 + m * 20
            out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="%s" stroke-width="2"/>' % (
                left + plot_w + 12, left + plot_w + 36, y, y, colour))
            out.append('<text x="%d" y="%d">%s</text>' % (left + plot_w + 42, y + 4, label))
    out.append('<text x="%.1f" y="%d" text-anchor="middle">time (s)</text>' % (left + plot_w / 2, height - 8))
    # Publications so far, marked on the time axis every 100.
    marks, next_mark = [], 100
    for s in samples:
        if s["published"] >= next_mark:
            marks.append((s["seconds"], int(s["published"] // 100 * 100)))
            next_mark = s["published"] // 100 * 100 + 100
    for seconds, count in marks:
        out.append('<text x="%.1f" y="%d" text-anchor="middle" fill="#777" font-size="10">%d</text>' % (
            px(seconds), top - 4, count))
    if samples:
        out.append('<text x="%d" y="%d" fill="#555">grey numbers on top:</text>' % (left + plot_w + 12, top + panel_h + gap + 80))
        out.append('<text x="%d" y="%d" fill="#555">publications so far</text>' % (left + plot_w + 12, top + panel_h + gap + 96))
        out.append('<text x="%d" y="%d" fill="#555">%d published at the last sample</text>' % (
            left + plot_w + 12, top + panel_h + gap + 116, samples[-1]["published"]))
    out.append("</svg>")
    with open(svg_path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "prepare":
        prepare(args[0], int(args[1]), int(args[2]))
    elif command == "sample":
        sample(int(args[0]), args[1], args[2], args[3], int(args[4]), args[5])
    elif command == "finish":
        finish(int(args[0]), args[1], args[2], args[3], float(args[4]))
    elif command == "check":
        return check(args[0], args[1], args[2], args[3], args[4])
    elif command == "chart":
        chart(args[0], args[1], args[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
