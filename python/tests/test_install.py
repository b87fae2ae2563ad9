import os
import pathlib
import re
import subprocess
import sys

import pytest

BUILD = os.environ.get("TARVEL_BUILD_DIR")
README = pathlib.Path(__file__).parents[2] / "README.md"


def install(prefix, environment):
    return subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", BUILD, "--prefix", str(prefix), "--component", "python"],
                          env=environment, check=True, capture_output=True, text=True)


def first_lines(environment, cwd):
    code = "import tarvel; print(tarvel.simulate(400)['wheel_speed'][:5])"
    return subprocess.run([sys.executable, "-c", code], env=environment, cwd=cwd, check=True,
                          capture_output=True, text=True).stdout


def versions(environment, cwd):
    """tarvel.__version__ and what importlib.metadata says, where tarvel is
    imported from."""
    code = ("import importlib.metadata, tarvel\n"
            "print(tarvel.__version__, importlib.metadata.version('tarvel'), tarvel.__file__)")
    return subprocess.run([sys.executable, "-c", code], env=environment, cwd=cwd, check=True,
                          capture_output=True, text=True).stdout.split()


def cmake_version():
    text = (README.parent / "CMakeLists.txt").read_text()
    return re.search(r"project\(tarvel VERSION ([0-9.]+)", text).group(1)


@pytest.fixture
def clean_environment(tmp_path):
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    environment["PYTHONUSERBASE"] = str(tmp_path / "user")
    return environment


@pytest.mark.skipif(not BUILD, reason="no build to install")
def test_install_into_the_user_site(tmp_path, clean_environment):
    # a prefix of the interpreter's own (here the user base, as ~/.local
    # is): found without PYTHONPATH
    done = install(tmp_path / "user", clean_environment)
    assert "PYTHONPATH" not in done.stderr
    assert list((tmp_path / "user").glob("lib/python3*/site-packages/tarvel/_core*.so"))
    assert first_lines(clean_environment, tmp_path) == "[70.4      70.4      70.4      70.350334 70.27905 ]\n"
    # with its metadata, as pip would have written it: the one version
    version, metadata, where = versions(clean_environment, tmp_path)
    assert version == metadata == cmake_version() and where.startswith(str(tmp_path / "user"))
    site = pathlib.Path(where).parents[1]
    listed = {line.split(",")[0] for line in (site / f"tarvel-{version}.dist-info" / "RECORD").read_text().splitlines()}
    # what the install wrote (the byte code an import writes later is not its)
    written = {path.relative_to(site).as_posix() for path in (site / "tarvel").iterdir()
               if path.name != "__pycache__"}
    assert written <= listed
    # installed again, the metadata is still the one
    install(tmp_path / "user", clean_environment)
    assert [path.name for path in site.glob("tarvel-*.dist-info")] == [f"tarvel-{version}.dist-info"]


@pytest.mark.skipif(not BUILD, reason="no build to install")
def test_install_elsewhere_names_the_path_to_add(tmp_path, clean_environment):
    done = install(tmp_path / "elsewhere", clean_environment)
    said = re.search(r"does not search (\S+): add it to PYTHONPATH", done.stderr)
    assert said, done.stderr
    folder = pathlib.Path(said.group(1))
    assert folder.is_relative_to(tmp_path / "elsewhere") and list(folder.glob("tarvel/_core*.so"))
    clean_environment["PYTHONPATH"] = str(folder)
    assert first_lines(clean_environment, tmp_path).startswith("[70.4 ")


def test_readme_example_draws_its_picture(tmp_path):
    pytest.importorskip("matplotlib")
    section = README.read_text().split("\n## Python\n", 1)[1]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(example.splitlines()) == 5
    picture = re.search(r'savefig\("([^"]+)"', example).group(1)
    environment = dict(os.environ, MPLBACKEND="Agg")
    subprocess.run([sys.executable, "-c", example], cwd=tmp_path, env=environment, check=True)
    assert (tmp_path / picture).read_bytes().startswith(b"\x89PNG\r\n\x1a\n")


def test_version_docstrings_and_type_stubs():
    import ast
    import tarvel
    from tarvel import _core
    assert tarvel.__version__ == cmake_version()
    # the calls a user reads first, and each port with its unit
    for documented in (tarvel.load_scenario, tarvel.Model.__init__, tarvel.Model.step, tarvel.Model.summary):
        assert documented.__doc__ and "\n\n" in documented.__doc__, documented
    assert tarvel.load_scenario.__doc__.startswith("load_scenario(path, units='model', **settings)")
    for name in tarvel.columns[2:]:
        unit, what = tarvel.column_units[name]
        doc = getattr(tarvel.Model, name).__doc__
        assert doc.startswith(f"{what} ({unit or 'no unit'}") and "numpy.float32" in doc, name
    # the stubs name what the compiled module holds, and no more
    stubs = ast.parse((pathlib.Path(_core.__file__).parent / "_core.pyi").read_text())
    def declared(body):
        names = set()
        for node in body:
            if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
                names.add(node.name)
            elif isinstance(node, ast.AnnAssign):
                names.add(node.target.id)
        return {name for name in names if not name.startswith("_") or name in ("__version__", "__init__")}
    def public(thing):
        return {name for name in dir(thing) if not name.startswith("_")} | ({"__version__"} & set(dir(thing)))
    assert declared(stubs.body) == public(_core)
    for node in stubs.body:
        if isinstance(node, ast.ClassDef):
            assert declared(node.body) - {"__init__"} == public(getattr(_core, node.name)), node.name
    assert (pathlib.Path(_core.__file__).parent / "py.typed").is_file()
