#!/usr/bin/env python3
"""What the server costs when nothing happens: start-up time, memory and wake-ups.

For each server binary given: the time from exec to its "waiting for client connection" line,
with and without a certificate in its working directory (median of several starts); then,
with 32 upgraded WebSocket clients connected and silent, its memory (RSS, PSS, private dirty)
and, over a quiet spell, its CPU time and how often its threads woke.

    bench/quiet_server.py [--seconds 10] LABEL=BINARY...

Runs itself inside a fresh network namespace (unshare --net; needs root, as port 81 does), so
every connection stays on that namespace's loopback.
"""

import argparse
import base64
import glob
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

READY = b":: waiting for client connection"
CLIENTS = 32
STARTS = 7


def start(binary, workdir):
    log = open(os.path.join(workdir, "server.log"), "wb+")
    env = dict(os.environ, KINETROPE_INPUT="recorder", XDG_CONFIG_HOME=workdir + "/config")
    env.pop("KINETROPE_RECORD", None)
    began = time.monotonic()
    process = subprocess.Popen([binary], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seen = b""
    deadline = began + 20
    while READY not in seen:
        line = process.stdout.readline()
        if not line or time.monotonic() > deadline:
            process.kill()
            raise SystemExit("quiet_server: %s did not start:\n%s" % (binary, seen.decode()))
        seen += line
    ready = time.monotonic() - began
    ran = run_time_ms(process.pid)
    # Keep draining its output so that a full pipe never blocks it.
    drain = subprocess.Popen(["cat"], stdin=process.stdout, stdout=log)
    return process, drain, ready, ran


def run_time_ms(pid):
    """CPU time the process has run so far, over all its threads, from the scheduler's ns counts."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            continue
    return total / 1e6


def stop(process, drain):
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    drain.wait(timeout=20)


def upgraded_client():
    s = socket.create_connection(("127.0.0.1", 81), timeout=10)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n" % key).encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = s.recv(4096)
        if not chunk:
            raise SystemExit("quiet_server: a client was refused")
        answer += chunk
    if b" 101 " not in answer.split(b"\r\n", 1)[0]:
        raise SystemExit("quiet_server: no upgrade: %r" % answer[:80])
    return s


def memory(pid):
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss", "Private_Dirty"):
                values[key] = int(rest.split()[0])
    return values


def task_counters(pid):
    """CPU ticks of the process and the voluntary plus involuntary switches of each thread."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    switches = {}
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        tid = int(status.split("/")[4])
        count = 0
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        count += int(line.split()[1])
        except FileNotFoundError:
            continue
        switches[tid] = count
    return ticks, switches


def measure(label, binary, seconds, certificate):
    with tempfile.TemporaryDirectory(prefix="kinetrope-quiet-") as plain, \
            tempfile.TemporaryDirectory(prefix="kinetrope-quiet-") as tls:
        with open(certificate, "rb") as src, open(os.path.join(tls, "localhost.pem"), "wb") as dst:
            dst.write(src.read())
        ready = {}
        for name, workdir in (("no cert", plain), ("cert", tls)):
            times, cpu = [], []
            for _ in range(STARTS):
                process, drain, took, ran = start(binary, workdir)
                times.append(took * 1e3)
                cpu.append(ran)
                stop(process, drain)
            ready[name] = (statistics.median(times), statistics.median(cpu))
        process, drain, _, _ = start(binary, tls)
        try:
            before = memory(process.pid)
            clients = [upgraded_client() for _ in range(CLIENTS)]
            time.sleep(1)
            with_clients = memory(process.pid)
            ticks0, switches0 = task_counters(process.pid)
            time.sleep(seconds)
            ticks1, switches1 = task_counters(process.pid)
            woke = {tid: switches1[tid] - switches0.get(tid, 0) for tid in switches1}
            busy = sorted(((n, tid) for tid, n in woke.items() if n > 0), reverse=True)
            for c in clients:
                c.close()
        finally:
            stop(process, drain)
    tick_ms = 1000 / os.sysconf("SC_CLK_TCK")
    print("| %s | %.1f (%.1f) | %.1f (%.1f) | %d / %d / %d | %d / %d / %d | %.1f | %.1f |" % (
        label, *ready["no cert"], *ready["cert"],
        before["Rss"], before["Pss"], before["Private_Dirty"],
        with_clients["Rss"], with_clients["Pss"], with_clients["Private_Dirty"],
        (ticks1 - ticks0) * tick_ms / seconds, sum(woke.values()) / seconds))
    return [(label, n, tid) for n, tid in busy[:5]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("servers", nargs="+", metavar="LABEL=BINARY")
    args = parser.parse_args()
    if not args.inside:
        os.execvp("unshare", ["unshare", "--net", sys.executable, os.path.abspath(__file__),
                              "--inside"] + sys.argv[1:])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    with tempfile.TemporaryDirectory(prefix="kinetrope-quiet-") as work:
        key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", cert,
                        "-subj", "/CN=localhost", "-days", "30"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pem = os.path.join(work, "localhost.pem")
        with open(pem, "wb") as out:
            for part in (cert, key):
                with open(part, "rb") as f:
                    out.write(f.read())
        print("| build | start ms (CPU ms), no cert | start ms (CPU ms), cert | idle RSS / PSS / dirty KiB | "
              "32 clients RSS / PSS / dirty KiB | idle CPU ms/s | idle wake-ups/s |")
        print("|---|---|---|---|---|---|---|")
        woken = []
        for labelled_binary in args.servers:
            label, _, binary = labelled_binary.partition("=")
            woken += measure(label, os.path.abspath(binary), args.seconds, pem)
        print("\nstart: median of %d starts, exec to the ready line, and the CPU time the server "
              "ran until then; idle: %d upgraded clients silent "
              "for %g s, switches summed over the server's threads" % (STARTS, CLIENTS, args.seconds))
        for label, n, tid in woken:
            print("%s: thread %d switched %d times" % (label, tid, n))


if __name__ == "__main__":
    main()
