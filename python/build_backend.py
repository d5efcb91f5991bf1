"""The package's build backend (PEP 517 and PEP 660), self-contained.

pip builds a package with a pyproject.toml in an isolated environment after
installing the build requirements, which needs a package index. This backend
requires nothing: it writes the wheel and the sdist with the standard
library alone, so that `pip install ./python` works offline in any
environment, a plain venv included (no setuptools, no wheel package).

The metadata come from pyproject.toml's [project] table and the version from
saopt/_version.py. The wheel holds the package's modules and any libraries
copied beside them (the patterns of [tool.saopt-build] package-data); with
libraries it is tagged for this platform, else for any.

    python3 build_backend.py dist-info DIR   writes saopt-<version>.dist-info
                                             into DIR (for installs by CMake)
"""

import base64
import hashlib
import io
import os
import re
import sys
import sysconfig
import tarfile
import time
import zipfile
from fnmatch import fnmatch

try:
    import tomllib
except ImportError:  # Python < 3.11
    import tomli as tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
_GENERATOR = "saopt build_backend"


def _project():
    with open(os.path.join(HERE, "pyproject.toml"), "rb") as f:
        data = tomllib.load(f)
    return data["project"], data.get("tool", {}).get("saopt-build", {})


def _version(package):
    with open(os.path.join(HERE, package, "_version.py"), encoding="utf-8") as f:
        found = re.search(r'^__version__\s*=\s*"([^"]+)"', f.read(), re.M)
    if not found:
        raise RuntimeError(f"no __version__ in {package}/_version.py")
    return found.group(1)


class _Build:
    """What the project declares: name, version, package and its files."""

    def __init__(self):
        self.project, tool = _project()
        self.package = tool.get("package", self.project["name"])
        self.data_patterns = tool.get("package-data", [])
        self.name = self.project["name"]
        self.version = _version(self.package)
        # A distribution's file names use the normalised name (PEP 427, 625).
        self.stem = f"{re.sub(r'[-_.]+', '_', self.name).lower()}-{self.version}"
        self.dist_info = f"{self.stem}.dist-info"

    def metadata(self):
        p = self.project
        lines = ["Metadata-Version: 2.1", f"Name: {self.name}", f"Version: {self.version}"]
        if "description" in p:
            lines.append(f"Summary: {p['description']}")
        if "requires-python" in p:
            lines.append(f"Requires-Python: {p['requires-python']}")
        lines += [f"Requires-Dist: {d}" for d in p.get("dependencies", [])]
        for extra, deps in p.get("optional-dependencies", {}).items():
            lines.append(f"Provides-Extra: {extra}")
            lines += [f'Requires-Dist: {d}; extra == "{extra}"' for d in deps]
        return "\n".join(lines) + "\n"

    def files(self):
        """(path in the wheel, path on disk) of the package's files, sorted."""
        root = os.path.join(HERE, self.package)
        out = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d != "__pycache__")
            for n in names:
                if n.endswith(".py") or self.is_library(n):
                    disk = os.path.join(folder, n)
                    out.append((os.path.relpath(disk, HERE).replace(os.sep, "/"), disk))
        return sorted(out)

    def is_library(self, name):
        return any(fnmatch(name, p) for p in self.data_patterns)

    def tag(self, files):
        """(wheel tag, purelib): libraries shipped inside bind the wheel to
        this platform."""
        if any(self.is_library(os.path.basename(w)) for w, _ in files):
            platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
            return f"py3-none-{platform}", False
        return "py3-none-any", True

    def write_dist_info(self, directory, tag="py3-none-any", purelib=True):
        """The dist-info of an installed copy (no RECORD: its installer
        keeps the list of files)."""
        path = os.path.join(directory, self.dist_info)
        os.makedirs(path, exist_ok=True)
        for name, text in self.dist_info_files(tag, purelib):
            with open(os.path.join(path, name), "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
        return self.dist_info

    def dist_info_files(self, tag, purelib):
        wheel = (f"Wheel-Version: 1.0\nGenerator: {_GENERATOR}\n"
                 f"Root-Is-Purelib: {'true' if purelib else 'false'}\nTag: {tag}\n")
        return [("METADATA", self.metadata()), ("WHEEL", wheel)]


def _timestamp():
    """Entries dated SOURCE_DATE_EPOCH (or 1980), so that a build is reproducible."""
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    return time.gmtime(max(epoch, 315532800))[:6]


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(wheel_directory, build, contents, tag, purelib):
    """contents: [(path in the wheel, bytes)]. Returns the wheel's file name."""
    filename = f"{build.stem}-{tag}.whl"
    entries = list(contents) + [(f"{build.dist_info}/{n}", t.encode("utf-8"))
                                for n, t in build.dist_info_files(tag, purelib)]
    record_name = f"{build.dist_info}/RECORD"
    record = "\n".join([_record_line(n, d) for n, d in entries] + [f"{record_name},,"]) + "\n"
    entries.append((record_name, record.encode("utf-8")))
    date = _timestamp()
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w",
                         zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=date)
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return filename


def _read(path):
    with open(path, "rb") as f:
        return f.read()


# -- PEP 517 ----------------------------------------------------------------------


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _Build().write_dist_info(metadata_directory)


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return _Build().write_dist_info(metadata_directory)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    build = _Build()
    files = build.files()
    tag, purelib = build.tag(files)
    return _write_wheel(wheel_directory, build, [(w, _read(d)) for w, d in files], tag,
                        purelib)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """A wheel whose .pth file puts this source directory on sys.path."""
    build = _Build()
    pth = (HERE + "\n").encode("utf-8")
    return _write_wheel(wheel_directory, build, [(f"__editable__.{build.stem}.pth", pth)],
                        "py3-none-any", True)


def build_sdist(sdist_directory, config_settings=None):
    build = _Build()
    stem = build.stem
    members = [("pyproject.toml", os.path.join(HERE, "pyproject.toml")),
               ("build_backend.py", os.path.abspath(__file__))] + build.files()
    mtime = time.mktime(_timestamp() + (0, 0, 0)) - time.timezone
    filename = f"{stem}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as t:
        pkg_info = build.metadata().encode("utf-8")
        for name, data in [("PKG-INFO", pkg_info)] + [(n, _read(d)) for n, d in members]:
            info = tarfile.TarInfo(f"{stem}/{name}")
            info.size, info.mode, info.mtime = len(data), 0o644, int(mtime)
            t.addfile(info, io.BytesIO(data))
    return filename


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "dist-info":
        sys.exit("usage: build_backend.py dist-info DIR")
    print(_Build().write_dist_info(sys.argv[2]))
