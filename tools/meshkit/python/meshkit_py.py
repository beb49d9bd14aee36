"""meshkit's commands that use Debian's Python modules (meshio, VTK, numpy).
meshkit runs this script as: /usr/bin/python3 -B meshkit_py.py COMMAND ARGS...

Exit status: 0 done, 1 bad input or a file that cannot be read or written,
2 wrong usage, as for meshkit's other commands.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from errors import EXIT_BAD_INPUT, EXIT_USAGE, ToolError  # noqa: E402

COMMANDS = ("import", "export", "picture", "compare", "audit-picture", "tune-plot")


def main(argv: list[str]) -> int:
    if len(argv) < 2 or argv[1] not in COMMANDS:
        print(f"meshkit: the Python commands are {', '.join(COMMANDS)}", file=sys.stderr)
        return EXIT_USAGE
    command, rest = argv[1], argv[2:]
    try:
        if command == "import":
            import mesh_import as module
        elif command == "export":
            import mesh_export as module
        elif command == "picture":
            import picture as module
        elif command == "audit-picture":
            import picture
            return picture.audit_run(rest)
        elif command == "tune-plot":
            import tune_plot as module
        else:
            import compare as module
        return module.run(rest)
    except ImportError as error:
        print(f"meshkit: {command} needs the Python module {error.name} "
              "(Debian: python3-meshio, python3-numpy, python3-vtk9, python3-h5py, python3-netcdf4)",
              file=sys.stderr)
        return EXIT_BAD_INPUT
    except ToolError as error:
        print(f"meshkit: {error}", file=sys.stderr)
        return EXIT_BAD_INPUT
    except MemoryError:
        print("meshkit: not enough memory", file=sys.stderr)
        return EXIT_BAD_INPUT
    except BrokenPipeError:
        return EXIT_BAD_INPUT


if __name__ == "__main__":
    sys.exit(main(sys.argv))
