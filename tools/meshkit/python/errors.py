"""The failures of meshkit's Python commands, reported as meshkit reports its own."""
import argparse
import sys

EXIT_DONE = 0
EXIT_BAD_INPUT = 1
EXIT_USAGE = 2


class ToolError(Exception):
    """Bad input or a file that cannot be read or written: exit status 1."""


class Parser(argparse.ArgumentParser):
    """argparse with meshkit's wording of wrong usage."""

    def format_usage(self) -> str:
        return super().format_usage().replace("usage: ", "Usage: ", 1)

    def format_help(self) -> str:
        return super().format_help().replace("usage: ", "Usage: ", 1)

    def error(self, message: str):
        print(f"meshkit: {message}\nTry '{self.prog} --help'.", file=sys.stderr)
        sys.exit(EXIT_USAGE)
