"""A stand-in for the voice client: plays the scenario in the file VOICE_FAKE_SCENARIO names.

{"steps": [...], "exit": N} or {"steps": [...], "signal": N}; with neither it runs until it is
killed (or until the process that started it is gone). Steps, in order:
  {"out": "text"}                  the text and a line feed on standard output
  {"err": "text"}                  the same on standard error
  {"raw": "c328ff0a"}              these bytes (hex) on standard output, nothing added
  {"lines": 160, "text": "line"}   "line 1" to "line 160", one a line, in one write
  {"wait_for_file": "/path"}       waits until that file exists
  {"helper": "/path"}              starts `sleep 600` beside it and writes its process id there
"""
import json
import os
import signal
import subprocess
import sys
import time


def emit(stream, data):
    stream.buffer.write(data)
    stream.buffer.flush()


def play(step):
    if "out" in step:
        emit(sys.stdout, step["out"].encode() + b"\n")
    elif "err" in step:
        emit(sys.stderr, step["err"].encode() + b"\n")
    elif "raw" in step:
        emit(sys.stdout, bytes.fromhex(step["raw"]))
    elif "lines" in step:
        text = step.get("text", "line")
        emit(sys.stdout, "".join(f"{text} {n}\n" for n in range(1, step["lines"] + 1)).encode())
    elif "helper" in step:
        helper = subprocess.Popen(["sleep", "600"])
        # Written whole, then named: a reader never sees half a number.
        with open(step["helper"] + ".tmp", "w", encoding="utf-8") as f:
            f.write(str(helper.pid))
        os.rename(step["helper"] + ".tmp", step["helper"])
    elif "wait_for_file" in step:
        while not os.path.exists(step["wait_for_file"]):
            time.sleep(0.01)
    else:
        raise SystemExit(f"fake voice client: unknown step {step!r}")


def run_until_orphaned():
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.1)


def main():
    path = os.environ.get("VOICE_FAKE_SCENARIO")
    scenario = {}
    if path:
        with open(path, encoding="utf-8") as f:
            scenario = json.load(f)
    for step in scenario.get("steps", []):
        play(step)
    if "exit" in scenario:
        sys.exit(scenario["exit"])
    if "signal" in scenario:
        os.kill(os.getpid(), scenario["signal"])
    run_until_orphaned()


if __name__ == "__main__":
    main()
