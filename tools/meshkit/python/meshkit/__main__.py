"""meshkit's commands that use Debian's Python modules (meshio, VTK, numpy).
meshkit runs them as: /usr/bin/python3 -B -P -m meshkit COMMAND ARGS...

Exit status: 0 done, 1 bad input or a file that cannot be read or written,
2 wrong usage, 130 after Ctrl-C, as for meshkit's other commands. Every
failure is one line on standard error that begins with "meshkit: ".
"""
import importlib
import os
import sys

from . import interruption, progress_line
from .failures import EXIT_BAD_INPUT, EXIT_USAGE, ToolError

EXIT_INTERRUPTED = 130

# Each command and the module and function that do it (function(argv)).
COMMANDS = {
    "import": ("meshkit.mesh_import", "run"),
    "export": ("meshkit.mesh_export", "run"),
    "picture": ("meshkit.picture", "run"),
    "audit-picture": ("meshkit.picture", "audit_run"),
    "tune-plot": ("meshkit.tune_plot", "run"),
}
# compare.py lies beside the package and imports its modules by these names.
FLAT_NAMES = {"records": "meshkit.record_files", "errors": "meshkit.failures", "volumes": "meshkit.volumes"}


def main(argv: list[str]) -> int:
    if len(argv) < 2 or argv[1] not in COMMANDS:
        print(f"meshkit: the Python commands are {', '.join(COMMANDS)}", file=sys.stderr)
        return EXIT_USAGE
    command, rest = argv[1], argv[2:]
    try:
        try:
            module, function = COMMANDS[command]
            # The command's modules (numpy, meshio, VTK) are imported while
            # Ctrl-C is still held back: an import cut short inside a library's
            # C code may surface as a fault of the library's own, or be taken
            # for a module missing and passed over.
            if module == "compare":
                for flat, name in FLAT_NAMES.items():
                    sys.modules.setdefault(flat, importlib.import_module(name))
            do = getattr(importlib.import_module(module), function)
            interruption.let_through()
            return do(rest)
        finally:
            progress_line.done()
    except ImportError as error:
        message = (f"{command} needs the Python module {error.name} "
                   "(Debian: python3-meshio, python3-numpy, python3-vtk9, python3-h5py, python3-netcdf4)")
        status = EXIT_BAD_INPUT
    except ToolError as error:
        message, status = " ".join(f"{error}".split("\n")), EXIT_BAD_INPUT
    except MemoryError:
        message, status = "not enough memory", EXIT_BAD_INPUT
    except BrokenPipeError:
        return EXIT_BAD_INPUT
    if interruption.came():
        return EXIT_INTERRUPTED  # run() reports it, once Ctrl-C is held back
    print(f"meshkit: {message}", file=sys.stderr)
    return status


def run(argv: list[str]) -> int:
    """main's status, or 130 with meshkit's one line once Ctrl-C came at any
    moment, however the command ended."""
    try:
        try:
            status = main(argv)
        finally:
            interruption.hold_back()
    except BaseException as error:
        # Once Ctrl-C is held back no KeyboardInterrupt is raised, so none cuts
        # the report short.
        interruption.hold_back()
        if not (interruption.came() or isinstance(error, KeyboardInterrupt)):
            raise
    else:
        if not interruption.came():
            return status
    named = f"{argv[1]}: " if argv[1:2] and argv[1] in COMMANDS else ""
    print(f"meshkit: {named}interrupted", file=sys.stderr)
    return EXIT_INTERRUPTED


# Commands that end at once when they are done: their files are closed and in
# place, and no process of theirs is left, so the interpreter's own teardown
# (freeing every module, a tenth of a second after an import) is skipped.
ENDS_AT_ONCE = {"import", "export"}

if __name__ == "__main__":
    status = run(sys.argv)
    # Under a virtual display, the meshkit that started it learns that the
    # command ran and has reported for itself.
    if os.environ.get("MESHKIT_STATUS_FD", "").isdigit():
        try:
            os.write(int(os.environ["MESHKIT_STATUS_FD"]), bytes([status & 255]))
        except OSError:
            pass
    if sys.argv[1:2] and sys.argv[1] in ENDS_AT_ONCE:
        try:
            sys.stdout.flush()
            sys.stderr.flush()
        except OSError:
            pass  # the interpreter's teardown reports it, as for any command
        else:
            os._exit(status)
    sys.exit(status)
