"""Every writer of the project held to the same policy, the same way: fill's
target LAM file, meshkit transfer, audit --json, tune --write and --plot, vtu,
export, import's pair, picture. For each, the file written:
- through a symbolic link: the link stays and the file it leads to changes;
- keeps its permission bits and extended attributes;
- is not replaced when the user may not write it (run as an ordinary user);
- under a file-size limit smaller than the output, and on a full disk: a
  failure, reported, with the old content whole;
- ended by a signal at any moment: old or complete, never a part;
and no other file is left in its folder (nor in the temporary folder).

Usage: writer_policy_check.py FILL MESHKIT"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_support import check, finish  # noqa: E402

FILL = os.path.abspath(sys.argv[1])
MESHKIT = os.path.abspath(sys.argv[2])
NOBODY = 65534
OLD = b"old content of the file"

# Each writer: what it is called, the command (run in the folder), its input
# on standard input, the file it writes, and the others it may make beside.
WRITERS = [
    ("fill", [FILL], "proto\ntarget\n\n", "target.lam"),
    ("transfer", [MESHKIT, "transfer", "proto", "target", "--rule", "contain"], "", "target.lam"),
    ("audit --json", [MESHKIT, "audit", "proto", "target", "--json", "out.json"], "", "out.json"),
    ("tune --write", [MESHKIT, "tune", "proto", "target", "--boxes", "a.txt", "--write", "out.txt"], "",
     "out.txt"),
    ("tune --plot", [MESHKIT, "tune", "proto", "target", "--boxes", "a.txt", "--plot", "out.png"], "",
     "out.png"),
    ("vtu", [MESHKIT, "vtu", "target", "-o", "out.vtu"], "", "out.vtu"),
    ("export", [MESHKIT, "export", "target", "out.vtu"], "", "out.vtu"),
    ("import", [MESHKIT, "import", "source.vtu", "pair"], "", "pair.lam", "pair.xyz", "pair.names"),
    ("picture", [MESHKIT, "picture", "target", "-o", "out.png"], "", "out.png"),
]


def inputs(folder):
    """The meshes, boxes and a mesh file every writer reads."""
    subprocess.run([MESHKIT, "box", "proto", "--cells", "4", "2", "2", "--size", "0", "4", "0", "2", "0", "2",
                    "--zones", "slab-x"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([MESHKIT, "box", "target", "--cells", "8", "4", "4", "--size", "0", "4", "0", "2", "0", "2"],
                   cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "a.txt"), "w") as text:
        text.write("&MESH KZON=1 XMIN=-1 XMAX=5 YMIN=-1 YMAX=3 ZMIN=-1 ZMAX=3 DX=1 DY=1 DZ=1 /\n")
    subprocess.run([MESHKIT, "export", "target", "source.vtu"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)


def run(command, folder, given, user=0, limit=None):
    home = os.path.dirname(folder)
    env = dict(os.environ, MPLCONFIGDIR=home, HOME=home)
    env.pop("DISPLAY", None)
    env.pop("XAUTHORITY", None)
    prefix = []
    if limit is not None:
        prefix += ["prlimit", f"--fsize={limit}"]
    if user != 0:
        prefix += ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"]
    return subprocess.run(prefix + command, cwd=folder, input=given, capture_output=True, text=True,
                          timeout=180, env=env)


def names(folder):
    return sorted(os.listdir(folder))


def case(template, name, command, given, out, also, how):
    """One writer under one condition, in a fresh copy of the inputs."""
    with tempfile.TemporaryDirectory(prefix="writer-") as top:
        os.chmod(top, 0o755)
        folder = os.path.join(top, "work")
        shutil.copytree(template, folder)
        os.chmod(folder, 0o777)
        path = os.path.join(folder, out)
        what = f"{name}, {how}"
        if how == "through a link":
            with open(os.path.join(folder, "elsewhere"), "wb") as f:
                f.write(OLD)
            if os.path.lexists(path):
                os.remove(path)
            os.symlink("elsewhere", path)
        else:
            with open(path, "wb") as f:
                f.write(OLD)
        before = names(folder)
        if how == "mode and attributes":
            os.chmod(path, 0o640)
            os.setxattr(path, "user.note", b"kept")
            result = run(command, folder, given)
            check(result.returncode == 0, f"{what}: status {result.returncode} {result.stderr!r}")
            check(stat.S_IMODE(os.stat(path).st_mode) == 0o640, f"{what}: mode {os.stat(path).st_mode:o}")
            check(os.getxattr(path, "user.note") == b"kept", f"{what}: the attribute is gone")
            check(open(path, "rb").read() != OLD, f"{what}: not written")
        elif how == "through a link":
            result = run(command, folder, given)
            check(result.returncode == 0, f"{what}: status {result.returncode} {result.stderr!r}")
            check(os.path.islink(path), f"{what}: the link was replaced by a file")
            check(open(os.path.join(folder, "elsewhere"), "rb").read() != OLD, f"{what}: not written through")
        elif how == "read-only":
            for entry in os.listdir(folder):
                os.chown(os.path.join(folder, entry), NOBODY, NOBODY)
            os.chmod(path, 0o444)
            result = run(command, folder, given, user=NOBODY)
            check(result.returncode != 0, f"{what}: status 0, {result.stdout[-200:]!r}")
            check(open(path, "rb").read() == OLD, f"{what}: replaced")
            check(stat.S_IMODE(os.stat(path).st_mode) == 0o444, f"{what}: mode {os.stat(path).st_mode:o}")
        elif how == "file-size limit":
            result = run(command, folder, given, limit=100)
            check(result.returncode == 1, f"{what}: status {result.returncode} {result.stderr!r}")
            report = result.stderr.strip().splitlines()
            check(report and (report[0].startswith("meshkit: ") or report[0].startswith("run-time error F64")),
                  f"{what}: {result.stderr!r}")
            check(open(path, "rb").read() == OLD, f"{what}: the old content is not whole")
        made = [entry for entry in names(folder) if entry not in also]
        check(made == before, f"{what}: {made} against {before}")


def normal_output(template, command, given, out):
    """What the writer writes when nothing stops it."""
    with tempfile.TemporaryDirectory(prefix="writer-") as top:
        folder = os.path.join(top, "work")
        shutil.copytree(template, folder)
        result = run(command, folder, given)
        check(result.returncode == 0, f"{command[1:3]}: status {result.returncode} {result.stderr!r}")
        return open(os.path.join(folder, out), "rb").read()


def killed(template, name, command, given, out, also, normal):
    """Ended by SIGTERM at moments through the writing: the file is its old
    content or the complete new one, and nothing is left beside it or in the
    temporary folder."""
    for after in (0.05, 0.2, 0.5, 1.0):
        with tempfile.TemporaryDirectory(prefix="writer-") as top:
            folder = os.path.join(top, "work")
            scratch = os.path.join(top, "tmp")
            shutil.copytree(template, folder)
            os.mkdir(scratch)
            path = os.path.join(folder, out)
            with open(path, "wb") as f:
                f.write(OLD)
            before = names(folder)
            env = dict(os.environ, MPLCONFIGDIR=top, HOME=top, TMPDIR=scratch)
            env.pop("DISPLAY", None)
            process = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, env=env, start_new_session=True)
            process.stdin.write(given.encode())
            process.stdin.close()
            time.sleep(after)
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=120)
            time.sleep(0.2)  # a drawing's virtual display ends after it
            what = f"{name}, SIGTERM after {after} s"
            content = open(path, "rb").read()
            check(content in (OLD, normal), f"{what}: {len(content)} bytes, neither old nor complete")
            made = [entry for entry in names(folder) if entry not in also]
            check(made == before, f"{what}: {made} against {before}")
            check(os.listdir(scratch) == [], f"{what}: left in the temporary folder: {os.listdir(scratch)}")


def full_disk(template, name, command, given, out, also):
    """On a file system with no room left: a failure, reported, the old
    content whole and nothing else left (in a mount namespace of its own, on
    a small tmpfs; skipped where none can be made)."""
    with tempfile.TemporaryDirectory(prefix="writer-") as top:
        disk, seen = os.path.join(top, "disk"), os.path.join(top, "seen")
        os.mkdir(disk)
        os.mkdir(seen)
        script = (f'mount -t tmpfs -o size=2m tmpfs "{disk}" || exit 77\n'
                  f'cp -a "{template}/." "{disk}/" && printf "%s" "{OLD.decode()}" > "{disk}/{out}" || exit 78\n'
                  f'dd if=/dev/zero of="{disk}/filler" bs=4k 2>/dev/null\n'
                  f'cd "{disk}" && ls -A > "{seen}/before"\n'
                  f'"$@" > "{seen}/out" 2> "{seen}/err"; echo $? > "{seen}/status"\n'
                  f'ls -A > "{seen}/after"; cp "{disk}/{out}" "{seen}/content"\n')
        env = dict(os.environ, MPLCONFIGDIR=top, HOME=top)
        env.pop("DISPLAY", None)
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", *command],
                                input=given, capture_output=True, text=True, timeout=180, env=env)
        if result.returncode == 77:
            print(f"writer_policy_check: {name}: no tmpfs can be mounted here; full disk not checked")
            return
        what = f"{name}, full disk"
        status = int(open(os.path.join(seen, "status")).read())
        err = open(os.path.join(seen, "err")).read()
        check(status == 1, f"{what}: status {status} {err!r}")
        check(err.startswith("meshkit: ") or "run-time error F6422" in err, f"{what}: {err!r}")
        check(open(os.path.join(seen, "content"), "rb").read() == OLD, f"{what}: the old content is not whole")
        before = open(os.path.join(seen, "before")).read().split()
        after = [entry for entry in open(os.path.join(seen, "after")).read().split() if entry not in also]
        check(after == before, f"{what}: {after} against {before}")


def main():
    with tempfile.TemporaryDirectory(prefix="writers-") as template:
        os.chmod(template, 0o755)
        inputs(template)
        for entry in os.listdir(template):
            os.chmod(os.path.join(template, entry), 0o644)
        for name, command, given, out, *also in WRITERS:
            for how in ("through a link", "mode and attributes", "read-only", "file-size limit"):
                case(template, name, command, given, out, also, how)
            full_disk(template, name, command, given, out, also)
            killed(template, name, command, given, out, also, normal_output(template, command, given, out))
    return finish("writer_policy_check")


if __name__ == "__main__":
    sys.exit(main())
