# The Debian package of fill and meshkit (make package, or cpack -G DEB in a
# build folder): the two programs, their manual pages, meshkit's Python
# commands and the Python package fillmesh, installed under /usr.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "fill")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "carries zone codes between meshes of 8-node hexahedra")
set(CPACK_PACKAGE_DESCRIPTION
    "fill carries zone codes from a prototype mesh of 8-node hexahedra onto a target\n\
mesh of the same body, box by box, reports element volumes per zone and rewrites\n\
the target's zone file. meshkit generates, checks, lists and converts the mesh files.\n\
The Python package fillmesh runs fill's geometry, box rule and audit on numpy arrays.")
set(CPACK_PACKAGE_CONTACT "fill maintainers <fill@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The C and C++ run-time libraries, as dpkg-shlibdeps finds them in the binaries.
find_program(FILL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(FILL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# meshkit's commands written in Python (formats, pictures) and fillmesh run
# under Debian's python3 with these modules; the C++ commands and fill need none of them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy, python3-meshio, python3-vtk9")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-gmsh, python3-h5py, python3-netcdf4, python3-matplotlib, xvfb, xauth, libgl1-mesa-dri")
include(CPack)
