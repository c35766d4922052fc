#!/usr/bin/python3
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


def blend(c, other, t):
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c, other))


def battery(fill, edge, level=1.0):
    """A battery seen from the front: two terminals and a body in the state colour around a
    light panel of the same hue, on which the tile writes its texts in dark colours (group and
    number from y 5, voltage from y 15, temperature from y 35 to 55)."""
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # terminals
    d.rectangle([9, 0, 21, 3], fill=(95, 95, 95), outline=(45, 45, 45))
    d.rectangle([48, 0, 60, 3], fill=(95, 95, 95), outline=(45, 45, 45))
    # body in the state colour, with a darker rim
    d.rounded_rectangle([0, 2, 69, 59], radius=6, fill=fill, outline=edge, width=2)
    # light panel of the same hue for the texts
    d.rounded_rectangle([4, 5, 65, 55], radius=4, fill=blend(fill, (255, 255, 255), 0.55),
                        outline=edge)
    if level < 1.0:
        # fade towards white inside the battery's outline for the blinking frames
        faded = Image.new("RGBA", (W, H), (0, 0, 0, 0))
        pale = Image.alpha_composite(
            img, Image.new("RGBA", (W, H), (255, 255, 255, int(255 * (1.0 - level)))))
        img = Image.composite(pale, faded, img.split()[3])
    return img


def save_gif(name, fill, edge):
    """Six frames, every one distinct (the GIF writer would merge equal neighbours): three
    bright, three faded, 100 ms each, looping: a blink of about 1.7 Hz. All frames share one
    palette so that the transparent index means the same colour in each of them."""
    key = (255, 0, 255)
    flats = []
    for level in (1.0, 0.96, 0.92, 0.2, 0.16, 0.12):
        rgba = battery(fill, edge, level)
        flat = Image.new("RGB", (W, H), key)
        flat.paste(rgba, (0, 0), rgba)
        flats.append(flat)
    sheet = Image.new("RGB", (W, H * len(flats)))
    for i, f in enumerate(flats):
        sheet.paste(f, (0, i * H))
    palette = sheet.quantize(colors=255, method=Image.MEDIANCUT, dither=Image.NONE)
    frames = [f.quantize(palette=palette, dither=Image.NONE) for f in flats]
    idx = frames[0].getpixel((0, H - 1))  # a corner outside the rounded body: the key colour
    assert palette.getpalette()[idx * 3:idx * 3 + 3] == list(key)
    assert all(f.getpixel((0, H - 1)) == idx for f in frames)
    frames[0].save(os.path.join(OUT, name), save_all=True, append_images=frames[1:],
                   duration=100, loop=0, disposal=2, transparency=idx, optimize=False)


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


def menu_icon():
    """The green battery, centred on the square of 64 pixels that icon themes expect."""
    img = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    small = battery(*COLOURS["green"]).resize((64, 55), Image.LANCZOS)
    img.paste(small, (0, 4), small)
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (fill, edge) in COLOURS.items():
        battery(fill, edge).save(os.path.join(OUT, "Batt_%s.png" % name))
    save_gif("Batt_yellow_gif.gif", *COLOURS["yellow"])
    save_gif("Batt_red_gif.gif", *COLOURS["red"])
    settings_icon().save(os.path.join(OUT, "setting_icon.png"))
    logo().save(os.path.join(OUT, "LOGO.jpg"), quality=92)
    # The desktop menu's icon goes with the package, not into the working directory.
    icon_dir = os.path.join(os.path.dirname(os.path.abspath(OUT)), "packaging")
    os.makedirs(icon_dir, exist_ok=True)
    menu_icon().save(os.path.join(icon_dir, "tavrix-monitor.png"))


if __name__ == "__main__":
    main()
