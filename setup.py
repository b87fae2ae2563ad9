"""Builds the Python package tarvel for pip: its compiled core, tarvel._core,
by the project's own CMake build, for the interpreter that runs this (a
virtual environment's too), and the Python files beside it from python/.
The metadata is in pyproject.toml; the version is the CMake project's.

Everything pip builds goes into build-python/ (the CMake build of the core
kept there, so that a second install builds only what changed), nothing
into the source folders."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent
BUILD = "build-python"


def project_version():
    """The version of project(tarvel VERSION ...) in CMakeLists.txt, the one
    place it is written."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"\bproject\(\s*tarvel\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        sys.exit("setup.py: no project(tarvel VERSION ...) in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    """The core as the CMake build makes it: the target tarvelPython alone,
    in Release, for this interpreter; what a configure leaves out is said in
    its own words."""

    def build_extension(self, extension):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("tarvel: building the compiled core needs CMake 3.25 or later (Debian package cmake)")
        folder = pathlib.Path(self.build_temp).resolve() / "cmake"
        folder.mkdir(parents=True, exist_ok=True)
        configure = [cmake, "-S", str(SOURCE), "-B", str(folder), "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython3_EXECUTABLE={sys.executable}", "-DTARVEL_BUILD_PYTHON=ON",
                     "-DTARVEL_BUILD_TESTS=OFF", "-DTARVEL_BUILD_BENCHMARKS=OFF",
                     "-DTARVEL_BUILD_TRACE=OFF", "-DTARVEL_INSTALL=OFF"]
        try:  # the pybind11 this interpreter has, from Debian (python3-pybind11) or pip
            import pybind11
            found = pathlib.Path(pybind11.get_cmake_dir())
            if (found / "pybind11Config.cmake").is_file():
                configure.append(f"-Dpybind11_DIR={found}")
        except ImportError:
            pass
        done = subprocess.run(configure, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            sys.exit(done.stdout + "\ntarvel: the configure of the compiled core failed")
        left_out = [line for line in done.stdout.splitlines() if line.startswith("tarvel: the Python module")]
        if left_out:
            sys.exit("\n".join(left_out))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(self.parallel or os.cpu_count() or 1)
        subprocess.run([cmake, "--build", str(folder), "--target", "tarvelPython", "--parallel", jobs],
                       check=True)
        built = sorted((folder / "python" / "tarvel").glob("_core*.so"))
        if not built:
            sys.exit(f"tarvel: the build made no {folder / 'python' / 'tarvel' / '_core*.so'}")
        target = pathlib.Path(self.get_ext_fullpath(extension.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[-1], target)


(SOURCE / BUILD).mkdir(exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[Extension("tarvel._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(SOURCE / BUILD)}, "egg_info": {"egg_base": str(SOURCE / BUILD)}},
)
