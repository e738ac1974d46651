#!/usr/bin/python3
"""What the Python package kv1000 adds to a request, side by side in one run.

  benches/c_api/python_overhead.py [--build build/dev] [--reads 50] [--rounds 5] [--calls 300]

1. A 48-word read at 115200 baud against one kv-sim (RDS DM00100 48 in its
   bracket, the link set up once): kv1000's wall time per read against
   kvhost's, the ratio taken within each round. Both are measured the same
   way, from outside: a process that makes 1 + N reads less one that makes 1,
   divided by N, so that start-up, loading and the link's set-up drop out.
   kvhost runs them in its shell (one session, the commands piped in);
   kv1000 in a Python process of Debian's interpreter. The goal is a ratio
   of 1.02 or less: Python adds no line time.
2. The per-call overhead on the host library's built-in simulator (no pty,
   no other process; a 1-word read at 115200 in real time): kv1000's wall
   time per call on the main thread (where a call runs on the session's
   worker thread, so that Ctrl-C can end it) and on another thread (where
   it runs directly), against the C interface's own (kv_bench_c_api, Google
   Benchmark), each in every round. The line's time varies by more than the
   overhead, so the same calls run a second time on kvhost's stand-in driver
   module (tests/kvhost/fake, when built), which answers at once: what is
   left is the cost of the call itself, C's against kv1000's, both with the
   session's trace at its bound.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

BAUD = 115200
TURNAROUND_MS = 1.0  # kv-sim's default
SENT = len(b"CR\r\n") + len(b"RDS DM00100 48\r\n") + len(b"CQ\r\n")
RECEIVED = 4 + 48 * 6 + 1 + 4  # CC, the data reply, CF

PYTHON_READS = """
import sys, kv1000
with kv1000.connect(sys.argv[1], baud=%d) as s:
    for _ in range(int(sys.argv[2])):
        assert len(s.read("DM100", 48)) == 48
""" % BAUD

PYTHON_CALLS = """
import json, sys, threading, time, kv1000
calls = int(sys.argv[1])
warm_up = int(sys.argv[3])
def per_call(s):
    for _ in range(warm_up):
        s.read("DM100")
    start = time.perf_counter()
    for _ in range(calls):
        s.read("DM100")
    return (time.perf_counter() - start) * 1e3 / calls
with kv1000.simulator(baud=%d, module=sys.argv[2] or None) as s:
    main = per_call(s)
    other = []
    thread = threading.Thread(target=lambda: other.append(per_call(s)))
    thread.start()
    thread.join()
