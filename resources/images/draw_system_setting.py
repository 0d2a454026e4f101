#!/usr/bin/env python3
"""Draws system_setting.png, the picture of the "系统设定" tool button: a steel-blue
gear, 64 x 64 with a transparent background (drawn four times larger with ImageMagick
and scaled down, so its edges are smooth). Run from this folder:
    python3 draw_system_setting.py
"""
import math
import subprocess

SCALE = 4
SIZE = 64 * SCALE
C = SIZE / 2
TEETH = 8
OUTER, ROOT, HOLE = 29 * SCALE, 22 * SCALE, 8 * SCALE


def gear_outline():
    points = []
    step = 2 * math.pi / TEETH
    for i in range(TEETH):
        a = i * step - math.pi / 2
        # Each tooth: flank up, flat top, flank down, then the root between teeth.
        for angle, radius in ((a - 0.30 * step, ROOT), (a - 0.18 * step, OUTER),
                              (a + 0.18 * step, OUTER), (a + 0.30 * step, ROOT)):
            points.append((C + radius * math.cos(angle), C + radius * math.sin(angle)))
    return " ".join(f"{x:.1f},{y:.1f}" for x, y in points)


def main():
    gear = gear_outline()
    subprocess.run([
        "convert", "-size", f"{SIZE}x{SIZE}", "xc:none",
        # A dark rim, then the body lit from the top left.
        "-fill", "#0a1420", "-draw", f"polygon {gear}",
        "(", "-size", f"{SIZE}x{SIZE}", "radial-gradient:#ffffff-#6fa3d8",
        "(", "-size", f"{SIZE}x{SIZE}", "xc:black", "-fill", "white",
        "-draw", f"polygon {gear}", "-morphology", "Erode", f"Disk:{3 * SCALE}", "-alpha", "off", ")",
        "-compose", "CopyOpacity", "-composite", ")",
        "-compose", "Over", "-composite",
        # The hub ring and the hole through it.
        "-fill", "none", "-stroke", "#0a1420", "-strokewidth", str(4 * SCALE),
        "-draw", f"circle {C},{C} {C + HOLE + 5 * SCALE},{C}",
        "-stroke", "none", "-fill", "#0a1420",
        "-draw", f"circle {C},{C} {C + HOLE + 1.5 * SCALE},{C}",
        "-alpha", "on", "-fill", "none", "-draw", f"color {C},{C} floodfill",
        "-channel", "A", "-fx", f"hypot(i-{C},j-{C}) < {HOLE} ? 0 : a", "+channel",
        "-resize", "64x64", "-strip", "PNG32:system_setting.png",
    ], check=True)


if __name__ == "__main__":
    main()
