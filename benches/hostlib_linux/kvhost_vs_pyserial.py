#!/usr/bin/python3
"""kvhost on a pseudo-terminal served by kv-sim, side by side in one run with
a pyserial client doing the same exchange, for each way kv-sim's line hands
the reply bytes over (--deliver).

  benches/hostlib_linux/kvhost_vs_pyserial.py [--build build/dev] [--requests 50] [--rounds 5] [--one-shots 20]
                                              [--deliver byte,fifo:14,usb:62:16,usb:62:1] [--bench-seconds 0.5]
                                              [--hostlib PATH]

1. One-shot `kvhost --port P read DM100 1` (a new process: load, link set-up
   with its break, one request), with the default break and with
   --break-ms 250 (what the break used to cost), alternating: wall time and
   the process's CPU time, medians (kv-sim delivering byte by byte).
2. A steady 48-word read at 115200 baud ("CR", "RDS DM00100 48", "CQ" and
   their 297 reply bytes), in every delivery mode in turn within each round
   (CPU time moves with the machine's load, so ratios are taken within a
   round): kvhost's CPU per read, from `read DM100 48 --watch 0.1` runs of 1
   and 1 + N polls (the difference, so start-up is not counted); the CPU per
   exchange of a pyserial client (Debian's python3-serial) timed inside its
   own loop, and its wall time; and from kv_bench_kv_sim, the driver and
   libPelkor's wall and CPU time per read, a bare client's wall time (a raw
   terminal, poll and read, no library: the floor), and kv-sim's schedule
   for the read in that mode, as the simulator works it out.

The goal for fifo:14 and usb:62:1: kvhost's CPU per read at most 0.3 times
the byte mode's, and the driver and libPelkor's wall time at most 1.01 times
the schedule.

--hostlib runs kvhost and kv_bench_kv_sim with another libPelkor.so (to
compare a change with what was there before).
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import serial  # python3-serial

BAUD = 115200
OPEN = b"CR\r\n"
CLOSE = b"CQ\r\n"
COMMAND = b"RDS DM00100 48\r\n"
DATA_REPLY = 48 * 6 + 1  # "ddddd " per word and the final LF after CR
GOAL_MODES = ("fifo:14", "usb:62:1")
GOAL_CPU = 0.3
GOAL_WALL = 1.01

HOSTLIB_ARGS = []  # kvhost's --hostlib, when given


def bench_figures(bench, hostlib, modes, seconds):
    """Per mode, from kv_bench_kv_sim: the library's and the bare client's
    figures for the 48-word read at 115200, or {} without the benchmark."""
    if not os.path.exists(bench):
        return {}
    environment = dict(os.environ)
    if hostlib:
        environment["LD_LIBRARY_PATH"] = os.path.dirname(hostlib)
    pattern = "read_dm_48_words/(%s)/baud:%d" % ("|".join(modes), BAUD)
    result = subprocess.run(
        [bench, "--benchmark_filter=" + pattern, "--benchmark_format=json",
         "--benchmark_min_time=%g" % seconds], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment)
    if result.returncode != 0:
        sys.exit("kv_bench_kv_sim failed")
    figures = {}
    for run in json.loads(result.stdout)["benchmarks"]:
        kind, _, mode = run["name"].split("/")[:3]
        entry = figures.setdefault(mode, {})
        if kind == "kv_sim_request":
            entry.update(library_wall=run["wall_ms"], library_cpu=run["cpu_ms"], schedule=run["schedule_ms"])
        else:
            entry.update(bare_wall=run["wall_ms"])
    return figures


def children_cpu_ms():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (usage.ru_utime + usage.ru_stime) * 1e3


def self_cpu_ms():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return (usage.ru_utime + usage.ru_stime) * 1e3


def run_kvhost(kvhost, args):
    """One kvhost run: (wall ms, CPU ms)."""
    cpu = children_cpu_ms()
    start = time.monotonic()
    result = subprocess.run([kvhost] + args + HOSTLIB_ARGS, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = (time.monotonic() - start) * 1e3
    if result.returncode != 0:
        sys.exit("kvhost %s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
    return wall, children_cpu_ms() - cpu


def start_sim(kv_sim, memory, mode):
    process = subprocess.Popen([kv_sim, "--memory", memory, "--deliver", mode], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    port = process.stdout.readline().decode().strip()
    if not port:
        sys.exit("kv-sim printed no terminal")
    return process, port


def stop_sim(process):
    process.terminate()
    process.wait()


class PyserialClient:
    """The same exchange as the driver's: break at 600 baud, "SP 4" to
    115200, then open, command and close for each read."""

    def __init__(self, port):
        self.line = serial.Serial(port, 9600, parity=serial.PARITY_EVEN, timeout=1)

    def expect(self, text, count):
        self.line.write(text)
        reply = self.line.read(count)
        if len(reply) != count:
            sys.exit("pyserial: %r answered %r" % (text, reply))
        return reply

    def set_up(self):
        self.line.baudrate = 600
        time.sleep(0.034)  # kv-sim takes the step to 600 baud as a break
        self.line.baudrate = 9600
        time.sleep(0.01)
        self.expect(OPEN, 4)
        self.expect(b"SP 4\r\n", 4)
        self.line.baudrate = BAUD
        self.expect(CLOSE, 4)

    def read_48_words(self):
        self.expect(OPEN, 4)
        self.expect(COMMAND, DATA_REPLY)
        self.expect(CLOSE, 4)


def steady_round(kvhost, kv_sim, memory, mode, requests):
    """kvhost's CPU per read, pyserial's CPU and wall per read, in `mode`."""
    sim, port = start_sim(kv_sim, memory, mode)
    try:
        watch = ["--port", port, "--baud", str(BAUD), "read", "DM100", "48", "--watch", "0.1", "--polls"]
        _, one_cpu = run_kvhost(kvhost, watch + ["1"])
        _, many_cpu = run_kvhost(kvhost, watch + [str(1 + requests)])
        client = PyserialClient(port)
        client.set_up()
        client.read_48_words()
        cpu = self_cpu_ms()
        start = time.monotonic()
        for _ in range(requests):
            client.read_48_words()
        pyserial_wall = (time.monotonic() - start) * 1e3 / requests
        pyserial_cpu = (self_cpu_ms() - cpu) / requests
        client.line.close()
    finally:
        stop_sim(sim)
    return dict(kvhost_cpu=(many_cpu - one_cpu) / requests, pyserial_cpu=pyserial_cpu, pyserial_wall=pyserial_wall)


def median_of(rounds, mode, key):
    values = [r[mode][key] for r in rounds if key in r[mode]]
    return statistics.median(values) if values else None


def ratios(rounds, mode, key, base_mode, base_key):
    return [r[mode][key] / r[base_mode][base_key] for r in rounds
            if key in r[mode] and base_key in r[base_mode] and r[base_mode][base_key] > 0]


def spread(values):
    if not values:
        return "n/a"
    return "%.2f (%.2f to %.2f)" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/dev")
    parser.add_argument("--requests", type=int, default=50, help="steady reads per client, mode and round")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of every mode in turn")
    parser.add_argument("--one-shots", type=int, default=20, help="one-shot runs per break length")
    parser.add_argument("--deliver", default="byte,fifo:14,usb:62:16,usb:62:1",
                        help="kv-sim's delivery modes, comma-separated; the first is the one the others are held "
                             "against")
    parser.add_argument("--bench-seconds", type=float, default=0.5,
                        help="kv_bench_kv_sim's --benchmark_min_time for each mode")
    parser.add_argument("--hostlib", help="the libPelkor.so to use instead of the build's")
    options = parser.parse_args()
    kvhost = os.path.join(options.build, "bin", "kvhost")
    kv_sim = os.path.join(options.build, "bin", "kv-sim")
    bench = os.path.join(options.build, "bin", "kv_bench_kv_sim")
    modes = options.deliver.split(",")
    if options.hostlib:
        options.hostlib = os.path.abspath(options.hostlib)
        HOSTLIB_ARGS.extend(["--hostlib", options.hostlib])

    with tempfile.TemporaryDirectory() as scratch:
        memory = os.path.join(scratch, "memory.txt")
        with open(memory, "w") as out:
            out.write("DM00100 = %s\n" % " ".join(str(10000 + i) for i in range(48)))

        # 1. one-shot reads
        if options.one_shots > 0:
            sim, port = start_sim(kv_sim, memory, "byte")
            try:
                shots = {"default break": [], "--break-ms 250": []}
                for _ in range(options.one_shots):
                    shots["default break"].append(run_kvhost(kvhost, ["--port", port, "read", "DM100", "1"]))
                    shots["--break-ms 250"].append(
                        run_kvhost(kvhost, ["--port", port, "read", "DM100", "1", "--break-ms", "250"]))
            finally:
                stop_sim(sim)
            print("one-shot `kvhost --port P read DM100 1` against kv-sim, %d runs each (medians):"
                  % options.one_shots)
            for name, runs in shots.items():
                print("  %-16s %7.1f ms wall  %5.1f ms CPU" % (
                    name, statistics.median(w for w, _ in runs), statistics.median(c for _, c in runs)))

        # 2. steady 48-word reads at 115200, every mode in turn in each round
        rounds = []
        for _ in range(options.rounds):
            figures = {mode: steady_round(kvhost, kv_sim, memory, mode, options.requests) for mode in modes}
            for mode, entry in bench_figures(bench, options.hostlib, modes, options.bench_seconds).items():
                figures[mode].update(entry)
            rounds.append(figures)

    base = modes[0]
    print("steady read of 48 words at %d baud, %d requests per client, mode and round, %d rounds (medians):"
          % (BAUD, options.requests, options.rounds))
    print("  %-10s %9s %9s %11s %9s %9s %8s  %s" % (
        "delivery", "kvhost", "pyserial", "libPelkor", "schedule", "libPelkor", "bare", "pyserial"))
    print("  %-10s %9s %9s %11s %9s %9s %8s  %s" % (
        "", "CPU/read", "CPU/read", "CPU/read", "", "wall", "wall", "wall"))
    for mode in modes:
        schedule = median_of(rounds, mode, "schedule")

        def wall(key):
            value = median_of(rounds, mode, key)
            return "%.3fx" % (value / schedule) if value is not None and schedule else "n/a"
        library_cpu = median_of(rounds, mode, "library_cpu")
        print("  %-10s %6.3f ms %6.3f ms %8s %9s %9s %8s  %s" % (
            mode, median_of(rounds, mode, "kvhost_cpu"), median_of(rounds, mode, "pyserial_cpu"),
            "%.3f ms" % library_cpu if library_cpu is not None else "n/a",
            "%.2f ms" % schedule if schedule else "n/a", wall("library_wall"), wall("bare_wall"),
            wall("pyserial_wall")))
    print("  CPU per read against %s's, within each round (median, lowest to highest):" % base)
    for mode in modes[1:]:
        print("    %-10s kvhost %s, libPelkor %s, pyserial %s" % (
            mode, spread(ratios(rounds, mode, "kvhost_cpu", base, "kvhost_cpu")),
            spread(ratios(rounds, mode, "library_cpu", base, "library_cpu")),
            spread(ratios(rounds, mode, "pyserial_cpu", base, "pyserial_cpu"))))
    print("  kvhost against pyserial, CPU per read: %s" % ", ".join(
        "%s %s" % (mode, spread(ratios(rounds, mode, "kvhost_cpu", mode, "pyserial_cpu"))) for mode in modes))
    for mode in GOAL_MODES:
        if mode not in modes or base != "byte":
            continue
        cpu = ratios(rounds, mode, "kvhost_cpu", base, "kvhost_cpu")
        schedule = median_of(rounds, mode, "schedule")
        library_wall = median_of(rounds, mode, "library_wall")
        cpu_met = bool(cpu) and statistics.median(cpu) <= GOAL_CPU
        wall_met = library_wall is not None and schedule and library_wall / schedule <= GOAL_WALL
        print("  goal for %s: CPU <= %.1f x byte's: %s; wall <= %.2f x the schedule: %s" % (
            mode, GOAL_CPU, "met" if cpu_met else "NOT met", GOAL_WALL,
            "met" if wall_met else "NOT met" if library_wall is not None else "n/a"))


if __name__ == "__main__":
    main()
