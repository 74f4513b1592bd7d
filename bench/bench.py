#!/usr/bin/python3
"""bench: qvk's speed and memory, measured beside the plain numpy pipeline.

In one run, on the BLAS/LAPACK provider that libblas.so.3 and liblapack.so.3
resolve to (named in the report):
  1. the 150-atom C1 case (bench/large_case.py): qvk and bench/numpy_pipeline.py
     in turn, --runs times each, their median times and the ratio qvk/numpy
     against its goal of 0.5, with the machine's load before and after; with
     --other, the qvk of another build in the same turns, and the median of
     the ratios of each turn's two qvk times;
  2. qvk's stage times on that case (the build's qvk_phases, medians);
  3. C1 cases of 50 to 300 atoms: time and peak memory of qvk and numpy;
  4. oh and ih clusters (bench/cluster_case.py): time and peak memory of qvk.
Every qvk run's wavenumbers are checked against the model's (reference.txt
of each case); a deviation above 0.01 cm-1 fails the benchmark.  The cases
are written once into WORK_DIR and reused.

  /usr/bin/python3 bench/bench.py [--build BUILD_DIR] [--work WORK_DIR] [--runs 7] [--quick]
                                  [--other OTHER_BUILD_DIR] [--only-150]

--quick leaves out the 300-atom C1 case and the 721-atom ih cluster;
--only-150 runs the first part alone.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"
C1_SIZES = [50, 100, 150, 200, 300]
CLUSTERS = [("ih", 241), ("oh", 481), ("ih", 481), ("ih", 721)]


def run(argv, cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
    """Runs argv in cwd; returns (wall seconds, peak resident memory in MB, status)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, stdout=stdout, stderr=stderr)
    _, status, usage = os.wait4(p.pid, 0)
    dt = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    return dt, usage.ru_maxrss / 1024.0, p.returncode


def provider(binary):
    """Where libblas.so.3 and liblapack.so.3 of a binary resolve to."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    libs = {}
    for line in out.splitlines():
        m = re.match(r"\s*(lib(?:blas|lapack|openblas)\S*)\s*=>\s*(\S+)", line)
        if m:
            libs[m.group(1)] = os.path.realpath(m.group(2))
    return libs


def make_case(work, name, argv):
    d = os.path.join(work, name)
    if not os.path.isfile(os.path.join(d, "restart")):
        print("writing the case %s" % name, flush=True)
        subprocess.run([PY] + argv + [d], check=True)
    return d


def run_dir(case, suffix=".run"):
    """A directory to run in: the case's input files, linked, and room for the outputs."""
    d = case + suffix
    os.makedirs(d, exist_ok=True)
    for f in ("coord", "control", "qvk_control", "restart"):
        target = os.path.join(d, f)
        if not os.path.exists(target):
            os.symlink(os.path.join(case, f), target)
    return d


def check(case, rdir):
    """Largest deviation of qvk's wavenumbers (EIGVAL lines) from the model's."""
    ref = [float(x) for x in open(os.path.join(case, "reference.txt")).read().split()]
    got = []
    with open(os.path.join(rdir, "qvk.out"), encoding="latin-1") as f:
        for line in f:
            if line.startswith(" EIGVAL. :"):
                got.extend(float(x) for x in line[10:].split())
    if len(got) != len(ref):
        return float("inf")
    return max(abs(a - b) for a, b in zip(got, ref))


def numpy_check(case, rdir):
    ref = [float(x) for x in open(os.path.join(case, "reference.txt")).read().split()]
    got = [float(x) for x in open(os.path.join(rdir, "numpy.txt")).read().split()]
    if len(got) != len(ref):
        return float("inf")
    return max(abs(a - b) for a, b in zip(got, ref))


def run_qvk(binary, case, rdir, failures, name):
    dt, mem, status = run([binary], rdir)
    dev = check(case, rdir)
    if status != 0 or dev > 0.01:
        failures.append("%s: qvk status %d, largest deviation from the model %.2e cm-1" % (name, status, dev))
    return dt, mem, dev


def run_numpy(case, rdir, failures, name):
    with open(os.path.join(rdir, "numpy.txt"), "w") as out:
        dt, mem, status = run([PY, os.path.join(HERE, "numpy_pipeline.py"), rdir], rdir, stdout=out)
    dev = numpy_check(case, rdir)
    if status != 0 or dev > 0.01:
        failures.append("%s: numpy status %d, largest deviation from the model %.2e cm-1" % (name, status, dev))
    return dt, mem, dev


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--other", default=None, help="another build whose qvk is timed beside this one")
    ap.add_argument("--only-150", action="store_true", help="the 150-atom case side by side, nothing else")
    a = ap.parse_args(argv)
    build = os.path.abspath(a.build)
    work = os.path.abspath(a.work or os.path.join(build, "bench-cases"))
    os.makedirs(work, exist_ok=True)
    qvk, phases = os.path.join(build, "qvk"), os.path.join(build, "qvk_phases")
    failures = []

    import numpy  # noqa: F401  (the module whose BLAS is named below)
    import numpy.core._multiarray_umath as mu
    print("BLAS/LAPACK of qvk  : %s" % ", ".join("%s -> %s" % kv for kv in sorted(provider(qvk).items())))
    print("BLAS/LAPACK of numpy: %s" % ", ".join("%s -> %s" % kv for kv in sorted(provider(mu.__file__).items())))
    print("cores: %d" % os.cpu_count())
    print()

    sizes = [n for n in C1_SIZES if not (a.quick and n == 300) and not (a.only_150 and n != 150)]
    c1 = {n: make_case(work, "c1-%d" % n, [os.path.join(HERE, "large_case.py"), "--atoms", str(n)]) for n in sizes}
    clusters = [(g, n) for g, n in CLUSTERS if not (a.quick and n == 721) and not a.only_150]
    cl = {(g, n): make_case(work, "%s-%d" % (g, n), [os.path.join(HERE, "cluster_case.py"), "--group", g,
                                                        "--atoms", str(n)]) for g, n in clusters}

    # 1. side by side, 150 atoms
    case = c1[150]
    rdir = run_dir(case)
    other = os.path.join(os.path.abspath(a.other), "qvk") if a.other else None
    odir = run_dir(case, ".other.run") if other else None
    tq, to, tn = [], [], []
    run([qvk], rdir)  # page cache warm for all
    if other:
        run([other], odir)
    load = os.getloadavg()[0]
    for _ in range(a.runs):
        tq.append(run_qvk(qvk, case, rdir, failures, "c1-150")[0])
        if other:
            to.append(run_qvk(other, case, odir, failures, "c1-150, other build")[0])
        tn.append(run_numpy(case, rdir, failures, "c1-150")[0])
    mq, mn = statistics.median(tq), statistics.median(tn)
    print("150 atoms, C1, 5-point, %d alternating runs each (load average %.1f before, %.1f after, %d cores)" %
          (a.runs, load, os.getloadavg()[0], os.cpu_count()))
    print("  qvk            median %.3f s  (%s)" % (mq, " ".join("%.3f" % t for t in tq)))
    if other:
        print("  qvk of %s median %.3f s  (%s)" % (a.other, statistics.median(to), " ".join("%.3f" % t for t in to)))
    print("  numpy pipeline median %.3f s  (%s)" % (mn, " ".join("%.3f" % t for t in tn)))
    print("  ratio qvk / numpy: %.2f (goal: at most 0.50)" % (mq / mn))
    if other:
        print("  ratio qvk / qvk of the other build, median of the turns: %.3f" %
              statistics.median(q / o for q, o in zip(tq, to)))
    print()
    if a.only_150:
        return report_failures(failures)

    # 2. stages
    if os.path.isfile(phases):
        times = {}
        for _ in range(a.runs):
            res = subprocess.run([phases], cwd=rdir, capture_output=True, text=True)
            for line in res.stderr.splitlines():
                m = re.match(r"phase (\S+)\s+(\S+)", line)
                if m:
                    times.setdefault(m.group(1), []).append(float(m.group(2)))
        print("qvk's stages, 150 atoms (medians of %d runs)" % a.runs)
        for k, v in times.items():
            print("  %-24s %.4f s" % (k, statistics.median(v)))
        print()

    # 3. C1 sizes
    print("C1 cases, 5-point: time [s] and peak memory [MB]")
    print("  atoms       qvk    memory     numpy    memory")
    for n in sizes:
        rdir = run_dir(c1[n])
        q = run_qvk(qvk, c1[n], rdir, failures, "c1-%d" % n)
        p = run_numpy(c1[n], rdir, failures, "c1-%d" % n)
        print("  %5d  %8.3f  %8.1f  %8.3f  %8.1f" % (n, q[0], q[1], p[0], p[1]), flush=True)
    print()

    # 4. clusters
    print("Clusters, 3-point, symmetry-unique atoms computed: qvk's time [s] and peak memory [MB]")
    for (g, n) in clusters:
        rdir = run_dir(cl[(g, n)])
        q = run_qvk(qvk, cl[(g, n)], rdir, failures, "%s-%d" % (g, n))
        print("  %s %4d atoms  %8.2f s  %8.1f MB  (largest deviation from the model %.1e cm-1)" %
              (g, n, q[0], q[1], q[2]), flush=True)

    return report_failures(failures)


def report_failures(failures):
    if failures:
        print()
        for f in failures:
            print("FAILED: " + f)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
