#!/usr/bin/env python3
"""The editor driven as a person would, in the kernel test (tests/vm/checks): what it shows is
read through its test hook (KREDIT_TEST_HOOKS=1: "inspect" on $XDG_RUNTIME_DIR/kredit-test.sock),
and its buttons are clicked through the X server with xdotool.

  editor.py box TITLE [SECONDS]          waits for a window TITLE; prints its text; 1 when none came
  editor.py no-box TITLE SECONDS         0 when no window TITLE shows for SECONDS
  editor.py click TITLE BUTTON [SECONDS] clicks BUTTON of window TITLE and sees the window close
  editor.py main TEXT [SECONDS]          waits until the main window's title holds TEXT
"""
import os
import socket
import subprocess
import sys
import time


def describe():
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "kredit-test.sock")
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(5)
        s.connect(path)
        s.sendall(b"inspect\n")
        s.shutdown(socket.SHUT_WR)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        return data.decode("utf-8", "replace")
    except OSError:
        return ""


def windows():
    """[(frame, [items])]; an item: dict kind, bounds (x, y, w, h), flags, name, text."""
    result = []
    for line in describe().splitlines():
        head, _, rest = line.partition(" | ")
        words = head.split()
        if len(words) < 7:
            continue
        name, _, text = rest.partition(" | ")
        item = {"depth": int(words[0]), "kind": words[1],
                "bounds": tuple(int(w) for w in words[2:6]), "flags": words[6], "name": name, "text": text}
        if item["depth"] == 0:
            result.append((item, []))
        elif result:
            result[-1][1].append(item)
    return result


def find(title):
    for frame, items in windows():
        if frame["name"] == title:
            return frame, items
    return None


def wait(check, seconds):
    end = time.monotonic() + seconds
    while True:
        found = check()
        if found or time.monotonic() > end:
            return found
        time.sleep(0.2)


def main(argv):
    command, title = argv[1], argv[2]
    if command == "box":
        found = wait(lambda: find(title), float(argv[3]) if len(argv) > 3 else 20)
        if not found:
            return 1
        print(" / ".join([found[0]["text"]] + [i["text"] for i in found[1] if i["text"]]))
        return 0
    if command == "no-box":
        return 1 if wait(lambda: find(title), float(argv[3])) else 0
    if command == "click":
        button, seconds = argv[3], float(argv[4]) if len(argv) > 4 else 20
        for _ in range(3):
            found = wait(lambda: find(title), seconds)
            if not found:
                return 1
            time.sleep(0.3)  # the box is described as soon as it exists; let the X server show it
            for item in found[1]:
                if item["kind"] == "button" and (item["text"] == button or item["name"] == button):
                    x, y, w, h = item["bounds"]
                    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "sleep", "0.05",
                                    "click", "1"], check=False)
                    break
            else:
                return 1
            if wait(lambda: not find(title), 3):
                return 0
        return 1
    if command == "main":
        def title_holds():
            return any(frame["name"].startswith("KR Edit ") and title in frame["name"] for frame, _ in windows())
        return 0 if wait(title_holds, float(argv[3]) if len(argv) > 3 else 20) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
