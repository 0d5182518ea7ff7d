#!/usr/bin/python3
"""A Tk window with a button and an entry: an app run by an interpreter that
offers no accessibility. Tk gives its windows no _NET_WM_PID, so once mapped
it prints "ready <pid> <window>", its toplevel's X window in decimal, on
standard output, and nothing else."""

import os
import tkinter


def main():
    root = tkinter.Tk()
    root.title("Tk window")
    root.geometry("360x200+80+80")
    tkinter.Button(root, text="Press me").pack(pady=10)
    tkinter.Entry(root).pack()
    announced = []

    def mapped(_event):
        if not announced:
            announced.append(True)
            print(f"ready {os.getpid()} {int(root.wm_frame(), 16)}", flush=True)

    root.bind("<Map>", mapped)
    root.after(600_000, root.destroy)
    root.mainloop()


if __name__ == "__main__":
    main()
