#!/usr/bin/python3
"""kvhost on a pseudo-terminal served by kv-sim, side by side in one run with
a pyserial client doing the same exchange.

  benches/hostlib_linux/kvhost_vs_pyserial.py [--build build/dev] [--requests 50] [--rounds 5] [--one-shots 20]
                                              [--hostlib PATH]

1. One-shot `kvhost --port P read DM100 1` (a new process: load, link set-up
   with its break, one request), with the default break and with
   --break-ms 250 (what the break used to cost), alternating: wall time and
   the process's CPU time, medians.
2. A steady 48-word read at 115200 baud ("CR", "RDS DM00100 48", "CQ" and
   their 297 reply bytes): kvhost's CPU per read, from `read DM100 48
   --watch 0.1` runs of 1 and 1 + N polls (the difference, so start-up is
   not counted), against the CPU per exchange of a pyserial client
   (Debian's python3-serial) timed inside its own loop, the two one after
   the other in each of several rounds (CPU time moves with the machine's
   load, so the ratio is taken within a round); and, in the same rounds,
   the wall time per request of the driver and libPelkor (kv_bench_kv_sim)
   and of the pyserial client against kv-sim's schedule for the exchange.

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
TURNAROUND_MS = 1.0  # kv-sim's default
OPEN = b"CR\r\n"
CLOSE = b"CQ\r\n"
COMMAND = b"RDS DM00100 48\r\n"
DATA_REPLY = 48 * 6 + 1  # "ddddd " per word and the final LF after CR


HOSTLIB_ARGS = []  # kvhost's --hostlib, when given


def library_wall_ms(bench, hostlib):
    """The driver and libPelkor's wall time per 48-word read, or None."""
    if not os.path.exists(bench):
        return None
    environment = dict(os.environ)
    if hostlib:
        environment["LD_LIBRARY_PATH"] = os.path.dirname(hostlib)
    result = subprocess.run(
        [bench, "--benchmark_filter=read_dm_48_words/baud:%d" % BAUD, "--benchmark_format=json",
         "--benchmark_min_time=0.5"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment)
    if result.returncode != 0:
        return None
    runs = json.loads(result.stdout)["benchmarks"]
    return runs[0]["wall_ms"] if runs else None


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


def start_sim(kv_sim, memory):
    process = subprocess.Popen([kv_sim, "--memory", memory], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = process.stdout.readline().decode().strip()
    if not port:
        sys.exit("kv-sim printed no terminal")
    return process, port


def schedule_ms(sent, received):
    """kv-sim's line time for one request: every byte 10 bits, three turnarounds."""
    return (sent + received) * 10 * 1e3 / BAUD + 3 * TURNAROUND_MS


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/dev")
    parser.add_argument("--requests", type=int, default=50, help="steady reads per client")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of kvhost and pyserial steady reads")
    parser.add_argument("--one-shots", type=int, default=20, help="one-shot runs per break length")
    parser.add_argument("--hostlib", help="the libPelkor.so to use instead of the build's")
    options = parser.parse_args()
    kvhost = os.path.join(options.build, "bin", "kvhost")
    kv_sim = os.path.join(options.build, "bin", "kv-sim")
    bench = os.path.join(options.build, "bin", "kv_bench_kv_sim")
    if options.hostlib:
        options.hostlib = os.path.abspath(options.hostlib)
        HOSTLIB_ARGS.extend(["--hostlib", options.hostlib])

    with tempfile.TemporaryDirectory() as scratch:
        memory = os.path.join(scratch, "memory.txt")
        with open(memory, "w") as out:
            out.write("DM00100 = %s\n" % " ".join(str(10000 + i) for i in range(48)))
        sim, port = start_sim(kv_sim, memory)
        try:
            # 1. one-shot reads
            shots = {"default break": [], "--break-ms 250": []}
            for _ in range(options.one_shots):
                shots["default break"].append(run_kvhost(kvhost, ["--port", port, "read", "DM100", "1"]))
                shots["--break-ms 250"].append(
                    run_kvhost(kvhost, ["--port", port, "read", "DM100", "1", "--break-ms", "250"]))
            print("one-shot `kvhost --port P read DM100 1` against kv-sim, %d runs each (medians):"
                  % options.one_shots)
            for name, runs in shots.items():
                print("  %-16s %7.1f ms wall  %5.1f ms CPU" % (
                    name, statistics.median(w for w, _ in runs), statistics.median(c for _, c in runs)))

            # 2. steady 48-word reads at 115200, kvhost and pyserial in turn
            watch = ["--port", port, "--baud", str(BAUD), "read", "DM100", "48", "--watch", "0.1", "--polls"]
            rounds = []
            for _ in range(options.rounds):
                _, one_cpu = run_kvhost(kvhost, watch + ["1"])
                _, many_cpu = run_kvhost(kvhost, watch + [str(1 + options.requests)])
                kvhost_cpu = (many_cpu - one_cpu) / options.requests

                client = PyserialClient(port)
                client.set_up()
                client.read_48_words()
                cpu = self_cpu_ms()
                start = time.monotonic()
                for _ in range(options.requests):
                    client.read_48_words()
                pyserial_wall = (time.monotonic() - start) * 1e3 / options.requests
                pyserial_cpu = (self_cpu_ms() - cpu) / options.requests
                client.line.close()
                rounds.append((kvhost_cpu, pyserial_cpu, pyserial_wall, library_wall_ms(bench, options.hostlib)))
        finally:
            sim.terminate()
            sim.wait()

    schedule = schedule_ms(len(OPEN) + len(COMMAND) + len(CLOSE), 4 + DATA_REPLY + 4)

    print("steady read of 48 words at %d baud, %d requests per client and round:" % (BAUD, options.requests))
    print("  round  kvhost CPU/read  pyserial CPU/read  ratio  pyserial wall  driver+libPelkor wall")
    for number, (kvhost_cpu, pyserial_cpu, pyserial_wall, library_wall) in enumerate(rounds, 1):
        print("  %5d  %12.3f ms  %14.3f ms  %5.2f  %10.2f ms  %s" % (
            number, kvhost_cpu, pyserial_cpu, kvhost_cpu / pyserial_cpu, pyserial_wall,
            "%.2f ms" % library_wall if library_wall is not None else "(no kv_bench_kv_sim)"))
    ratios = [r[0] / r[1] for r in rounds]
    print("  CPU ratio kvhost/pyserial: median %.2f (%.2f to %.2f)" % (
        statistics.median(ratios), min(ratios), max(ratios)))
    print("  kv-sim's schedule: %.2f ms" % schedule)
    pyserial_wall = statistics.median(r[2] for r in rounds)
    print("  pyserial wall:          median %.2f ms, %.3f x the schedule" % (pyserial_wall, pyserial_wall / schedule))
    library_walls = [r[3] for r in rounds if r[3] is not None]
    if library_walls:
        library_wall = statistics.median(library_walls)
        print("  driver + libPelkor wall: median %.2f ms, %.3f x the schedule (kv_bench_kv_sim)" % (
            library_wall, library_wall / schedule))


if __name__ == "__main__":
    main()
