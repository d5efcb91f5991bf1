"""The package version, the project's own."""

__version__ = "0.1.0"
