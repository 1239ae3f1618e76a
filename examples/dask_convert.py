#!/usr/bin/python3
"""Converts every sound under a folder on a Dask cluster, one task per file,
as `tavsound convert --to F --out-dir` would: the same bytes, the output
named after the input with the format's extension, subfolders kept. A file
that fails (not a sound, damaged) is collected with its reason; the others
go on.

  dask_convert.py SOURCE_DIR OUT_DIR --to wav|aiff|aifc|snd|au|caf [--pcm]
                  [--scheduler tcp://HOST:8786 | --workers N]

Without --scheduler a local cluster of N worker processes runs the tasks.
Every worker needs the tavsound package and must see SOURCE_DIR and OUT_DIR
at the same paths (a shared file system)."""

import argparse
import os
import sys

# The extension of each --to, as the tool names batch outputs.
EXTENSIONS = {"wav": ".wav", "wave": ".wav", "aif": ".aif", "aiff": ".aiff", "aifc": ".aifc",
              "snd": ".snd", "au": ".au", "caf": ".caf"}


def plan(source_dir, out_dir, to):
    """(input, output) for every file under source_dir, in a stable order."""
    jobs = []
    for root, dirs, files in os.walk(source_dir):
        dirs.sort()
        for name in sorted(files):
            src = os.path.join(root, name)
            rel = os.path.relpath(root, source_dir)
            stem = os.path.splitext(name)[0] or name
            jobs.append((src, os.path.normpath(os.path.join(out_dir, rel, stem + EXTENSIONS[to]))))
    return jobs


def convert_one(job, to, pcm):
    """Runs on a worker: one conversion; its result, never an exception."""
    import tavsound

    src, dst = job
    try:
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        tavsound.convert(src, dst, to=to, pcm=pcm)
        return {"input": src, "output": dst, "ok": True}
    except tavsound.Error as e:
        return {"input": src, "output": dst, "ok": False, "code": e.name, "error": e.message}
    except OSError as e:
        return {"input": src, "output": dst, "ok": False, "code": "", "error": str(e)}


def convert_folder(client, source_dir, out_dir, to, pcm=False):
    """Converts every file under source_dir on the client's cluster; the
    results in the order of plan()."""
    jobs = plan(source_dir, out_dir, to)
    # Outputs that two inputs would share (a.wav and a.aiff into a.wav) are
    # refused, as the tool refuses them.
    seen = {}
    for src, dst in jobs:
        seen.setdefault(dst, []).append(src)
    clashes = {dst for dst, users in seen.items() if len(users) > 1}
    runnable = [job for job in jobs if job[1] not in clashes]
    futures = client.map(convert_one, runnable, to=to, pcm=pcm, pure=False)
    done = dict(zip(runnable, client.gather(futures)))
    results = []
    for job in jobs:
        if job in done:
            results.append(done[job])
        else:
            others = ", ".join(s for s in seen[job[1]] if s != job[0])
            results.append({"input": job[0], "output": job[1], "ok": False, "code": "",
                            "error": f"clashes with {others}: both would write {job[1]}"})
    return results


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source_dir")
    parser.add_argument("out_dir")
    parser.add_argument("--to", required=True, choices=sorted(EXTENSIONS))
    parser.add_argument("--pcm", action="store_true", help="decode compressed samples to PCM")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running scheduler (tcp://HOST:8786)")
    where.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                       help="worker processes of a local cluster (default: one per CPU)")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.source_dir):
        parser.error(f"{args.source_dir}: not a folder")

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        results = convert_folder(client, args.source_dir, args.out_dir, args.to, args.pcm)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failed = [r for r in results if not r["ok"]]
    print(f"dask_convert: {len(results) - len(failed)} of {len(results)} files converted "
          f"into {args.out_dir}")
    for r in failed:
        code = f"{r['code']}: " if r["code"] else ""
        print(f"  {r['input']}: {code}{r['error']}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
