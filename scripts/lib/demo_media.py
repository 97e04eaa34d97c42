#!/usr/bin/env python3
"""Pictures of the demo data, made here and put into the S3 stand-in, so that a local console
shows covers without any outside picture service.

Every picture is a PNG drawn from its name (a colour gradient, a pattern and the name's
letters), stored as BUCKET/demo/NAME.png with a SigV4-signed PUT, which the stand-in checks.
db/demo.sql points the demo rows at the same keys.

Usage: demo_media.py ENDPOINT BUCKET KEY SECRET      (standard library only)
"""
import datetime
import hashlib
import hmac
import struct
import sys
import urllib.request
import zlib

# name: (kind, caption); kind sets the size: book cover, recommendation banner, avatar.
PICTURES = {
    'shanhai': ('cover', 'SHAN HAI'),
    'changan': ('cover', 'CHANG AN'),
    'wanfeng': ('cover', 'WAN FENG'),
    'xinghe': ('cover', 'XING HE'),
    'longdrift': ('cover', 'LONG DRIFT'),
    'rec-shanhai': ('banner', 'SHAN HAI'),
    'rec-longdrift': ('banner', 'THE LONG DRIFT'),
    'rec-wanfeng': ('banner', 'WAN FENG'),
    'rec-xinghe': ('banner', 'XING HE'),
    'rec-changan': ('banner', 'CHANG AN'),
    'moqing': ('avatar', 'MQ'),
    'linwan': ('avatar', 'LW'),
    'adastone': ('avatar', 'AS'),
}
SIZES = {'cover': (300, 400), 'banner': (750, 300), 'avatar': (200, 200)}

# A 5x7 bitmap font of the letters the captions use (rows top to bottom, 5 bits each).
FONT = {
    'A': (0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11), 'C': (0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E),
    'D': (0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E), 'E': (0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F),
    'F': (0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10), 'G': (0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F),
    'H': (0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11), 'I': (0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E),
    'L': (0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F), 'M': (0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11),
    'N': (0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11), 'O': (0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E),
    'Q': (0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D), 'R': (0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11),
    'S': (0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E), 'T': (0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04),
    'W': (0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A), 'X': (0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11),
    ' ': (0, 0, 0, 0, 0, 0, 0),
}


def hue_rgb(hue, light):
    """An RGB colour of `hue` (0..1) at lightness `light` (0..1), saturation fixed."""
    def channel(shift):
        k = (shift + hue * 12) % 12
        return light - 0.45 * min(light, 1 - light) * max(-1, min(k - 3, 9 - k, 1))
    return tuple(int(255 * channel(s)) for s in (0, 8, 4))


def draw(name, kind, caption):
    width, height = SIZES[kind]
    seed = int(hashlib.sha256(name.encode()).hexdigest(), 16)
    hue = (seed % 360) / 360
    top, bottom = hue_rgb(hue, 0.32), hue_rgb((hue + 0.08) % 1, 0.62)
    stripe = 12 + seed % 20
    pixels = []
    for y in range(height):
        f = y / max(1, height - 1)
        base = tuple(int(a + (b - a) * f) for a, b in zip(top, bottom))
        light = tuple(min(255, c + 28) for c in base)
        row = bytearray()
        for x in range(width):
            if kind == 'avatar':
                inside = (x - width / 2) ** 2 + (y - height / 2) ** 2 <= (width / 2 - 4) ** 2
                row += bytes(base if inside else (243, 245, 248))
            else:
                row += bytes(light if ((x + y) // stripe) % 2 == 0 else base)
        pixels.append(row)
    # The caption in white, centred, as large as fits.
    scale = max(2, min(width // (6 * len(caption) + 2), height // 18))
    text_w, text_h = (6 * len(caption) - 1) * scale, 7 * scale
    x0, y0 = (width - text_w) // 2, (height - text_h) // 2
    if kind == 'cover':
        y0 = height - text_h - height // 6
        for y in range(y0 - scale * 2, y0 + text_h + scale * 2):  # a dark band behind it
            for x in range(width):
                pixels[y][3 * x:3 * x + 3] = bytes(c // 2 for c in pixels[y][3 * x:3 * x + 3])
    for i, letter in enumerate(caption):
        for r, bits in enumerate(FONT.get(letter, FONT[' '])):
            for c in range(5):
                if bits >> (4 - c) & 1:
                    for dy in range(scale):
                        y = y0 + r * scale + dy
                        xs = x0 + (6 * i + c) * scale
                        pixels[y][3 * xs:3 * (xs + scale)] = b'\xff' * (3 * scale)
    raw = b''.join(b'\x00' + bytes(row) for row in pixels)
    return png(width, height, raw)


def png(width, height, raw):
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data))
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) +
            chunk(b'IEND', b''))


def put(endpoint, bucket, key, secret, object_key, body):
    """PUT with AWS Signature Version 4 (path style, region us-east-1)."""
    now = datetime.datetime.now(datetime.timezone.utc)
    amz_date, day = now.strftime('%Y%m%dT%H%M%SZ'), now.strftime('%Y%m%d')
    host = endpoint.split('://', 1)[1].rstrip('/')
    path = f'/{bucket}/{object_key}'
    payload = hashlib.sha256(body).hexdigest()
    headers = {'content-type': 'image/png', 'host': host, 'x-amz-content-sha256': payload,
               'x-amz-date': amz_date}
    signed = ';'.join(sorted(headers))
    canonical = '\n'.join(['PUT', path, '', *(f'{k}:{headers[k]}' for k in sorted(headers)), '',
                           signed, payload])
    scope = f'{day}/us-east-1/s3/aws4_request'
    to_sign = '\n'.join(['AWS4-HMAC-SHA256', amz_date, scope,
                         hashlib.sha256(canonical.encode()).hexdigest()])
    k = ('AWS4' + secret).encode()
    for part in (day, 'us-east-1', 's3', 'aws4_request'):
        k = hmac.new(k, part.encode(), hashlib.sha256).digest()
    signature = hmac.new(k, to_sign.encode(), hashlib.sha256).hexdigest()
    headers['authorization'] = (f'AWS4-HMAC-SHA256 Credential={key}/{scope}, '
                                f'SignedHeaders={signed}, Signature={signature}')
    del headers['host']
    request = urllib.request.Request(endpoint.rstrip('/') + path, data=body, method='PUT',
                                     headers=headers)
    with urllib.request.urlopen(request, timeout=10) as answer:
        if answer.status != 200:
            raise RuntimeError(f'PUT {path}: HTTP {answer.status}')


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    endpoint, bucket, key, secret = sys.argv[1:]
    for name, (kind, caption) in PICTURES.items():
        put(endpoint, bucket, key, secret, f'demo/{name}.png', draw(name, kind, caption))
    print(f'{len(PICTURES)} demo pictures in {endpoint}/{bucket}/demo/')


if __name__ == '__main__':
    main()
