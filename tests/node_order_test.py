"""The hexahedron's node order in VTK's (and meshio's) terms: meshkit's
Python table against the C++ table that fill, meshkit and fillmesh use
(fillmesh._core.VTK_HEX_NODE_ORDER), and what the table means.

Run by CTest: /usr/bin/python3 -m pytest tests/node_order_test.py with
PYTHONPATH the build's python folder and meshkit's package folder.
"""
import numpy as np

import fillmesh
from meshkit import node_order

CPP = fillmesh._core.VTK_HEX_NODE_ORDER
# VTK's hexahedron lists its corners (xi, eta, zeta) round the bottom face,
# then round the top one.
VTK_CORNERS = ((-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1))


def test_the_python_table_is_the_cpp_one():
    assert isinstance(CPP, tuple) and sorted(CPP) == list(range(8))
    assert tuple(node_order.VTK_FROM_LOCAL.tolist()) == CPP
    # The exchange is its own inverse.
    assert tuple(node_order.LOCAL_FROM_VTK.tolist()) == CPP


def test_the_table_puts_the_program_corners_in_vtk_order():
    assert (node_order.LOCAL_CORNERS == np.array(fillmesh.NODE_ORDER)).all()
    assert (node_order.LOCAL_CORNERS[list(CPP)] == np.array(VTK_CORNERS)).all()


def test_the_exchange_of_columns_follows_the_table():
    cells = np.arange(24).reshape(3, 8)
    assert (node_order.vtk_from_local(cells) == cells[:, list(CPP)]).all()
    assert (node_order.local_from_vtk(cells[:, list(CPP)], np.int32) == cells).all()
