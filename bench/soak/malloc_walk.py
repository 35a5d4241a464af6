#!/usr/bin/env python3
"""Walks glibc's malloc heaps of a running program and says what their memory holds.

    python3 bench/soak/malloc_walk.py PID [--sizes N]

Reads /proc/PID/mem (as root, or as the program's user with ptrace allowed) without stopping the
program, so a chunk being written at that moment may read oddly; run it a few times. For the main heap
([heap]) and each further arena (a mapping aligned to 64 MB) it prints the mapped size, the top chunk,
and the chunks in use split into those held in a thread's cache (tcache: freed by the program, kept by
its thread, never given back by malloc_trim) and the rest (live blocks, and fastbin blocks). --sizes N
also prints the N chunk sizes that hold most live memory with the first bytes of a few such chunks.

Knows the layout of glibc 2.36 on x86-64 (Debian 12): a chunk's size word at +8, a tcache entry's key
at +24 (one random word for the whole process, in every cached chunk), an arena's top pointer 96 bytes
into its malloc_state, which follows the 32-byte heap_info at the start of its first heap. The key is
not read from glibc (no symbols): it is taken as the commonest word at +24 over all heaps that looks
random (not a pointer, a small number or text), so with thread caches off the figure is noise.
"""
import argparse
import collections
import re
import struct

ARENA_ALIGN = 64 << 20
MALLOC_STATE_BYTES = 2200


def mappings(pid):
    for line in open(f"/proc/{pid}/maps"):
        fields = line.split()
        lo, hi = (int(x, 16) for x in fields[0].split("-"))
        name = fields[5] if len(fields) > 5 else ""
        yield lo, hi, fields[1], name


def walk(data, lo, first, stop):
    """Chunks from `first` up to `stop` (or the end) as (address, size, in_use)."""
    word = lambda a: struct.unpack_from("<Q", data, a - lo)[0]
    chunks = []
    p = first
    while p + 16 <= lo + len(data) and p < stop:
        size = word(p + 8) & ~7
        if size == 0 or p + size > lo + len(data):
            break
        chunks.append([p, size, True])
        p += size
    for i in range(len(chunks) - 1):
        chunks[i][2] = bool(word(chunks[i + 1][0] + 8) & 1)
    return chunks, word


def aligned_chunk(address):
    return address + (-(address + 16)) % 16


def looks_random(value):
    if value < 1 << 48:
        return False  # a pointer, a length or a small number
    text = value.to_bytes(8, "little")
    return not all(0x20 <= b < 0x7F for b in text) and not all(b >= 0x80 for b in text)


def cache_key(heaps):
    keys = collections.Counter()
    for chunks, word in heaps:
        keys.update(w for w in (word(p + 24) for p, s, used in chunks if used and s >= 32) if looks_random(w))
    return keys.most_common(1)[0][0] if keys else None


def report(title, data, lo, chunks, word, top_size, sizes, key):
    cached = [(p, s) for p, s, used in chunks if used and s >= 32 and word(p + 24) == key]
    cached_set = {p for p, _ in cached}
    live = [(p, s) for p, s, used in chunks if used and p not in cached_set]
    free = sum(s for p, s, used in chunks if not used)
    kb = lambda items: sum(s for _, s in items) // 1024
    print(f"{title}: mapped {len(data) // 1024} KB, top chunk {top_size // 1024} KB, "
          f"free {free // 1024} KB, thread caches {kb(cached)} KB in {len(cached)}, "
          f"live {kb(live)} KB in {len(live)}")
    if sizes:
        by_size = collections.defaultdict(list)
        for p, s in live:
            by_size[s].append(p)
        for s, addresses in sorted(by_size.items(), key=lambda kv: -kv[0] * len(kv[1]))[:sizes]:
            samples = [re.sub(rb"[^\x20-\x7e]", b".", data[p + 16 - lo:p + min(s, 72) - lo]).decode()
                       for p in addresses[:2]]
            print(f"  {s:6d} B x {len(addresses):4d} = {s * len(addresses) // 1024:4d} KB  {samples}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("--sizes", type=int, default=0)
    args = parser.parse_args()
    memory = open(f"/proc/{args.pid}/mem", "rb")
    heaps = []  # (title, data, lo, chunks, word, top size)
    for lo, hi, perms, name in mappings(args.pid):
        is_main = name == "[heap]"
        is_arena = not name and perms == "rw-p" and lo % ARENA_ALIGN == 0
        if not (is_main or is_arena):
            continue
        memory.seek(lo)
        data = memory.read(hi - lo)
        if is_main:
            chunks, word = walk(data, lo, aligned_chunk(lo), hi)
            top_size = chunks[-1][1] if chunks else 0
            heaps.append(("main heap", data, lo, chunks[:-1], word, top_size))
        else:
            word = lambda a: struct.unpack_from("<Q", data, a - lo)[0]
            state = word(lo)
            if not lo < state < hi:
                continue  # a later heap of an arena: its malloc_state is in the first one
            top = word(state + 96)
            chunks, word = walk(data, lo, aligned_chunk(state + MALLOC_STATE_BYTES), top)
            heaps.append((f"arena at {lo:#x}", data, lo, chunks, word, word(top + 8) & ~7))
    key = cache_key([(chunks, word) for _, _, _, chunks, word, _ in heaps])
    for heap in heaps:
        report(*heap, args.sizes, key)


if __name__ == "__main__":
    main()
