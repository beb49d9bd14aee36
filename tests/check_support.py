"""What the Python checks in tests/ share: failures gathered rather than
stopping at the first, and meshkit run as a program with a deadline."""
import os
import signal
import subprocess
import sys
import time

failures = []


def use_files_library(meshkit):
    """meshkit's Python modules, imported by a check itself, write their files
    through the build's file writer, as meshkit has them do."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(meshkit)))
    os.environ.setdefault("MESHKIT_FILES_LIBRARY", os.path.join(build, "lib", "libmeshkitfiles.so"))


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run_meshkit(tool, *args, cwd, status=0):
    """meshkit's result; a status other than `status` is a failure."""
    run = subprocess.run([tool, *args], cwd=cwd, capture_output=True, text=True, timeout=120,
                         stdin=subprocess.DEVNULL)
    check(run.returncode == status, f"meshkit {' '.join(args)}: status {run.returncode}, expected "
          f"{status}\n{run.stdout}{run.stderr}")
    return run


def interrupt(tool, args, cwd, ready, delay=0.0, signals=1):
    """meshkit started; once ready(process) has answered and `delay` seconds
    have passed, SIGINT sent `signals` times in a row. Gives the status, the
    output, the errors and ready's answer."""
    process = subprocess.Popen([tool, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        started = ready(process)
        if delay:
            time.sleep(delay)
        for _ in range(signals):
            process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        out, err = "", "(still running two minutes after the interrupt)"
    finally:
        process.kill()
        process.wait()
    return process.returncode, out, err, started


def vtk_volumes(grid):
    """VTK's own volume of every cell of `grid`, signed, as a numpy array."""
    import vtk
    from vtk.util import numpy_support
    sizes = vtk.vtkCellSizeFilter()
    sizes.SetInputData(grid)
    sizes.ComputeVertexCountOff()
    sizes.ComputeLengthOff()
    sizes.ComputeAreaOff()
    sizes.ComputeVolumeOn()
    sizes.Update()
    return numpy_support.vtk_to_numpy(sizes.GetOutput().GetCellData().GetArray("Volume"))


def read_vtu(path):
    """The VTK grid of a .vtu file, read by VTK's own reader."""
    import vtk
    reader = vtk.vtkXMLUnstructuredGridReader()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


def finish(name):
    """Prints the failures and gives the exit status."""
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    if not failures:
        print(f"{name}: all checks passed")
    return 1 if failures else 0
