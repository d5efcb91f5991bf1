"""The package as a user installs it: pip, offline, and the libraries found
where they are put."""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

import saopt
from saopt import _library

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(PACKAGE_DIR)
RUN = ("import saopt, sys\n"
       "r = saopt.minimize(lambda x: (x[0] - 0.3) ** 2, [0.9], bounds=[(0.0, 1.0)])\n"
       "print(saopt.__file__, saopt.__version__, saopt._library.load()._name, r.success)\n")


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(saopt VERSION ([0-9.]+)", f.read()).group(1)


def test_version_is_the_projects():
    assert saopt.__version__ == project_version()
    if os.environ.get("SAOPT_PROJECT_VERSION"):
        assert saopt.__version__ == os.environ["SAOPT_PROJECT_VERSION"]


def quiet_env(**extra):
    """The environment of a user's shell: no library variables, no pip helpers."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("PIP_", "SAOPT_", "PYTHONPATH"))}
    env.update(extra)
    return env


def source_copy(work):
    """The package's source directory, as a user would have it, in work."""
    source = work / "python"
    shutil.copytree(PACKAGE_DIR, source, ignore=shutil.ignore_patterns(
        "tests", "__pycache__", "build", "*.egg-info"))
    return source


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The package installed by pip into a target directory, offline."""
    work = tmp_path_factory.mktemp("install")
    source = source_copy(work)
    target = work / "target"
    done = subprocess.run([sys.executable, "-m", "pip", "install", "--no-index", "--no-deps",
                           "--target", str(target), str(source)],
                          env=quiet_env(), capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
    return target


def run_from(target, cwd, **env):
    return subprocess.run([sys.executable, "-c", RUN], env=quiet_env(PYTHONPATH=str(target),
                                                                     **env),
                          capture_output=True, text=True, timeout=120, cwd=cwd)


def test_pip_install_and_import_from_the_target(installed, tmp_path):
    assert (installed / "saopt" / "minimize.py").is_file()
    assert not (installed / "build_backend.py").exists()  # the build's, not the package's
    done = run_from(installed, tmp_path, SAOPT_SOLVER_LIBRARY=os.environ["SAOPT_SOLVER_LIBRARY"],
                    SAOPT_LIBRARY=os.environ["SAOPT_LIBRARY"])
    assert done.returncode == 0, done.stderr
    where, version, library, success = done.stdout.split()
    assert where == str(installed / "saopt" / "__init__.py")
    assert version == project_version() and success == "True"
    assert library == os.environ["SAOPT_SOLVER_LIBRARY"]


def test_libraries_beside_the_installed_package(installed, tmp_path):
    for variable, name in (("SAOPT_SOLVER_LIBRARY", _library.SOLVER_FILE),
                           ("SAOPT_LIBRARY", _library.ENGINE_FILE)):
        shutil.copyfile(os.path.realpath(os.environ[variable]), installed / "saopt" / name)
    try:
        done = run_from(installed, tmp_path)
        assert done.returncode == 0, done.stderr
        assert done.stdout.split()[2] == str(installed / "saopt" / _library.SOLVER_FILE)
    finally:
        for name in (_library.SOLVER_FILE, _library.ENGINE_FILE):
            os.remove(installed / "saopt" / name)


def test_libraries_installed_where_the_dynamic_linker_looks(installed, tmp_path):
    lib = tmp_path / "lib"
    lib.mkdir()
    for variable, soname in (("SAOPT_SOLVER_LIBRARY", _library.SOLVER_SONAME),
                             ("SAOPT_LIBRARY", "libsaopt.so.0")):
        shutil.copyfile(os.path.realpath(os.environ[variable]), lib / soname)
    done = run_from(installed, tmp_path, LD_LIBRARY_PATH=str(lib))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[2:] == [_library.SOLVER_SONAME, "True"]


@pytest.mark.parametrize("env, first", [
    ({"SAOPT_SOLVER_LIBRARY": "/s/S", "SAOPT_LIBRARY": "/e/libsaopt.so"},
     [("/s/S", "/e/libsaopt.so"), ("/e/" + _library.SOLVER_FILE, "/e/libsaopt.so")]),
    ({"SAOPT_LIBRARY": "/e/libsaopt.so"}, [("/e/" + _library.SOLVER_FILE, "/e/libsaopt.so")]),
    ({}, [(os.path.join(os.path.dirname(_library.__file__), _library.SOLVER_FILE), None)]),
])
def test_search_order(monkeypatch, env, first):
    monkeypatch.delenv("SAOPT_SOLVER_LIBRARY", raising=False)
    monkeypatch.delenv("SAOPT_LIBRARY", raising=False)
    monkeypatch.setattr(_library.os.path, "isfile", lambda p: p == "/s/S")
    for k, v in env.items():
        monkeypatch.setenv(k, v)
    found = _library.candidates()
    assert found[: len(first)] == first
    # Then beside the package, the soname as the dynamic linker finds it, and
    # last the system's directories.
    rest = [s for s, _ in found[len(first):]]
    assert _library.SOLVER_SONAME in rest
    assert rest.index(_library.SOLVER_SONAME) < rest.index("/usr/lib/" + _library.SOLVER_SONAME)
    assert found[-1][0].startswith("/usr/lib") and found[-1][1] is None


# -- a plain venv: no system packages, no setuptools, no wheel, no index ---------


@pytest.fixture(scope="module")
def plain_venv(tmp_path_factory):
    """(python, pip) of a new venv of this interpreter without the system's
    site packages, with setuptools and wheel removed from it if it came with
    them: the package must build with nothing but pip."""
    venv = tmp_path_factory.mktemp("venv") / "env"
    made = subprocess.run([sys.executable, "-m", "venv", str(venv)], env=quiet_env(),
                          capture_output=True, text=True, timeout=240)
    if made.returncode != 0:
        pytest.skip(f"no venv with pip here (python3-venv): {made.stderr.strip()[-200:]}")
    python = str(venv / "bin" / "python")
    pip = [python, "-m", "pip", "--disable-pip-version-check", "--no-input"]
    subprocess.run(pip + ["uninstall", "-y", "setuptools", "wheel"], env=quiet_env(),
                   capture_output=True, timeout=120)
    listed = subprocess.run(pip + ["list"], env=quiet_env(), capture_output=True, text=True,
                            timeout=120)
    assert not re.search(r"^(setuptools|wheel) ", listed.stdout, re.M), listed.stdout
    return python, pip


def offline(pip, *args, cwd=None):
    done = subprocess.run(pip + list(args) + ["--no-index", "--no-deps"], env=quiet_env(),
                          capture_output=True, text=True, timeout=240, cwd=cwd)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


def test_pip_install_in_a_plain_venv_gives_the_distribution(plain_venv, tmp_path):
    python, pip = plain_venv
    offline(pip, "install", str(source_copy(tmp_path)))
    try:
        shown = subprocess.run([python, "-c", "import importlib.metadata as m; "
                                "print(m.version('saopt'), m.requires('saopt'))"],
                               env=quiet_env(), capture_output=True, text=True, timeout=60,
                               cwd=tmp_path)
        assert shown.returncode == 0, shown.stderr
        assert shown.stdout.split()[0] == project_version()
        assert "'numpy'" in shown.stdout
        listed = subprocess.run(pip + ["list"], env=quiet_env(), capture_output=True,
                                text=True, timeout=120).stdout
        assert re.search(rf"^saopt +{re.escape(project_version())}$", listed, re.M), listed
    finally:
        subprocess.run(pip + ["uninstall", "-y", "saopt"], env=quiet_env(), capture_output=True,
                       timeout=120)


def wheel_of(pip, source, out):
    offline(pip, "wheel", "-w", str(out), str(source))
    wheels = list(out.glob("*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


def check_record(z):
    """Every file of the wheel is in its RECORD with its digest and size."""
    record = next(n for n in z.namelist() if n.endswith(".dist-info/RECORD"))
    rows = dict(line.split(",", 1) for line in z.read(record).decode().splitlines())
    assert sorted(rows) == sorted(z.namelist())
    for name, row in rows.items():
        if name == record:
            continue
        data = z.read(name)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert row == f"sha256={digest},{len(data)}", name


@pytest.mark.parametrize("library, tag", [
    (None, "py3-none-any"),
    # Libraries copied beside the package make a wheel of this platform.
    (_library.SOLVER_FILE, None),
])
def test_wheel_built_in_a_plain_venv(plain_venv, tmp_path, library, tag):
    _, pip = plain_venv
    source = source_copy(tmp_path)
    if library:
        (source / "saopt" / library).write_bytes(b"\x7fELF not really")
    wheel = wheel_of(pip, source, tmp_path / "dist")
    version = project_version()
    with zipfile.ZipFile(wheel) as z:
        names = z.namelist()
        check_record(z)
        metadata = z.read(f"saopt-{version}.dist-info/METADATA").decode()
        info = z.read(f"saopt-{version}.dist-info/WHEEL").decode()
    assert f"Version: {version}\n" in metadata and "Requires-Dist: numpy\n" in metadata
    assert "saopt/minimize.py" in names and "build_backend.py" not in names
    assert not any("tests/" in n or n.endswith(".pyc") for n in names)
    wheel_tag = wheel.name[len(f"saopt-{version}-"):-len(".whl")]
    if library:
        assert f"saopt/{library}" in names
        assert wheel_tag.startswith("py3-none-") and wheel_tag != "py3-none-any"
        assert "Root-Is-Purelib: false" in info
    else:
        assert wheel_tag == tag and "Root-Is-Purelib: true" in info
    assert f"Tag: {wheel_tag}" in info
