#!/usr/bin/env python3
"""The checks and the material of bench/journal/kill_trials.sh.

  kill_check.py stash DATA        keep copies of the sample material (for renamed copies later)
  kill_check.py replenish DATA N  new videos (and, now and then, a renamed copy of an older one) so
                                  that every account folder holds N videos again
  kill_check.py check DATA        the files after a kill: prints one JSON line of findings
"""
import glob
import hashlib
import json
import os
import random
import shutil
import sys


def accounts(data):
    found = []
    for path in sorted(glob.glob(os.path.join(data, "data", "list", "*.json"))):
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        found.append((doc.get("缓存id", ""), doc.get("素材目录", "")))
    return found


def videos_in(folder):
    return [p for p in glob.glob(os.path.join(folder, "**", "*.mp4"), recursive=True)]


def stash(data):
    for cache_id, folder in accounts(data):
        keep = os.path.join(data, "stash", cache_id)
        os.makedirs(keep, exist_ok=True)
        for video in videos_in(folder):
            shutil.copy(video, keep)
            cover = video[:-4] + ".jpg"
            if os.path.exists(cover):
                shutil.copy(cover, os.path.join(data, "stash", "cover.jpg"))


def replenish(data, wanted):
    cover = open(os.path.join(data, "stash", "cover.jpg"), "rb").read()
    for cache_id, folder in accounts(data):
        keep = os.path.join(data, "stash", cache_id)
        while len(videos_in(folder)) < wanted:
            older = sorted(glob.glob(os.path.join(keep, "*.mp4")))
            if older and random.random() < 0.35:
                # The same bytes under a new name in another folder: must never go out twice.
                source = random.choice(older)
                target_dir = os.path.join(folder, "again")
                os.makedirs(target_dir, exist_ok=True)
                name = "换名 %08x.mp4" % random.getrandbits(32)
                shutil.copy(source, os.path.join(target_dir, name))
                target = os.path.join(target_dir, name)
            else:
                name = "补充 %08x.mp4" % random.getrandbits(32)
                body = b"\x00\x00\x00\x18ftypisom" + os.urandom(40000)
                target = os.path.join(folder, name)
                with open(target, "wb") as f:
                    f.write(body)
                shutil.copy(target, keep)
            with open(target[:-4] + ".jpg", "wb") as f:
                f.write(cover)


def check(data):
    out = {"unreadable": [], "cut_journal_lines": 0, "journal_records": 0, "published": 0,
           "duplicates": [], "ledger": 0}
    for path in sorted(glob.glob(os.path.join(data, "logs", "journal-*.jsonl"))):
        lines = open(path, "rb").read().split(b"\n")
        for number, line in enumerate(lines, 1):
            if not line.strip():
                continue
            try:
                record = json.loads(line.decode("utf-8"))
                out["journal_records"] += 1
                if record.get("result") == "published":
                    out["published"] += 1
            except (ValueError, UnicodeDecodeError):
                # A line cut short by the kill: the program's reader skips it with a warning (and the
                # writer closes it before the next record); --report must still work.
                out["cut_journal_lines"] += 1
    for path in glob.glob(os.path.join(data, "data", "list", "*.json")):
        try:
            doc = json.load(open(path, encoding="utf-8"))
            if not isinstance(doc, dict):
                raise ValueError("not an object")
        except ValueError:
            out["unreadable"].append(os.path.relpath(path, data))
    ini = os.path.join(data, "data", "setsoft.ini")
    if os.path.exists(ini):
        try:
            text = open(ini, "rb").read().decode("gbk")
            for line in text.splitlines():
                line = line.strip()
                if line and not line.startswith("[") and "=" not in line:
                    raise ValueError(line)
        except (ValueError, UnicodeDecodeError):
            out["unreadable"].append("data/setsoft.ini")
    ledger = os.path.join(data, "practice", "published.json")
    if os.path.exists(ledger):
        try:
            entries = json.load(open(ledger, encoding="utf-8"))
            if not isinstance(entries, list):
                raise ValueError("not an array")
        except ValueError:
            out["unreadable"].append("practice/published.json")
            entries = []
        out["ledger"] = len(entries)
        seen = {}
        for entry in entries:
            sha = entry.get("video", {}).get("sha256", "")
            key = (entry.get("nickname", ""), sha)
            if sha in seen:
                out["duplicates"].append({"sha256": sha, "first": seen[sha], "again": key[0]})
            seen[sha] = key[0]
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    action, data = sys.argv[1], sys.argv[2]
    if action == "stash":
        stash(data)
    elif action == "replenish":
        replenish(data, int(sys.argv[3]))
    elif action == "check":
        check(data)
