#!/usr/bin/python3
"""Draws the pictures of the browser application into resources/.

Run from anywhere: /usr/bin/python3 resources/tools/draw_pictures.py [OUTDIR]
Needs Pillow (Debian: python3-pil). The output is deterministic, so re-running it
only changes files when this script changes. Icons are drawn at 8x and scaled
down, which gives clean anti-aliased edges at 16 and 24 pixels.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(HERE)

# Palette shared with style.css / stylem.css / menu.css.
NAVY = (19, 48, 90)
BLUE = (43, 94, 167)
BLUE_LIGHT = (58, 118, 204)
RED = (196, 52, 52)
GREEN = (46, 139, 87)
GOLD = (242, 190, 60)
GOLD_DARK = (170, 122, 20)
WHITE = (255, 255, 255)
SS = 8  # supersampling factor


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def vgradient(w, h, stops):
    """A vertical gradient through the (position 0..1, colour) stops."""
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        t = y / (h - 1) if h > 1 else 0
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                c = lerp(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 0)
                break
        for x in range(w):
            px[x, y] = c
    return img


def canvas(size):
    return Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))


def finish(img, size):
    return img.resize((size, size), Image.LANCZOS)


def s(v):
    """Design units (pixels of the final icon) to canvas pixels."""
    return round(v * SS)


def disc(d, size, colour):
    d.ellipse([s(0.5), s(0.5), s(size - 0.5), s(size - 0.5)], fill=colour)


def arrow(direction):
    img = canvas(16)
    d = ImageDraw.Draw(img)
    disc(d, 16, BLUE)
    if direction == "left":
        pts = [(10, 4), (5.5, 8), (10, 12)]
    else:
        pts = [(6, 4), (10.5, 8), (6, 12)]
    d.line([(s(x), s(y)) for x, y in pts], fill=WHITE, width=s(2.2), joint="curve")
    for x, y in (pts[0], pts[2]):
        r = s(1.1)
        d.ellipse([s(x) - r, s(y) - r, s(x) + r, s(y) + r], fill=WHITE)
    return finish(img, 16)


def almond(x0, x1, amp, cy=8.0, n=48):
    """Points of an eye outline between x0 and x1 with half-height amp."""
    top = [(x0 + (x1 - x0) * i / n, cy - amp * math.sin(math.pi * i / n)) for i in range(n + 1)]
    bot = [(x, 2 * cy - y) for x, y in reversed(top)]
    return [(s(x), s(y)) for x, y in top + bot]


def show_icon():
    """An eye: view the record."""
    img = canvas(16)
    d = ImageDraw.Draw(img)
    d.polygon(almond(0.5, 15.5, 6.2), fill=BLUE)
    d.polygon(almond(2.2, 13.8, 4.2), fill=WHITE)
    d.ellipse([s(5.1), s(5.1), s(10.9), s(10.9)], fill=BLUE)
    d.ellipse([s(6.7), s(6.7), s(9.3), s(9.3)], fill=NAVY)
    d.ellipse([s(8.4), s(6.0), s(9.8), s(7.4)], fill=WHITE)
    return finish(img, 16)


def edit_icon():
    """A pencil lying from bottom left to top right: edit the record."""
    img = canvas(16)
    d = ImageDraw.Draw(img)
    body = [(4.2, 9.6), (11.2, 2.6), (13.4, 4.8), (6.4, 11.8)]
    d.polygon([(s(x), s(y)) for x, y in body], fill=GOLD, outline=GOLD_DARK)
    band = [(10.0, 3.8), (11.2, 2.6), (13.4, 4.8), (12.2, 6.0)]
    d.polygon([(s(x), s(y)) for x, y in band], fill=RED)
    tip = [(4.2, 9.6), (6.4, 11.8), (2.6, 13.4)]
    d.polygon([(s(x), s(y)) for x, y in tip], fill=(236, 214, 176))
    lead = [(3.3, 11.7), (4.3, 12.7), (2.6, 13.4)]
    d.polygon([(s(x), s(y)) for x, y in lead], fill=NAVY)
    d.line([(s(2), s(14.6)), (s(14), s(14.6))], fill=BLUE, width=s(1.2))
    return finish(img, 16)


def del_icon():
    """A red round sign with a white cross: delete the record."""
    img = canvas(16)
    d = ImageDraw.Draw(img)
    disc(d, 16, RED)
    w = s(2.2)
    d.line([(s(5), s(5)), (s(11), s(11))], fill=WHITE, width=w)
    d.line([(s(11), s(5)), (s(5), s(11))], fill=WHITE, width=w)
    return finish(img, 16)


def lock_icon():
    """A padlock in gold, meant to stand on the dark header band."""
    img = canvas(24)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([s(6), s(2), s(18), s(17)], radius=s(6), outline=(225, 230, 238), width=s(2.4))
    d.rounded_rectangle([s(3.5), s(10), s(20.5), s(22.5)], radius=s(2.5), fill=GOLD, outline=GOLD_DARK, width=s(1))
    d.ellipse([s(10.2), s(13.2), s(13.8), s(16.8)], fill=NAVY)
    d.rectangle([s(11.3), s(15.5), s(12.7), s(19.5)], fill=NAVY)
    return finish(img, 24)


def favicon(size):
    """A blue rounded tile with a white clock face at a quarter past ten."""
    img = canvas(size)
    d = ImageDraw.Draw(img)
    k = size / 32.0
    d.rounded_rectangle([0, 0, s(size) - 1, s(size) - 1], radius=s(7 * k), fill=BLUE)
    d.ellipse([s(4.5 * k), s(4.5 * k), s(27.5 * k), s(27.5 * k)], fill=WHITE)
    c = s(16 * k)
    w = max(s(2.6 * k), s(1.6))
    d.line([(c, c), (c, s(8.5 * k))], fill=NAVY, width=w)
    d.line([(c, c), (s(22 * k), c)], fill=NAVY, width=w)
    r = w
    d.ellipse([c - r, c - r, c + r, c + r], fill=NAVY)
    return finish(img, size)


def main():
    def out(name):
        return os.path.join(OUT, name)

    # Header strip, repeated across the header; 20 x 100, same picture for both layouts.
    top = vgradient(20, 100, [(0.0, (64, 124, 206)), (0.55, BLUE), (1.0, NAVY)])
    for name in ("top.jpg", "topm.jpg"):
        top.save(out(name), "JPEG", quality=95, optimize=True)

    # Footer strip, 10 x 20: a quiet light grey fade.
    footer = vgradient(10, 20, [(0.0, (246, 248, 251)), (1.0, (226, 231, 239))])
    footer.save(out("footer.jpg"), "JPEG", quality=95, optimize=True)

    arrow("left").save(out("left.png"), optimize=True)
    arrow("right").save(out("right.png"), optimize=True)
    show_icon().save(out("show.png"), optimize=True)
    edit_icon().save(out("edit.png"), optimize=True)
    del_icon().save(out("del.png"), optimize=True)
    lock_icon().save(out("lock24.png"), optimize=True)

    big = favicon(32)
    big.save(out("favicon.ico"), format="ICO", sizes=[(16, 16), (32, 32)],
             append_images=[favicon(16)])


if __name__ == "__main__":
    main()
