"""meshkit's commands that work through Debian's Python modules (meshio, VTK,
numpy): import, export, picture, audit's and tune's pictures. meshkit runs
the package as /usr/bin/python3 -B -P -m meshkit COMMAND ARGS... (__main__)."""
