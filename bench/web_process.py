"""The program as the benchmarks run it, with its output read line by line; what they read of
its web process from outside it (/proc: CPU time, resident, anonymous and proportional memory,
sampled in a thread); the clean-up of web processes that outlive the program; and the X input they send
through xdotool."""
import os
import signal
import subprocess
import threading
import time

from program_driver import descendants, end_process

TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
MB = 1024.0 * 1024.0


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / TICK


def resident_mb(pids):
    """The processes' RSS in MB, from /proc/<pid>/statm; None once one of them is gone."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/statm" % pid) as f:
                total += int(f.read().split()[1])
        except (OSError, IndexError, ValueError):
            return None
    return total * PAGE / MB


def proportional_mb(pids):
    """The processes' PSS in MB, from /proc/<pid>/smaps_rollup; None once one of them is gone."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, IndexError, ValueError, StopIteration):
            return None
    return total / 1024.0


def anonymous_mb(pids):
    """The processes' anonymous resident memory in MB, from /proc/<pid>/status; None once one of them is gone."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("RssAnon:"))
        except (OSError, IndexError, ValueError, StopIteration):
            return None
    return total / 1024.0


def thread_ticks(pids):
    """Each thread's CPU ticks: {(pid, tid): (name, ticks)} from /proc/<pid>/task/<tid>/stat."""
    found = {}
    for pid in pids:
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            try:
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                    line = f.read()
                fields = line.rsplit(")", 1)[1].split()
                found[(pid, int(tid))] = (line[line.index("(") + 1:line.rfind(")")], int(fields[11]) + int(fields[12]))
            except (OSError, IndexError, ValueError):
                pass
    return found


class Sampler(threading.Thread):
    """The web process's CPU time and RSS every 20 ms, its PSS every 200 ms, with `threads`
    each thread's CPU time every 100 ms; notes when the process is gone."""

    def __init__(self, pids, threads=False):
        super().__init__(daemon=True)
        self.pids, self.samples, self.running = pids, [], True
        self.threads, self.thread_samples = threads, []  # (time, thread_ticks())
        self.memory = []  # (time, RSS MB, PSS MB or None)
        self.gone = False

    def run(self):
        count = 0
        while self.running:
            now = time.monotonic()
            self.samples.append((now, cpu_seconds(self.pids)))
            rss = resident_mb(self.pids)
            pss = proportional_mb(self.pids) if count % 10 == 0 else None
            if self.threads and count % 5 == 0:
                self.thread_samples.append((now, thread_ticks(self.pids)))
            if rss is None:
                self.gone = True
            else:
                self.memory.append((now, rss, pss))
            count += 1
            time.sleep(0.02)

    def busiest_threads(self, start, end, top=3):
        """The threads that used the most CPU from start to end: [(name, seconds)], busiest first."""
        within = [s for s in self.thread_samples if start <= s[0] <= end]
        if len(within) < 2:
            return []
        first, last = within[0][1], within[-1][1]
        used = {}
        for key, (name, ticks) in last.items():
            spent = (ticks - first.get(key, (name, 0))[1]) / TICK
            if spent > 0:
                used[name] = used.get(name, 0) + spent
        return sorted(used.items(), key=lambda item: -item[1])[:top]

    def memory_peak(self, t):
        """The highest RSS and PSS sampled from t on."""
        after = [(r, p) for st, r, p in self.memory if st >= t]
        rss = max((r for r, _ in after), default=None)
        pss = max((p for _, p in after if p is not None), default=None)
        return rss, pss

    def at(self, t):
        """CPU seconds at time t (the nearest sample at or before it)."""
        best = self.samples[0][1]
        for st, cpu in self.samples:
            if st > t:
                break
            best = cpu
        return best

    def _first_window(self, t, window, above, share):
        """Start of the first `window` s after t in which the process used over (`above`) or
        under `share` of a core."""
        samples = [s for s in self.samples if s[0] >= t]
        j = 0
        for i, (start, cpu) in enumerate(samples):
            j = max(j, i)
            while j < len(samples) and samples[j][0] < start + window:
                j += 1
            if j == len(samples):
                return None
            end, cpu_end = samples[j]
            used = (cpu_end - cpu) / (end - start)
            if (used > share) if above else (used < share):
                return start
        return None

    def busy_after(self, t, window=0.1, share=0.3):
        """Start of the first `window` s after t in which the process used over `share` of a core."""
        return self._first_window(t, window, True, share)

    def idle_after(self, t, window=0.3, share=0.05):
        """Start of the first `window` s after t in which the process used under `share` of a core."""
        return self._first_window(t, window, False, share)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def end_web_processes(pids):
    """Kills the program's web processes (by the pids found at its start) that outlived it."""
    deadline = time.monotonic() + 3
    for pid in pids:
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    line = f.read()
            except OSError:
                break
            # Still the web process (not a new process with the same pid) and not yet reaped.
            if not line[line.index("(") + 1:line.rfind(")")].startswith("WebKitWebProces") or line[line.rfind(")") + 2] == "Z":
                break
            time.sleep(0.1)
        else:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


class RunningProgram:
    """The program with its output read line by line, each line with its arrival (monotonic);
    its timeline marks keep their own times."""

    def __init__(self, path, env):
        self.lock = threading.Lock()
        self.lines = []  # (arrival, line)
        self.marks = []  # (mark time, what)
        self.proc = subprocess.Popen([path], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            at = time.monotonic()
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append((at, line))
                if line.startswith("timeline "):
                    parts = line.split(" ", 2)
                    try:
                        self.marks.append((float(parts[1]) / 1000.0, parts[2]))
                    except (IndexError, ValueError):
                        pass

    def mark_times(self, what):
        with self.lock:
            return [t for t, w in self.marks if w == what]

    def first_line(self, pattern, after=0.0):
        with self.lock:
            for at, line in self.lines:
                if at >= after and pattern.search(line):
                    return at, line
        return None

    def wait(self, check, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended (%s)" % self.proc.returncode)
            result = check()
            if result:
                return result
            time.sleep(0.02)
        return None

    def web_pids(self):
        return [pid for pid, name in descendants(self.proc.pid) if name.startswith("WebKitWebProces")]

    def stop(self):
        end_process(self.proc)

