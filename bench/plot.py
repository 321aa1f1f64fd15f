#!/usr/bin/env python3
"""Draws one benchmark run as a chart: MB/s of input of dd bs=1M, slateload
at each thread count, iconv and nkf, both directions side by side, one bar
per tool. PNG or SVG by the file's suffix, with Debian's python3-matplotlib.

benchmark.py --plot FILE calls Plot() with the run's figures and writes them
beside the chart as FILE.json; `plot.py FILE.json FILE` draws them again.
"""
import json
import os
import sys

# The tools in the chart, top to bottom, and how they are labelled.
TOOLS = [("dd", "dd bs=1M"), ("slateload", "slateload (default threads)"), ("slateload -T1", "slateload -T1"),
         ("slateload -T2", "slateload -T2"), ("slateload -T4", "slateload -T4"), ("slateload -T8", "slateload -T8"),
         ("slateload --progress", "slateload --progress"), ("iconv", "iconv"), ("nkf", "nkf")]
COLOURS = {"dd": "#7f7f7f", "iconv": "#d62728", "nkf": "#ff7f0e"}
SLATELOAD_COLOUR = "#1f77b4"
SKIPPED = 77


def Available():
    """The reason a chart cannot be drawn here, or None."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return "no matplotlib for this python (Debian: python3-matplotlib)"
    return None


def Plot(figures, path, title):
    """figures: {direction: {tool: MB/s}}; writes the chart to path, and the
    figures to path + '.json'. Gives {direction: [the labels drawn]}."""
    import matplotlib
    matplotlib.use("Agg")  # no display needed
    import matplotlib.pyplot as plt

    # The same bytes for the same run: no date, and a fixed salt for SVG ids.
    matplotlib.rcParams["svg.hashsalt"] = "slateload"
    matplotlib.rcParams["svg.fonttype"] = "none"  # text as text: smaller, and searchable
    directions = list(figures)
    fig, axes = plt.subplots(1, len(directions), figsize=(5.2 * len(directions), 4.2), sharey=True)
    if len(directions) == 1:
        axes = [axes]
    drawn = {}
    for ax, direction in zip(axes, directions):
        shown = [(label, figures[direction][tool], COLOURS.get(tool, SLATELOAD_COLOUR))
                 for tool, label in TOOLS if tool in figures[direction]]
        labels = [label for label, _, _ in shown]
        drawn[direction] = labels
        values = [value for _, value, _ in shown]
        rows = list(range(len(shown)))[::-1]
        ax.barh(rows, values, color=[colour for _, _, colour in shown])
        ax.set_yticks(rows, labels)
        ax.set_title(direction)
        ax.set_xlabel("MB/s of input (higher is faster)")
        for row, value in zip(rows, values):
            ax.text(value, row, f" {value:.0f}", va="center", fontsize=8)
        ax.set_xlim(0, max(values) * 1.18)
        ax.grid(axis="x", alpha=0.3)
    fig.suptitle(title, fontsize=10)
    fig.tight_layout()
    metadata = {"Date": None} if path.endswith(".svg") else {}
    fig.savefig(path, metadata=metadata)
    plt.close(fig)
    with open(path + ".json", "w") as f:
        json.dump({"title": title, "figures": figures}, f, indent=1)
    return drawn


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    reason = Available()
    if reason:
        print(f"plot: {reason}", file=sys.stderr)
        return SKIPPED
    with open(sys.argv[1]) as f:
        run = json.load(f)
    for direction, labels in Plot(run["figures"], sys.argv[2], run["title"]).items():
        print(f"{sys.argv[2]}: {direction}: {', '.join(labels)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
