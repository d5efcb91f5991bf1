"""Command line: python3 -m saopt plot JOURNAL -o PNG"""

import argparse
import sys

from .plot import plot_history


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m saopt",
                                     description="Tools of the saopt Python binding.")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("plot", help="plot the convergence of a saopt-run journal")
    p.add_argument("journal", help="journal file written by saopt-run")
    p.add_argument("-o", "--output", required=True, help="image file to write (e.g. run.png)")
    args = parser.parse_args(argv)
    try:
        plot_history(args.journal, args.output)
    except (OSError, ValueError) as e:
        print(f"saopt plot: {e}", file=sys.stderr)
        return 1
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
