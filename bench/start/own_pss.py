"""PSS counted among one program's own processes.

The kernel's PSS divides a shared page among every process on the machine that maps it,
so the figure of a program drops while other programs using the same libraries run
(other WebKit programs, tests beside the benchmark). Here each resident page is divided
only among the given processes: a page mapped by the program and its web process counts
half to each, whoever else maps it. Reads /proc/<pid>/pagemap, which shows page frame
numbers to root only; elsewhere `own_pss` answers None and the kernel's PSS stands.
"""
import array
import os

PAGE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1
CHUNK = 1 << 20  # bytes of pagemap read at once (128 Ki pages)


def _ranges(pid):
    """(start, end, kind) of every mapping with resident pages; kind: 'anon', 'file' or 'shmem'."""
    out = []
    cur = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if not parts[0].endswith(":"):
                start, end = (int(x, 16) for x in parts[0].split("-"))
                path = parts[5] if len(parts) > 5 else ""
                if path.startswith("/SYSV") or path.startswith("/dev/shm") or path.startswith("/memfd:"):
                    kind = "shmem"
                elif path.startswith("/"):
                    kind = "file"
                else:
                    kind = "anon"
                cur = [start, end, kind, path, 0]
                out.append(cur)
            elif parts[0] == "Rss:" and cur is not None:
                cur[4] = int(parts[1])
    return [(s, e, k, p) for s, e, k, p, rss in out if rss > 0]


def _frames(pid):
    """{pfn: (kind, path)} of the process's resident pages."""
    frames = {}
    zero = bytes(CHUNK)
    with open("/proc/%d/pagemap" % pid, "rb", buffering=0) as pm:
        for start, end, kind, path in _ranges(pid):
            addr = start
            while addr < end:
                n = min(CHUNK // 8, (end - addr) // PAGE)
                pm.seek(addr // PAGE * 8)
                raw = pm.read(n * 8)
                addr += n * PAGE
                if raw == zero[: len(raw)]:
                    continue
                for entry in array.array("Q", raw):
                    if entry & PRESENT:
                        pfn = entry & PFN_MASK
                        if pfn:
                            frames[pfn] = (kind, path)
    return frames


def own_pss(pids):
    """{pid: {'Pss': kB, 'anon': kB, 'file': kB, 'shmem': kB, 'private': kB, 'shared': kB}}, or None
    when page frame numbers cannot be read."""
    per = {}
    try:
        for pid in pids:
            per[pid] = _frames(pid)
    except (OSError, PermissionError):
        return None
    if not any(per.values()):
        return None
    count = {}
    for frames in per.values():
        for pfn in frames:
            count[pfn] = count.get(pfn, 0) + 1
    kb = PAGE // 1024
    out = {}
    for pid, frames in per.items():
        row = {"Pss": 0.0, "anon": 0.0, "file": 0.0, "shmem": 0.0, "private": 0, "shared": 0.0}
        for pfn, (kind, _) in frames.items():
            share = kb / count[pfn]
            row["Pss"] += share
            row[kind] += share
            if count[pfn] == 1:
                row["private"] += kb
            else:
                row["shared"] += share
        out[pid] = {k: int(v) for k, v in row.items()}
    return out


def top_mappings(pid, n=8):
    """The n mappings of a process with the most resident kB (kernel PSS), for a breakdown."""
    agg = {}
    cur = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if not parts[0].endswith(":"):
                cur = parts[5] if len(parts) > 5 else "[anon]"
                cur = os.path.basename(cur) if cur.startswith("/") else cur
            elif parts[0] == "Pss:":
                agg[cur] = agg.get(cur, 0) + int(parts[1])
    return sorted(agg.items(), key=lambda kv: -kv[1])[:n]
