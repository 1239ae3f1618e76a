#!/usr/bin/python3
"""Converts every sound of files, resource files, disk images and folders on
a Dask cluster, one task per sound, as `tavsound convert --to F -R --out-dir`
would: the same bytes and the same output names (the tool's own naming,
through the tavsound package: names made safe, each snd resource of a
resource file as NAME_ID RESOURCE-NAME, clashing names told apart, subfolders
mirrored). Folders are walked as -R walks them; their files that are no
sounds, and those of disk images, are skipped and counted. A disk image's
sounds go into a folder named after it that mirrors the volume's folders.
What a conversion warns of (a target that cannot hold the input's markers,
float samples clipped) is told as the tool tells it. A sound that fails is
told with its reason; the others go on.

  dask_convert.py INPUT... OUT_DIR --to wav|aiff|aifc|snd|au|caf [--pcm]
                  [--name-by name|id] [--resource ID|NAME]
                  [--scheduler tcp://HOST:8786 | --workers N]

Without --scheduler a local cluster of N worker processes runs the tasks.
Every worker needs the tavsound package and must see the inputs and OUT_DIR
at the same paths (a shared file system)."""

import argparse
import os
import re
import sys

import tavsound

PROG = "dask_convert"
# The steps a failure message names ("FILE: STEP failed: ...").
_STEP = re.compile(r"(reading the header|decoding|writing|loading the module|naming the output|"
                   r"choosing the encoding) failed: (.*)$", re.S)


def plan(inputs, out_dir, to, name_by="name", resource=None):
    """The outputs the tool would write (tavsound.plan), in its order."""
    return tavsound.plan(inputs, out_dir, to, recursive=True, name_by=name_by, resource=resource,
                         images=True)


def convert_one(output, to, pcm):
    """Runs on a worker: one sound into its output; the planned entry with
    the result and what the conversion warned of, never an exception."""
    import tavsound

    try:
        os.makedirs(os.path.dirname(output["output"]), exist_ok=True)
        warnings = []
        tavsound.convert(output["input"], output["output"], to=to, pcm=pcm,
                         resource=output["resource"], volume_path=output["volume_path"],
                         warnings=warnings)
        return {**output, "ok": True, "warnings": warnings}
    except tavsound.Error as e:
        return {**output, "ok": False, **_parse_failure(output, e.name, e.message)}
    except OSError as e:
        return {**output, "ok": False, "step": "writing", "code": "", "reason": str(e),
                "message": f"{output['output']}: writing failed: {e}"}


def _parse_failure(output, name, message):
    """The step, the code shown and the reason of a library message, as the
    tool shows them."""
    rest = message
    for prefix in (output["label"], output["output"], output["input"]):
        if message.startswith(prefix + ": "):
            rest = message[len(prefix) + 2:]
            break
    m = _STEP.match(rest)
    if m is None:
        return {"step": "converting", "code": name, "reason": message, "message": message}
    step, text = m[1], m[2]
    coded = text.startswith(name + " (") and text.endswith(")")
    return {"step": step, "code": name if coded else "",
            "reason": text[len(name) + 2:-1] if coded else text, "message": message}


def convert_all(client, planned, to, pcm=False):
    """Converts every output planned to be made on the client's cluster; the
    results in the plan's order (the refused ones as planned)."""
    runnable = [o for o in planned["outputs"] if o["ok"]]
    futures = client.map(convert_one, runnable, to=to, pcm=pcm, pure=False)
    done = iter(client.gather(futures))
    return [next(done) if o["ok"] else o for o in planned["outputs"]]


def _ids(ids):
    """"snd 129, 130 and 131"."""
    text = ", ".join(str(i) for i in ids[:-1])
    return "snd " + (f"{text} and {ids[-1]}" if text else str(ids[-1]))


def summary(results, planned, out_dir, quiet=False, inputs=()):
    """What the tool tells of a batch: each sound's warnings or failure, then
    bodies written once, the failures, the walk's notes and the counts;
    (stdout lines, stderr lines, exit code)."""
    out, err = [], []
    # Those refused before any conversion first, then each as it ran, as the
    # tool tells them.
    refused = {id(o) for o in planned["outputs"] if not o["ok"]}
    err += [f"{PROG}: {r['message']}" for r in results if id(r) in refused]
    for r in results:
        if id(r) not in refused:
            err += ([f"{PROG}: {w}" for w in r.get("warnings", [])] if r["ok"]
                    else [f"{PROG}: {r['message']}"])
    failed = [r for r in results if not r["ok"]]
    # Sounds found inside a folder (or an image in one), not named as inputs.
    given = set(inputs)
    walked = any(r["input"] not in given for r in results)
    if not quiet:
        for r in results:
            if r["ok"] and r["same_body"]:
                n = len(r["same_body"])
                err.append(f"{PROG}: {r['label']}: {_ids(r['same_body'])} share{'s' if n == 1 else ''}"
                           f" its body; written once as {r['output']}")
    if failed:
        err.append(f"{PROG}: {len(failed)} of {len(results)} files failed:")
        for r in failed:
            code = f": {r['code']}" if r["code"] else ""
            also = f"; its body is also {_ids(r['same_body'])}" if r["same_body"] else ""
            err.append(f"  {r['label']}: {r['step']}{code}{also}")
    if not quiet:
        err += [f"{PROG}: {note}" for note in planned["notes"]]
        if planned["skipped"] or (walked and failed):
            err.append(f"{PROG}: {len(results) - len(failed)} converted, {len(failed)} failed, "
                       f"{planned['skipped']} skipped: not sounds")
    out.append(f"{PROG}: {len(results) - len(failed)} of {len(results)} sounds converted into "
               f"{out_dir}")
    return out, err, 1 if failed else 0


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n")[0])
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="sound files, resource "
                        "files, disk images and folders")
    parser.add_argument("out_dir", metavar="OUT_DIR")
    parser.add_argument("--to", required=True, choices=["aif", "aifc", "aiff", "au", "caf", "snd",
                                                        "wav", "wave"])
    parser.add_argument("--pcm", action="store_true", help="decode compressed samples to PCM")
    parser.add_argument("--name-by", choices=["name", "id"], default="name",
                        help="a resource's output named by its name (default) or its id alone")
    parser.add_argument("--resource", metavar="ID|NAME",
                        help="only that snd resource of each resource file")
    parser.add_argument("-q", "--quiet", action="store_true", help="tell only failures")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running scheduler (tcp://HOST:8786)")
    where.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                       help="worker processes of a local cluster (default: one per CPU)")
    args = parser.parse_args(argv)

    planned = plan(args.inputs, args.out_dir, args.to, args.name_by, args.resource)
    try:
        os.makedirs(args.out_dir, exist_ok=True)
    except OSError as e:
        print(f"{PROG}: {args.out_dir}: cannot put the outputs there: {e.strerror}",
              file=sys.stderr)
        return 1

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        # Any free port for the scheduler's web page: two runs at once must
        # not warn of each other's.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=":0")
        client = Client(cluster)
    try:
        results = convert_all(client, planned, args.to, args.pcm)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    out, err, status = summary(results, planned, args.out_dir, args.quiet, args.inputs)
    for line in err:
        print(line, file=sys.stderr)
    for line in out:
        print(line)
    return status


if __name__ == "__main__":
    sys.exit(main())
