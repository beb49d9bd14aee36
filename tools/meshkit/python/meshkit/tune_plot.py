"""meshkit tune --plot: misplaced and not-defined volume against the tolerance,
one curve per box, the chosen setting of each marked (a circle on the curve,
a star where a setting of the axes swept apart won); drawn by matplotlib
(Debian: python3-matplotlib) without a display. meshkit tune hands over its
figures in a temporary JSON file, removed once read."""
from __future__ import annotations

import io
import json
import os

from . import whole_files
from .failures import Parser, ToolError


def box_colour(plt, index: int):
    """The colour of the box at `index` (from 0): the 20 colours of tab20, its
    dark shades first, then its light ones, so that no two of the 20 boxes of a
    table share one and neighbours differ most."""
    palette = plt.get_cmap("tab20").colors
    return palette[(2 * index) % 20 + (index // 10) % 2]


def draw(plt, figures):
    """The figure: one curve per box in its own colour (the sweep of DX, DY
    and DZ together), the chosen setting circled in the same colour, or marked
    by a star where the axes swept apart won, and a legend naming every box."""
    total = figures["volume"] or 1.0
    boxes = figures["boxes"]
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2), sharex=False)
    for what, axis, title in (("misplaced", axes[0], "misplaced volume"),
                              ("not_defined", axes[1], "not-defined volume")):
        for index, box in enumerate(boxes):
            colour = box_colour(plt, index)
            dx = box["dx"]
            share = [100.0 * v / total for v in box[what]]
            axis.plot(dx, share, marker=".", color=colour, label=f"box {box['box']}")
            c = box["chosen"]
            if c is not None:
                axis.plot([dx[c]], [share[c]], marker="o", markersize=9, markerfacecolor="none",
                          markeredgecolor=colour, markeredgewidth=2, linestyle="none")
            else:  # chosen with the axes swept apart: a star at its DX
                apart = box["apart"]
                axis.plot([apart["dx"]], [100.0 * apart[what] / total], marker="*", markersize=12,
                          markerfacecolor="none", markeredgecolor=colour, markeredgewidth=1.5, linestyle="none")
        axis.set_xscale("log")
        axis.set_xlabel("tolerance DX (DY, DZ scaled alike)")
        axis.set_ylabel(f"{title}, % of the target")
        axis.set_title(title)
        axis.grid(True, which="both", alpha=0.3)
    # The legend beside the plots, in two columns past ten boxes, so that all
    # 20 fit; the plots leave it room.
    columns = 1 if len(boxes) <= 10 else 2
    if boxes:
        axes[1].legend(fontsize="small", loc="upper left", bbox_to_anchor=(1.03, 1.0), ncol=columns,
                       borderaxespad=0.0)
    fig.suptitle("meshkit tune: each box swept in turn; circles mark the chosen tolerances, stars those "
                 "chosen with the axes apart", fontsize="medium")
    fig.tight_layout(rect=(0.0, 0.0, 0.9 if columns == 1 else 0.82, 1.0))
    return fig


def run(argv: list[str]) -> int:
    p = Parser(prog="meshkit tune", usage="meshkit tune PROTO TARGET --boxes a.txt --plot FILE.png")
    p.add_argument("figures")
    p.add_argument("-o", "--output", required=True)
    args = p.parse_args(argv)
    try:
        with open(args.figures) as f:
            figures = json.load(f)
    except (OSError, ValueError) as error:
        raise ToolError(f"cannot read the figures of tune: {error}") from None
    finally:
        # meshkit hands the figures over in memory (/dev/fd/N); a file named
        # otherwise is taken as handed over for good.
        if not args.figures.startswith("/dev/fd/") and os.path.exists(args.figures):
            os.unlink(args.figures)
    try:
        import matplotlib
    except ImportError:
        raise ToolError("--plot needs matplotlib (Debian: python3-matplotlib)") from None
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig = draw(plt, figures)
    # Drawn in memory, then written by the program's one policy: nothing is
    # ever made under a name that another user could have put there first.
    drawn = io.BytesIO()
    fig.savefig(drawn, dpi=90, format="png")
    try:
        whole_files.write_bytes([(args.output, [drawn.getbuffer()])])
    except OSError as error:
        raise ToolError(f"cannot write {args.output}: {error.strerror}") from None
    print(f"wrote {args.output}")
    return 0
