"""Builds the Python module with the project's own CMake build, as pybind11's CMake example does.

The module kestrafin._kestrafin is the CMake target kestrafin_python (python/CMakeLists.txt),
configured with KESTRAFIN_BUILD_PYTHON=ON and nothing else of the project, in setuptools'
temporary build folder. The version is the one in the top-level CMakeLists.txt's project().
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = Path(__file__).resolve().parent
# setuptools' own build folder in the checkout (git ignores it), where its metadata goes too,
# rather than beside the sources.
BUILD_DIR = SOURCE_DIR / "build"


def project_version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*Kestrafin\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if match is None:
        raise RuntimeError("CMakeLists.txt: no project(Kestrafin VERSION ...)")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        module_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake",
            "-S", str(SOURCE_DIR),
            "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Debug" if self.debug else "-DCMAKE_BUILD_TYPE=Release",
            "-DKESTRAFIN_BUILD_PYTHON=ON",
            "-DKESTRAFIN_BUILD_TESTS=OFF",
            "-DKESTRAFIN_BUILD_TOOLS=OFF",
            "-DKESTRAFIN_BUILD_BENCHMARKS=OFF",
            "-DKESTRAFIN_BUILD_FUZZER=OFF",
            f"-DKESTRAFIN_PYTHON_MODULE_DIR={module_dir}",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        try:
            import pybind11
        except ImportError:
            pass  # CMake then looks for pybind11 where the system keeps it
        else:
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        if shutil.which("ninja") and not os.environ.get("CMAKE_GENERATOR"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "kestrafin_python", "--parallel"],
            check=True,
        )


BUILD_DIR.mkdir(exist_ok=True)
setup(
    version=project_version(),
    options={"egg_info": {"egg_base": str(BUILD_DIR)}},
    ext_modules=[CMakeExtension("kestrafin._kestrafin")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
