"""meshkit tune --plot: misplaced and not-defined volume against the tolerance,
one curve per box, the chosen setting of each marked; drawn by matplotlib
(Debian: python3-matplotlib) without a display. meshkit tune hands over its
figures in a temporary JSON file, removed once read."""
from __future__ import annotations

import io
import json
import os

from . import whole_files
from .failures import Parser, ToolError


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

    total = figures["volume"] or 1.0
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2), sharex=False)
    for what, axis, title in (("misplaced", axes[0], "misplaced volume"),
                              ("not_defined", axes[1], "not-defined volume")):
        for box in figures["boxes"]:
            dx = box["dx"]
            share = [100.0 * v / total for v in box[what]]
            line, = axis.plot(dx, share, marker=".", label=f"box {box['box']}")
            c = box["chosen"]
            axis.plot([dx[c]], [share[c]], marker="o", markersize=9, markerfacecolor="none",
                      markeredgecolor=line.get_color(), markeredgewidth=2)
        axis.set_xscale("log")
        axis.set_xlabel("tolerance DX (DY, DZ scaled alike)")
        axis.set_ylabel(f"{title}, % of the target")
        axis.set_title(title)
        axis.grid(True, which="both", alpha=0.3)
    if len(figures["boxes"]) <= 10:
        axes[1].legend(fontsize="small")
    fig.suptitle("meshkit tune: each box swept in turn; circles mark the chosen tolerances")
    fig.tight_layout()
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
