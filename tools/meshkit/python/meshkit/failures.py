"""The failures of meshkit's Python commands, reported as meshkit reports its own."""
import argparse
import contextlib
import io
import sys
import warnings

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


@contextlib.contextmanager
def quiet_meshio():
    """meshio prints notes and warnings of its own on both streams; meshkit
    speaks for itself, so they are held back (in the text given, for meshkit
    to read). Progress keeps the real standard error."""
    said = io.StringIO()
    with warnings.catch_warnings(), contextlib.redirect_stdout(said), contextlib.redirect_stderr(said):
        warnings.simplefilter("ignore")
        yield said
