#!/usr/bin/python3
"""A Tk window with a button and an entry: an app run by an interpreter that
offers no accessibility. Tk gives its windows no _NET_WM_PID, so its title,
"Tk window <pid>", tells its window apart. Prints "ready <pid>" on standard
output, and nothing else, once mapped."""

import os
import tkinter


def main():
    root = tkinter.Tk()
    root.title(f"Tk window {os.getpid()}")
    root.geometry("360x200+80+80")
    tkinter.Button(root, text="Press me").pack(pady=10)
    tkinter.Entry(root).pack()
    announced = []

    def mapped(_event):
        if not announced:
            announced.append(True)
            print(f"ready {os.getpid()}", flush=True)

    root.bind("<Map>", mapped)
    root.after(600_000, root.destroy)
    root.mainloop()


if __name__ == "__main__":
    main()
