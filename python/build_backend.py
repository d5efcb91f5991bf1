"""The package's build backend: setuptools, as the system has it.

pip builds a package with a pyproject.toml in an isolated environment and
first installs the build requirements into it, which needs a package index.
This backend requires nothing: it uses the setuptools and wheel of the
interpreter's own site directories (Debian's python3-setuptools and
python3-wheel), so that `pip install ./python` works offline.
"""

import site
import sys

try:
    import setuptools.build_meta as _setuptools
except ImportError:  # inside pip's isolated environment: the system's own
    sys.path.extend(d for d in site.getsitepackages() if d not in sys.path)
    import setuptools.build_meta as _setuptools

build_wheel = _setuptools.build_wheel
build_sdist = _setuptools.build_sdist
prepare_metadata_for_build_wheel = _setuptools.prepare_metadata_for_build_wheel


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []
