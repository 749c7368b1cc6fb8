// Draws the front end's three pictures as PNG files under src/assets/. They are ours: plain
// geometry, no downloads. Run `npm run images` after changing a drawing; the PNGs are committed.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
};
// channels: 4 = RGBA (colour type 6), 3 = RGB (colour type 2)
function png(width, height, channels, pixel) {
  const raw = Buffer.alloc((width * channels + 1) * height);
  let o = 0;
  for (let y = 0; y < height; y++) {
    raw[o++] = 0;
    for (let x = 0; x < width; x++) {
      const p = pixel(x + 0.5, y + 0.5);
      for (let c = 0; c < channels; c++) raw[o++] = Math.max(0, Math.min(255, Math.round(p[c])));
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const clamp01 = (v) => Math.max(0, Math.min(1, v));
// Coverage of a rounded square of side `side` with corner radius `r` at (x, y).
function roundedSquare(x, y, side, r) {
  const qx = Math.max(Math.abs(x - side / 2) - (side / 2 - r), 0);
  const qy = Math.max(Math.abs(y - side / 2) - (side / 2 - r), 0);
  return clamp01(0.5 - (Math.hypot(qx, qy) - r));
}

// The application icon: the same picture as the native default window icon.
const appIcon = png(256, 256, 4, (x, y) => {
  const a = roundedSquare(x, y, 256, 48);
  const t = (x + y) / 512;
  let rgb = [79 + (20 - 79) * t, 70 + (184 - 70) * t, 229 + (166 - 229) * t];
  const d = Math.hypot(x - 128, y - 122);
  const ring = d > 58 && d < 82;
  const tail = x > 140 && x < 200 && y > 150 && y < 210 && Math.abs(x - 140 - (y - 150)) < 14;
  if (ring || tail) rgb = [255, 255, 255];
  return [...rgb, a * 255];
});

// The model badge: a warm disc with a four-pointed spark.
const badge = png(256, 256, 4, (x, y) => {
  const d = Math.hypot(x - 128, y - 128);
  const a = clamp01(120.5 - d);
  const t = y / 256;
  let rgb = [250 - 30 * t, 160 - 60 * t, 60 + 40 * t];
  const dx = Math.abs(x - 128);
  const dy = Math.abs(y - 128);
  if (Math.sqrt(dx) + Math.sqrt(dy) < Math.sqrt(70)) rgb = [255, 250, 235];
  return [...rgb, a * 255];
});

// The customer-service picture: a card with a code-like block pattern (a stand-in until the
// service's own code is supplied); RGB, no alpha.
const cells = 33;
const cell = 20;
const left = (820 - cells * cell) / 2;
const top = 260;
let seed = 20250101;
const rand = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
const grid = Array.from({ length: cells }, () => Array.from({ length: cells }, () => rand() < 0.5));
const finder = (cx, cy) => {
  for (let i = 0; i < 7; i++)
    for (let j = 0; j < 7; j++) grid[cy + j][cx + i] = i === 0 || j === 0 || i === 6 || j === 6 || (i >= 2 && i <= 4 && j >= 2 && j <= 4);
};
finder(0, 0);
finder(cells - 7, 0);
finder(0, cells - 7);
const service = png(820, 1173, 3, (x, y) => {
  if (y < 180) return [45 + y * 0.2, 140, 120];
  const gx = Math.floor((x - left) / cell);
  const gy = Math.floor((y - top) / cell);
  if (gx >= 0 && gy >= 0 && gx < cells && gy < cells) return grid[gy][gx] ? [20, 24, 28] : [255, 255, 255];
  if (y > 1000 && y < 1040 && x > 210 && x < 610) return [210, 216, 222];
  return [246, 248, 250];
});

writeFileSync(new URL('../src/assets/app-icon.png', import.meta.url), appIcon);
writeFileSync(new URL('../src/assets/zimage.png', import.meta.url), badge);
writeFileSync(new URL('../src/assets/customer-service.png', import.meta.url), service);
