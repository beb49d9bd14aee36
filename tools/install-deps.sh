#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, and
# only those that are missing. Used by `make demo`, `make test`, `make coverage`
# and .ci/run. As root it runs apt-get itself, otherwise through sudo.
#
#   tools/install-deps.sh          everything: build, tests, sanitizers, fuzzing,
#                                  coverage, format and tidy checks, demo, pictures
#   tools/install-deps.sh demo     what `make demo` needs
set -euo pipefail

# The compilers and CMake; GoogleTest is needed to configure the build.
build=(cmake make g++ libgtest-dev)
# meshkit's Python commands and the demo: Debian's python3 with meshio (h5py and
# netCDF4 for the formats that need them), Gmsh and VTK; pictures render off
# screen under a virtual display (xvfb-run needs xauth, Mesa draws without a
# graphics card); meshkit tune plots with matplotlib.
python=(python3-vtk9 python3-meshio python3-gmsh python3-h5py python3-netcdf4 python3-numpy
        python3-scipy python3-matplotlib xvfb xauth libgl1-mesa-dri pybind11-dev python3-pybind11 python3-pytest)
# Benchmarks, the libFuzzer targets (clang and its run-time), coverage, the
# format and tidy checks, and the aarch64 cross build.
checks=(libbenchmark-dev clang libclang-rt-14-dev gcovr clang-format clang-tidy g++-aarch64-linux-gnu)

case "${1:-all}" in
  all) wanted=("${build[@]}" "${python[@]}" "${checks[@]}") ;;
  demo) wanted=("${build[@]}" "${python[@]}") ;;
  *)
    echo "usage: $0 [all|demo]" >&2
    exit 2
    ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps: not a Debian system; make sure these are installed: ${wanted[*]}" >&2
  exit 0
fi

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: not root and no sudo; install these as root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -y
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y \
  --no-install-recommends "${missing[@]}"
