#!/usr/bin/env python3
"""Draws the program's pictures into data/ (run from the repository root):
battery tiles in four colours, their blinking animations, the settings icon and the logo.
Needs Debian's python3-pil. The output is committed, so a build does not need this script."""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

OUT = sys.argv[1] if len(sys.argv) > 1 else "data"
W, H = 70, 60

COLOURS = {
    "gray": ((150, 150, 150), (110, 110, 110)),
    "green": ((60, 185, 75), (30, 120, 45)),
    "yellow": ((250, 205, 40), (190, 145, 0)),
    "red": ((225, 45, 45), (150, 20, 20)),
}


def battery(fill, edge, level=1.0):
    """A battery seen from the front: body with rounded corners, two terminals, a charge bar."""
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # terminals
    d.rectangle([12, 4, 22, 10], fill=(90, 90, 90), outline=(40, 40, 40))
    d.rectangle([47, 4, 57, 10], fill=(90, 90, 90), outline=(40, 40, 40))
    # body
    d.rounded_rectangle([3, 10, 66, 57], radius=6, fill=fill, outline=edge, width=3)
    # glossy band along the top
    hl = tuple(min(255, c + 55) for c in fill)
    d.rounded_rectangle([7, 14, 62, 21], radius=3, fill=hl)
    # + and - marks
    d.line([14, 32, 22, 32], fill=(255, 255, 255), width=2)
    d.line([18, 28, 18, 36], fill=(255, 255, 255), width=2)
    d.line([47, 32, 55, 32], fill=(255, 255, 255), width=2)
    if level < 1.0:
        # dim the whole picture for the blinking frames
        overlay = Image.new("RGBA", (W, H), (255, 255, 255, int(255 * (1.0 - level))))
        mask = img.split()[3]
        img = Image.composite(Image.alpha_composite(img, overlay), img, mask)
    return img


def save_gif(name, fill, edge):
    # six frames: three bright, three pale, so the tile visibly blinks about twice a second
    frames = []
    for level in (1.0, 1.0, 1.0, 0.25, 0.25, 0.25):
        rgba = battery(fill, edge, level)
        bg = Image.new("RGBA", (W, H), (255, 255, 255, 255))
        frames.append(Image.alpha_composite(bg, rgba).convert("P", palette=Image.ADAPTIVE))
    frames[0].save(os.path.join(OUT, name), save_all=True, append_images=frames[1:],
                   duration=80, loop=0, disposal=2)


def settings_icon():
    img = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    import math
    cx, cy = 16, 16
    for k in range(8):
        a = k * math.pi / 4
        x, y = cx + 12 * math.cos(a), cy + 12 * math.sin(a)
        d.ellipse([x - 3.5, y - 3.5, x + 3.5, y + 3.5], fill=(80, 90, 105))
    d.ellipse([5, 5, 27, 27], fill=(80, 90, 105))
    d.ellipse([11, 11, 21, 21], fill=(0, 0, 0, 0))
    return img


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    for base in ("/usr/share/fonts/truetype/dejavu",):
        path = os.path.join(base, name)
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default()


def logo():
    img = Image.new("RGB", (336, 144), (255, 255, 255))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([4, 4, 331, 139], radius=14, outline=(20, 70, 140), width=4)
    small = battery(*COLOURS["green"]).resize((105, 90))
    img.paste(small, (16, 27), small)
    d.text((132, 30), "TAVRIX", font=font(40, True), fill=(20, 70, 140))
    d.text((134, 84), "K7 Монитор", font=font(22), fill=(60, 60, 60))
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (fill, edge) in COLOURS.items():
        battery(fill, edge).save(os.path.join(OUT, "Batt_%s.png" % name))
    save_gif("Batt_yellow_gif.gif", *COLOURS["yellow"])
    save_gif("Batt_red_gif.gif", *COLOURS["red"])
    settings_icon().save(os.path.join(OUT, "setting_icon.png"))
    logo().save(os.path.join(OUT, "LOGO.jpg"), quality=92)


if __name__ == "__main__":
    main()
