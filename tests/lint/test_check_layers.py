"""The layer check (scripts/check-layers.sh) on scratch copies of the tree:
it passes on the tree as it is and fails on each kind of breach put in."""
import os
import shutil
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "scripts", "check-layers.sh")


def run(tree):
    result = subprocess.run([CHECK, "--root", str(tree)], capture_output=True, text=True, check=False)
    return result.returncode, result.stdout + result.stderr


@pytest.fixture(name="tree")
def scratch_tree(tmp_path):
    for folder in ("src", "lib/src", "tools/common", "tests/faults"):
        shutil.copytree(os.path.join(ROOT, folder), tmp_path / folder)
    shutil.copy(os.path.join(ROOT, "layers.txt"), tmp_path)
    table = subprocess.run([CHECK, "--table"], capture_output=True, text=True, check=True).stdout
    (tmp_path / "README.md").write_text("# logger\n\n" + table)
    return tmp_path


def add_line(path, line):
    text = path.read_text()
    path.write_text(line + "\n" + text)


def test_the_tree_as_it_is_passes(tree):
    status, output = run(tree)
    assert status == 0, output


@pytest.mark.parametrize("source, include, expected", [
    # up: the protocol layer reaching for events and the service notifier
    ("src/calibration.cpp", "Event.h", "src/calibration.cpp:1: includes Event.h of layer logger_threads, up"),
    ("src/calibration.cpp", "ServiceNotifier.h", "of layer logger_process, up from layer labjack_protocol"),
    # up out of the support library
    ("lib/src/Log.cpp", "threads.h", "lib/src/Log.cpp:1: includes threads.h of layer logger_threads, up"),
    # sideways: the controllers do not use the UE9 protocol, nor the threads the process layer
    ("src/controller.cpp", "labjack_messages.h", "of layer labjack_protocol, sideways from layer pto_control"),
    ("src/threads.cpp", "ProcessExit.h", "of layer logger_process, up from layer logger_threads"),
    ("src/RecordAssembly.cpp", "calibration.h", "of layer labjack_protocol, sideways from layer record_assembly"),
    # above every layer: a tool's header
    ("src/mutex.cpp", "StopSignals.h", "src/mutex.cpp:1: includes StopSignals.h of tools/common, above"),
])
def test_an_include_the_table_forbids_fails(tree, source, include, expected):
    add_line(tree / source, '#include "%s"' % include)
    status, output = run(tree)
    assert status == 1
    assert expected in output


def test_an_include_of_a_used_layer_passes(tree):
    add_line(tree / "src/RecordAssembly.cpp", '#include "mutex.h"')  # through pto_control
    add_line(tree / "src/labjack.cpp", '#include "Endian.h"')
    status, output = run(tree)
    assert status == 0, output


def test_a_file_without_a_layer_fails(tree):
    (tree / "src/Unclaimed.cpp").write_text('#include "mutex.h"\n')
    status, output = run(tree)
    assert status == 1
    assert "src/Unclaimed.cpp: in no layer" in output


def test_a_docs_table_that_differs_fails(tree):
    readme = tree / "README.md"
    readme.write_text(readme.read_text().replace("the PTO load controllers", "the controllers"))
    status, output = run(tree)
    assert status == 1
    assert "README.md: the layer table differs from layers.txt" in output