print(json.dumps({"main_thread_ms": main, "other_thread_ms": other[0]}))
""" % BAUD


def wall_ms(command, environment, stdin=None):
    start = time.monotonic()
    result = subprocess.run(command, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=environment, timeout=600)
    if result.returncode != 0:
        sys.exit("%s failed: %s" % (command[0], result.stderr.decode(errors="replace")))
    return (time.monotonic() - start) * 1e3, result.stdout


def kvhost_per_read(kvhost, port, reads, environment):
    shell = [kvhost, "--port", port, "--baud", str(BAUD), "--quiet", "shell"]
    one, _ = wall_ms(shell, environment, b"read DM100 48\n")
    many, _ = wall_ms(shell, environment, b"read DM100 48\n" * (1 + reads))
    return (many - one) / reads


def python_per_read(port, reads, environment):
    one, _ = wall_ms([sys.executable, "-c", PYTHON_READS, port, "1"], environment)
    many, _ = wall_ms([sys.executable, "-c", PYTHON_READS, port, str(1 + reads)], environment)
    return (many - one) / reads


def c_per_call(bench, calls, environment, module=""):
    if module:
        environment = dict(environment, KV_BENCH_MODULE=module)
    _, output = wall_ms([bench, "--benchmark_filter=c_api/read_dm_1_word", "--benchmark_format=json",
                           "--benchmark_min_time=%.3f" % (max(0.2, calls * 0.006) if not module else 0.5)],
                        environment)
    runs = json.loads(output)["benchmarks"]
    if not runs or runs[0].get("error_occurred"):
        sys.exit("kv_bench_c_api: %s" % (runs[0].get("error_message") if runs else "no result"))
    return runs[0]["real_time"]  # ms: the benchmark's unit


def median_range(values, unit="", digits=3):
    return "median %.*f%s (%.*f to %.*f)" % (digits, statistics.median(values), unit, digits, min(values),
                                            digits, max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/dev")
    parser.add_argument("--reads", type=int, default=50, help="48-word reads per process, beyond the first")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=300, help="1-word calls per client and round")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    kvhost = os.path.join(build, "bin", "kvhost")
    kv_sim = os.path.join(build, "bin", "kv-sim")
    bench = os.path.join(build, "bin", "kv_bench_c_api")
    fake = os.path.join(build, "tests", "kvhost", "fake", "libvexon_Keyence_KV1000.so")
    fake = fake if os.path.exists(fake) else ""
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    environment = dict(os.environ, KV1000_LIBRARY_DIR=os.path.join(build, "lib"),
                       PYTHONPATH=os.path.join(source, "python"), PYTHONDONTWRITEBYTECODE="1")

    with tempfile.TemporaryDirectory() as scratch:
        memory = os.path.join(scratch, "memory.txt")
        with open(memory, "w") as out:
            out.write("DM00100 = %s\n" % " ".join(str(10000 + i) for i in range(48)))
        sim = subprocess.Popen([kv_sim, "--memory", memory], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        try:
            port = sim.stdout.readline().decode().strip()
            if not port:
                sys.exit("kv-sim printed no terminal")
            lines = []
            calls = []
            bare_calls = []
            for _ in range(options.rounds):
                kvhost_ms = kvhost_per_read(kvhost, port, options.reads, environment)
                python_ms = python_per_read(port, options.reads, environment)
                lines.append((kvhost_ms, python_ms))
                # On the simulator both clients make about the same number of
                # calls; on the stand-in module Google Benchmark makes tens of
                # thousands, so kv1000 first makes enough for the session's
                # trace to reach its bound (4096 records) as well.
                runs = [("", calls, options.calls, 1)]
                if fake:
                    runs.append((fake, bare_calls, 10 * options.calls, 2000))
                for module, results, count, warm_up in runs:
                    c_ms = c_per_call(bench, options.calls, environment, module)
                    _, output = wall_ms([sys.executable, "-c", PYTHON_CALLS, str(count), module, str(warm_up)],
                                        environment)
                    python_calls = json.loads(output)
                    results.append((c_ms, python_calls["main_thread_ms"], python_calls["other_thread_ms"]))
        finally:
            sim.terminate()
            sim.wait(timeout=10)

    schedule = (SENT + RECEIVED) * 10 * 1e3 / BAUD + 3 * TURNAROUND_MS
    print("48-word read at %d baud against kv-sim, %d reads per process beyond the first:" % (BAUD, options.reads))
    print("  round  kvhost shell/read  kv1000/read  ratio")
    for number, (kvhost_ms, python_ms) in enumerate(lines, 1):
        print("  %5d  %14.2f ms  %8.2f ms  %5.3f" % (number, kvhost_ms, python_ms, python_ms / kvhost_ms))
    ratios = [python_ms / kvhost_ms for kvhost_ms, python_ms in lines]
    print("  wall ratio kv1000/kvhost: %s (goal <= 1.02)" % median_range(ratios))
    print("  kv-sim's schedule: %.2f ms; kvhost %.3f x, kv1000 %.3f x it (medians)" % (
        schedule, statistics.median(k for k, _ in lines) / schedule,
        statistics.median(p for _, p in lines) / schedule))

    print("1-word read at %d baud on the built-in simulator, %d calls per client and round:" % (BAUD, options.calls))
    report_calls(calls)
    if bare_calls:
        print("the same calls on kvhost's stand-in driver module, which answers at once (no line), %d per"
              " round after 2000:" % (10 * options.calls))
        report_calls(bare_calls)


def report_calls(calls):
    print("  round  C interface/call  kv1000 main thread  kv1000 other thread")
    for number, (c_ms, main_ms, other_ms) in enumerate(calls, 1):
        print("  %5d  %13.4f ms  %15.4f ms  %16.4f ms" % (number, c_ms, main_ms, other_ms))
    main_over = [(main_ms - c_ms) * 1e3 for c_ms, main_ms, _ in calls]
    other_over = [(other_ms - c_ms) * 1e3 for c_ms, _, other_ms in calls]
    print("  kv1000's overhead per call, main thread:  %s" % median_range(main_over, " us", 1))
    print("  kv1000's overhead per call, other thread: %s" % median_range(other_over, " us", 1))
    print("  wall ratio kv1000/C, main thread: %s" % median_range([m / c for c, m, _ in calls]))


if __name__ == "__main__":
    main()
