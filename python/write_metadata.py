"""Writes the metadata of the package tarvel installed by cmake --install, as
pip writes it beside a package it installs: SITE/tarvel-VERSION.dist-info
with METADATA (the name, summary and dependencies of pyproject.toml, the
version given: the CMake project's), INSTALLER and RECORD, so that
importlib.metadata.version("tarvel") is tarvel.__version__ and pip lists
and uninstalls it as its own. The metadata of an earlier version there is
removed.

    write_metadata.py SITE VERSION
"""
import base64
import hashlib
import pathlib
import shutil
import sys

site, version = pathlib.Path(sys.argv[1]), sys.argv[2]
project = pathlib.Path(__file__).resolve().parents[1] / "pyproject.toml"
try:
    import tomllib  # Python 3.11 on
    described = tomllib.loads(project.read_text())["project"]
except ImportError:
    described = {"name": "tarvel"}

for earlier in site.glob("tarvel-*.dist-info"):
    shutil.rmtree(earlier)
info = site / f"tarvel-{version}.dist-info"
info.mkdir()
lines = ["Metadata-Version: 2.1", f"Name: {described['name']}", f"Version: {version}"]
if "description" in described:
    lines.append(f"Summary: {described['description']}")
if "requires-python" in described:
    lines.append(f"Requires-Python: {described['requires-python']}")
lines += [f"Requires-Dist: {dependency}" for dependency in described.get("dependencies", [])]
(info / "METADATA").write_text("\n".join(lines) + "\n")
(info / "INSTALLER").write_text("cmake\n")


def record(path):
    data = path.read_bytes()
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path.relative_to(site).as_posix()},sha256={digest},{len(data)}"


files = sorted(path for path in (site / "tarvel").iterdir() if path.is_file())
files += [info / "METADATA", info / "INSTALLER"]
(info / "RECORD").write_text("".join(record(path) + "\n" for path in files) +
                             f"{info.name}/RECORD,,\n")
